#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// One device on the bus as a scan sees it. The key (bus and address) stays the same while the
// device stays plugged in; a device that re-enumerates comes back under a new key.
struct UsbDeviceInfo {
    quint32 key = 0;
    int vendorId = 0;
    int productId = 0;
};

struct UsbHandle; // an open device; owned by the backend between Open and Close

// The seam under the USB manager and the hot-plug detector: devices, open, claim, transfers and
// hot-plug, each backend with a context of its own. The libusb-1.0 backend is the real one; tests
// replay recorded transfers through a fake. Transfers may come from several threads at once;
// everything else from one thread at a time.
class UsbBackend {
public:
    virtual ~UsbBackend() = default;

    // False when the library could not start; every other call then fails.
    virtual bool IsInitialized() const = 0;
    virtual bool GetDevices(std::vector<UsbDeviceInfo> &devices) = 0;
    virtual UsbHandle *Open(quint32 key) = 0;
    virtual void Close(UsbHandle *handle) = 0;
    virtual bool ClaimInterface(UsbHandle *handle, int interfaceNumber) = 0;
    virtual void ReleaseInterface(UsbHandle *handle, int interfaceNumber) = 0;
    // Bytes moved, or a negative error.
    virtual int ControlTransfer(UsbHandle *handle, quint8 requestType, quint8 request, quint16 value, quint16 index,
                                unsigned char *data, quint16 length, unsigned int timeoutMs) = 0;
    // 0 or a negative error; *transferred receives the bytes moved either way.
    virtual int BulkTransfer(UsbHandle *handle, quint8 endpoint, unsigned char *data, int length, int *transferred,
                             unsigned int timeoutMs) = 0;
    virtual int ClearHalt(UsbHandle *handle, quint8 endpoint) = 0;

    // Hot-plug: whether the platform reports arrivals and removals; the callback gets the ids of
    // each, on the thread that handles events.
    virtual bool HasHotplug() const = 0;
    virtual bool RegisterHotplug(std::function<void(int vendorId, int productId)> onChange) = 0;
    virtual void DeregisterHotplug() = 0;
    // Delivers pending events, waiting at most the time given.
    virtual void HandleEvents(int timeoutMs) = 0;

    // A libusb-1.0 backend on a context of its own.
    static std::unique_ptr<UsbBackend> CreateLibUsb();
};
