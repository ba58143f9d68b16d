#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The platform's Bluetooth LE central and peripheral roles, kept as thin proxies over BlueZ on
// D-Bus: every object here lives on one dispatch thread of the scanner, which also runs every
// delegate call. Other threads hand work to it through BleDispatchQueue.

class QDBusConnection;
class QDBusMessage;
class QDBusPendingCall;
class CBCentralManager;
class CBPeripheral;
class CBService;
class CBCharacteristic;

// A thread with an event loop on which the D-Bus objects live; tasks run there in order.
class BleDispatchQueue : public QObject {
    Q_OBJECT
public:
    BleDispatchQueue();
    ~BleDispatchQueue() override;
    void Post(std::function<void()> task);
    // Runs the task there and waits for it; inline when called there.
    void Sync(const std::function<void()> &task);
    bool IsCurrent() const;
    // Ends the loop after the tasks already posted.
    void Stop();

private slots:
    void Drain();

private:
    QThread mThread;
    std::mutex mMutex;
    std::deque<std::function<void()>> mTasks;
    std::atomic<bool> mStopped{false};
};

// Error codes the proxies report: 0 is success.
namespace CBError {
enum Enum { None = 0, Failed = 1, InProgress = 2, NotReady = 3, NotSupported = 4, NotPermitted = 5, LinkLost = 7 };
}

class CBCentralManagerDelegate {
public:
    virtual void centralManagerDidUpdateState(int state) = 0;
    // localName is null without a name; txPower is null without a level.
    virtual void didDiscoverPeripheral(CBPeripheral *peripheral, const QString *localName, const int *txPower,
                                       int rssi) = 0;
    virtual void didConnectPeripheral(CBPeripheral *peripheral) = 0;
    virtual void didFailToConnectPeripheral(CBPeripheral *peripheral, const QString &description, int code) = 0;
    virtual void didDisconnectPeripheral(CBPeripheral *peripheral, const QString &description, int code) = 0;

protected:
    ~CBCentralManagerDelegate() = default;
};

class CBPeripheralDelegate {
public:
    virtual ~CBPeripheralDelegate() = default;
    virtual void didDiscoverServices(int error) = 0;
    virtual void didDiscoverCharacteristicsForService(CBService *service, int error) = 0;
    virtual void didUpdateValueForCharacteristic(CBCharacteristic *characteristic, const QByteArray &value, int error) = 0;
    virtual void didWriteValueForCharacteristic(CBCharacteristic *characteristic, int error) = 0;
    virtual void didUpdateNotificationStateForCharacteristic(CBCharacteristic *characteristic, int error) = 0;
};

class CBCharacteristic {
public:
    QString mPath;
    QByteArray mUUID; // written order
    CBService *mService = nullptr;
    QByteArray mValue;
};

class CBService {
public:
    QString mPath;
    QByteArray mUUID;
    // Filled by discoverCharacteristics; owned by the peripheral.
    QVector<CBCharacteristic *> mCharacteristics;
};

// A BlueZ device: its identifier is the object path. Owned by the central manager, which keeps it
// as long as it lives, so that pointers handed out stay valid.
class CBPeripheral {
public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };

    CBPeripheral(CBCentralManager *central, const QString &path);
    ~CBPeripheral();
    QString identifier() const { return mPath; }
    QString name() const; // dispatch thread
    State state() const { return mState.load(); }
    QVector<CBService *> services() const { return mServices; } // dispatch thread
    void setDelegate(std::shared_ptr<CBPeripheralDelegate> delegate) { mDelegate = std::move(delegate); }
    CBPeripheralDelegate *delegate() const { return mDelegate.get(); }

    void discoverServices();
    void discoverCharacteristics(CBService *service);
    void readValueForCharacteristic(CBCharacteristic *characteristic);
    // withResponse: a "request" whose failure is reported; else a "command".
    void writeValue(const QByteArray &value, CBCharacteristic *characteristic, bool withResponse);
    void setNotifyValue(bool enabled, CBCharacteristic *characteristic);

private:
    friend class CBCentralManager;
    CBCharacteristic *FindCharacteristic(const QString &path) const;
    void ResolveServices();

    CBCentralManager *mCentral;
    const QString mPath;
    QString mName;
    std::atomic<State> mState{Disconnected};
    bool mServicesResolved = false;
    bool mServicesWanted = false;
    bool mDisconnectAsked = false;
    QVector<CBService *> mServices;
    QHash<QString, CBService *> mAllServices; // every service ever seen, by path
    QHash<QString, CBCharacteristic *> mAllCharacteristics;
    QHash<CBService *, QVector<CBCharacteristic *>> mPendingCharacteristics;
    std::shared_ptr<CBPeripheralDelegate> mDelegate;
};

// org.bluez's first adapter: discovery with the duplicate reports on, connections, and the
// advertisement and GATT signals turned into delegate calls. Lives on the dispatch thread.
class CBCentralManager : public QObject {
    Q_OBJECT
public:
    // An empty bus address means the system bus.
    CBCentralManager(CBCentralManagerDelegate *delegate, BleDispatchQueue *queue, const QString &busAddress);
    ~CBCentralManager() override;

    // False without a bus or an adapter (logged once).
    bool scanForPeripherals(bool allowDuplicates);
    void stopScan();
    void connectPeripheral(CBPeripheral *peripheral);
    void cancelPeripheralConnection(CBPeripheral *peripheral);
    // The peripherals with this identifier (0 or 1).
    QVector<CBPeripheral *> retrievePeripheralsWithIdentifiers(const QString &identifier);
    int state() const { return mState; }

    QDBusConnection &Bus();
    const QString &AdapterPath() const { return mAdapterPath; }
    BleDispatchQueue *Queue() const { return mQueue; }
    // A snapshot of org.bluez's objects under a path: the GATT tables of a device.
    bool ReadObjects(const QString &under, QHash<QString, QHash<QString, QVariantMap>> &objects);
    static int ErrorCode(const QString &dbusErrorName);

private slots:
    void OnInterfacesAdded(const QDBusMessage &message);
    void OnPropertiesChanged(const QDBusMessage &message);
    void OnNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    bool Attach();
    void LogUnavailable(const QString &why);
    CBPeripheral *PeripheralAt(const QString &path);
    void DeviceProperties(const QString &path, const QVariantMap &changed);
    void BusGone();

    CBCentralManagerDelegate *mDelegate;
    BleDispatchQueue *mQueue;
    QString mBusAddress;
    QString mConnectionName;
    std::unique_ptr<QDBusConnection> mBus;
    QString mAdapterPath;
    bool mSignalsConnected = false;
    bool mLoggedUnavailable = false;
    int mState = 0;
    struct Advertised {
        QString name;
        bool hasName = false;
        int txPower = 0;
        bool hasTxPower = false;
    };
    QHash<QString, Advertised> mAdvertised;
    QHash<QString, CBPeripheral *> mPeripherals; // owned
};

// An advertisement of a local name, exported for BlueZ to broadcast. Lives on the dispatch thread.
class CBPeripheralManager : public QObject {
    Q_OBJECT
public:
    CBPeripheralManager(CBCentralManager *central);
    ~CBPeripheralManager() override;
    bool startAdvertising(const QString &localName);
    void stopAdvertising();
    QString LocalName() const { return mLocalName; }
    // The adapter has read the advertisement it was given: its name is on the air.
    void MarkRead() { mRead = true; }

private:
    CBCentralManager *mCentral;
    QObject *mObject = nullptr; // the exported advertisement
    QString mLocalName;
    bool mRegistered = false;
    bool mRead = false; // since the last registration
    std::unique_ptr<QDBusPendingCall> mRegistration; // the last one, answered or not
};
