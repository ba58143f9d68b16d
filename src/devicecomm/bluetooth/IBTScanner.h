#pragma once

#include "devicecomm/bluetooth/BTDeviceInfo.h"

#include <QVector>

class ISerialPort;

// The classic Bluetooth scanner of paired serial-profile devices: a process-wide singleton created
// on first use and destroyed by FreeInstance.
class IBTScanner {
public:
    using Factory = IBTScanner *(*)();

    virtual ~IBTScanner() = default;

    virtual bool StartScan() = 0;
    virtual bool StopScan() = 0;
    // Appends the paired serial devices (the vector is not cleared) and sorts the whole vector.
    virtual void GetAvailableDevices(QVector<BTDeviceInfo> &devices) = 0;
    // A new, closed port that opens a device by its Bluetooth name; owned by the caller.
    virtual ISerialPort *CreateSerialPort() = 0;

    // The scanner; null when this system offers none.
    static IBTScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the real one.
    static void SetFactory(Factory factory);
};
