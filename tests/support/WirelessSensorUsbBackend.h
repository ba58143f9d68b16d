#pragma once

#include "devicecomm/usb/UsbBackend.h"

#include "support/WirelessSensorSimulator.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

struct UsbHandle {
    quint32 key;
};

// A wireless sensor on a USB cable: one device of the maker (product 1025 unless told) whose bulk endpoints
// carry the simulator's characteristic traffic as the sensor's USB link does. Out on 0x03: the
// channel and characteristic bytes, then the data, written to the simulator; in on 0x82: its
// notifications in the same framing. A notification waits until the host has come back for the
// next one, so an acknowledgement reaches the simulator while it still knows what it answers.
// Vendor request 0xFB with index 0x3500 (value 0 enters the protocol, 1 leaves it) and 0x3300
// (ends a waiting read) are recorded.
class WirelessSensorUsbBackend : public UsbBackend, public IBLEDeviceEvents {
public:
    explicit WirelessSensorUsbBackend(WirelessSensorSimulator *sensor, int product = 1025)
        : mSensor(sensor)
        , mProduct(product) {
        mSensor->SetEventHandler(this);
    }
    ~WirelessSensorUsbBackend() override {
        {
            std::scoped_lock lock(mMutex);
            mStopped = true;
            mChanged.notify_all();
        }
        mSensor->SetEventHandler(nullptr);
        mSensor->Drain(); // no notification is still on its way through this object
    }

    bool IsInitialized() const override { return true; }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        devices = {{7, 0x0945, mProduct}};
        return true;
    }
    UsbHandle *Open(quint32 key) override { return new UsbHandle{key}; }
    void Close(UsbHandle *handle) override { delete handle; }
    bool ClaimInterface(UsbHandle *, int) override { return true; }
    void ReleaseInterface(UsbHandle *, int) override {}
    int ControlTransfer(UsbHandle *, quint8 type, quint8 request, quint16 value, quint16 index, unsigned char *,
                        quint16 length, unsigned int) override {
        std::scoped_lock lock(mMutex);
        mRequests.push_back(QString::asprintf("%02x %02x %d %04x", type, request, value, index));
        if (request == 0xFB && index == 0x3300) {
            ++mReleases;
            mChanged.notify_all();
        }
        return length;
    }
    int BulkTransfer(UsbHandle *, quint8 endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int) override {
        *transferred = 0;
        if (endpoint == 0x03) {
            if (length < 2)
                return -1;
            const int id = 0x4A000000 | data[0] << 8 | data[1];
            if (!mSensor->SendData(id, data + 2, length - 2, false))
                return -1;
            *transferred = length;
            return 0;
        }
        if (endpoint != 0x82)
            return -1;
        std::unique_lock lock(mMutex);
        mDone = mTaken; // the host is through with what it read before
        mChanged.notify_all();
        const int releases = mReleases;
        // An empty read now and then lets the reader look whether it is to stop.
        mChanged.wait_for(lock, std::chrono::milliseconds(200),
                          [&] { return mStopped || mReleases != releases || !mIn.empty(); });
        if (mIn.empty())
            return 0;
        const QByteArray packet = mIn.front();
        mIn.pop_front();
        ++mTaken;
        const int n = std::min<int>(length, packet.size());
        std::memcpy(data, packet.constData(), size_t(n));
        *transferred = n;
        return 0;
    }
    int ClearHalt(UsbHandle *, quint8) override { return 0; }
    bool HasHotplug() const override { return false; }
    bool RegisterHotplug(std::function<void(int, int)>) override { return false; }
    void DeregisterHotplug() override {}
    void HandleEvents(int) override {}

    // IBLEDeviceEvents: the simulator's notifications on their way in.
    void OnRecvData(int id, const void *data, int length) override {
        std::unique_lock lock(mMutex);
        mIn.push_back(QByteArray(1, char((id >> 8) & 0xFF)) + char(id & 0xFF) +
                      QByteArray(static_cast<const char *>(data), length));
        const int ticket = ++mPushed;
        mChanged.notify_all();
        // Until the host comes back for the read after this packet's (or for a while, when
        // nobody reads).
        mChanged.wait_for(lock, std::chrono::seconds(2), [&] { return mStopped || mDone >= ticket; });
    }
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnConnected() override {}
    void OnDisconnected(int) override {}

    QStringList Requests() {
        std::scoped_lock lock(mMutex);
        return mRequests;
    }

private:
    WirelessSensorSimulator *mSensor;
    int mProduct;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<QByteArray> mIn;
    QStringList mRequests;
    int mPushed = 0; // packets queued
    int mTaken = 0;  // packets read
    int mDone = 0;   // packets the host has handled
    int mReleases = 0;
    bool mStopped = false;
};
