/*
 * Keeps a list of opened USB devices in step with the bus and carries out their transfers.
 * CheckDevices does nothing until a rescan is pending; it then opens and claims new devices of
 * known vendors, announces them, and closes those that have gone. Each record owns its driver, and
 * its lock ties the two halves together: transfers hold it shared, Close holds it alone, so a
 * handle is not closed during a transfer. A driver pointer given to the handler is valid until the
 * removal notice returns.
 */
#include "devicecomm/usb/LibUsbDriverMgr.h"

#include "devicecomm/usb/UsbBackend.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include <QDebug>

#include <mutex>

LibUsbDriverMgr *LibUsbDriverMgr::sInstance = nullptr;

namespace {
constexpr int ControlTimeoutMs = 5000;
constexpr int BulkTimeoutMs = 15000;
constexpr int BrolightBulkTimeoutMs = 1100;
constexpr int Brolight = 0x8866;
constexpr int Maker = 0x0945;
} // namespace

// Neither pointer is owned: the record owns this driver, and the backend must outlive both.
LibUsbDriver::LibUsbDriver(UsbDeviceRecord *record, UsbBackend *backend)
    : mRecord(record)
    , mBackend(backend) {}

bool LibUsbDriver::VendorRequestIn(int request, int value, int index, void *buffer, int length, int *transferred) {
    if (transferred)
        *transferred = 0;
    if (!mRecord || !IsTransferAcceptable(buffer, length, true))
        return false;
    std::shared_lock lock(mRecord->transfers);
    // Tested under the lock, because Close sets the handle to null while holding it alone. The
    // shared lock lets several transfers to one device run at once.
    if (!mRecord->handle)
        return false;
    // 0xC2 here and 0x42 in VendorRequestOut differ in the top bit, which in USB gives the
    // direction.
    const int result = mBackend->ControlTransfer(mRecord->handle, 0xC2, static_cast<quint8>(request),
                                                 static_cast<quint16>(value), static_cast<quint16>(index),
                                                 static_cast<unsigned char *>(buffer), static_cast<quint16>(length),
                                                 ControlTimeoutMs);
    if (result < 0)
        return false;
    // May be less than the length asked for; a short reply still counts as success here.
    if (transferred)
        *transferred = result;
    return true;
}

bool LibUsbDriver::VendorRequestOut(int request, int value, int index, const void *buffer, int length) {
    if (!mRecord || !IsTransferAcceptable(buffer, length, true))
        return false;
    std::shared_lock lock(mRecord->transfers);
    if (!mRecord->handle)
        return false;
    // Host-to-device transfers only read the buffer.
    unsigned char *data = const_cast<unsigned char *>(static_cast<const unsigned char *>(buffer));
    const int result = mBackend->ControlTransfer(mRecord->handle, 0x42, static_cast<quint8>(request),
                                                 static_cast<quint16>(value), static_cast<quint16>(index), data,
                                                 static_cast<quint16>(length), ControlTimeoutMs);
    // All bytes must have gone out; a request without data succeeds on a result of 0.
    return result == length;
}

// Serves reads and writes alike, as the top bit of the endpoint address gives the direction: 0x82
// reads from the device.
bool LibUsbDriver::Bulk(int endpoint, void *buffer, int length, int *transferred) {
    if (transferred)
        *transferred = 0;
    if (!mRecord || !IsTransferAcceptable(buffer, length, false))
        return false;
    std::shared_lock lock(mRecord->transfers);
    if (!mRecord->handle)
        return false;
    int moved = 0;
    // The longest time a caller can be held here, and with it a Close that waits for the lock: 1.1
    // s for one vendor, 15 s for the others.
    const unsigned int timeout = mRecord->vendorId == Brolight ? BrolightBulkTimeoutMs : BulkTimeoutMs;
    const int result = mBackend->BulkTransfer(mRecord->handle, static_cast<quint8>(endpoint),
                                              static_cast<unsigned char *>(buffer), length, &moved, timeout);
    // Reported even when the transfer fails, since a time-out may come after part of the data has
    // moved.
    if (transferred)
        *transferred = moved;
    return result == 0;
}

bool LibUsbDriver::BulkReadRequest(int endpoint, void *buffer, int length, int *transferred) {
    return Bulk(endpoint, buffer, length, transferred);
}

bool LibUsbDriver::BulkWriteRequest(int endpoint, const void *buffer, int length, int *transferred) {
    return Bulk(endpoint, const_cast<void *>(buffer), length, transferred);
}

bool LibUsbDriver::ClearEpStall(int endpoint) {
    if (!mRecord)
        return false;
    std::shared_lock lock(mRecord->transfers);
    return mRecord->handle && mBackend->ClearHalt(mRecord->handle, static_cast<quint8>(endpoint & 0xFF)) >= 0;
}

LibUsbDriverMgr::LibUsbDriverMgr(std::unique_ptr<UsbBackend> backend)
    : mBackend(std::move(backend)) {
    sInstance = this;
}

LibUsbDriverMgr::~LibUsbDriverMgr() {
    // Closes the devices with no notices, while the backend still exists.
    LibUsbDriverMgr::Reset(nullptr, nullptr);
    // A manager made later may have taken the place, and its pointer must stay.
    if (sInstance == this)
        sInstance = nullptr;
}

bool LibUsbDriverMgr::IsKnownVendor(int vendorId) {
    return vendorId == 0x0547 || vendorId == Maker || vendorId == 0x2457 || vendorId == Brolight;
}

// Takes one pending rescan and never goes below zero: 2 becomes 1 and gives true, 0 stays and
// gives false. A failed exchange reloads the count, so a request added meanwhile is not lost.
bool LibUsbDriverMgr::TakeRescan() {
    quint32 count = mRescanCounter.load();
    while (count != 0 && !mRescanCounter.compare_exchange_weak(count, count - 1)) {
    }
    return count != 0;
}

void LibUsbDriverMgr::Close(UsbDeviceRecord &record) {
    std::unique_lock lock(record.transfers); // waits for transfers in flight
    if (!record.handle)
        return;
    // Must be the same interface number that CheckDevices claimed.
    mBackend->ReleaseInterface(record.handle, record.vendorId == Brolight ? 1 : 0);
    mBackend->Close(record.handle);
    // Later transfers find null and fail, and a second Close does nothing.
    record.handle = nullptr;
}

bool LibUsbDriverMgr::CheckDevices(UsbDriverEventHandler *handler) {
    if (!TakeRescan())
        return false;
    if (!mBackend)
        mBackend = UsbBackend::CreateLibUsb();
    std::vector<UsbDeviceInfo> devices;
    // Leaves before any mark is cleared, so a failed listing does not make the known devices look
    // unplugged.
    if (!mBackend->GetDevices(devices))
        return false;
    // Marks are cleared here and set again for devices found on the bus; the last loop removes the
    // records left without one.
    for (const std::unique_ptr<UsbDeviceRecord> &record : mRecords)
        record->seen = false;

    for (const UsbDeviceInfo &device : devices) {
        if (!IsKnownVendor(device.vendorId))
            continue;
        bool known = false;
        for (const std::unique_ptr<UsbDeviceRecord> &record : mRecords)
            if (record->key == device.key) {
                record->seen = known = true;
                break;
            }
        if (known)
            continue;
        UsbHandle *handle = mBackend->Open(device.key);
        if (!handle)
            continue; // held by another program: tried again at the next scan
        const int interfaceNumber = device.vendorId == Brolight ? 1 : 0;
        if (!mBackend->ClaimInterface(handle, interfaceNumber)) {
            // No record holds the handle yet, so it is closed directly.
            mBackend->Close(handle);
            continue;
        }
        auto record = std::make_unique<UsbDeviceRecord>();
        record->key = device.key;
        record->handle = handle;
        record->vendorId = device.vendorId;
        record->productId = device.productId;
        record->seen = true;
        // The driver keeps the record's address, which stays the same when the pointer moves into
        // the list and the list grows.
        record->driver = std::make_unique<LibUsbDriver>(record.get(), mBackend.get());
        if (device.vendorId == Maker && device.productId == 1) {
            // An unprogrammed link device: it comes back with its firmware as a new device.
            record->driver->LoadTethrixFirmware();
            // This device never enters the list and is not announced, so its handle must be closed
            // before the record goes out of scope.
            Close(*record);
            continue;
        }
        UsbDeviceRecord *added = record.get();
        mRecords.push_back(std::move(record));
        if (device.vendorId == Maker && device.productId == 2) {
            // An answer below 1 leaves the product ID from the bus in place.
            const int product = added->driver->GetFauxUsbProductID();
            if (product >= 1)
                added->productId = product;
        }
        if (handler)
            handler->OnDeviceAdded(added->driver.get());
    }

    for (auto it = mRecords.begin(); it != mRecords.end();) {
        UsbDeviceRecord &record = **it;
        if (record.seen) {
            ++it;
            continue;
        }
        // Told first, while the driver still exists; the handler must let go of the pointer,
        // because erasing the record destroys it.
        if (handler)
            handler->OnDeviceRemoved(record.driver.get());
        Close(record);
        it = mRecords.erase(it);
    }
    return true;
}

// Treats all devices as removed; the driver argument plays no part. Those still plugged in come
// back, with new drivers, when CheckDevices next finds a rescan pending.
bool LibUsbDriverMgr::Reset(UsbDriverEventHandler *handler, UsbDriver *) {
    for (const std::unique_ptr<UsbDeviceRecord> &record : mRecords) {
        if (handler)
            handler->OnDeviceRemoved(record->driver.get());
        Close(*record);
    }
    mRecords.clear();
    mReset = true;
    return true;
}

bool LibUsbDriverMgr::ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) {
    return LibUsbDriverMgr::Reset(handler, driver);
}

bool LibUsbDriverMgr::GetAllDevices(std::vector<UsbDriver *> &, int) {
    return true;
}

UsbDriver *LibUsbDriverMgr::ConnectDevice(UsbDriverEventHandler *, const QString &) {
    return nullptr;
}
