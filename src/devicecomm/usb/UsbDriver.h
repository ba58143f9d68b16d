#pragma once

#include <QString>
#include <QtGlobal>

// One USB device, or a link that carries USB requests over another transport. Created and deleted
// by the driver manager that found it; everybody else borrows it between the manager's device-added
// and device-removed reports. The defaults are what a driver answers for what it cannot do.
class UsbDriver {
public:
    UsbDriver();
    UsbDriver(const UsbDriver &) = delete;
    UsbDriver &operator=(const UsbDriver &) = delete;
    virtual ~UsbDriver();

    virtual int GetVendorID() { return 0; }
    virtual int GetProductID() { return 0; }
    virtual bool IsHighSpeed() { return false; }
    // Empty for a device on the bus; the Bluetooth serial port's name for a link.
    virtual QString GetPortName() { return QString(); }
    // 1 on the USB bus, 2 carried by a Bluetooth serial link, 0 unknown.
    virtual int GetConnectionType() { return 0; }
    // The bus frame number (low 31 bits); -1 when the driver has none.
    virtual int GetCurrentFrame() { return -1; }

    // A number that names this driver for as long as it lives and is never reused, so that a
    // connection request can name a driver without handing out its address.
    quint64 GetIdentity() const { return mIdentity; }
    // "USB:" and the identity in lower-case hexadecimal: the name under which the managers
    // connect this driver.
    QString GetConnectionName() const;

private:
    const quint64 mIdentity;
};
