// A settings set following the hardware layer's sensors: entries made, put aside and brought back,
// and the active sensor, target sensor and common rate that follow.
#include "RecordingTestSupport.h"

#include <functional>
#include <memory>

using namespace ExperimentControls;
using Seam = ZExperimentControlTestSeam;

namespace {

// Counts a set's sensor and active-sensor events.
class SetEventCounter : public ZEventHandlerHost {
public:
    // Counting starts at construction, so a test creates the counter after its preparation to
    // leave earlier events out.
    explicit SetEventCounter(IExperimentSettings &settings) {
        using D = ZTwoArgDelegate<SetEventCounter, SetEventCounter, IExperimentSettings &,
                                  const ZExperimentSettingsEventArgs &>;
        settings.SensorsChangedEvent.AddDelegate(D(this, &SetEventCounter::OnSensors));
        settings.ActiveSensorChangedEvent.AddDelegate(D(this, &SetEventCounter::OnActive));
    }
    void OnSensors(IExperimentSettings &settings, const ZExperimentSettingsEventArgs &args) {
        // The ID in the arguments has to be that of the set raising the event.
        EXPECT_EQ(args.GetSettingsID(), settings.GetID());
        ++mSensors;
    }
    void OnActive(IExperimentSettings &, const ZExperimentSettingsEventArgs &) { ++mActive; }
    int mSensors = 0;
    int mActive = 0;
};

// Gives each test two sensors, A and B, and an empty hardware list. A test fills and clears that
// list itself, because the set's reaction depends on which sensors are listed when an event
// arrives, not on the event alone. The IDs differ in their first word, which puts A before B in
// key order.
class ZSensorTrackingTest : public RecordingFixture {
protected:
    static inline const ExperimentUID kA{0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static inline const ExperimentUID kB{0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    void SetUp() override {
        RecordingFixture::SetUp();
        mA.mEUID = kA;
        mA.mName = "A";
        mB.mEUID = kB;
        mB.mName = "B";
        mHardware.mSensors.clear();
    }
    // "A 0.25 Seconds" for each entry, in key order.
    static QString Entries(const SensorSettingsCollection &entries) {
        // Reads each entry's sensor for its name, so the sensors of the entries must still exist.
        QStringList text;
        for (ISensorSettings *entry : entries)
            text << entry->GetSensorinfo()->GetName() + " " + entry->GetSamplingRate().ToString();
        return text.join(", ");
    }
    QString Name(const ExperimentUID &id) const {
        return id == kA ? "A" : id == kB ? "B" : id.IsNull() ? "-" : "?";
    }
    // Looks for the flag in the set's text form, so a change to that text's wording breaks the
    // check.
    bool StoredUseCommon() const { return mSettings->toString().contains("UseCommon = 1"); }

    FakeHardwareSensor mA;
    FakeHardwareSensor mB;
};

const SamplingRate kHalfSecond(0.5, ZData::UnitType::Seconds);

} // namespace

// Each case prepares the set, sends one event for sensor A and compares the whole outcome:
// entries, entries put aside, active and target sensor, common rate, and how often the two events
// were raised.
TEST_F(ZSensorTrackingTest, SensorsComingAndGoing) {
    struct Case {
        const char *name;
        // Runs before the counter exists. The fields from entries onward are the state expected
        // after the event, with "-" for no sensor.
        std::function<void()> arrange; // entries, active sensor, sensors connected
        std::function<void(ZExperimentSettings &, FakeHardwareSensor &)> event;
        QString entries, removed, active, target;
        bool useCommon;
        QString common;
        int sensorsEvents, activeEvents;
    };
    // These call the set directly, past the controller, so the cases show the set's own behaviour.
    const auto add = [](ZExperimentSettings &s, FakeHardwareSensor &a) { s.OnSensorAdded(&a); };
    const auto remove = [](ZExperimentSettings &s, FakeHardwareSensor &a) { s.OnSensorRemoved(&a); };
    const auto restore = [](ZExperimentSettings &s, FakeHardwareSensor &a) { s.OnSensorRestored(&a); };
    const QString oneHertz = SamplingRate(1.0, ZData::UnitType::Hertz).ToString();
    const QString twentyHertz = SamplingRate(20.0, ZData::UnitType::Hertz).ToString();
    const QString half = kHalfSecond.ToString();
    const QString tenth = SamplingRate(0.1, ZData::UnitType::Seconds).ToString();
    const QString quarter = SamplingRate(0.25, ZData::UnitType::Seconds).ToString();
    // A was the only sensor (active and target), at 0.25 s, and was unplugged: its entry is aside.
    const auto removedA = [this] {
        // The hardware list changes before each call, as the set is to find A connected when it is
        // added and gone when it is removed. The rate of 0.25 s differs from the common 0.1 s,
        // which lets the later cases tell whether the old entry's rate survived.
        mHardware.mSensors = {&mA};
        mSettings->OnSensorAdded(&mA);
        SamplingRate rate(0.25, ZData::UnitType::Seconds);
        mSettings->GetSensorSettings().value(kA)->SetSamplingRate(rate, false);
        mHardware.mSensors.clear();
        mSettings->OnSensorRemoved(&mA);
    };
    const Case cases[] = {
        {"the only sensor, one second by default, becomes active and target at 1 Hz",
         [this] {
             // The default period of one second gives 1 Hz for the entry and for the common rate.
             // A becomes active without an active-sensor event, as in the other cases that add a
             // sensor.
             mA.mDefaultSamplePeriod = 1.0;
             mHardware.mSensors = {&mA};
         },
         add, "A " + oneHertz, "", "A", "A", false, oneHertz, 1, 0},
        {"a sensor that cannot change its rate gets no entry",
         [this] {
             // No entry is made, yet the sensors event is still raised once and the common rate
             // stays at 20 Hz.
             mA.mPhotogateTimer = true;
             mHardware.mSensors = {&mA};
         },
         add, "", "", "-", "-", false, twentyHertz, 1, 0},
        {"a second sensor takes the active sensor's rate",
         [this] {
             // B is active at 0.5 s while the common rate is 0.1 s, so A's 0.5 s can only have
             // come from the active sensor.
             mHardware.mSensors = {&mB};
             mSettings->OnSensorAdded(&mB);
             SamplingRate rate = kHalfSecond;
             mSettings->GetSensorSettings().value(kB)->SetSamplingRate(rate, false);
             mHardware.mSensors = {&mA, &mB};
         },
         add, "A " + half + ", B " + half, "", "B", "B", false, SamplingRate(0.1, ZData::UnitType::Seconds).ToString(),
         1, 0},
        {"a second sensor without an active one: the common rate, unless faster than it allows",
         [this] {
             mHardware.mSensors = {&mB};
             mSettings->OnSensorAdded(&mB);
             // Without an active sensor the set uses its common rate. That ends at 0.1 s, which is
             // just what A's fastest period allows, and B stays the target.
             mSettings->SetActiveSensor(ExperimentUID(), false);
             mA.mFastestSamplePeriod = 0.1;
             mHardware.mSensors = {&mA, &mB};
         },
         add, "A " + SamplingRate(0.1, ZData::UnitType::Seconds).ToString() + ", B " + tenth, "", "-", "B", true,
         tenth, 1, 0},
        {"removing the last connected sensor goes back to the common rate",
         [this] {
             mHardware.mSensors = {&mA};
             mSettings->OnSensorAdded(&mA);
             // The list is emptied before the event, so the set finds no sensor left: the active
             // sensor is cleared, but A remains the target.
             mHardware.mSensors.clear();
         },
         remove, "", "A", "-", "A", true, SamplingRate(0.1, ZData::UnitType::Seconds).ToString(), 1, 1},
        {"removing one of two: the last entry left is active and target",
         [this] {
             mHardware.mSensors = {&mA};
             mSettings->OnSensorAdded(&mA);
             mHardware.mSensors = {&mA, &mB};
             mSettings->OnSensorAdded(&mB);
             // B is still listed when A goes, so the set moves its active and target sensor to B
             // instead of falling back to the common rate.
             mHardware.mSensors = {&mB};
         },
         remove, "B " + tenth, "A", "B", "B", false, tenth, 1, 1},
        {"removing a sensor the set does not hold only announces it", [] {}, remove, "", "", "-", "-", false,
         twentyHertz, 1, 0},
        {"restored while none is connected: back to the common rate, without applying it to the hardware",
         removedA, restore, "A " + tenth, "", "-", "A", true, tenth, 1, 1},
        {"restored as the one connected sensor: active again, target kept",
         [this, &removedA] {
             // Differs from the case before only in that A is listed again. That alone keeps the
             // entry at 0.25 s and makes A active, where the unlisted A got the common 0.1 s.
             removedA();
             mHardware.mSensors = {&mA};
         },
         restore, "A " + quarter, "", "A", "A", false, tenth, 1, 1},
        {"plugged in again: its old entry unchanged, active and target again",
         [this, &removedA] {
             // Same preparation, but A arrives as added rather than restored: the state comes out
             // equal, with no active-sensor event.
             removedA();
             mHardware.mSensors = {&mA};
         },
         add, "A " + quarter, "", "A", "A", false, tenth, 1, 0},
        {"restoring a sensor the set does not hold only announces it", [] {}, restore, "", "", "-", "-", false,
         twentyHertz, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case functions reach the set through the fixture, so they work on the one in place
        // after this restart.
        Restart();
        // Cases change A's default period, fastest period and photogate flag; a new object keeps
        // those from leaking into the next case.
        mA = FakeHardwareSensor();
        mA.mEUID = kA;
        mA.mName = "A";
        mHardware.mSensors.clear();
        c.arrange();
        // Made after the preparation, so only what the event under test raises is counted.
        SetEventCounter counter(*mSettings);
        c.event(*mSettings, mA);
        EXPECT_EQ(Entries(mSettings->GetSensorSettings()), c.entries);
        QStringList removed;
        for (const ExperimentUID &id : ZExperimentSettingsTestSeam::RemovedSensors(*mSettings))
            removed << Name(id);
        EXPECT_EQ(removed.join(", "), c.removed);
        EXPECT_EQ(Name(mSettings->GetActiveSensorID()), c.active);
        EXPECT_EQ(Name(mSettings->GetTargetSensor()), c.target);
        EXPECT_EQ(StoredUseCommon(), c.useCommon);
        EXPECT_EQ(mSettings->GetCommonSamplingRate().ToString(), c.common);
        EXPECT_EQ(counter.mSensors, c.sensorsEvents);
        EXPECT_EQ(counter.mActive, c.activeEvents);
    }
}

// The hardware layer's events reach every set; an added sensor only sets with an ID, and never
// the two sensors whose rates are not a set's to choose.
TEST_F(ZSensorTrackingTest, TheControllerHandsTheLayersEventsToTheSets) {
    // Leaves just the two sets made below, one with ID 0 and one with a real ID.
    mControl->DeleteAllSettings(false);
    auto *zero = static_cast<ZExperimentSettings *>(mControl->CreateSettings(0, false));
    auto *two = static_cast<ZExperimentSettings *>(mControl->CreateSettings(2, false));
    SetEventCounter zeroEvents(*zero);
    SetEventCounter twoEvents(*two);
    mHardware.mSensors = {&mA, &mB};
    Quorv::SensorEventArgs a(&mA);
    mHardware.SensorAdded.Raise(mHardware, a);
    EXPECT_TRUE(zero->GetSensorSettings().isEmpty());
    EXPECT_EQ(Entries(two->GetSensorSettings()).left(1), "A");
    EXPECT_EQ(zeroEvents.mSensors, 0);
    EXPECT_EQ(twoEvents.mSensors, 1);
    // Neither of these IDs gives B an entry or raises a sensors event, so the count below stays at
    // 1. The photogate sensor in the table above is announced even though it gets no entry.
    for (int excluded : {33002, 21000}) {
        mB.mID = excluded;
        Quorv::SensorEventArgs b(&mB);
        mHardware.SensorAdded.Raise(mHardware, b);
        EXPECT_FALSE(two->GetSensorSettings().contains(kB));
    }
    EXPECT_EQ(twoEvents.mSensors, 1);

    // Connected, turned on and off, disconnected, a channel plugged and unplugged: each set hears it.
    mHardware.SensorConnected.Raise(mHardware, a);
    mHardware.SensorTurnedOn.Raise(mHardware, a);
    mHardware.SensorTurnedOff.Raise(mHardware, a);
    mHardware.SensorDisconnected.Raise(mHardware, a);
    Quorv::ChannelEventArgs channel(nullptr);
    mHardware.ChannelPlugged.Raise(mHardware, channel); // no channel: nothing to name
    EXPECT_EQ(zeroEvents.mSensors, 4);
    EXPECT_EQ(twoEvents.mSensors, 5);

    // Removed and restored: the entry goes aside and comes back.
    mHardware.SensorRemoved.Raise(mHardware, a);
    EXPECT_FALSE(two->GetSensorSettings().contains(kA));
    mHardware.SensorRestored.Raise(mHardware, a);
    EXPECT_TRUE(two->GetSensorSettings().contains(kA));

    // The last interface gone: back to the common rate.
    two->SetActiveSensor(kA, false);
    EXPECT_EQ(two->GetActiveSensorID(), kA);
    FakeHardwareInterface interface;
    Quorv::InterfaceRemovedEventArgs gone(&interface, true);
    mHardware.InterfaceRemoved.Raise(mHardware, gone);
    EXPECT_TRUE(two->GetActiveSensorID().IsNull());
}

// A sensor the hardware layer no longer lists when its removal arrives, and deletes (a wireless
// interface resetting itself): every set puts its entry aside without reading the sensor, nothing
// reads it afterwards (AddressSanitizer watches the last interface going), and a sensor of the
// same ID coming back takes the entry back with its rate, following the new sensor.
TEST_F(ZSensorTrackingTest, SensorDeletedBeforeItsRemovalArrives) {
    mControl->DeleteAllSettings(false);
    auto *two = static_cast<ZExperimentSettings *>(mControl->CreateSettings(2, false));
    // On the heap, unlike mA and mB, so that it can be deleted in the middle of the test. It
    // shares its ID with mA, which later stands in as the returning sensor.
    auto gone = std::make_unique<FakeHardwareSensor>();
    gone->mEUID = kA;
    gone->mName = "A";
    mHardware.mSensors = {gone.get(), &mB};
    for (FakeHardwareSensor *sensor : {gone.get(), &mB}) {
        Quorv::SensorEventArgs added(sensor);
        mHardware.SensorAdded.Raise(mHardware, added);
    }
    // Differs from the common rate, so a later overwrite of the entry's rate would show.
    SamplingRate rate = kHalfSecond;
    two->GetSensorSettings().value(kA)->SetSamplingRate(rate, false);
    ASSERT_EQ(two->GetSensorSettings().value(kA)->GetSensorinfo(), gone.get());

    // The list loses the sensor before the event is raised, so the set cannot look it up there and
    // has to find its entry by the ID.
    mHardware.mSensors = {&mB};
    Quorv::SensorEventArgs removed(gone.get());
    mHardware.SensorRemoved.Raise(mHardware, removed);
    // From here on, a read through the old pointer is a use after free.
    gone.reset();
    EXPECT_FALSE(two->GetSensorSettings().contains(kA));
    EXPECT_EQ(ZExperimentSettingsTestSeam::RemovedSensors(*two), QList<ExperimentUID>{kA});
    // B's entry is still in the set when the interface goes, while A's is aside. A's rate of 0.5 s
    // at the end shows that the common rate was not written to the entry put aside.
    mHardware.mSensors.clear();
    FakeHardwareInterface interface;
    Quorv::InterfaceRemovedEventArgs last(&interface, true);
    mHardware.InterfaceRemoved.Raise(mHardware, last); // every entry gets the common rate
    EXPECT_TRUE(two->GetActiveSensorID().IsNull());

    mHardware.mSensors = {&mA, &mB};
    Quorv::SensorEventArgs back(&mA);
    mHardware.SensorRestored.Raise(mHardware, back);
    ASSERT_TRUE(two->GetSensorSettings().contains(kA));
    // Same ID, other address: the entry has to be pointed at the new object, since the one it was
    // made with is gone.
    EXPECT_EQ(two->GetSensorSettings().value(kA)->GetSensorinfo(), &mA);
    EXPECT_EQ(two->GetSensorSettings().value(kA)->GetSamplingRate().ToString(), kHalfSecond.ToString());
}
