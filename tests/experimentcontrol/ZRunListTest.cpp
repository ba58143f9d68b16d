// The run list follows the real repository: a sensor removed with the only data of a run
// recycles that run, and the sensor coming back brings the run back under its old group.
#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"
#include "support/FakeSensorHardware.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataStorage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);

class ZRunListTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        mRepository = ZDataRepository::Instance();
        ASSERT_NE(mRepository, nullptr);
        for (int i = 0; i < 2; ++i) {
            FakeSensorRig &rig = mRigs[i];
            rig.mSensor.mEUID = ExperimentUID(0x5e520000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            rig.mMeasurement.mEUID = ExperimentUID(0x3ea70000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            mHardware.mSensors.append(&rig.mSensor);
            Quorv::MeasurementAddedEventArgs args(&rig.mMeasurement, false);
            mHardware.MeasurementAdded.Raise(mHardware, args);
            ASSERT_NE(Measurement(i), nullptr);
        }
        mEvents.Subscribe(*mControl);
    }
    void TearDown() override {
        ZData::StopRepository();
        StartedControllerTest::TearDown();
    }
    ZDataMeasurement *Measurement(int rig) const {
        return dynamic_cast<ZDataMeasurement *>(mRepository->GetDataSource(mRigs[rig].mMeasurement.mEUID));
    }
    // A run of the controller with a set of its data in each given rig's measurement.
    unsigned AddRun(std::initializer_list<int> rigs) {
        const unsigned run = mControl->CreateEmptyRun();
        const ExperimentUID group =
            mControl->GetUniqueRunGroupID(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run));
        EXPECT_FALSE(group.IsNull());
        for (int rig : rigs) {
            auto storage = [] {
                return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false)
                    .release();
            };
            Measurement(rig)->AddSpecialDataSet(kRun, run, group, mControl->GetRunName(run),
                                                ZData::IndependentVariableType::Time, false, storage(), storage(), 0.0);
        }
        return run;
    }
    // What the hardware layer raises when a sensor goes (kept for an undo) or comes back: the
    // repository hears of the measurement, experiment control of the sensor.
    void Unplug(int rig) {
        Quorv::MeasurementRemovedEventArgs removed(&mRigs[rig].mMeasurement, true);
        mHardware.MeasurementRemoved.Raise(mHardware, removed);
        Quorv::SensorEventArgs sensor(&mRigs[rig].mSensor);
        mHardware.SensorRemoved.Raise(mHardware, sensor);
    }
    void Replug(int rig) {
        Quorv::MeasurementEventArgs restored(&mRigs[rig].mMeasurement);
        mHardware.MeasurementRestored.Raise(mHardware, restored);
        Quorv::SensorEventArgs sensor(&mRigs[rig].mSensor);
        mHardware.SensorRestored.Raise(mHardware, sensor);
    }

    QTemporaryDir mStaging;
    ZDataRepository *mRepository = nullptr;
    FakeSensorRig mRigs[2];
    ControlEventLog mEvents;
};

} // namespace

TEST_F(ZRunListTest, RunsLeaveAndReturnWithTheirSensorsData) {
    // Run 1 has data of both sensors, run 2 of sensor 0 alone, run 3 of sensor 1 alone.
    AddRun({0, 1});
    AddRun({0});
    AddRun({1});
    const QString secondName = mControl->GetRunName(2u);
    const ExperimentUID secondGroup =
        mControl->GetUniqueRunGroupID(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, 2));
    ASSERT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2, 3}));
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    mEvents.mLines.clear();

    // Sensor 0 goes: run 2 has no data left and is recycled with the repository's run; run 1
    // keeps sensor 1's data.
    Unplug(0);
    EXPECT_EQ(mEvents.mLines, QStringList{"recycled 2"});
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 3}));
    EXPECT_FALSE(parameters->RunParameterSetExists(secondGroup));
    EXPECT_FALSE(mRepository->DoesRunDataSetExist(kRun, 2));
    EXPECT_TRUE(mRepository->DoesRunDataSetExist(kRun, 1));

    // It comes back: run 2 returns under its old group with its name and data.
    mEvents.mLines.clear();
    Replug(0);
    EXPECT_EQ(mEvents.mLines, QStringList{"restored 2"});
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2, 3}));
    EXPECT_TRUE(parameters->RunParameterSetExists(secondGroup));
    EXPECT_EQ(mControl->GetRunName(2u), secondName);
    EXPECT_TRUE(mRepository->DoesRunDataSetExist(kRun, 2));
    ASSERT_NE(Measurement(0), nullptr);
    EXPECT_NE(Measurement(0)->GetDataSet(secondGroup), nullptr);

    // The other sensor takes run 3 alone; both gone, run 1 goes as well, and both come back.
    mEvents.mLines.clear();
    Unplug(1);
    Unplug(0);
    EXPECT_EQ(mEvents.mLines, (QStringList{"recycled 3", "recycled 1", "recycled 2"}));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    mEvents.mLines.clear();
    Replug(1);
    Replug(0);
    EXPECT_EQ(mControl->GetRunIDs(), (QList<unsigned>{1, 2, 3}));
    for (unsigned run : {1u, 2u, 3u})
        EXPECT_TRUE(mRepository->DoesRunDataSetExist(kRun, run)) << run;
}
