#pragma once

#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "support/WirelessSensorSimulator.h"

#include <mutex>

namespace PrismTest {

// A platform scanner that lists one simulated sensor; the test owns the simulator.
class OneSensorScanner : public ZBLEScanner {
public:
    static inline WirelessSensorSimulator *sDevice = nullptr;
    OneSensorScanner() {
        std::scoped_lock lock(mListMutex);
        mDeviceList.append(sDevice);
    }
    ~OneSensorScanner() override {
        std::scoped_lock lock(mListMutex);
        mDeviceList.clear();
    }
    bool DoSyncAdvert(const QString &) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo> &) override {}
};

// Makes every scanner made from now on list only this sensor; IBLEScanner::SetFactory(nullptr)
// undoes it.
inline void InstallOneSensorScanner(WirelessSensorSimulator *device) {
    OneSensorScanner::sDevice = device;
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory([]() -> IBLEScanner * { return new OneSensorScanner; });
}

} // namespace PrismTest
