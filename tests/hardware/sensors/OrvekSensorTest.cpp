/*
 * Checks how a sensor and its measurements come out of a datasheet, and how the macro manager
 * orders and selects the calculations between them. The fixture loads the test index and installs
 * fake hardware before a test builds its sensor, because group membership comes from that index
 * and events are observed through that hardware. Most sensor tests feed a small XML text through
 * one build helper and compare the getters, while one imports binary datasheets and compares
 * against JSON records. Event tests attach a recorder to the fake hardware first, then drive the
 * sensor and compare the ordered list of texts. The rate and macro tests use no fixture, since
 * they call the parser or the manager directly.
 */
#include "hardware/sensors/OrvekSensor.h"

#include "hardware/interfaces/OrvekInterfaceChannel.h"

#include "hardware/sensors/OrvekMacroManager.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include "base/MessageCapture.h"
#include "hardware/support/ModelFakes.h"
#include "hwresource/DatasheetFixtures.h"
#include "support/FakeQuorvBase.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QJsonArray>

#include <cmath>

namespace {

// Ends in a slash because SetUp appends the string file's name to it directly.
const QString sFolder = PrismTest::TestDataPath(QStringLiteral("/datasheets/"));

// Notes the sensor and measurement events of the hardware layer, in order.
class Recorder : public ZEventHandlerHost {
public:
    // Only events raised after construction are noted, so a test creates the recorder before the
    // step it wants to observe.
    explicit Recorder(Quorv::IQuorv &hardware) {
        using Q = Quorv::IQuorv;
        hardware.SensorAdded.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnAdded));
        hardware.BeginAddingMeasurements.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnBegin));
        hardware.EndAddingMeasurements.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnEnd));
        hardware.SensorTurnedOn.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnOn));
        hardware.SensorTurnedOff.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnOff));
        hardware.SensorNameChanged.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::SensorEventArgs &>(this, &Recorder::OnName));
        hardware.MeasurementAdded.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::MeasurementAddedEventArgs &>(
                this, &Recorder::OnMeasurementAdded));
        hardware.MeasurementRemoved.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::MeasurementRemovedEventArgs &>(
                this, &Recorder::OnMeasurementRemoved));
        hardware.MeasurementRestored.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, Q &, Quorv::MeasurementEventArgs &>(this,
                                                                                    &Recorder::OnRestored));
    }
    // Sensor events leave a bare word, as each recorder test follows a single sensor; the
    // measurement handlers below add the ID, giving texts such as "Added 3".
    void OnAdded(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "SensorAdded"; }
    void OnBegin(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "Begin"; }
    void OnEnd(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "End"; }
    void OnOn(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "On"; }
    void OnOff(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "Off"; }
    void OnName(Quorv::IQuorv &, Quorv::SensorEventArgs &) { mEvents << "Name"; }
    void OnMeasurementAdded(Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &args) {
        mEvents << QStringLiteral("Added %1").arg(args.GetMeasurement()->GetID());
    }
    void OnMeasurementRemoved(Quorv::IQuorv &, Quorv::MeasurementRemovedEventArgs &args) {
        mEvents << QStringLiteral("Removed %1").arg(args.GetMeasurement()->GetID());
    }
    void OnRestored(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
        mEvents << QStringLiteral("Restored %1").arg(args.GetMeasurement()->GetID());
    }
    // One list for every kind of event, so a comparison also checks how sensor and measurement
    // events interleave. It grows until a test clears it between steps.
    QStringList mEvents;
};

// A sensor as its datasheet builds it; sampling is not exercised here.
class BuiltSensor : public OrvekSensor {
public:
    bool SetSamplePeriod(double seconds) override {
        Q_UNUSED(seconds)
        return false;
    }
    void StartSampling() override {}
};

// A datasheet element of the test index's groups.
struct Datasheet {
    explicit Datasheet(const QString &text) {
        document.setContent(text);
        element = document.documentElement();
    }
    // Kept beside the element so that the whole tree lives as long as the element read from it.
    QDomDocument document;
    QDomElement element;
};

// The IDs are deliberately out of numeric order (3, 1, 2, 4, 5), so a list in datasheet order can
// be told from a sorted one. Measurement 3 also reads measurement 1, which stands after it, so the
// macros cannot simply follow the datasheet. The rest covers an internal raw value, a visible raw
// value, a visible constant and a hidden constant.
const char *const sProbe =
    R"(<Sensor ID="4001" Name="Flow" Class="2" NumInputs="0" DefaultRate="20Hz" MinRate="60s" Gain="100"
      Model="FL-1" IsPhotogateTimer="0" SupportsTrigger="1" ZeroOnStart="0" ZeroOnRead="1">
    <Measurement ID="3" Type="UserCal" Inputs="1" Params="0,0,1,2" NameTag="Position"/>
    <Measurement ID="1" Type="RawDigital" DataSize="2" Internal="1"/>
    <Measurement ID="2" Type="RawAnalog" DataSize="4" OffsetZero="1"/>
    <Measurement ID="4" Type="Constant" Value="343"/>
    <Measurement ID="5" Type="Constant" Value="1" Hidden="1" ConstType="SpeedOfSound" IsRange="1"/>
    <SupportedCmd ID="64" Size="258"/>
    <SupportedCmd ID="65" Size="0"/>
  </Sensor>)";

class OrvekSensorTest : public testing::Test {
protected:
    // The manager is a process-wide instance, so a leftover one is released before the index is
    // loaded. The index has to be there before any sensor is built, and the ASSERT keeps the test
    // body from running without it.
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(sFolder));
        ZHWResourceInfo::Instance()->BuildStringMaps(sFolder + QStringLiteral("DatasheetStrings_enu.txt"));
        mHardware.Install();
    }
    // Puts back the process-wide state that SetUp changed, so that the next test does not start
    // with this fixture's index or strings.
    void TearDown() override {
        mHardware.Uninstall();
        DatasheetManager::ReleaseInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
    }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result; the sensor
    // is returned even after a failed build. The parsed document is destroyed on return, so
    // whatever the tests read later must have been taken over during the build.
    static std::unique_ptr<OrvekSensor> Built(const char *xml) {
        const Datasheet datasheet(QString::fromUtf8(xml));
        auto sensor = std::make_unique<BuiltSensor>();
        EXPECT_TRUE(sensor->BuildFromDatasheet(datasheet.element));
        return sensor;
    }
    // Keeps the collection's order, so comparing the result checks the order as well as the
    // members.
    static QList<int> IDs(const Quorv::MeasurementCollection &measurements) {
        QList<int> ids;
        for (const Quorv::IMeasurement *measurement : measurements)
            ids << measurement->GetID();
        return ids;
    }
    // The sensors are locals of the test bodies, so they are destroyed while this is still
    // installed; their removal events can therefore still be recorded.
    FakeQuorvBase mHardware;
};

} // namespace

TEST(OrvekSensorRates, DatasheetRateTexts) {
    // A frequency becomes its reciprocal, so "20Hz" is 1 / 20 = 0.05, and "0Hz" gives 0 rather
    // than a division by zero. Seconds are read as whole numbers, which turns "2.5s" into 0. Text
    // without a usable number and unit, even a lone "s", falls back to 0.1. A negative value
    // passes through here unchanged; a built sensor reports it as 0, as NegativeRatesReadAsNone
    // shows.
    const struct {
        const char *text;
        double period;
    } cases[] = {{"20Hz", 0.05}, {"10Hz", 0.1}, {"0Hz", 0}, {"5s", 5},  {"0s", 0},  {"2.5s", 0},
                 {"", 0.1},      {"abc", 0.1},  {"z", 0.1}, {"s", 0.1}, {"-5s", -5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(OrvekSensor::ReadRate(QString::fromLatin1(c.text)), c.period);
    }
}

TEST_F(OrvekSensorTest, BuildsFromTheDatasheet) {
    MessageCapture quiet;
    const auto sensor = Built(sProbe);
    EXPECT_EQ(sensor->GetID(), 4001);
    EXPECT_EQ(sensor->GetName(), QStringLiteral("Flow")); // the catalogue has no name for it
    EXPECT_EQ(sensor->GetModel(), QStringLiteral("FL-1"));
    EXPECT_EQ(sensor->GetClass(), 2);
    EXPECT_EQ(sensor->GetNumInputs(), 1); // at least one
    EXPECT_TRUE(sensor->IsQuadrelGroupSensor());
    EXPECT_TRUE(sensor->IsQuadrelSensor());
    EXPECT_DOUBLE_EQ(sensor->GetDefaultSamplePeriod(), 0.05);
    // The index follows the power of ten: a gain of 100 is index 2, and RatesGainAndNameFallbacks
    // has 10 as 1 and 1000 as 3.
    EXPECT_EQ(sensor->GetGainIndex(), 2);
    EXPECT_FALSE(sensor->SupportsGain()); // Quadrel, but not 243 or 235
    EXPECT_TRUE(sensor->SupportsTrigger());
    EXPECT_FALSE(sensor->GetZeroOnStart());
    EXPECT_TRUE(sensor->GetZeroOnRead());
    EXPECT_TRUE(sensor->HasOffsetZeroMeasurement());
    EXPECT_TRUE(sensor->IsCalibratable());       // the user calibration
    // The size comes from the command with ID 64: 258 is 256 + 2, so the low eight bits leave 2.
    EXPECT_EQ(sensor->GetValidityBitsSize(), 2); // 258 kept in 8 bits
    EXPECT_TRUE(sensor->SupportsSampleRateCommand());
    // Two bytes from measurement 1 and four from measurement 2; the calibration and the constants
    // add nothing to the raw sample.
    EXPECT_EQ(sensor->GetRawSampleSize(), 6);
    EXPECT_TRUE(sensor->IsSensorTurnedOn());

    // Measurements in datasheet order; validity bits make them wait for their first sample.
    const OrvekMeasurementVector all = sensor->GetAllMeasurements();
    ASSERT_EQ(all.size(), 5);
    QList<int> order;
    for (const OrvekMeasurement *m : all) {
        order << m->GetID();
        EXPECT_FALSE(m->IsValid());
        EXPECT_EQ(m->GetOrvekSensor(), sensor.get());
    }
    EXPECT_EQ(order, (QList<int>{3, 1, 2, 4, 5}));
    // The internal measurement 1 drops out, while the hidden constant 5 stays in. The next two
    // lists are narrower: the info list has no constants, and the constants list leaves out the
    // hidden one.
    EXPECT_EQ(IDs(sensor->Measurements()), (QList<int>{3, 2, 4, 5}));
    EXPECT_EQ(IDs(sensor->MeasurementsInfo()), (QList<int>{3, 2}));
    EXPECT_EQ(IDs(sensor->GetConstants()), QList<int>{4});
    EXPECT_EQ(IDs(sensor->DefaultMeasurements()), QList<int>{3});
    EXPECT_EQ(IDs(sensor->PreferredMeasurements()), QList<int>{3});
    EXPECT_EQ(sensor->FindMeasurement(2)->GetID(), 2);
    EXPECT_EQ(sensor->FindMeasurement(9), nullptr);
    EXPECT_EQ(sensor->FindMeasurementByConstType(1)->GetID(), 5);
    // Four of the measurements name no ConstType, yet looking up 0 matches none of them.
    EXPECT_EQ(sensor->FindMeasurementByConstType(0), nullptr);
    EXPECT_EQ(sensor->FindRangeMeasurement()->GetID(), 5);
    // Raw measurements are numbered among themselves in datasheet order, so ID 1 is 0 and ID 2 is
    // 1 although they stand second and third. A measurement without raw data gives -1.
    EXPECT_EQ(sensor->GetRawMeasurementIndex(sensor->FindMeasurement(1)), 0);
    EXPECT_EQ(sensor->GetRawMeasurementIndex(sensor->FindMeasurement(2)), 1);
    EXPECT_EQ(sensor->GetRawMeasurementIndex(sensor->FindMeasurement(3)), -1);

    // The macros come in computation order, inputs first, and the calibration reads the raw input.
    const QVector<OrvekMeasurementMacro *> macros = sensor->GetMacroManager().GetMacroList();
    ASSERT_EQ(macros.size(), 5);
    // Measurement 3 stands first in the datasheet but its macro comes last, because it has to wait
    // for the value of measurement 1.
    EXPECT_EQ(macros.last()->GetMeasurement()->GetID(), 3);
    EXPECT_EQ(sensor->FindMeasurement(3)->GetMacro()->GetInputMacros(),
              QList<OrvekMeasurementMacro *>{sensor->FindMeasurement(1)->GetMacro()});
    // The probe's calibration is a user calibration, which is not counted here.
    EXPECT_EQ(sensor->GetNumFactoryCalibrations(), 0);
}

// What the index's sensor groups and the adapters' fixed IDs decide at the build (groups: 3 =
// 243, 235, 4001; 6 = 3001-3006; 22 = 4003; 25 = 4002).
TEST_F(OrvekSensorTest, GroupsAndFixedIDsDecideTheBuild) {
    // The rows share one datasheet apart from the ID, so each difference in a row is decided by
    // the ID. For example, 100Hz gives a fastest period of 0.01 everywhere except for 3001, which
    // gets 1e-7. Sensor 1128 has measurement 2 made internal although its element does not say so,
    // and 4003 is the one that starts turned off. Sensor 4001 is in the same group as 243 but has
    // no gain.
    const struct {
        int id;
        bool kq, quadrel, onboard, analogAdapter, digitalAdapter;
        int gainInputs;          // 0: no gain
        bool turnedOn, internal; // internal: measurement 2
        double fastest;
        bool coloured; // group 25 takes the interface's colour
    } cases[] = {
        {3001, true, false, false, false, false, 1, true, false, 1e-7, false},
        {243, false, true, false, false, false, 2, true, false, 0.01, false},
        {4001, false, true, false, false, false, 0, true, false, 0.01, false},
        {4003, false, false, true, false, false, 0, false, false, 0.01, false},
        {4002, false, false, false, false, false, 0, true, false, 0.01, true},
        {221, false, false, false, true, false, 0, true, false, 0.01, false},
        {1128, false, false, false, false, true, 0, true, true, 0.01, false},
        {266, false, false, false, false, true, 0, true, false, 0.01, false},
        {2055, false, false, false, false, true, 0, true, false, 0.01, false},
        {20010, false, false, false, false, false, 0, true, false, 0.01, false},
    };
    MessageCapture quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QByteArray xml = QStringLiteral(R"(<Sensor ID="%1" MaxRate="100Hz">
            <Measurement ID="1" Type="RawDigital" DataSize="2" Internal="1"/>
            <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,0,1,1"/></Sensor>)")
                                   .arg(c.id)
                                   .toUtf8();
        const auto sensor = Built(xml.constData());
        EXPECT_EQ(sensor->IsKQAnalogSensor(), c.kq);
        EXPECT_EQ(sensor->IsQuadrelSensor(), c.quadrel);
        EXPECT_EQ(sensor->IsOnboardSensor(), c.onboard);
        EXPECT_EQ(sensor->IsAnalogAdapter(), c.analogAdapter);
        EXPECT_EQ(sensor->IsDigitalAdapter(), c.digitalAdapter);
        EXPECT_EQ(sensor->SupportsGain(), c.gainInputs > 0);
        EXPECT_EQ(sensor->GetGainInputCount(), c.gainInputs);
        // The datasheet names no gain, so the limit of 100 follows from gain support alone.
        EXPECT_EQ(sensor->GetMaxGain(), c.gainInputs > 0 ? 100 : 0);
        EXPECT_EQ(sensor->IsSensorTurnedOn(), c.turnedOn);
        EXPECT_EQ(sensor->FindMeasurement(2)->IsInternal(), c.internal);
        EXPECT_DOUBLE_EQ(sensor->GetFastestSamplePeriod(false, false), c.fastest);

        TestInterface interface(ZData::InterfaceType::None, false);
        interface.SetPreferredMeasurementColor(ZColor(0xff00ff00u));
        sensor->SetInterface(&interface);
        // The colour reaches measurement 2 through SetInterface, and only for the group 25 sensor.
        // The other sensors get the same interface and keep the zero colour.
        EXPECT_EQ(sensor->FindMeasurement(2)->HasColorPreference(), c.coloured && !c.internal);
        EXPECT_EQ(sensor->FindMeasurement(2)->GetPreferredColor(), ZColor(c.coloured ? 0xff00ff00u : 0u));
        EXPECT_FALSE(sensor->FindMeasurement(1)->HasColorPreference()); // internal: never coloured
        // The interface was declared after the sensor and is destroyed before it, so the sensor
        // must let go of it first.
        sensor->SetInterface(nullptr);
    }
}

// Rates, gain and name as the sensor element gives them, and the fallbacks when it does not.
TEST_F(OrvekSensorTest, RatesGainAndNameFallbacks) {
    // Each row leaves out something to show its fallback. Without a MaxRate the fastest period is
    // 0.1, and without a DefaultRate the default period is 0.1. A missing burst rate, or one of
    // "0s", takes the ordinary fastest period: 50Hz gives 0.02 for both. A gain of 5, below the
    // first power of ten, is index 0.
    const struct {
        const char *attributes;
        double defaultPeriod, fastest, fastestBurst;
        int gainIndex;
    } cases[] = {
        {R"(DefaultRate="20Hz" Gain="5")", 0.05, 0.1, 0.1, 0},
        {R"(MaxRate="1000Hz" MaxBurstRate="10000Hz" Gain="10")", 0.1, 0.001, 0.0001, 1},
        {R"(MaxRate="50Hz" MaxBurstRate="0s" Gain="1000")", 0.1, 0.02, 0.02, 3},
    };
    MessageCapture quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        const QByteArray xml =
            QStringLiteral(
                R"(<Sensor ID="7" %1><Measurement ID="1" Type="RawDigital" DataSize="2"/></Sensor>)")
                .arg(QLatin1String(c.attributes))
                .toUtf8();
        const auto sensor = Built(xml.constData());
        EXPECT_DOUBLE_EQ(sensor->GetDefaultSamplePeriod(), c.defaultPeriod);
        EXPECT_DOUBLE_EQ(sensor->GetFastestSamplePeriod(false, false), c.fastest);
        // The second argument asks for the burst period, which differs from the ordinary one only
        // in the row with a usable MaxBurstRate: 10000Hz gives 0.0001.
        EXPECT_DOUBLE_EQ(sensor->GetFastestSamplePeriod(false, true), c.fastestBurst);
        EXPECT_EQ(sensor->GetGainIndex(), c.gainIndex);
    }
    // Without a "Name" the catalogue's unknown-name text stays.
    EXPECT_TRUE(Built(R"(<Sensor ID="4001"/>)")->GetName().startsWith(QLatin1Char('?')));
}

// Renumbered ports: the sensor and its probe move to the new port, ports not named stay, and the
// measurements follow the new port's plug.
TEST_F(OrvekSensorTest, ReassignedInputChannels) {
    MessageCapture quiet;
    TestInterface interface(ZData::InterfaceType::None, false);
    // Declared before the sensor so that the ports outlive it, as the sensor keeps pointers to its
    // input channels.
    OrvekInterfaceChannel a(&interface), b(&interface), kept(&interface), unplugged(&interface);
    // This port detects plugs and nothing is plugged in yet, which makes a measurement moved to it
    // invalid.
    unplugged.SetPlugDetect(true);
    const auto sensor = Built(sProbe);
    sensor->AddInputChannel(&a);
    sensor->AddInputChannel(&kept);
    // Only the first port carries the sensor and the probe ID; the second is an input channel and
    // nothing more, so it shows what a reassignment leaves alone.
    a.SetSensor(sensor.get());
    a.SetDigitalProbeID(2001);
    using Channels = Quorv::InterfaceChannelCollection;

    // Lists of different sizes, or a port that is not one of ours, change nothing.
    EXPECT_FALSE(sensor->ReassignInputChannels(Channels{&a}, Channels{}));
    // Matching sizes are not enough: an empty renumbering is refused too.
    EXPECT_FALSE(sensor->ReassignInputChannels(Channels{}, Channels{}));
    EXPECT_FALSE(sensor->ReassignInputChannels(Channels{&a}, Channels{nullptr}));
    EXPECT_EQ(sensor->GetInputChannels(), (Channels{&a, &kept}));

    EXPECT_TRUE(sensor->ReassignInputChannels(Channels{&a}, Channels{&b}));
    // The new port takes the old one's position in the list, so the order of the inputs is kept.
    EXPECT_EQ(sensor->GetInputChannels(), (Channels{&b, &kept}));
    EXPECT_EQ(b.GetSensor(), sensor.get());
    EXPECT_EQ(b.GetDigitalProbeID(), 2001);
    // The old port is cleared of both sensor and probe ID, so the two ports do not claim the same
    // sensor.
    EXPECT_EQ(a.GetSensor(), nullptr);
    EXPECT_EQ(a.GetDigitalProbeID(), 0);
    EXPECT_FALSE(sensor->FindMeasurement(3)->IsValid()); // its validity bits still decide

    EXPECT_TRUE(sensor->ReassignInputChannels(Channels{&b}, Channels{&unplugged}));
    EXPECT_FALSE(sensor->FindMeasurement(3)->IsValid());
    // Plugging in comes before the last move, so that the sensor leaves a port that has reported a
    // plug.
    unplugged.SetSensorPluggedIn(true);
    EXPECT_TRUE(sensor->ReassignInputChannels(Channels{&unplugged}, Channels{&a}));
    // Nothing has been sampled, yet the measurement is now valid. Moving between two plain ports,
    // as from a to b above, left it invalid; leaving the plug-detecting port for a plain one makes
    // it valid.
    EXPECT_TRUE(sensor->FindMeasurement(3)->IsValid()); // off the plug-detecting port
    // The last move left the sensor on this port. The sensor is destroyed before the port, so the
    // port's pointer is cleared first.
    a.SetSensor(nullptr);
}

// A damaged datasheet's negative periods read as none.
TEST_F(OrvekSensorTest, NegativeRatesReadAsNone) {
    MessageCapture quiet;
    const auto sensor = Built(R"(<Sensor ID="7" DefaultRate="-5s" MaxRate="-20Hz" MinRate="-1s"
        MaxBurstRate="-2s"><Measurement ID="1" Type="RawDigital" DataSize="2"/></Sensor>)");
    // ReadRate returns -5 for "-5s", so the zero is not its doing but comes from how the sensor
    // takes the value over. Zero also differs from the 0.1 that a missing rate would give.
    EXPECT_EQ(sensor->GetDefaultSamplePeriod(), 0.0);
    EXPECT_EQ(sensor->GetFastestSamplePeriod(false, false), 0.0);
    EXPECT_EQ(sensor->GetFastestSamplePeriod(false, true), 0.0);
    EXPECT_EQ(sensor->GetSlowestSamplePeriod(), 0.0);
}

// The binary datasheets, imported as a device's memory would be, build sensors whose fields are
// those of the Python builder's record.
TEST_F(OrvekSensorTest, BuildsImportedBinaryDatasheets) {
    // Works out the expected period without ReadRate, so that a mistake there is not repeated in
    // the expectation. "25Hz" gives 1 / 25 = 0.04, "0Hz" gives 0, and otherwise the last character
    // is dropped as the unit.
    const auto period = [](const QString &rate) {
        if (rate.endsWith(QLatin1String("Hz"))) {
            const int hertz = rate.chopped(2).toInt();
            return hertz == 0 ? 0.0 : 1.0 / hertz;
        }
        return double(rate.chopped(1).toInt());
    };
    const QJsonObject all = DatasheetFixtures::AllExpected();
    int built = 0;
    for (const QString &name : all.keys()) {
        const QJsonObject record = all.value(name).toObject();
        // A record without an "error" field reads as 0 and so is built.
        if (record.value(QStringLiteral("error")).toDouble() != 0)
            continue; // refused by the import: nothing to build
        SCOPED_TRACE(name.toStdString());
        MessageCapture capture;
        const DatasheetFixtures::ExactBuffer bytes(DatasheetFixtures::Read(name));
        QDomDocument document;
        // Starts empty and is filled by the import. QDomElement is a handle to a shared node, so
        // the same variable can then be passed to the build.
        QDomElement element = document.createElement(QStringLiteral("Sensor"));
        document.appendChild(element);
        ASSERT_TRUE(DatasheetManager::instance()->ImportRawDS(name, bytes.View(), element));
        BuiltSensor sensor;
        ASSERT_TRUE(sensor.BuildFromDatasheet(element));
        ++built;

        const QJsonObject attributes = record.value(QStringLiteral("attributes")).toObject();
        // The record holds its attributes as text. A missing one gives an empty string, which
        // toInt turns into 0.
        const auto text = [&attributes](const char *key) {
            return attributes.value(QLatin1String(key)).toString();
        };
        EXPECT_EQ(sensor.GetID(), text("ID").toInt());
        EXPECT_EQ(sensor.GetClass(), text("Class").toInt());
        EXPECT_EQ(sensor.GetModel(), text("Model"));
        EXPECT_DOUBLE_EQ(sensor.GetDefaultSamplePeriod(), period(text("DefaultRate")));
        EXPECT_DOUBLE_EQ(sensor.GetSlowestSamplePeriod(), period(text("MinRate")));
        // These sensors have a fixed fastest period in place of the datasheet's MaxRate, as the
        // 3001 row of GroupsAndFixedIDsDecideTheBuild shows.
        if (!sensor.IsKQAnalogSensor()) {
            EXPECT_DOUBLE_EQ(sensor.GetFastestSamplePeriod(false, false), period(text("MaxRate")));
        }

        const QJsonArray measurements = record.value(QStringLiteral("measurements")).toArray();
        const OrvekMeasurementVector list = sensor.GetAllMeasurements();
        ASSERT_EQ(list.size(), measurements.size());
        // Adds up the expected raw bytes over the measurements, to be compared with the sensor's
        // own total after the loop.
        int rawSize = 0;
        QStringList names;
        for (int i = 0; i < measurements.size(); ++i) {
            const QJsonObject m = measurements[i].toObject();
            const auto field = [&m](const char *key) { return m.value(QLatin1String(key)); };
            SCOPED_TRACE(field("ID").toString().toStdString());
            const OrvekMeasurement *measurement = list[i];
            EXPECT_EQ(measurement->GetID(), field("ID").toString().toInt());
            // Internal, or hidden as a repeat of a name an earlier visible measurement has.
            const bool internal = field("Internal").toString() == QLatin1String("1");
            const QString measurementName = field("Name").toString();
            // The name is looked up before it is added below, so a measurement does not count as
            // its own repeat. Names of internal measurements are not added: with an internal "A"
            // followed by two visible ones, the first visible one stays visible and the second
            // becomes internal.
            EXPECT_EQ(measurement->IsInternal(), internal || (names.contains(measurementName)));
            if (!internal)
                names << measurementName;
            // The import keeps five decimals, nudging endings in 01 and 99 by one unit.
            EXPECT_NEAR(measurement->GetMinimum(), field("Minimum").toDouble(), 2e-5);
            EXPECT_NEAR(measurement->GetMaximum(), field("Maximum").toDouble(), 2e-5);
            // Raw fields: "Direct" is four bytes; a size outside 0-127 reads nothing.
            const QString type = field("Type").toString();
            const int dataSize = field("DataSize").toString().toInt();
            // Stays 0 for calculated measurements and constants. A raw size normally counts as it
            // is, so 2 gives 2, but 5 gives 4 and 200 gives 0.
            int expectedRaw = 0;
            if (type == QLatin1String("Direct"))
                expectedRaw = 4;
            else if (type.startsWith(QLatin1String("Raw")) && dataSize >= 0 && dataSize <= 127)
                expectedRaw = dataSize == 5 ? 4 : dataSize;
            EXPECT_EQ(measurement->GetMacro()->GetRawSize(), expectedRaw);
            rawSize += expectedRaw;
            QList<int> inputs;
            // Skipping empty parts matters for a measurement without inputs: its empty text must
            // give an empty list, not a list holding one 0.
            for (const QString &id : field("Inputs").toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                inputs << id.toInt();
            EXPECT_EQ(measurement->GetMacro()->GetInputIDs(), inputs);
        }
        EXPECT_EQ(sensor.GetRawSampleSize(), rawSize);
    }
    // Keeps the test from passing with nothing checked if the records were missing or nearly all
    // refused.
    EXPECT_GE(built, 4);
}

TEST_F(OrvekSensorTest, DefaultAndPreferredMeasurements) {
    // The first measurement that is not internal is the default, unless something overrides it.
    // Sensor 20010 takes its second one, or the first if it has no other, and IsDefaultMeas moves
    // the choice to the marked one. With NoDefaultMeas, or with only internal measurements, there
    // is none, written here as -1.
    const struct {
        const char *xml;
        int defaultID;
    } cases[] = {
        {R"(<Sensor ID="20010"><Measurement ID="1"/><Measurement ID="2"/></Sensor>)", 2},
        {R"(<Sensor ID="20010"><Measurement ID="1"/></Sensor>)", 1},
        {R"(<Sensor ID="30100"><Measurement ID="1"/><Measurement ID="2"/></Sensor>)", 1},
        {R"(<Sensor ID="7"><Measurement ID="1" Internal="1"/><Measurement ID="2"/></Sensor>)", 2},
        {R"(<Sensor ID="7"><Measurement ID="1"/><Measurement ID="2" IsDefaultMeas="1"/></Sensor>)", 2},
        {R"(<Sensor ID="7" NoDefaultMeas="1"><Measurement ID="1"/></Sensor>)", -1},
        {R"(<Sensor ID="7"><Measurement ID="1" Internal="1"/></Sensor>)", -1},
    };
    MessageCapture quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        const auto sensor = Built(c.xml);
        const QList<int> defaults = IDs(sensor->DefaultMeasurements());
        EXPECT_EQ(defaults, c.defaultID < 0 ? QList<int>() : QList<int>{c.defaultID});
    }
}

TEST_F(OrvekSensorTest, AnnouncesAddsAndRemovals) {
    MessageCapture quiet;
    Recorder recorder(mHardware);
    auto sensor = Built(sProbe);
    // The build itself announced nothing, as the list starts with "SensorAdded". The measurements
    // come between "Begin" and "End" in datasheet order, and the internal measurement 1 is left
    // out.
    sensor->SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(recorder.mEvents,
              (QStringList{"SensorAdded", "Begin", "Added 3", "Added 2", "Added 4", "Added 5", "End"}));

    recorder.mEvents.clear();
    // Setting a state or a name that the sensor already has raises no event, so only the two real
    // changes below are recorded.
    sensor->SetSensorTurnedOn(true); // already on
    sensor->SetName(QStringLiteral("Flow"));
    sensor->SetSensorTurnedOn(false);
    sensor->SetName(QStringLiteral("Other"));
    EXPECT_EQ(recorder.mEvents, (QStringList{"Off", "Name"}));

    recorder.mEvents.clear();
    // Unlike the announcement, removal also reports the internal measurement 1. Called this way it
    // keeps the measurement objects, which is why all five are still counted and can be restored
    // afterwards.
    sensor->RemoveAllMeasurements(true);
    EXPECT_EQ(recorder.mEvents,
              (QStringList{"Removed 3", "Removed 1", "Removed 2", "Removed 4", "Removed 5"}));
    EXPECT_EQ(sensor->GetAllMeasurements().size(), 5);
    recorder.mEvents.clear();
    sensor->RestoreAllMeasurements();
    EXPECT_EQ(recorder.mEvents, (QStringList{"Restored 3", "Restored 2", "Restored 4", "Restored 5"}));

    // Configuring a measurement off and back on.
    recorder.mEvents.clear();
    // The first call makes measurement 2 internal and disabled and raises one removal; the second
    // raises one addition. The unknown ID 99 is refused without an event.
    EXPECT_TRUE(sensor->ConfigureSensorMeasurmentEnabled(2, false, false, false, true));
    EXPECT_TRUE(sensor->FindMeasurement(2)->IsInternal());
    EXPECT_FALSE(sensor->FindMeasurement(2)->IsEnabled());
    EXPECT_TRUE(sensor->ConfigureSensorMeasurmentEnabled(2, true, true, false, false));
    EXPECT_FALSE(sensor->ConfigureSensorMeasurmentEnabled(99, true, true, false, false));
    EXPECT_EQ(recorder.mEvents, (QStringList{"Removed 2", "Added 2"}));

    // Deleting the sensor removes (and deletes) every measurement.
    recorder.mEvents.clear();
    // Done by hand while the recorder still exists, so the removals raised by the destructor can
    // be counted. The internal measurement is among the five.
    sensor.reset();
    EXPECT_EQ(recorder.mEvents.size(), 5);
}

TEST_F(OrvekSensorTest, RemovalQuery) {
    MessageCapture quiet;
    const auto sensor = Built(sProbe);
    // Without a handler the query keeps its initial answer, which is no.
    EXPECT_FALSE(sensor->CanRemoveSensor()); // nobody answers
    struct Answerer : ZEventHandlerHost {
        void OnQuery(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(true); }
    } answerer;
    mHardware.CanRemoveSensor.AddDelegate(
        ZTwoArgDelegate<Answerer, Answerer, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
            &answerer, &Answerer::OnQuery));
    EXPECT_TRUE(sensor->CanRemoveSensor());
    // The lock outweighs the handler, which still answers yes.
    sensor->SetRemovalLocked(true);
    EXPECT_FALSE(sensor->CanRemoveSensor());
}

TEST_F(OrvekSensorTest, FactoryCalibrationsFromSensorMemory) {
    MessageCapture quiet;
    const auto sensor = Built(R"(<Sensor ID="7">
        <Measurement ID="1" Type="RawDigital" DataSize="2"/>
        <Measurement ID="2" Type="FactoryCal" Inputs="1"/>
        <Measurement ID="3" Type="UserCal" Inputs="1"/>
        <Measurement ID="4" Type="FactoryCal" Inputs="2"/></Sensor>)");
    // Measurements 2 and 4 count; the user calibration between them does not.
    EXPECT_EQ(sensor->GetNumFactoryCalibrations(), 2);
    const QVector<double> values{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(sensor->ApplyFactoryCalibrations(-1, values));
    // The first argument is the number of calibrations, each taking four values, so three need 12
    // and only 8 are there. The refusal happens before anything is written, as the zero constant
    // below shows.
    EXPECT_FALSE(sensor->ApplyFactoryCalibrations(3, values)); // 12 values needed
    EXPECT_EQ(sensor->FindMeasurement(2)->GetMacro()->GetConstant(0), 0.0);
    EXPECT_TRUE(sensor->ApplyFactoryCalibrations(0, values));
    // The values are handed out in datasheet order: 1 to 4 go to measurement 2 and 5 to 8 to
    // measurement 4. The user calibration in between uses none up, so measurement 4 starts at 5.
    EXPECT_TRUE(sensor->ApplyFactoryCalibrations(2, values));
    EXPECT_EQ(sensor->FindMeasurement(2)->GetMacro()->GetConstant(3), 4.0);
    EXPECT_EQ(sensor->FindMeasurement(4)->GetMacro()->GetConstant(0), 5.0);
    EXPECT_EQ(sensor->FindMeasurement(3)->GetMacro()->GetConstant(0), 0.0); // a user calibration
}

TEST(OrvekMacroManager, OrderAndCycles) {
    struct Case {
        const char *name;
        QList<QList<int>> inputs; // per measurement ID 1, 2, ...
        bool built;
        QList<int> order;
    };
    // A measurement that reads itself is accepted, but one that takes part in a longer cycle is
    // left out and the build reports false. In "cycle", 1 and 2 wait for each other and only 3 is
    // listed. An input that no measurement has also gives false, though both measurements are
    // still listed. An empty set counts as a failure too.
    const Case cases[] = {
        {"inputs first", {{2}, {}, {1, 2}}, true, {2, 1, 3}},
        {"chain backwards", {{2}, {3}, {}}, true, {3, 2, 1}},
        {"reads itself", {{1}, {}}, true, {2, 1}},
        {"cycle", {{2}, {1}, {}}, false, {3}},
        {"unknown input", {{9}, {}}, false, {1, 2}},
        {"nothing", {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Owns the measurements, while the manager is given plain pointers. Both lists are
        // declared before the manager and therefore outlive it.
        std::vector<std::unique_ptr<OrvekMeasurement>> owned;
        QVector<OrvekMeasurement *> measurements;
        for (int i = 0; i < c.inputs.size(); ++i) {
            QStringList ids;
            for (int id : c.inputs[i])
                ids << QString::number(id);
            QDomDocument document;
            // The third measurement of "inputs first" becomes ID 3 with Inputs "1,2". The outer
            // element is there so that the measurement can be fetched as a child.
            document.setContent(
                QStringLiteral(R"(<S><Measurement ID="%1" Type="LinearConv" Inputs="%2"/></S>)")
                    .arg(i + 1)
                    .arg(ids.join(QLatin1Char(','))));
            owned.push_back(std::make_unique<OrvekMeasurement>());
            owned.back()->BuildFromDatasheet(document.documentElement().firstChildElement());
            measurements.append(owned.back().get());
        }
        OrvekMacroManager manager;
        EXPECT_EQ(manager.BuildMacroList(measurements), c.built);
        QList<int> order;
        for (const OrvekMeasurementMacro *macro : manager.GetMacroList())
            order << macro->GetMeasurement()->GetID();
        // Compared after failed builds as well, since the manager still lists the macros it could
        // place.
        EXPECT_EQ(order, c.order);
    }
}

TEST(OrvekMacroManager, ValidityBits) {
    std::vector<std::unique_ptr<OrvekMeasurement>> owned;
    QVector<OrvekMeasurement *> measurements;
    const char *elements[] = {
        R"(ID="1" Type="RawDigital" DataSize="2")", R"(ID="2" Type="LinearConv" Inputs="1")",
        R"(ID="3" Type="RawDigital" DataSize="1")", R"(ID="4" Type="LinearConv" Inputs="2")"};
    for (const char *attributes : elements) {
        QDomDocument document;
        document.setContent(QStringLiteral("<S><Measurement %1/></S>").arg(QLatin1String(attributes)));
        owned.push_back(std::make_unique<OrvekMeasurement>());
        owned.back()->BuildFromDatasheet(document.documentElement().firstChildElement());
        measurements.append(owned.back().get());
    }
    OrvekMacroManager manager;
    ASSERT_TRUE(manager.BuildMacroList(measurements));
    // Two bytes from measurement 1 and one from measurement 3.
    EXPECT_EQ(manager.GetRawSampleSize(), 3);
    EXPECT_EQ(manager.FindMacro(3), owned[2]->GetMacro());
    // Each bit stands for one raw measurement in order, so bit 0 is ID 1 and bit 1 is ID 3. Value
    // 1 affects 1, then 2 which reads it, then 4 which reads 2. Value 3 sets both bits, and the
    // two raw measurements come before the ones calculated from them. In -4 the two lowest bits
    // are clear, so its higher bits match no raw measurement and nothing is affected.
    const struct {
        int bits;
        QList<int> affected;
    } cases[] = {{0, {}}, {1, {1, 2, 4}}, {2, {3}}, {3, {1, 3, 2, 4}}, {-4, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        QVector<OrvekMeasurement *> result;
        // Succeeds even when no measurement is affected, so an empty result is not an error.
        EXPECT_TRUE(manager.GetAffectedMacrosFromValidityBits(c.bits, result));
        QList<int> ids;
        for (const OrvekMeasurement *m : result)
            ids << m->GetID();
        EXPECT_EQ(ids, c.affected);
    }
}
