#include "hardware/interfaces/QuadrelInterface.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/VYXInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/SensorComputation.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/QuadrelSimulator.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>

namespace {

constexpr auto sPorts = ZData::InterfaceType::Enum(10); // four ports, the last detects plugs

// Answers whether an unplugged sensor may go (nobody answering keeps it).
class RemovalAnswer : public ZEventHandlerHost {
public:
    explicit RemovalAnswer(OrvekHardware &hardware) {
        hardware.CanRemoveSensor.AddDelegate(
            ZTwoArgDelegate<RemovalAnswer, RemovalAnswer, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
                this, &RemovalAnswer::On));
    }
    void On(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(mRemovable); }
    bool mRemovable = false;
};

// A Quadrel interface on the fixture's four-port datasheet, on a simulated device, listed by the
// layer (which owns it).
class QuadrelInterfaceTest : public testing::Test {
protected:
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/channelsensors/"))));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(
            PrismTest::TestDataPath(QStringLiteral("/channelsensors/DatasheetStrings_enu.txt")));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mInterface = new QuadrelInterface(sPorts);
        ASSERT_EQ(mInterface->GetChannelList().size(), 4);
        mInterface->SetUsbDriver(mDevice.usb.get());
        ASSERT_TRUE(mHardware->AddInterface(mInterface));
    }
    void TearDown() override {
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    std::vector<std::string> Log() { return mDevice.simulator.Log(mDevice.key); }
    // Plugs a sensor into the port that detects plugs and lets the interface find it.
    OrvekSensor *Plug(int id) {
        mDevice.With([id](QuadrelSimulator::Device &d) {
            d.ports[3].present = true;
            d.ports[3].id = quint16(id);
        });
        mInterface->PollForConnections();
        return SensorAt(3);
    }
    OrvekSensor *SensorAt(int port) const { return mInterface->GetChannelList().at(port)->GetOrvekSensor(); }

    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    QuadrelUsbDevice mDevice{4};
    OrvekHardware *mHardware = nullptr;
    QuadrelInterface *mInterface = nullptr;
};

} // namespace

// Every Quadrel type has its row; type 6 builds the handheld logger.
TEST(QuadrelInterfaceRows, CreationTable) {
    QuadrelInterface::RegisterInterfaceClasses();
    for (int type : {3, 4, 5, 6, 7, 8, 16, 17, 21, 25, 26}) {
        SCOPED_TRACE(type);
        const InterfaceClassRow *row = InterfaceClassTable::Instance().Find(type);
        ASSERT_NE(row, nullptr);
        std::unique_ptr<OrvekInterface> created(row->mCreate(ZData::InterfaceType::Enum(type), {}));
        ASSERT_NE(dynamic_cast<QuadrelInterface *>(created.get()), nullptr);
        EXPECT_EQ(dynamic_cast<VYXInterface *>(created.get()) != nullptr, type == 6);
        EXPECT_EQ(row->mHandheldLogger, type == 6);
        EXPECT_EQ(created->GetInterfaceType(), type);
    }
}

// A plugged sensor is added once, its ID read four times; unplugged, it stays disconnected while
// the layer keeps it and goes once removal is allowed.
TEST_F(QuadrelInterfaceTest, DetectsSensorsOnPlugDetectPorts) {
    mDevice.With([](QuadrelSimulator::Device &d) {
        d.ports[3].present = true;
        d.ports[3].id = 5001;
        d.ports[1].present = true; // no plug detection there
        d.ports[1].id = 5001;
    });
    mDevice.simulator.ClearLog(mDevice.key);
    mInterface->PollForConnections();
    ASSERT_NE(SensorAt(3), nullptr);
    EXPECT_EQ(SensorAt(3)->GetID(), 5001);
    EXPECT_EQ(SensorAt(1), nullptr);
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "in 0x1 v0 i3 2"), 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), "in 0xf1 v0 i0 16"), 1);

    OrvekSensor *sensor = SensorAt(3);
    mDevice.simulator.ClearLog(mDevice.key);
    mInterface->PollForConnections(); // no change: no ID read
    log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "in 0x1 v0 i3 2"), 0);
    EXPECT_EQ(SensorAt(3), sensor);

    RemovalAnswer removal(*mHardware);
    mDevice.With([](QuadrelSimulator::Device &d) { d.ports[3].present = false; });
    mInterface->PollForConnections();
    EXPECT_EQ(SensorAt(3), sensor);
    EXPECT_FALSE(mInterface->GetChannelList().at(3)->IsSensorPluggedIn());

    mDevice.With([](QuadrelSimulator::Device &d) { d.ports[3].present = true; });
    mInterface->PollForConnections(); // plugged back: the same sensor
    EXPECT_EQ(SensorAt(3), sensor);
    EXPECT_TRUE(mInterface->GetChannelList().at(3)->IsSensorPluggedIn());

    removal.mRemovable = true;
    mDevice.With([](QuadrelSimulator::Device &d) { d.ports[3].present = false; });
    mInterface->PollForConnections();
    EXPECT_EQ(SensorAt(3), nullptr);
}

// Configuration, start words, the stream into the sensor's measurement and one error event per run.
TEST_F(QuadrelInterfaceTest, SamplesReachTheSensorAndErrorsAreReportedOnce) {
    mDevice.With([](QuadrelSimulator::Device &d) {
        d.ports[3].present = true;
        d.ports[3].id = 5008; // one 2-byte raw measurement
    });
    mInterface->PollForConnections();
    OrvekSensor *sensor = SensorAt(3);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetRawSampleSize(), 2);
    sensor->SetSensorTurnedOn(true);
    ASSERT_FALSE(sensor->SetSamplePeriod(0.1)); // false: applied
    ASSERT_DOUBLE_EQ(sensor->GetSamplePeriod(true), 0.1);
    mDevice.simulator.ClearLog(mDevice.key);
    ASSERT_TRUE(mInterface->PreStartSampling());
    EXPECT_EQ(mDevice.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex(),
              QByteArray("6400020000000100")); // 100 ms, 2 bytes, milliseconds
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    EXPECT_EQ(mDevice.With([](QuadrelSimulator::Device &d) { return d.startPayload; }).toHex(),
              QByteArray("fffffffffffffeff"));

    const quint16 samples[] = {10, 20, 30};
    mDevice.simulator.AddStream(mDevice.key, QuadrelSimulator::Block(3, QByteArray(reinterpret_cast<const char *>(samples), 6)));
    OrvekMeasurement *measurement = sensor->FindMeasurement(0);
    ASSERT_NE(measurement, nullptr);
    QuadrelDriver *driver = mInterface->GetQuadrelDriver();
    EXPECT_TRUE(mDevice.simulator.WaitUntilStreamTaken(mDevice.key, [&] { return !driver->IsSamplingActive(); }));
    mInterface->PollForData();
    EXPECT_EQ(measurement->GetMacro()->GetPoint().y, 30.0);

    ErrorLog errors(*mHardware);
    mDevice.simulator.AddStream(mDevice.key, QByteArray("\xC3\xF0", 2));
    EXPECT_TRUE(PollUntil([&] { return !driver->IsSamplingActive(); }));
    mInterface->PollForData();
    mInterface->PollForData();
    EXPECT_EQ(errors.mCodes, (std::vector<int>{3}));
    EXPECT_TRUE(mInterface->StopSampling());
}

// An interface removed with its sensors: its family's smart sensor is moved off by the interface
// (kept for undo when the layer may remove it, unconnected when it may not), any other sensor
// becomes unconnected, and no port keeps either.
TEST_F(QuadrelInterfaceTest, RemovedWithItsSensors) {
    RemovalAnswer removal(*mHardware);
    for (bool removable : {true, false}) {
        SCOPED_TRACE(removable);
        QuadrelInterface *interface = mInterface;
        if (!removable) { // the first interface is gone: a second one on the same device
            interface = new QuadrelInterface(sPorts);
            interface->SetUsbDriver(mDevice.usb.get());
            ASSERT_TRUE(mHardware->AddInterface(interface));
            mInterface = interface;
            mDevice.With([](QuadrelSimulator::Device &d) { d.ports[3].present = false; });
            mInterface->PollForConnections();
        }
        OrvekSensor *smart = Plug(5010);
        ASSERT_NE(smart, nullptr);
        ASSERT_TRUE(smart->IsQuadrelSensor());
        OrvekInterfaceChannel *port0 = interface->GetChannelList().at(0);
        OrvekSensor *thermo = interface->AddSensor(port0, 5001, false);
        ASSERT_NE(thermo, nullptr);
        ASSERT_FALSE(thermo->IsQuadrelSensor());

        removal.mRemovable = removable;
        Quorv::SensorChannelMap sensors;
        sensors.insert(smart, {interface->GetChannelList().at(3)});
        sensors.insert(thermo, {port0});
        mHardware->RemoveInterface(interface, sensors, true);

        EXPECT_FALSE(mHardware->GetInterfaces().contains(interface));
        EXPECT_EQ(mHardware->IsInRemovedList(smart), removable);
        const Quorv::SensorCollection unconnected = mHardware->GetUnconnectedSensors();
        EXPECT_EQ(unconnected.contains(smart), !removable);
        EXPECT_TRUE(unconnected.contains(thermo));
        for (OrvekInterfaceChannel *channel : interface->GetChannelList())
            EXPECT_EQ(channel->GetOrvekSensor(), nullptr);
        // Kept for undo, the smart sensor goes back to its port.
        if (removable) {
            ASSERT_TRUE(mHardware->RestoreSensor(smart));
            EXPECT_EQ(interface->GetChannelList().at(3)->GetOrvekSensor(), smart);
            EXPECT_FALSE(mHardware->IsInRemovedList(smart));
        }
    }
}

// The window, trigger time and first sample of a hardware trigger as Python computes them:
// period 0.01 s, 0.08 s before and 0.04 s after, the device triggered at sample 40.
const char *const sTriggerWindow = R"(
p, pre, post, position = 0.01, 0.08, 0.04, 40
print(int(pre / p), int(post / p), repr(p * (position - int(post / p))), position - int((pre + post) / p))
)";

// A hardware trigger: armed with its window in samples, watched as status bytes; once a byte has
// bit 0 set every channel stops, the trigger time and the first sample's index come from the
// device's trigger position, and the buffered burst reaches the sensor, complete.
TEST_F(QuadrelInterfaceTest, HardwareTriggerFetchesTheBurst) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(sTriggerWindow), &out)) << out.toStdString();
    const QList<QByteArray> window = out.trimmed().split(' ');
    ASSERT_EQ(window.size(), 4);
    const int pre = window[0].toInt(), post = window[1].toInt();

    QByteArray record(12, '\0');
    qToLittleEndian<qint32>(40, record.data() + 6);
    QByteArray burst;
    for (int i = 0; i < pre + post; ++i)
        burst.append(char(i + 1)).append(char(0));
    mDevice.With([&](QuadrelSimulator::Device &d) {
        d.ports[3].present = true;
        d.ports[3].id = 5009;
        d.ports[3].triggerRecord = record;
        d.ports[3].spiReply = burst;
    });
    mInterface->PollForConnections();
    OrvekSensor *sensor = SensorAt(3);
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(sensor->SupportsTrigger());
    sensor->SetSensorTurnedOn(true);
    ASSERT_FALSE(sensor->SetSamplePeriod(0.01));
    OrvekMeasurement *force = sensor->FindMeasurement(0);
    ASSERT_NE(force, nullptr);
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, force, true, 100.0, 0.08, 0.04));

    mDevice.simulator.ClearLog(mDevice.key);
    ASSERT_TRUE(mInterface->PreStartSampling());
    EXPECT_TRUE(trigger->IsUsingHardwareTrigger());
    // Threshold 100, the window, 0xFFFF, then raw input 0, armed, rising.
    QByteArray block(10, '\0');
    qToLittleEndian<quint16>(100, block.data());
    qToLittleEndian<quint16>(quint16(pre), block.data() + 2);
    qToLittleEndian<quint16>(quint16(post), block.data() + 4);
    qToLittleEndian<quint16>(0xFFFF, block.data() + 6);
    qToLittleEndian<quint16>(0x30, block.data() + 8);
    EXPECT_EQ(mDevice.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex(), block.toHex());
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "out 0xc6 v10 i3 10"), 2); // neutral, then armed
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    EXPECT_EQ(sensor->GetTriggerStartIndex(), -1);

    // Status bytes without bit 0: nothing happens.
    auto stream = [&](const QByteArray &status) {
        mDevice.simulator.AddStream(mDevice.key, QuadrelSimulator::Block(3, status));
        QuadrelDriver *driver = mInterface->GetQuadrelDriver();
        EXPECT_TRUE(mDevice.simulator.WaitUntilStreamTaken(mDevice.key, [&] { return !driver->IsSamplingActive(); }));
        mInterface->PollForData();
    };
    stream(QByteArray::fromHex("0002"));
    EXPECT_FALSE(trigger->IsTriggered());
    EXPECT_FALSE(sensor->IsBurstComplete());

    mDevice.simulator.ClearLog(mDevice.key);
    stream(QByteArray::fromHex("000103"));
    EXPECT_TRUE(trigger->IsTriggered());
    EXPECT_DOUBLE_EQ(trigger->GetTriggerTime(), window[2].toDouble());
    EXPECT_EQ(sensor->GetTriggerStartIndex(), window[3].toInt());
    log = Log();
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ(std::count(log.begin(), log.end(), "out 0x83 v0 i" + std::to_string(port) + " 0"), 1) << port;
    EXPECT_EQ(std::count(log.begin(), log.end(), "in 0xc6 v11 i3 12"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "in 0xc6 v0 i3 " + std::to_string(2 * (pre + post))), 1);
    // Command 12 asked for the burst: back by its length, then its length.
    QByteArray position(4, '\0');
    qToLittleEndian<quint16>(quint16(-2 * (pre + post)), position.data());
    qToLittleEndian<quint16>(quint16(2 * (pre + post)), position.data() + 2);
    EXPECT_EQ(mDevice.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex(), position.toHex());
    EXPECT_EQ(force->GetMacro()->GetPoint().y, double(pre + post)); // the burst's last sample
    EXPECT_TRUE(sensor->IsBurstComplete());
    EXPECT_TRUE(mInterface->StopSampling());
}

namespace {

// The adapters' streams and the event times they must give, built by Python's struct:
// 266 frames with counting inputs 0 and 2 (time base from a 0x10 event, blocked on inputs 1 and 3,
// then an overflow), 2055 records (unblocked on input 1, then on input 0 after one roll-over at
// t = 1000) and 1129 records (input 0 blocked, then unblocked, in 2 us units, plus a cut record).
const char *const sAdapterStreams = R"(
import struct
def ev(f, t): return struct.pack('<BH', f, t)
frame = bytes([0x0F, 4, 7]) + ev(0x10, 3) + ev(0x02 | 1 << 2 | 1, 1500) + ev(0x02 | 3 << 2 | 1, 4000) + ev(0, 0) * 2
overflow = bytes([0x0F, 0, 0]) + ev(0x20, 0) + ev(0, 0) * 4
base = 3 * 0.065536
first, second = 1500 / 1e6 + base, 4000 / 1e6 + base
print(frame.hex(), overflow.hex(), repr(second), repr(second - first))
r2055 = ev(0x0F, 0) + ev(0x0D, 500) + ev(0x10 | 0x0C, 1000)
first, second = 500 * 3e-6, 1000 * 3e-6 + 0.196608
print(r2055.hex(), repr(second), repr(second - first))
r1129 = struct.pack('<iBBB', 1000, 1, 0, 0) + struct.pack('<iBBB', 250000, 0, 0, 9) + struct.pack('<iBBB', 400123, 1, 0, 9) + b'\x01\x02\x03'
first, second = 250000 / 500000, 400123 / 500000
print(r1129.hex(), repr(second), repr(second - first))
)";

// Python's lines for the adapters' streams: {266, 2055, 1129}, each split at its spaces.
std::vector<QList<QByteArray>> AdapterStreams() {
    QByteArray out;
    if (!RunPython(QString::fromLatin1(sAdapterStreams), &out)) {
        ADD_FAILURE() << out.toStdString();
        return {};
    }
    std::vector<QList<QByteArray>> lines;
    for (const QByteArray &line : out.trimmed().split('\n'))
        lines.push_back(line.split(' '));
    return lines;
}

// The adapters on the port and the hardware layer's custom timers between their inputs.
class QuadrelAdapterTest : public QuadrelInterfaceTest {
protected:
    using Event = Quorv::DigitalTimer::EventType;

    void SetUp() override {
        QuadrelInterfaceTest::SetUp();
        mStreams = AdapterStreams();
        ASSERT_EQ(mStreams.size(), 3u);
    }
    // Plugs the adapter and finds the interface of adapters' inputs.
    OrvekSensor *PlugAdapter(int id) {
        OrvekSensor *adapter = Plug(id);
        mAdapters = mHardware->GetQuadrelDigitalInterface(false);
        return mAdapters && adapter && mAdapters->GetAdapterIndex(adapter) >= 0 ? adapter : nullptr;
    }
    bool Feed(OrvekSensor *adapter, const QByteArray &hex) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        return mAdapters->ProcessData(adapter, reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size(), false);
    }
    // A custom timer between two adapter inputs: its point is (time of the second event, the gap).
    OrvekMacroCustomTimer *Timer(OrvekSensor *adapter, int a, Event ea, int b, Event eb) {
        OrvekDigitalInterface *timers = mHardware->GetOrvekDigitalInterface();
        Quorv::ICustomTimer *created = timers ? timers->CreateCustomTimer(QStringLiteral("T")) : nullptr;
        if (!created)
            return nullptr;
        created->AppendEvent(mAdapters->GetInputChannel(adapter, a), ea);
        created->AppendEvent(mAdapters->GetInputChannel(adapter, b), eb);
        return dynamic_cast<OrvekMacroCustomTimer *>(created);
    }
    QByteArray LastOut() {
        return mDevice.With([](QuadrelSimulator::Device &d) { return d.lastOut; }).toHex();
    }

    std::vector<QList<QByteArray>> mStreams;
    QuadrelDigitalInterface *mAdapters = nullptr;
};

} // namespace

// A 266 with counting inputs 0 and 2 has 18-byte frames and mode 0x55; its events carry the frame's
// time base; a cut frame is not taken; an overflow event raises error 3; an adapter without record
// is not decoded.
TEST_F(QuadrelAdapterTest, Frames266) {
    const QList<QByteArray> &stream = mStreams[0];
    OrvekSensor *gates = PlugAdapter(266);
    ASSERT_NE(gates, nullptr);
    ASSERT_NE(mAdapters->AddSensor(mAdapters->GetInputChannel(gates, 0), 5005, false), nullptr);
    ASSERT_NE(mAdapters->AddSensor(mAdapters->GetInputChannel(gates, 2), 5005, false), nullptr);
    OrvekMacroCustomTimer *between = Timer(gates, 1, Event::Blocked, 3, Event::Blocked);
    ASSERT_NE(between, nullptr);
    ASSERT_TRUE(mAdapters->PreStartSampling());
    // Input 1 is a timer's and input 3 is empty: neither 0x100 nor 0x200 over the counting bits.
    EXPECT_EQ(LastOut(), QByteArray("095500"));
    EXPECT_EQ(QByteArray::fromHex(stream[0]).size(), 18);

    EXPECT_FALSE(mAdapters->ProcessData(gates, nullptr, 0, false));
    ASSERT_TRUE(Feed(gates, stream[0].left(34))); // a byte short of a frame
    EXPECT_FALSE(between->IsValid());
    ASSERT_TRUE(Feed(gates, stream[0]));
    ASSERT_TRUE(between->IsValid());
    EXPECT_DOUBLE_EQ(between->GetPoint().x, stream[2].toDouble());
    EXPECT_DOUBLE_EQ(between->GetPoint().y, stream[3].toDouble());

    ErrorLog errors(*mHardware);
    ASSERT_TRUE(Feed(gates, stream[1]));
    EXPECT_EQ(errors.mCodes, std::vector<int>{3});

    OrvekSensor stranger;
    EXPECT_FALSE(Feed(&stranger, mStreams[2][0]));
}

// On a 2055 a roll-over adds 0.196608 s: t = 1000 after one is 0.199608 s.
TEST_F(QuadrelAdapterTest, RollOver2055) {
    const QList<QByteArray> &stream = mStreams[1];
    OrvekSensor *gates = PlugAdapter(2055);
    ASSERT_NE(gates, nullptr);
    OrvekMacroCustomTimer *between = Timer(gates, 1, Event::Unblocked, 0, Event::Unblocked);
    ASSERT_NE(between, nullptr);
    ASSERT_TRUE(mAdapters->PreStartSampling());
    EXPECT_EQ(LastOut(), QByteArray("090300")); // mode 3: a timer uses input 1
    ASSERT_TRUE(Feed(gates, stream[0]));
    ASSERT_TRUE(between->IsValid());
    EXPECT_DOUBLE_EQ(between->GetPoint().x, stream[1].toDouble());
    EXPECT_DOUBLE_EQ(between->GetPoint().y, stream[2].toDouble());
    EXPECT_NEAR(between->GetPoint().x, 0.199608, 1e-12);
}

// A 1129's 7-byte records: edges of input 0 at the records' 2 us times; the cut record at the end
// is not taken.
TEST_F(QuadrelAdapterTest, Edges1129) {
    const QList<QByteArray> &stream = mStreams[2];
    OrvekSensor *adapter = PlugAdapter(1129);
    ASSERT_NE(adapter, nullptr);
    OrvekMacroCustomTimer *gate = Timer(adapter, 0, Event::Blocked, 0, Event::Unblocked);
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(mAdapters->PreStartSampling());
    EXPECT_EQ(LastOut(), QByteArray("0901")); // mode 1, one byte
    ASSERT_TRUE(Feed(adapter, stream[0].left(12))); // shorter than one record
    EXPECT_FALSE(gate->IsValid());
    ASSERT_TRUE(Feed(adapter, stream[0]));
    ASSERT_TRUE(gate->IsValid());
    EXPECT_DOUBLE_EQ(gate->GetPoint().x, stream[1].toDouble());
    EXPECT_DOUBLE_EQ(gate->GetPoint().y, stream[2].toDouble());
}

namespace {

// A Trekkon's files built by Python's struct: a data-sheet file naming sensor 5001 and four logs:
// a run with text, values (a measurement the sensor lacks, an infinity), an unknown tag,
// calibration and a last time stamp giving its end; a run stamped in hundredths (no end time); a
// file over 0x20000 bytes; a file without time stamps whose raw block runs past its end. Then the
// runs' start and end times from datetime.
const char *const sTrekkonFiles = R"(
import struct
from datetime import datetime, timedelta
def blk(tag, body): return struct.pack('<HH', tag, len(body)) + body
def stamp(s, ms): return blk(2, struct.pack('<IH', s, ms))
def when(s): return (datetime(2000, 1, 1) + timedelta(seconds=s)).isoformat(timespec='milliseconds')
t1, t2 = 11 * 86400 + 5 * 3600 + 7, 20 * 86400 + 59
log1 = (blk(1, b'Lab 3\0') + stamp(t1, 250) + blk(3, struct.pack('<HB', 5001, 0)) + blk(4, struct.pack('<f', 0.5))
        + blk(5, b'\x01' + struct.pack('<Hf', 0, 21.5) + struct.pack('<Hf', 7, 3.0) + struct.pack('<Hf', 1, 294.5))
        + stamp(t1 + 2, 750) + blk(5, b'\x02' + struct.pack('<Hd', 0, float('inf'))) + blk(0x42, b'abc')
        + blk(6, struct.pack('<Hii', 0, int(1.5 * 65536), int(-2.25 * 65536))) + stamp(t1 + 10, 500))
log2 = blk(2, struct.pack('<IB', t2, 40)) + blk(3, struct.pack('<HB', 5001, 0))
log3 = bytes(0x20001)
log4 = blk(9, struct.pack('<H', 1)) + struct.pack('<HI', 0x8001, 100) + b'\x01\x02'
print(struct.pack('<HH', 5001, 0).hex(), log1.hex(), log2.hex(), log3.hex(), log4.hex())
print(when(t1 + 0.25), when(t1 + 10.5), when(t2 + 0.4), when(0))
)";


} // namespace

// Attached, a Trekkon's logs replay as runs through the sensor its data-sheet file names: start
// and end times from the 2000-01-01 base, values as points of the current time, calibration
// coefficients; an oversized file is skipped; a refused download replays nothing.
TEST_F(QuadrelInterfaceTest, TrekkonLogsReplayAsRuns) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(sTrekkonFiles), &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QList<QByteArray> files = lines[0].split(' ');
    const QList<QByteArray> times = lines[1].split(' ');
    ASSERT_EQ(files.size(), 5);
    QuadrelUsbDevice trekkon(3, 2);
    trekkon.With([&](QuadrelSimulator::Device &d) {
        d.datasheetFiles = {QByteArray::fromHex(files[0])};
        for (int i = 1; i < 5; ++i)
            d.logFiles << QByteArray::fromHex(files[i]);
    });
    // The logged sensor, already known to the layer as unconnected: the replay finds it.
    OrvekSensor *thermo = mHardware->CreateSensor(5001);
    ASSERT_NE(thermo, nullptr);
    mHardware->AddUnconnectedSensor(thermo);
    StreamRecorder celsius(thermo->FindMeasurement(0));
    StreamRecorder kelvin(thermo->FindMeasurement(1));
    LoggedRuns runs(*mHardware);

    QuadrelInterface logger(sPorts);
    ASSERT_TRUE(logger.SetUsbDriver(trekkon.usb.get()));
    auto text = [](const QByteArray &time) { return QString::fromLatin1(time); };
    EXPECT_EQ(runs.mRuns, (QStringList{QStringLiteral("start %1 %2 1").arg(text(times[0]), text(times[1])),
                                       QStringLiteral("end"),
                                       QStringLiteral("start %1 %2 1").arg(text(times[2]), text(times[3])),
                                       QStringLiteral("end"), QStringLiteral("end")}));
    EXPECT_EQ(celsius.Values(), (std::vector<double>{21.5, DBL_MAX}));
    EXPECT_EQ(celsius.Times(), (std::vector<double>{0.0, 2.5}));
    EXPECT_EQ(kelvin.Values(), std::vector<double>{294.5});
    OrvekMeasurementMacro *macro = thermo->FindMeasurement(0)->GetMacro();
    EXPECT_EQ(macro->GetCalibrationCoefficient(0), 1.5);
    EXPECT_EQ(macro->GetCalibrationCoefficient(1), -2.25);
    EXPECT_TRUE(mHardware->GetUnconnectedSensors().contains(thermo)); // still the layer's
    EXPECT_EQ(mHardware->GetUnconnectedSensors().size(), 1);

    // Refused: nothing replays; the answer is asked again on every attach.
    runs.mAccept = false;
    runs.mRuns.clear();
    ASSERT_TRUE(logger.SetUsbDriver(nullptr));
    ASSERT_TRUE(logger.SetUsbDriver(trekkon.usb.get()));
    EXPECT_EQ(runs.mQueries, 2);
    EXPECT_TRUE(runs.mRuns.isEmpty());
    EXPECT_FALSE(logger.RetrieveLoggedTrekkonData());
    logger.SetUsbDriver(nullptr);
}

// Sample periods are cut to what the device supports.
TEST_F(QuadrelInterfaceTest, ValidatesSamplePeriods) {
    mDevice.With([](QuadrelSimulator::Device &d) {
        d.ports[3].present = true;
        d.ports[3].id = 5001;
    });
    mInterface->PollForConnections();
    OrvekSensor *sensor = SensorAt(3);
    ASSERT_NE(sensor, nullptr);
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(sensor, 0.0123456, false), 0.012);
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(sensor, 0.0001, false), 0.001);
    EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(nullptr, 1.0, false), 0.0);
}

// The logger's paths on both sides; names that would leave the destination folder are refused.
TEST(VYXInterfacePaths, BuildsAndRefuses) {
    VYXInterface vyx;
    EXPECT_EQ(vyx.GetFullFilePathForVYX(QStringLiteral("__ram"), QStringLiteral("Run 1.VYX")),
              QStringLiteral("\\\\__ram\\experiments\\Run 1"));
    EXPECT_EQ(vyx.GetFullFilePathForVYX(QStringLiteral("__ram"), QStringLiteral("Run 1.txt")), QString());
    EXPECT_EQ(vyx.GetFullFilePathForComputer(QStringLiteral("C:\\data"), QStringLiteral("a")),
              QStringLiteral("C:/data/a.vyx"));
    for (const char *name : {"../x", "a/b", "a\\b", "..", "C:x", ""})
        EXPECT_FALSE(VYXInterface::IsSafeLoggerName(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(VYXInterface::IsSafeLoggerName(QStringLiteral("Run 1")));
    EXPECT_FALSE(vyx.DownloadVYXFile(QStringLiteral("__ram"), QStringLiteral("x"), QStringLiteral("/tmp"), true));
}

// Listing, download (1025 bytes in two pieces, an older longer file replaced) and upload round trip.
TEST(VYXInterfaceFiles, ListDownloadUpload) {
    QuadrelUsbDevice device(6);
    const QByteArray content = QByteArray(1025, 'v').append("\nline two\n");
    device.With([&](QuadrelSimulator::Device &d) {
        d.files[QStringLiteral("\\\\__ram\\experiments\\Run 1")] = content;
        d.files[QStringLiteral("\\\\__ram\\experiments\\Zero")] = QByteArray();
        d.files[QStringLiteral("\\\\__ram\\experiments\\..\\evil")] = "x";
    });
    VYXInterface vyx;
    vyx.SetUsbDriver(device.usb.get());
    QList<QString> names;
    vyx.GetFileList(QStringLiteral("__ram"), names);
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("Run 1"), QStringLiteral("Zero")}));

    QTemporaryDir dir;
    const QString local = dir.path() + QStringLiteral("/Run 1.vyx");
    {
        QFile older(local);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write(QByteArray(5000, 'o'));
    }
    ASSERT_TRUE(vyx.DownloadVYXFile(QStringLiteral("__ram"), QStringLiteral("Run 1"), dir.path(), true));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    file.close();
    EXPECT_FALSE(vyx.DownloadVYXFile(QStringLiteral("__ram"), QStringLiteral("Zero"), dir.path(), true));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Zero.vyx")));
    EXPECT_FALSE(vyx.DownloadVYXFile(QStringLiteral("__ram"), QStringLiteral("..\\evil"), dir.path(), true));

    // Upload replaces the logger's file; a missing local file fails and creates nothing.
    device.With([](QuadrelSimulator::Device &d) { d.files[QStringLiteral("\\\\__ram\\experiments\\Run 1")] = "old"; });
    ASSERT_TRUE(vyx.UploadVYXFile(QStringLiteral("__ram"), QStringLiteral("Run 1.vyx"), dir.path()));
    EXPECT_EQ(device.With([](QuadrelSimulator::Device &d) { return d.files[QStringLiteral("\\\\__ram\\experiments\\Run 1")]; }),
              content);
    EXPECT_FALSE(vyx.UploadVYXFile(QStringLiteral("__ram"), QStringLiteral("Missing.vyx"), dir.path()));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Missing.vyx")));
    EXPECT_TRUE(vyx.CheckFileExistsOnVYX(QStringLiteral("\\\\__ram\\experiments\\Run 1")));
    EXPECT_TRUE(vyx.DeleteVYXFile(QStringLiteral("__ram"), QStringLiteral("Run 1")));
    EXPECT_FALSE(vyx.CheckFileExistsOnVYX(QStringLiteral("\\\\__ram\\experiments\\Run 1")));
    vyx.SetUsbDriver(nullptr);
    EXPECT_FALSE(device.With([](QuadrelSimulator::Device &d) { return d.hostControls; }));
}
