/*
 * Talks to BlueZ over D-Bus and presents it through a central, peripheral and delegate interface.
 * Scanning or advertising starts from the central manager, whose Attach opens the bus, hooks the
 * signals and picks an adapter. After that, state arrives by signal: DeviceProperties turns
 * property changes into discovery, connection and service reports, and OnPropertiesChanged turns
 * characteristic values into value reports. Requests on a peripheral go out as D-Bus calls and
 * their answers reach its delegate. BleDispatchQueue supplies the thread on which posted work runs
 * in order. The advertising side borrows the central manager's bus and adapter path, so Attach
 * must have found an adapter first.
 */
#include "devicecomm/ble/CoreBluetooth.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QUuid>

#include <algorithm>

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;
// QDBusReply and qdbus_cast identify these nested maps by their meta type, so both need the
// declaration here as well as the registration at run time in RegisterTypes.
Q_DECLARE_METATYPE(InterfaceProperties)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {

const QString sBlueZ = QStringLiteral("org.bluez");
const QString sDevice = QStringLiteral("org.bluez.Device1");
const QString sAdapter = QStringLiteral("org.bluez.Adapter1");
const QString sService = QStringLiteral("org.bluez.GattService1");
const QString sCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString sProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString sAdvertisingManager = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString sAdvertisementPath = QStringLiteral("/org/prismalytica/advertisement0");
// Blocking calls hold the calling thread for up to these two seconds when BlueZ does not answer.
// Connect has its own, longer limit.
constexpr int sCallTimeoutMs = 2000;
// DeviceProperties treats an RSSI of 127 as absent, so such an update produces no discovery
// report.
constexpr int sNoReading = 127;

// Numbers the managers so that each private connection gets its own name, such as prism-ble-0 and
// then prism-ble-1. Qt hands back the existing connection when a name is reused, and one manager
// closing it would then cut off the other.
std::atomic<int> sConnectionCount{0};

// Without the registration Qt cannot unpack the answer of GetManagedObjects or the arguments of
// InterfacesAdded. The once flag lets several managers be constructed, even at the same time, with
// a single registration.
void RegisterTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<InterfaceProperties>();
        qDBusRegisterMetaType<ManagedObjects>();
    });
}

// A map inside a signal's arguments can arrive still marshalled as a QDBusArgument, for which
// toMap would give an empty map. A map that is already unpacked takes the second path.
QVariantMap ToMap(const QVariant &argument) {
    if (argument.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(argument.value<QDBusArgument>());
    return argument.toMap();
}

// A UUID's bytes in written order; empty for text that is no UUID.
QByteArray UuidBytes(const QVariant &value) {
    if (value.userType() != QMetaType::QString)
        return {};
    // The result is either 16 bytes, most significant first, or empty. The all-zero UUID also
    // comes out empty, because QUuid cannot tell it from a failed parse.
    const QUuid uuid(value.toString());
    return uuid.isNull() ? QByteArray() : uuid.toRfc4122();
}

} // namespace

// The exported advertisement: BlueZ reads its type and local name.
class LEAdvertisementAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.LEAdvertisement1")
    Q_PROPERTY(QString Type READ Type)
    Q_PROPERTY(QString LocalName READ LocalName)
public:
    LEAdvertisementAdaptor(QObject *parent, CBPeripheralManager *manager) : QDBusAbstractAdaptor(parent), mManager(manager) {}
    QString Type() const { return QStringLiteral("broadcast"); }
    // Fetched from the manager whenever the property is read, so the name must be stored there
    // before the advertisement is registered.
    QString LocalName() const { return mManager->LocalName(); }
public slots:
    Q_NOREPLY void Release() { qDebug() << "Advertisement released"; }

private:
    CBPeripheralManager *mManager;
};

// The object moves to its own thread so that the queued Drain calls are delivered by that thread's
// event loop and not by the thread that constructed the queue.
BleDispatchQueue::BleDispatchQueue() {
    mThread.setObjectName(QStringLiteral("BLE dispatch"));
    moveToThread(&mThread);
    mThread.start();
}

BleDispatchQueue::~BleDispatchQueue() {
    Stop();
}

// Appends the task and asks the queue's thread to run Drain. Tasks run in the order they were
// appended, and after Stop a new task is dropped without notice.
void BleDispatchQueue::Post(std::function<void()> task) {
    if (mStopped)
        return;
    {
        std::scoped_lock lock(mMutex);
        mTasks.push_back(std::move(task));
    }
    // One Drain is queued per task, but a Drain empties the whole list. With three quick posts the
    // first may run all three tasks, and the other two then find nothing and return.
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

// Runs a task on the queue's thread and returns once it has finished. The task may refer to the
// caller's locals because the caller waits here; after Stop the call returns without running it.
void BleDispatchQueue::Sync(const std::function<void()> &task) {
    // On the queue's own thread the task runs at once. Waiting there would block the very thread
    // that has to run it.
    if (IsCurrent()) {
        task();
        return;
    }
    if (mStopped)
        return;
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    Post([&] {
        task();
        // Notified under the lock: the waiter owns the condition and ends it once it sees done.
        std::scoped_lock lock(doneMutex);
        done = true;
        doneCondition.notify_all();
    });
    std::unique_lock lock(doneMutex);
    // The predicate covers a task that finished before the wait began, when the notification has
    // already passed, and it also ignores spurious wakeups.
    doneCondition.wait(lock, [&] { return done; });
}

bool BleDispatchQueue::IsCurrent() const {
    return QThread::currentThread() == &mThread;
}

// The exchange lets the first caller do the work and makes later calls return, including the one
// from the destructor. The wait lasts until a running task ends, and tasks still listed afterwards
// are discarded without being run.
void BleDispatchQueue::Stop() {
    if (mStopped.exchange(true))
        return;
    mThread.quit();
    mThread.wait();
    std::scoped_lock lock(mMutex);
    mTasks.clear();
}

void BleDispatchQueue::Drain() {
    for (;;) {
        // The task is moved out under the lock and run after the lock is released, so a task can
        // itself call Post without blocking on the mutex.
        std::function<void()> task;
        {
            std::scoped_lock lock(mMutex);
            if (mTasks.empty())
                return;
            task = std::move(mTasks.front());
            mTasks.pop_front();
        }
        task();
    }
}

CBPeripheral::CBPeripheral(CBCentralManager *central, const QString &path) : mCentral(central), mPath(path) {}

// The two maps keyed by path own the objects. The lists in mServices and in each service only
// refer to them, so every pointer handed to a delegate ends here.
CBPeripheral::~CBPeripheral() {
    qDeleteAll(mAllCharacteristics);
    qDeleteAll(mAllServices);
}

QString CBPeripheral::name() const {
    return mName;
}

// Returns null for a path that no service discovery has recorded; OnPropertiesChanged relies on
// this to ignore such values.
CBCharacteristic *CBPeripheral::FindCharacteristic(const QString &path) const {
    return mAllCharacteristics.value(path);
}

// Records the wish first, then asks BlueZ whether the services are already resolved. If they are
// not, the wish stays set and DeviceProperties runs ResolveServices once ServicesResolved turns
// true.
void CBPeripheral::discoverServices() {
    mServicesWanted = true;
    if (!mServicesResolved) {
        QDBusMessage get = QDBusMessage::createMethodCall(sBlueZ, mPath, sProperties, QStringLiteral("Get"));
        get << sDevice << QStringLiteral("ServicesResolved");
        const QDBusReply<QDBusVariant> reply = mCentral->Bus().call(get, QDBus::Block, sCallTimeoutMs);
        mServicesResolved = reply.isValid() && reply.value().variant().toBool();
    }
    if (mServicesResolved)
        mCentral->Queue()->Post([this] { ResolveServices(); });
}

// Reads the objects below this device and rebuilds its services and characteristics. The posted
// task and the property signal can both lead here for one request; whichever comes first clears
// the wish, and the other returns without a second report.
void CBPeripheral::ResolveServices() {
    if (!mServicesWanted)
        return;
    mServicesWanted = false;
    QHash<QString, QHash<QString, QVariantMap>> objects;
    if (!mCentral->ReadObjects(mPath, objects)) {
        if (mDelegate)
            mDelegate->didDiscoverServices(CBError::Failed);
        return;
    }
    QStringList paths = objects.keys();
    // The keys of a QHash come in no fixed order, so sorting gives the delegate the same order of
    // services and characteristics on each discovery.
    std::sort(paths.begin(), paths.end());
    mServices.clear();
    for (const QString &path : std::as_const(paths)) {
        const auto interfaces = objects.value(path);
        if (interfaces.contains(sService)) {
            // An object already known at this path is reused and refilled, so pointers the
            // delegate kept from an earlier discovery still refer to live objects. A new path
            // yields a null entry, which is filled on the next lines.
            CBService *&service = mAllServices[path];
            if (!service)
                service = new CBService;
            service->mPath = path;
            service->mUUID = UuidBytes(interfaces.value(sService).value(QStringLiteral("UUID")));
            service->mCharacteristics.clear();
            mServices.append(service);
        }
    }
    // A second pass, because a characteristic names its service by path and that service must
    // already be in the map. A characteristic whose service is unknown is left out.
    for (const QString &path : std::as_const(paths)) {
        const QVariantMap properties = objects.value(path).value(sCharacteristic);
        if (properties.isEmpty())
            continue;
        const QVariant owner = properties.value(QStringLiteral("Service"));
        CBService *service = mAllServices.value(owner.value<QDBusObjectPath>().path());
        if (!service)
            continue;
        CBCharacteristic *&characteristic = mAllCharacteristics[path];
        if (!characteristic)
            characteristic = new CBCharacteristic;
        characteristic->mPath = path;
        characteristic->mUUID = UuidBytes(properties.value(QStringLiteral("UUID")));
        characteristic->mService = service;
        service->mCharacteristics.append(characteristic); // handed out by discoverCharacteristics
    }
    // Characteristics are known with the services; discoverCharacteristics only reports them.
    for (CBService *service : std::as_const(mServices)) {
        // The lists are set aside and emptied on the services, so the delegate sees no
        // characteristics until it has asked for them through discoverCharacteristics.
        mPendingCharacteristics[service] = service->mCharacteristics;
        service->mCharacteristics.clear();
    }
    if (mDelegate)
        mDelegate->didDiscoverServices(CBError::None);
}

void CBPeripheral::discoverCharacteristics(CBService *service) {
    // No bus traffic is needed, but the report is posted all the same, so the delegate is not
    // called back from inside its own request.
    mCentral->Queue()->Post([this, service] {
        service->mCharacteristics = mPendingCharacteristics.value(service);
        if (mDelegate)
            mDelegate->didDiscoverCharacteristicsForService(service, CBError::None);
    });
}

void CBPeripheral::readValueForCharacteristic(CBCharacteristic *characteristic) {
    QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, characteristic->mPath, sCharacteristic, QStringLiteral("ReadValue"));
    call << QVariantMap();
    // The central manager is both parent of the watcher and context of the connection, so an
    // outstanding answer goes with it. Peripherals live until that manager's destructor, which is
    // what the captured pointers depend on.
    auto *watcher = new QDBusPendingCallWatcher(mCentral->Bus().asyncCall(call, sCallTimeoutMs), mCentral);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, mCentral, [this, characteristic](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QByteArray> reply = *w;
        if (reply.isError()) {
            if (mDelegate)
                mDelegate->didUpdateValueForCharacteristic(characteristic, {}, CBCentralManager::ErrorCode(reply.error().name()));
            return;
        }
        // The value is stored before the delegate is told, so both the argument and the
        // characteristic's own value are current in the callback. A failed read leaves the
        // previous value in place.
        characteristic->mValue = reply.value();
        if (mDelegate)
            mDelegate->didUpdateValueForCharacteristic(characteristic, characteristic->mValue, CBError::None);
    });
}

void CBPeripheral::writeValue(const QByteArray &value, CBCharacteristic *characteristic, bool withResponse) {
    QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, characteristic->mPath, sCharacteristic, QStringLiteral("WriteValue"));
    // The type option picks the ATT operation: a request is acknowledged by the device, a command
    // is not. The delegate is told in both cases, but for a command, success does not show that
    // the device received the value.
    call << value << QVariantMap{{QStringLiteral("type"), withResponse ? QStringLiteral("request") : QStringLiteral("command")}};
    auto *watcher = new QDBusPendingCallWatcher(mCentral->Bus().asyncCall(call, sCallTimeoutMs), mCentral);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, mCentral, [this, characteristic](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (mDelegate)
            mDelegate->didWriteValueForCharacteristic(
                characteristic, reply.isError() ? CBCentralManager::ErrorCode(reply.error().name()) : CBError::None);
    });
}

// Reports only whether the subscription was switched. The values themselves arrive later as
// property changes and are delivered by OnPropertiesChanged.
void CBPeripheral::setNotifyValue(bool enabled, CBCharacteristic *characteristic) {
    const QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, characteristic->mPath, sCharacteristic,
                                                             enabled ? QStringLiteral("StartNotify") : QStringLiteral("StopNotify"));
    auto *watcher = new QDBusPendingCallWatcher(mCentral->Bus().asyncCall(call, sCallTimeoutMs), mCentral);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, mCentral, [this, characteristic](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (mDelegate)
            mDelegate->didUpdateNotificationStateForCharacteristic(
                characteristic, reply.isError() ? CBCentralManager::ErrorCode(reply.error().name()) : CBError::None);
    });
}

CBCentralManager::CBCentralManager(CBCentralManagerDelegate *delegate, BleDispatchQueue *queue, const QString &busAddress)
    : mDelegate(delegate), mQueue(queue), mBusAddress(busAddress),
      mConnectionName(QStringLiteral("prism-ble-%1").arg(sConnectionCount.fetch_add(1))) {
    RegisterTypes();
}

CBCentralManager::~CBCentralManager() {
    qDeleteAll(mPeripherals);
    // Our hooks go first, while this object is whole: the bus's own thread otherwise unhooks it
    // when the connection closes, reading it while this destructor frees it.
    if (mBus && mSignalsConnected) {
        mBus->disconnect(sBlueZ, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                         QStringLiteral("InterfacesAdded"), this, SLOT(OnInterfacesAdded(QDBusMessage)));
        mBus->disconnect(sBlueZ, QString(), sProperties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(OnPropertiesChanged(QDBusMessage)));
        mBus->disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                         SLOT(OnNameOwnerChanged(QString, QString, QString)));
        mSignalsConnected = false;
    }
    // Hooking this object made the bus watch its destruction through our destroyed() signal, and
    // the bus drops that watch on its own thread when the connection closes, reading this object
    // then. Dropped here, before the close, nothing on the bus's thread refers to this object.
    QObject::disconnect(this, &QObject::destroyed, nullptr, nullptr);
    // A private connection is closed by the name it was opened under. The system bus is shared by
    // the whole process and stays open.
    if (mBus && !mBusAddress.isEmpty())
        QDBusConnection::disconnectFromBus(mConnectionName);
}

// Opens the connection on first use and keeps it even when connecting failed, so callers check
// isConnected before relying on it.
QDBusConnection &CBCentralManager::Bus() {
    if (!mBus)
        mBus = std::make_unique<QDBusConnection>(mBusAddress.isEmpty() ? QDBusConnection::systemBus()
                                                                         : QDBusConnection::connectToBus(mBusAddress, mConnectionName));
    return *mBus;
}

// Logged once per manager, since a caller may retry Attach again and again while no adapter is
// present.
void CBCentralManager::LogUnavailable(const QString &why) {
    if (mLoggedUnavailable)
        return;
    mLoggedUnavailable = true;
    qInfo().noquote() << QStringLiteral("No Bluetooth LE from BlueZ: %1").arg(why);
}

// Makes the manager ready for use and may be called repeatedly: signals are hooked once, and a
// known adapter ends the call early. After BusGone has cleared the adapter path, the next call
// searches again with the hooks still in place.
bool CBCentralManager::Attach() {
    QDBusConnection &bus = Bus();
    if (!bus.isConnected()) {
        LogUnavailable(QStringLiteral("no bus"));
        return false;
    }
    // The hooks come before the objects are read, so an object that appears between the two steps
    // is still announced by signal.
    if (!mSignalsConnected) {
        bus.connect(sBlueZ, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                    QStringLiteral("InterfacesAdded"), this, SLOT(OnInterfacesAdded(QDBusMessage)));
        // The empty path matches every object, because changes come from many device and
        // characteristic paths; the handler sorts them by interface and path.
        bus.connect(sBlueZ, QString(), sProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(OnPropertiesChanged(QDBusMessage)));
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                    SLOT(OnNameOwnerChanged(QString, QString, QString)));
        mSignalsConnected = true;
    }
    if (!mAdapterPath.isEmpty())
        return true;
    QHash<QString, QHash<QString, QVariantMap>> objects;
    if (!ReadObjects(QString(), objects)) {
        LogUnavailable(QStringLiteral("org.bluez does not answer"));
        return false;
    }
    QStringList paths = objects.keys();
    // The first adapter in text order is chosen, so with /org/bluez/hci0 and /org/bluez/hci1
    // present it is hci0 each time.
    std::sort(paths.begin(), paths.end());
    for (const QString &path : std::as_const(paths))
        if (objects.value(path).contains(sAdapter)) {
            mAdapterPath = path;
            mState = 5; // powered on
            mDelegate->centralManagerDidUpdateState(mState);
            return true;
        }
    LogUnavailable(QStringLiteral("no adapter"));
    return false;
}

// Adds the managed objects below a path to the result, or all of them when the path is empty.
// False means BlueZ gave no valid answer; finding nothing below the path still returns true.
bool CBCentralManager::ReadObjects(const QString &under, QHash<QString, QHash<QString, QVariantMap>> &objects) {
    const QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                             QStringLiteral("GetManagedObjects"));
    const QDBusReply<ManagedObjects> reply = Bus().call(call, QDBus::Block, sCallTimeoutMs);
    if (!reply.isValid())
        return false;
    const ManagedObjects all = reply.value();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QString path = it.key().path();
        // The added slash keeps the match to whole path elements: for /a/b it accepts /a/b/c, but
        // neither /a/b itself nor /a/bc.
        if (!under.isEmpty() && !path.startsWith(under + QLatin1Char('/')))
            continue;
        QHash<QString, QVariantMap> &interfaces = objects[path];
        for (auto i = it.value().cbegin(); i != it.value().cend(); ++i)
            interfaces.insert(i.key(), i.value());
    }
    return true;
}

bool CBCentralManager::scanForPeripherals(bool allowDuplicates) {
    if (!Attach())
        return false;
    QDBusMessage filter = QDBusMessage::createMethodCall(sBlueZ, mAdapterPath, sAdapter, QStringLiteral("SetDiscoveryFilter"));
    // DuplicateData asks BlueZ to report repeated advertisements too. DeviceProperties makes a
    // discovery report for each update with a signal strength, so this decides how often a device
    // is seen.
    filter << QVariantMap{{QStringLiteral("Transport"), QStringLiteral("le")}, {QStringLiteral("DuplicateData"), allowDuplicates}};
    const QDBusMessage filtered = Bus().call(filter, QDBus::Block, sCallTimeoutMs);
    // A refused filter is logged and the scan still goes ahead; only a refused StartDiscovery
    // makes the call fail.
    if (filtered.type() == QDBusMessage::ErrorMessage)
        qWarning() << "CBCentralManager: discovery filter refused:" << filtered.errorMessage();
    const QDBusMessage start = QDBusMessage::createMethodCall(sBlueZ, mAdapterPath, sAdapter, QStringLiteral("StartDiscovery"));
    const QDBusMessage started = Bus().call(start, QDBus::Block, sCallTimeoutMs);
    if (started.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "CBCentralManager: discovery refused:" << started.errorMessage();
        return false;
    }
    return true;
}

void CBCentralManager::stopScan() {
    if (mAdapterPath.isEmpty() || !Bus().isConnected())
        return;
    const QDBusMessage stop = QDBusMessage::createMethodCall(sBlueZ, mAdapterPath, sAdapter, QStringLiteral("StopDiscovery"));
    Bus().call(stop, QDBus::Block, sCallTimeoutMs);
}

// Starts a connection. Success is not reported from the answer itself but through
// DeviceProperties, whose check of the state keeps the signal and the query below from reporting
// one link twice.
void CBCentralManager::connectPeripheral(CBPeripheral *peripheral) {
    peripheral->mDisconnectAsked = false;
    if (peripheral->mState == CBPeripheral::Disconnected)
        peripheral->mState = CBPeripheral::Connecting;
    const QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, peripheral->mPath, sDevice, QStringLiteral("Connect"));
    auto *watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, peripheral](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            // The state falls back only from Connecting, so a link that a signal has already
            // reported is not marked as gone by a late error.
            if (peripheral->mState == CBPeripheral::Connecting)
                peripheral->mState = CBPeripheral::Disconnected;
            mDelegate->didFailToConnectPeripheral(peripheral, reply.error().message(), ErrorCode(reply.error().name()));
            return;
        }
        // Already linked: BlueZ reports no change, so ask.
        if (peripheral->mState != CBPeripheral::Connected) {
            QDBusMessage get = QDBusMessage::createMethodCall(sBlueZ, peripheral->mPath, sProperties, QStringLiteral("Get"));
            get << sDevice << QStringLiteral("Connected");
            const QDBusReply<QDBusVariant> linked = Bus().call(get, QDBus::Block, sCallTimeoutMs);
            if (linked.isValid() && linked.value().variant().toBool())
                DeviceProperties(peripheral->mPath, {{QStringLiteral("Connected"), true}});
        }
    });
}

void CBCentralManager::cancelPeripheralConnection(CBPeripheral *peripheral) {
    // Remembered until the link drops, so DeviceProperties can report a requested disconnect
    // without an error and any other as a lost link. The answer to the call itself is ignored.
    peripheral->mDisconnectAsked = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, peripheral->mPath, sDevice, QStringLiteral("Disconnect"));
    auto *watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call, sCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

// The identifier is the device's D-Bus object path. A device is found only if PeripheralAt has
// created it before; otherwise the list is empty.
QVector<CBPeripheral *> CBCentralManager::retrievePeripheralsWithIdentifiers(const QString &identifier) {
    if (CBPeripheral *peripheral = mPeripherals.value(identifier))
        return {peripheral};
    return {};
}

// Matches the end of the D-Bus error name, so org.bluez.Error.InProgress gives InProgress. Names
// not listed, including those for timeouts, become Failed.
int CBCentralManager::ErrorCode(const QString &name) {
    if (name.endsWith(QLatin1String(".InProgress")))
        return CBError::InProgress;
    if (name.endsWith(QLatin1String(".NotReady")))
        return CBError::NotReady;
    if (name.endsWith(QLatin1String(".NotSupported")))
        return CBError::NotSupported;
    if (name.endsWith(QLatin1String(".NotPermitted")) || name.endsWith(QLatin1String(".NotAuthorized")))
        return CBError::NotPermitted;
    return CBError::Failed;
}

// Returns the one object for a path, creating it at first use. It is kept through disconnects and
// the loss of BlueZ, so the pointer can identify the device until the manager is destroyed.
CBPeripheral *CBCentralManager::PeripheralAt(const QString &path) {
    CBPeripheral *&peripheral = mPeripherals[path];
    if (!peripheral)
        peripheral = new CBPeripheral(this, path);
    return peripheral;
}

void CBCentralManager::OnInterfacesAdded(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    // The argument types are checked before they are unpacked, so a signal of another shape is
    // ignored.
    if (arguments.size() < 2 || arguments[0].userType() != qMetaTypeId<QDBusObjectPath>())
        return;
    const QString path = arguments[0].value<QDBusObjectPath>().path();
    if (arguments[1].userType() != qMetaTypeId<QDBusArgument>())
        return;
    const InterfaceProperties interfaces = qdbus_cast<InterfaceProperties>(arguments[1].value<QDBusArgument>());
    if (interfaces.contains(sAdapter) && mAdapterPath.isEmpty())
        mAdapterPath = path;
    if (interfaces.contains(sDevice))
        DeviceProperties(path, interfaces.value(sDevice));
}

// Splits property changes by interface: device changes go to DeviceProperties, and characteristic
// values go to the delegate of the peripheral whose path contains them. Other interfaces are
// ignored.
void CBCentralManager::OnPropertiesChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].userType() != QMetaType::QString)
        return;
    const QString interface = arguments[0].toString();
    const QVariantMap changed = ToMap(arguments[1]);
    if (interface == sDevice) {
        DeviceProperties(message.path(), changed);
        return;
    }
    if (interface != sCharacteristic)
        return;
    const QVariant value = changed.value(QStringLiteral("Value"));
    if (value.userType() != QMetaType::QByteArray)
        return;
    for (CBPeripheral *peripheral : std::as_const(mPeripherals)) {
        // The slash stops a device path from matching another path that merely begins with the
        // same text.
        if (!message.path().startsWith(peripheral->mPath + QLatin1Char('/')))
            continue;
        // A value of a characteristic nobody discovered is nobody's.
        CBCharacteristic *characteristic = peripheral->FindCharacteristic(message.path());
        if (!characteristic)
            return;
        characteristic->mValue = value.toByteArray();
        if (peripheral->mDelegate)
            peripheral->mDelegate->didUpdateValueForCharacteristic(characteristic, characteristic->mValue, CBError::None);
        return;
    }
}

// Takes a partial set of device properties and reports what it means. A property missing from the
// map yields an invalid variant, which fails its type check and leaves the stored state alone.
void CBCentralManager::DeviceProperties(const QString &path, const QVariantMap &changed) {
    // Name and transmit power are kept per path because later updates may carry only what changed.
    // If one update brings a name and the next only an RSSI of -60, the second is reported with
    // that name and -60.
    Advertised &advertised = mAdvertised[path];
    const QVariant name = changed.value(QStringLiteral("Name"));
    if (name.userType() == QMetaType::QString) {
        advertised.name = name.toString();
        advertised.hasName = true;
    }
    const QVariant txPower = changed.value(QStringLiteral("TxPower"));
    if (txPower.userType() == QMetaType::Short) {
        advertised.txPower = txPower.toInt();
        advertised.hasTxPower = true;
    }
    bool hasRssi = false;
    int rssi = 0;
    const QVariant rssiValue = changed.value(QStringLiteral("RSSI"));
    if (rssiValue.userType() == QMetaType::Short && rssiValue.toInt() != sNoReading) {
        rssi = rssiValue.toInt();
        hasRssi = true;
    }
    // With duplicate reports on, every advertisement comes with its signal strength.
    if (hasRssi) {
        CBPeripheral *peripheral = PeripheralAt(path);
        if (advertised.hasName)
            peripheral->mName = advertised.name;
        // A null pointer tells the delegate that no name or transmit power has been seen yet. The
        // others point into the cached entry, so a delegate that keeps the data needs to copy it.
        mDelegate->didDiscoverPeripheral(peripheral, advertised.hasName ? &advertised.name : nullptr,
                                         advertised.hasTxPower ? &advertised.txPower : nullptr, rssi);
    }
    const QVariant connected = changed.value(QStringLiteral("Connected"));
    if (connected.userType() == QMetaType::Bool) {
        CBPeripheral *peripheral = PeripheralAt(path);
        // Only a change of state is reported, so a repeated Connected value has no effect. A false
        // value while still Connecting is also passed over here; the answer to Connect reports
        // that failure.
        if (connected.toBool() && peripheral->mState != CBPeripheral::Connected) {
            peripheral->mState = CBPeripheral::Connected;
            mDelegate->didConnectPeripheral(peripheral);
        } else if (!connected.toBool() && peripheral->mState == CBPeripheral::Connected) {
            peripheral->mState = CBPeripheral::Disconnected;
            peripheral->mServicesResolved = false;
            // The flag is copied and cleared, and the state set, before the delegate is called, so
            // a delegate that reconnects from the callback starts from a settled state.
            const bool asked = peripheral->mDisconnectAsked;
            peripheral->mDisconnectAsked = false;
            mDelegate->didDisconnectPeripheral(peripheral, asked ? QString() : QStringLiteral("link lost"),
                                               asked ? CBError::None : CBError::LinkLost);
        }
    }
    // Handled after Connected, so when one update brings both, the delegate hears of the
    // connection first and a discovery it requests there can be served right here.
    const QVariant resolved = changed.value(QStringLiteral("ServicesResolved"));
    if (resolved.userType() == QMetaType::Bool) {
        CBPeripheral *peripheral = PeripheralAt(path);
        peripheral->mServicesResolved = resolved.toBool();
        if (peripheral->mServicesResolved && peripheral->mServicesWanted)
            peripheral->ResolveServices();
    }
}

void CBCentralManager::OnNameOwnerChanged(const QString &name, const QString &, const QString &newOwner) {
    // An empty new owner means the name has left the bus. BlueZ coming back needs nothing here,
    // since the next Attach looks for the adapter again.
    if (name != sBlueZ || !newOwner.isEmpty())
        return;
    BusGone();
}

// No further device signals will come from the vanished service, so every open link is ended here.
// A connected peripheral gets a disconnect report, one still connecting gets a failed connection,
// and disconnected ones are skipped.
void CBCentralManager::BusGone() {
    qInfo() << "org.bluez left the bus";
    mAdapterPath.clear();
    mAdvertised.clear();
    for (CBPeripheral *peripheral : std::as_const(mPeripherals)) {
        if (peripheral->mState == CBPeripheral::Disconnected)
            continue;
        const bool wasConnected = peripheral->mState == CBPeripheral::Connected;
        peripheral->mState = CBPeripheral::Disconnected;
        peripheral->mServicesResolved = false;
        if (wasConnected)
            mDelegate->didDisconnectPeripheral(peripheral, QStringLiteral("org.bluez left the bus"), CBError::LinkLost);
        else
            mDelegate->didFailToConnectPeripheral(peripheral, QStringLiteral("org.bluez left the bus"), CBError::LinkLost);
    }
}

CBPeripheralManager::CBPeripheralManager(CBCentralManager *central) : mCentral(central) {
    // The adaptor hangs on a plain child object, and that object is what gets exported. Qt finds
    // adaptors among the children of a registered object, and both go when this manager does.
    mObject = new QObject(this);
    new LEAdvertisementAdaptor(mObject, this);
}

CBPeripheralManager::~CBPeripheralManager() {
    // This still uses the central manager's bus and adapter path when an advertisement is
    // registered, so the central manager must outlive this object.
    stopAdvertising();
}

// Exports the advertisement and asks BlueZ to register it. True means the request was sent; a
// later refusal is only logged.
bool CBPeripheralManager::startAdvertising(const QString &localName) {
    mLocalName = localName;
    QDBusConnection &bus = mCentral->Bus();
    if (mCentral->AdapterPath().isEmpty() || !bus.isConnected())
        return false;
    // An earlier advertisement is withdrawn first, which frees the object path and lets BlueZ read
    // the new name on registration.
    if (mRegistered)
        stopAdvertising();
    // The object must be on the bus before the registration call, because BlueZ reads its
    // properties while handling that call.
    if (!bus.registerObject(sAdvertisementPath, mObject, QDBusConnection::ExportAdaptors))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, mCentral->AdapterPath(), sAdvertisingManager,
                                                       QStringLiteral("RegisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(sAdvertisementPath)) << QVariantMap();
    // BlueZ reads the advertisement back before it answers: the answer must not be waited for here.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, sCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            qWarning() << "CBPeripheralManager: advertisement refused:" << w->error().message();
    });
    mRegistered = true;
    return true;
}

void CBPeripheralManager::stopAdvertising() {
    if (!mRegistered)
        return;
    mRegistered = false;
    QDBusConnection &bus = mCentral->Bus();
    QDBusMessage call = QDBusMessage::createMethodCall(sBlueZ, mCentral->AdapterPath(), sAdvertisingManager,
                                                       QStringLiteral("UnregisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(sAdvertisementPath));
    // BlueZ is told first, and the object leaves the bus after the call returns, so it can still
    // be reached while BlueZ handles the withdrawal.
    bus.call(call, QDBus::Block, sCallTimeoutMs);
    bus.unregisterObject(sAdvertisementPath);
}

#include "CoreBluetooth.moc"
