#pragma once

#include "devicecomm/bluetooth/IBTScanner.h"

// Paired classic Bluetooth serial devices: the "cu.<name>-Blu…" terminals of the device folder and
// the serial-profile devices BlueZ has paired. It does no radio scanning: pairing is the system's.
class MacBTScanner : public IBTScanner {
public:
    bool StartScan() override { return true; }
    bool StopScan() override { return true; }
    void GetAvailableDevices(QVector<BTDeviceInfo> &devices) override;
    ISerialPort *CreateSerialPort() override;

    static IBTScanner *sInstance;
};
