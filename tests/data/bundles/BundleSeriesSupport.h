#pragma once

#include "InputTestSupport.h"

#include "data/bundles/ZDataBundle.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace BundleSeries {

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("series test"); }
};

// A started repository to which tests add sensor-like measurements of one time run each, and
// bundles of the repository's kinds over them; the GUI thread is a message-queue thread, as in the
// application, so that worker results come back to it.
class BundleSeriesTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
    }
    // The test measurements raise their sets' removal while half destroyed: inputs let go first.
    void TearDown() override {
        for (ZDataBundle *bundle : mBundles)
            for (unsigned input = 0; input < bundle->GetNumberOfInputs(); ++input)
                bundle->DisconnectInputFromData(input);
        StartedRepositoryTest::TearDown();
    }

    // A measurement in °C whose run holds (times[i], values[i]) in that order; its token.
    // A column of the test's own kind may be given (the repository takes it), and the run's number.
    ZDataToken AddSeries(const QVector<double> &times, const QVector<double> &values,
                         ZData::RecordingMode::Enum mode = ZData::RecordingMode::Continuous,
                         TestMeasurement *given = nullptr, unsigned runNumber = 1u) {
        auto *column = given ? given
                             : new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                   ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, InputTest::Celsius, true, false);
        mRepository->_AddDataSource(column);
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        manager->CreateRunParameterSet(run);
        QVariant recording = QVariant::fromValue(int(mode));
        manager->_SetRunParameterValue(run, ZData::DataParameter::RecordingMode, recording, true);
        auto *set = new ZDataSet(run, runNumber, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        Append(set, times, values);
        mSets.push_back(set);
        return ZDataToken(column->GetDataSourceID(), run, ZData::DataSourceType::SensorMeasurement,
                          ZData::UnitType::None);
    }
    static void Append(ZDataSet *set, const QVector<double> &times, const QVector<double> &values) {
        QVector<ZDataValue> xs(times.size()), ys(values.size());
        for (int i = 0; i < times.size(); ++i) {
            xs[i] = ZDataValue(times[i]);
            ys[i] = ZDataValue(values[i]);
        }
        if (!xs.isEmpty()) {
            ASSERT_EQ(set->AppendDataRange(xs, ys), ZData::DataError::NoError);
        }
    }
    static std::unique_ptr<ZDataCache> Cache() {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(1000);
        cache->SetEpsilon(1e-9);
        return cache;
    }
    // A new n-input bundle (kind 2) or two-dimensional one (kind 1) of the repository.
    ZDataBundle *CreateBundle(int kind = 2) {
        ZData::IDataBundle *bundle =
            kind == 1 ? mRepository->CreateDataBundle2D(&mOwner) : mRepository->CreateDataBundlenD(&mOwner);
        auto *core = bundle ? static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(bundle)) : nullptr;
        if (core)
            mBundles.push_back(core);
        return core;
    }
    // A float64 file of the numbers, for Python.
    QString WriteDoubles(const QString &name, const QVector<double> &values) const {
        const QString path = mStaging.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char *>(values.constData()), qint64(values.size()) * 8);
        return path;
    }

    InputTest::TemperatureUnits mUnits; // before the repository starts
    Owner mOwner;
    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    std::vector<ZDataSet *> mSets; // the measurements'
    std::vector<ZDataBundle *> mBundles; // the repository's
};

} // namespace BundleSeries
