/*
 * Puts a driver in front of a simulated sensor by replacing the scanner factories, and logs each
 * event the driver reports as a line of text for tests to compare. SetUp stores the simulator in a
 * static pointer before the factory can run, because the scanner's constructor reads it. A test
 * may then adjust the simulator before ConnectDriver opens the link. The factories and the
 * time-out scale are static and outlive a test, so TearDown resets them.
 */
#pragma once

#include "devicecomm/wireless/OrvekBLEDriver.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"

#include "support/WirelessSensorSimulator.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <mutex>


// Records what the driver tells its listener.
class Listener : public IOrvekBLEDriverEvents {
public:
    void OnRecvBatteryInfo(int value, int percent, bool low, bool flag0, bool flag2) override {
        Log(QString("battery %1 %2 %3 %4 %5").arg(value).arg(percent).arg(low).arg(flag0).arg(flag2));
    }
    // The id is logged in hex and the channel in decimal: channel 1 with id 0x1234 gives "sensor 1
    // 1234".
    void OnRecvSensorID(int channel, int id) override { Log(QString("sensor %1 %2").arg(channel).arg(id, 0, 16)); }
    void OnSyncDone() override { Log("sync"); }
    void OnInterfaceConnected() override { Log("connected"); }
    void OnInterfaceDisconnected(int reason) override { Log(QString("disconnected %1").arg(reason)); }
    void OnInterfaceRemoved() override { Log("removed"); }
    void OnAccessoryDetected(bool attached) override { Log(QString("accessory %1").arg(attached)); }
    void OnError(int source, int code) override { Log(QString("error %1 %2").arg(source).arg(code)); }
    void OnError(int code) override { Log(QString("error %1").arg(code)); }
    // Returns a copy taken under the lock, since the notification thread may append while a test
    // reads.
    QStringList Events() {
        std::scoped_lock lock(mMutex);
        return mEvents;
    }

private:
    void Log(const QString &line) {
        std::scoped_lock lock(mMutex);
        mEvents << line;
    }
    std::mutex mMutex;
    QStringList mEvents;
};

// A platform scanner that lists one simulated sensor.
class OneDeviceScanner : public ZBLEScanner {
public:
    bool DoSyncAdvert(const QString &) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo> &) override {}
    static inline WirelessSensorSimulator *sDevice = nullptr;
    OneDeviceScanner() {
        std::scoped_lock lock(mListMutex);
        mDeviceList.append(sDevice);
    }
    ~OneDeviceScanner() override {
        std::scoped_lock lock(mListMutex);
        mDeviceList.clear(); // the test owns the simulator
    }
};

class WirelessDriver : public testing::Test {
protected:
    void SetUp() override {
        OrvekBLEDriver::SetTimeoutScale(0.2);
        OneDeviceScanner::sDevice = mSensor.get();
        // Any scanner made earlier is freed first, so that the next one comes from the new
        // factory.
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory([]() -> IBLEScanner * { return new OneDeviceScanner; });
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
    }
    void TearDown() override {
        // Goes first: members are destroyed in reverse order, so mListener would otherwise be gone
        // before the driver, whose destructor still reports "removed" to it.
        mDriver.reset();
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory(nullptr);
        OrvekBLEDriver::SetTimeoutScale(1.0);
    }
    void ConnectDriver() {
        mDriver = std::make_unique<OrvekBLEDriver>();
        // Set before connecting, so that events raised by the connection itself are logged.
        mDriver->SetEventHandler(&mListener);
        ASSERT_TRUE(mDriver->Connect("Temp 123-456"));
    }
    // The command packets written so far, as hex, with the characteristic.
    QStringList Commands() {
        QStringList lines;
        for (const auto &written : mSensor->Written_())
            lines << QString("%1 %2").arg(written.characteristic, 0, 16).arg(QString::fromLatin1(written.bytes.toHex()));
        return lines;
    }

    std::unique_ptr<WirelessSensorSimulator> mSensor = std::make_unique<WirelessSensorSimulator>();
    std::unique_ptr<OrvekBLEDriver> mDriver;
    Listener mListener;
};
