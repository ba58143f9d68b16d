/*
 * Runs the layer's digital interface inside a real OrvekHardware that is started for each test,
 * with a box of digital ports added to it. Custom timers are created, given port events, removed,
 * restored, saved and opened again, and digital event records go through ProcessData to show how
 * sensors and timers turn port states into times. The layer's events are written to a recorder,
 * and a test empties it before the step it wants to look at, so an expected list holds what was
 * raised since the last take. The layer has to be running before the box is added and the digital
 * interface is fetched, and it is stopped before the recorder goes away.
 */
#include "hardware/interfaces/OrvekDigitalInterface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DigitalEventDetector.h"
#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>

namespace {

using Digital = Quorv::DigitalTimer::EventType;

// An interface of digital ports only, whose connection the test switches.
class DigitalBox : public TestInterface {
public:
    // Channels are appended in the order of the ids, and a repeated id is accepted. A channel's
    // position and its ID are different numbers: with {4, 5, 6}, At(0) is port 4 and At(2) is port
    // 6.
    explicit DigitalBox(std::initializer_list<int> ids)
        : TestInterface(ZData::InterfaceType::VYX, false) {
        for (int id : ids) {
            auto *channel = new OrvekInterfaceChannel(this);
            channel->SetChannelID(id);
            channel->SetChannelType(Quorv::ChannelType::KQDigital);
            AppendChannel(channel);
        }
    }
    // Answers from the flag instead of from a driver, so a test can take the hardware away without
    // a device. A custom timer's validity depends on this answer.
    bool IsConnectedToHardware() const override { return mConnected; }
    OrvekInterfaceChannel *At(int index) const { return GetChannelList().at(index); }

    bool mConnected = true;
};

// Notes the layer's sensor and measurement events as "<event>:<name>".
class EventNotes : public ZEventHandlerHost {
public:
    // Sensors are noted by number and measurements by name, in one list, so the order between the
    // two kinds of event can be checked as well.
    void OnSensorAdded(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
        mNotes << QStringLiteral("SensorAdded:%1").arg(args.GetSensor()->GetID());
    }
    void OnAdded(Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &args) { Note("Added", args.GetMeasurement()); }
    // The keep flag separates a removal that can be undone from a final one, and the two get
    // different words in the notes.
    void OnRemoved(Quorv::IQuorv &, Quorv::MeasurementRemovedEventArgs &args) {
        Note(args.GetKeep() ? "RemovedKept" : "Removed", args.GetMeasurement());
    }
    void OnRestored(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) { Note("Restored", args.GetMeasurement()); }
    void OnValid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) { Note("Valid", args.GetMeasurement()); }
    void OnInvalid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) { Note("Invalid", args.GetMeasurement()); }

    // Hands the notes over and leaves the list empty in one step. Calling it without using the
    // result throws away what the preparation of a test has raised.
    QStringList Take() { return std::exchange(mNotes, QStringList()); }

private:
    void Note(const char *event, Quorv::IMeasurement *measurement) {
        mNotes << QString::fromLatin1(event) + QLatin1Char(':') + measurement->GetName();
    }
    QStringList mNotes;
};

template <class Args>
using NoteDelegate = ZTwoArgDelegate<EventNotes, EventNotes, Quorv::IQuorv &, Args &>;

class OrvekDigitalInterfaceTest : public testing::Test {
protected:
    // The members below are already built when this runs, so the catalogue and the seams are in
    // place when the layer starts. The delegates are attached before the box is added and before a
    // timer is made, so the notes miss nothing of what the tests do.
    void SetUp() override {
        DatasheetManager::instance()->SummarizeSensors(); // sensors are created by ID
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mHardware->SensorAdded.AddDelegate(NoteDelegate<Quorv::SensorEventArgs>(&mNotes, &EventNotes::OnSensorAdded));
        mHardware->MeasurementAdded.AddDelegate(
            NoteDelegate<Quorv::MeasurementAddedEventArgs>(&mNotes, &EventNotes::OnAdded));
        mHardware->MeasurementRemoved.AddDelegate(
            NoteDelegate<Quorv::MeasurementRemovedEventArgs>(&mNotes, &EventNotes::OnRemoved));
        mHardware->MeasurementRestored.AddDelegate(
            NoteDelegate<Quorv::MeasurementEventArgs>(&mNotes, &EventNotes::OnRestored));
        mHardware->MeasurementValid.AddDelegate(NoteDelegate<Quorv::MeasurementEventArgs>(&mNotes, &EventNotes::OnValid));
        mHardware->MeasurementInvalid.AddDelegate(
            NoteDelegate<Quorv::MeasurementEventArgs>(&mNotes, &EventNotes::OnInvalid));
        mBox = new DigitalBox({4, 5, 6});
        mHardware->AddInterface(mBox); // the layer owns it
        mDigital = mHardware->GetOrvekDigitalInterface();
    }
    // The layer's delegates hold the address of mNotes. Stopping here, before the fixture's
    // members are destroyed, keeps the layer from raising an event into a recorder that is gone.
    void TearDown() override { OrvekHardware::Stop(); }

    HardwareCatalogue mCatalogue;
    CallLog mLog;
    // Takes the log's address, so mLog has to stay declared above it: members are built in the
    // order of their declaration and destroyed in reverse.
    HardwareFixtureSeams mSeams{&mLog};
    EventNotes mNotes;
    OrvekHardware *mHardware = nullptr;
    DigitalBox *mBox = nullptr;
    OrvekDigitalInterface *mDigital = nullptr;
};

QString NameOf(Quorv::ICustomTimer *timer) {
    return timer->GetMeasurement()->GetName();
}

} // namespace

// Follows timers through creation, removal for undo, restoring and final removal, and checks after
// each stage which lists still show them.
TEST_F(OrvekDigitalInterfaceTest, CustomTimersAreMeasurementsOfOneSensor) {
    EXPECT_TRUE(mDigital->GetCustomTimers().empty());
    // An empty name asks for the default one, which ends in the measurement's ID: ID 1 gives
    // "Custom Timer #1". A given name is used as it is, and the ID still counts on to 2.
    Quorv::ICustomTimer *first = mDigital->CreateCustomTimer(QString());
    ASSERT_NE(first, nullptr);
    Quorv::ICustomTimer *gate = mDigital->CreateCustomTimer(QStringLiteral("Gate"));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(NameOf(first), QStringLiteral("Custom Timer #1"));
    EXPECT_EQ(gate->GetMeasurement()->GetID(), 2);
    // The first timer brings the shared sensor with it, hence one SensorAdded ahead of the two
    // Added notes. The second timer joins the sensor that is already there.
    EXPECT_EQ(mNotes.Take(), QStringList({"SensorAdded:21000", "Added:Custom Timer #1", "Added:Gate"}));
    EXPECT_EQ(mDigital->GetCustomTimers(), (std::vector<Quorv::ICustomTimer *>{first, gate}));

    // The sensor comes last among the layer's sensors, but its timers are not the setup's
    // measurements (the start of a run adds them itself).
    OrvekSensor *sensor = mDigital->GetCustomTimerSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(mHardware->GetSensors().last(), sensor);
    EXPECT_TRUE(mHardware->GetMeasurements().isEmpty());
    // The sensor counts as connected although neither timer has an event on a port yet.
    EXPECT_TRUE(sensor->IsSensorConnected());

    // Removed for undo: still a timer, no longer a shown measurement; restored; removed for good.
    first->AppendEvent(mBox->At(0), Digital::Blocked);
    // Puts the timer in the port's own list, so that the check after the final removal can show
    // that the list was emptied again.
    mBox->At(0)->AddCustomTimerMeasurement(first);
    mNotes.Take();
    EXPECT_TRUE(mDigital->RemoveCustomTimer(first, true));
    EXPECT_TRUE(mDigital->RemoveCustomTimer(first, true)); // already removed: nothing raised
    EXPECT_TRUE(first->GetMeasurement()->IsInternal());
    EXPECT_EQ(mDigital->GetCustomTimers().size(), 2u);
    // The two counts differ while a timer is kept for undo: GetCustomTimers still gives 2, but the
    // sensor's measurements drop to 1.
    EXPECT_EQ(sensor->Measurements().size(), 1);
    EXPECT_TRUE(mDigital->RestoreCustomTimer(first));
    EXPECT_FALSE(first->GetMeasurement()->IsInternal());
    // The timer has been restored by now, so it is not waiting for deletion. This call and the
    // next both answer true, yet one "Removed" note is expected for the pair. The test does not
    // use the pointer again afterwards, except as a name in the notes.
    EXPECT_TRUE(mDigital->DeleteRemovedCustomTimer(first));
    EXPECT_TRUE(mDigital->RemoveCustomTimer(first, false));
    EXPECT_EQ(mNotes.Take(), QStringList({"RemovedKept:Custom Timer #1", "Restored:Custom Timer #1",
                                          "Removed:Custom Timer #1"}));
    EXPECT_EQ(mDigital->GetCustomTimers(), std::vector<Quorv::ICustomTimer *>{gate});
    EXPECT_FALSE(mBox->At(0)->HasCustomTimers()); // no port keeps a deleted timer

    // A new timer takes the next free ID: the count alone would repeat "Gate"'s 2.
    Quorv::ICustomTimer *third = mDigital->CreateCustomTimer(QString());
    ASSERT_NE(third, nullptr);
    // One timer is left and its ID is 2, so count plus one would give 2 again. The result 3 also
    // shows that ID 1, freed by the removal, is not reused.
    EXPECT_EQ(third->GetMeasurement()->GetID(), 3);
    EXPECT_EQ(NameOf(third), QStringLiteral("Custom Timer #3"));

    EXPECT_FALSE(mDigital->RemoveCustomTimer(nullptr, true));
    EXPECT_FALSE(mDigital->RestoreCustomTimer(nullptr));
    // The gate timer belongs to the layer's interface. A second instance that never made a timer
    // has no sensor to look in, so it refuses the timer instead of touching it.
    OrvekDigitalInterface empty; // without its sensor nothing can be removed
    EXPECT_FALSE(empty.RemoveCustomTimer(gate, false));
    EXPECT_FALSE(empty.RestoreCustomTimer(gate));
    EXPECT_TRUE(empty.GetCustomTimers().empty());
}

// A timer is connected while the ports of all its events are usable: their interface is connected
// and, where a port detects plugs, something is plugged in.
TEST_F(OrvekDigitalInterfaceTest, ValidityFollowsPlugsAndConnection) {
    Quorv::ICustomTimer *timer = mDigital->CreateCustomTimer(QStringLiteral("T"));
    ASSERT_NE(timer, nullptr);
    // With plug detection on, the port counts as unplugged until SetSensorPluggedIn(true). The
    // other two ports have no detection and need the connection alone.
    mBox->At(1)->SetPlugDetect(true);
    mNotes.Take();

    EXPECT_TRUE(timer->AppendEvent(mBox->At(0), Digital::Blocked));
    EXPECT_TRUE(timer->IsConnected());
    EXPECT_TRUE(timer->AppendEvent(mBox->At(1), Digital::Unblocked)); // plug detection, unplugged
    EXPECT_FALSE(timer->IsConnected());
    // Each AppendEvent judges the timer anew and raises one note. Port 4 alone makes it valid, and
    // adding the unplugged port 5 makes it invalid.
    EXPECT_EQ(mNotes.Take(), QStringList({"Valid:T", "Invalid:T"}));

    mBox->At(1)->SetSensorPluggedIn(true);
    // Neither plugging in nor clearing mConnected raises a note by itself. The three notes
    // expected below belong to the three update calls, so a change of port state has to be
    // followed by such a call before listeners hear of it.
    mDigital->UpdateCustomTimerMeasurementValidity();
    mDigital->UpdateCustomTimerMeasurementValidity(); // raised again although nothing changed
    EXPECT_TRUE(timer->IsConnected());
    mBox->mConnected = false;
    mDigital->UpdateCustomTimerMeasurementValidity();
    EXPECT_FALSE(timer->IsConnected());
    EXPECT_EQ(mNotes.Take(), QStringList({"Valid:T", "Valid:T", "Invalid:T"}));

    // The events and their kinds; the ports a timer uses.
    Quorv::IInterfaceChannel *channel = nullptr;
    // Starts with a kind that the event does not have, so the check for Unblocked proves that
    // GetEvent wrote the value.
    Digital type = Digital::Value;
    EXPECT_EQ(timer->NumEvents(), 2);
    ASSERT_TRUE(timer->GetEvent(1, channel, type));
    EXPECT_EQ(channel, mBox->At(1));
    EXPECT_EQ(type, Digital::Unblocked);
    // Two events have the indexes 0 and 1, so 2 is the first index out of range and is answered
    // with false.
    EXPECT_FALSE(timer->GetEvent(2, channel, type));
    EXPECT_TRUE(mDigital->IsChannelUsedByCustomTimer(mBox->At(1)));
    EXPECT_FALSE(mDigital->IsChannelUsedByCustomTimer(mBox->At(2)));
    EXPECT_FALSE(mDigital->IsChannelUsedByCustomTimer(nullptr));
    // The old port is named by its channel ID, not by its position in the box, while the new one
    // is passed as a channel.
    timer->UpdateInterfaceChannel(5, mBox->At(2)); // the probe moved from port 5 to port 6
    EXPECT_TRUE(mDigital->IsChannelUsedByCustomTimer(mBox->At(2)));
    EXPECT_FALSE(mDigital->IsChannelUsedByCustomTimer(mBox->At(1)));
    EXPECT_TRUE(timer->ClearEvents());
    EXPECT_EQ(timer->NumEvents(), 0);
    EXPECT_FALSE(mDigital->IsChannelUsedByCustomTimer(mBox->At(2)));
}

// Every digital event reaches the sensor on its port and every custom timer; a run sizes the
// timers' queues with the others'.
TEST_F(OrvekDigitalInterfaceTest, DigitalEventsReachSensorsAndTimers) {
    // True means that the record was handled, not that somebody received it: port 6 has no sensor
    // yet and no custom timer exists.
    DigitalEventRecord lone{1.0, 0, mBox->At(2), 1};
    EXPECT_TRUE(mDigital->ProcessData(lone)); // nobody to tell

    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"3002\"><Measurement ID=\"0\" TimerTest=\"B0U0\"/></Sensor>"));
    auto gate = std::make_unique<OrvekSensor>();
    gate->BuildFromDatasheet(document.documentElement());
    // The port gets a plain pointer while the unique_ptr keeps the ownership, which is why the
    // sensor is taken off the port at the end of the test.
    mBox->At(2)->PlaceSensor(gate.get());
    OrvekMeasurementMacro *gateMacro = gate->GetAllMeasurements().first()->GetMacro();

    Quorv::ICustomTimer *timer = mDigital->CreateCustomTimer(QStringLiteral("T"));
    ASSERT_NE(timer, nullptr);
    // Two Blocked events on different ports make the timer measure from the first port's block to
    // the second's.
    timer->AppendEvent(mBox->At(0), Digital::Blocked);
    timer->AppendEvent(mBox->At(1), Digital::Blocked);
    // The public interface shows neither the data queue nor the current point, so the test needs
    // the concrete macro class behind it.
    auto *timerMacro = dynamic_cast<OrvekMacroCustomTimer *>(timer);
    ASSERT_NE(timerMacro, nullptr);

    mBox->mConnected = false; // nothing to start on the device side
    // The queue mode is looked at while the run is on. The records further down are fed after the
    // run has stopped and are processed all the same.
    mHardware->StartSampling(false);
    EXPECT_TRUE(timerMacro->GetDataQueue().IsFastQueueMode());
    mHardware->StopSampling(false, false);

    // Rows are fed in order of time, and the flags say what holds after each. Port 6 goes to state
    // 1 at 1.0 and to state 2 at 1.5, which completes the gate's 0.5. Port 4 goes to state 1 at
    // 1.25 and port 5 at 2.0, which completes the timer's 0.75.
    const struct {
        int channel, state;
        double time;
        bool gateValid, timerValid;
    } events[] = {{2, 1, 1.0, false, false}, {0, 1, 1.25, false, false}, {2, 2, 1.5, true, false},
                  {1, 1, 2.0, true, true}}; // the last is not on the gate's port: it keeps its point
    for (const auto &e : events) {
        SCOPED_TRACE(e.time);
        DigitalEventRecord record{e.time, 0, mBox->At(e.channel), qint8(e.state)};
        EXPECT_TRUE(mDigital->ProcessData(record));
        EXPECT_EQ(gateMacro->IsValid(), e.gateValid);
        EXPECT_EQ(timerMacro->IsValid(), e.timerValid);
    }
    // In a point, x is the time of the event that completed the measurement and y is the time that
    // passed: 1.5 - 1.0 = 0.5 for the gate and 2.0 - 1.25 = 0.75 for the timer.
    EXPECT_DOUBLE_EQ(gateMacro->GetPoint().x, 1.5);
    EXPECT_DOUBLE_EQ(gateMacro->GetPoint().y, 0.5);
    EXPECT_DOUBLE_EQ(timerMacro->GetPoint().x, 2.0);
    EXPECT_DOUBLE_EQ(timerMacro->GetPoint().y, 0.75);
    // The gate is destroyed when the test returns, while the port lives on until TearDown, so the
    // port must let go of it first.
    mBox->At(2)->ClearSensor();
}

// HasPhotogates and NumPhotogates follow different rules, so either can be positive while the
// other finds nothing. The steps change one port at a time to keep the causes apart.
TEST_F(OrvekDigitalInterfaceTest, PhotogatesAndUserTimers) {
    auto *other = new DigitalBox({8, 9});
    mHardware->AddInterface(other);
    mBox->At(0)->SetDigitalProbeID(21022); // counted, but no photogate of its own
    other->At(1)->SetChannelType(Quorv::ChannelType::KQAnalog);
    other->At(1)->SetDigitalProbeID(22016); // not a digital port
    EXPECT_FALSE(mDigital->HasPhotogates());
    // The one counted is the probe on port 4. The probe on port 9 does not count, because that
    // port was made analog.
    EXPECT_EQ(mDigital->NumPhotogates(), 1);

    // A sensor of group 16 makes photogates without being counted; a probe does both.
    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"3005\" IsPhotogateTimer=\"1\" IsDigitalCounter=\"1\"/>"));
    auto timer = std::make_unique<OrvekSensor>();
    timer->BuildFromDatasheet(document.documentElement());
    mBox->At(1)->PlaceSensor(timer.get());
    EXPECT_TRUE(mDigital->HasPhotogates());
    EXPECT_EQ(mDigital->NumPhotogates(), 1);
    // With the sensor gone, the next positive answer can come from the probe on port 8 alone. The
    // total of 2 is that probe and the one on port 4.
    mBox->At(1)->ClearSensor();
    other->At(0)->SetDigitalProbeID(22133);
    EXPECT_TRUE(mDigital->HasPhotogates());
    EXPECT_EQ(mDigital->NumPhotogates(), 2);
    EXPECT_EQ(mDigital->NumInterfacePhotogates(mBox, false), 1);
    EXPECT_EQ(mDigital->NumInterfacePhotogates(other, true), 1);
    EXPECT_EQ(mDigital->NumInterfacePhotogates(nullptr, true), 0);

    // The inputs of a digital adapter on a port count with that port's interface when asked.
    document.setContent(QStringLiteral("<Sensor ID=\"1129\"/>"));
    auto adapter = std::make_unique<OrvekSensor>();
    adapter->BuildFromDatasheet(document.documentElement());
    QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(true);
    ASSERT_TRUE(adapters->AddAdapter(adapter.get(), 6));
    mBox->At(2)->PlaceSensor(adapter.get());
    // Puts a probe on an input of the adapter, not on a port of the box. The box's count stays 1
    // without adapter inputs and becomes 2 with them: the probe on port 4 and this one.
    adapters->GetInputChannel(adapter.get(), 1)->SetDigitalProbeID(22020);
    EXPECT_EQ(mDigital->NumInterfacePhotogates(mBox, false), 1);
    EXPECT_EQ(mDigital->NumInterfacePhotogates(mBox, true), 2);

    // User timers: each counter or photogate timer once; never the custom-timer sensor.
    mBox->At(0)->PlaceSensor(timer.get());
    // The same sensor sits on ports 4 and 5, so a plain walk over the ports would list it twice.
    mBox->At(1)->PlaceSensor(timer.get());
    mDigital->CreateCustomTimer(QString());
    EXPECT_EQ(mDigital->GetUserTimers(), Quorv::SensorCollection{timer.get()});

    // Both sensors belong to unique_ptrs of this test, so the ports give them up before it
    // returns. The adapter is also registered with the adapter interface and has to be removed
    // there too.
    mBox->At(0)->ClearSensor();
    mBox->At(1)->ClearSensor();
    mBox->At(2)->ClearSensor();
    adapters->RemoveAdapter(adapter.get());
}

TEST_F(OrvekDigitalInterfaceTest, ChannelMap) {
    OrvekDigitalInterface digital;
    // The map starts with a stale entry to show that it is emptied even when there is no port to
    // enter and the call fails.
    QMap<int, Quorv::IInterfaceChannel *> map{{1, nullptr}};
    mHardware->RemoveInterface(mBox, true, false);
    EXPECT_FALSE(digital.ConstructIndexToChannelMap(map));
    EXPECT_TRUE(map.isEmpty());
    // Positions 0 and 2 share ID 4, so three ports give two entries.
    auto *box = new DigitalBox({4, 5, 4});
    mHardware->AddInterface(box);
    ASSERT_TRUE(digital.ConstructIndexToChannelMap(map));
    EXPECT_EQ(map.keys(), QList<int>({4, 5}));
    EXPECT_EQ(map.value(4), box->At(2)); // the later port of an ID wins
}

// The custom timers in the document: read back by Python's ElementTree, then opened again onto the
// same ports.
TEST_F(OrvekDigitalInterfaceTest, SaveAndOpen) {
    QDomDocument document;
    QDomElement bare = document.createElement(QStringLiteral("Interface"));
    mDigital->Save(bare);
    QDomDocument bareDocument;
    // The element belongs to another document, so a deep copy is imported. The original stays as
    // it was and is opened below.
    bareDocument.appendChild(bareDocument.importNode(bare, true));
    EXPECT_EQ(bareDocument.toString(-1), QStringLiteral("<Interface Type=\"15\"><Channel Index=\"0\"/></Interface>"));
    {
        OrvekDigitalInterface opened;
        // An element with an empty channel opens successfully and creates no timer sensor. Without
        // any Channel element the call fails.
        EXPECT_TRUE(opened.Open(bare));
        EXPECT_EQ(opened.GetCustomTimerSensor(), nullptr);
        QDomElement noChannel = document.createElement(QStringLiteral("Interface"));
        EXPECT_FALSE(opened.Open(noChannel));
    }

    Quorv::ICustomTimer *a = mDigital->CreateCustomTimer(QStringLiteral("A"));
    Quorv::ICustomTimer *removed = mDigital->CreateCustomTimer(QStringLiteral("Removed"));
    Quorv::ICustomTimer *none = mDigital->CreateCustomTimer(QStringLiteral("No events"));
    ASSERT_TRUE(a && removed && none);
    a->AppendEvent(mBox->At(1), Digital::Blocked);
    a->AppendEvent(mBox->At(2), Digital::AnyEdge);
    a->AppendEvent(mBox->At(0), Digital::Value);
    removed->AppendEvent(mBox->At(0), Digital::Unblocked);
    // The timer still exists for undo, but it must not reach the document: the output expected
    // below lists just "A" and "No events".
    mDigital->RemoveCustomTimer(removed, true);

    QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(hardware);
    mHardware->Save(hardware);
    // The digital interface is written after the box, so it is the last Interface element. The
    // Python script picks it by the same rule.
    QDomElement element = hardware.lastChildElement(QStringLiteral("Interface"));
    const QString sensorEUID = mDigital->GetCustomTimerSensor()->GetEUID().ToString();

    QByteArray out;
    // A parser that shares no code with Save and Open reads the text, so an error that both of
    // them make alike still shows. The document is passed as the script's first argument.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
digital = root.findall('Interface')[-1]
print(digital.get('Type'), [c.get('Index') for c in digital.findall('Channel')])
sensor = digital.find('Channel/Sensor')
print(sensor.get('ID'), sensor.get('Name'), sensor.get('EUID'))
for m in sensor.findall('Measurement'):
    print(m.get('Name'), [(e.get('EventType'), e.get('Index')) for e in m.findall('EventList/Event')],
          len(m.findall('EventList')))
)"),
                          &out, {document.toString(-1)}))
        << out.toStdString();
    // Events keep the order in which they were appended, and Index is the port's ID, not its
    // position: At(1), At(2), At(0) give 5, 6, 4. A timer without events writes no EventList at
    // all, hence the 0.
    EXPECT_EQ(QString::fromUtf8(out).trimmed(),
              QStringLiteral("15 ['0']\n21000 Custom Timer %1\n"
                             "A [('1', '5'), ('-1', '6'), ('3', '4')] 1\n"
                             "No events [] 0")
                  .arg(sensorEUID));

    // A damaged index drops its event; a timer without events makes the result false too, and
    // everything else comes back.
    QDomElement event = element.elementsByTagName(QStringLiteral("Event")).at(1).toElement();
    event.setAttribute(QStringLiteral("Index"), 99);
    // The sensor's ID is spoiled as well. Opening gives 21000 regardless, so the stored number
    // does not decide it, while the EUID does come from the document.
    element.firstChildElement(QStringLiteral("Channel")).firstChildElement(QStringLiteral("Sensor")).setAttribute(
        QStringLiteral("ID"), 7);
    mNotes.Take();
    OrvekDigitalInterface opened;
    // False does not mean that nothing was opened: the sensor, both timers and the undamaged
    // events are there, and a caller has to expect such a partial result.
    EXPECT_FALSE(opened.Open(element));
    OrvekSensor *sensor = opened.GetCustomTimerSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetID(), 21000);
    EXPECT_EQ(sensor->GetEUID().ToString(), sensorEUID);
    const std::vector<Quorv::ICustomTimer *> timers = opened.GetCustomTimers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(NameOf(timers[0]), QStringLiteral("A"));
    EXPECT_EQ(NameOf(timers[1]), QStringLiteral("No events"));
    ASSERT_EQ(timers[0]->NumEvents(), 2);
    Quorv::IInterfaceChannel *channel = nullptr;
    Digital type = Digital::Blocked;
    ASSERT_TRUE(timers[0]->GetEvent(1, channel, type));
    EXPECT_EQ(channel, mBox->At(0));
    EXPECT_EQ(type, Digital::Value);
    // Opening also enters the timer in the list of the port it uses, without a separate call.
    EXPECT_TRUE(mBox->At(1)->GetCustomerTimers().contains(timers[0]));
    EXPECT_EQ(timers[1]->NumEvents(), 0);
    const QStringList notes = mNotes.Take();
    EXPECT_TRUE(notes.contains(QStringLiteral("SensorAdded:21000")));
    // The filter matches "SensorAdded:" too, so the first hit is dropped. That works because the
    // sensor is announced before its timers.
    EXPECT_EQ(notes.filter(QStringLiteral("Added:")).mid(1), QStringList({"Added:A", "Added:No events"}));
}
