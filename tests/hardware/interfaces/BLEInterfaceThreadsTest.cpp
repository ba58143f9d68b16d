// The wireless-sensor interface's threads: the device's notifications (battery, sensor IDs,
// errors, a disconnection) arrive on the simulator's thread while the hardware thread polls and a
// GUI thread saves and restores calibrations and starts logging; then the driver goes with
// notifications still arriving.
#include "WirelessInterfaceFixture.h"

#include "hardware/sensors/OrvekMeasurement.h"

#include <atomic>
#include <thread>

namespace {

QByteArray Battery(int value, int percent) {
    QByteArray bytes = QByteArray::fromHex("85");
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
    bytes.append(char(percent & 0xFF)).append(char(percent >> 8));
    bytes.append(char(percent < 20 ? 2 : 0));
    return bytes;
}

} // namespace

TEST_F(WirelessInterfaceTest, NotificationsPollsAndCalibrationsMeet) {
    BLEInterface *interface = Connected();
    OrvekSensor *sensor = SensorOn(interface, 0);
    ASSERT_NE(sensor, nullptr);
    OrvekMeasurement *measurement = sensor->FindMeasurement(1);
    ASSERT_NE(measurement, nullptr);
    ASSERT_TRUE(measurement->SetCalibrationPoint1(100, 10));
    ASSERT_TRUE(measurement->SetCalibrationPoint2(900, 90));

    std::atomic<bool> stop{false};
    std::thread hardwareThread([&] {
        while (!stop.load()) {
            interface->PollForConnections();
            interface->PollForData();
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the layer's polling pace
        }
    });
    std::thread device([&] {
        for (int i = 0; i < 200; ++i) {
            mSensor->Notify(0, 3, Battery(3700 + i, i % 100));
            mSensor->Notify(1, 3, QByteArray::fromHex("82d107")); // 2001 again on the first channel
            if (i % 50 == 0)
                mSensor->Notify(0, 3, QByteArray::fromHex("8303")); // a device error: reported, no reset
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // the device's pace of notifications
        }
    });
    int saved = 0, restored = 0;
    for (int i = 0; i < 20; ++i) {
        saved += interface->SaveUserCalForChannel(0);
        restored += interface->RestoreUserCalForChannel(0);
    }
    EXPECT_TRUE(interface->StartDataLogging({}, false));
    device.join();
    mSensor->Drain();
    stop.store(true);
    hardwareThread.join();
    EXPECT_EQ(saved, 20);
    EXPECT_EQ(restored, 20);
    EXPECT_EQ(interface->GetBatteryPercent(nullptr, nullptr), 199 % 100);
    EXPECT_EQ(SensorOn(interface, 0), sensor);

    // The link drops while the notifications go on, and the driver is deleted under them.
    std::thread late([&] {
        for (int i = 0; i < 100; ++i)
            mSensor->Notify(0, 3, Battery(3000, 5));
    });
    interface->GetBLEDriver()->OnDisconnected(0);
    interface->ConnectToHardware(QString());
    late.join();
    mSensor->Drain();
    EXPECT_FALSE(interface->IsConnectedToHardware());
}
