// A trigger manager brings the sensors that take part in its trigger to one sample period, the
// slowest any of them allows.
#include "experimentcontrol/ZTriggerManager.h"

#include "ExperimentControlTestSupport.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <vector>

using Seam = ZExperimentControlTestSeam;

namespace {

// Managers are released before the controller that made them is torn down, also when a failed
// assertion ends a test early.
class ZTriggerManagerRatesTest : public StartedControllerTest {
protected:
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }
};

} // namespace

TEST_F(ZTriggerManagerRatesTest, AdjustSampleRatesTakesTheCommonPeriod) {
    Seam::AddCurrentSettings(*mControl, 4);
    struct Sensor {
        double period, slowest, fastest;
    };
    struct Case {
        const char *name;
        std::vector<Sensor> sensors;
        double expected; // seconds; 0: no rate set
    };
    // With one sensor, or all at the same allowed period, nothing is set. Otherwise the first
    // sensor's period is the start: 0.1 and 0.2 give 0.1. A slowest limit of 10 pulls 20 down to
    // 10, and a fastest limit of 0.01 raises 0.001 to 0.01. In the last case the 15 of the third
    // sensor replaces the 10 reached at the second.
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
        // Sized once and never grown, since the collection keeps the addresses of the elements.
        std::vector<FakeHardwareSensor> sensors(c.sensors.size());
        Quorv::SensorCollection collection;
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
        manager->SetParticipatingSensors(collection);
        manager->AdjustSampleRates();
        // Zero is a marker written as such in the table, so comparing doubles exactly is fine
        // here.
        if (c.expected == 0)
            EXPECT_EQ(manager->GetSamplingRate(), SamplingRate::Null);
        else
            EXPECT_EQ(manager->GetSamplingRate(), SamplingRate(c.expected, ZData::UnitType::Seconds));
        // Released in every pass, so the next case gets a manager without the rate or sensors of
        // this one.
        ZTriggerManager::ReleaseTriggers();
    }
}
