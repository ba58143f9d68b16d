// A trigger manager and its settings set: the sensors that take part in its trigger come to one
// sample period, the slowest any of them allows; the set hears of the manager's making, changes and
// release.
#include "experimentcontrol/ZTriggerManager.h"

#include "ExperimentControlTestSupport.h"
#include "support/FakeSensorHardware.h"

#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <vector>

using Seam = ZExperimentControlTestSeam;

namespace {

class ZTriggerManagerSettingsTest : public StartedControllerTest {
protected:
    // Releases what a test left behind when an assertion ended it early, before the controller
    // goes.
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }
};

} // namespace

TEST_F(ZTriggerManagerSettingsTest, AdjustSampleRatesTakesTheCommonPeriod) {
    Seam::AddCurrentSettings(*mControl, 4);
    struct Sensor {
        double period, slowest, fastest;
    };
    struct Case {
        const char *name;
        std::vector<Sensor> sensors;
        // Zero stands for a manager whose rate stays SamplingRate::Null, not for a period of zero
        // seconds.
        double expected; // seconds; 0: no rate set
    };
    // The order of the sensors matters, as the first one's period is where the search starts. In
    // "the limit carries on" 0.5 is within all three ranges, so it stays although the third sensor
    // runs at 0.1. In the last case 20 drops to 10 for the second sensor and rises to 15 for the
    // third.
    const Case cases[] = {
        {"one sensor", {{0.5, 10, 0.001}}, 0},
        {"all alike", {{0.1, 10, 0.001}, {0.1, 10, 0.001}}, 0},
        {"another period", {{0.1, 10, 0.001}, {0.2, 10, 0.001}}, 0.1},
        {"slower than one allows", {{20, 30, 0.001}, {20, 10, 0.001}}, 10},
        {"faster than one allows", {{0.001, 10, 0.001}, {0.001, 10, 0.01}}, 0.01},
        {"the limit carries on", {{0.5, 10, 0.001}, {0.5, 10, 0.05}, {0.1, 10, 0.2}}, 0.5},
        {"fastest wins over a slow limit", {{20, 30, 0.001}, {20, 10, 0.001}, {20, 30, 15}}, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeHardwareSensor> sensors(c.sensors.size());
        Quorv::SensorCollection collection;
        // The collection takes pointers into the vector, so the vector must not change size while
        // the manager uses them.
        for (size_t i = 0; i < sensors.size(); ++i) {
            sensors[i].mSamplePeriod = c.sensors[i].period;
            sensors[i].mSlowestSamplePeriod = c.sensors[i].slowest;
            sensors[i].mFastestSamplePeriod = c.sensors[i].fastest;
            collection << &sensors[i];
        }
        Conditions::ICondition *condition = nullptr;
        ASSERT_EQ(mControl->CreateTrigger(condition, ExperimentControls::TriggerBehavior::Scope),
                  ExperimentControls::Error::Ok);
        auto *manager = static_cast<ZTriggerManager *>(condition);
        // The sensors have to be handed over before the rates are adjusted; they are all the
        // adjustment has to work on here.
        manager->SetParticipatingSensors(collection);
        manager->AdjustSampleRates();
        if (c.expected == 0)
            EXPECT_EQ(manager->GetSamplingRate(), SamplingRate::Null);
        else
            EXPECT_EQ(manager->GetSamplingRate(), SamplingRate(c.expected, ZData::UnitType::Seconds));
        ZTriggerManager::ReleaseTriggers();
    }
}

TEST_F(ZTriggerManagerSettingsTest, TheSetFollowsItsTriggers) {
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 4);
    // Counts the events of the set and keeps the ID from the latest one. It derives from
    // ZEventHandlerHost because the delegate needs a host to call.
    struct Counter : ZEventHandlerHost {
        void On(ExperimentControls::IExperimentSettings &,
                const ExperimentControls::ZExperimentSettingsEventArgs &args) {
            ++mCount;
            mID = args.GetSettingsID();
        }
        int mCount = 0;
        unsigned mID = 0;
    } counter;
    // Subscribed before the trigger is made, so that its making is counted as the first event.
    settings->ConditionsChangedEvent.AddDelegate(
        ZTwoArgDelegate<Counter, Counter, ExperimentControls::IExperimentSettings &,
                        const ExperimentControls::ZExperimentSettingsEventArgs &>(&counter, &Counter::On));

    Conditions::ICondition *trigger = nullptr;
    ASSERT_EQ(mControl->CreateTrigger(trigger, ExperimentControls::TriggerBehavior::Scope),
              ExperimentControls::Error::Ok);
    EXPECT_EQ(counter.mCount, 1);
    EXPECT_EQ(counter.mID, 4u);
    // The set listens to the trigger's own change event. That link is how the threshold change
    // below reaches the counter.
    EXPECT_TRUE(settings->IsSubscribedTo(trigger->ConditionChangedEvent));
    trigger->SetValueThreshold(ZPhysicalQuantity(3.0, ZData::UnitType::Unitless));
    // One change of the trigger gives exactly one event of the set: the count goes from 1 to 2.
    EXPECT_EQ(counter.mCount, 2);

    // Released for undo: the set lets go of it, and takes it back on restore.
    ASSERT_EQ(mControl->ReleaseTrigger(trigger, true), ExperimentControls::Error::Ok);
    EXPECT_EQ(counter.mCount, 3);
    EXPECT_FALSE(settings->IsSubscribedTo(trigger->ConditionChangedEvent));
    // The same pointer is used again, so a release with true must leave the trigger alive.
    // Restoring it counts as a change and brings the subscription back.
    ASSERT_EQ(mControl->RestoreTrigger(trigger), ExperimentControls::Error::Ok);
    EXPECT_EQ(counter.mCount, 4);
    EXPECT_TRUE(settings->IsSubscribedTo(trigger->ConditionChangedEvent));
    // Released with false this time, for good: the trigger must not be touched afterwards, so only
    // the counter is checked.
    ASSERT_EQ(mControl->ReleaseTrigger(trigger, false), ExperimentControls::Error::Ok);
    // Five events in all: made, threshold changed, released for undo, restored and released.
    EXPECT_EQ(counter.mCount, 5);
}
