#pragma once

#include "devicecomm/ble/IBLEDevice.h"

#include <atomic>
#include <mutex>
#include <thread>

class UsbDriver;

// A wireless device plugged in by USB that speaks its Bluetooth protocol over bulk transfers: each
// packet (at most 64 bytes) starts with the characteristic's channel and role. Always "connected"
// while a driver is attached. A polling thread turns incoming packets into OnRecvData; sends and
// read requests report failures on their callers' threads. Owned by the driver that made it; the
// USB driver is borrowed.
class USBBLEDevice : public IBLEDevice {
public:
    static constexpr int PacketSize = 64;
    static constexpr int OutEndpoint = 0x03, InEndpoint = 0x82;

    USBBLEDevice();
    ~USBBLEDevice() override;

    // Detaches the current driver (telling the device, then waiting for the polling thread), then
    // attaches the new one, if any, and starts polling it.
    void SetUsbDriver(UsbDriver *driver);

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool EnableNotifications(int characteristicId, bool enable) override;
    // Sends at most 62 data bytes; the rest is cut.
    bool SendData(int characteristicId, const void *data, int length, bool withResponse) override;
    bool RecvData(int characteristicId, void *buffer, int size, int &received) override;
    bool RecvData(int characteristicId, int length) override;

private:
    void run();
    bool Write(int characteristicId, const quint8 *packet, int length);

    std::mutex mDriverMutex; // SetUsbDriver against itself
    std::atomic<UsbDriver *> mDriver{nullptr};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
