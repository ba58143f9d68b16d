// The layer's undoable removals of sensors, outputs and adapters, and its queries over the setup.
#include "hardware/core/OrvekHardware.h"

#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/support/HardwareFakes.h"

#include "base/events/ZTwoArgDelegate.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

constexpr auto sPorts = ZData::InterfaceType::KT220; // A (analog), D1, D2, D3 (digital)
constexpr int sThermo = 5001, sCounts = 5008, sAdapter = 1129;

// Notes the sensor and output events as "<event> <sensor ID or output type>".
class Events : public ZEventHandlerHost {
public:
    using Sensor = ZTwoArgDelegate<Events, Events, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
    using Output = ZTwoArgDelegate<Events, Events, Quorv::IOutput &, Quorv::OutputChangedEventArgs &>;

    explicit Events(Quorv::IQuorv &hardware) {
        hardware.SensorAdded.AddDelegate(Sensor(this, &Events::Added));
        hardware.SensorRemoved.AddDelegate(Sensor(this, &Events::Removed));
        hardware.SensorRestored.AddDelegate(Sensor(this, &Events::Restored));
        hardware.SensorConnected.AddDelegate(Sensor(this, &Events::Connected));
        hardware.SensorDisconnected.AddDelegate(Sensor(this, &Events::Disconnected));
        hardware.OutputAdded.AddDelegate(Output(this, &Events::OutputAdded));
        hardware.OutputRemoved.AddDelegate(Output(this, &Events::OutputRemoved));
    }
    void Added(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("added", args); }
    void Removed(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("removed", args); }
    void Restored(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("restored", args); }
    void Connected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("connected", args); }
    void Disconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("disconnected", args); }
    void OutputAdded(Quorv::IOutput &output, Quorv::OutputChangedEventArgs &) {
        mLog << QStringLiteral("output added %1").arg(int(output.GetOutputDeviceType()));
    }
    void OutputRemoved(Quorv::IOutput &output, Quorv::OutputChangedEventArgs &) {
        mLog << QStringLiteral("output removed %1").arg(int(output.GetOutputDeviceType()));
    }
    QStringList Take() { return std::exchange(mLog, {}); }

private:
    void Note(const char *what, Quorv::SensorEventArgs &args) {
        mLog << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(args.GetSensor() ? args.GetSensor()->GetID() : -1);
    }
    QStringList mLog;
};

// A wireless cart: its outputs are those of its channels.
class CartInterface : public TestInterface {
public:
    CartInterface() : TestInterface(ZData::InterfaceType::Enum(1029), false) {}
    Quorv::OutputCollection Outputs() const override {
        Quorv::OutputCollection outputs;
        for (OrvekInterfaceChannel *channel : GetChannelList()) {
            if (channel->GetOutput())
                outputs.append(channel->GetOutput());
        }
        return outputs;
    }
};

class HardwareBookkeeping : public testing::Test {
protected:
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/channelsensors/"))));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(
            PrismTest::TestDataPath(QStringLiteral("/channelsensors/DatasheetStrings_enu.txt")));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mInterface = new TestInterface(sPorts);
        mInterface->SetUsbDriver(&mDriver);
        ASSERT_TRUE(mHardware->AddInterface(mInterface));
        mEvents = std::make_unique<Events>(*mHardware);
    }
    void TearDown() override {
        mEvents.reset();
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    OrvekInterfaceChannel *Channel(int index) const { return mInterface->GetChannelList().at(index); }
    QVector<int> IDs(const Quorv::SensorCollection &sensors) const {
        QVector<int> ids;
        for (const Quorv::ISensor *sensor : sensors)
            ids << sensor->GetID();
        return ids;
    }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    FakeUsbDriver mDriver{0x0945, 10, 0};
    OrvekHardware *mHardware = nullptr;
    TestInterface *mInterface = nullptr;
    std::unique_ptr<Events> mEvents;
};

} // namespace

// Sensors without a channel: added by ID or from a saved element, removed for undo, restored,
// deleted for good.
TEST_F(HardwareBookkeeping, UnconnectedSensorsUndo) {
    Quorv::IQuorv &layer = *mHardware;
    EXPECT_EQ(layer.AddSensorByID(4242), nullptr); // no datasheet
    Quorv::ISensor *thermo = layer.AddSensorByID(sThermo);
    ASSERT_NE(thermo, nullptr);
    EXPECT_EQ(IDs(layer.GetUnconnectedSensors()), QVector<int>{sThermo});
    EXPECT_EQ(mEvents->Take(), QStringList{"added 5001"});

    // Undo of a removal brings it back unconnected, with its measurements.
    ASSERT_TRUE(layer.RemoveSensor(thermo, true, nullptr));
    EXPECT_TRUE(layer.GetUnconnectedSensors().isEmpty());
    ASSERT_TRUE(layer.RestoreSensor(thermo));
    EXPECT_EQ(IDs(layer.GetUnconnectedSensors()), QVector<int>{sThermo});
    EXPECT_EQ(thermo->Measurements().size(), 2);
    EXPECT_EQ(mEvents->Take(), (QStringList{"removed 5001", "restored 5001"}));

    // Restoring what was not removed changes nothing: it stays listed.
    EXPECT_FALSE(layer.RestoreSensor(thermo));
    EXPECT_EQ(IDs(layer.GetUnconnectedSensors()), QVector<int>{sThermo});

    // Deleting for good: an unknown ID deletes nothing.
    ASSERT_TRUE(layer.RemoveSensor(thermo, true, nullptr));
    EXPECT_FALSE(layer.DeleteRemovedSensor(ExperimentUID()));
    EXPECT_TRUE(mHardware->IsInRemovedList(static_cast<OrvekSensor *>(thermo)));
    EXPECT_TRUE(layer.DeleteRemovedSensor(thermo->GetEUID()));
    EXPECT_FALSE(layer.RestoreSensor(nullptr));

    // A saved sensor comes back unconnected with its saved identity.
    QDomDocument document;
    document.setContent(QStringLiteral(R"(<Sensor ID="5001" EUID="{6b1c3a52-0d2e-4f57-9a3e-0b5f1e2d3c4a}"/>)"));
    QDomElement element = document.documentElement();
    Quorv::ISensor *bath = layer.AddSensor(element);
    ASSERT_NE(bath, nullptr);
    EXPECT_EQ(bath->GetEUID(), ExperimentUID(QUuid(QStringLiteral("{6b1c3a52-0d2e-4f57-9a3e-0b5f1e2d3c4a}"))));
    document.setContent(QStringLiteral(R"(<Sensor ID="4242"/>)"));
    element = document.documentElement();
    EXPECT_EQ(layer.AddSensor(element), nullptr);
    EXPECT_EQ(layer.GetUnconnectedSensors(), Quorv::SensorCollection{bath});

    // An adapter goes to the digital-adapter interface; removed with keep and deleted, it leaves it.
    auto *adapter = static_cast<OrvekSensor *>(layer.AddSensorByID(sAdapter));
    ASSERT_NE(adapter, nullptr);
    QuadrelDigitalInterface *adapters = mHardware->FindQuadrelDigitalInterface();
    ASSERT_NE(adapters, nullptr);
    EXPECT_NE(adapters->GetAdapterIndex(adapter), -1);
    ASSERT_TRUE(layer.RemoveSensor(adapter, true, nullptr));
    mEvents->Take();
    EXPECT_TRUE(layer.DeleteRemovedSensor(adapter->GetEUID()));
    EXPECT_EQ(mEvents->Take(), QStringList{"removed 1129"});
    EXPECT_EQ(adapters->CountAdapters(), 0);
}

// Sensors on channels: disconnected, restored on other channels, refused while in place, removed
// with their probes.
TEST_F(HardwareBookkeeping, SensorsOnChannels) {
    Quorv::IQuorv &layer = *mHardware;
    OrvekSensor *thermo = mInterface->AddSensor(Channel(1), sThermo, false);
    ASSERT_NE(thermo, nullptr);
    mEvents->Take();

    ASSERT_TRUE(layer.DisconnectSensor(thermo, true, nullptr));
    EXPECT_EQ(mEvents->Take(), (QStringList{"disconnected 5001", "removed 5001"}));
    EXPECT_TRUE(thermo->IsSensorMarkedAsDisconnected());
    EXPECT_EQ(Channel(1)->GetSensor(), nullptr);
    EXPECT_EQ(IDs(layer.GetUnconnectedSensors()), QVector<int>{sThermo});
    // Already not connected: not announced again, but removed (kept for undo).
    ASSERT_TRUE(layer.DisconnectSensor(thermo, true, nullptr));
    EXPECT_EQ(mEvents->Take(), QStringList{"removed 5001"});
    EXPECT_TRUE(mHardware->IsInRemovedList(thermo));

    // Restored onto another port: announced, and connected again.
    ASSERT_TRUE(layer.RestoreSensor(thermo, mInterface, {Channel(2)}));
    EXPECT_EQ(mEvents->Take(), (QStringList{"restored 5001", "connected 5001"}));
    EXPECT_EQ(Channel(2)->GetSensor(), thermo);
    EXPECT_FALSE(thermo->IsSensorMarkedAsDisconnected());
    EXPECT_FALSE(mHardware->IsInRemovedList(thermo));
    // In place already: neither form moves it.
    EXPECT_FALSE(layer.RestoreSensor(thermo, mInterface, {Channel(3)}));
    EXPECT_FALSE(layer.RestoreSensor(thermo));
    EXPECT_EQ(Channel(2)->GetSensor(), thermo);
    EXPECT_EQ(Channel(3)->GetSensor(), nullptr);
    EXPECT_TRUE(mEvents->Take().isEmpty());

    // Removed with its channels' probes, and put back where it was.
    Channel(2)->SetProbe(5003, QStringLiteral("Probe"));
    ASSERT_TRUE(layer.RemoveSensorAndClearAllChannels(thermo, true));
    EXPECT_EQ(Channel(2)->GetDigitalProbeID(), 0);
    EXPECT_EQ(Channel(2)->GetSensor(), nullptr);
    ASSERT_TRUE(layer.RestoreSensor(thermo));
    EXPECT_EQ(Channel(2)->GetSensor(), thermo);
    EXPECT_EQ(mEvents->Take(), (QStringList{"removed 5001", "restored 5001"}));
    EXPECT_FALSE(layer.RemoveSensorAndClearAllChannels(nullptr, false));
}

// The filtered sensor lists keep the layer's order: unconnected sensors, then each interface's.
TEST_F(HardwareBookkeeping, SensorQueries) {
    Quorv::IQuorv &layer = *mHardware;
    OrvekSensor *onPort = mInterface->AddSensor(Channel(1), sCounts, false);
    OrvekSensor *second = mInterface->AddSensor(Channel(2), sThermo, false);
    ASSERT_TRUE(onPort && second);
    Quorv::ISensor *unconnected = layer.AddSensorByID(sThermo);
    Quorv::ISensor *adapter = layer.AddSensorByID(sAdapter);
    ASSERT_TRUE(unconnected && adapter);

    struct Case {
        const char *query;
        Quorv::SensorCollection sensors;
        QVector<int> ids;
    };
    const Case cases[] = {
        {"all", layer.GetSensors(), {sThermo, sAdapter, sCounts, sThermo}},
        {"no adapters", layer.GetSensorsNoDigitalAdapters(), {sThermo, sCounts, sThermo}},
        {"connected, no adapters", layer.GetConnectedSensorsNoDigitalAdapters(), {sCounts, sThermo}},
        {"changeable rates", layer.GetSensorsNoDigitalAdaptersNoFixedSampleRates(), {sThermo, sCounts, sThermo}},
        {"video", layer.GetConnectedVideoSensors() + layer.GetVisibleVideoSensors(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(IDs(c.sensors), c.ids);
    }
    EXPECT_EQ(layer.GetSensors().at(0), unconnected);

    // Two connected thermometers make a duplicate; the unconnected one does not count.
    EXPECT_FALSE(layer.CheckForDuplicateSensors(sThermo));
    ASSERT_NE(mInterface->AddSensor(Channel(3), sThermo, false), nullptr);
    EXPECT_TRUE(layer.CheckForDuplicateSensors(sThermo));
    EXPECT_EQ(layer.FindSensorChannel(sThermo), (Quorv::InterfaceChannelCollection{Channel(2), Channel(3)}));
    EXPECT_EQ(layer.FindSensorChannel(second), Quorv::InterfaceChannelCollection{Channel(2)});

    EXPECT_FALSE(layer.AllSensorsTurnedOff());
    for (Quorv::ISensor *sensor : layer.GetSensors())
        static_cast<OrvekSensor *>(sensor)->SetSensorTurnedOn(false);
    EXPECT_TRUE(layer.AllSensorsTurnedOff());
    EXPECT_TRUE(mHardware->GetSamplingPeriods().isEmpty()); // no sensor offers periods of its own
}

// Free ports: empty, without a probe, of the type asked; type 5 never.
TEST_F(HardwareBookkeeping, FreePorts) {
    Quorv::IQuorv &layer = *mHardware;
    EXPECT_EQ(layer.GetFreeInterfacePort(Quorv::ChannelType::KQDigital), Channel(1));
    EXPECT_EQ(layer.GetFreeInterfacePort(Quorv::ChannelType::KQAnalog), Channel(0));
    ASSERT_NE(mInterface->AddSensor(Channel(1), sThermo, false), nullptr);
    Channel(2)->SetProbe(5003, QStringLiteral("Probe"));
    EXPECT_EQ(layer.GetFreeInterfacePort(Quorv::ChannelType::KQDigital), Channel(3));
    Channel(3)->SetHasIDTag(false);
    EXPECT_EQ(layer.GetFreeInterfacePort(Quorv::ChannelType::KQDigital), nullptr);
    EXPECT_EQ(layer.GetFreeInterfacePort(Quorv::ChannelType::Enum(5)), nullptr);
    EXPECT_EQ(layer.GetFreeDigitalAdapterChannel(), nullptr); // no digital-adapter interface listed
    EXPECT_EQ(layer.GetChannelForOutput(nullptr), nullptr);
}

// The fan accessory of a wireless cart: added once, removed and restored as the same object on its
// channel, or deleted.
TEST_F(HardwareBookkeeping, FanAccessoryOutput) {
    Quorv::IQuorv &layer = *mHardware;
    auto *cart = new CartInterface();
    ASSERT_TRUE(mHardware->AddInterface(cart));
    const auto fan = Quorv::OutputDeviceType::Enum(7);
    EXPECT_EQ(layer.AddOutputToInterface(Quorv::OutputDeviceType::Enum(3), cart), nullptr);
    EXPECT_EQ(layer.AddOutputToInterface(fan, mInterface), nullptr);
    Quorv::IOutput *output = layer.AddOutputToInterface(fan, cart);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(layer.AddOutputToInterface(fan, cart), nullptr); // it has one already
    EXPECT_EQ(cart->Outputs().size(), 1);
    Quorv::IInterfaceChannel *channel = layer.GetChannelForOutput(output);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(layer.GetOutput(output->GetEUID()), output);
    EXPECT_EQ(mEvents->Take(), QStringList{"output added 7"});

    ASSERT_TRUE(layer.RemoveOutput(output, true));
    EXPECT_EQ(layer.GetOutput(output->GetEUID()), nullptr);
    EXPECT_FALSE(layer.DeleteRemovedOutput(ExperimentUID()));
    ASSERT_TRUE(layer.RestoreOutput(output));
    EXPECT_EQ(channel->GetOutput(), output);
    EXPECT_EQ(mEvents->Take(), (QStringList{"output removed 7", "output added 7"}));
    EXPECT_FALSE(layer.RestoreOutput(output)); // not removed

    // Removed for undo and then deleted for good; or removed without undo.
    ASSERT_TRUE(layer.RemoveOutput(output, true));
    EXPECT_TRUE(layer.DeleteRemovedOutput(output->GetEUID()));
    EXPECT_TRUE(cart->Outputs().isEmpty());
    Quorv::IOutput *again = layer.AddOutputToInterface(fan, cart);
    ASSERT_NE(again, nullptr);
    mEvents->Take();
    ASSERT_TRUE(layer.RemoveOutput(again, false));
    EXPECT_EQ(mEvents->Take(), QStringList{"output removed 7"});
    EXPECT_TRUE(cart->Outputs().isEmpty());

    // Outputs of other types are not the layer's to remove.
    auto *other = new CartInterface();
    ASSERT_TRUE(mHardware->AddInterface(other));
    ASSERT_TRUE(other->AppendOutputChannel(Quorv::OutputDeviceType::Enum(3)));
    Quorv::IOutput *generator = other->Outputs().first();
    EXPECT_FALSE(layer.RemoveOutput(generator, true));
    EXPECT_FALSE(layer.RestoreOutput(generator));
    EXPECT_TRUE(mEvents->Take().isEmpty());
}

// Digital adapters taken off their interface, and timers taken off an adapter's channel.
TEST_F(HardwareBookkeeping, DigitalAdapters) {
    Quorv::IQuorv &layer = *mHardware;
    auto *adapter = static_cast<OrvekSensor *>(layer.AddSensorByID(sAdapter));
    ASSERT_NE(adapter, nullptr);
    QuadrelDigitalInterface *adapters = mHardware->FindQuadrelDigitalInterface();
    ASSERT_NE(adapters, nullptr);
    EXPECT_TRUE(mHardware->RemoveDigitalAdapter(adapter));
    EXPECT_EQ(adapters->GetAdapterIndex(adapter), -1);
    EXPECT_FALSE(mHardware->RemoveDigitalAdapter(adapter));
    EXPECT_FALSE(mHardware->RemoveDigitalAdapter(nullptr));

    EXPECT_FALSE(layer.RemoveTimersFromDigitalAdapter(nullptr));
    EXPECT_FALSE(layer.RemoveTimersFromDigitalAdapter(Channel(1))); // no sensor on it
    ASSERT_NE(mInterface->AddSensor(Channel(1), sThermo, false), nullptr);
    EXPECT_TRUE(layer.RemoveTimersFromDigitalAdapter(Channel(1)));
}

// An interface removed with its sensors: they become unconnected, its channels let go of them and
// it is kept for undo.
TEST_F(HardwareBookkeeping, RemoveInterfaceRehomesSensors) {
    Quorv::IQuorv &layer = *mHardware;
    OrvekSensor *thermo = mInterface->AddSensor(Channel(1), sThermo, false);
    OrvekSensor *counts = mInterface->AddSensor(Channel(2), sCounts, false);
    ASSERT_TRUE(thermo && counts);
    mEvents->Take();
    Quorv::SensorChannelMap sensors;
    sensors.insert(thermo, {Channel(1)});
    sensors.insert(counts, {Channel(2)});
    layer.RemoveInterface(mInterface, sensors, true);

    EXPECT_FALSE(layer.GetInterfaces().contains(mInterface));
    QVector<int> unconnected = IDs(layer.GetUnconnectedSensors());
    std::sort(unconnected.begin(), unconnected.end());
    EXPECT_EQ(unconnected, (QVector<int>{sThermo, sCounts}));
    EXPECT_EQ(Channel(1)->GetSensor(), nullptr);
    EXPECT_EQ(Channel(2)->GetSensor(), nullptr);
    EXPECT_EQ(mEvents->Take(), (QStringList{"disconnected 5001", "disconnected 5008"}));
    EXPECT_TRUE(layer.GetConnectedSensors().isEmpty());

    // A single channel leaves a timer's spacing to the user, untouched.
    double spacing = 0.5;
    EXPECT_TRUE(layer.IsTimerConstantEditable({Channel(1)}, 5006, 0, spacing));
    EXPECT_EQ(spacing, 0.5);
}

// The last interface type decides whether the Quadrel family is selected; interfaces that are not
// a hardware choice of their own (the adapter interface) leave it as it was.
TEST_F(HardwareBookkeeping, QuadrelSelectedByLastInterfaceType) {
    Quorv::IQuorv &layer = *mHardware;
    struct Step {
        int type;
        bool selected;
    };
    const Step steps[] = {
        {0, false},                                  // none yet
        {ZData::InterfaceType::DigitalAdapter, false}, // never the last type
        {ZData::InterfaceType::OceanOptics, false},
        {3, true},
        {ZData::InterfaceType::DigitalAdapter, true},
        {ZData::InterfaceType::OceanOptics, false},
        {ZData::InterfaceType::VYX, true},
        {26, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.type);
        if (step.type != 0)
            layer.AddInterface(ZData::InterfaceType::Enum(step.type), ZData::InterfaceSubType::Enum(0));
        EXPECT_EQ(layer.IsQuadrelSelected(), step.selected);
    }
}

// Outputs of an interface: the enabled ones that are not at 0 V take the new voltage, and one of
// the expansion port's, enabled, is what the layer reports.
TEST_F(HardwareBookkeeping, OutputVoltagesAndTheExpansionPort) {
    Quorv::IQuorv &layer = *mHardware;
    auto *cart = new CartInterface();
    ASSERT_TRUE(mHardware->AddInterface(cart));
    const auto expansion = Quorv::OutputDeviceType::Enum(5), generator = Quorv::OutputDeviceType::Enum(3);
    ASSERT_TRUE(cart->AppendOutputChannel(generator));
    ASSERT_TRUE(cart->AppendOutputChannel(generator));
    ASSERT_TRUE(cart->AppendOutputChannel(generator));
    ASSERT_TRUE(cart->AppendOutputChannel(expansion));
    const Quorv::OutputCollection outputs = cart->Outputs();
    ASSERT_EQ(outputs.size(), 4);
    Quorv::IOutput *on = outputs[0], *atZero = outputs[1], *off = outputs[2], *port = outputs[3];
    ASSERT_TRUE(on->SetOutputEnabled(true));
    ASSERT_TRUE(on->SetOutputVoltage(2.0));
    ASSERT_TRUE(atZero->SetOutputEnabled(true));
    ASSERT_TRUE(off->SetOutputVoltage(1.0)); // kept until enabled
    EXPECT_FALSE(layer.GetHasExpansionPortOutputEnabled()); // only generators are on
    cart->mSent.clear();

    layer.SetOutputVoltage(cart, 4.5);
    EXPECT_EQ(on->GetOutputVoltage(), 4.5);
    EXPECT_EQ(atZero->GetOutputVoltage(), 0.0);
    EXPECT_EQ(off->GetOutputVoltage(), 1.0);
    EXPECT_EQ(cart->mSent, QStringList{"Voltage"}); // sent once, for the output that changed
    // Not an interface of the layer: nothing changes.
    TestInterface stranger(sPorts);
    stranger.AppendOutputChannel(generator);
    layer.SetOutputVoltage(&stranger, 9.0);
    layer.SetOutputVoltage(nullptr, 9.0);
    EXPECT_EQ(on->GetOutputVoltage(), 4.5);

    ASSERT_TRUE(port->SetOutputEnabled(true));
    EXPECT_TRUE(layer.GetHasExpansionPortOutputEnabled());
    ASSERT_TRUE(port->SetOutputEnabled(false));
    EXPECT_FALSE(layer.GetHasExpansionPortOutputEnabled());
}

// The channels that a custom timer times, in the layer's order of interfaces and channels.
TEST_F(HardwareBookkeeping, ChannelsForCustomTimer) {
    Quorv::IQuorv &layer = *mHardware;
    OrvekDigitalInterface *timers = mHardware->GetOrvekDigitalInterface();
    ASSERT_NE(timers, nullptr);
    Quorv::ICustomTimer *gate = timers->CreateCustomTimer(QStringLiteral("Gate"));
    Quorv::ICustomTimer *pulse = timers->CreateCustomTimer(QStringLiteral("Pulse"));
    ASSERT_TRUE(gate && pulse);
    auto *second = new TestInterface(sPorts);
    ASSERT_TRUE(mHardware->AddInterface(second));
    OrvekInterfaceChannel *other = second->GetChannelList().at(0);
    ASSERT_TRUE(other->AddCustomTimerMeasurement(gate));
    ASSERT_TRUE(Channel(3)->AddCustomTimerMeasurement(gate));
    ASSERT_TRUE(Channel(1)->AddCustomTimerMeasurement(gate));
    ASSERT_TRUE(Channel(2)->AddCustomTimerMeasurement(pulse));

    EXPECT_EQ(layer.GetChannelsForCustomTimer(gate), (Quorv::InterfaceChannelCollection{Channel(1), Channel(3), other}));
    EXPECT_EQ(layer.GetChannelsForCustomTimer(pulse), Quorv::InterfaceChannelCollection{Channel(2)});
    EXPECT_TRUE(layer.GetChannelsForCustomTimer(nullptr).isEmpty());
    ASSERT_TRUE(Channel(3)->RemoveCustomTimerMeasurement(gate));
    EXPECT_EQ(layer.GetChannelsForCustomTimer(gate), (Quorv::InterfaceChannelCollection{Channel(1), other}));
}

// A timer's photogate spacing comes from the photogate adapter when both of its channels are the
// two inputs of a photogate adapter, in order, and the timer's measurement is a spacing.
TEST_F(HardwareBookkeeping, TimerSpacingOfTwoPhotogateInputs) {
    Quorv::IQuorv &layer = *mHardware;
    auto *gates = static_cast<OrvekSensor *>(layer.AddSensorByID(266));
    auto *otherGates = static_cast<OrvekSensor *>(layer.AddSensorByID(2055));
    auto *adapter = static_cast<OrvekSensor *>(layer.AddSensorByID(sAdapter));
    ASSERT_TRUE(gates && otherGates && adapter);
    QuadrelDigitalInterface *adapters = mHardware->FindQuadrelDigitalInterface();
    ASSERT_NE(adapters, nullptr);
    auto input = [&](OrvekSensor *sensor, int index) -> Quorv::IInterfaceChannel * {
        return adapters->GetInputChannel(sensor, index);
    };
    ASSERT_TRUE(input(gates, 0) && input(gates, 1) && input(otherGates, 1) && input(adapter, 1));
    constexpr int sTimer = 5006, sSpacing = 0;

    struct Case {
        const char *name;
        QVector<Quorv::IInterfaceChannel *> channels;
        int timer, measurement;
        bool editable;
    };
    const Case cases[] = {
        {"both inputs of 266", {input(gates, 0), input(gates, 1)}, sTimer, sSpacing, false},
        {"second input of another photogate adapter", {input(gates, 0), input(otherGates, 1)}, sTimer, sSpacing, false},
        {"inputs swapped", {input(gates, 1), input(gates, 0)}, sTimer, sSpacing, true},
        {"not a photogate adapter", {input(adapter, 0), input(adapter, 1)}, sTimer, sSpacing, true},
        {"port channels", {Channel(1), Channel(2)}, sTimer, sSpacing, true},
        {"not a spacing", {input(gates, 0), input(gates, 1)}, sTimer, 1, true},
        {"timer without datasheet", {input(gates, 0), input(gates, 1)}, 4242, sSpacing, true},
        {"one channel", {input(gates, 0)}, sTimer, sSpacing, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double spacing = 0.5;
        EXPECT_EQ(layer.IsTimerConstantEditable(c.channels, c.timer, c.measurement, spacing), c.editable);
        // Not editable: the default spacing, as this adapter (on no device) reports none of its own.
        EXPECT_EQ(spacing, c.editable ? 0.5 : 0.015);
    }
}
