#include "hardware/core/OrvekHardware.h"

#include "base/MessageCapture.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "devicecomm/serial/USBToSerialDriver.h"
#include "hardware/interfaces/KT220Interface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include "../../devicecomm/legacy/KT220Simulator.h"
#include "../../devicecomm/legacy/LegacyFakes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

namespace {

// A KT220 behind the maker's USB bridge (product 256): the bridge's bulk OUT endpoint feeds the
// simulator at the rate the bridge was set to, its answers come back on the bulk IN endpoint.
struct BridgedKT220 {
    explicit BridgedKT220(KT220Simulator::State state) : mDevice(state, state == KT220Simulator::Rom ? 19200 : 125000) {
        mUsb.mOnWrite = [this](const QByteArray &bytes) {
            int baud = 0;
            for (const RecordingUsb::Request &r : mUsb.Requests()) {
                if (r.request == 0x11)
                    baud = r.value;
                else if (r.request == 0x12)
                    baud = 750000 / r.value;
            }
            const QByteArray reply = mDevice.Take(bytes, baud);
            if (!reply.isEmpty())
                mUsb.Queue(reply);
        };
    }
    KT220Simulator mDevice;
    RecordingUsb mUsb;
};

class LegacyInterfacesEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/legacy/"));
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(folder));
        DatasheetManager::instance()->SummarizeSensors();
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
    }
    void TearDown() override {
        OrvekHardware::Stop();
        DatasheetManager::ReleaseInstance();
    }
    KT220Interface *FindKT220() const {
        for (Quorv::IInterface *interface : mHardware->GetInterfaces()) {
            if (auto *kt220 = dynamic_cast<KT220Interface *>(interface))
                return kt220;
        }
        return nullptr;
    }
    OrvekHardware *mHardware = nullptr;
};

TEST_F(LegacyInterfacesEndToEndTest, AKT220BehindTheUsbBridgeIsFoundRecordsAndGoes) {
    BridgedKT220 kt220(KT220Simulator::Ram);
    MessageCapture capture;
    mHardware->OnDeviceAdded(&kt220.mUsb);
    KT220Interface *interface = FindKT220();
    ASSERT_NE(interface, nullptr) << capture.Texts().join('|').toStdString();
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Detected KT220 on serial port")));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Created new interface for serial device")));
    auto *bridge = dynamic_cast<USBToSerialDriver *>(interface->GetSerialDriver());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetUsbDriver(), &kt220.mUsb);
    EXPECT_TRUE(interface->IsConnectedToHardware());

    // A voltage sensor on input A records what the interface streams.
    OrvekSensor *sensor = interface->AddSensor(interface->GetChannelList().at(0), 6001, false);
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.01);
    ASSERT_TRUE(interface->PreStartSampling());
    ASSERT_TRUE(interface->StartSampling(0));
    kt220.mUsb.Queue(QByteArray::fromHex("104000" "10c000" "1020"));
    auto *measurement = dynamic_cast<OrvekMeasurement *>(sensor->Measurements().at(0));
    ASSERT_NE(measurement, nullptr);
    QElapsedTimer clock;
    clock.start();
    while (measurement->GetMacro()->GetPoint().y != -16384 / 3276.8 && clock.elapsed() < 3000) {
        interface->PollForData();
        QThread::msleep(10);
    }
    EXPECT_DOUBLE_EQ(measurement->GetMacro()->GetPoint().y, -16384 / 3276.8);
    // The cut record waits; its end arrives later.
    kt220.mUsb.Queue(QByteArray::fromHex("00"));
    clock.restart();
    while (measurement->GetMacro()->GetPoint().y != 0x2000 / 3276.8 && clock.elapsed() < 3000) {
        interface->PollForData();
        QThread::msleep(10);
    }
    EXPECT_DOUBLE_EQ(measurement->GetMacro()->GetPoint().y, 0x2000 / 3276.8);
    EXPECT_TRUE(interface->StopSampling());
    {
        std::scoped_lock lock(kt220.mDevice.mMutex);
        ASSERT_FALSE(kt220.mDevice.mCommands.isEmpty());
        EXPECT_EQ(kt220.mDevice.mCommands.last(), QByteArray("\x22"));
    }

    // Unplugged: the interface stays, without its port; the bridge's thread is gone before the
    // USB device is.
    mHardware->OnDeviceRemoved(&kt220.mUsb);
    EXPECT_EQ(FindKT220(), interface);
    EXPECT_EQ(interface->GetSerialDriver(), nullptr);
    EXPECT_FALSE(interface->IsConnectedToHardware());
    const long reads = kt220.mUsb.mReads.load();
    QThread::msleep(250);
    EXPECT_EQ(kt220.mUsb.mReads.load(), reads);

    // Plugged again: the waiting interface takes the new bridge.
    BridgedKT220 again(KT220Simulator::Ram);
    mHardware->OnDeviceAdded(&again.mUsb);
    EXPECT_EQ(FindKT220(), interface);
    ASSERT_NE(interface->GetSerialDriver(), nullptr);
    mHardware->OnDeviceRemoved(&again.mUsb);
}

TEST_F(LegacyInterfacesEndToEndTest, NothingAnsweringOnTheBridgeCreatesNoInterface) {
    RecordingUsb silent;
    mHardware->OnDeviceAdded(&silent);
    EXPECT_EQ(FindKT220(), nullptr);
    mHardware->OnDeviceRemoved(&silent);
    const long reads = silent.mReads.load();
    QThread::msleep(250);
    EXPECT_EQ(silent.mReads.load(), reads);
}

} // namespace
