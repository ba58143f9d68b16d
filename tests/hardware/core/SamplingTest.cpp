/*
 * Checks how the hardware layer prepares, starts, polls and stops fake interfaces, which log these
 * calls in one string list so that a test can compare their exact order. The fixture starts the
 * layer, a test adds interfaces and devices, and the outcome is read from the log, the layer's
 * state or the events raised by a poll. Devices are locals of the test, so they are detached from
 * their interfaces before it returns.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <cmath>
#include <limits>

namespace {

// An interface that can fail its preparation or start and notes the start values it was given.
class SamplingInterface : public TestInterface {
public:
    SamplingInterface(int type, QStringList *log, const QString &name)
        : TestInterface(static_cast<ZData::InterfaceType::Enum>(type)), mLog(log), mName(name) {}
    bool PreStartSampling() override {
        *mLog << mName + ".prepare";
        return mPrepareOK;
    }
    bool StartSampling(int value) override {
        *mLog << mName + ".start " + QString::number(value, 16);
        return mStartOK;
    }
    bool StopSampling() override {
        *mLog << mName + ".stop";
        return TestInterface::StopSampling();
    }
    QStringList *mLog;
    QString mName;
    bool mPrepareOK = true;
    bool mStartOK = true;
};

// An interface reached through a Bluetooth LE driver; the driver is only a handle here.
class WirelessInterface : public SamplingInterface {
public:
    WirelessInterface(int type, QStringList *log, bool ble)
        : SamplingInterface(type, log, QStringLiteral("w"))
        , mBLE(ble) {}
    OrvekBLEDriver *GetBLEDriver() const override {
        // The address of mHandle only serves as a non-null pointer. No driver object lies behind
        // it, so nothing may call into it.
        return mBLE ? reinterpret_cast<OrvekBLEDriver *>(const_cast<char *>(&mHandle)) : nullptr;
    }
    bool mBLE;
    char mHandle = 0;
};

// A USB device whose bus frame number is fixed.
class FrameDriver : public FakeUsbDriver {
public:
    explicit FrameDriver(int frame) : FakeUsbDriver(0x0945, 3, 1), mFrame(frame) {}
    int GetCurrentFrame() override { return mFrame; }
    int mFrame;
};

// A measurement that counts its burst events through a real data stream.
class StreamMeasurement : public FakeMeasurement, public ZEventHandlerHost {
public:
    StreamMeasurement() : FakeMeasurement(false) {
        using BurstDelegate =
            ZTwoArgDelegate<StreamMeasurement, StreamMeasurement, Quorv::IQuorv &, Quorv::MeasurementEventArgs &>;
        BurstStarted.AddDelegate(BurstDelegate(this, &StreamMeasurement::OnStarted));
        BurstDone.AddDelegate(BurstDelegate(this, &StreamMeasurement::OnDone));
    }
    void OnStarted(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) { ++mStarted; }
    void OnDone(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) { ++mDone; }
    int mStarted = 0;
    int mDone = 0;
};

class SamplingTest : public testing::Test {
protected:
    void SetUp() override {
        // Started here and not in a constructor: while the base is being constructed, UseTimers
        // would not reach the override of a derived fixture.
        OrvekHardware::Start(UseTimers());
        mHardware = OrvekHardware::Instance();
    }
    virtual bool UseTimers() const { return true; }
    void CheckTriggeredFrames();
    SamplingInterface *Add(int type, const QString &name, UsbDriver *driver = nullptr) {
        auto *interface = new SamplingInterface(type, &mCalls, name);
        // Set before the interface is added, so the layer meets it with its device already in
        // place. The driver stays the caller's; without one the interface counts as having no
        // device.
        if (driver)
            interface->SetUsbDriver(driver);
        OrvekHardwareTestAccess::AddInterface(*mHardware, interface);
        return interface;
    }

    // Declared first and so destroyed last of the fixture's members, because the interfaces write
    // to it through a pointer.
    QStringList mCalls;
    HardwareCatalogue mCatalogue;
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    OrvekHardware *mHardware = nullptr;
};

// Without timers the caller's thread polls and starts or stops sampling under the main mutex: a
// burst ending inside the poll stops sampling while the poll still holds it.
class SamplingWithoutTimersTest : public SamplingTest {
protected:
    bool UseTimers() const override { return false; }
};

TEST_F(SamplingTest, StartsWithoutInterfacesAndStopsAllWhenOneFails) {
    EXPECT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(mHardware->IsSampling());
    mHardware->StopSampling(false, false);

    FakeUsbDriver usbA(0x0945, 6, 1), usbB(0x0945, 6, 1);
    SamplingInterface *a = Add(6, "a", &usbA);
    SamplingInterface *b = Add(6, "b", &usbB);
    Add(6, "idle"); // no device: neither prepared nor started
    // Both connected interfaces are prepared before either starts, so b's refusal leaves no start
    // in the list. The stop then goes to all three, even the idle one that was never prepared.
    b->mPrepareOK = false;
    mCalls.clear();
    EXPECT_EQ(mHardware->StartSampling(false), Quorv::ErrorCode::FailedToStartSampling);
    EXPECT_FALSE(mHardware->IsSampling());
    EXPECT_EQ(mCalls, QStringList({"a.prepare", "b.prepare", "a.stop", "b.stop", "idle.stop"}));

    // Synchronised interfaces start last-listed first; the first failure ends the starts.
    b->mPrepareOK = true;
    // Of the two with a device b was added later, so it starts first and fails; a is never
    // reached, which leaves a single start in the list.
    b->mStartOK = false;
    mCalls.clear();
    EXPECT_EQ(mHardware->StartSampling(false), Quorv::ErrorCode::FailedToStartSampling);
    ASSERT_EQ(mCalls.filter(".start").size(), 1);
    EXPECT_TRUE(mCalls.filter(".start").first().startsWith("b."));
    // usbA and usbB die with this function while the interfaces stay in the layer, so the pointers
    // are cleared first.
    a->SetUsbDriver(nullptr);
    b->SetUsbDriver(nullptr);
}

TEST_F(SamplingTest, SynchronisedInterfacesStartTogetherInTheFuture) {
    // One synchronised interface of a type that starts at once: 0xfffe and the time is now.
    FrameDriver single(0x12345);
    SamplingInterface *only = Add(5, "t", &single);
    QDateTime before = QDateTime::currentDateTime();
    mHardware->StartSampling(false);
    EXPECT_EQ(mCalls.filter(".start"), QStringList({"t.start fffe"}));
    EXPECT_LE(before.msecsTo(mHardware->GetSamplingStartTime()), 50);
    mHardware->StopSampling(false, false);

    // Two: each its own 11-bit frame number plus 140 ms, started 140 ms from now.
    FrameDriver second(0x7ff + 5);
    SamplingInterface *other = Add(6, "v", &second);
    mCalls.clear();
    before = QDateTime::currentDateTime();
    mHardware->StartSampling(false);
    // The frames are cut to 11 bits: 0x7ff + 5 = 2052 leaves 4, and 0x12345 leaves 0x345 = 837.
    // With 140 added they become 144 (90 in hex) and 977 (3d1). v was added last and therefore
    // starts first.
    EXPECT_EQ(mCalls.filter(".start"),
              QStringList({"v.start " + QString::number(4 + 140, 16), "t.start " + QString::number(0x345 + 140, 16)}));
    const qint64 ahead = before.msecsTo(mHardware->GetSamplingStartTime());
    EXPECT_GE(ahead, 140);
    EXPECT_LE(ahead, 190);
    only->SetUsbDriver(nullptr);
    other->SetUsbDriver(nullptr);
}

TEST_F(SamplingTest, SamplePeriodsAndStaggering) {
    {
        MessageCapture capture;
        // NaN fails every ordered comparison, so a plain check for period <= 0 would let it
        // through, and infinity too.
        for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
            EXPECT_FALSE(mHardware->SetSamplePeriod(bad)) << bad;
    }

    TestInterface *interface = Add(6, "v");
    auto *a = new FakeSensor(1, 1), *b = new FakeSensor(2, 1), *c = new FakeSensor(3, 1), *quiet = new FakeSensor(4, 1);
    for (FakeSensor *s : {a, b, c})
        s->mClass = 2;
    interface->Place(a, {0});
    interface->Place(b, {1});
    interface->Place(c, {2});
    Add(6, "w")->Place(quiet, {0});
    struct Case {
        double period;
        double offsets[3];
    };
    // Three interfering sensors share the period: 0.6 / 3 puts them 0.2 apart. For 3 an even share
    // would be 1.0, yet the step stays at 0.5, so the offsets are 0, 0.5 and 1.0.
    const Case cases[] = {{0.6, {0, 0.2, 0.4}}, {3, {0, 0.5, 1.0}}};
    for (const Case &k : cases) {
        EXPECT_TRUE(mHardware->SetSamplePeriod(k.period));
        mHardware->StaggerInterferingSensors();
        EXPECT_DOUBLE_EQ(a->mTimeOffset, k.offsets[0]);
        EXPECT_DOUBLE_EQ(b->mTimeOffset, k.offsets[1]);
        EXPECT_DOUBLE_EQ(c->mTimeOffset, k.offsets[2]);
        EXPECT_EQ(quiet->mTimeOffset, -1.0); // class 0: untouched
    }
}

// Wireless sensors synchronise their clocks only when two or more are connected over the air.
TEST_F(SamplingTest, BLETimesyncNeedsTwoWirelessSensors) {
    MessageCapture quiet;
    const struct {
        int type;
        bool ble, canSync; // after this interface joins
    } steps[] = {{1024, true, false}, {6, true, false}, {1100, false, false}, {1279, true, false}, {1278, true, true}};
    EXPECT_FALSE(mHardware->CanPerformBLETimesync());
    // Interfaces pile up from step to step. The first one counts; types 6 and 1279 add nothing
    // although they have a BLE driver, and 1100 has none. Only 1278 makes the second, so the
    // answer turns true at the last step.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.type);
        OrvekHardwareTestAccess::AddInterface(*mHardware, new WirelessInterface(s.type, &mCalls, s.ble));
        EXPECT_EQ(mHardware->CanPerformBLETimesync(), s.canSync);
    }
}

TEST_F(SamplingTest, TriggeredFramesEndWithTheBurst) {
    CheckTriggeredFrames();
}

TEST_F(SamplingWithoutTimersTest, TriggeredFramesEndWithTheBurst) {
    ASSERT_FALSE(mHardware->IsUsingTimers());
    CheckTriggeredFrames();
}

// Plays one trigger frame in each mode through explicit polls: armed, triggered, burst complete.
// One-shot comes first and ends sampling; the repeating round then expects the same events but
// sampling still on.
void SamplingTest::CheckTriggeredFrames() {
    FakeUsbDriver driver(0x0945, 6, 1);
    TestInterface *interface = Add(6, "v", &driver);
    auto *sensor = new FakeSensor(1, 1);
    auto *measurement = new StreamMeasurement;
    sensor->mMeasurements.emplace_back(measurement);
    interface->Place(sensor, {0});
    int stopped = 0;
    class Counter : public ZEventHandlerHost {
    public:
        explicit Counter(int *count) : mCount(count) {}
        void OnStopped(int) { ++*mCount; }
        int *mCount;
    } counter(&stopped);
    mHardware->BurstStopped.AddDelegate(ZOneArgDelegate<Counter, Counter, int>(&counter, &Counter::OnStopped));

    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    for (bool oneShot : {true, false}) {
        SCOPED_TRACE(oneShot);
        stopped = 0;
        measurement->mStarted = measurement->mDone = 0;
        ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, measurement, oneShot, 1.0, 0.2, 1.0));
        ASSERT_EQ(mHardware->StartSampling(false), 0);
        mHardware->PollForData(); // armed, not triggered
        EXPECT_EQ(measurement->mStarted, 0);
        trigger->SetTriggered(true);
        mHardware->PollForData();
        EXPECT_EQ(measurement->mStarted, 1);
        EXPECT_EQ(measurement->mDone, 0); // the sensor's burst is not complete yet
        sensor->mBurstComplete = true;
        mHardware->PollForData();
        EXPECT_EQ(measurement->mDone, 1);
        // One burst gives one stop event in both modes, even where sampling starts again within
        // the same poll.
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(mHardware->IsSampling(), !oneShot); // a repeating trigger re-arms at once
        EXPECT_FALSE(trigger->IsRestarting());
        EXPECT_EQ(trigger->IsFrameStarted(), oneShot); // cleared by the next start
        // Left set, it could complete the next round's burst too early and break the check that no
        // done event has come yet.
        sensor->mBurstComplete = false;
        // Ends the sampling that a repeating trigger started again; after the one-shot round it
        // has already stopped.
        mHardware->StopSampling(false, false);
    }
    interface->SetUsbDriver(nullptr);
}

TEST_F(SamplingTest, TriggerSettingsRestartOnlyARunningSampling) {
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    // Without a device this interface is neither prepared nor started, so a restart shows in the
    // list only as its stop.
    Add(6, "v");
    MessageCapture capture;
    // Refused settings change nothing and restart nothing.
    EXPECT_FALSE(trigger->SetLevel(std::nan("")));
    EXPECT_FALSE(trigger->SetTriggerSize(-0.1, 1));
    EXPECT_FALSE(trigger->SetPostTriggerSize(std::nan("")));
    EXPECT_FALSE(trigger->SetMode(ZData::TriggerMode::Rising, nullptr, true, 0, 0, -1));
    EXPECT_EQ(trigger->GetPostTriggerSize(), 0.0);

    mCalls.clear();
    EXPECT_TRUE(trigger->SetLevel(2.5)); // not sampling: nothing starts
    EXPECT_EQ(trigger->GetLevel(), 2.5);
    EXPECT_TRUE(mCalls.isEmpty());

    mHardware->StartSampling(false);
    mCalls.clear();
    EXPECT_TRUE(trigger->SetLevel(3.5));
    EXPECT_EQ(mCalls, QStringList({"v.stop"})); // restarted (an interface without device starts nothing)
    EXPECT_TRUE(mHardware->IsSampling());

    // A deleted source leaves the trigger state.
    auto *measurement = new FakeMeasurement(false);
    // The test deletes the source itself, so the trigger state must drop its pointer when that
    // happens or it would be left dangling.
    trigger->SetSource(measurement);
    EXPECT_EQ(trigger->GetSource(), measurement);
    delete measurement;
    EXPECT_EQ(trigger->GetSource(), nullptr);

    trigger->SetTriggerTime(4.25);
    trigger->SetUsingHardwareTrigger(true);
    // The reset takes the level from 3.5 back to 0.0 and clears the hardware trigger flag, but
    // keeps the trigger time.
    trigger->HardReset();
    EXPECT_EQ(trigger->GetTriggerTime(), 4.25);
    EXPECT_FALSE(trigger->IsUsingHardwareTrigger());
    EXPECT_EQ(trigger->GetLevel(), 0.0);
    mHardware->StopSampling(false, false);
}

} // namespace
