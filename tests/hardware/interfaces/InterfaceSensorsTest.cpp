// Sensors put on an interface's channels, taken off, restored, and saved with the interface and
// the hardware setup.
#include "hardware/interfaces/OrvekInterface.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <QDomDocument>

#include <random>

#include <gtest/gtest.h>

namespace {

constexpr auto sPorts = ZData::InterfaceType::KT220; // the fixture's interface: A, D1, D2, D3 (plug detect)
// The IDs stand for four kinds in the test datasheets: 5001 takes one port, 5002 takes two
// neighbouring ones, 5003 is a probe that marks a port without putting a sensor on it, and 5004
// changes its measurements when detected on the analog port.
constexpr int sThermo = 5001, sGate = 5002, sProbe = 5003, sAnalog = 5004;

// Notes the sensor events as "<event> <sensor ID>" and answers the layer's questions.
class SensorEvents : public ZEventHandlerHost {
public:
    using Delegate = ZTwoArgDelegate<SensorEvents, SensorEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
    using Query = ZTwoArgDelegate<SensorEvents, SensorEvents, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>;

    // The four notices end up in the log. The two queries are answered from mRemovable and mKeep,
    // which a test sets before the step that asks.
    explicit SensorEvents(Quorv::IQuorv &hardware) {
        hardware.SensorAdded.AddDelegate(Delegate(this, &SensorEvents::Added));
        hardware.SensorRemoved.AddDelegate(Delegate(this, &SensorEvents::Removed));
        hardware.SensorConnected.AddDelegate(Delegate(this, &SensorEvents::Connected));
        hardware.SensorDisconnected.AddDelegate(Delegate(this, &SensorEvents::Disconnected));
        hardware.CanRemoveSensor.AddDelegate(Query(this, &SensorEvents::CanRemove));
        hardware.CanKeepDetectedSensor.AddDelegate(Query(this, &SensorEvents::CanKeep));
    }
    void Added(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("added", args); }
    void Removed(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("removed", args); }
    void Connected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("connected", args); }
    void Disconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { Note("disconnected", args); }
    // Not logged, unlike CanKeep, so the expected event lists need no entry for the question
    // whether a sensor may be removed.
    void CanRemove(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(mRemovable); }
    void CanKeep(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) {
        mLog << QStringLiteral("kept?");
        args.SetAnswer(mKeep);
    }
    // Returns the log and empties it, so a comparison covers the events since the previous call.
    // Several tests call it and drop the result to discard the events of their preparation.
    QStringList Take() { return std::exchange(mLog, {}); }

    bool mRemovable = true;
    bool mKeep = true;

private:
    // An event whose sensor is missing or of another class is noted with -1 instead of being
    // dereferenced.
    void Note(const char *what, Quorv::SensorEventArgs &args) {
        auto *sensor = dynamic_cast<OrvekSensor *>(args.GetSensor());
        mLog << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(sensor ? sensor->GetID() : -1);
    }
    QStringList mLog;
};

// The fixture's interface, also the port of digital adapters: it notes their modes and reports
// their inputs' validity bits.
class PortsInterface : public TestInterface {
public:
    PortsInterface() : TestInterface(sPorts) {}
    // The mode is written in hexadecimal and the size in decimal: "266:355/2" is adapter 266, mode
    // 0x355, size 2.
    bool SetDigitalAdapterMode(OrvekSensor *adapter, int mode, int size) override {
        mModes << QStringLiteral("%1:%2/%3").arg(adapter->GetID()).arg(mode, 0, 16).arg(size);
        return true;
    }
    // The adapter argument is ignored, so all adapters on this interface report the same bits.
    int GetValidityBits(OrvekSensor *) override { return mBits; }
    // An empty mCalibration plays a failed read. Otherwise at most count values are returned,
    // fewer if the list is shorter.
    bool ReadSensorFactoryCalData(int, int count, QVector<double> &values) override {
        values = mCalibration.mid(0, count);
        return !mCalibration.isEmpty();
    }
    QStringList mModes;
    int mBits = 0;
    QVector<double> mCalibration;
};

// A document whose root element has the tag.
QDomElement NewRoot(QDomDocument &document, const QString &tag) {
    // The element has to be appended and not just created, because PythonLines passes on the text
    // of the document, which holds only nodes in its tree.
    QDomElement element = document.createElement(tag);
    document.appendChild(element);
    return element;
}

// The lines a Python script prints about the document's text, which it reads from sys.argv[1].
QStringList PythonLines(const char *script, const QDomDocument &document) {
    // A failed script is reported without ending the test, and the caller's comparison then shows
    // what was printed. Empty lines are skipped, which also removes the piece after the final
    // newline.
    QByteArray out;
    EXPECT_TRUE(RunPython(QString::fromLatin1(script), &out, {document.toString()})) << out.constData();
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

class ResetCounter : public ZEventHandlerHost {
public:
    void OnReset(Quorv::IQuorv &) { ++mCount; }
    int mCount = 0;
};

// An interface of the fixture, listed by the layer (which owns it) and connected to a device.
class ChannelSensorsTest : public testing::Test {
protected:
    // The datasheets, their summary and the strings are in place before the layer starts. The
    // class table row must be there before a document is opened, as it tells the layer how to
    // create an interface of this type.
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/channelsensors/"))));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(
            PrismTest::TestDataPath(QStringLiteral("/channelsensors/DatasheetStrings_enu.txt")));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        InterfaceClassRow row;
        row.mFirstType = row.mLastType = sPorts;
        // Used when the layer builds an interface itself, as on opening a hardware setup. It makes
        // a plain TestInterface, so an interface that comes back from a document is not a
        // PortsInterface and mInterface cannot point to it.
        row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) -> OrvekInterface * {
            auto *created = new TestInterface(type);
            created->SetInterfaceSubType(subtype);
            return created;
        };
        InterfaceClassTable::Instance().AddRow(row);
        mInterface = new PortsInterface();
        // The driver is a member of the fixture, so it lives until after TearDown has stopped the
        // layer and, with it, the interface that uses it.
        mInterface->SetUsbDriver(&mDriver);
        ASSERT_TRUE(mHardware->AddInterface(mInterface));
        mEvents = std::make_unique<SensorEvents>(*mHardware);
    }
    void TearDown() override {
        // The listener goes first so that it is not called for the sensors that disappear while
        // the layer stops. The row for the type is taken out again because the table is shared by
        // the whole process.
        mEvents.reset();
        OrvekHardware::Stop();
        InterfaceClassTable::Instance().RemoveRow(sPorts);
        DatasheetManager::ReleaseInstance();
    }
    OrvekInterfaceChannel *Channel(int index) const { return mInterface->GetChannelList().at(index); }
    OrvekSensor *SensorAt(int index) const { return Channel(index)->GetOrvekSensor(); }
    // Copied into a vector of the concrete class so that a test can compare it directly with the
    // sensor pointers it holds.
    QVector<OrvekSensor *> Unconnected() const {
        QVector<OrvekSensor *> sensors;
        for (Quorv::ISensor *sensor : mHardware->GetUnconnectedSensors())
            sensors << dynamic_cast<OrvekSensor *>(sensor);
        return sensors;
    }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    FakeUsbDriver mDriver{0x0945, 10, 0};
    OrvekHardware *mHardware = nullptr;
    PortsInterface *mInterface = nullptr;
    std::unique_ptr<SensorEvents> mEvents;
};

// Follows one sensor object through its life: added, removed but kept, restored, disconnected,
// taken again and finally deleted. The two flags of RemoveSensor select the way out: the first
// keeps the sensor in the removed list, the second moves it to the unconnected list, and with both
// false it is destroyed.
TEST_F(ChannelSensorsTest, AddRemoveRestoreAndDisconnect) {
    OrvekSensor *thermo = mInterface->AddSensor(Channel(1), sThermo, false);
    ASSERT_NE(thermo, nullptr);
    EXPECT_EQ(SensorAt(1), thermo);
    EXPECT_EQ(thermo->GetInterface(), mInterface);
    EXPECT_EQ(thermo->GetInputChannels(), (Quorv::InterfaceChannelCollection{Channel(1)}));
    EXPECT_EQ(thermo->GetSamplePeriod(false), thermo->GetSamplePeriod(true));
    EXPECT_EQ(mEvents->Take(), QStringList{"added 5001"});

    // Kept: to the removed list with its channel, and back.
    ASSERT_TRUE(mInterface->RemoveSensor(Channel(1), true, false, nullptr));
    EXPECT_EQ(SensorAt(1), nullptr);
    EXPECT_TRUE(mHardware->IsInRemovedList(thermo));
    EXPECT_EQ(mEvents->Take(), QStringList{"removed 5001"});
    // The kept sensor is the same object, so the pointer is still valid here; the restore takes it
    // off the removed list as it goes back on the port.
    ASSERT_TRUE(mInterface->RestoreSensor(thermo, {Channel(1)}));
    EXPECT_EQ(SensorAt(1), thermo);
    EXPECT_FALSE(mHardware->IsInRemovedList(thermo));
    EXPECT_EQ(thermo->GetInputChannels().size(), 1); // not listed twice after a restore

    // Disconnected: unconnected, measurements kept, and taken again by the next add of its ID.
    ASSERT_TRUE(mInterface->RemoveSensor(Channel(1), false, true, nullptr));
    EXPECT_EQ(Unconnected(), QVector<OrvekSensor *>{thermo});
    EXPECT_EQ(thermo->GetAllMeasurements().size(), 2);
    // The gains belong to the port and not to the sensor, so they are cleared with the
    // disconnection and filled again when the sensor lands on channel 2.
    EXPECT_TRUE(thermo->GetGainList().isEmpty());
    // Adding the ID looks among the unconnected sensors first and returns the waiting object
    // instead of creating another, even though the port is a different one.
    EXPECT_EQ(mInterface->AddSensor(Channel(2), sThermo, false), thermo);
    EXPECT_TRUE(Unconnected().isEmpty());
    EXPECT_EQ(SensorAt(2), thermo);
    EXPECT_EQ(thermo->GetGainList(), QList<int>{1}); // settings of its new port

    // Not kept: deleted (the sanitizer sees a second delete or a dangling channel).
    mEvents->Take();
    ASSERT_TRUE(mInterface->RemoveSensor(Channel(2), false, false, nullptr));
    EXPECT_EQ(mEvents->Take(), QStringList{"removed 5001"});
    // The port is already empty, so a second removal fails. The pointer thermo must not be used
    // after the removal above.
    EXPECT_FALSE(mInterface->RemoveSensor(Channel(2), false, false, nullptr));
}

// Resetting the interface takes every sensor off once, then its channels go.
TEST_F(ChannelSensorsTest, ResetRemovesEachSensorOnce) {
    // Channel 0 holds one sensor, while the gate added on channel 1 occupies channels 1 and 2. A
    // reset that simply walked over the ports would announce the gate twice.
    ASSERT_NE(mInterface->AddSensor(Channel(0), sThermo, false), nullptr);
    OrvekSensor *gate = mInterface->AddSensor(Channel(1), sGate, false);
    ASSERT_NE(gate, nullptr);
    mEvents->Take();
    mInterface->ResetInterface();
    EXPECT_EQ(mEvents->Take(), (QStringList{"removed 5001", "removed 5002"}));
    EXPECT_TRUE(mInterface->GetChannelList().isEmpty());
    // The reset neither keeps the sensors in the removed list nor leaves them unconnected. Only
    // the value of the gate pointer is compared here, as the object is gone.
    EXPECT_FALSE(mHardware->IsInRemovedList(gate));
    EXPECT_TRUE(Unconnected().isEmpty());
}

TEST_F(ChannelSensorsTest, AddingByIDOnPorts) {
    struct Case {
        const char *name;
        int channel, sensorID;
        bool created;
        QVector<int> occupied; // channels holding the new sensor
    };
    // A two-port sensor takes the port it is added to and the next one, so from channel 1 it holds
    // 1 and 2. Channel 3 is the last of four and has no next one, so nothing is created there.
    const Case cases[] = {
        {"one port", 1, sThermo, true, {1}},
        {"two ports from a digital one", 1, sGate, true, {1, 2}},
        {"two ports from the analog one", 0, sGate, true, {0, 1}},
        {"two ports from the last one", 3, sGate, false, {}},
        {"no datasheet", 1, 9999, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture capture;
        OrvekSensor *sensor = mInterface->AddSensor(Channel(c.channel), c.sensorID, false);
        EXPECT_EQ(sensor != nullptr, c.created);
        QVector<int> occupied;
        for (int i = 0; i < 4; ++i) {
            // The null check keeps empty ports from counting as occupied when no sensor was
            // created, since a null pointer would equal a null pointer.
            if (sensor && SensorAt(i) == sensor)
                occupied << i;
        }
        EXPECT_EQ(occupied, c.occupied);
        if (c.sensorID == 9999) {
            EXPECT_TRUE(capture.Texts().contains("AddSensor: Could not find datasheet for sensor 9999"));
        }
        if (sensor) {
            EXPECT_EQ(mInterface->GetSensors().size(), 1); // a two-port sensor is listed once
            // Removing through the port of the add must free the second port as well; the loop
            // below checks all four, which also leaves them empty for the next case.
            mInterface->RemoveSensor(Channel(c.channel), false, false, nullptr);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(SensorAt(i), nullptr);
    }

    // A probe only marks its port; ID 0 clears the way, a removable sensor going to the removed list.
    EXPECT_EQ(mInterface->AddSensor(Channel(2), sProbe, false), nullptr);
    // The null result above is no failure: a probe has no sensor object to return, and its ID on
    // the channel is what shows that the call worked.
    EXPECT_EQ(Channel(2)->GetDigitalProbeID(), sProbe);
    EXPECT_EQ(SensorAt(2), nullptr);
    OrvekSensor *thermo = mInterface->AddSensor(Channel(1), sThermo, false);
    EXPECT_EQ(mInterface->AddSensor(Channel(1), 0, false), nullptr);
    EXPECT_EQ(SensorAt(1), nullptr);
    EXPECT_TRUE(mHardware->IsInRemovedList(thermo));
    // One that may not be removed is displaced to the unconnected list instead.
    mEvents->mRemovable = false;
    // The gate sits on channels 1 and 2. Adding the one-port sensor to channel 2 therefore pushes
    // it out through its second port, and channel 1 must not keep a pointer to it.
    OrvekSensor *gate = mInterface->AddSensor(Channel(1), sGate, false);
    ASSERT_NE(gate, nullptr);
    mEvents->Take();
    EXPECT_NE(mInterface->AddSensor(Channel(2), sThermo, false), nullptr);
    EXPECT_EQ(Unconnected(), QVector<OrvekSensor *>{gate});
    EXPECT_EQ(SensorAt(1), nullptr); // both of its ports let go of it
    EXPECT_EQ(mEvents->Take(), (QStringList{"disconnected 5002", "added 5001"}));
}

TEST_F(ChannelSensorsTest, AutoDetection) {
    bool queried = false;
    // The detection call names the port by index and returns nothing, so the test looks at the
    // port and the events. The bool is set by the call when the user has been asked about the
    // sensor.
    mInterface->OnAutoDetectSensorAdded(1, sThermo, queried, false);
    OrvekSensor *thermo = SensorAt(1);
    ASSERT_NE(thermo, nullptr);
    EXPECT_EQ(thermo->GetID(), sThermo);
    EXPECT_EQ(mEvents->Take(), QStringList{"added 5001"});
    // A port that already holds a sensor of the detected ID keeps that object, so measurements and
    // settings survive a replug; the event is a connection and not a second addition.
    mInterface->OnAutoDetectSensorAdded(1, sThermo, queried, false); // the same sensor again
    EXPECT_EQ(SensorAt(1), thermo);
    EXPECT_EQ(mEvents->Take(), QStringList{"connected 5001"});
    EXPECT_FALSE(queried);

    // Out of range, no ID: nothing.
    mInterface->OnAutoDetectSensorAdded(4, sThermo, queried, false);
    // ID 0 means that no sensor was recognised. Index 4 above is one past the last of the four
    // channels.
    mInterface->OnAutoDetectSensorAdded(2, 0, queried, false);
    EXPECT_TRUE(mEvents->Take().isEmpty());

    // A two-port sensor displaced by a one-port one leaves both ports and is kept.
    mInterface->OnAutoDetectSensorRemoved(1);
    EXPECT_EQ(mEvents->Take(), QStringList{"removed 5001"});
    // Added by hand on channel 1, the gate also takes channel 2. The detection of another sensor
    // on channel 1 then has to free channel 2 too, although nothing was detected there.
    OrvekSensor *gate = mInterface->AddSensor(Channel(1), sGate, false);
    ASSERT_EQ(SensorAt(2), gate);
    mEvents->Take();
    mInterface->OnAutoDetectSensorAdded(1, sThermo, queried, false);
    EXPECT_EQ(SensorAt(1)->GetID(), sThermo);
    EXPECT_EQ(SensorAt(2), nullptr);
    // The displaced sensor goes to the removed list because mRemovable is still true; the case in
    // AddingByIDOnPorts where it is false ends in the unconnected list.
    EXPECT_TRUE(mHardware->IsInRemovedList(gate));
    EXPECT_EQ(mEvents->Take(), (QStringList{"removed 5002", "added 5001"}));

    // Right after an open a detected sensor is offered; refused, the port stays empty.
    mInterface->OnAutoDetectSensorRemoved(1);
    mEvents->Take();
    mEvents->mKeep = false;
    // The question is asked only while this mode is on, which is why the earlier detections logged
    // no "kept?". It is switched off right after the call so that the layer is left as it was.
    mHardware->SetSensorQuery(true);
    mInterface->OnAutoDetectSensorAdded(1, sThermo, queried, false);
    mHardware->SetSensorQuery(false);
    EXPECT_TRUE(queried);
    EXPECT_EQ(SensorAt(1), nullptr);
    // The log holds the question alone: a refused sensor is neither added nor removed.
    EXPECT_EQ(mEvents->Take(), QStringList{"kept?"});
}

TEST_F(ChannelSensorsTest, AnalogPortReadsRawDigitalWithoutChangingTheCatalogue) {
    bool queried = false;
    mInterface->OnAutoDetectSensorAdded(0, sAnalog, queried, false);
    OrvekSensor *sensor = SensorAt(0);
    ASSERT_NE(sensor, nullptr);
    ASSERT_NE(sensor->FindMeasurement(4), nullptr);
    // On the analog port the sensor's sheet is adjusted before the sensor is built from it, so its
    // raw sample differs from what the catalogue describes.
    EXPECT_EQ(sensor->GetRawSampleSize(), 8); // measurement 0 no longer reads, measurement 4 reads 8 bytes
    QDomElement catalogue;
    ASSERT_TRUE(DatasheetManager::instance()->GetDatasheet(sAnalog, catalogue));
    // A copied QDomElement still refers to the same node, so an adjustment made without a deep
    // clone would change the sheet for sensors created later. The attribute on measurement 4 and
    // the size on measurement 0 show that the catalogue kept its values.
    EXPECT_TRUE(DataSheet::FindMeasurement(catalogue, 4).hasAttribute("Inputs"));
    EXPECT_EQ(DataSheet::FindMeasurement(catalogue, 0).attribute("DataSize"), "2");
}

// Saves an interface with a two-port sensor and two probes, checks the text with an independent
// XML parser, then opens it in a second interface that is not listed by the layer.
TEST_F(ChannelSensorsTest, InterfaceSavesAndOpensItsChannels) {
    OrvekSensor *gate = mInterface->AddSensor(Channel(1), sGate, false);
    ASSERT_NE(gate, nullptr);
    // The name contains characters that XML must escape, so both the saved text and the reading
    // back are tested with it. The probe on channel 0 has an empty name, for which no ProbeName
    // attribute is written.
    Channel(3)->SetProbe(sProbe, QStringLiteral("Probe <D3> & \"co\""));
    Channel(0)->SetProbe(sProbe, QString());
    mInterface->SetInterfaceSubType(ZData::InterfaceSubType::RedTrackster);

    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Interface"));
    ASSERT_TRUE(mInterface->Save(element));

    // What Python's xml.etree reads from the text: the attributes and each channel's contents.
    const char *script = R"(
import sys, uuid, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
print(root.get('Type'), root.get('SubType'), root.get('EUID') == '{%s}' % uuid.UUID(root.get('EUID')))
for c in root.findall('Channel'):
    kids = ','.join(k.tag + ':' + (k.get('ID') or '') for k in c)
    print(c.get('Index'), c.get('ProbeID'), c.get('ProbeName'), c.get('DuplicateSensorIndex'), kids)
)";
    // The gate's Sensor element is written under channel 1, the first port it holds. Channel 2
    // refers back to it with DuplicateSensorIndex 1 instead of repeating it, which would produce
    // two sensors on opening.
    EXPECT_EQ(PythonLines(script, document),
              (QStringList{QStringLiteral("10 %1 True").arg(int(ZData::InterfaceSubType::RedTrackster)),
                           "0 5003 None None ", "1 None None None Sensor:5002", "2 None None 1 ",
                           "3 5003 Probe <D3> & \"co\" None "}));

    // A fresh interface of the type rebuilds one sensor on both ports and the probes.
    element.removeAttribute(QStringLiteral("SubType"));
    // The saved subtype was RedTrackster and its attribute has been removed. Presetting
    // BlueTrackster shows whether Open leaves the subtype alone when the document does not give
    // one.
    TestInterface opened(sPorts);
    opened.SetInterfaceSubType(ZData::InterfaceSubType::BlueTrackster);
    ASSERT_TRUE(opened.Open(element));
    EXPECT_EQ(opened.GetEUID(), mInterface->GetEUID());
    EXPECT_EQ(opened.GetInterfaceSubType(), ZData::InterfaceSubType::BlueTrackster); // absent: kept
    const OrvekInterfaceChannels &channels = opened.GetChannelList();
    OrvekSensor *reopened = channels.at(1)->GetOrvekSensor();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetID(), sGate);
    // The same pointer on both ports proves that the duplicate index was resolved to the sensor
    // itself and not to a second one of equal ID.
    EXPECT_EQ(channels.at(2)->GetOrvekSensor(), reopened);
    EXPECT_EQ(reopened->GetEUID(), gate->GetEUID());
    EXPECT_EQ(channels.at(3)->GetDigitalProbeID(), sProbe);
    EXPECT_EQ(channels.at(3)->GetProbeName(), "Probe <D3> & \"co\"");
    EXPECT_EQ(channels.at(0)->GetOrvekSensor(), nullptr);
    EXPECT_EQ(opened.GetSensors().size(), 1);
}

TEST_F(ChannelSensorsTest, OpenSkipsChannelsItDoesNotHave) {
    QDomDocument document;
    // Indexes -1 and 4 lie just outside the four channels, and "x" is no number: QString::toInt
    // returns 0 for it, so an unchecked conversion would put a sensor on channel 0. Channel 3
    // names channel 1 as its duplicate before channel 1 has been read, and the sensor there needs
    // one port only.
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<Interface Type='10' EUID='not a uuid'>"
        "<Channel Index='-1'><Sensor ID='5001'/></Channel>"
        "<Channel Index='4'><Sensor ID='5001'/></Channel>"
        "<Channel Index='x'><Sensor ID='5001'/></Channel>"
        "<Channel Index='2'><Sensor ID='9999'/></Channel>"
        "<Channel Index='3' DuplicateSensorIndex='1'/>"
        "<Channel Index='1'><Sensor ID='5001' SamplePeriod='0'/></Channel>"
        "</Interface>")));
    QDomElement element = document.documentElement();
    TestInterface opened(sPorts);
    ASSERT_TRUE(opened.Open(element));
    // Text that is not a UUID gives a null ID, and the rest of the element is still read.
    EXPECT_TRUE(opened.GetEUID().IsNull());
    const OrvekInterfaceChannels &channels = opened.GetChannelList();
    ASSERT_NE(channels.at(1)->GetOrvekSensor(), nullptr);
    // The one-port sensor takes its own port only; a period of 0 keeps the datasheet's.
    EXPECT_EQ(channels.at(3)->GetOrvekSensor(), nullptr);
    // A sample period of 0 would be unusable, so the 0.1 of the datasheet stays in force.
    EXPECT_DOUBLE_EQ(channels.at(1)->GetOrvekSensor()->GetSamplePeriod(true), 0.1);
    EXPECT_EQ(channels.at(2)->GetOrvekSensor(), nullptr);
    EXPECT_EQ(channels.at(0)->GetOrvekSensor(), nullptr);
}

// Saves one sensor on a port and one loose sensor, opens the document over the running setup and
// then resets. The pointers to the old interface and its sensor become invalid at the open, so
// what must be compared later is copied beforehand.
TEST_F(ChannelSensorsTest, HardwareSetupSavesAndOpens) {
    OrvekSensor *onChannel = mInterface->AddSensor(Channel(1), sThermo, false);
    OrvekSensor *loose = mHardware->CreateSensor(sGate);
    mHardware->AddUnconnectedSensor(loose);
    mHardware->AddUnconnectedSensor(loose); // once
    ASSERT_EQ(Unconnected().size(), 1);

    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Hardware"));
    mHardware->Save(element);
    const char *script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
print(root.get('Version'), [c.tag for c in root])
print([s.get('ID') for s in root.find('UnconnectedSensor')])
print([(c.get('Index'), [s.get('ID') for s in c]) for c in root.find('Interface')])
)";
    // The loose sensor is stored before the interfaces, in an element of its own, while the one on
    // channel 1 appears inside the interface. All four channels are written, empty ones included.
    EXPECT_EQ(PythonLines(script, document),
              (QStringList{"1 ['QuorvSettings', 'UnconnectedSensor', 'Interface']", "['5002']",
                           "[('0', []), ('1', ['5001']), ('2', []), ('3', [])]"}));

    // Opening replaces the setup: the old sensors and interface are announced as removed, the saved
    // ones come back without a device.
    const ExperimentUID looseID = loose->GetEUID(), channelID = onChannel->GetEUID();
    // Taken as a value now, because mInterface is destroyed when the document is opened.
    const ExperimentUID interfaceID = mInterface->GetEUID();
    // A sensor disconnected from the interface that the open drops keeps no pointer into it.
    OrvekSensor *unplugged = mInterface->AddSensor(Channel(3), sThermo, false);
    // The third argument is true, so the sensor leaves the port but stays alive in the unconnected
    // list, which the open does not clear. It therefore outlives the interface it was plugged
    // into.
    ASSERT_TRUE(mInterface->RemoveSensor(Channel(3), false, true, nullptr));
    mEvents->Take();
    mHardware->Open(element);
    // The open has deleted the object, so the fixture's pointer is cleared to keep Channel and
    // SensorAt from reaching a dead interface.
    mInterface = nullptr;
    EXPECT_EQ(unplugged->GetInterface(), nullptr);
    EXPECT_TRUE(unplugged->GetInputChannels().isEmpty());
    EXPECT_FALSE(unplugged->IsSensorConnected());
    // Takes the extra sensor off the unconnected list and deletes it, so that the count below
    // concerns just the loose sensor and its reopened counterpart.
    mHardware->RemoveSensor(unplugged, false, nullptr);
    const QStringList events = mEvents->Take();
    // The sensor on the port goes before anything is added. The additions are checked without
    // their order, as the document decides it.
    EXPECT_EQ(events.mid(0, 1), QStringList{"removed 5001"});
    EXPECT_TRUE(events.contains("added 5002"));
    EXPECT_TRUE(events.contains("added 5001"));
    // The document's reset empties the unconnected list before an open; the open only adds.
    ASSERT_EQ(Unconnected().size(), 2);
    // Two objects share one ID here: the original, which the open left in place, followed by the
    // one created from the document.
    EXPECT_EQ(Unconnected().first(), loose);
    EXPECT_EQ(Unconnected().last()->GetEUID(), looseID);
    QVector<OrvekInterface *> interfaces;
    mHardware->GetAllInterfaces(interfaces);
    ASSERT_EQ(interfaces.size(), 1);
    EXPECT_EQ(interfaces.first()->GetEUID(), interfaceID);
    // The interface came from the document and has been given no driver, so its sensors are
    // present while it counts as not connected.
    EXPECT_FALSE(interfaces.first()->IsConnectedToHardware());
    OrvekSensor *restored = interfaces.first()->GetChannelList().at(1)->GetOrvekSensor();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetEUID(), channelID);
    EXPECT_FALSE(mHardware->IsOpeningDocument());

    // The reset puts back the serial model last opened, as it cannot announce itself.
    mHardware->ResetQuorv();
    // The reset replaced the interface once more, so the one found below is a new object of the
    // same type without sensors.
    mInterface = nullptr;
    ASSERT_EQ(mHardware->GetInterfaces().size(), 1);
    EXPECT_EQ(mHardware->GetInterfaces().first()->GetInterfaceType(), sPorts);
    EXPECT_TRUE(mHardware->GetSensors().isEmpty());
}

// Nothing has been opened in this test, so the reset has no earlier interface to put back and the
// list ends up empty, unlike at the end of HardwareSetupSavesAndOpens. Registered calibratable
// devices are not part of the setup and survive.
TEST_F(ChannelSensorsTest, ResetEmptiesTheSetupAndKeepsRegistrations) {
    mInterface->AddSensor(Channel(1), sThermo, false);
    mHardware->AddUnconnectedSensor(mHardware->CreateSensor(sGate));
    mHardware->RegisterCalibratableDevice(QStringLiteral("cell"));
    ResetCounter counter;
    mHardware->HardwareReset.AddDelegate(
        ZOneArgDelegate<ResetCounter, ResetCounter, Quorv::IQuorv &>(&counter, &ResetCounter::OnReset));
    mHardware->ResetQuorv();
    mInterface = nullptr;
    EXPECT_TRUE(mHardware->GetInterfaces().isEmpty());
    EXPECT_TRUE(mHardware->GetSensors().isEmpty());
    EXPECT_TRUE(mHardware->IsCalibratableDeviceRegistered(QStringLiteral("cell")));
    // Exactly one notice, although an interface, a sensor on a port and a loose sensor were all
    // cleared.
    EXPECT_EQ(counter.mCount, 1);

    // An empty setup: version, settings and an empty unconnected list.
    QDomDocument empty;
    QDomElement emptyElement = NewRoot(empty, QStringLiteral("Hardware"));
    mHardware->Save(emptyElement);
    EXPECT_EQ(emptyElement.attribute("Version"), "1");
    // The two children are the settings and the unconnected list; the list is written even when it
    // has nothing in it.
    EXPECT_EQ(emptyElement.childNodes().size(), 2);
    EXPECT_FALSE(emptyElement.firstChildElement("QuorvSettings").isNull());
    EXPECT_FALSE(emptyElement.firstChildElement("UnconnectedSensor").hasChildNodes());
}

TEST_F(ChannelSensorsTest, DigitalAdapterRecordsAndChannels) {
    QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(true);
    ASSERT_NE(adapters, nullptr);
    // The adapter ID decides the number of inputs: 1129 and 1128 have two, 266 and 2055 have four.
    // 2001 is not an adapter and is refused.
    FakeSensor two(1129, 1), four(266, 1), other(1128, 1), wide(2055, 1), none(2001, 1);
    EXPECT_FALSE(adapters->AddAdapter(&none, 0));
    ASSERT_TRUE(adapters->AddAdapter(&two, 3));
    EXPECT_FALSE(adapters->AddAdapter(&two, 3));
    ASSERT_TRUE(adapters->AddAdapter(&four, 1));
    // Records are laid out one after another: the first adapter has channels 0 and 1, the second
    // channels 2 to 5.
    EXPECT_EQ(adapters->GetChannelList().size(), 6);
    EXPECT_EQ(adapters->GetChannelList().at(1)->GetName(), "Digital 2");
    // The name counts over the whole interface while the tag counts within the adapter, both from
    // 1. Channel 5 is therefore input 4 of the second adapter, as 5 - 2 + 1 = 4.
    EXPECT_TRUE(adapters->GetChannelList().at(1)->GetIDTag().endsWith(" input 2"));
    EXPECT_TRUE(adapters->GetChannelList().at(5)->GetIDTag().endsWith(" input 4"));
    EXPECT_EQ(adapters->GetChannelList().at(1)->GetChannelType(), Quorv::ChannelType::KQDigital);
    EXPECT_TRUE(adapters->GetChannelList().at(1)->HasPlugDetect());

    struct Lookup {
        int channel;
        OrvekSensor *adapter;
        int input;
    };
    // Checks the mapping in both directions at the edges of the records: from a channel to its
    // adapter and input, and from these back to the same channel.
    for (const Lookup &l : {Lookup{0, &two, 0}, Lookup{1, &two, 1}, Lookup{2, &four, 0}, Lookup{5, &four, 3}}) {
        SCOPED_TRACE(l.channel);
        int input = -1;
        EXPECT_EQ(adapters->GetAdapterAtChannel(l.channel, input), l.adapter);
        EXPECT_EQ(input, l.input);
        EXPECT_EQ(adapters->GetDigitalAdapterForSensor(adapters->GetChannelList().at(l.channel)), l.adapter);
        EXPECT_EQ(adapters->GetInputChannel(l.adapter, l.input), adapters->GetChannelList().at(l.channel));
    }
    int input = -1;
    // Channel 6 and input 4 are each one past the end and give null.
    EXPECT_EQ(adapters->GetAdapterAtChannel(6, input), nullptr);
    EXPECT_EQ(adapters->GetInputChannel(&four, 4), nullptr);
    EXPECT_EQ(adapters->GetChannelsForDigitalAdapter(&four).size(), 4);

    // A record outlives its adapter; one of the same input count takes it, another gets new ports.
    adapters->RemoveAdapter(&two);
    EXPECT_EQ(adapters->CountAdapters(), 1);
    // Channels 0 and 1 still exist but have no adapter behind them, so they are not offered; the
    // first free channel is 2, the start of the next record.
    EXPECT_EQ(adapters->GetFreeChannel(), adapters->GetChannelList().at(2));
    ASSERT_TRUE(adapters->AddAdapter(&other, 0));
    EXPECT_EQ(adapters->GetAdapterIndex(&other), 0);
    // The only four-input record is in use, so a new one is appended with channels 6 to 9 and
    // index 2. Existing channels keep their numbers.
    ASSERT_TRUE(adapters->AddAdapter(&wide, 0));
    EXPECT_EQ(adapters->GetChannelList().size(), 10);
    EXPECT_EQ(adapters->GetAdapterIndex(&wide), 2);
    EXPECT_EQ(adapters->GetFreeChannel(), adapters->GetChannelList().at(0));

    // Saved records; a document without them gets a two-input record per pair of channels.
    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Interface"));
    ASSERT_TRUE(adapters->Save(element));
    QStringList saved;
    for (QDomElement a = element.firstChildElement("Adapter"); !a.isNull(); a = a.nextSiblingElement("Adapter"))
        saved << a.attribute("Index") + "/" + a.attribute("Size") + (a.hasAttribute("EUID") ? "+" : "");
    // An entry reads as first channel, number of inputs and a plus when an ID was saved. The
    // offsets are the running sums of the sizes: 0, then 2, then 2 + 4 = 6.
    EXPECT_EQ(saved, (QStringList{"0/2+", "2/4+", "6/4+"}));
    adapters->ClearAllInputs();
    EXPECT_EQ(adapters->GetChannelList().size(), 0);
    EXPECT_EQ(adapters->CountAdapters(), 0);

    QDomDocument plain;
    // Index 5 requires six channels, hence three records of two inputs. The absurdly large index
    // must be ignored; creating channels up to it would exhaust memory.
    ASSERT_TRUE(plain.setContent(QStringLiteral("<Interface Type='1'><Channel Index='0'/><Channel Index='5'/>"
                                                "<Channel Index='99999999'/></Interface>")));
    QDomElement plainElement = plain.documentElement();
    ASSERT_TRUE(adapters->Open(plainElement));
    EXPECT_EQ(adapters->GetChannelList().size(), 6);
    for (int channel : {0, 2, 4}) {
        // The records have no adapter yet, so the result is null, but the input number is still
        // worked out: channels 1, 3 and 5 are each input 1 of their pair.
        EXPECT_EQ(adapters->GetAdapterAtChannel(channel + 1, input), nullptr);
        EXPECT_EQ(input, 1);
    }
    EXPECT_EQ(adapters->CountAdapters(), 0);
    EXPECT_FALSE(adapters->IsConnectedToHardware());
}

} // namespace

namespace {

// Damaged interface elements of a document: every sensor that results is held by exactly the
// ports it lists, and the interface deletes each once (AddressSanitizer watches).
TEST_F(ChannelSensorsTest, DamagedDocumentsOpenConsistently) {
    // The order of the values matters: channel indexes are drawn from the first eight, which end
    // with "x", while the other attributes are drawn from the whole list, with its huge number and
    // its sensor and probe IDs.
    const char *const values[] = {"", "-1", "0", "1", "2", "3", "4", "x", "99999999999", "5001", "5002", "5003", "9999"};
    const char *const attributes[] = {"Index", "DuplicateSensorIndex", "ProbeID", "ID", "Size", "EUID"};
    std::mt19937 random(1212);
    MessageCapture quiet;
    int placed = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        QString text = QStringLiteral("<Interface Type='10'>");
        for (int c = 0, n = int(random() % 6); c < n; ++c) {
            // At most five channel elements are written, and their indexes may repeat, so several
            // of them can compete for the same port.
            text += QStringLiteral("<Channel Index='%1'").arg(values[random() % 8]);
            for (int a = 0, m = int(random() % 3); a < m; ++a)
                text += QStringLiteral(" %1='%2'").arg(QLatin1String(attributes[1 + random() % 2]),
                                                       QLatin1String(values[random() % std::size(values)]));
            text += random() % 2 ? QStringLiteral("><Sensor ID='%1'/></Channel>").arg(values[random() % std::size(values)])
                                 : QStringLiteral("/>");
        }
        for (int a = 0, n = int(random() % 3); a < n; ++a)
            text += QStringLiteral("<Adapter %1='%2'/>").arg(QLatin1String(attributes[3 + random() % 3]),
                                                             QLatin1String(values[random() % std::size(values)]));
        text += QStringLiteral("</Interface>");
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        QDomElement element = document.documentElement();

        // Held by the test and not by the layer, so the reset further down destroys it within the
        // round, and a sensor freed twice is caught there.
        auto opened = std::make_unique<TestInterface>(sPorts);
        ASSERT_TRUE(opened->Open(element));
        const OrvekInterfaceChannels &channels = opened->GetChannelList();
        for (OrvekInterfaceChannel *channel : channels) {
            OrvekSensor *sensor = channel->GetOrvekSensor();
            if (!sensor)
                continue;
            ++placed;
            // The link has to agree from both sides: the sensor lists this port, and each port it
            // lists holds this sensor. A port left pointing to a sensor that does not know it
            // would dangle after the deletion.
            EXPECT_TRUE(sensor->GetInputChannels().contains(channel));
            for (Quorv::IInterfaceChannel *input : sensor->GetInputChannels())
                EXPECT_EQ(static_cast<OrvekInterfaceChannel *>(input)->GetOrvekSensor(), sensor);
        }
        opened.reset();

        QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(false);
        // With false the call merely looks the interface up; with true it creates it if needed.
        if (!adapters)
            adapters = mHardware->GetQuadrelDigitalInterface(true);
        ASSERT_NE(adapters, nullptr);
        ASSERT_TRUE(adapters->Open(element));
        // The highest valid index among the first eight values is 4, which limits the list to five
        // channels. The Adapter elements carry ID, Size or EUID and no Index.
        EXPECT_LE(adapters->GetChannelList().size(), 5);
        int input = 0;
        for (int i = 0; i < adapters->GetChannelList().size(); ++i)
            adapters->GetAdapterAtChannel(i, input);
        adapters->ClearAllInputs();
    }
    // Keeps the test meaningful: if the documents stopped producing sensors, the checks in the
    // loop would pass without testing anything.
    EXPECT_GT(placed, 10);
}

} // namespace

namespace {

// Notes the layer's opening notices in order.
class OpenEvents : public ZEventHandlerHost {
public:
    // Both notices go into one list, as it is their order that the test is about.
    explicit OpenEvents(Quorv::IQuorv &hardware) {
        hardware.HardwareOpened.AddDelegate(
            ZOneArgDelegate<OpenEvents, OpenEvents, Quorv::IQuorv &>(this, &OpenEvents::Opened));
        hardware.UnconfiguredAdapterAdded.AddDelegate(
            ZTwoArgDelegate<OpenEvents, OpenEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>(this,
                                                                                           &OpenEvents::Adapter));
    }
    void Opened(Quorv::IQuorv &) { mLog << "opened"; }
    void Adapter(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mLog << "unconfigured adapter"; }
    QStringList mLog;
};

// Covers an adapter's whole stay on a port. Detecting adapter 1129 also brings the digital
// interface into the layer's list, where the adapter's inputs appear as channels.
TEST_F(ChannelSensorsTest, DigitalAdaptersOnPorts) {
    bool queried = false;
    mInterface->OnAutoDetectSensorAdded(1, 1129, queried, false);
    OrvekSensor *adapter = SensorAt(1);
    ASSERT_NE(adapter, nullptr);
    // Asked for with false, so a result here shows that the detection created the interface.
    QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(false);
    ASSERT_NE(adapters, nullptr);
    EXPECT_TRUE(mHardware->GetInterfaces().contains(adapters));
    EXPECT_EQ(adapters->GetAdapterIndex(adapter), 0);
    EXPECT_TRUE(adapter->IsUnconfiguredAdapter());
    EXPECT_TRUE(adapter->CanRemoveSensor());

    // A two-input sensor added from the odd input takes the even one before it.
    OrvekInterfaceChannel *first = adapters->GetInputChannel(adapter, 0);
    OrvekInterfaceChannel *second = adapters->GetInputChannel(adapter, 1);
    // Added on input 1, the sensor is placed on inputs 0 and 1, because a pair starts at an even
    // input. The ports of the main interface behave otherwise: there the sensor takes the given
    // port and the next.
    OrvekSensor *gate = adapters->AddSensor(second, sGate, false);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(first->GetOrvekSensor(), gate);
    EXPECT_EQ(second->GetOrvekSensor(), gate);
    EXPECT_EQ(gate->GetInputChannels(), (Quorv::InterfaceChannelCollection{first, second}));
    EXPECT_FALSE(adapter->IsUnconfiguredAdapter());
    EXPECT_FALSE(adapter->CanRemoveSensor()); // something is plugged into it

    // Unplugged while in use it only disconnects; empty, it goes, and with it the adapter interface.
    mEvents->Take();
    mInterface->OnAutoDetectSensorRemoved(1);
    // The adapter stays on its port although it was unplugged, since removing it would take the
    // channels away from under the gate. The event is accordingly a disconnection.
    EXPECT_EQ(SensorAt(1), adapter);
    EXPECT_EQ(mEvents->Take(), QStringList{"disconnected 1129"});
    // The gate is removed through its first input, which frees both; the next unplug notice finds
    // the adapter empty and takes it off.
    ASSERT_TRUE(adapters->RemoveSensor(first, false, false, nullptr));
    mInterface->OnAutoDetectSensorRemoved(1);
    EXPECT_EQ(SensorAt(1), nullptr);
    EXPECT_FALSE(mHardware->GetInterfaces().contains(adapters));
    // Leaving the layer's list does not destroy the adapter interface: the same pointer is queried
    // here and serves again when the next adapter is detected.
    EXPECT_EQ(adapters->CountAdapters(), 0);

    // An adapter deleted by its port's own removal leaves no record naming it.
    mInterface->OnAutoDetectSensorAdded(1, 1129, queried, false);
    ASSERT_EQ(adapters->CountAdapters(), 1);
    // This removal goes through the port's interface, not through the adapter interface, so the
    // record has to be cleared as a consequence. A record still naming the deleted adapter would
    // be returned by the lookup below.
    ASSERT_TRUE(mInterface->RemoveSensor(Channel(1), false, false, nullptr));
    EXPECT_EQ(adapters->CountAdapters(), 0);
    int input = -1;
    EXPECT_EQ(adapters->GetAdapterAtChannel(0, input), nullptr);
}

// Sets up an adapter with nothing plugged in on channel 1 and an ordinary sensor on channel 2,
// saves them, and opens the document first normally and then in configuration mode.
TEST_F(ChannelSensorsTest, UnconfiguredAdaptersAreDecidedAfterTheOpen) {
    bool queried = false;
    mInterface->OnAutoDetectSensorAdded(1, 1129, queried, false);
    mInterface->AddSensor(Channel(2), sThermo, false);
    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Hardware"));
    mHardware->Save(element);

    OpenEvents events(*mHardware);
    mHardware->Open(element);
    // The notice about the adapter must follow the one about the open, when the inputs from the
    // document have been read and it is known whether something is plugged in.
    EXPECT_EQ(events.mLog, (QStringList{"opened", "unconfigured adapter"}));

    // Saving a configuration leaves it out; opening one with the flag removes it instead.
    events.mLog.clear();
    mHardware->SetSaveFileConfiguration(true);
    mHardware->Open(element);
    EXPECT_EQ(events.mLog, QStringList{"opened"});
    // The open has replaced the interface, so the current one is fetched by type instead of using
    // mInterface.
    OrvekInterface *reopened = mHardware->GetInterfaceOfType(sPorts);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetChannelList().at(1)->GetOrvekSensor(), nullptr);
    // The ordinary sensor shows that just the unconfigured adapter is dropped, not the contents of
    // the interface.
    EXPECT_NE(reopened->GetChannelList().at(2)->GetOrvekSensor(), nullptr);
    QDomDocument configuration;
    QDomElement configurationElement = NewRoot(configuration, QStringLiteral("Hardware"));
    // Puts an adapter back on channel 1, as the open has just removed it; otherwise the following
    // save would have nothing to leave out.
    reopened->OnAutoDetectSensorAdded(1, 1129, queried, false);
    mHardware->Save(configurationElement);
    mHardware->SetSaveFileConfiguration(false);
    // The second Channel element, which is index 1. The channel itself is still written, without
    // the adapter as its sensor.
    const QDomElement saved = configurationElement.firstChildElement("Interface").firstChildElement("Channel").nextSiblingElement();
    EXPECT_EQ(saved.attribute("Index"), "1");
    EXPECT_TRUE(saved.firstChildElement("Sensor").isNull());
}

} // namespace

namespace {

// Adapter modes follow what is plugged into them; inputs follow the adapter's validity bits.
TEST_F(ChannelSensorsTest, AdapterModesAndPluggedInputs) {
    bool queried = false;
    mInterface->OnAutoDetectSensorAdded(1, 1129, queried, false);
    mInterface->OnAutoDetectSensorAdded(2, 266, queried, false);
    OrvekSensor *two = SensorAt(1), *gates = SensorAt(2);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(gates, nullptr);
    QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(false);
    ASSERT_NE(adapters, nullptr);
    // Detecting the adapters may already have set modes, so the log is emptied and the next
    // entries come from PreStartSampling.
    mInterface->mModes.clear();
    ASSERT_TRUE(adapters->PreStartSampling());
    EXPECT_EQ(mInterface->mModes, (QStringList{"1129:1/1", "266:105/2"})); // nothing plugged in

    // Counting inputs 0 and 2 of the gates adapter, a probe on input 3, a timer on the rotary
    // sensor's adapter input.
    ASSERT_NE(adapters->AddSensor(adapters->GetInputChannel(gates, 0), 5005, false), nullptr);
    ASSERT_NE(adapters->AddSensor(adapters->GetInputChannel(gates, 2), 5005, false), nullptr);
    adapters->GetInputChannel(gates, 3)->SetProbe(sProbe, QString());
    ASSERT_NE(adapters->AddSensor(adapters->GetInputChannel(two, 0), 1131, false), nullptr);
    mInterface->mModes.clear();
    adapters->PreStartSampling();
    // The counting sensors and the probe raise the mode of the second adapter from 0x105 to 0x355:
    // 0x05 + 0x10 + 0x40 = 0x55, and 0x100 + 0x200 = 0x300.
    EXPECT_EQ(mInterface->mModes, (QStringList{"1129:3/1", "266:355/2"})); // 5 | 0x10 | 0x40 | 0x100 | 0x200
    // Two inputs are counting, so 16 + 2 = 18 bytes. The probe on input 3 adds none.
    EXPECT_EQ(gates->GetRawSampleSize(), 18); // a frame: 16 bytes and one per counting input

    // A custom timer that tests the gates adapter's input 1 keeps that input on (no 0x100), as long
    // as one of its events names it.
    Quorv::ICustomTimer *timer =
        mHardware->GetOrvekDigitalInterface()->CreateCustomTimer(QStringLiteral("T"));
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->AppendEvent(adapters->GetInputChannel(gates, 1), Quorv::DigitalTimer::Blocked));
    mInterface->mModes.clear();
    adapters->PreStartSampling();
    // 0x355 without 0x100 is 0x255. The mode is worked out anew at each PreStartSampling, which is
    // why clearing the timer's events below brings 0x355 back.
    EXPECT_EQ(mInterface->mModes, (QStringList{"1129:3/1", "266:255/2"}));
    timer->ClearEvents();
    mInterface->mModes.clear();
    adapters->PreStartSampling();
    EXPECT_EQ(mInterface->mModes, (QStringList{"1129:3/1", "266:355/2"}));

    // The ports of a connected adapter follow its validity bits, with notices.
    for (int k = 0; k < 2; ++k)
        EXPECT_FALSE(adapters->GetInputChannel(two, k)->IsSensorPluggedIn());
    // The fake interface gives the same bits for both adapters, so bit 0 marks input 0 of each as
    // plugged in.
    mInterface->mBits = 0b01;
    mEvents->Take();
    adapters->PollForConnections();
    EXPECT_TRUE(adapters->GetInputChannel(two, 0)->IsSensorPluggedIn());
    EXPECT_FALSE(adapters->GetInputChannel(two, 1)->IsSensorPluggedIn());
    EXPECT_TRUE(adapters->GetInputChannel(gates, 0)->IsSensorPluggedIn());
    // Sensor 5005 is noted once although it sits on inputs 0 and 2 of the second adapter: bit 2 is
    // clear, so input 2 does not change. The first adapter's input is reported first.
    EXPECT_EQ(mEvents->Take(), (QStringList{"connected 1131", "connected 5005"}));
    adapters->PollForConnections(); // no change, no notice
    EXPECT_TRUE(mEvents->Take().isEmpty());
    mInterface->mBits = 0;
    adapters->PollForConnections();
    // Clearing the bits disconnects the sensors without removing them from their inputs.
    EXPECT_EQ(mEvents->Take(), (QStringList{"disconnected 1131", "disconnected 5005"}));
}

} // namespace

namespace {

// The photogate's spacing comes from its adapter when plausible, else 15 mm.
TEST_F(ChannelSensorsTest, PhotogateSpacingFromTheAdapter) {
    bool queried = false;
    mInterface->OnAutoDetectSensorAdded(2, 266, queried, false);
    QuadrelDigitalInterface *adapters = mHardware->GetQuadrelDigitalInterface(false);
    ASSERT_NE(adapters, nullptr);
    OrvekSensor *timer = adapters->AddSensor(adapters->GetChannelList().at(0), 5006, false);
    ASSERT_NE(timer, nullptr);
    OrvekMeasurement *spacing = timer->FindMeasurement(0);
    ASSERT_NE(spacing, nullptr);
    struct Case {
        QVector<double> read;
        double expected;
    };
    // 0.0152 and 0.0169 are accepted as read, while 0.013 and 0.0175 lie outside the accepted
    // range and give 0.015. The empty list makes the read itself fail, with the same fallback but
    // another message.
    for (const Case &c : {Case{{0.0152}, 0.0152}, Case{{0.0175}, 0.015}, Case{{}, 0.015}, Case{{0.013}, 0.015},
                          Case{{0.0169}, 0.0169}}) {
        SCOPED_TRACE(c.read.isEmpty() ? -1.0 : c.read.first());
        MessageCapture capture;
        // Replaces what ReadSensorFactoryCalData answers. The sensor stays the same over the
        // cases, so a fallback also has to overwrite the value accepted in an earlier one.
        mInterface->mCalibration = c.read;
        adapters->UpdateFactoryCalibrations();
        EXPECT_DOUBLE_EQ(spacing->GetConstantValue(), c.expected);
        if (c.read.isEmpty()) {
            EXPECT_TRUE(capture.Texts().contains("Failed to read factory calibration data from the Lumenstop"));
        } else if (c.expected != c.read.first()) {
            EXPECT_TRUE(capture.Texts().contains("Invalid factory calibration value from the Lumenstop"));
        }
    }
}

} // namespace

namespace {

// The hardware element read with the version of the documents that carry one.
void OpenVersionedSetup(OrvekHardware &hardware, int version) {
    // Opens an otherwise empty setup so that the layer takes on the document's version; a version
    // of 0 leaves the attribute out. The open discards the current interfaces, so callers clear
    // mInterface afterwards.
    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Hardware"));
    if (version > 0)
        element.setAttribute(QStringLiteral("Version"), version);
    hardware.Open(element);
}

// A sensor's and its measurements' settings leave through the document and come back; Python
// reads the saved numbers back to the same doubles.
TEST_F(ChannelSensorsTest, SensorAndMeasurementSettingsRoundTrip) {
    OpenVersionedSetup(*mHardware, 1);
    mInterface = nullptr;
    ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // The locale settings are shared by the whole process. The flag is remembered here and put
    // back after the loop so that other tests see the old value.
    const bool readNames = locale.ReadSavedSensorMeasurementNamesFromFile();
    std::unique_ptr<OrvekSensor> sensor(mHardware->CreateSensor(5007));
    ASSERT_NE(sensor, nullptr);
    sensor->SetName(QStringLiteral("pH & <left>"));
    // One third, like the 0.1 + 0.2 below, has no short decimal form, and that sum differs from
    // 0.3 in its last bits. The exact comparisons fail if the number is written with too few
    // digits.
    sensor->SetCurrentSamplePeriod(1.0 / 3.0);
    sensor->SetGainIndex(2);
    sensor->SetZeroOnStart(false);
    sensor->SetSensorTurnedOn(false);
    // Enabling measurement 0 gives it the saved state 3, shown and enabled. Measurement 3 is left
    // as built and is saved with state 2.
    sensor->FindMeasurement(0)->SetDisabled(false);
    sensor->FindMeasurement(1)->SetConstantValue(0.1 + 0.2);
    sensor->FindMeasurement(2)->GetMacro()->SetChangeSign(true);

    QDomDocument document;
    QDomElement element = NewRoot(document, QStringLiteral("Sensor"));
    ASSERT_TRUE(sensor->Save(element));
    const char *script = R"(
import sys, uuid, xml.etree.ElementTree as ET
s = ET.fromstring(sys.argv[1])
print(s.get('ID'), float(s.get('SamplePeriod')) == 1/3, s.get('Name'), s.get('EUID') == '{%s}' % uuid.UUID(s.get('EUID')))
print(s.get('SensorGain'), s.get('SensorZeroOnStart'), s.get('UserTurnedSensorOn'), s.get('ConfiguredISEID'), s.get('UKTimingConfigurationType'))
for m in s.findall('Measurement'):
    print(m.get('ID'), m.get('ConfiguredISEState'), m.get('Value') and float(m.get('Value')) == 0.1 + 0.2, m.get('ChangeSign'))
)";
    // None stands for an attribute that was not written. The script's "and" passes a missing Value
    // through as None, so it is not confused with a number that came back wrong, which would print
    // False.
    EXPECT_EQ(PythonLines(script, document),
              (QStringList{"5007 True pH & <left> True", "2 FALSE FALSE 0 None", "0 3 None None",
                           "1 None True None", "2 None None TRUE", "3 2 None None", "4 None None None"}));

    // Into a sensor fresh from its datasheet; the saved names only when the locale says so.
    for (const bool names : {true, false}) {
        SCOPED_TRACE(names);
        locale.SetReadSavedSensorMeasurementNamesFromFile(names);
        std::unique_ptr<OrvekSensor> opened(mHardware->CreateSensor(5007));
        // The name from the datasheet is noted before the open, as it is what must remain when
        // saved names are not to be read.
        const QString builtName = opened->GetName();
        ASSERT_TRUE(opened->Open(element));
        EXPECT_EQ(opened->GetName(), names ? QStringLiteral("pH & <left>") : builtName);
        EXPECT_EQ(opened->GetEUID(), sensor->GetEUID());
        EXPECT_EQ(opened->GetSamplePeriod(true), 1.0 / 3.0);
        EXPECT_EQ(opened->GetGainIndex(), 2);
        EXPECT_FALSE(opened->GetZeroOnStart());
        EXPECT_FALSE(opened->IsSensorTurnedOn());
        EXPECT_EQ(opened->FindMeasurement(1)->GetConstantValue(), 0.1 + 0.2);
        EXPECT_TRUE(opened->FindMeasurement(2)->GetMacro()->GetChangeSign());
        // Measurements keep their own IDs as well, so references to them in a document still match
        // after opening.
        EXPECT_EQ(opened->FindMeasurement(4)->GetEUID(), sensor->FindMeasurement(4)->GetEUID());
    }
    locale.SetReadSavedSensorMeasurementNamesFromFile(readNames);

    // The ISE state: bit 0 shown, bit 1 enabled; other measurements ignore it.
    struct IseCase {
        int measurement, state;
        bool internal, enabled;
    };
    // State 0 hides and disables measurement 0, and state 2 enables it while it stays hidden, so
    // IsInternal is true for both. State 3 shows and enables measurement 3. Measurement 4 does not
    // take the state, so its 0 changes nothing and it stays shown and enabled.
    for (const IseCase &c : {IseCase{0, 0, true, false}, IseCase{0, 2, true, true}, IseCase{3, 3, false, true},
                             IseCase{4, 0, false, true}}) {
        SCOPED_TRACE(c.state);
        std::unique_ptr<OrvekSensor> opened(mHardware->CreateSensor(5007));
        QDomDocument single;
        ASSERT_TRUE(single.setContent(QStringLiteral("<Sensor ID='5007'><Measurement ID='%1' ConfiguredISEState='%2'/></Sensor>")
                                          .arg(c.measurement)
                                          .arg(c.state)));
        QDomElement root = single.documentElement();
        // Opened over a sensor fresh from its datasheet, so that no state is left from the
        // previous case.
        opened->Open(root);
        EXPECT_EQ(opened->FindMeasurement(c.measurement)->IsInternal(), c.internal);
        EXPECT_EQ(opened->FindMeasurement(c.measurement)->IsEnabled(), c.enabled);
    }
}

// Documents without a hardware version turn zero on start off, except for a few sensors.
TEST_F(ChannelSensorsTest, OldDocumentsTurnZeroOnStartOff) {
    struct Case {
        int version, sensorID;
        bool zero;
    };
    // The saved flag is TRUE in all three cases. Without a version sensor 5007 loses it, 1131 is
    // one of the exceptions and keeps it, and with version 1 sensor 5007 keeps it too.
    for (const Case &c : {Case{0, 5007, false}, Case{0, 1131, true}, Case{1, 5007, true}}) {
        SCOPED_TRACE(c.sensorID);
        // The setup has to be opened before the sensor, because the sensor's element carries no
        // version and relies on the one the layer read last.
        OpenVersionedSetup(*mHardware, c.version);
        mInterface = nullptr;
        std::unique_ptr<OrvekSensor> sensor(mHardware->CreateSensor(c.sensorID));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<Sensor SensorZeroOnStart='TRUE'/>")));
        QDomElement element = document.documentElement();
        sensor->Open(element);
        EXPECT_EQ(sensor->GetZeroOnStart(), c.zero);
    }
}

} // namespace
