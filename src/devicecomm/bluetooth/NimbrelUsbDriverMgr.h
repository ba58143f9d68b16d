#pragma once

#include "devicecomm/usb/UsbDriverMgr.h"

#include <QVector>

class NimbrelUsbDriver;

// The wireless links, one driver per Bluetooth device name. Drivers live until ResetAndDisconnect
// or a check that finds their link closed deletes them; the manager deletes what is left.
class NimbrelUsbDriverMgr : public UsbDriverMgr {
public:
    NimbrelUsbDriverMgr();
    ~NimbrelUsbDriverMgr() override;

    bool CheckDevices(UsbDriverEventHandler *handler) override;
    bool Reset(UsbDriverEventHandler *handler, UsbDriver *driver) override;
    bool ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) override;
    bool GetAllDevices(std::vector<UsbDriver *> &devices, int filter) override;
    UsbDriver *ConnectDevice(UsbDriverEventHandler *handler, const QString &name) override;

    // Whether a connected link uses the Bluetooth port of that name.
    bool IsPortAssigned(const QString &name);

    static NimbrelUsbDriverMgr *sInstance;

private:
    bool Reset(UsbDriverEventHandler *handler, UsbDriver *driver, bool disconnect);

    QVector<NimbrelUsbDriver *> mConnected;
    QVector<NimbrelUsbDriver *> mStashed; // taken out by Reset, announced again by the next check
};
