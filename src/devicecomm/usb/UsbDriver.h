#pragma once

#include <QByteArray>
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

    // Vendor control requests; value and index are the setup packet's 16-bit fields. In: true when
    // the transfer worked, whatever came back (*transferred: the bytes received, 0 on failure).
    // Out: true only when exactly length bytes went. A negative length, a length over 65,535 or a
    // null buffer with a length is refused before anything is sent.
    virtual bool VendorRequestIn(int, int, int, void *, int, int *transferred) { return Untransferred(transferred); }
    virtual bool VendorRequestOut(int, int, int, const void *, int) { return false; }
    virtual bool BulkReadRequest(int, void *, int, int *transferred) { return Untransferred(transferred); }
    virtual bool BulkWriteRequest(int, const void *, int, int *transferred) { return Untransferred(transferred); }
    virtual bool ClearEpStall(int) { return false; }
    virtual bool AbortEp(int) { return false; }
    // A request no driver honours.
    virtual bool SetEpTimeout(int, int) { return false; }
    virtual UsbDriver *GetTransferDriver() { return this; }

    // The product id a link device reports for the sensor behind it (request 0xED, 2 bytes,
    // little-endian); -1 when it does not answer with exactly 2 bytes.
    int GetFauxUsbProductID();
    // Downloads the link firmware into an unprogrammed EZ-USB link device. Without a 5,168-byte
    // image nothing is sent: a device released from reset runs whatever it holds.
    bool LoadTethrixFirmware();
    // The link firmware image, supplied by the application (or a test); empty by default.
    static void SetTethrixFirmware(const QByteArray &image);
    static constexpr int TethrixFirmwareSize = 5168;

    // The checks every transfer makes before it sends anything.
    static bool IsTransferAcceptable(const void *buffer, int length, bool control);

    // A number that names this driver for as long as it lives and is never reused, so that a
    // connection request can name a driver without handing out its address.
    quint64 GetIdentity() const { return mIdentity; }
    // "USB:" and the identity in lower-case hexadecimal: the name under which the managers
    // connect this driver.
    QString GetConnectionName() const;

private:
    static bool Untransferred(int *transferred) {
        if (transferred)
            *transferred = 0;
        return false;
    }

    const quint64 mIdentity;
};
