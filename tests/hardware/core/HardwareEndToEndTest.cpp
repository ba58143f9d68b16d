/*
 * Drives the hardware layer from a scripted USB bus to a stored run and checks the numbers that
 * come out. Bytes queued on FakeUsbBackend are read by EndToEndInterface::PollForData, converted
 * by its OrvekSensor and streamed from the measurement to a ZDataSet and a StreamRecorder side by
 * side. The expected voltages are computed separately in Python. Order matters: the datasheet
 * index and the bus factory are set before the layer starts, the interface row is added after it,
 * and the data set is disconnected before the sensor is destroyed.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hardware/support/HardwareFakes.h"

#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "devicecomm/usb/FakeUsbBackend.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/sensors/SensorComputation.h"
#include "hwresource/DatasheetManager.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>

#include <random>

namespace {

constexpr int kEndpoint = 0x82;
constexpr int kProbe = 4010;

// The device class of the test: a three-port interface whose device reports the voltage probe on
// its first port and hands its samples over one bulk read per poll, as the concrete interfaces do.
class EndToEndInterface : public TestInterface {
public:
    explicit EndToEndInterface(ZData::InterfaceType::Enum type) : TestInterface(type) {}
    // The sensor has to go here, while the base class and its channels still exist, because
    // DropSensor() clears the channel's pointer.
    ~EndToEndInterface() override { DropSensor(); }

    // Does nothing until a driver is attached, and the empty-channel check keeps later polls from
    // building a second sensor over the first.
    void PollForConnections() override {
        if (GetUsbDriver() && !GetChannelList().at(0)->GetSensor())
            AddSensor(GetChannelList().at(0), kProbe, false);
    }
    // Builds the probe from its datasheet and returns null if the id is not in the loaded index.
    // The announcement comes last, so that listeners meet a sensor that already has its
    // measurements, channel and interface.
    OrvekSensor *AddSensor(Quorv::IInterfaceChannel *channel, int sensorID, bool) override {
        QDomElement element;
        if (!DatasheetManager::instance()->GetDatasheet(sensorID, element))
            return nullptr;
        mSensor = std::make_unique<OrvekSensor>();
        mSensor->BuildFromDatasheet(element);
        mSensor->AddInputChannel(channel);
        channel->SetSensor(mSensor.get());
        mSensor->SetInterface(this);
        mSensor->SendSensorAndMeasurementAddedEvents();
        return mSensor.get();
    }
    bool StartSampling(int) override {
        if (mSensor)
            mSensor->StartSampling();
        return true;
    }
    // Reads one block of two-byte samples: 20 samples ask for 40 bytes, 5 ask for 10, and the
    // sizes scripted on the bus have to match. The sensor is given the transferred length, not the
    // requested one, so a short read adds no stale zeros.
    void PollForData() override {
        UsbDriver *driver = GetUsbDriver();
        if (!driver || !mSensor)
            return;
        std::vector<unsigned char> bytes(size_t(mSamplesPerPoll) * 2);
        int transferred = 0;
        if (driver->BulkReadRequest(kEndpoint, bytes.data(), int(bytes.size()), &transferred))
            mSensor->ProcessData(bytes.data(), transferred, false);
    }
    // The interface owns the sensor while the channel holds a plain pointer to it, so the channel
    // is cleared before the sensor is destroyed. A second call returns early, which lets both the
    // test and the destructor call it.
    void DropSensor() {
        if (!mSensor)
            return;
        GetChannelList().at(0)->SetSensor(nullptr);
        mSensor.reset();
    }

    int mSamplesPerPoll = 20;
    std::unique_ptr<OrvekSensor> mSensor;
};

// Counts burst starts and ends and keeps the announced measurements, which it does not own. Both
// counts are expected to be 1 after the triggered run.
class BurstCounter : public ZEventHandlerHost {
public:
    void OnStarted(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) { ++mStarted; }
    void OnDone(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) { ++mDone; }
    void OnAdded(Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &args) { mAdded << args.GetMeasurement(); }
    int mStarted = 0, mDone = 0;
    QVector<Quorv::IMeasurement *> mAdded;
};

// Makes a new cache per call, since the data set takes ownership of the two it is given.
std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(1000);
    cache->SetEpsilon(1e-9);
    return cache;
}

// Copies the counts as they lie in memory, so a temporary vector may be passed. On a little-endian
// machine 1000 becomes the bytes E8 03, which is the order the Python script unpacks.
QByteArray Counts(const std::vector<quint16> &counts) {
    return QByteArray(reinterpret_cast<const char *>(counts.data()), int(counts.size() * 2));
}

} // namespace

// A device at the USB seam is found by the running layer, its interface and the probe on it are
// built and announced, and a run records what the device sent; then a triggered burst.
TEST(HardwareEndToEnd, DeviceToRun) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    // The manager is shared by the whole process, so it is dropped here to start with an empty
    // index and again at the end to leave none behind.
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/endtoend/"))));
    ASSERT_EQ(DatasheetManager::instance()->SummarizeSensors(), 1);
    auto *bus = new FakeUsbBackend;
    bus->mDevices.push_back(UsbDeviceInfo{0x0101, 0x0945, 6});
    // The factory wraps the same raw pointer in a unique_ptr, so it may run just once. From then
    // on the manager side owns the backend and the test merely borrows it.
    UsbDriverMgrList::SetManagerFactory([bus](bool) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        managers.push_back(std::make_unique<LibUsbDriverMgr>(std::unique_ptr<UsbBackend>(bus)));
        return managers;
    });
    // After the start: the layer's own rows (the handheld logger's among them) go in there.
    OrvekHardware::Start(true);
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = 6;
    row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum) {
        return new EndToEndInterface(type);
    };
    InterfaceClassTable::Instance().AddRow(row);
    OrvekHardware *hardware = OrvekHardware::Instance();
    BurstCounter events;
    hardware->MeasurementAdded.AddDelegate(
        ZTwoArgDelegate<BurstCounter, BurstCounter, Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &>(
            &events, &BurstCounter::OnAdded));

    // The hot-plug detector saw a change; the connection poll finds the device, then its probe.
    ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    // The firmware manager registers the logger: its unique id, then its version block (a boot
    // loader's, so no more is asked).
    bus->Expect({0xC2, 0xA0, 0x8000, 0x20FF, 4, {}, QByteArray(4, '\xFF')});
    bus->Expect({0xC2, 0xF2, 0, 0, 63, {}, QByteArray("\x01\x00" "B1.00", 7)});
    hardware->PollForConnections();
    ASSERT_EQ(hardware->GetInterfaces().size(), 1);
    auto *interface = static_cast<EndToEndInterface *>(hardware->GetInterfaces().first());
    // The interface made by the first poll now has a driver and an empty first channel, which is
    // what its own PollForConnections needs to add the probe.
    hardware->PollForConnections();
    ASSERT_TRUE(interface->mSensor);
    OrvekSensor *sensor = interface->mSensor.get();
    ASSERT_EQ(events.mAdded.size(), 1); // the raw counts are internal
    auto *measurement = dynamic_cast<OrvekMeasurement *>(events.mAdded.first());
    ASSERT_EQ(measurement, sensor->FindMeasurement(1));
    EXPECT_TRUE(sensor->IsSensorConnected());

    // The run's data set takes the announced measurement's stream, beside a plain subscriber.
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    ZDataSet set(ExperimentUID(0x37373737, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12),
                 false, ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
    set.ConnectToProvider(measurement);
    StreamRecorder subscriber(measurement);
    measurement->BurstStarted.AddDelegate(
        ZTwoArgDelegate<BurstCounter, BurstCounter, Quorv::IQuorv &, Quorv::MeasurementEventArgs &>(&events, &BurstCounter::OnStarted));
    measurement->BurstDone.AddDelegate(
        ZTwoArgDelegate<BurstCounter, BurstCounter, Quorv::IQuorv &, Quorv::MeasurementEventArgs &>(&events, &BurstCounter::OnDone));

    // The fixed seed gives the same counts on each run, and the cast keeps the low 16 bits of each
    // draw.
    std::mt19937 random(37);
    std::vector<quint16> sent(60);
    for (quint16 &count : sent)
        count = quint16(random());
    for (int poll = 0; poll < 3; ++poll)
        bus->Expect({0, kEndpoint, 0, 0, 40, {}, Counts(std::vector<quint16>(sent.begin() + poll * 20, sent.begin() + poll * 20 + 20))});
    ASSERT_EQ(hardware->StartSampling(false), 0);
    for (int poll = 0; poll < 3; ++poll)
        hardware->PollForData();
    hardware->StopSampling(false, false);
    EXPECT_EQ(bus->Remaining(), 0);

    QByteArray out;
    // The line through (0, -10) and (65535, 10) is the probe's expected calibration, so a count n
    // becomes n * 20 / 65535 - 10. Printing with repr keeps enough digits for the 1e-12
    // comparison.
    ASSERT_TRUE(RunPython(QStringLiteral("import struct, sys, numpy as np\n"
                                         "data = bytes.fromhex(sys.argv[1])\n"
                                         "counts = struct.unpack('<%dH' % (len(data) // 2), data)\n"
                                         "line = np.polyfit([0, 65535], [-10, 10], 1)\n"
                                         "print(' '.join(repr(float(v)) for v in np.polyval(line, counts)))\n"),
                          &out, {QString::fromLatin1(Counts(sent).toHex())}))
        << out.toStdString();
    const QList<QByteArray> expected = out.trimmed().split(' ');
    ASSERT_EQ(expected.size(), 60);
    ASSERT_EQ(subscriber.mPoints.size(), 60u);
    ASSERT_EQ(set.GetDataSize(), 60u);
    // Samples are 0.1 s apart. The time stored in the data set is held to 1e-9, the epsilon given
    // to its caches, while the subscriber sees the stream directly and is held to 1e-12.
    for (unsigned n = 0; n < 60; ++n) {
        const double value = expected[int(n)].toDouble();
        ZDataValue x, y;
        ASSERT_EQ(set.GetIndependentValueAtIndex(n, x), ZData::DataError::NoError);
        ASSERT_EQ(set.GetDataAtIndex(n, y), ZData::DataError::NoError);
        EXPECT_NEAR(y.GetNumber(), value, 1e-12) << n;
        EXPECT_NEAR(subscriber.mPoints[n].y, value, 1e-12) << n;
        EXPECT_NEAR(subscriber.mPoints[n].x, n * 0.1, 1e-12) << n;
        EXPECT_NEAR(x.GetNumber(), n * 0.1, 1e-9) << n;
    }
    EXPECT_EQ(events.mStarted, 0);

    // A one-shot rising trigger at 0 V: the ramp crosses it at sample 33 (3.3 s).
    auto *trigger = static_cast<OrvekTriggerState *>(hardware->GetTriggerState());
    // One burst is wanted, from 0.2 s before the crossing to 1.0 s after it. Count 32000 gives
    // about -0.23 V and 33000 about 0.07 V, so sample 33 is the first above the level.
    ASSERT_TRUE(trigger->SetMode(ZData::TriggerMode::Rising, measurement, true, 0.0, 0.2, 1.0));
    subscriber.mPoints.clear();
    interface->mSamplesPerPoll = 5;
    for (int poll = 0; poll < 12; ++poll) {
        std::vector<quint16> ramp;
        for (int i = 0; i < 5; ++i)
            ramp.push_back(quint16(1000 * (poll * 5 + i)));
        bus->Expect({0, kEndpoint, 0, 0, 10, {}, Counts(ramp)});
    }
    ASSERT_EQ(hardware->StartSampling(false), 0);
    // The burst needs samples up to 43 (4.3 s), which arrive in the ninth poll, so sampling has to
    // end by itself before the twelve scripted reads are used up.
    for (int poll = 0; poll < 12 && hardware->IsSampling(); ++poll)
        hardware->PollForData();
    EXPECT_FALSE(hardware->IsSampling());
    EXPECT_EQ(events.mStarted, 1);
    EXPECT_EQ(events.mDone, 1);
    EXPECT_NEAR(trigger->GetTriggerTime(), 3.3, 1e-12);
    const std::vector<double> times = subscriber.Times();
    // Times are now relative to the trigger: 2 samples before it, the trigger sample and 10 after
    // it make 13, from -0.2 s to 1.0 s.
    ASSERT_EQ(times.size(), 13u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], -0.2 + 0.1 * double(i), 1e-9) << i;

    // The data set lets go of the measurement before DropSensor() destroys it, and the sensor goes
    // while its interface still exists, before the layer stops.
    set.DisconnectFromProvider();
    trigger->HardReset();
    interface->DropSensor();
    OrvekHardware::Stop();
    // The table outlives the test, and a row left in it would go on building EndToEndInterface for
    // type 6.
    InterfaceClassTable::Instance().RemoveRow(6);
    DatasheetManager::ReleaseInstance();
}
