#pragma once

#include "devicecomm/ble/ZBLEScanner.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class BleDispatchQueue;
class CBPeripheral;
class MacBLEDevice;
class MyCentralManager;
class MyPeripheralManager;

// The scanner over the system's Bluetooth LE central role (BlueZ on D-Bus): discovery callbacks
// become MacBLEDevices, connection callbacks go to them, and a name can be advertised for
// DoSyncAdvert. The platform objects and their delegates live on the scanner's dispatch thread.
// Keeps the base's scanning flag, so that Sleep and Resume stop and restart the scan.
class MacBLEScanner : public ZBLEScanner {
public:
    MacBLEScanner();
    ~MacBLEScanner() override;

    // False when there is no Bluetooth (no bus, no BlueZ, no adapter; logged once).
    bool StartScan() override;
    bool StopScan() override;
    // Advertises the name with 0 to 7 appended, 400 ms each.
    bool DoSyncAdvert(const QString &name) override;
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override;

    // Under the list lock: the listed device holding the peripheral, or null.
    MacBLEDevice *FindDevice(CBPeripheral *peripheral);
    void AddDevice(MacBLEDevice *device);
    // Takes it off the list without destroying it.
    void RemoveDevice(MacBLEDevice *device);
    // Runs fn on the device, under the list lock, only while it is listed.
    void WithDevice(MacBLEDevice *device, const std::function<void(MacBLEDevice *)> &fn);

    static MacBLEScanner *GetInstance();
    // The bus that BlueZ is on; empty (the default) for the system bus. Read when a scanner is made.
    static void SetBusAddress(const QString &address);
    static QString GetBusAddress();
    // The milliseconds DoSyncAdvert shows each name; tests shorten it.
    static void SetAdvertStepMs(int ms);

    static std::atomic<MacBLEScanner *> sInstance;

private:
    friend class MyCentralManager;
    std::unique_ptr<BleDispatchQueue> mQueue;
    MyCentralManager *mCentral = nullptr;        // dispatch thread
    MyPeripheralManager *mPeripheral = nullptr;  // dispatch thread
};
