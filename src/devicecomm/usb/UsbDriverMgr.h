#pragma once

#include <QString>

#include <vector>

class UsbDriver;
class UsbDriverEventHandler;

// Finds and loses the devices of one transport and owns their drivers.
class UsbDriverMgr {
public:
    virtual ~UsbDriverMgr() = default;

    // Reports new and lost devices to the handler.
    virtual bool CheckDevices(UsbDriverEventHandler *handler) = 0;
    // Forgets the driver (null: every driver) so that the next check reports it again.
    virtual bool Reset(UsbDriverEventHandler *handler, UsbDriver *driver) = 0;
    // As Reset, and also breaks the connection where the manager holds one.
    virtual bool ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) = 0;
    // Appends the manager's devices.
    virtual bool GetAllDevices(std::vector<UsbDriver *> &devices, int filter) = 0;
    // The driver of the device known by that port name; null when unknown or not connected.
    virtual UsbDriver *ConnectDevice(UsbDriverEventHandler *handler, const QString &name) = 0;
};
