// Triggers name their switching and gated bundles without owning them: a bundle the repository
// deletes must drop out of every trigger that names it, the hardware trigger's source with it.
#include "experimentcontrol/ZTriggerInTheBox.h"

#include "ExperimentControlTestSupport.h"
#include "experimentcontrol/ZTriggerManager.h"

#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "support/FakeSensorHardware.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using Behavior = ExperimentControls::TriggerBehavior::Enum;
using Error = ExperimentControls::Error::Enum;

namespace {

namespace Which {
// Names the bundle a case deletes. Both stands for the switching bundle after it has also been
// added as a gated one, so one deletion has to clear two roles.
enum Enum { Switching, Gated, Both, Unrelated };
}

// Notes only whether the hardware was given a source or null, which is enough to tell whether a
// deletion reached the hardware layer. It accepts every source.
class SourceLog : public FakeFrameMode {
public:
    bool SetSource(Quorv::IMeasurement *source) override {
        mSources << (source ? "measurement" : "null");
        return true;
    }
    QStringList mSources;
};

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("Trigger bundles test."); }
};

class ZTriggerBundlesTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        mRepository = ZDataRepository::Instance();
        ASSERT_NE(mRepository, nullptr);
        // The fake hardware hands out this log as its trigger state, so what the hardware trigger
        // sends as its source ends up in mSources.
        mHardware.mTriggerState = &mState;
        // A trigger switches on a sensor's values only: the repository's measurement of one.
        auto *measurement = new ZSensorMeasurement(ExperimentUID(0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
        ASSERT_TRUE(measurement->ConnectToMeasurement(&mRig.mMeasurement));
        mRepository->_AddDataSource(measurement);
        // The token carries the measurement's own source ID, so a bundle input connected with it
        // resolves to the measurement just added.
        mSensorToken = ZDataToken(measurement->GetDataSourceID(), ZData::NullSetID,
                                  ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    }
    void TearDown() override {
        // Triggers go first: they hold plain pointers to bundles, and stopping the repository
        // would take the bundles from under them.
        ZTriggerManager::ReleaseTriggers();
        ZData::StopRepository();
        StartedControllerTest::TearDown();
    }
    // Released as a graph lets go of its bundle; the repository deletes it at its next collection.
    void Delete(ZData::IDataBundle *bundle) {
        mRepository->ReleaseBundleInterface(bundle);
        // Letting go of the bundle does not delete it yet. Collecting right here makes the
        // deletion happen before the call returns, so the caller can check its effects at once.
        mRepository->DoGarbageCollection();
    }

    QTemporaryDir mStaging;
    FakeSensorRig mRig; // outlives the repository's measurement of it
    ZDataRepository *mRepository = nullptr;
    ZDataToken mSensorToken;
    SourceLog mState;
    Owner mOwner;
};

} // namespace

TEST_F(ZTriggerBundlesTest, ADeletedBundleLeavesEveryTriggerNamingIt) {
    struct Case {
        Which::Enum deleted;
        bool switchingStays;
        int gatedLeft;
        QStringList hardwareSources; // what the hardware trigger is told after its clone
    };
    // In the Both case the gated list starts with two entries, gated and switching. Deleting
    // switching leaves one entry, no switching bundle and a single "null" for the hardware.
    // Deleting a bundle that is only gated, or one no trigger names, must tell the hardware
    // nothing.
    const Case cases[] = {
        {Which::Switching, false, 1, {"null"}},
        {Which::Gated, true, 0, {}},
        {Which::Both, false, 1, {"null"}},
        {Which::Unrelated, true, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.deleted));
        ZData::IDataBundle *switching = mRepository->CreateDataBundle2D(&mOwner);
        ZData::IDataBundle *gated = mRepository->CreateDataBundle2D(&mOwner);
        ZData::IDataBundle *other = mRepository->CreateDataBundle2D(&mOwner);
        ASSERT_TRUE(switching && gated && other);
        switching->ConnectInputToData(1, mSensorToken);
        // Input 1 must resolve to a source before the bundle is offered for switching, or a later
        // failure would say nothing about deletion.
        ASSERT_NE(switching->GetDataSourceAccess(1), nullptr);

        Conditions::ICondition *made = nullptr;
        ASSERT_EQ(mControl->CreateTrigger(made, Behavior::Unframed), Error::Ok);
        auto *manager = dynamic_cast<ZTriggerManager *>(made);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->SetSwitchingDataSource(switching, 1), Error::Ok);
        ASSERT_EQ(manager->AddGatedDataSource(gated), Error::Ok);
        if (c.deleted == Which::Both) {
            ASSERT_EQ(manager->AddGatedDataSource(switching), Error::Ok);
        }
        // The hardware trigger copies the manager's bundles, so from here on two triggers name the
        // same ones and both have to forget a deleted one.
        auto hard = std::make_unique<ZTriggerInTheBox>(manager);
        ASSERT_EQ(hard->GetSwitchingBundle(), switching);
        // Making the clone already sends the hardware a source. Clearing the log leaves only what
        // the deletion causes.
        mState.mSources.clear();

        ZData::IDataBundle *const deleted = c.deleted == Which::Gated ? gated : c.deleted == Which::Unrelated ? other : switching;
        Delete(deleted);

        for (const ZTrigger *trigger : {static_cast<const ZTrigger *>(manager), static_cast<const ZTrigger *>(hard.get())}) {
            EXPECT_EQ(trigger->GetSwitchingBundle(), c.switchingStays ? switching : nullptr);
            // The deleted pointer is compared as an address only; after Delete it must not be
            // followed.
            EXPECT_FALSE(trigger->GetGatedDataSources().contains(deleted));
            EXPECT_EQ(trigger->GetGatedDataSources().size(), c.gatedLeft);
        }
        EXPECT_EQ(mState.mSources, c.hardwareSources);

        // Both walk what they name: the frame mode goes to every bundle still there.
        EXPECT_EQ(manager->SetFrameMode(ZData::FrameMode::AsDataIsAvailable), Error::Ok);
        EXPECT_EQ(hard->SetFrameMode(ZData::FrameMode::AsDataIsAvailable), Error::Ok);
        // The clone goes before its manager. Its destructor sends another null source, which is
        // why the log was compared earlier.
        hard.reset();
        ASSERT_EQ(mControl->ReleaseTrigger(manager, false), Error::Ok);
        // The bundles that are left are deleted only now, with both triggers gone, so the next
        // case starts with three fresh ones.
        for (ZData::IDataBundle *bundle : {switching, gated, other})
            if (bundle != deleted)
                Delete(bundle);
    }
}
