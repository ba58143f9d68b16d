// A universal interface and a function generator found by the running hardware layer at the USB
// seam: sensors detected on a Quadrel port and an analog input, a photogate pair added, the run
// configured in one batched request and recorded, the signal output driven, and the function
// generator's settings and status reaching the device and the output's events.
#include "hardware/interfaces/UX930Interface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DFGInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/sensors/SensorComputation.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"
#include "support/UniversalSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two simulated devices on one bus: each keeps its own log; the key of a device is its handle.
class UniversalBus : public UsbBackend {
public:
    // The two simulators differ in nothing but the product number set here, and the test later
    // expects one interface of each kind from them.
    UniversalBus() {
        mDevices[0].With([](UniversalSimulator::Device &d) { d.product = 12; });
        mDevices[1].With([](UniversalSimulator::Device &d) { d.product = 10; });
    }
    UniversalSimulator &Universal() { return mDevices[0]; }
    UniversalSimulator &Generator() { return mDevices[1]; }

    bool IsInitialized() const override { return true; }
    // Each simulator fills its own list, and the key it reports is overwritten with 1 or 2.
    // Without that, two instances of the same class could not be told apart when the layer opens a
    // device.
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        devices.clear();
        for (quint32 key = 1; key <= 2; ++key) {
            std::vector<UsbDeviceInfo> one;
            Of(key).GetDevices(one);
            for (UsbDeviceInfo info : one) {
                info.key = key;
                devices.push_back(info);
            }
        }
        return true;
    }
    // The handle is the key itself cast to a pointer: it is compared and cast back in this class,
    // never dereferenced. Keys start at 1 because key 0 would give a null handle, which is the
    // result for an unknown key.
    UsbHandle *Open(quint32 key) override {
        return key == 1 || key == 2 ? reinterpret_cast<UsbHandle *>(quintptr(key)) : nullptr;
    }
    void Close(UsbHandle *) override {}
    bool ClaimInterface(UsbHandle *, int) override { return true; }
    void ReleaseInterface(UsbHandle *, int) override {}
    // The handle picks the simulator, so traffic for one device never lands in the other's log.
    int ControlTransfer(UsbHandle *handle, quint8 type, quint8 request, quint16 value, quint16 index,
                        unsigned char *data, quint16 length, unsigned int timeout) override {
        return Of(handle).ControlTransfer(handle, type, request, value, index, data, length, timeout);
    }
    int BulkTransfer(UsbHandle *handle, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int timeout) override {
        return Of(handle).BulkTransfer(handle, endpoint, data, length, transferred, timeout);
    }
    int ClearHalt(UsbHandle *, quint8) override { return 0; }
    // With no hotplug offered, devices have to be found by scanning the list from GetDevices.
    bool HasHotplug() const override { return false; }
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

private:
    // Key 1 is element 0 and key 2 is element 1; a key other than 2 falls back to the first
    // device, so callers pass only keys that Open accepts.
    UniversalSimulator &Of(quint32 key) { return mDevices[key == 2 ? 1 : 0]; }
    UniversalSimulator &Of(UsbHandle *handle) { return Of(quint32(reinterpret_cast<quintptr>(handle))); }

    UniversalSimulator mDevices[2];
};

// Writes both kinds of output event as text into one list, so that a single comparison checks
// their values and also their order.
class OutputEvents : public ZEventHandlerHost {
public:
    explicit OutputEvents(OrvekOutput &output) {
        output.OvercurrentChanged.AddDelegate(
            ZTwoArgDelegate<OutputEvents, OutputEvents, Quorv::IOutput &, Quorv::OvercurrentChangedEventArgs &>(
                this, &OutputEvents::Overcurrent));
        output.RMSChanged.AddDelegate(
            ZTwoArgDelegate<OutputEvents, OutputEvents, Quorv::IOutput &, Quorv::RMSChangedEventArgs &>(
                this, &OutputEvents::Rms));
    }
    void Overcurrent(Quorv::IOutput &, Quorv::OvercurrentChangedEventArgs &args) {
        mEvents << QStringLiteral("overcurrent %1").arg(args.IsOvercurrent());
    }
    void Rms(Quorv::IOutput &, Quorv::RMSChangedEventArgs &args) { mEvents << QStringLiteral("rms %1").arg(args.GetRMS()); }
    QStringList mEvents;
};

// Keeps just the channel index of each digital event, in order of arrival; the edge's state and
// time are dropped.
class DigitalChannels : public ZEventHandlerHost {
public:
    explicit DigitalChannels(OrvekHardware &hardware) {
        hardware.DigitalEvent.AddDelegate(
            ZTwoArgDelegate<DigitalChannels, DigitalChannels, Quorv::IQuorv &, Quorv::DigitalEventArgs &>(
                this, &DigitalChannels::On));
    }
    void On(Quorv::IQuorv &, Quorv::DigitalEventArgs &args) { mChannels.push_back(args.GetChannelIndex()); }
    std::vector<int> mChannels;
};

// Packs each value into two bytes, low byte first, whatever the host's byte order: 5101 (0x13ED)
// becomes ED 13. Values are cut to 16 bits.
QByteArray LE16s(const std::vector<int> &values) {
    QByteArray bytes(int(values.size()) * 2, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<quint16>(quint16(values[i]), bytes.data() + 2 * i);
    return bytes;
}

// The four-byte counterpart of LE16s: 1000 becomes E8 03 00 00.
QByteArray LE32s(const std::vector<quint32> &values) {
    QByteArray bytes(int(values.size()) * 4, '\0');
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<quint32>(values[i], bytes.data() + 4 * i);
    return bytes;
}

// Each call makes a separate cache and gives up ownership, so the two passed to the data set below
// share no storage.
std::unique_ptr<ZDataCache> RunCache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(100);
    return cache;
}

// Polls the layer for data until the condition holds.
template <class Done> bool PollDataUntil(OrvekHardware *hardware, Done done) {
    return StepUntil([hardware] { hardware->PollForData(); }, done);
}

// Returns the first interface whose dynamic type matches, or null if there is none, so callers
// check the result before use. The pointer is borrowed from the hardware.
template <class T> T *Find(OrvekHardware *hardware) {
    for (Quorv::IInterface *found : hardware->GetInterfaces())
        if (auto *candidate = dynamic_cast<T *>(found))
            return candidate;
    return nullptr;
}

} // namespace

// The stages build on each other: simulators and factory are prepared before the layer starts, the
// sensors found are then used by the run, and both outputs are driven after sampling has stopped.
TEST(UniversalInterfaceEndToEnd, FoundConfiguredRecordedAndDriven) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    const QString folder = PrismTest::TestDataPath(QStringLiteral("/universal/"));
    // An instance left by an earlier test is dropped first, so the index below is loaded into a
    // new one.
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
    auto *bus = new UniversalBus; // the manager's
    UniversalSimulator &ux930 = bus->Universal();
    UniversalSimulator &generator = bus->Generator();
    // The table is zero except for its first 32-bit word, which belongs to converter 0.
    QByteArray cal(104, '\0');
    qToLittleEndian<quint32>(8192000 + 4096, cal.data()); // converter 0 reads 5 mV low
    ux930.With([&](UniversalSimulator::Device &d) {
        d.analogCal = cal;
        // The memory key is the channel number and the content the sensor's ID; both IDs are read
        // back from channels 0 and 4 once the sensors are identified.
        d.memory[0] = LE16s({5101});
        d.memory[4] = LE16s({6001});
        // 0x311 has bits 0, 4, 8 and 9 set, one for each of the plugs listed.
        d.detected = 0x311; // Quadrel port 1, input A, digital inputs 1 and 2
    });
    // The factory passes ownership of the bus to the driver manager, so it can serve one call
    // only. It is installed before Start so that the layer gets this bus and not real USB.
    UsbDriverMgrList::SetManagerFactory([bus](bool) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        managers.push_back(std::make_unique<LibUsbDriverMgr>(std::unique_ptr<UsbBackend>(bus)));
        return managers;
    });
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();

    // Both found; the universal interface's sensors are identified from its plug mask.
    ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);
    // The bus announces nothing by itself, so both interfaces must come from the scanning done in
    // the two polls that follow.
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    hardware->PollForConnections();
    hardware->PollForConnections();
    UX930Interface *interface = Find<UX930Interface>(hardware);
    DFGInterface *dfg = Find<DFGInterface>(hardware);
    ASSERT_NE(interface, nullptr);
    ASSERT_NE(dfg, nullptr);
    EXPECT_EQ(interface->GetInterfaceType(), 13);
    OrvekSensor *thermometer = interface->GetChannelList().at(0)->GetOrvekSensor();
    OrvekSensor *voltage = interface->GetChannelList().at(4)->GetOrvekSensor();
    ASSERT_NE(thermometer, nullptr);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(thermometer->GetID(), 5101);
    EXPECT_EQ(voltage->GetID(), 6001);
    // 8196096 * 20 / -16384000 is -10.005, which leaves an offset of -0.005 V; a word of exactly
    // 8192000 would give 0.
    EXPECT_DOUBLE_EQ(interface->GetConverterOffset(0), 10 + (8192000 + 4096) * 20.0 / -16384000);
    // Channels 23 and 24 have no sensor memory in the simulator, so the ID of each gate is given
    // by hand.
    OrvekSensor *gateA = interface->AddSensor(interface->GetChannelList().at(23), 3002, false);
    OrvekSensor *gateB = interface->AddSensor(interface->GetChannelList().at(24), 3002, false);
    ASSERT_NE(gateA, nullptr);
    ASSERT_NE(gateB, nullptr);

    // The run: the voltage into a data set, the thermometer's counts and the gates' edges.
    QTemporaryDir staging;
    // The staging path has to be set before the subdirectories are created under it; the temporary
    // folder is removed at the end of the test.
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    for (OrvekSensor *sensor : {thermometer, voltage, gateA, gateB})
        sensor->SetSensorTurnedOn(true);
    voltage->SetSamplePeriod(0.001);
    thermometer->SetSamplePeriod(0.1);
    OrvekMeasurement *volts = voltage->FindMeasurement(0);
    ZDataSet set(ExperimentUID(0x117117, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12),
                 false, ZData::IndependentVariableType::Time, RunCache(), RunCache(), nullptr);
    // The data set, the recorder and the edge listener are all attached before sampling starts, so
    // the first samples are not missed.
    set.ConnectToProvider(volts);
    StreamRecorder counts(thermometer->FindMeasurement(0));
    DigitalChannels edges(*hardware);
    // Clearing the log here limits the counts below to the requests made by StartSampling.
    ux930.ClearLog();
    ASSERT_EQ(hardware->StartSampling(false), 0);
    int batches = 0, singles = 0;
    // Each comparison adds 0 or 1. Incoming 0x61 requests are left out, since only single writes
    // would show that the configuration was not sent as one batch.
    for (const auto &r : ux930.Requests()) {
        batches += r.request == 0x62;
        singles += r.request == 0x61 && !r.in;
    }
    EXPECT_EQ(batches, 1) << "the configuration goes as one batch";
    EXPECT_EQ(singles, 0);
    EXPECT_EQ(ux930.With([](UniversalSimulator::Device &d) { return d.sources; }).toHex(), QByteArray("0416"));
    // Sample periods go out in nanoseconds: 0.001 s becomes 1,000,000 here and 0.1 s becomes
    // 100,000,000 for the thermometer.
    EXPECT_EQ(ux930.Last(4, 4), 1000000);
    EXPECT_EQ(ux930.Last(0, 4), 100000000);
    EXPECT_EQ(ux930.Last(23, 201), 4);
    EXPECT_EQ(ux930.Last(24, 201), 4);
    EXPECT_TRUE(ux930.With([](UniversalSimulator::Device &d) { return d.streaming; }));

    // 40 frames of input A and the empty slot in two blocks, then the thermometer and the gates.
    std::vector<int> raw;
    // The modulus keeps the values within 14 bits, 0 to 16383, while making neighbours differ:
    // 123, 1100, 2077 and so on, wrapping to 348 at i = 17. Even positions are input A, odd ones
    // the empty slot.
    for (int i = 0; i < 80; ++i)
        raw.push_back((i * 977 + 123) % 16384);
    // The cut after 30 values falls between frames, giving 15 frames in the first block and 25 in
    // the second.
    ux930.AddStream(UniversalSimulator::Block(4, LE16s(std::vector<int>(raw.begin(), raw.begin() + 30))));
    ux930.AddStream(UniversalSimulator::Block(4, LE16s(std::vector<int>(raw.begin() + 30, raw.end()))));
    const std::vector<int> temperatures{2210, 2215, 2231};
    ux930.AddStream(UniversalSimulator::Block(0, LE16s(temperatures)));
    // Bits 26 and up choose the gate, 0 for channel 23 and 1 for channel 24; bit 30 is set for the
    // first two edges and clear for the third; the low bits hold a rising time.
    ux930.AddStream(UniversalSimulator::Block(5, LE32s({1u << 30 | 0u << 26 | 1000, 1u << 30 | 1u << 26 | 251000,
                                                      0u << 30 | 0u << 26 | 301000})));
    // The three streams may arrive in different polls, so all of them are awaited. The test is "at
    // least", and surplus data is caught by the exact comparisons further down.
    EXPECT_TRUE(PollDataUntil(hardware, [&] {
        return set.GetDataSize() >= 40 && counts.mPoints.size() >= temperatures.size() && edges.mChannels.size() >= 3;
    }));
    hardware->StopSampling(false, false);
    EXPECT_FALSE(ux930.With([](UniversalSimulator::Device &d) { return d.streaming; }));
    EXPECT_EQ(counts.Values(), std::vector<double>(temperatures.begin(), temperatures.end()));
    EXPECT_EQ(edges.mChannels, (std::vector<int>{23, 24, 23}));

    QJsonArray rawJson;
    for (int r : raw)
        rawJson.append(r);
    QByteArray out;
    // The expected voltages are worked out independently of the layer, from the first column only.
    // A raw 123 gives 2 * (10 - 0.150146484375 + 0.005), or 19.70970703125 V. Values travel as
    // repr strings, which convert back to the same double.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import json, sys
import numpy as np
raw = np.array(json.loads(sys.argv[1]), dtype=np.float64).reshape(-1, 2)
offset = 10 + (8192000 + 4096) * 20 / -16384000
volts = 2 * (10 - raw[:, 0] * 20 / 16384 - offset)
print(json.dumps([repr(float(v)) for v in volts]))
)"), &out, {QString::fromUtf8(QJsonDocument(rawJson).toJson(QJsonDocument::Compact))}))
        << out.constData();
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Exactly 40 points must be there: more would mean that the empty slot was recorded too. The
    // assertion also keeps the loop's indices in range.
    ASSERT_EQ(set.GetDataSize(), unsigned(expected.size()));
    for (int n = 0; n < expected.size(); ++n) {
        ZDataValue x, y;
        ASSERT_EQ(set.GetIndependentValueAtIndex(unsigned(n), x), ZData::DataError::NoError);
        ASSERT_EQ(set.GetDataAtIndex(unsigned(n), y), ZData::DataError::NoError);
        EXPECT_NEAR(y.GetNumber(), expected[n].toString().toDouble(), 1e-12) << n;
        // Time runs on across the block boundary: the first sample of the second block, n = 15,
        // lies at 0.015 s.
        EXPECT_NEAR(x.GetNumber(), n * 0.001, 1e-12) << n;
    }
    // The set is detached while the measurement that feeds it still exists, before the hardware is
    // stopped.
    set.DisconnectFromProvider();

    // The signal output, switched on with its settings.
    OrvekOutput *signal = interface->GetChannelList().at(35)->GetOrvekOutput();
    ASSERT_NE(signal, nullptr);
    signal->SetOutputWaveform(Quorv::OutputWaveType::Square);
    signal->SetOutputFrequency(50.0);
    signal->SetOutputVoltage(1.5);
    // The settings were made with the output off and the log is cleared after them, so what is
    // found below was sent by SetOutputEnabled itself.
    ux930.ClearLog();
    ASSERT_TRUE(signal->SetOutputEnabled(true));
    EXPECT_EQ(ux930.Last(35, 106), 1);
    // Frequency is sent in thousandths of a hertz and voltage in millionths of a volt: 50.0
    // becomes 50000 and 1.5 becomes 1500000.
    EXPECT_EQ(ux930.Last(35, 101), 50000);
    EXPECT_EQ(ux930.Last(35, 107), 1500000);
    // The switch-on parameter must be the last one sent, so that the output starts with its
    // settings already in place.
    EXPECT_EQ(ux930.Params().back().number, 110);
    EXPECT_EQ(ux930.Params().back().value, 1);

    // The function generator: its settings reach the device when the output is switched on,
    // its status the output's events.
    OrvekOutput *generated = dfg->GetChannelList().at(0)->GetOrvekOutput();
    ASSERT_NE(generated, nullptr);
    OutputEvents events(*generated);
    generated->SetOutputFrequency(2500.25);
    generator.ClearLog();
    ASSERT_TRUE(generated->SetOutputEnabled(true));
    const auto sent = generator.Requests();
    ASSERT_FALSE(sent.empty());
    bool frequency = false;
    // The 32-bit frequency is split over the request's two fields, low half in value and high half
    // in index: 0x0026269A is 2500250. Its place among the requests does not matter, so one match
    // is enough.
    for (const auto &r : sent)
        frequency = frequency || (r.request == 0x42 && r.value == 0x269A && r.index == 0x0026); // 2,500,250 mHz
    EXPECT_TRUE(frequency);
    // As with the signal output, switching on comes after the settings.
    EXPECT_EQ(sent.back().request, 0x41);
    EXPECT_EQ(sent.back().value, 0) << "0 switches the output on";
    generator.With([](UniversalSimulator::Device &d) {
        d.dfgOvercurrent = 1;
        // The device counts in thousandths, so 250 arrives as 0.25 in the event.
        d.dfgRms = 250;
    });
    // The device is asked once a second, at the connection poll.
    EXPECT_TRUE(StepUntil([&] { hardware->PollForConnections(); }, [&] { return events.mEvents.size() >= 2; }));
    // Comparing the whole list also shows that no further event was raised while polling.
    EXPECT_EQ(events.mEvents, QStringList({"overcurrent 1", "rms 0.25"}));
    double value = 0;
    // The same status can be asked for directly; value starts at 0, so reading 1 proves that the
    // call filled it in.
    EXPECT_TRUE(dfg->GetOutputStatusValue(generated, Quorv::OutputStatus::OverCurrent, value));
    EXPECT_EQ(value, 1.0);
    // The hardware is stopped before the datasheets are released, the reverse of the order in
    // which they were set up.
    OrvekHardware::Stop();
    DatasheetManager::ReleaseInstance();
}
