#pragma once

#include "devicecomm/ble/BLEDeviceInfo.h"

#include <QString>
#include <QVector>

class IBLEDevice;

// A Bluetooth LE scanner: the platform's (GetInstance) or the USB dongle's (BLEDScanner). Each is
// a process-wide singleton created on first use and destroyed by FreeInstance; the hardware layer
// frees both at its exit.
class IBLEScanner {
public:
    // Builds the platform scanner on first use; tests give their own.
    using Factory = IBLEScanner *(*)();

    // Destroys the scanner and every listed device.
    virtual ~IBLEScanner() = default;

    virtual bool StartScan() = 0;
    virtual bool StopScan() = 0;
    virtual bool IsScanning() const = 0;
    // Advertises the name with a trailing digit for a short while.
    virtual bool DoSyncAdvert(const QString &name) = 0;
    // Appends one record per listed device, then sorts the whole vector by name.
    virtual void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) = 0;
    // The listed device of exactly that name, marked in use, or null. The pointer stays valid
    // until the device is removed: never by expiry while it is in use.
    virtual IBLEDevice *GetBLEDevice(const QString &name) = 0;
    // Detaches the event receiver of every connected device.
    virtual void Reset() = 0;
    // The application goes to the background, or comes back.
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    // Destroys one listed device, or all of them for null.
    virtual void ClearDeviceList(IBLEDevice *device) = 0;

    // The platform scanner; null when this system offers none. Creation is thread-safe.
    static IBLEScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the platform's.
    static void SetFactory(Factory factory);
};
