/*
 * Checks a single interface channel: the probe and custom timers it carries, the events it raises,
 * the predicates on its ID, type and interface, and its unique ID string. The fixture installs a
 * fake layer and connects a listener to three of its events, so what a channel announces ends up
 * in the listener's members. A fake timer notes the port moves it is told about. Channels come
 * from a test interface or, for the predicates, are made directly with a chosen interface or none.
 */
#include "hardware/interfaces/OrvekInterfaceChannel.h"

#include "hardware/sensors/ICustomTimer.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/ModelFakes.h"
#include "support/FakeQuorvBase.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/strings/QStringHelper.h"

namespace {

// Keeps probe IDs and swapped channel pairs in the order they were raised. Of cleared sensors just
// the number is kept.
class ChannelListener : public ZEventHandlerHost {
public:
    void OnProbeChanged(Quorv::IQuorv &, Quorv::ProbeEventArgs &args) { mProbes << args.GetProbeID(); }
    void OnSwapped(Quorv::IQuorv &, Quorv::ChannelSwappedEventArgs &args) {
        mSwaps << qMakePair(args.GetFirstChannel(), args.GetSecondChannel());
    }
    void OnCleared(Quorv::IQuorv &, Quorv::SensorClearedEventArgs &) { ++mCleared; }
    QVector<int> mProbes;
    QVector<QPair<Quorv::IInterfaceChannel *, Quorv::IInterfaceChannel *>> mSwaps;
    int mCleared = 0;
};

// Has no events and no measurement, and does nothing but note its moves. A test can so see how
// often a swap tells the timer and which port ID it names as the old one.
class FakeTimer : public Quorv::ICustomTimer {
public:
    int NumEvents() override { return 0; }
    bool GetEvent(int, Quorv::IInterfaceChannel *&, Quorv::DigitalTimer::EventType &) override { return false; }
    bool AppendEvent(Quorv::IInterfaceChannel *, Quorv::DigitalTimer::EventType) override { return false; }
    bool ClearEvents() override { return true; }
    Quorv::IMeasurement *GetMeasurement() override { return nullptr; }
    bool IsConnected() const override { return false; }
    void UpdateInterfaceChannel(int fromChannelID, Quorv::IInterfaceChannel *to) override {
        mMoves << qMakePair(fromChannelID, to);
    }
    QVector<QPair<int, Quorv::IInterfaceChannel *>> mMoves;
};

class OrvekInterfaceChannelTest : public testing::Test {
protected:
    // Channels raise their events through the installed layer, so the fake has to be in place
    // before a test creates or changes one.
    void SetUp() override {
        mHardware.Install();
        mHardware.ProbeChanged.AddDelegate(
            ZTwoArgDelegate<ChannelListener, ChannelListener, Quorv::IQuorv &, Quorv::ProbeEventArgs &>(
                &mListener, &ChannelListener::OnProbeChanged));
        mHardware.CustomTimerChannelsSwapped.AddDelegate(
            ZTwoArgDelegate<ChannelListener, ChannelListener, Quorv::IQuorv &, Quorv::ChannelSwappedEventArgs &>(
                &mListener, &ChannelListener::OnSwapped));
        mHardware.SensorCleared.AddDelegate(
            ZTwoArgDelegate<ChannelListener, ChannelListener, Quorv::IQuorv &, Quorv::SensorClearedEventArgs &>(
                &mListener, &ChannelListener::OnCleared));
    }

    HardwareCatalogue mCatalogue;
    FakeQuorvBase mHardware;
    ChannelListener mListener;
};

TEST_F(OrvekInterfaceChannelTest, ProbesAndCustomTimers) {
    TestInterface interface(ZData::InterfaceType::VYX);
    OrvekInterfaceChannel *from = interface.GetChannelList().at(0);
    OrvekInterfaceChannel *to = interface.GetChannelList().at(1);

    from->SetDigitalProbeID(0); // unchanged: nothing raised
    EXPECT_TRUE(mListener.mProbes.isEmpty());
    from->SetDigitalProbeID(1);
    // The expected name is built with the same helper and the localized sensor name, so the check
    // does not depend on the language.
    EXPECT_EQ(from->GetProbeName(),
              QStringHelper::BuildDataName(ZHWResourceInfo::Instance()->GetLocalizedSensorName(1), "1", false));
    EXPECT_EQ(mListener.mProbes, QVector<int>({1}));

    FakeTimer timer, other;
    EXPECT_TRUE(from->AddCustomTimerMeasurement(&timer));
    // Adding a timer twice answers true both times but keeps one entry. Removing a timer that was
    // never added answers false.
    EXPECT_TRUE(from->AddCustomTimerMeasurement(&timer));
    EXPECT_EQ(from->GetCustomerTimers().size(), 1);
    EXPECT_FALSE(from->RemoveCustomTimerMeasurement(&other));
    EXPECT_TRUE(to->AddCustomTimerMeasurement(&timer)); // already on the new port

    // A sensor moving ports takes the probe and the timers along, each timer listed once.
    mListener.mProbes.clear();
    // Called on the port that receives, with the port that gives as the argument. The probe
    // changes places with the receiver's, which is 0 here, so the old port ends without a probe or
    // a probe name.
    to->SwapCustomTimers(from);
    EXPECT_EQ(to->GetDigitalProbeID(), 1);
    EXPECT_EQ(from->GetDigitalProbeID(), 0);
    EXPECT_TRUE(from->GetProbeName().isEmpty());
    // The receiving port takes its new probe first and the old port is reset after that, hence 1
    // before 0.
    EXPECT_EQ(mListener.mProbes, QVector<int>({1, 0}));
    EXPECT_FALSE(from->HasCustomTimers());
    EXPECT_EQ(to->GetCustomerTimers(), QVector<Quorv::ICustomTimer *>({&timer}));
    // The timer was listed on both ports, yet it is told about the move once, with the old port's
    // ID 0 and the new channel.
    ASSERT_EQ(timer.mMoves.size(), 1);
    EXPECT_EQ(timer.mMoves[0], qMakePair(0, static_cast<Quorv::IInterfaceChannel *>(to)));
    ASSERT_EQ(mListener.mSwaps.size(), 1);
    EXPECT_EQ(mListener.mSwaps[0].first, from);

    // Taking a sensor off a channel announces it.
    auto *sensor = new FakeSensor(1, 1);
    // Setting a sensor also tells it which interface it is on.
    to->SetSensor(sensor);
    EXPECT_EQ(sensor->GetInterface(), &interface);
    to->SetSensor(nullptr);
    EXPECT_EQ(mListener.mCleared, 1);
    // Taking the sensor off the channel does not delete it. It belongs to the test again.
    delete sensor;
}

TEST_F(OrvekInterfaceChannelTest, PredicatesOnIDsTypesAndInterfaces) {
    TestInterface ux930(ZData::InterfaceType::UX930, false);
    TestInterface kt410(ZData::InterfaceType::KT410, false);
    struct Case {
        OrvekInterface *interface;
        int id;
        Quorv::ChannelType::Enum type;
        QString name;
        bool analogExpansion, digitalExpansion, visibleAnalog, minMax;
    };
    // The same ID means different things on different interfaces: 45 as an analog channel belongs
    // to the expansion port on ux930 but is a plain visible channel on kt410. The digital IDs 8
    // and 35 lie outside the expansion port and 27 inside it. A channel named "Analog Output" is
    // not visible in spite of its type, and without an interface all the predicates are false.
    const Case cases[] = {
        {&ux930, 11, Quorv::ChannelType::KQAnalog, "", false, false, false, false},
        {&ux930, 45, Quorv::ChannelType::KQAnalog, "", true, false, false, false},
        {&ux930, 8, Quorv::ChannelType::KQDigital, "", false, false, false, false},
        {&ux930, 27, Quorv::ChannelType::KQDigital, "", false, true, false, false},
        {&ux930, 35, Quorv::ChannelType::KQDigital, "", false, false, false, false},
        {&ux930, 5, Quorv::ChannelType::None, "", false, false, true, false},
        {&kt410, 45, Quorv::ChannelType::KQAnalog, "", false, false, true, false},
        {&kt410, 3, Quorv::ChannelType::KQAnalog, "Analog Output", false, false, false, false},
        {&kt410, 42, Quorv::ChannelType::KQDigital, "", false, false, false, true},
        {nullptr, 2, Quorv::ChannelType::KQAnalog, "", false, false, false, false},
    };
    for (const Case &c : cases) {
        // Names the failing row by interface type and channel ID, with -1 standing for the row
        // without an interface.
        SCOPED_TRACE(testing::Message() << (c.interface ? int(c.interface->GetInterfaceType()) : -1) << " id " << c.id);
        OrvekInterfaceChannel channel(c.interface);
        channel.SetChannelID(c.id);
        channel.SetChannelType(c.type);
        channel.SetName(c.name);
        EXPECT_EQ(channel.Is930ExpansionPortAnalogChannel(), c.analogExpansion);
        EXPECT_EQ(channel.Is930ExpansionPortDigitalChannel(), c.digitalExpansion);
        EXPECT_EQ(channel.Is930ExpansionPortChannel(), c.analogExpansion || c.digitalExpansion);
        EXPECT_EQ(channel.IsVisibleAnalogChannel(), c.visibleAnalog);
        EXPECT_EQ(channel.IsAnalogMinMaxVoltageChannel(), c.minMax);
    }
    // Calls that need an interface must cope without one: they answer with -1, false or null.
    OrvekInterfaceChannel orphan(nullptr);
    EXPECT_EQ(orphan.ReadSensorIDFromSensor(), -1);
    EXPECT_FALSE(orphan.CanWriteSensorIDToSensor());
    EXPECT_EQ(orphan.AddSensor(5), nullptr);
    QVector<int> ids;
    QStringList names;
    EXPECT_FALSE(orphan.GetValidSensors(ids, names));
}

TEST_F(OrvekInterfaceChannelTest, UniqueIDStringJoinsTheInterfaceLetterUnlessACart) {
    TestInterface interface(ZData::InterfaceType::Trekkon);
    const OrvekInterfaceChannel *channel = interface.GetChannelList().at(0);
    EXPECT_EQ(channel->GetUniqueIDString(), "CH1");
    // The letter goes in front with a colon, "B" and "CH1" giving "B:CH1". While no letter is set,
    // the colon is left out too.
    interface.SetUniqueIDString("B");
    EXPECT_EQ(channel->GetUniqueIDString(), "B:CH1");
    // The letter is still "B" at this point, so it is the subtype alone that drops the prefix.
    interface.SetInterfaceSubType(ZData::InterfaceSubType::RedTrackster);
    EXPECT_EQ(channel->GetUniqueIDString(), "CH1");
}

} // namespace
