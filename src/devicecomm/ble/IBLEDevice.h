#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>

// Receives a Bluetooth LE device's data, errors and link changes, on the transport's own thread
// (only a failed USB request reports on the thread that made it). A receiver must not block, and
// from OnDisconnected it must not call the scanner: the dongle's scanner holds its list lock then.
class IBLEDeviceEvents {
public:
    virtual ~IBLEDeviceEvents() = default;
    virtual void OnRecvData(int characteristicId, const void *data, int length) = 0;
    // Raised by no device; kept so that every receiver has the same shape.
    virtual void OnNotify() {}
    // A read, write or connection attempt failed (id 0 for a connection; -1 for a failed USB transfer).
    virtual void OnError(int characteristicId, int error) = 0;
    virtual void OnError(int error) = 0;
    virtual void OnConnected() = 0;
    // 0 for a disconnection the system asked for, else the transport's code (-1: the dongle's port
    // failed). With a non-zero reason the device is destroyed right after: drop the pointer here.
    virtual void OnDisconnected(int reason) = 0;
};

// The last five signal-strength readings of a device, with their transmit powers. Thread-safe.
class RSSIAveragingBuffer {
public:
    struct Stats {
        int count, average, minimum, maximum;
    };
    RSSIAveragingBuffer();
    // 127 means "no reading" and is dropped.
    void PushValue(int rssi, int txPower);
    // -64 when empty; truncating averages.
    int GetAverageRSSI() const;
    // -1 when empty.
    int GetAverageTXPower() const;
    Stats GetBufferStats() const;
    // Keeps only the newest reading.
    void Clear();

private:
    void PushLocked(int rssi, int txPower);

    int mWriteIndex = 0;
    mutable std::mutex mMutex;
    QVector<QPair<int, int>> mPairs;
};

// One Bluetooth LE peripheral as drivers see it, whatever carries it. Characteristics and services
// are named by 32-bit ids (see ConvertUuid). Owned by the scanner that lists it, or by the driver
// that made it for a USB link. The flags are written by the scanner's thread and read by the
// hardware layer's polling thread while the scanner holds its list lock.
class IBLEDevice {
public:
    using Clock = quint64 (*)();

    IBLEDevice();
    IBLEDevice(const IBLEDevice &) = delete;
    IBLEDevice &operator=(const IBLEDevice &) = delete;
    virtual ~IBLEDevice();

    virtual bool Connect(int timeoutMs);
    virtual bool Disconnect();
    virtual bool IsConnected();
    // Not connected and silent for longer than mExpiryTime.
    virtual bool IsExpired(quint64 now);
    virtual bool EnableNotifications(int characteristicId, bool enable);
    virtual int GetRSSI() const;
    // 10 ^ ((average transmit power - average RSSI) / 20).
    virtual double GetDistance() const;
    virtual void SetRSSI(int rssi, int txPower);
    virtual RSSIAveragingBuffer::Stats GetRSSIStats() const;
    virtual void ClearRSSI();
    virtual bool SendData(int characteristicId, const void *data, int length, bool withResponse);
    // No device reads synchronously.
    virtual bool RecvData(int characteristicId, void *buffer, int size, int &received);
    // Asks for a read whose value arrives later through OnRecvData.
    virtual bool RecvData(int characteristicId, int length);
    virtual void OnError(int error);

    // Null detaches the receiver without waiting for a delivery under way.
    void SetEventHandler(IBLEDeviceEvents *handler) { mEventHandler.store(handler); }
    IBLEDeviceEvents *GetEventHandler() const { return mEventHandler.load(); }

    // The receiver held for one delivery: transports hand events over through it so that a receiver
    // that detaches with DetachEventHandler may be destroyed as soon as that returns.
    class Delivery {
    public:
        explicit Delivery(IBLEDevice &device);
        ~Delivery();
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
        explicit operator bool() const { return mReceiver != nullptr; }
        IBLEDeviceEvents *operator->() const { return mReceiver; }

    private:
        friend class IBLEDevice;
        IBLEDevice &mDevice;
        IBLEDeviceEvents *mReceiver;
        const Delivery *mOuter; // the delivery this thread was in when this one began
    };
    Delivery Receiver() { return Delivery(*this); }
    // Detaches the receiver and returns once deliveries under way on other threads have returned
    // (those this thread is inside of go on). The caller must hold no lock a receiver takes.
    void DetachEventHandler();

    // The id of a UUID given in written order (first byte first); 0 for a maker UUID under 6 bytes
    // and for a length that names no UUID (0, 1 or over 16 bytes).
    static int ConvertUuid(const unsigned char *bytes, int length);
    // Whether an advertised name is one of ours, and with what identity; outputs untouched on false.
    static bool ProcessName(const QString &advertised, QString &name, int &type, int &subtype, bool &hasLoggedData,
                            bool &statusBit1);

    // Milliseconds of the wall clock; tests give a clock of their own (null restores the real one).
    static quint64 Now();
    static void SetClock(Clock clock);

    QString mName;
    int mInterfaceType = 0;
    int mInterfaceSubType = 0;
    RSSIAveragingBuffer mRSSIBuffer;
    std::atomic<quint64> mLastSeenTime;
    std::atomic<quint64> mExpiryTime{2000};
    std::atomic<IBLEDeviceEvents *> mEventHandler{nullptr};
    std::atomic<int> mDeliveries{0};
    std::atomic<bool> mIsReady{false};
    std::atomic<bool> mIsConnected{false};
    std::atomic<bool> mInUse{false};
    std::atomic<bool> mHasLoggedData{false};
    // Calls running on a user's thread that outlive the device's place on the scanner's list (a
    // Connect waiting on the link): the scanner keeps a device it drops until they return.
    std::atomic<int> mCallsRunning{0};
    struct CallScope {
        explicit CallScope(IBLEDevice &device) : mDevice(device) { ++mDevice.mCallsRunning; }
        ~CallScope() { --mDevice.mCallsRunning; }
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;
        IBLEDevice &mDevice;
    };
};
