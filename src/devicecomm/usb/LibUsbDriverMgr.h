#pragma once

#include "devicecomm/usb/UsbBackend.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgr.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

class LibUsbDriver;

// One open device of the bus. Transfers hold its lock shared; closing holds it exclusively, so a
// close waits for the requests in flight on other threads.
struct UsbDeviceRecord {
    std::unique_ptr<LibUsbDriver> driver;
    quint32 key = 0;
    UsbHandle *handle = nullptr; // null once closed
    int vendorId = 0;
    int productId = 0;
    bool highSpeed = false;
    bool seen = false;
    std::shared_mutex transfers;
};

// The driver of one device on the bus: synchronous vendor and bulk transfers on its open handle.
class LibUsbDriver : public UsbDriver {
public:
    LibUsbDriver(UsbDeviceRecord *record, UsbBackend *backend);

    int GetVendorID() override { return mRecord ? mRecord->vendorId : 0; }
    int GetProductID() override { return mRecord ? mRecord->productId : 0; }
    bool IsHighSpeed() override { return mRecord && mRecord->highSpeed; }
    int GetConnectionType() override { return 1; }
    // libusb has no call for the bus frame number.
    int GetCurrentFrame() override { return 0; }
    bool VendorRequestIn(int request, int value, int index, void *buffer, int length, int *transferred) override;
    bool VendorRequestOut(int request, int value, int index, const void *buffer, int length) override;
    bool BulkReadRequest(int endpoint, void *buffer, int length, int *transferred) override;
    bool BulkWriteRequest(int endpoint, const void *buffer, int length, int *transferred) override;
    bool ClearEpStall(int endpoint) override;

private:
    bool Bulk(int endpoint, void *buffer, int length, int *transferred);

    UsbDeviceRecord *mRecord; // the record that owns this driver
    UsbBackend *mBackend;     // the manager's
};

// The manager of the devices on the USB bus. It enumerates the bus only while its rescan counter
// is not zero, one enumeration per check; the hardware layer sets the counter after a hot-plug
// change. Opens and claims the devices of the four known vendors, programs an unprogrammed link
// device and tells the handler of arrivals and removals. The single instance registers itself in
// sInstance for its lifetime. Called from the hardware layer's polling only.
class LibUsbDriverMgr : public UsbDriverMgr {
public:
    // Without a backend the libusb-1.0 one is made at the first scan.
    explicit LibUsbDriverMgr(std::unique_ptr<UsbBackend> backend = nullptr);
    ~LibUsbDriverMgr() override;

    bool CheckDevices(UsbDriverEventHandler *handler) override;
    // Drops every device (the driver argument is not used), telling the handler of each.
    bool Reset(UsbDriverEventHandler *handler, UsbDriver *driver) override;
    bool ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) override;
    // Bus devices reach the hardware layer only through OnDeviceAdded.
    bool GetAllDevices(std::vector<UsbDriver *> &devices, int filter) override;
    UsbDriver *ConnectDevice(UsbDriverEventHandler *handler, const QString &name) override;

    quint32 GetRescanCounter() const { return mRescanCounter.load(); }
    void SetRescanCounter(quint32 count) { mRescanCounter.store(count); }
    int GetDeviceCount() const { return static_cast<int>(mRecords.size()); }

    static bool IsKnownVendor(int vendorId);

    static LibUsbDriverMgr *sInstance;

protected:
    // Takes one enumeration from the counter; false when none is due.
    bool TakeRescan();

private:
    void Close(UsbDeviceRecord &record);

    std::unique_ptr<UsbBackend> mBackend;
    std::vector<std::unique_ptr<UsbDeviceRecord>> mRecords; // in the order found
    std::atomic<quint32> mRescanCounter{0};
    bool mReset = false;
};
