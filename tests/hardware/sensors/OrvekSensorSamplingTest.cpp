#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "base/events/ZTwoArgDelegate.h"

#include <cmath>
#include <limits>

namespace {

// A sensor whose sampling preparation is not exercised here.
class PeriodSensor : public OrvekSensor {
public:
    void StartSampling() override {}
};

// An interface that supports only whole tenths of a second, and none below 0.1 s.
class TenthsInterface : public TestInterface {
public:
    TenthsInterface() : TestInterface(ZData::InterfaceType::VYX) {}
    double ValidateSamplePeriod(OrvekSensor *, double period, bool) override {
        return period < 0.1 ? 0.0 : std::round(period * 10) / 10;
    }
};

class RateListener : public ZEventHandlerHost {
public:
    void OnRate(Quorv::IQuorv &, Quorv::SensorEventArgs &) { ++mChanges; }
    int mChanges = 0;
};

class OrvekSensorSamplingTest : public testing::Test {
protected:
    void SetUp() override {
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mHardware->SensorSampleRateChanged.AddDelegate(
            ZTwoArgDelegate<RateListener, RateListener, Quorv::IQuorv &, Quorv::SensorEventArgs &>(
                &mListener, &RateListener::OnRate));
        mInterface = new TenthsInterface;
        mInterface->SetUsbDriver(&mDriver);
        OrvekHardwareTestAccess::AddInterface(*mHardware, mInterface);
        OrvekInterfaceChannel *channel = mInterface->GetChannelList().at(0);
        mSensor = new PeriodSensor;
        mSensor->AddInputChannel(channel);
        channel->SetSensor(mSensor);
    }
    void TearDown() override { mInterface->SetUsbDriver(nullptr); }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    HardwareCatalogue mCatalogue;
    RateListener mListener;
    FakeUsbDriver mDriver{0x0945, 6, 1};
    OrvekHardware *mHardware = nullptr;
    TenthsInterface *mInterface = nullptr;
    PeriodSensor *mSensor = nullptr;
};

TEST_F(OrvekSensorSamplingTest, PeriodsAreValidatedByTheInterface) {
    struct Case {
        double requested;
        bool refused;
        double current, kept;
    };
    const Case cases[] = {
        {0.26, false, 0.3, 0.26}, // the interface's nearest period
        {0.05, false, 0.0, 0.05}, // not supported: the default period (0 without a datasheet)
        {2.0, false, 2.0, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        mListener.mChanges = 0;
        EXPECT_EQ(mSensor->SetSamplePeriod(c.requested), c.refused);
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), c.current);
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(false), c.kept);
        EXPECT_EQ(mListener.mChanges, 1);
    }
    MessageCapture capture;
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(mSensor->SetSamplePeriod(bad)) << bad;
        EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(false), 2.0);
    }
    EXPECT_EQ(capture.Texts().filter("refused").size(), 4);
}

TEST_F(OrvekSensorSamplingTest, ASamplingSensorRefusesNewPeriodsOutsideBurstMode) {
    ASSERT_TRUE(mSensor->IsSensorConnected());
    mSensor->SetSamplePeriod(0.5);
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(mSensor->IsSampling());
    EXPECT_EQ(mSensor->ReadOneValue(nullptr), 0.0); // no single readings while sampling
    EXPECT_TRUE(mSensor->SetSamplePeriod(0.2));
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.5);

    // In burst mode the period applies and sampling restarts as one run.
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    trigger->SetBurstMode(true);
    EXPECT_FALSE(mSensor->SetSamplePeriod(0.2));
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.2);
    EXPECT_TRUE(mHardware->IsSampling());
    EXPECT_FALSE(trigger->IsRestarting());
    mHardware->StopSampling(false, false);
}

TEST_F(OrvekSensorSamplingTest, FastestAndSlowestPeriodsGoThroughTheInterface) {
    EXPECT_DOUBLE_EQ(mSensor->GetFastestSamplePeriod(false, false), 0.5);
    EXPECT_DOUBLE_EQ(mSensor->GetFastestSamplePeriod(true, false), 0.5);
    // No slowest period from the datasheet: asked as 10^6 s.
    EXPECT_DOUBLE_EQ(mSensor->GetSlowestSamplePeriod(), 1e6);
}

} // namespace
