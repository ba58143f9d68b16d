/*
 * Carries characteristic traffic over a pair of USB bulk endpoints. Outgoing calls put the low 16
 * bits of the characteristic id in front of the data and go through Write, while the polling
 * thread in run rebuilds the id from the first two bytes of each incoming packet. SetUsbDriver
 * must attach a driver before any data can flow, and it alone starts and joins the thread.
 */
#include "devicecomm/ble/USBBLEDevice.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

USBBLEDevice::USBBLEDevice() = default;

USBBLEDevice::~USBBLEDevice() {
    SetUsbDriver(nullptr);
}

// Joins the polling thread, so it must not be called from a receiver's callback on that thread.
// mStop is set before the device is told, so that the loop ends once its read returns.
void USBBLEDevice::SetUsbDriver(UsbDriver *driver) {
    std::scoped_lock lock(mDriverMutex);
    mStop = true;
    if (UsbDriver *old = mDriver.load()) {
        // Lets the device end the bulk read the polling thread may be waiting in.
        old->VendorRequestOut(0xFB, 0, 0x3300, nullptr, 0);
    }
    if (mThread.joinable())
        mThread.join();
    mDriver = nullptr;
    if (!driver)
        return;
    // Reset only after the join; earlier, the old thread could miss the stop, and left set, the
    // new one would end at once.
    mStop = false;
    mDriver = driver;
    mInterfaceType = driver->GetProductID();
    driver->ClearEpStall(InEndpoint);
    driver->ClearEpStall(OutEndpoint);
    mThread = std::thread([this] { run(); });
}

bool USBBLEDevice::Connect(int) {
    return true;
}

bool USBBLEDevice::Disconnect() {
    return true;
}

bool USBBLEDevice::IsConnected() {
    return mDriver.load() != nullptr;
}

bool USBBLEDevice::EnableNotifications(int, bool) {
    return true;
}

bool USBBLEDevice::Write(int characteristicId, const quint8 *packet, int length) {
    UsbDriver *driver = mDriver.load();
    if (!driver)
        return false;
    int transferred = 0;
    if (driver->BulkWriteRequest(OutEndpoint, packet, length, &transferred))
        return true;
    if (auto receiver = Receiver())
        receiver->OnError(characteristicId, -1);
    return false;
}

bool USBBLEDevice::SendData(int characteristicId, const void *data, int length, bool) {
    if (!mDriver.load() || length < 0 || (length > 0 && !data))
        return false;
    quint8 packet[PacketSize];
    packet[0] = quint8(characteristicId >> 8);
    packet[1] = quint8(characteristicId);
    // A length of 100 sends 62 data bytes in a full packet of 64; a length of 0 sends the two id
    // bytes alone.
    const int n = std::min(length, PacketSize - 2);
    if (n > 0)
        std::memcpy(packet + 2, data, size_t(n));
    return Write(characteristicId, packet, n + 2);
}

bool USBBLEDevice::RecvData(int, void *, int, int &) {
    return false;
}

bool USBBLEDevice::RecvData(int characteristicId, int length) {
    if (!mDriver.load())
        return false;
    // The top bit of the first byte marks a read request: id 0x4A000102 gives 0x81, 0x02 and the
    // length, which has one byte and so must be 0 to 255.
    const quint8 request[3] = {quint8((characteristicId >> 8) | 0x80), quint8(characteristicId), quint8(length)};
    return Write(characteristicId, request, 3);
}

void USBBLEDevice::run() {
    quint8 packet[PacketSize];
    while (!mStop) {
        UsbDriver *driver = mDriver.load();
        if (!driver)
            return;
        int received = 0;
        if (!driver->BulkReadRequest(InEndpoint, packet, PacketSize, &received)) {
            if (auto receiver = Receiver())
                receiver->OnError(-1);
            // Polling ends with the first failed read and starts again only through SetUsbDriver.
            return;
        }
        // Under two bytes there is no characteristic to give the data to.
        if (received < 2) {
            qDebug() << "USBBLEDevice: dropped a packet of" << received << "bytes";
            continue;
        }
        // Bytes 0x01 and 0x02 give the id 0x4A000102. The data pointer leads into the local packet
        // buffer, which the next read overwrites.
        if (auto receiver = Receiver())
            receiver->OnRecvData(int(0x4A000000u | unsigned(packet[0]) << 8 | packet[1]), packet + 2, received - 2);
    }
}
