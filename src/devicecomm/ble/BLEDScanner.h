#pragma once

#include "devicecomm/ble/BLEDDevice.h"
#include "devicecomm/ble/ZBLEScanner.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

class ISerialPort;

// The scanner over a BLED112 USB dongle: owns the dongle's serial port, speaks BGAPI with one
// command outstanding at a time, turns scan reports into BLEDDevices and routes connection and
// attribute events to them. A process-wide singleton created on first use. A receive thread reads
// packets and handles responses, an event thread handles events in order, and an active-scan
// thread briefly scans actively to learn the names of heart-rate straps.
class BLEDScanner : public ZBLEScanner {
public:
    using Factory = BLEDScanner *(*)();

    BLEDScanner();
    ~BLEDScanner() override;

    // False without a dongle or when its port does not open within 2 s.
    bool StartScan() override;
    bool StopScan() override;
    bool DoSyncAdvert(const QString &name) override;
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override;

    // Writes one command and waits for its response (or the time-out); one sender at a time.
    void BgLibOutput(quint8 headerLength, const quint8 *header, quint16 dataLength, const quint8 *data);

    // BGAPI messages; payloads are checked against their layout already.
    void ble_evt_system_boot(const quint8 *payload, int length);
    void ble_evt_connection_status(const quint8 *payload, int length);
    void ble_evt_connection_disconnected(const quint8 *payload, int length);
    void ble_evt_attclient_procedure_completed(const quint8 *payload, int length);
    void ble_evt_attclient_group_found(const quint8 *payload, int length);
    void ble_evt_attclient_find_information_found(const quint8 *payload, int length);
    void ble_evt_attclient_attribute_value(const quint8 *payload, int length);
    void ble_evt_gap_scan_response(const quint8 *payload, int length);
    void ble_rsp_attclient_read_by_handle(const quint8 *payload, int length);
    void ble_rsp_attclient_attribute_write(const quint8 *payload, int length);

    // The dongle scanner; null when this system offers none. Creation is thread-safe.
    static BLEDScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the real one.
    static void SetFactory(Factory factory);
    // Milliseconds a sender waits for its response; tests shorten it.
    static void SetResponseTimeout(int ms);

    static std::atomic<BLEDScanner *> sInstance;

private:
    // A thread that can be started again once it has ended.
    class Worker {
    public:
        ~Worker() { Join(); }
        template <typename Body> bool StartIfIdle(Body body);
        bool IsRunning();
        bool WaitFor(int ms);
        void Join();

    private:
        std::mutex mMutex;
        std::condition_variable mDone;
        std::thread mThread;
        bool mRunning = false;
    };

    void RecvThreadProc();
    void EventThreadProc();
    void ActiveScanThreadProc();
    // One whole packet into the receive buffer; false when the port failed or we are stopping.
    bool ReadNextPacket(int &size);
    bool ReadBytes(quint8 *into, int count);
    void OnPortFailed();
    void StopActiveScan();
    void WakeEventThread();
    void ReleaseSender();
    void Dispatch(const quint8 *packet, int size);
    // Under the list lock.
    BLEDDevice *FindBLEDevice(const BLEDDevice::Address &address);
    BLEDDevice *FindBLEDevice(int connection);
    void ListDevice(BLEDDevice *device);
    void UnlistDevice(BLEDDevice *device); // takes it off the list and the index; the caller disposes of it
    void OnDeviceUnlisted(IBLEDevice *device) override;
    static quint64 AddressKey(const BLEDDevice::Address &address);

    std::mutex mSendMutex;
    std::atomic<ISerialPort *> mSerialPort{nullptr}; // owned; made by the receive thread
    QString mPortName;
    std::atomic<bool> mStop{false};
    bool mAwaitingResponse = false; // under mResponseMutex
    std::mutex mResponseMutex;
    std::condition_variable mResponseCondition;
    std::unique_ptr<quint8[]> mBuffer;
    std::mutex mEventMutex;
    std::condition_variable mEventCondition;
    QList<QByteArray> mEventQueue;
    std::atomic<int> mActiveScanCountdown{0};
    std::atomic<bool> mPolarSeen{false};
    // The listed devices by address, under the list lock: every scan report looks its sender up.
    // The list keeps the order of arrival.
    std::unordered_map<quint64, BLEDDevice *> mDevicesByAddress;
    Worker mRecvThread;
    Worker mEventThread;
    Worker mActiveScanThread;
};
