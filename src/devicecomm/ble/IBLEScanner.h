#pragma once

#include "devicecomm/ble/BLEDeviceInfo.h"

#include <QVector>

// A Bluetooth LE scanner: the platform's (GetInstance) or the USB dongle's (BLEDScanner). Each is
// a process-wide singleton created on first use and destroyed by FreeInstance; the hardware layer
// frees both at its exit.
class IBLEScanner {
public:
    // Builds the platform scanner on first use; tests give their own.
    using Factory = IBLEScanner *(*)();

    virtual ~IBLEScanner() = default;

    virtual bool StartScan() = 0;
    virtual void StopScan() = 0;
    // The application goes to the background, or comes back.
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    // Forgets the devices found so far, so that scanning reports them anew.
    virtual void Reset() = 0;
    // Appends one record per listed device, then sorts the whole vector by name.
    virtual void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) = 0;

    // The platform scanner; null when this system offers none.
    static IBLEScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the platform's.
    static void SetFactory(Factory factory);
};
