#pragma once

#include "devicecomm/ble/IBLEDevice.h"

#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class BleDispatchQueue;
class CBCentralManager;
class CBCharacteristic;
class CBPeripheral;
class CBService;
class MacBLEScanner;
class MyPeripheral;

// A Bluetooth LE peripheral reached through the system's Bluetooth: connects through the platform
// scanner's central manager, discovers the services of interest and maps characteristic ids to the
// platform's characteristics. Created and destroyed by the platform scanner, always under its list
// lock; platform callbacks arrive on the scanner's dispatch thread, users call from their own. A
// watchdog thread ends a link whose discovery does not finish in time.
class MacBLEDevice : public IBLEDevice {
public:
    MacBLEDevice(CBPeripheral *peripheral, MacBLEScanner *scanner, CBCentralManager *central, BleDispatchQueue *queue);
    ~MacBLEDevice() override;

    // 0 starts the link and returns at once; a negative time-out returns false after starting it.
    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    // Waits at most 2 s for the system to confirm; true also when it does not.
    bool EnableNotifications(int characteristicId, bool enable) override;
    bool SendData(int characteristicId, const void *data, int length, bool withResponse) override;
    bool RecvData(int characteristicId, void *buffer, int size, int &received) override;
    bool RecvData(int characteristicId, int length) override;
    void OnError(int error) override;

    CBCharacteristic *FindCharacteristic(int id) const;
    CBPeripheral *GetPeripheral() const { return mPeripheral.load(); }
    QVector<int> GetServiceIds() const;
    QVector<int> GetCharacteristicIds() const;
    const std::shared_ptr<MyPeripheral> &GetDelegate() const { return mDelegate; }

    // Called on the dispatch thread while the scanner holds its list lock.
    void OnMacConnect(int error);
    void OnMacDisconnect(int reason);
    void OnMacDiscoverServices(int error);
    void OnMacDiscoverCharacteristics(CBService *service, int error);
    void OnNotificationStateUpdated();
    void CheckForDiscoveryCompletion();
    void BuildCharacteristicList();
    void ReleaseCharacteristicList();

    static bool IsServiceOfInterest(int id);
    // How long discovery may take before the link is ended; tests shorten it.
    static void SetDiscoveryTimeout(int ms);

private:
    void run();
    void StartWatchdog();
    void StopWatchdog();

    CBCentralManager *mCentralManager;
    std::atomic<CBPeripheral *> mPeripheral;
    std::shared_ptr<MyPeripheral> mDelegate;
    MacBLEScanner *mScanner;
    BleDispatchQueue *mQueue;
    const QString mIdentifier;
    mutable std::mutex mTableMutex;
    QVector<QPair<int, CBService *>> mServiceTable;
    QVector<QPair<int, CBCharacteristic *>> mCharacteristicTable;
    std::mutex mWatchdogMutex;
    std::condition_variable mWatchdogCondition;
    bool mWatchdogStop = false;
    std::thread mWatchdog;
    std::mutex mNotificationMutex;
    std::condition_variable mNotificationCondition;
    bool mNotificationUpdated = false;
};
