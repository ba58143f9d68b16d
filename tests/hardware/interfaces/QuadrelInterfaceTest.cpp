#include "hardware/interfaces/QuadrelInterface.h"

#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/VYXInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "hardware/support/HardwareFakes.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/QuadrelSimulator.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

constexpr auto sPorts = ZData::InterfaceType::Enum(10); // four ports, the last detects plugs

class ErrorLog : public ZEventHandlerHost {
public:
    explicit ErrorLog(OrvekHardware &hardware) {
        hardware.HardwareError.AddDelegate(
            ZTwoArgDelegate<ErrorLog, ErrorLog, Quorv::IQuorv &, Quorv::ErrorEventArgs &>(this, &ErrorLog::On));
    }
    void On(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) { mCodes.push_back(int(args.GetErrorCode())); }
    std::vector<int> mCodes;
};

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
    QElapsedTimer timer;
    timer.start();
    while (mDevice.simulator.StreamLeft(mDevice.key) > 0 && timer.elapsed() < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mInterface->PollForData();
    EXPECT_EQ(measurement->GetMacro()->GetPoint().y, 30.0);

    ErrorLog errors(*mHardware);
    mDevice.simulator.AddStream(mDevice.key, QByteArray("\xC3\xF0", 2));
    timer.restart();
    while (mInterface->GetQuadrelDriver()->IsSamplingActive() && timer.elapsed() < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mInterface->PollForData();
    mInterface->PollForData();
    EXPECT_EQ(errors.mCodes, (std::vector<int>{3}));
    EXPECT_TRUE(mInterface->StopSampling());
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
