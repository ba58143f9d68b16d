#include "hardware/core/OrvekHardware.h"

#include "base/MessageCapture.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "devicecomm/serial/USBToSerialDriver.h"
#include "hardware/interfaces/KT220Interface.h"
#include "hardware/interfaces/KT410Interface.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include "../../devicecomm/legacy/KT220Simulator.h"
#include "../../devicecomm/legacy/LegacyFakes.h"

#include <gtest/gtest.h>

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


// A KT410 behind the bridge: the INQUIRY byte gets its 36-byte answer, a setup block its status
// byte, and every command block is recorded; what it streams the test queues itself.
struct BridgedKT410 {
    BridgedKT410() {
        mUsb.mOnWrite = [this](const QByteArray &bytes) {
            QByteArray reply;
            {
                std::scoped_lock lock(mMutex);
                if (mAwaitingBlock) {
                    mBlocks.append(bytes);
                    mAwaitingBlock = false;
                    reply = QByteArray(1, '\0');
                } else if (bytes == QByteArray(1, '\x01')) {
                    reply = QByteArray(36, '\0');
                    reply.replace(0, 5, "Orvek");
                    reply.replace(8, 5, "KT410");
                    reply.replace(24, 4, "D2.0");
                } else if (bytes.size() == 6) {
                    mCommands.append(bytes);
                    mAwaitingBlock = bytes.at(0) == 0x0A;
                }
            }
            if (!reply.isEmpty())
                mUsb.Queue(reply);
        };
    }
    QList<QByteArray> Commands() {
        std::scoped_lock lock(mMutex);
        return mCommands;
    }
    RecordingUsb mUsb;
    std::mutex mMutex;
    QList<QByteArray> mCommands;
    QList<QByteArray> mBlocks;
    bool mAwaitingBlock = false;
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
    KT410Interface *FindKT410() const {
        for (Quorv::IInterface *interface : mHardware->GetInterfaces()) {
            if (auto *kt410 = dynamic_cast<KT410Interface *>(interface))
                return kt410;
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
    const auto pollUntilValue = [&](double value) {
        return StepUntil([&] { interface->PollForData(); },
                         [&] { return measurement->GetMacro()->GetPoint().y == value; });
    };
    EXPECT_TRUE(pollUntilValue(-16384 / 3276.8));
    EXPECT_DOUBLE_EQ(measurement->GetMacro()->GetPoint().y, -16384 / 3276.8);
    // The cut record waits; its end arrives later.
    kt220.mUsb.Queue(QByteArray::fromHex("00"));
    EXPECT_TRUE(pollUntilValue(0x2000 / 3276.8));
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
    // No read follows, and nothing would mark one not made: a busy machine can only hide a stray one.
    QThread::msleep(250);
    EXPECT_EQ(kt220.mUsb.mReads.load(), reads);

    // Plugged again: the waiting interface takes the new bridge.
    BridgedKT220 again(KT220Simulator::Ram);
    mHardware->OnDeviceAdded(&again.mUsb);
    EXPECT_EQ(FindKT220(), interface);
    ASSERT_NE(interface->GetSerialDriver(), nullptr);
    mHardware->OnDeviceRemoved(&again.mUsb);
}

TEST_F(LegacyInterfacesEndToEndTest, AKT410BehindTheUsbBridgeIsFoundSamplesAndDrivesItsOutput) {
    BridgedKT410 kt410;
    MessageCapture capture;
    mHardware->OnDeviceAdded(&kt410.mUsb);
    KT410Interface *interface = FindKT410();
    ASSERT_NE(interface, nullptr) << capture.Texts().join('|').toStdString();
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Detected KT410 on serial port")));
    EXPECT_EQ(FindKT220(), nullptr);
    auto *bridge = dynamic_cast<USBToSerialDriver *>(interface->GetSerialDriver());
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(interface->IsKT410OrUX930Family());

    // The signal output runs automatically with sampling: a 1.5 Hz sine of 2.5 V.
    auto *output = static_cast<OrvekOutput *>(interface->Outputs().value(0));
    ASSERT_NE(output, nullptr);
    output->SetOutputWaveform(Quorv::OutputWaveType::Sine);
    output->SetOutputFrequency(1.5);
    output->SetOutputVoltage(2.5);
    output->SetOutputEnabledType(Quorv::OutputEnabledType::Automatic);
    OrvekSensor *sensor = interface->AddSensor(interface->GetChannelList().at(0), 6001, false);
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.01);
    ASSERT_TRUE(interface->PreStartSampling());
    ASSERT_TRUE(interface->StartSampling(0));
    QStringList sent;
    for (const QByteArray &cdb : kt410.Commands())
        sent << QString::fromLatin1(cdb.toHex());
    // Off while set to automatic; on with the run: amplitude, frequency, waveform; then setup and start.
    EXPECT_EQ(sent, (QStringList{"100000000000", "0e07ff000000", "0d000005dc00", "0f0000000000", "0a8000002000",
                                 "020000000000"}));

    kt410.mUsb.Queue(QByteArray::fromHex("104000" "10c000" "1020"));
    auto *measurement = dynamic_cast<OrvekMeasurement *>(sensor->Measurements().at(0));
    ASSERT_NE(measurement, nullptr);
    const auto pollUntilValue = [&](double value) {
        return StepUntil([&] { interface->PollForData(); },
                         [&] { return measurement->GetMacro()->GetPoint().y == value; });
    };
    EXPECT_TRUE(pollUntilValue(-16384 / 3276.8));
    EXPECT_DOUBLE_EQ(measurement->GetMacro()->GetPoint().y, -16384 / 3276.8);
    kt410.mUsb.Queue(QByteArray::fromHex("00"));
    EXPECT_TRUE(pollUntilValue(0x2000 / 3276.8));
    EXPECT_DOUBLE_EQ(measurement->GetMacro()->GetPoint().y, 0x2000 / 3276.8);
    EXPECT_TRUE(interface->StopSampling());
    EXPECT_EQ(kt410.Commands().mid(6), (QList<QByteArray>{QByteArray::fromHex("050000000000"), QByteArray::fromHex("100000000000")}));

    // Unplugged: the interface stays without its line, and no read follows.
    mHardware->OnDeviceRemoved(&kt410.mUsb);
    EXPECT_EQ(FindKT410(), interface);
    EXPECT_EQ(interface->GetSerialDriver(), nullptr);
    const long reads = kt410.mUsb.mReads.load();
    // No read follows, and nothing would mark one not made: a busy machine can only hide a stray one.
    QThread::msleep(250);
    EXPECT_EQ(kt410.mUsb.mReads.load(), reads);
}

TEST_F(LegacyInterfacesEndToEndTest, NothingAnsweringOnTheBridgeCreatesNoInterface) {
    RecordingUsb silent;
    mHardware->OnDeviceAdded(&silent);
    EXPECT_EQ(FindKT220(), nullptr);
    mHardware->OnDeviceRemoved(&silent);
    const long reads = silent.mReads.load();
    // No read follows, and nothing would mark one not made: a busy machine can only hide a stray one.
    QThread::msleep(250);
    EXPECT_EQ(silent.mReads.load(), reads);
}

} // namespace
