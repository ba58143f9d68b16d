// A Quadrel interface, a Trekkon logger and a handheld logger found by the running hardware layer
// at the USB seam: sensors detected, a run recorded, gate events timed, logs replayed as runs and
// handheld files moved both ways.
#include "hardware/interfaces/QuadrelInterface.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/VYXInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/interfaces/QuadrelTestEvents.h"
#include "hardware/sensors/SensorComputation.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/QuadrelSimulator.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Keys under which the test addresses its three simulated devices in each call on the bus. They
// are not interface types: those follow from the second argument of Add.
constexpr quint32 kInterface = 1, kTrekkon = 2, kHandheld = 3;
constexpr int kThermometer = 5101, kAdapter = 1129, kGate = 3002;

// Writes the low byte first whatever the host's order, so 500 becomes F4 01.
QByteArray LE16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A 1129 record: time in 2 us units, the inputs' state bits, the two count bytes.
QByteArray Record(qint32 ticks, quint8 state) {
    // All seven bytes start at zero, so the two count bytes stay 0 and only the time and the state
    // vary between records.
    QByteArray bytes(7, '\0');
    qToLittleEndian(ticks, bytes.data());
    bytes[4] = char(state);
    return bytes;
}

// Each call hands its caller a new, initialized cache. The data set needs two separate ones, for
// the times and for the values.
std::unique_ptr<ZDataCache> RunCache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(100);
    return cache;
}

// Polls the layer for data until the condition holds.
template <class Done> bool PollDataUntil(OrvekHardware *hardware, Done done) {
    // Samples reach the measurements only while the layer is polled, so each step polls before the
    // wait goes on. The result must be checked, as the condition may never come true.
    return StepUntil([hardware] { hardware->PollForData(); }, done);
}

} // namespace

TEST(QuadrelEndToEnd, InterfaceLoggerAndHandheld) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    // Drops whatever data sheets an earlier test left in the singleton. The new index, the sensor
    // summary and the string maps are then in place before the layer starts and has to build
    // sensors from their IDs.
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/quadrel/"))));
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo::Instance()->BuildStringMaps(
        PrismTest::TestDataPath(QStringLiteral("/quadrel/DatasheetStrings_enu.txt")));
    auto *bus = new QuadrelSimulator; // the manager's
    bus->Add(kInterface, 5);          // an interface of type 4: the thermometer on port 1, the adapter on 2
    bus->With(kInterface, [](QuadrelSimulator::Device &d) {
        d.ports[0].present = true;
        d.ports[0].id = kThermometer;
        d.ports[1].present = true;
        d.ports[1].id = kAdapter;
    });
    // The lambda wraps the same raw pointer in a unique_ptr each time it runs, so it may be called
    // only once. The manager then owns the simulator, and the test may use bus only while that
    // manager lives.
    UsbDriverMgrList::SetManagerFactory([bus](bool) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        managers.push_back(std::make_unique<LibUsbDriverMgr>(std::unique_ptr<UsbBackend>(bus)));
        return managers;
    });
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    // Connected before the first poll, because a log is replayed inside the very poll that finds
    // its logger.
    LoggedRuns runs(*hardware);

    // Found, its sensors detected with each ID read four times; a second poll changes nothing.
    ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);
    // Set just before the poll that has to find a new device; the two later plug-ins do the same.
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    hardware->PollForConnections();
    hardware->PollForConnections();
    QuadrelInterface *interface = nullptr;
    // A VYXInterface also passes this cast and the loop keeps the last match, so the search has to
    // come before the handheld is plugged in.
    for (Quorv::IInterface *found : hardware->GetInterfaces()) {
        if (auto *candidate = dynamic_cast<QuadrelInterface *>(found))
            interface = candidate;
    }
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetInterfaceType(), 4);
    OrvekSensor *thermometer = interface->GetChannelList().at(0)->GetOrvekSensor();
    OrvekSensor *adapter = interface->GetChannelList().at(1)->GetOrvekSensor();
    ASSERT_NE(thermometer, nullptr);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(thermometer->GetID(), kThermometer);
    EXPECT_EQ(adapter->GetID(), kAdapter);
    // The log is taken after both polls, so an exact count of 4 also shows that the second poll
    // read no ID again. The number after i is the port.
    const std::vector<std::string> requests = bus->Log(kInterface);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "in 0x1 v0 i0 2"), 4);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "in 0x1 v0 i1 2"), 4);

    // Two photogates on the adapter and a timer from the first's block to the second's.
    QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(false);
    ASSERT_NE(adapters, nullptr);
    // The adapter's inputs are channels of a separate interface, not of the one holding the
    // adapter. Inputs 0 and 1 match bits 0 and 1 of a record's state byte.
    OrvekInterfaceChannel *inputA = adapters->GetInputChannel(adapter, 0);
    OrvekInterfaceChannel *inputB = adapters->GetInputChannel(adapter, 1);
    OrvekSensor *gateA = adapters->AddSensor(inputA, kGate, false);
    OrvekSensor *gateB = adapters->AddSensor(inputB, kGate, false);
    ASSERT_NE(gateA, nullptr);
    ASSERT_NE(gateB, nullptr);
    Quorv::ICustomTimer *timer = hardware->GetOrvekDigitalInterface()->CreateCustomTimer(QStringLiteral("A to B"));
    ASSERT_NE(timer, nullptr);
    // The order matters: the first event starts the gap and the second ends it. The resulting
    // point has the second event's time as x and the gap as y.
    timer->AppendEvent(inputA, Quorv::DigitalTimer::Blocked);
    timer->AppendEvent(inputB, Quorv::DigitalTimer::Blocked);

    // The run: the thermometer's counts into a data set, the adapter's records into the timers.
    QTemporaryDir staging;
    // The temporary folder is declared before the data set, so it is removed only after the set is
    // gone.
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    OrvekMeasurement *temperature = thermometer->FindMeasurement(0);
    ASSERT_NE(temperature, nullptr);
    ZDataSet set(ExperimentUID(0x51515151, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12),
                 false, ZData::IndependentVariableType::Time, RunCache(), RunCache(), nullptr);
    set.ConnectToProvider(temperature);
    StreamRecorder points(temperature);
    auto *timed = dynamic_cast<OrvekMeasurement *>(timer->GetMeasurement());
    ASSERT_NE(timed, nullptr);
    StreamRecorder gaps(timed);
    thermometer->SetSensorTurnedOn(true);
    adapter->SetSensorTurnedOn(true);
    ASSERT_EQ(hardware->StartSampling(false), 0);
    std::vector<quint16> counts(30);
    // Steps of 37 make every count different, from 1000 to 2073, so a lost, repeated or swapped
    // sample shows up in the comparison.
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = quint16(1000 + 37 * i);
    // Input A blocked at 0.5 s, B at 0.75 s; A clear at 0.8 s, B at 0.9 s.
    const QByteArray records = Record(1000, 3) + Record(250000, 2) + Record(375000, 0) + Record(400000, 1) +
                               Record(450000, 3);
    bus->AddStream(kInterface, QuadrelSimulator::Block(0, QByteArray(reinterpret_cast<const char *>(counts.data()),
                                                                     int(counts.size() * 2))) +
                                   QuadrelSimulator::Block(1, records));
    // Waits for both ports, since the thermometer's samples and the timer's point arrive through
    // different decoders.
    EXPECT_TRUE(PollDataUntil(hardware, [&] { return points.mPoints.size() >= counts.size() && !gaps.mPoints.empty(); }));
    hardware->StopSampling(false, false);
    ASSERT_EQ(set.GetDataSize(), counts.size());
    for (unsigned n = 0; n < counts.size(); ++n) {
        ZDataValue x, y;
        ASSERT_EQ(set.GetIndependentValueAtIndex(n, x), ZData::DataError::NoError);
        ASSERT_EQ(set.GetDataAtIndex(n, y), ZData::DataError::NoError);
        EXPECT_EQ(y.GetNumber(), counts[n]) << n;
        // Times need a tolerance because multiples of 0.1 are not exact in binary; the counts
        // above are compared exactly.
        EXPECT_NEAR(x.GetNumber(), n * 0.1, 1e-9) << n;
    }
    // One point only: A's block at 0.5 s and B's at 0.75 s give the gap 0.25 s, and the later
    // clear edges add none.
    ASSERT_EQ(gaps.mPoints.size(), 1u);
    EXPECT_DOUBLE_EQ(gaps.mPoints[0].x, 0.75);
    EXPECT_DOUBLE_EQ(gaps.mPoints[0].y, 0.25);
    // Each gate times its own blocked interval: 0.8 - 0.5 = 0.3 s for A and 0.9 - 0.75 = 0.15 s
    // for B.
    EXPECT_DOUBLE_EQ(gateA->FindMeasurement(0)->GetMacro()->GetPoint().y, 0.3);
    EXPECT_DOUBLE_EQ(gateB->FindMeasurement(0)->GetMacro()->GetPoint().y, 0.15);
    // The set lives until the end of the test, past the layer's stop, so it must let go of the
    // measurement first.
    set.DisconnectFromProvider();

    // A Trekkon is plugged in: its log replays as a run.
    const QByteArray stamp = LE16(2) + LE16(6) + QByteArray::fromHex("100e0000") + LE16(500); // 01:00:00.500
    bus->Add(kTrekkon, 3);
    bus->With(kTrekkon, [&](QuadrelSimulator::Device &d) {
        d.datasheetFiles = {LE16(kThermometer)};
        // The stamp is followed by a block of tag 3 and length 3, which names the sensor. With a
        // single stamp in the log, the run's start and end are the same time.
        d.logFiles = {stamp + LE16(3) + LE16(3) + LE16(kThermometer) + QByteArray(1, '\0')};
    });
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    hardware->PollForConnections();
    EXPECT_EQ(runs.mRuns, (QStringList{QStringLiteral("start 2000-01-01T01:00:00.500 2000-01-01T01:00:00.500 1"),
                                       QStringLiteral("end")}));

    // A handheld logger: listing, download and upload through the interface the layer made for it.
    const QByteArray content = QByteArray(3000, 'r').append("\nend\n");
    bus->Add(kHandheld, 6);
    bus->With(kHandheld, [&](QuadrelSimulator::Device &d) {
        // On the logger the file has no extension; the download adds .vyx on the computer and the
        // upload takes it off again.
        d.files[QStringLiteral("\\\\__ram\\experiments\\Field")] = content;
    });
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    hardware->PollForConnections();
    VYXInterface *handheld = nullptr;
    for (Quorv::IInterface *found : hardware->GetInterfaces()) {
        if (auto *candidate = dynamic_cast<VYXInterface *>(found))
            handheld = candidate;
    }
    ASSERT_NE(handheld, nullptr);
    QList<QString> names;
    handheld->GetFileList(QStringLiteral("__ram"), names);
    EXPECT_EQ(names, QList<QString>{QStringLiteral("Field")});
    QTemporaryDir folder;
    ASSERT_TRUE(handheld->DownloadVYXFile(QStringLiteral("__ram"), QStringLiteral("Field"), folder.path(), true));
    // Emptying the logger first means the final comparison can only succeed with bytes that came
    // back from the downloaded file.
    bus->With(kHandheld, [](QuadrelSimulator::Device &d) { d.files.clear(); });
    ASSERT_TRUE(handheld->UploadVYXFile(QStringLiteral("__ram"), QStringLiteral("Field.vyx"), folder.path()));
    EXPECT_EQ(bus->With(kHandheld, [](QuadrelSimulator::Device &d) {
                  return d.files[QStringLiteral("\\\\__ram\\experiments\\Field")];
              }),
              content);

    OrvekHardware::Stop();
    DatasheetManager::ReleaseInstance();
}
