#pragma once

#include "base/core/ZExperimentUIDManager.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/ZConfigurableMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <memory>
#include <vector>

// The repository as the export sees it, installed for its life: measurements by ID, the time and
// wavelength masters, and real n-input bundles kept until it goes. Also owns the measurements it
// makes.
class ExportRepository : public FakeRepository {
public:
    // The bundles read the measurements: they go first.
    ~ExportRepository() override { mBundles.clear(); }

    ZData::IDataMeasurement *GetDataMeasurement(const ExperimentUID &id) override {
        return dynamic_cast<ZData::IDataMeasurement *>(GetDataSource(id));
    }
    ZDataToken GetTimeDataToken() const override { return mTime; }
    ZDataToken GetWavelengthDataToken() const override { return mWavelength; }
    ZData::IDataBundle *CreateDataBundlenD(ZData::IDataBundleOwner *owner) override {
        mOwners << owner->GetBundleOwnerDescription();
        if (mNoBundles)
            return nullptr;
        mBundles.push_back(std::make_unique<ZDataBundlenD>(owner));
        return static_cast<ZData::IDataBundlenD *>(mBundles.back().get());
    }
    void ReleaseBundleInterface(ZData::IDataBundle *) override { ++mReleased; }

    // A measurement of numbers (or texts) in sets of group 2, which keep the names they are given.
    ZConfigurableMeasurement &Measurement(const QString &name, const QString &unit, bool text,
                                          ZData::IndependentVariableType::Enum type) {
        auto measurement = std::make_unique<ZConfigurableMeasurement>(
            ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::GenericMeasurementType::Enum(7),
            ZData::DataParameter::DataGroup::Enum(2),
            text ? ZData::BufferStorageType::Texts : ZData::BufferStorageType::Numbers,
            text ? ZData::DataType::Text : ZData::DataType::Number, type, type, false, false,
            ZData::RunTrackingMode::Enum(0), true);
        measurement->SetLongName(name);
        if (!unit.isEmpty())
            measurement->SetCustomUnit(unit, false);
        Add(*measurement);
        mMeasurements.push_back(std::move(measurement));
        return *mMeasurements.back();
    }
    // A set of id (run number run) holding the values y at the independent values x; null when it
    // could not be made.
    static ZDataSet *Run(ZConfigurableMeasurement &measurement, const ExperimentUID &id, const QString &name,
                         const QVector<double> &x, const QVector<double> &y, unsigned run = 1) {
        ExperimentUID made = id;
        measurement.CreateDataSet(made, name, run);
        ZDataSet *set = measurement.GetDataSet(id);
        if (!set)
            return nullptr;
        QVector<ZDataValue> xs, ys;
        xs.reserve(x.size());
        ys.reserve(y.size());
        for (int i = 0; i < x.size(); ++i) {
            xs.append(ZDataValue(x[i]));
            ys.append(ZDataValue(y[i]));
        }
        return set->AppendDataRange(xs, ys) == ZData::DataError::NoError ? set : nullptr;
    }

    ZDataToken mTime, mWavelength;
    std::vector<std::unique_ptr<ZDataBundlenD>> mBundles;
    QStringList mOwners;
    int mReleased = 0;
    bool mNoBundles = false; // a repository that makes no n-input bundle

private:
    std::vector<std::unique_ptr<ZConfigurableMeasurement>> mMeasurements;
};
