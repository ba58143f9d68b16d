#include "hardware/interfaces/StandardBLEInterface.h"

#include "StrapFakes.h"
#include "base/PythonRunner.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hardware/support/ShippedDatasheets.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QThread>

#include <limits>

namespace {

// The layer over the datasheet index the program ships, with a platform scanner of straps.
class StandardBLEInterfaceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadShippedDatasheets());
        StrapScanner::Install();
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
        mStrap = new StandardBLEInterface();
        ASSERT_TRUE(mHardware->AddInterface(mStrap));
    }
    void TearDown() override {
        OrvekHardware::Stop();
        StrapScanner::Uninstall();
        DatasheetManager::ReleaseInstance();
    }
    OrvekSensor *Sensor() const { return mStrap->GetChannelList().first()->GetOrvekSensor(); }

    OrvekHardware *mHardware = nullptr;
    StandardBLEInterface *mStrap = nullptr;
};

// Heart Rate Measurement notifications built by Python's struct.
TEST_F(StandardBLEInterfaceTest, NotificationsGiveTheLatestHeartRate) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import struct\n"
                                         "for b in [struct.pack('<BB', 0, 72), struct.pack('<BH', 1, 300), b'\\x00',\n"
                                         "          struct.pack('<BB', 1, 99), struct.pack('<BB', 0, 0), struct.pack('<BH', 1, 0)]:\n"
                                         "    print(b.hex())\n"),
                          &out));
    const QList<QByteArray> notifications = out.trimmed().split('\n');
    ASSERT_EQ(notifications.size(), 6);
    EXPECT_EQ(notifications[0], "0048");
    EXPECT_EQ(notifications[1], "012c01");
    // The latest value after each: 16-bit values, a lone byte and zeros ignored, a 16-bit flag with
    // two bytes read as one byte.
    const double latest[] = {72, 300, 300, 99, 99, 99};
    for (int i = 0; i < notifications.size(); ++i) {
        const QByteArray bytes = QByteArray::fromHex(notifications[i]);
        mStrap->OnRecvData(StandardBLEInterface::HeartRateCharacteristic, bytes.constData(), bytes.size());
        EXPECT_EQ(mStrap->GetLatestValue(), latest[i]) << notifications[i].constData();
    }
}

TEST_F(StandardBLEInterfaceTest, ConnectsByNameAndAnnouncesAtTheNextPoll) {
    StrapEvents events(*mHardware);
    ASSERT_EQ(mStrap->GetChannelList().size(), 1);
    EXPECT_EQ(Sensor(), nullptr);
    mStrap->PollForConnections(); // the datasheet's sensor, once
    ASSERT_NE(Sensor(), nullptr);
    EXPECT_EQ(Sensor()->GetID(), 3003);

    EXPECT_FALSE(mStrap->ConnectToHardware(QStringLiteral("Polar H7 1A2B")));  // nobody advertises it
    FakeStrap *strap = StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 1A2B"));
    strap->mRefuse = true;
    EXPECT_FALSE(mStrap->ConnectToHardware(QStringLiteral("Polar H7 1A2B")));
    EXPECT_FALSE(strap->mInUse.load()); // free to age out
    strap->mRefuse = false;
    ASSERT_TRUE(mStrap->ConnectToHardware(QStringLiteral("Polar H7 1A2B")));
    EXPECT_TRUE(mStrap->IsConnectedToHardware());
    EXPECT_EQ(strap->mNotified.load(), StandardBLEInterface::HeartRateCharacteristic);
    EXPECT_EQ(mStrap->GetSerialPortName(), QStringLiteral("Polar H7 1A2B"));
    EXPECT_TRUE(events.Take().isEmpty()); // told on the polling thread
    mStrap->PollForConnections();
    EXPECT_EQ(events.Take(), (QStringList{QStringLiteral("connected"), QStringLiteral("sensor connected")}));

    // A heart rate read once; periods in whole microseconds, at least a second.
    strap->Notify(QByteArray::fromHex("0048"));
    OrvekMeasurement *measurement = Sensor()->GetAllMeasurements().value(0);
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(mStrap->ReadOneValue(measurement), 72.0);
    const struct {
        double period, validated;
    } periods[] = {{0.5, 1.0}, {2.0000015, 2.000001}, {5.0, 5.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (const auto &p : periods)
        EXPECT_DOUBLE_EQ(mStrap->ValidateSamplePeriod(Sensor(), p.period, false), p.validated) << p.period;
    EXPECT_EQ(mStrap->ValidateSamplePeriod(nullptr, 2.0, false), 0.0);
    EXPECT_TRUE(mStrap->KeepDisconnectedInterface());
    EXPECT_EQ(mStrap->GetBatteryPercent(nullptr, nullptr), 0);

    // The link drops: one error at the next data poll, the disconnection at the next connection
    // poll, and the strap comes back by itself once it is listed again.
    strap->DropLink(8);
    EXPECT_FALSE(mStrap->IsConnectedToHardware());
    mStrap->PollForData();
    mStrap->PollForData();
    EXPECT_EQ(events.Take(), QStringList{QStringLiteral("error 2")});
    StrapScanner::Instance()->ClearDeviceList(strap); // the transport forgets the lost device
    mStrap->PollForConnections();
    EXPECT_EQ(events.Take(), (QStringList{QStringLiteral("disconnected"), QStringLiteral("sensor disconnected")}));
    EXPECT_FALSE(mStrap->IsConnectedToHardware());
    StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 1A2B"));
    EXPECT_TRUE(StepUntil([&] { mStrap->PollForConnections(); }, [&] { return mStrap->IsConnectedToHardware(); }));
    mStrap->PollForConnections();
    EXPECT_EQ(events.Take(), (QStringList{QStringLiteral("connected"), QStringLiteral("sensor connected")}));

    // Disconnecting by the user stops the reconnection.
    EXPECT_FALSE(mStrap->ConnectToHardware(QString()));
    mStrap->PollForConnections();
    EXPECT_EQ(events.Take(), (QStringList{QStringLiteral("disconnected"), QStringLiteral("sensor disconnected")}));
    // Nothing would mark a reconnection not tried: the interval passes, and a busy machine only
    // lengthens it, which the check allows.
    QThread::msleep(StandardBLEInterface::ReconnectIntervalMs + 50);
    mStrap->PollForConnections();
    EXPECT_FALSE(mStrap->IsConnectedToHardware());
}

TEST_F(StandardBLEInterfaceTest, SamplingNeedsTheStrapAndStops) {
    mStrap->PollForConnections();
    EXPECT_FALSE(mStrap->PreStartSampling()); // no strap yet
    EXPECT_FALSE(mStrap->StartSampling(0));
    StrapScanner::Instance()->Advertise(QStringLiteral("Polar"));
    ASSERT_TRUE(mStrap->ConnectToHardware(QStringLiteral("Polar")));
    EXPECT_TRUE(mStrap->PreStartSampling());
    EXPECT_TRUE(mStrap->StartSampling(0));
    EXPECT_TRUE(mStrap->StopSampling());
    EXPECT_TRUE(mStrap->StopSampling());
}

} // namespace
