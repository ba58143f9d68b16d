/*
 * Drives UX930Interface, as the UX930 (type 13) and as the UX640 (type 22), against a simulated
 * USB device. The streaming tests share one path: a device, an interface on it in the layer,
 * sensors on its channels, PreStartSampling to send the configuration, StartSampling, then
 * scripted blocks that the driver's thread takes and a poll decodes. Results are read from the
 * measurements and from the simulator's log of requests and parameters. Expected values are worked
 * by hand or by Python, so the decoding is not checked against itself. The layer owns the
 * interfaces, while the fixture keeps the devices alive beyond them.
 */
#include "hardware/interfaces/UX930Interface.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/DFGInterface.h"
#include "hardware/interfaces/OnBoardSensorInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/universal/UX930Driver.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/SensorComputation.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"
#include "support/UniversalSimulator.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

// Replaces the shared datasheet catalogue by the one in the folder; releasing first keeps sheets
// of an earlier test out. A failed ASSERT leaves only this helper, so the caller goes on with the
// failure recorded.
void LoadCatalogue(const QString &folder) {
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
}

// Packs the values as 16-bit little-endian words whatever the byte order of the host. A value
// outside 16 bits keeps its low half; 5101, which is 0x13ED, becomes the bytes ed 13.
QByteArray LE16s(const std::vector<int> &values) {
    QByteArray bytes(int(values.size()) * 2, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<quint16>(quint16(values[i]), bytes.data() + 2 * i);
    return bytes;
}

// Packs the values as 32-bit little-endian words. They come as 64-bit numbers so that unsigned
// words such as 0xFC000000 and negative ones such as -1234 fit in one list; the mask keeps the low
// 32 bits, so -1 becomes four ff bytes.
QByteArray LE32s(const std::vector<qint64> &values) {
    QByteArray bytes(int(values.size()) * 4, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<quint32>(quint32(values[i] & 0xFFFFFFFF), bytes.data() + 4 * i);
    return bytes;
}

// Notes the layer's digital events as (channel index, value).
class DigitalEvents : public ZEventHandlerHost {
public:
    explicit DigitalEvents(OrvekHardware &hardware) {
        hardware.DigitalEvent.AddDelegate(
            ZTwoArgDelegate<DigitalEvents, DigitalEvents, Quorv::IQuorv &, Quorv::DigitalEventArgs &>(
                this, &DigitalEvents::On));
    }
    // Keeps the channel index alone, so two edges on one channel show as the same index twice.
    void On(Quorv::IQuorv &, Quorv::DigitalEventArgs &args) { mChannels.push_back(args.GetChannelIndex()); }
    std::vector<int> mChannels;
};

// A universal interface of the model on a simulated device, listed by the layer (which owns it).
class UniversalTest : public testing::Test {
protected:
    void SetUp() override {
        // The catalogue has to be there before sensors are put on channels, since they are made
        // from its sheets by ID. TearDown goes the other way round and releases it after the layer
        // has stopped.
        LoadCatalogue(PrismTest::TestDataPath(QStringLiteral("/universal/")));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
    }
    void TearDown() override {
        // The recorders are tied to measurements that go away with the layer's interfaces, so they
        // are dropped before the layer stops.
        mRecorders.clear();
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    // A device of the model; it lives until the layer has let go of its interface.
    UniversalUsbDevice &Device(int type) {
        // Type 13 is simulated as 12 and any other type as 14. The vector holds pointers, so a
        // reference handed out earlier stays valid when the vector grows.
        mDevices.push_back(std::make_unique<UniversalUsbDevice>(type == 13 ? 12 : 14));
        return *mDevices.back();
    }
    // The interface gets a plain pointer to the device's driver, and the layer owns the interface
    // once it is added. A test therefore does not delete it, but calls RemoveInterface or leaves
    // it to TearDown.
    UX930Interface *Make(int type, UniversalUsbDevice &device) {
        auto *interface = new UX930Interface(ZData::InterfaceType::Enum(type));
        interface->SetUsbDriver(device.usb.get());
        EXPECT_TRUE(mHardware->AddInterface(interface));
        return interface;
    }
    OrvekSensor *Put(UX930Interface *interface, int channel, int id) {
        OrvekSensor *sensor = interface->AddSensor(interface->GetChannelList().at(channel), id, false);
        // The check records a failure but lets the test go on, so the caller can get null here
        // when no sensor of this ID could be made for the channel.
        EXPECT_NE(sensor, nullptr) << "sensor " << id << " on " << channel;
        if (sensor)
            sensor->SetSensorTurnedOn(true);
        return sensor;
    }
    // Records every measurement of the sensor; call after PreStartSampling sized the queues.
    void Record(OrvekSensor *sensor) {
        for (OrvekMeasurement *measurement : sensor->GetAllMeasurements())
            mRecorders[measurement] = std::make_unique<StreamRecorder>(measurement);
    }
    std::vector<double> Values(OrvekSensor *sensor, int measurement = 0) {
        // A measurement without a recorder gives an empty list, not an error, so a forgotten
        // Record shows up as a wrong number of values.
        auto it = mRecorders.find(sensor->FindMeasurement(measurement));
        return it == mRecorders.end() ? std::vector<double>() : it->second->Values();
    }
    // Lets the driver's thread queue every scripted read, then polls.
    void Pump(UniversalUsbDevice &device, UX930Interface *interface) {
        // The wait also ends once the driver has stopped sampling, because a stopped driver takes
        // nothing more from the script. The cases that stop or unplug the device in mid-stream
        // depend on this.
        EXPECT_TRUE(device.simulator.WaitUntilStreamTaken([&] { return !interface->GetDriver()->IsSampling(); }));
        interface->PollForData();
    }

    // Declared first so that it is destroyed last: the seams further down stop the layer when they
    // go, and until then its interfaces still point to these drivers.
    std::vector<std::unique_ptr<UniversalUsbDevice>> mDevices;
    CallLog mLog;
    HardwareFixtureSeams mSeams{&mLog};
    OrvekHardware *mHardware = nullptr;
    // Keyed by the measurement's address, so a sensor with two measurements has two recorders.
    std::map<OrvekMeasurement *, std::unique_ptr<StreamRecorder>> mRecorders;
};

} // namespace

// The creation table builds each class from the shipped layouts, with the UX930 family's flags.
TEST(UniversalInterfaceRows, CreationTableAndShippedLayouts) {
    // Uses the catalogue that the program ships, not the fixture's test data, because the channel
    // counts below are those of the shipped layouts.
    LoadCatalogue(PrismTest::SourcePath(QStringLiteral("/resources/Sensors/")));
    // The test registers the classes itself, so that their rows can be found without a running
    // layer.
    UX930Interface::RegisterInterfaceClasses();
    DFGInterface::RegisterInterfaceClass();
    OnBoardSensorInterface::RegisterInterfaceClass();
    struct Case { int type; int channels; int outputs; int quadrel, analog, digital; };
    // The last three numbers cover only part of a type's channels: type 13 has 4 + 7 + 12 = 23 of
    // these kinds among its 52.
    const Case cases[] = {{13, 52, 3, 4, 7, 12}, {22, 14, 1, 2, 2, 2}, {11, 1, 1, 0, 0, 0}, {23, 5, 0, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const InterfaceClassRow *row = InterfaceClassTable::Instance().Find(c.type);
        ASSERT_NE(row, nullptr);
        std::unique_ptr<OrvekInterface> created(row->mCreate(ZData::InterfaceType::Enum(c.type), {}));
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetInterfaceType(), c.type);
        EXPECT_EQ(row->mKT410OrUX930Family, c.type == 13 || c.type == 22);
        EXPECT_EQ(row->mCompatibility == InterfaceCompatibility::UX930, c.type == 13 || c.type == 22);
        EXPECT_EQ(created->GetChannelList().size(), c.channels);
        EXPECT_EQ(created->Outputs().size(), c.outputs);
        int quadrel = 0, analog = 0, digital = 0;
        for (OrvekInterfaceChannel *channel : created->GetChannelList()) {
            // Each comparison adds 0 or 1, so a channel of some other kind leaves the three counts
            // as they are.
            quadrel += channel->GetChannelType() == Quorv::ChannelType::Quadrel;
            analog += channel->GetChannelType() == Quorv::ChannelType::KQAnalog;
            digital += channel->GetChannelType() == Quorv::ChannelType::KQDigital;
        }
        EXPECT_EQ(quadrel, c.quadrel);
        EXPECT_EQ(analog, c.analog);
        EXPECT_EQ(digital, c.digital);
        if (c.type == 13) {
            // The cast relies on the table's row for type 13 creating a UX930Interface.
            auto *ux = static_cast<UX930Interface *>(created.get());
            EXPECT_EQ(ux->GetExpansionPortChannelBase(), 27);
            EXPECT_TRUE(ux->GetChannelList().at(27)->Is930ExpansionPortDigitalChannel());
            EXPECT_TRUE(ux->GetChannelList().at(4)->HasPlugDetect());
            EXPECT_TRUE(ux->GetChannelList().at(23)->HasPlugDetect());
        }
    }
    DatasheetManager::ReleaseInstance();
}

// On type 13 the list goes in pairs, the first entry of a pair read by converter 0 and the second
// by converter 1, and 22 (0x16) fills a half that no sensor needs: channel 9 alone gives 22, 9.
// Channel 11 brings 14 along as its partner. Type 22 gets no filler, so a list of one entry is
// possible there.
TEST_F(UniversalTest, AnalogSourceLists) {
    struct Case { int type; std::vector<std::pair<int, int>> sensors; QByteArray list; };
    const Case cases[] = {
        {13, {{4, 6001}, {11, 20302}}, QByteArray("\x0b\x0e\x04\x16", 4)},
        {13, {{9, 20300}}, QByteArray("\x16\x09", 2)},
        {13, {{4, 6001}, {5, 6001}, {6, 6001}, {7, 6001}}, QByteArray("\x07\x04\x05\x06", 4)},
        {13, {{8, 20300}, {9, 20300}, {10, 20300}, {12, 20300}, {13, 20300}},
         QByteArray("\x0c\x0d\x08\x09\x16\x0a", 6)},
        {13, {{41, 20304}}, QByteArray("\x04\x16", 2)}, // a derived channel brings its source
        {13, {}, QByteArray()},
        {22, {{2, 6001}, {5, 20305}}, QByteArray("\x02\x05", 2)},
        {22, {{11, 20304}}, QByteArray("\x03", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.list.toHex().constData());
        UniversalUsbDevice &device = Device(c.type);
        UX930Interface *interface = Make(c.type, device);
        for (auto [channel, id] : c.sensors)
            Put(interface, channel, id);
        // Called directly, as the list depends only on the sensors present and nothing has to be
        // sent to the device for it.
        interface->BuildAnalogSourceList();
        EXPECT_EQ(interface->GetAnalogSourceList().toHex(), c.list.toHex());
        // Ends the case's interface, so that the next case starts with a layer that does not list
        // it.
        mHardware->RemoveInterface(interface, false, false);
    }
}

TEST_F(UniversalTest, ConverterTimingOfPeriods) {
    UX930Interface *big = Make(13, Device(13));
    UX930Interface *small = Make(22, Device(22));
    // On the UX930 n counts converter pairs, and the clock is what remains of the period after
    // pairs and sub-samples: 1 ms over 2 pairs and 200 sub-samples is 1000000 / 400 = 2500 ns, and
    // 100 µs over 1 pair and 20 sub-samples is 5000 ns. The 2 s case is not divided this way; it
    // runs one sub-sample at 10000 ns.
    struct Case { UX930Interface *interface; std::vector<int> sources; double period; int n; bool up;
                  double result; int subSamples; int clockNs; };
    const Case cases[] = {
        {big, {}, 0.001, 2, false, 0.001, 200, 2500},
        {big, {}, 0.0001, 1, false, 0.0001, 20, 5000},
        {big, {}, 3e-7, 3, false, 1e-6, 1, 250}, // three pairs run as four; at least 1 µs
        {big, {}, 2.0, 1, false, 2.0, 1, 10000},
        {small, {2, 3}, 0.0001, 1, false, 0.0001, 10, -1},
        {small, {2}, 0.00002, 0, false, 0.00002, 1, -1},
        {small, {2}, 0.0000005, 0, false, 0.0000005, 1, -1},
        {small, {2, 4}, 0.0000015, 1, false, 0.000002, 1, -1}, // same parity: floor 2 µs
        {small, {2, 3, 4, 5}, 0.000025, 2, true, 0.00004, 1, -1}, // 26 µs rounds to 40
        {small, {2, 3, 4, 5}, 0.000025, 2, false, 0.00002, 1, -1}, // 24 µs becomes 20
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " n=" << c.n);
        // The cases share the two interfaces, so the sensors of the case before have to go, or
        // they would stay in the source list.
        for (OrvekInterfaceChannel *channel : c.interface->GetChannelList())
            if (channel->GetOrvekSensor())
                c.interface->RemoveSensor(channel, false, false, nullptr);
        for (int channel : c.sources)
            Put(c.interface, channel, channel == 5 ? 20305 : channel == 4 ? 20300 : 6001);
        // The timing looks at the sources as well as at n: channel 2 alone may run at 0.5 µs,
        // while 2 and 4 together get no less than 2 µs. The list is therefore rebuilt after the
        // sensors change.
        c.interface->BuildAnalogSourceList();
        // Both start at -1, which is also what the UX640 cases expect for the clock, since no
        // clock is reported there.
        int subSamples = -1, clockNs = -1;
        const double got = c.interface->GetValidKQSamplePeriod(c.period, c.n, c.up, &subSamples, &clockNs);
        // The tolerance is absolute and has to lie far below the shortest period in the table, 0.5
        // µs.
        EXPECT_NEAR(got, c.result, 1e-15);
        EXPECT_EQ(subSamples, c.subSamples);
        EXPECT_EQ(clockNs, c.clockNs);
    }
    // A period of 0 stays 0, and the two outputs may be null when a caller wants only the period.
    EXPECT_EQ(big->GetValidKQSamplePeriod(0.0, 2, false, nullptr, nullptr), 0.0);
}

// Volts of seeded random analog blocks, with both converter offsets, gains and the UX640's
// current offset, against numpy doing the conversion and the pair alignment.
TEST_F(UniversalTest, AnalogVoltsMatchNumpy) {
    // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    std::mt19937 random(117);
    QJsonArray cases;
    // Keeps what a trial needs for its later comparison: the trials are built first, then decoded,
    // and numpy is asked once for the whole set.
    struct Run { UniversalUsbDevice *device; UX930Interface *interface; std::map<int, OrvekSensor *> sensors; };
    std::vector<Run> runs;
    for (int trial = 0; trial < 8; ++trial) {
        // Trials 3 and 7 run on the UX640, the other six on the UX930.
        const bool big = trial % 4 != 3;
        const int type = big ? 13 : 22;
        UniversalUsbDevice &device = Device(type);
        // A word of 8192000 means no offset, as 10 - 8192000 * 20 / 16384000 = 0. The first word
        // lies at or above it and gives 0 down to about -0.049 V, the second at or below it and
        // gives 0 up to about +0.049 V, so mixing up the converters would show.
        const quint32 word0 = 8192000 + random() % 40000, word1 = 8192000 - random() % 40000;
        QByteArray cal(104, '\0');
        qToLittleEndian<quint32>(word0, cal.data());
        qToLittleEndian<quint32>(word1, cal.data() + 4);
        QByteArray flash(48, '\0');
        qToLittleEndian<quint32>(0xC0EDBABE, flash.data());
        qToLittleEndian<quint32>(48, flash.data() + 4);
        // In order: the offsets for even and odd places in the source list, a value that does not
        // enter the conversion, and the offset of the output current on channel 5. That is why
        // numpy is later given numbers 0, 1 and 3 only.
        const double offsets[4] = {0.0123, -0.0456, 0.002, 0.0789};
        memcpy(flash.data() + 16, offsets, 32);
        // The records are on the device before the interface is made, because this test does not
        // ask for a calibration itself.
        device.With([&](UniversalSimulator::Device &d) {
            d.analogCal = cal;
            d.flash = flash;
        });
        UX930Interface *interface = Make(type, device);
        Run run{&device, interface, {}};
        // 2 to 10 sources: the analog inputs with a gain, then internal channels.
        std::vector<int> pool = big ? std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13} : std::vector<int>{2, 3, 4, 5};
        std::shuffle(pool.begin(), pool.end(), random);
        // The UX640 pool has four channels, so the count is cut to 4 there.
        const int count = std::min<int>(int(pool.size()), 2 + int(random() % 9));
        for (int i = 0; i < count; ++i) {
            const int channel = pool[size_t(i)];
            const bool input = big ? (channel >= 4 && channel <= 7) : (channel <= 3);
            // Inputs take the voltage sensor, the output's own channel (11 on the UX930, 5 on the
            // UX640) takes its current sensor, and the remaining channels take 20300.
            const int id = input ? 6001 : channel == 11 && big ? 20302 : !big && channel == 5 ? 20305 : 20300;
            OrvekSensor *sensor = Put(interface, channel, id);
            if (input)
                sensor->SetGainIndex(int(random() % 4));
            run.sensors[channel] = sensor;
        }
        // One period for all sensors, so that each frame gives each measurement one value and the
        // counts can be compared directly.
        for (auto &[channel, sensor] : run.sensors)
            sensor->SetSamplePeriod(0.001);
        ASSERT_TRUE(interface->PreStartSampling());
        for (auto &[channel, sensor] : run.sensors)
            Record(sensor);
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        // The interface's own order is used, not the order in which the sensors were put. The list
        // also holds partners and empty slots, so a frame needs a raw number for those as well.
        const QByteArray list = interface->GetAnalogSourceList();
        const int n = list.size();
        QJsonArray blocks;
        for (int b = 0; b < 3; ++b) {
            // Plain and summed blocks alternate, and odd trials begin with a summed one, so a
            // change of kind between blocks is tried in both directions.
            const bool sums = (trial + b) % 2 == 1;
            const int frames = 1 + int(random() % 5);
            const qint64 k = 1 + random() % 200;
            std::vector<qint64> raws;
            QJsonArray rawJson;
            for (int f = 0; f < frames * n; ++f) {
                // Codes run from 0 to 16384 inclusive, which is 10 V down to -10 V before the
                // offsets.
                const qint64 sample = random() % 16385;
                // A sum of k sub-samples need not be a multiple of k: sample 5 with k = 4 and a
                // remainder of 3 gives 23, a mean of 5.75. This checks that the fraction survives
                // the division.
                raws.push_back(sums ? sample * k + qint64(random() % k) : sample);
                rawJson.append(double(raws.back()));
            }
            QByteArray payload;
            if (sums) {
                // A summed block (type 9) begins with its sub-sample count and goes on with 32-bit
                // sums, while a plain block (type 4) holds 16-bit codes and nothing else.
                std::vector<qint64> all{k};
                all.insert(all.end(), raws.begin(), raws.end());
                payload = LE32s(all);
            } else {
                std::vector<int> values(raws.begin(), raws.end());
                payload = LE16s(values);
            }
            device.simulator.AddStream(UniversalSimulator::Block(sums ? 9 : 4, payload));
            // Plain blocks are handed over with k = 1, so the script can divide every block alike.
            blocks.append(QJsonObject{{"k", double(sums ? k : 1)}, {"raw", rawJson}});
        }
        QJsonArray sources, gains;
        for (char s : list)
            sources.append(int(quint8(s)));
        for (int i = 0; i < 4; ++i) {
            // The four gains start at the first input, channel 4 on the UX930 and channel 2 on the
            // UX640. The UX640 has only two inputs, and the script does not use its last two
            // entries.
            const int channel = (big ? 4 : 2) + i;
            OrvekSensor *sensor = run.sensors.count(channel) ? run.sensors[channel] : nullptr;
            const int index = sensor ? sensor->GetGainIndex() : 0;
            // Gain indexes 0 to 3 stand for gains of 1, 10, 100 and 1000; a channel without a
            // sensor counts as index 0.
            gains.append(index == 1 ? 10 : index == 2 ? 100 : index == 3 ? 1000 : 1);
        }
        cases.append(QJsonObject{{"big", big},
                                 {"words", QJsonArray{double(word0), double(word1)}},
                                 {"flash", QJsonArray{offsets[0], offsets[1], offsets[3]}},
                                 {"sources", sources},
                                 {"gains", gains},
                                 {"clock", interface->GetConverterClockPeriod()},
                                 {"period", interface->GetAnalogSamplePeriod()},
                                 {"blocks", blocks}});
        runs.push_back(run);
    }
    // The interfaces are polled only after the last one has been set up, so offsets or previous
    // frames shared between them would spoil the results.
    for (Run &run : runs)
        Pump(*run.device, run.interface);

    // The script turns mean codes into volts, then aligns the later pairs, which are read a//2
    // clocks after the first, by moving each value back towards the previous aligned one. With a
    // 2.5 µs clock and a 1 ms period the second pair has f = 0.9975, so a step from 1 V to 2 V
    // becomes 1.9975 V. The previous value carries over from block to block, and the very first
    // frame is left as it is.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import json, sys
import numpy as np
cases = json.loads(sys.argv[1])
result = []
for c in cases:
    big = c['big']
    if big:
        off = [10 + w * 20 / -16384000 for w in c['words']]
        cur = 0.0
    else:
        off = [c['flash'][0], c['flash'][1]]
        cur = c['flash'][2]
    src = c['sources']; n = len(src); g = c['gains']
    def actual(v, ch):
        if big:
            if 4 <= ch <= 7: return 2 * v / g[ch - 4]
            if ch == 11: return 1.5 * v
            if ch == 14: return v / 3.413
            return v
        if 2 <= ch <= 3: return v / g[ch - 2]
        if ch == 5: return v / 25
        return v
    prev = [None] * n
    out = {}
    for b in c['blocks']:
        raw = np.array(b['raw'], dtype=np.float64).reshape(-1, n) / b['k']
        v = 10 - raw * 20 / 16384 - np.array([off[a % 2] for a in range(n)])
        if not big:
            v = v + np.array([cur if s == 5 else 0.0 for s in src])
        for a in range(2, n):
            f = 1 - (a // 2) * c['clock'] / c['period']
            for j in range(v.shape[0]):
                m = v[j, a] if prev[a] is None else prev[a]
                v[j, a] = m + (v[j, a] - m) * f
                prev[a] = v[j, a]
        a = 0
        while a < n:
            ch = src[a]
            if big and ch == 11 and a + 1 < n:
                out.setdefault('11/0', []).extend(actual(x, 11) for x in v[:, a])
                out.setdefault('11/1', []).extend(x / 3.413 for x in v[:, a + 1])
                a += 2
                continue
            if not (big and ch == 22):
                out.setdefault(str(ch) + '/0', []).extend(actual(x, ch) for x in v[:, a])
            a += 1
    result.append({k: [repr(float(x)) for x in vals] for k, vals in out.items()})
print(json.dumps(result))
)"), &out, {QString::fromUtf8(QJsonDocument(cases).toJson(QJsonDocument::Compact))}))
        << out.constData();
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Stops here if the script gave fewer results than there are runs, since the loop below looks
    // them up by position.
    ASSERT_EQ(expected.size(), int(runs.size()));
    for (size_t r = 0; r < runs.size(); ++r) {
        const QJsonObject want = expected[int(r)].toObject();
        for (auto &[channel, sensor] : runs[r].sensors) {
            // On the UX930 channel 11 has a second measurement, which is fed from channel 14; the
            // script files it under "11/1".
            for (int m = 0; m < (channel == 11 && runs[r].interface->IsUX930() ? 2 : 1); ++m) {
                SCOPED_TRACE(testing::Message() << "run " << r << " channel " << channel << "/" << m);
                const QJsonArray values = want.value(QString("%1/%2").arg(channel).arg(m)).toArray();
                const std::vector<double> got = Values(sensor, m);
                // A key that is absent from the script's answer reads as an empty array, so a
                // missing measurement fails here. The assertion also keeps the loop within both
                // lists.
                ASSERT_EQ(int(got.size()), values.size());
                for (int i = 0; i < values.size(); ++i)
                    EXPECT_NEAR(got[size_t(i)], values[i].toString().toDouble(), 1e-9) << i;
            }
        }
    }
}

// Digital words: a wrap marker moves the clock by 60 s, edges reach the photogate and the layer's
// event, counts keep their low 16 bits, echo times lose the sensor's delay, and each interface
// pairs its own rotary counts.
TEST_F(UniversalTest, DigitalWordsAndRotaryPairsPerInterface) {
    UniversalUsbDevice &firstDevice = Device(13);
    UniversalUsbDevice &secondDevice = Device(13);
    UX930Interface *first = Make(13, firstDevice);
    UX930Interface *second = Make(13, secondDevice);
    Put(first, 23, 3002);
    // The words below name this sensor by offset 1: offsets count from channel 23, so 0 is the
    // photogate, 1 the counter, and 2 and 3 the two halves of the rotary sensor.
    OrvekSensor *counter = Put(first, 24, 5005);
    OrvekSensor *rotaryA = Put(first, 25, 1131);
    OrvekSensor *rotaryB = Put(second, 25, 1131);
    ASSERT_EQ(first->GetChannelList().at(26)->GetOrvekSensor(), rotaryA) << "a rotary sensor spans two channels";
    for (UX930Interface *interface : {first, second})
        ASSERT_TRUE(interface->PreStartSampling());
    EXPECT_EQ(firstDevice.simulator.Last(25, 208), 1440) << "the pair's first channel takes the resolution";
    // The simulator's log answers -999999 for a parameter that was not sent, here and in later
    // tests, so this says that the partner channel gets no resolution of its own.
    EXPECT_EQ(firstDevice.simulator.Last(26, 208), -999999);
    EXPECT_EQ(firstDevice.simulator.Last(24, 201), 1);
    EXPECT_EQ(firstDevice.simulator.Last(23, 201), 4);
    EXPECT_EQ(firstDevice.simulator.Last(23, 205), 100);
    ASSERT_TRUE(first->StartSampling(0xFFFE));
    ASSERT_TRUE(second->StartSampling(0xFFFE));

    DigitalEvents events(*mHardware);
    // A word has its kind in the top 2 bits, the channel offset in the next 4 and a time or count
    // in the low 26. Kinds 0 and 1 are edges and kind 2 is a count. 26 bits reach 67108863 µs,
    // which covers the 60 s between two wrap markers.
    auto word = [](int kind, int offset, quint32 micros) { return qint64(quint32(kind) << 30 | quint32(offset) << 26 | micros); };
    // The first word, 0xFC000000, is the wrap marker. The count 1000 at offset 2 is only half of a
    // rotary pair and has to wait for offset 3, and the word at offset 14 goes to a channel that
    // holds no sensor here.
    firstDevice.simulator.AddStream(UniversalSimulator::Block(
        5, LE32s({0xFC000000, word(1, 0, 5), word(0, 0, 1000), word(2, 1, 0x12345), word(2, 2, 1000),
                  word(2, 14, 7)})));
    Pump(firstDevice, first);
    // The second interface's first count comes between the first's pair.
    secondDevice.simulator.AddStream(UniversalSimulator::Block(5, LE32s({word(2, 2, 5000)})));
    Pump(secondDevice, second);
    // The pairs are 1000 - 400 = 600 and 5000 - 1 = 4999. With a single waiting count for both
    // interfaces, 5000 would replace 1000 and the first sensor would show 4600.
    firstDevice.simulator.AddStream(UniversalSimulator::Block(5, LE32s({word(2, 3, 400)})));
    secondDevice.simulator.AddStream(UniversalSimulator::Block(5, LE32s({word(2, 3, 1)})));
    Pump(firstDevice, first);
    Pump(secondDevice, second);

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("print(repr(1 * 60 + 5 / 1e6))"), &out)) << out.constData();
    // Two entries for the two edges on channel 23; the counts raise no digital event.
    EXPECT_EQ(events.mChannels, (std::vector<int>{23, 23}));
    EXPECT_EQ(first->GetTimeWrapCount(), 1u);
    // One wrap and 5 µs make 60.000005 s. The comparison is exact, so EdgeTime has to arrive at
    // the same double as Python.
    EXPECT_EQ(UX930Interface::EdgeTime(first->GetTimeWrapCount(), 5), out.trimmed().toDouble());
    auto last = [](OrvekSensor *sensor) { return sensor->FindMeasurement(0)->GetMacro()->GetPoint().y; };
    // Of 0x12345 the low 16 bits remain, 0x2345 or 9029.
    EXPECT_EQ(last(counter), double(0x2345));
    EXPECT_EQ(last(rotaryA), 600.0);
    EXPECT_EQ(last(rotaryB), 4999.0);
}

// Hostile or broken streams: each case runs on a fresh interface with a voltage sensor on input A
// (sources 4 and an empty slot), then a good value block shows whether decoding went on in step.
TEST_F(UniversalTest, StreamFaults) {
    // Builds a type-10 block, which holds pairs of a channel and a value in thousandths: {4, 2500}
    // means 2.5 on channel 4.
    auto values = [](std::vector<std::pair<qint64, qint64>> pairs) {
        std::vector<qint64> words;
        for (auto [channel, value] : pairs) {
            words.push_back(channel);
            words.push_back(value);
        }
        return UniversalSimulator::Block(10, LE32s(words));
    };
    struct Case {
        const char *name;
        // Each entry is one read of the stream and is polled before the next is added, so a block
        // split over two entries has to be kept by the decoder between polls.
        std::vector<QByteArray> reads;
        bool unplug;
        std::vector<int> errors;
        // Whether the interface must end sampling because of the case.
        bool stopped;
        double last; // the sensor's value after the good block; NaN: none arrived
    };
    const QByteArray good = values({{4, 2500}});
    const double none = std::nan("");
    // Twenty full reads of analog frames while nobody polls overflow the driver's queue.
    QByteArray flood;
    // Each block is 4 header bytes and 8190 * 2 = 16380 bytes of samples, 16384 in all. 8190 is
    // even, so with two sources the block holds whole frames and only the amount of data is at
    // fault.
    for (int i = 0; i < 20; ++i)
        flood += UniversalSimulator::Block(4, LE16s(std::vector<int>(8190, 100)));
    // A header is C3, the block type and a 16-bit length. When the stream itself is lost (a wrong
    // first byte, a stop block, an overflow) error 3 is expected, and when a sensor or the device
    // is gone, error 2; both end sampling. A block whose length is right but whose content cannot
    // be used is skipped without an error, and the good block after it must still give 2.5.
    const Case cases[] = {
        {"bad header", {QByteArray("\xC2\x04\x08\x00", 4), good}, false, {3}, true, none},
        {"payload in two reads", {QByteArray("\xC3\x04\x08\x00", 4) + LE16s({1, 2, 3}), LE16s({4}) + good}, false, {}, false, 2.5},
        {"device stop block", {UniversalSimulator::Block(8, {}), good}, false, {3}, true, none},
        {"sensor disconnected", {UniversalSimulator::Block(12, LE32s({3})), good}, false, {2}, true, none},
        {"unknown type", {UniversalSimulator::Block(0x40, LE32s({1, 2})), good}, false, {}, false, 2.5},
        {"difference without divisor", {UniversalSimulator::Block(11, LE32s({0, 4, 10, 18})), good}, false, {}, false, 2.5},
        {"sums without count", {UniversalSimulator::Block(9, LE32s({0, 5, 6})), good}, false, {}, false, 2.5},
        {"analog block of part frames", {UniversalSimulator::Block(4, LE16s({1, 2, 3})), good}, false, {}, false, 2.5},
        {"empty analog block", {UniversalSimulator::Block(4, {}), good}, false, {}, false, 2.5},
        {"channels outside the list", {values({{999, 7000}, {0xFFFFFFFF, 1}}),
                                       UniversalSimulator::Block(11, LE32s({4, 52, 10, 18})), good}, false, {}, false, 2.5},
        {"queue overflow", {flood, good}, false, {3}, true, none},
        {"unplugged mid-stream", {good}, true, {2}, true, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice &device = Device(13);
        UX930Interface *interface = Make(13, device);
        OrvekSensor *sensor = Put(interface, 4, 6001);
        ASSERT_TRUE(interface->PreStartSampling());
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        // Created after the start, so it holds only errors that the stream causes.
        ErrorLog errors(*mHardware);
        for (const QByteArray &read : c.reads) {
            device.simulator.AddStream(read);
            Pump(device, interface);
        }
        if (c.unplug) {
            // The good block has been decoded by now, so the sensor must keep its 2.5 after the
            // device is gone.
            device.With([](UniversalSimulator::Device &d) { d.streamFails = true; });
            EXPECT_TRUE(PollUntil([&] { return !interface->GetDriver()->IsSampling(); }));
            // The loss is polled twice here and twenty times more below, yet one error is
            // expected: it is reported once, not at each poll.
            interface->PollForData();
            interface->PollForData();
        }
        // A poll decodes for at most 100 ms: a slow machine needs more of them to reach the end.
        for (int i = 0; i < 20; ++i)
            interface->PollForData();
        EXPECT_EQ(errors.mCodes, c.errors);
        // A run without a fault counts one stop at most, so only a second one shows that the
        // interface ended sampling.
        EXPECT_EQ(device.With([](UniversalSimulator::Device &d) { return d.stops; }) > 1, c.stopped);
        const double last = sensor->FindMeasurement(0)->GetMacro()->GetPoint().y;
        // NaN does not equal itself, so a case without a value is recognised by isnan, and all it
        // asks is that the good block did not arrive.
        if (std::isnan(c.last))
            EXPECT_NE(last, 2.5);
        else
            EXPECT_EQ(last, c.last);
        mHardware->RemoveInterface(interface, false, false);
    }
}

// A type-11 block is the divided difference of two converter readings, and a type-10 block a
// value in thousandths.
TEST_F(UniversalTest, DifferenceAndValueBlocks) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    OrvekSensor *sensor = Put(interface, 4, 6001);
    ASSERT_TRUE(interface->PreStartSampling());
    ASSERT_TRUE(interface->StartSampling(0xFFFE));
    // The words are the divisor, the channel and the two readings: (18 - 10) / 4 = 2 codes. A code
    // counts as 10 / 16384 V in such a block, and input A doubles the voltage, which gives about
    // 0.00244.
    device.simulator.AddStream(UniversalSimulator::Block(11, LE32s({4, 4, 10, 18})));
    Pump(device, interface);
    EXPECT_DOUBLE_EQ(sensor->FindMeasurement(0)->GetMacro()->GetPoint().y, 2 * (2 * 10.0 / 16384));
    // The value is taken as it is: -1234 thousandths are -1.234, without the doubling that
    // converter readings of this input get.
    device.simulator.AddStream(UniversalSimulator::Block(10, LE32s({4, -1234})));
    Pump(device, interface);
    EXPECT_DOUBLE_EQ(sensor->FindMeasurement(0)->GetMacro()->GetPoint().y, -1.234);
}

// One batched request carries the whole configuration: periods, gains, the converter timing of
// the worked 1 ms example, the digital modes and the Quadrel port's settings.
TEST_F(UniversalTest, ConfigurationGoesInOneBatch) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    OrvekSensor *voltage = Put(interface, 4, 6001);
    Put(interface, 11, 20302);
    OrvekSensor *thermo = Put(interface, 0, 5101);
    // No connection poll runs in this test, so the port is marked as plugged in by hand.
    interface->GetChannelList().at(0)->SetSensorPluggedIn(true);
    Put(interface, 23, 3002);
    voltage->SetGainIndex(2);
    voltage->SetSamplePeriod(0.001);
    thermo->SetSamplePeriod(120.0);
    // Clears what the setup sent, so that the requests counted below belong to PreStartSampling
    // alone.
    device.simulator.ClearLog();
    ASSERT_TRUE(interface->PreStartSampling());
    const auto requests = device.simulator.Requests();
    int batches = 0;
    for (const auto &r : requests) {
        EXPECT_NE(r.request, 0x61) << "no single parameter during the configuration";
        batches += r.request == 0x62;
    }
    EXPECT_EQ(batches, 1);
    // Channel 11 with its partner 14, then channel 4 with the empty slot: two pairs, on which the
    // timing below is based.
    EXPECT_EQ(device.With([](UniversalSimulator::Device &d) { return d.sources; }).toHex(), QByteArray("0b0e0416"));
    EXPECT_EQ(interface->GetAnalogSamplePeriod(), voltage->GetSamplePeriod(true));
    struct Expected { int channel, number; qint32 value; };
    // Two pairs of 200 sub-samples in 1 ms give a clock of 1000000 / 400 = 2500 ns, which is sent
    // as 2500000, in picoseconds. Gain index 2 goes out as the gain itself, 100.
    const Expected expected[] = {
        {4, 4, 1000000}, {4, 6, 100},                     // 1 ms in ns, gain 100
        {0, 16, 2500000}, {4, 11, 200}, {4, 12, 200},     // the worked converter timing
        {23, 201, 4}, {23, 205, 100},                     // a photogate input
        {0, 3, 1000}, {0, 5, 2}, {0, 13, 0}, {0, 17, 0}, // 120 s runs as 1 s samples
        {0, 7, 0},                                        // no trigger
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(testing::Message() << e.channel << "/" << e.number);
        EXPECT_EQ(device.simulator.Last(e.channel, e.number), e.value);
    }
    // The port delivers a sample per second (1000 ms), and 120 of them make up one sample of the
    // 120 s asked for.
    EXPECT_EQ(thermo->GetDecimationFactor(), 120);
    EXPECT_NEAR(interface->GetConverterClockPeriod(), 2.5e-6, 1e-18);
    // Without a trigger the device is polled every 10 ms; the analog trigger test expects 1.
    EXPECT_EQ(interface->GetDriver()->GetPollPeriod(), 10);
}

// Output setters: values scaled to the device's units, the current limit on the first output
// only, waveforms without a code refused, and enabling sends every setting before the switch.
TEST_F(UniversalTest, SignalGeneratorOutputs) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    OrvekOutput *first = interface->GetChannelList().at(35)->GetOrvekOutput();
    OrvekOutput *second = interface->GetChannelList().at(36)->GetOrvekOutput();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetOutputWaveform(Quorv::OutputWaveType::Sine);
    first->SetOutputFrequency(1234.5678);
    first->SetOutputVoltage(-2.5);
    first->SetOutputPhase(90.0);
    // The setters above may have sent parameters already. Clearing the log here shows that
    // enabling sends the whole set itself, without counting on earlier calls.
    device.simulator.ClearLog();
    ASSERT_TRUE(first->SetOutputEnabled(true));
    QStringList numbers;
    for (const auto &p : device.simulator.Params())
        numbers << QString::number(p.number);
    // The order matters as well as the content: 110 is in the list twice, and its last value,
    // checked below, is the 1 that switches the output on, so the settings are in place by then.
    EXPECT_EQ(numbers, QStringList({"119", "106", "101", "118", "107", "108", "111", "112", "110", "114", "115", "116",
                                    "113", "110"}));
    // The frequency goes out in thousandths of a hertz and is cut, not rounded: 1234.5678 becomes
    // 1234567. The voltage goes out in millionths, -2.5 as -2500000, and a phase of 90 degrees as
    // 0xBFFFFFFF, one less than three quarters of the 32-bit range.
    EXPECT_EQ(device.simulator.Last(35, 101), 1234567);
    EXPECT_EQ(device.simulator.Last(35, 107), -2500000);
    EXPECT_EQ(quint32(device.simulator.Last(35, 118)), 0xBFFFFFFFu);
    EXPECT_EQ(device.simulator.Last(35, 111), 0x226);
    EXPECT_EQ(device.simulator.Last(35, 110), 1);

    device.simulator.ClearLog();
    EXPECT_FALSE(interface->SetOutputCurrentLimitType(second));
    second->SetOutputWaveform(Quorv::OutputWaveType::External);
    EXPECT_FALSE(interface->SetOutputWaveform(second));
    second->SetOutputWaveform(Quorv::OutputWaveType::PosRampDown);
    EXPECT_TRUE(interface->SetOutputWaveform(second));
    // One parameter in the whole log: neither of the two refused calls nor the setters of this
    // output, which is not enabled, sent anything.
    EXPECT_EQ(device.simulator.Params().size(), 1u);
    EXPECT_EQ(device.simulator.Last(36, 106), 10);

    device.With([](UniversalSimulator::Device &d) { d.overcurrent = true; });
    double value = 0;
    EXPECT_TRUE(interface->GetOutputStatusValue(first, Quorv::OutputStatus::OverCurrent, value));
    EXPECT_EQ(value, 1.0);
    // A status that the interface does not offer gives false, so a caller has to check the result
    // before using the value.
    EXPECT_FALSE(interface->GetOutputStatusValue(first, Quorv::OutputStatus::RMSCurrent, value));
}

// Calibration: the UX930's converter codes, the UX640's flash record, refused when damaged.
TEST_F(UniversalTest, AnalogCalibration) {
    UniversalUsbDevice &big = Device(13);
    QByteArray cal(104, '\0');
    // The offset is 10 - word * 20 / 16384000, so 16384 above the middle gives -0.02 V and 8192
    // below it gives +0.01 V.
    qToLittleEndian<quint32>(8192000 + 16384, cal.data());
    qToLittleEndian<quint32>(8192000 - 8192, cal.data() + 4);
    big.With([&](UniversalSimulator::Device &d) { d.analogCal = cal; });
    UX930Interface *ux930 = Make(13, big);
    // The UX930 has its offsets as soon as it is made; no calibration call is needed before they
    // are read.
    EXPECT_DOUBLE_EQ(ux930->GetConverterOffset(0), 10 + (8192000 + 16384) * 20.0 / -16384000);
    EXPECT_DOUBLE_EQ(ux930->GetConverterOffset(1), 10 + (8192000 - 8192) * 20.0 / -16384000);

    // Builds the flash record: the magic word, the length 48, eight zero bytes, then four doubles.
    // These are the two converter offsets, a voltage that is passed on to the device, and the
    // current offset.
    auto record = [](quint32 magic, double mux0, double vout) {
        QByteArray bytes(48, '\0');
        qToLittleEndian<quint32>(magic, bytes.data());
        qToLittleEndian<quint32>(48, bytes.data() + 4);
        const double values[4] = {mux0, -0.02, vout, 0.03};
        memcpy(bytes.data() + 16, values, 32);
        return bytes;
    };
    struct Case { const char *name; QByteArray flash; bool ok; };
    // NaN has a case of its own because a test such as "greater than 0.1" is false for it and
    // would let it through.
    const Case cases[] = {
        {"good", record(0xC0EDBABE, 0.01, 0.0456789), true},
        {"bad magic", record(0xC0EDBABF, 0.01, 0.0456789), false},
        {"over 0.1 V", record(0xC0EDBABE, 0.11, 0.0), false},
        {"not a number", record(0xC0EDBABE, std::nan(""), 0.0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice &small = Device(22);
        small.With([&](UniversalSimulator::Device &d) { d.flash = c.flash; });
        UX930Interface *ux640 = Make(22, small);
        // Clears what Make sent, so that the last check sees only what this calibration call
        // sends.
        small.simulator.ClearLog();
        EXPECT_EQ(ux640->CalibrateKQAnalogChannels(true), c.ok);
        // A refused record leaves the three offsets at 0, also those that were within range in the
        // record.
        EXPECT_EQ(ux640->GetConverterOffset(0), c.ok ? 0.01 : 0.0);
        EXPECT_EQ(ux640->GetConverterOffset(1), c.ok ? -0.02 : 0.0);
        EXPECT_EQ(ux640->GetCurrentOffset(), c.ok ? 0.03 : 0.0);
        // The voltage is sent in millionths and cut: 0.0456789 becomes 45678. For a refused record
        // nothing is sent, which the log shows as -999999.
        EXPECT_EQ(small.simulator.Last(8, 19), c.ok ? 45678 : -999999);
    }
}

// The datasheet in sensor memory: its header's lengths must add up to 10-8192 bytes, five tries
// 100 ms apart.
TEST_F(UniversalTest, SensorDatasheetHeaderIsChecked) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    QByteArray header(8, '\0');
    // The header starts with the sensor's ID and holds two lengths at bytes 4 and 6. Here they add
    // up to 4 + 5 = 9, one less than the smallest sheet allowed.
    qToLittleEndian<quint16>(5101, header.data());
    qToLittleEndian<quint16>(4, header.data() + 4);
    qToLittleEndian<quint16>(5, header.data() + 6);
    // A hundred bytes follow the header, so a read of the sheet itself would find data and it is
    // the length that must refuse it.
    device.With([&](UniversalSimulator::Device &d) { d.memory[0] = header + QByteArray(100, '\0'); });
    device.simulator.ClearLog();
    QElapsedTimer timer;
    timer.start();
    QDomElement sheet;
    EXPECT_FALSE(interface->ReadSensorDatasheet(0, sheet));
    // Five tries have four pauses of 100 ms between them, hence at least 400 ms.
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_EQ(device.simulator.Requests().size(), 5u) << "only the header is read each time";

    // Now the lengths add up to 4 + 65535 = 65539, far above the upper limit.
    qToLittleEndian<quint16>(0xFFFF, header.data() + 6);
    device.With([&](UniversalSimulator::Device &d) { d.memory[0] = header; });
    device.simulator.ClearLog();
    EXPECT_FALSE(interface->ReadSensorDatasheet(0, sheet));
    EXPECT_EQ(device.simulator.Requests().size(), 5u) << "a length past 8192 is never asked for";
}

namespace {

// Notes the layer's plug and sensor events in order: "+4" and "-4" for a channel plugged in or
// unplugged, "s+5101" and "s-5101" for a sensor connected or disconnected. Lets sensors go, as
// the application does when they hold no data.
class PlugEvents : public ZEventHandlerHost {
public:
    explicit PlugEvents(OrvekHardware &hardware) {
        using Channel = ZTwoArgDelegate<PlugEvents, PlugEvents, Quorv::IQuorv &, Quorv::ChannelEventArgs &>;
        using Sensor = ZTwoArgDelegate<PlugEvents, PlugEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
        hardware.ChannelPlugged.AddDelegate(Channel(this, &PlugEvents::Plugged));
        hardware.ChannelUnplugged.AddDelegate(Channel(this, &PlugEvents::Unplugged));
        hardware.SensorConnected.AddDelegate(Sensor(this, &PlugEvents::Connected));
        hardware.SensorDisconnected.AddDelegate(Sensor(this, &PlugEvents::Disconnected));
        hardware.CanRemoveSensor.AddDelegate(
            ZTwoArgDelegate<PlugEvents, PlugEvents, Quorv::IQuorv &, Quorv::SensorQueryEventArgs &>(
                this, &PlugEvents::Removable));
    }
    // Removal is a question put to the listeners, and answering true here is what allows a sensor
    // to go with its plug.
    void Removable(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) { args.SetAnswer(true); }
    void Plugged(Quorv::IQuorv &, Quorv::ChannelEventArgs &args) { mEvents << "+" + Id(args); }
    void Unplugged(Quorv::IQuorv &, Quorv::ChannelEventArgs &args) { mEvents << "-" + Id(args); }
    void Connected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { mEvents << "s+" + Id(args); }
    void Disconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) { mEvents << "s-" + Id(args); }
    // Channel events are noted by channel ID, sensor events by the datasheet ID of the sensor, as
    // the two overloads show.
    static QString Id(Quorv::ChannelEventArgs &args) { return QString::number(args.GetChannel()->GetChannelID()); }
    static QString Id(Quorv::SensorEventArgs &args) {
        return QString::number(static_cast<OrvekSensor *>(args.GetSensor())->GetID());
    }
    QStringList mEvents;
};

// Counts how often a one-argument event was raised; the number passed with it is ignored.
class TriggerCount : public ZEventHandlerHost {
public:
    void On(int) { ++mCount; }
    int mCount = 0;
};

// Counts the logged requests with this code, in either direction.
int CountRequests(UniversalUsbDevice &device, int request) {
    int count = 0;
    for (const auto &r : device.simulator.Requests())
        count += r.request == request;
    return count;
}

// The data of the last sensor command that began with the byte, sent to the channel.
QByteArray LastCommand(UniversalUsbDevice &device, int channel, char first) {
    // Each match replaces the one before, so the last remains; an empty result means that no such
    // command was sent.
    QByteArray found;
    for (const auto &r : device.simulator.Requests())
        if (!r.in && r.request == 0xC6 && r.value == channel && r.data.startsWith(first))
            found = r.data;
    return found;
}

} // namespace

// The plug mask: changed bits raise the channel's events, plugged Quadrel ports and analog inputs
// get the sensor whose ID they report, unplugged ones lose it; an unchanged mask does nothing, and
// bits for ports a UX640 lacks are ignored.
TEST_F(UniversalTest, PollForConnectionsFollowsThePlugMask) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    PlugEvents events(*mHardware);
    device.With([](UniversalSimulator::Device &d) {
        // A sensor's memory begins with its ID as a 16-bit word, which is what the poll reads to
        // choose the datasheet.
        d.memory[0] = LE16s({5101});
        d.memory[4] = LE16s({6001});
        // The mask has four bits each for Quadrel ports, analog inputs and digital inputs, from
        // the lowest bit up. 0x111 sets the first of each group, which are channels 0, 4 and 23.
        d.detected = 0x111; // Quadrel port 1, input A, digital input 1
    });
    interface->PollForConnections();
    EXPECT_EQ(events.mEvents, QStringList({"+0", "+4", "+23"}));
    OrvekSensor *thermometer = interface->GetChannelList().at(0)->GetOrvekSensor();
    ASSERT_NE(thermometer, nullptr);
    EXPECT_EQ(thermometer->GetID(), 5101);
    ASSERT_NE(interface->GetChannelList().at(4)->GetOrvekSensor(), nullptr);
    EXPECT_EQ(interface->GetChannelList().at(4)->GetOrvekSensor()->GetID(), 6001);
    EXPECT_EQ(interface->GetChannelList().at(23)->GetOrvekSensor(), nullptr) << "digital inputs are not identified";
    for (int channel : {0, 4, 23})
        EXPECT_TRUE(interface->GetChannelList().at(channel)->IsSensorPluggedIn()) << channel;

    events.mEvents.clear();
    device.simulator.ClearLog();
    interface->PollForConnections();
    EXPECT_TRUE(events.mEvents.isEmpty());
    EXPECT_EQ(CountRequests(device, 0x01), 0) << "an unchanged mask reads no sensor ID";

    Put(interface, 23, 3002);
    // Only input A remains. Bits 0 and 8 have changed, so channels 0 and 23 must be handled while
    // channel 4 raises nothing.
    device.With([](UniversalSimulator::Device &d) { d.detected = 0x010; });
    interface->PollForConnections();
    // For each channel the sensor's event comes before the channel's. The photogate is reported as
    // disconnected too, although its sensor object stays on the channel.
    EXPECT_EQ(events.mEvents, QStringList({"s-5101", "-0", "s-3002", "-23"}));
    EXPECT_EQ(interface->GetChannelList().at(0)->GetOrvekSensor(), nullptr);
    EXPECT_FALSE(interface->GetChannelList().at(0)->IsSensorPluggedIn());
    EXPECT_FALSE(interface->GetChannelList().at(23)->IsSensorPluggedIn());
    ASSERT_NE(interface->GetChannelList().at(23)->GetOrvekSensor(), nullptr) << "a photogate stays when unplugged";

    UniversalUsbDevice &smallDevice = Device(22);
    UX930Interface *small = Make(22, smallDevice);
    events.mEvents.clear();
    smallDevice.With([](UniversalSimulator::Device &d) {
        d.memory[3] = LE16s({6001});
        // 0xEEC sets bits 2, 3, 5, 6, 7, 9, 10 and 11. A UX640 has two of each kind, so only bit 5
        // (input B, channel 3) and bit 9 (the second digital input, channel 7) count.
        d.detected = 0xEEC; // ports 3-4, input C-D, digital 3-4 absent; input B and digital 2 present
    });
    small->PollForConnections();
    EXPECT_EQ(events.mEvents, QStringList({"+3", "+7"}));
    ASSERT_NE(small->GetChannelList().at(3)->GetOrvekSensor(), nullptr);
    EXPECT_EQ(small->GetChannelList().at(3)->GetOrvekSensor()->GetID(), 6001);
    EXPECT_EQ(small->GetChannelList().at(4)->GetOrvekSensor(), nullptr);
}

// A trigger on a smart sensor fast enough for it goes to the sensor as a block: level in raw
// units, pre and post counts within 512 samples, the edge in the mode word. A slower sensor gets
// the cleared block and no hardware trigger.
TEST_F(UniversalTest, HardwareTriggerOnAQuadrelPort) {
    // The trigger state belongs to the layer and is shared by the cases, each of which sets it
    // anew; it is reset at the end.
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    ASSERT_NE(trigger, nullptr);
    const QByteArray cleared = QByteArray::fromHex("0a000000000000ffff0000");
    struct Case {
        const char *name;
        double period;
        ZData::TriggerMode::Enum mode;
        double pre, post; // in samples
        QByteArray block; // the last 0x0A command
        bool hardware;
    };
    // After the 0a come level, pre count, post count, ffff and the mode, as little-endian words.
    // 1234.7 is cut to 1234 (d204). Pre is served first and post gets the rest of 512: 600 becomes
    // 512 and leaves 0, while 300 (2c01) leaves 212 (d400). Rising is sent as 3000 and falling as
    // 1000.
    const Case cases[] = {
        {"pre over 512", 0.0001, ZData::TriggerMode::Rising, 600.5, 100.5,
         QByteArray::fromHex("0a" "d204" "0002" "0000" "ffff" "3000"), true},
        {"post cut to 512", 0.0001, ZData::TriggerMode::Falling, 300.5, 300.5,
         QByteArray::fromHex("0a" "d204" "2c01" "d400" "ffff" "1000"), true},
        {"fits", 0.0005, ZData::TriggerMode::Rising, 10.25, 20.25,
         QByteArray::fromHex("0a" "d204" "0a00" "1400" "ffff" "3000"), true},
        {"slower than 1 ms", 0.01, ZData::TriggerMode::Rising, 10.25, 20.25, cleared, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice &device = Device(13);
        UX930Interface *interface = Make(13, device);
        OrvekSensor *force = Put(interface, 0, 5201);
        interface->GetChannelList().at(0)->SetSensorPluggedIn(true);
        force->SetSamplePeriod(c.period);
        // Pre and post times are built from the period that the sensor really runs at. The counts
        // have fractions, so a small rounding error in the division cannot move them to another
        // whole sample.
        const double period = force->GetSamplePeriod(true);
        ASSERT_TRUE(trigger->SetMode(c.mode, force->FindMeasurement(0), false, 1234.7, c.pre * period, c.post * period));
        device.simulator.ClearLog();
        ASSERT_TRUE(interface->PreStartSampling());
        EXPECT_EQ(LastCommand(device, 0, 0x0A).toHex(), c.block.toHex());
        EXPECT_EQ(trigger->IsUsingHardwareTrigger(), c.hardware);
        EXPECT_EQ(device.simulator.Last(0, 7), 0) << "the converters' trigger stays off";
        if (c.hardware) {
            EXPECT_EQ(device.simulator.Last(0, 5), 1);
            // The port itself is set to 10 ms (10000000 ns), not to the sensor's own 0.1 or 0.5
            // ms, as the samples around the trigger are fetched from the sensor's buffer
            // afterwards.
            EXPECT_EQ(device.simulator.Last(0, 4), 10000000);
            EXPECT_EQ(device.simulator.Last(0, 13), 1);
        }
        if (std::string(c.name) != "fits") {
            mHardware->RemoveInterface(interface, false, false);
            continue;
        }

        // The sensor reports the trigger: its buffer is fetched around the trigger sample.
        std::vector<int> counts(30);
        // 10 samples before the trigger and 20 after it make 30, numbered from 100 so that a
        // shifted or reversed buffer would show.
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = 100 + int(i);
        QByteArray result(12, '\0');
        // The reply carries a sample count at byte 6. With 1000 samples taken and 20 of them after
        // the trigger, the trigger is sample 980 and the buffer starts at 970.
        qToLittleEndian<qint32>(1000, result.data() + 6);
        // The replies are handed out in this order, first the trigger's position and then the
        // samples.
        device.With([&](UniversalSimulator::Device &d) { d.spi[0] = {result, LE16s(counts)}; });
        Record(force);
        TriggerCount fired;
        mHardware->TriggerFired.AddDelegate(ZOneArgDelegate<TriggerCount, TriggerCount, int>(&fired, &TriggerCount::On));
        ASSERT_TRUE(interface->StartSampling(0xFFFE));
        device.simulator.AddStream(UniversalSimulator::Block(0, QByteArray::fromHex("0200010004000600")));
        Pump(device, interface);
        EXPECT_TRUE(trigger->IsTriggered());
        EXPECT_FALSE(interface->GetDriver()->IsSampling()) << "the device stops at the trigger";
        // The command asks for bytes, not samples: c4ff is -60, counted back from the end, and
        // 3c00 is 60, the size of 30 samples of 2 bytes.
        EXPECT_EQ(LastCommand(device, 0, 0x0C).toHex(), QByteArray("0cc4ff3c00"));
        EXPECT_DOUBLE_EQ(trigger->GetTriggerTime(), (1000 - 20) * period);
        EXPECT_EQ(force->GetTriggerStartIndex(), 1000 - 30);
        EXPECT_TRUE(force->IsBurstComplete());
        EXPECT_EQ(fired.mCount, 1);
        const std::vector<double> values = Values(force);
        EXPECT_EQ(values, std::vector<double>(counts.begin(), counts.end())) << "the block itself is not data";
        mHardware->RemoveInterface(interface, false, false);
    }
    // The trigger state outlives the interfaces of the cases, so it is cleared once they are gone.
    trigger->HardReset();
}

// A trigger on an analog channel becomes a converter code from the level through the input's gain,
// the channel's divider and its converter's offset.
TEST_F(UniversalTest, HardwareTriggerOnAnAnalogChannel) {
    auto *trigger = static_cast<OrvekTriggerState *>(mHardware->GetTriggerState());
    ASSERT_NE(trigger, nullptr);
    QByteArray cal(104, '\0');
    qToLittleEndian<quint32>(8192000 + 16384, cal.data()); // converter 0: -0.02 V
    qToLittleEndian<quint32>(8192000 - 8192, cal.data() + 4); // converter 1: +0.01 V
    struct Case {
        const char *name;
        int type, channel, id, measurement, gainIndex;
        double period, level, pre, post;
        ZData::TriggerMode::Enum mode;
        // A trigger channel of -1 marks a case that gets no hardware trigger; level, pre and post
        // are then not sent, which the log reports as -999999.
        int triggerChannel, code, sentPre, sentPost, sentMode;
    };
    // On the UX930 the last step is a factor of 4096, cut to a whole number: 1.004 * 4096 =
    // 4112.384 is sent as 4112. Pre and post are sent as 1 at least: 0.00505 s at 0.1 ms is 50.5
    // samples and goes out as 51, and 0 goes out as 1. A post of 1 s would be 10000 samples and is
    // held at 4080. Mode 2 is rising, 3 falling and 0 off.
    const Case cases[] = {
        // (1.0 * 10 * 0.5 - 0.02) / -5 + 2 = 1.004 -> 4112.384
        {"input A, gain 10", 13, 4, 6001, 0, 1, 0.0001, 1.0, 0.00505, 1.0, ZData::TriggerMode::Rising, 4, 4112, 51, 4080, 2},
        // the output's current moves to channel 14, second in its pair: (0.5 * 3.413 + 0.01) / -5 + 2 -> 6785.84
        {"output current", 13, 11, 20302, 1, 0, 0.0001, 0.5, 0.0, 0.0, ZData::TriggerMode::Falling, 14, 6785, 1, 1, 3},
        // (10 - 0.01 * 100) * 16384 / 20 = 7372.8
        {"UX640 input A, gain 100", 22, 2, 6001, 0, 2, 0.0001, 0.01, 0.0, 0.00105, ZData::TriggerMode::Falling, 2, 7372, 1, 11, 3},
        {"slower than 1 ms", 13, 4, 6001, 0, 1, 0.002, 1.0, 0.0, 0.0, ZData::TriggerMode::Rising, -1, -999999, -999999, -999999, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice &device = Device(c.type);
        // The UX640 case gets this record too, but its worked code contains no offset.
        device.With([&](UniversalSimulator::Device &d) { d.analogCal = cal; });
        UX930Interface *interface = Make(c.type, device);
        OrvekSensor *sensor = Put(interface, c.channel, c.id);
        sensor->SetGainIndex(c.gainIndex);
        sensor->SetSamplePeriod(c.period);
        ASSERT_TRUE(trigger->SetMode(c.mode, sensor->FindMeasurement(c.measurement), false, c.level, c.pre, c.post));
        device.simulator.ClearLog();
        ASSERT_TRUE(interface->PreStartSampling());
        EXPECT_EQ(trigger->IsUsingHardwareTrigger(), c.triggerChannel >= 0);
        EXPECT_EQ(device.simulator.Last(0, 7), c.sentMode);
        EXPECT_EQ(device.simulator.Last(0, 8), c.code);
        EXPECT_EQ(device.simulator.Last(0, 9), c.sentPre);
        EXPECT_EQ(device.simulator.Last(0, 10), c.sentPost);
        if (c.triggerChannel >= 0) {
            // The converter trigger's settings go to channel 0, except for this one, which goes to
            // the triggering channel itself. For the output current that is 14, not 11 where the
            // sensor sits.
            EXPECT_EQ(device.simulator.Last(c.triggerChannel, 15), 0) << "the trigger channel";
        }
        EXPECT_EQ(interface->GetDriver()->GetPollPeriod(), 1) << "a trigger is polled every millisecond";
        mHardware->RemoveInterface(interface, false, false);
    }
    trigger->HardReset();
}

// One value outside sampling from each kind of channel, with the sizes and settings each needs.
TEST_F(UniversalTest, ReadOneValueByChannel) {
    struct Case {
        const char *name;
        int type, channel, id, gainIndex;
        QByteArray sample;
        double value;
        std::vector<std::array<int, 3>> params; // (channel, number, value) sent for the reading
    };
    // A reply shorter than the sample gives 0, not half a number. The counter is read with 32 bits
    // here, so 0x10002 stays 65538, unlike the 16-bit counts of the stream. The UX640 answers with
    // a sum of 1000 sub-samples: 4096000 / 1000 = 4096 is 5 V, which gives 0.5 at gain 10, or 0.2
    // for the output current, divided by 25.
    const Case cases[] = {
        {"thermometer", 13, 0, 5101, 0, LE16s({1234}), 1234.0, {{0, 5, 2}}},
        {"short reply", 13, 0, 5101, 0, QByteArray(1, '\x07'), 0.0, {{0, 5, 2}}},
        {"counter", 13, 24, 5005, 0, LE32s({0x10002}), 65538.0, {}},
        // 10 - 4096 * 20 / 16384 = 5 V at the converter, 2 * 5 / 100 at the input
        {"input A, gain 100", 13, 4, 6001, 2, LE16s({4096}), 0.1, {{4, 6, 100}}},
        {"internal channel", 13, 12, 20300, 0, LE16s({12288}), -5.0, {}},
        // a sum of 1000 sub-samples of 4096, over gain 10
        {"UX640 input B, gain 10", 22, 3, 6001, 1, LE32s({4096000}), 0.5,
         {{3, 6, 10}, {3, 4, 10000000}, {4, 11, 1000}, {4, 12, 1000}}},
        {"UX640 output current", 22, 5, 20305, 0, LE32s({4096000}), 0.2, {{4, 11, 1000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice &device = Device(c.type);
        UX930Interface *interface = Make(c.type, device);
        OrvekSensor *sensor = Put(interface, c.channel, c.id);
        sensor->SetGainIndex(c.gainIndex);
        device.With([&](UniversalSimulator::Device &d) { d.oneSample[c.channel] = c.sample; });
        device.simulator.ClearLog();
        EXPECT_DOUBLE_EQ(interface->ReadOneValue(sensor->FindMeasurement(0)), c.value);
        for (const auto &p : c.params)
            EXPECT_EQ(device.simulator.Last(p[0], p[1]), p[2]) << p[0] << "/" << p[1];
        mHardware->RemoveInterface(interface, false, false);
    }
    UniversalUsbDevice &device = Device(13);
    UX930Interface *detached = Make(13, device);
    OrvekSensor *sensor = Put(detached, 0, 5101);
    // Taking the driver away leaves the sensor on its channel, so the reading gets as far as the
    // missing device and must give 0. A null measurement gives 0 too.
    detached->SetUsbDriver(nullptr);
    EXPECT_EQ(detached->ReadOneValue(sensor->FindMeasurement(0)), 0.0);
    EXPECT_EQ(detached->ReadOneValue(nullptr), 0.0);
}

// Periods offered for each kind of channel: converter timing on analog channels (rounding up
// only when the request grows), the 1-2-2.5-4-5 series for a triggered smart sensor, whole
// microseconds or milliseconds on smart and digital channels.
TEST_F(UniversalTest, ValidateSamplePeriodByChannel) {
    UX930Interface *big = Make(13, Device(13));
    UX930Interface *small = Make(22, Device(22));
    OrvekSensor *force = Put(big, 0, 5201); // fastest 10 µs
    OrvekSensor *counter = Put(big, 24, 5005);
    OrvekSensor *voltage = Put(small, 2, 6001);
    // With these three the UX640 has four sources, the same set as in the converter timing test,
    // where 25 µs becomes 40 µs rounded up and 20 µs rounded down.
    Put(small, 3, 6001);
    Put(small, 4, 20300);
    Put(small, 5, 20305);
    voltage->SetSamplePeriod(0.001);
    small->ValidateSamplePeriod(voltage, 0.000021, false); // the last period asked for
    struct Case { const char *name; UX930Interface *interface; OrvekSensor *sensor; double period; bool up; double result; };
    // The rows must stay in this order, because the analog ones compare a request with the one
    // before: 25 µs after 21 µs grows, 25 µs after 25 µs does not, and 24.5 µs shrinks.
    const Case cases[] = {
        {"digital, seconds", big, counter, 2.5678, false, 2.567},
        {"digital, below a second", big, counter, 0.0456789, false, 0.045678},
        {"smart, whole microseconds", big, force, 0.0456789, false, 0.045678},
        {"smart, not faster than it can", big, force, 0.000001, false, 0.00001},
        {"series, 3.1 µs up to the fastest", big, force, 0.0000031, true, 0.00001},
        {"series, 11 µs", big, force, 0.000011, true, 0.00002},
        {"series, 22 µs", big, force, 0.000022, true, 0.000025},
        {"series, 0.3 ms", big, force, 0.0003, true, 0.0004},
        {"series, 0.7 ms", big, force, 0.0007, true, 0.001},
        {"no series above 1 ms", big, force, 0.0023456, true, 0.002345},
        // 25 µs grows from 21 µs: up to 40 µs; asked again it no longer grows: 20 µs
        {"analog, growing", small, voltage, 0.000025, true, 0.00004},
        {"analog, same again", small, voltage, 0.000025, true, 0.00002},
        {"analog, smaller", small, voltage, 0.0000245, true, 0.00002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.interface->ValidateSamplePeriod(c.sensor, c.period, c.up), c.result, 1e-15);
    }
    OrvekSensor *stranger = Put(Make(13, Device(13)), 4, 6001);
    // The interface does not judge a sensor it does not hold and returns the period as it was
    // asked for.
    EXPECT_EQ(big->ValidateSamplePeriod(stranger, 0.0123, true), 0.0123) << "a sensor of another interface";
}

// "ExpansionPortIsActive" is saved and read back, with the layer's events; resetting the port
// zeroes the voltage of every output on its lines.
TEST_F(UniversalTest, ExpansionPortSavedOpenedAndReset) {
    struct Events : ZEventHandlerHost {
        explicit Events(OrvekHardware &hardware) {
            using D = ZTwoArgDelegate<Events, Events, Quorv::IQuorv &, Quorv::ExpansionPortActivatedEventArgs &>;
            hardware.ExpansionPortActivated.AddDelegate(D(this, &Events::Activated));
            hardware.ExpansionPortOpened.AddDelegate(D(this, &Events::Opened));
        }
        void Activated(Quorv::IQuorv &, Quorv::ExpansionPortActivatedEventArgs &a) { mEvents << (a.IsActive() ? "on" : "off"); }
        void Opened(Quorv::IQuorv &, Quorv::ExpansionPortActivatedEventArgs &a) { mEvents << (a.IsActive() ? "opened on" : "opened off"); }
        QStringList mEvents;
    } events(*mHardware);
    UX930Interface *saved = Make(13, Device(13));
    saved->SetExpansionPortActive(true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Interface"));
    document.appendChild(element);
    ASSERT_TRUE(saved->Save(element));
    QByteArray out;
    // The script accepts the flag as an element or as an attribute, so the test fixes the name and
    // the value but not the form in which it is stored.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
found = [e.text for e in root.iter('ExpansionPortIsActive')] + [v for k, v in root.attrib.items() if k == 'ExpansionPortIsActive']
print(found[0] if found else 'missing')
)"), &out, {document.toString()})) << out.constData();
    const QString written = QString::fromUtf8(out.trimmed()).toLower();
    EXPECT_TRUE(written == "true" || written == "1") << written.toStdString();

    struct Case { bool active; QStringList events; };
    // Saved active, and an element from before the port existed.
    for (const Case &c : {Case{true, {"on", "opened on", "on"}}, Case{false, {"off", "opened off"}}}) {
        SCOPED_TRACE(c.active);
        // Open works on a copy, which leaves the saved element as it was. The other case gets an
        // element without the flag, which has to read as inactive.
        QDomElement copy = c.active ? element.cloneNode(true).toElement() : document.createElement(QStringLiteral("Interface"));
        UX930Interface *opened = Make(13, Device(13));
        // Drops events raised while the interface was made, or earlier by SetExpansionPortActive,
        // so that only those of Open are compared.
        events.mEvents.clear();
        opened->Open(copy);
        EXPECT_EQ(opened->IsExpansionPortActive(), c.active);
        EXPECT_EQ(events.mEvents, c.events);
    }

    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    EXPECT_FALSE(interface->HasExpansionPortOutputs());
    auto *output = new OrvekOutput(Quorv::OutputDeviceType::Enum(1));
    output->SetInterface(interface);
    // Channel 29 belongs to the expansion port, whose channels start at 27, so an output placed
    // there is what makes HasExpansionPortOutputs true.
    interface->GetChannelList().at(29)->SetOutput(output);
    // A voltage other than 0 on an enabled output gives the reset something to undo.
    output->SetOutputVoltage(3.3);
    output->SetOutputEnabled(true);
    EXPECT_TRUE(interface->HasExpansionPortOutputs());
    device.simulator.ClearLog();
    EXPECT_TRUE(interface->ResetExpansionPortOutputs());
    EXPECT_EQ(output->GetOutputVoltage(), 0.0);
    // Parameter 107 is the output voltage, as in the signal generator test, so the zero reached
    // the device and not just the output object.
    EXPECT_EQ(device.simulator.Last(29, 107), 0);
}

// Calibration data kept on the sensor: factory values as 16.16 fixed point (Python's struct reads
// the same words), user data read and written behind their 4-byte headers.
TEST_F(UniversalTest, SensorCalibrationData) {
    UniversalUsbDevice &device = Device(13);
    UX930Interface *interface = Make(13, device);
    Put(interface, 4, 6001);
    // A word is the value times 65536: 0x00010000 is 1, -0x00018000 is -1.5 and 0x00C80000 is 200.
    // The largest positive word and -1 check the sign and the last bit.
    const QByteArray words = LE32s({0x00010000, -0x00018000, 0x7FFFFFFF, 0x12345678, 0, 1, -1, 0x00C80000});
    device.With([&](UniversalSimulator::Device &d) { d.spi[4] = {words}; });
    device.simulator.ClearLog();
    QVector<double> values;
    ASSERT_TRUE(interface->ReadSensorFactoryCalData(4, 2, values));
    // A count of 2 asks for 0x0020 = 32 bytes, 16 for each, which make eight values. By the same
    // measure the count of 16 tried below would need 256.
    EXPECT_EQ(LastCommand(device, 4, char(0xCB)).toHex(), QByteArray("cb012000"));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import struct, sys\n"
                                         "print(' '.join(repr(w / 65536) for w in struct.unpack('<8i', bytes.fromhex(sys.argv[1]))))"),
                          &out, {QString::fromLatin1(words.toHex())}))
        << out.constData();
    const QList<QByteArray> expected = out.trimmed().split(' ');
    ASSERT_EQ(values.size(), expected.size());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], expected[i].toDouble()) << i;

    values.clear();
    // The one scripted reply was used up by the read above, so this request gets no data.
    EXPECT_FALSE(interface->ReadSensorFactoryCalData(4, 1, values)) << "the sensor sends nothing";
    EXPECT_FALSE(interface->ReadSensorFactoryCalData(4, 16, values)) << "256 bytes do not fit the request";
    EXPECT_TRUE(values.isEmpty());

    const QByteArray user = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
                                                 "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40")
                                .repeated(5); // 320 bytes: a length over one byte
    // 320 is 0x0140, so the length fills both bytes of the header, as the 4001 at the end of the
    // command shows.
    device.With([&](UniversalSimulator::Device &d) { d.spi[4] = {user}; });
    device.simulator.ClearLog();
    QByteArray read(user.size(), '\0');
    ASSERT_TRUE(interface->ReadRawUserCalDataFromSensor(4, read.size(), read.data()));
    EXPECT_EQ(read, user);
    EXPECT_EQ(LastCommand(device, 4, char(0xCB)).toHex(), QByteArray("cbc54001"));
    EXPECT_FALSE(interface->ReadRawUserCalDataFromSensor(4, read.size(), read.data())) << "nothing more to read";

    device.simulator.ClearLog();
    // The header and the data go out as two commands: c3 c5 with the length 0300, then the three
    // bytes. Sent the other way round, the data would come before the length that announces it.
    ASSERT_TRUE(interface->WriteRawUserCalDataToSensor(4, 3, "\x09\x08\x07"));
    QList<QByteArray> written;
    // Keeps only commands sent to the sensor, in the order in which they went out.
    for (const auto &r : device.simulator.Requests())
        if (!r.in && r.request == 0xC6)
            written << r.data.toHex();
    EXPECT_EQ(written, (QList<QByteArray>{"c3c50300", "090807"}));
}
