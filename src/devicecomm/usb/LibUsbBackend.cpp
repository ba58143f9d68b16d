/*
 * Puts libusb behind the UsbBackend interface: it lists devices, opens them by key, passes
 * transfers on and reports plug changes. GetDevices and Open share the walk in ForEachDevice and
 * the key made from bus and address, so a listed device can be found again later. RegisterHotplug
 * stores a callback that OnHotplug calls while libusb handles events, which HandleEvents lets it
 * do. If libusb cannot start, the context stays null, no device can be listed or opened, and
 * hot-plug is refused.
 */
#include "devicecomm/usb/UsbBackend.h"

#include <QDebug>

#include <libusb.h>

#include <mutex>

// Made by Open and deleted by Close, so the pointer must not be used after Close.
struct UsbHandle {
    libusb_device_handle *handle = nullptr;
};

namespace {

// libusb-1.0 on a context of its own, so the manager and the hot-plug thread never share state.
class LibUsbBackend final : public UsbBackend {
public:
    LibUsbBackend() {
        const int result = libusb_init(&mContext);
        if (result != 0) {
            qWarning() << "LibUsbBackend: libusb cannot start:" << libusb_error_name(result);
            // Null marks the failed start. libusb takes a null context for its default one, so
            // methods that use the context test it first.
            mContext = nullptr;
        }
    }
    ~LibUsbBackend() override {
        // Comes before libusb_exit, because the registration belongs to the context and points at
        // this object.
        DeregisterHotplug();
        if (mContext)
            libusb_exit(mContext); // every init has its exit
    }

    bool IsInitialized() const override { return mContext != nullptr; }

    // A device whose descriptor cannot be read is left out and the walk goes on; false means there
    // was no list at all.
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        devices.clear();
        return ForEachDevice([&devices](libusb_device *device) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(device, &descriptor) == 0)
                devices.push_back({Key(device), descriptor.idVendor, descriptor.idProduct});
            return true;
        });
    }

    // Null both when the key is no longer on the bus and when libusb refuses to open the device.
    // The open handle holds its own reference to the device, so it outlives the list freed after
    // the walk.
    UsbHandle *Open(quint32 key) override {
        UsbHandle *opened = nullptr;
        ForEachDevice([&opened, key](libusb_device *device) {
            if (Key(device) != key)
                return true;
            libusb_device_handle *handle = nullptr;
            if (libusb_open(device, &handle) == 0)
                opened = new UsbHandle{handle};
            return false;
        });
        return opened;
    }

    void Close(UsbHandle *handle) override {
        if (!handle)
            return;
        libusb_close(handle->handle);
        delete handle;
    }

    bool ClaimInterface(UsbHandle *handle, int number) override {
        return handle && libusb_claim_interface(handle->handle, number) == 0;
    }

    void ReleaseInterface(UsbHandle *handle, int number) override {
        if (handle)
            libusb_release_interface(handle->handle, number);
    }

    int ControlTransfer(UsbHandle *handle, quint8 requestType, quint8 request, quint16 value, quint16 index,
                        unsigned char *data, quint16 length, unsigned int timeoutMs) override {
        if (!handle)
            return LIBUSB_ERROR_NO_DEVICE;
        // Gives the number of bytes moved or a negative error, whereas BulkTransfer gives 0 on
        // success and puts the count in transferred.
        return libusb_control_transfer(handle->handle, requestType, request, value, index, data, length, timeoutMs);
    }

    int BulkTransfer(UsbHandle *handle, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int timeoutMs) override {
        if (!handle)
            return LIBUSB_ERROR_NO_DEVICE;
        return libusb_bulk_transfer(handle->handle, endpoint, data, length, transferred, timeoutMs);
    }

    int ClearHalt(UsbHandle *handle, quint8 endpoint) override {
        return handle ? libusb_clear_halt(handle->handle, endpoint) : LIBUSB_ERROR_NO_DEVICE;
    }

    bool HasHotplug() const override { return mContext && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG); }

    bool RegisterHotplug(std::function<void(int, int)> onChange) override {
        if (!HasHotplug() || mHotplugRegistered)
            return false;
        // Stored before registering, since an event may arrive as soon as libusb knows the
        // callback; taken back if it is refused.
        mOnChange = std::move(onChange);
        // With no flags set, devices already plugged in raise no event; only later changes do.
        const int result = libusb_hotplug_register_callback(
            mContext, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &LibUsbBackend::OnHotplug, this, &mHotplugHandle);
        if (result != LIBUSB_SUCCESS) {
            qWarning() << "LibUsbBackend: hot-plug refused:" << libusb_error_name(result);
            mOnChange = nullptr;
            return false;
        }
        mHotplugRegistered = true;
        return true;
    }

    void DeregisterHotplug() override {
        if (!mHotplugRegistered)
            return;
        libusb_hotplug_deregister_callback(mContext, mHotplugHandle);
        mHotplugRegistered = false;
    }

    void HandleEvents(int timeoutMs) override {
        if (!mContext)
            return;
        // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        libusb_handle_events_timeout_completed(mContext, &tv, nullptr);
    }

private:
    // Visits the bus's devices until the visitor answers false; false when there is no list.
    template <typename Visitor> bool ForEachDevice(Visitor visit) {
        if (!mContext)
            return false;
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(mContext, &list);
        if (count < 0)
            return false;
        // The visitor runs inside the condition, so the body stays empty.
        for (ssize_t i = 0; i < count && visit(list[i]); ++i) {
        }
        // The 1 also drops the list's references, so a visitor must not keep a bare device
        // pointer.
        libusb_free_device_list(list, 1);
        return true;
    }

    // The address has 8 bits, so the two parts cannot overlap: bus 1, address 5 gives 0x0105.
    static quint32 Key(libusb_device *device) {
        return (quint32(libusb_get_bus_number(device)) << 8) | libusb_get_device_address(device);
    }

    // Arrival and departure are passed on alike, as vendor and product only, so the receiver must
    // look at the bus to learn which it was.
    static int LIBUSB_CALL OnHotplug(libusb_context *, libusb_device *device, libusb_hotplug_event, void *self) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) == 0) {
            auto *backend = static_cast<LibUsbBackend *>(self);
            if (backend->mOnChange)
                backend->mOnChange(descriptor.idVendor, descriptor.idProduct);
        }
        return 0; // stay registered
    }

    libusb_context *mContext = nullptr;
    libusb_hotplug_callback_handle mHotplugHandle = 0;
    bool mHotplugRegistered = false;
    std::function<void(int, int)> mOnChange;
};

} // namespace

std::unique_ptr<UsbBackend> UsbBackend::CreateLibUsb() {
    return std::make_unique<LibUsbBackend>();
}
