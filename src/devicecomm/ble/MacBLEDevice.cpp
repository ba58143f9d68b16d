/*
 * Drives one peripheral for callers on other threads by handing each platform call to the dispatch
 * queue, and passes the answers on to the event receiver. A successful OnMacConnect starts service
 * discovery; the answers come back through MyPeripheral, and once each service of interest has
 * characteristics the id tables are built and mIsReady is set, which Connect polls for. Sending,
 * reading and notifications look their characteristic up in those tables, so they fail before that
 * point and after OnMacDisconnect has emptied them. A watchdog thread drops the link when
 * discovery takes too long.
 */
#include "devicecomm/ble/MacBLEDevice.h"

#include "devicecomm/ble/CoreBluetooth.h"
#include "devicecomm/ble/MacBLEScanner.h"

#include <QDebug>

#include <chrono>

namespace {

std::atomic<int> sDiscoveryTimeoutMs{10000};
constexpr int sDiscoveryChecks = 20;
constexpr int sConnectPollMs = 20;
constexpr int sNotificationWaitMs = 2000;

int IdOf(const QByteArray &uuid) {
    return IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char *>(uuid.constData()), uuid.size());
}

} // namespace

// The peripheral's delegate: hands the platform's callbacks to its device while the scanner still
// lists it. Owned by the peripheral (and the device), so that a late callback finds it alive.
class MyPeripheral : public CBPeripheralDelegate {
public:
    MyPeripheral(MacBLEScanner *scanner, MacBLEDevice *device) : mScanner(scanner), mDevice(device) {}
    // From here on late callbacks find null and do nothing.
    void Forget() { mDevice = nullptr; }

    void didDiscoverServices(int error) override {
        With([&](MacBLEDevice *device) { device->OnMacDiscoverServices(error); });
    }
    void didDiscoverCharacteristicsForService(CBService *service, int error) override {
        With([&](MacBLEDevice *device) { device->OnMacDiscoverCharacteristics(service, error); });
    }
    void didUpdateValueForCharacteristic(CBCharacteristic *characteristic, const QByteArray &value, int error) override {
        With([&](MacBLEDevice *device) {
            const int id = IdOf(characteristic->mUUID);
            // Held to the end of the lambda, so a receiver detaching on another thread waits for
            // this call to return.
            auto receiver = device->Receiver();
            if (error) {
                qDebug() << "Error receiving data from characteristic id:" << id << "Error code =" << error;
                if (receiver)
                    receiver->OnError(id, error);
            } else if (receiver) {
                // The pointer is into value, so a receiver that keeps the data must copy it during
                // the call.
                receiver->OnRecvData(id, value.constData(), value.size());
            }
        });
    }
    // Only failures are passed on; a write that succeeds raises no event.
    void didWriteValueForCharacteristic(CBCharacteristic *characteristic, int error) override {
        if (!error)
            return;
        With([&](MacBLEDevice *device) {
            const int id = IdOf(characteristic->mUUID);
            qDebug() << "Error writting to characteristic id:" << id << "Error code =" << error;
            if (auto receiver = device->Receiver())
                receiver->OnError(id, error);
        });
    }
    // The error is ignored: EnableNotifications waits for an answer of either kind.
    void didUpdateNotificationStateForCharacteristic(CBCharacteristic *, int) override {
        With([](MacBLEDevice *device) { device->OnNotificationStateUpdated(); });
    }

private:
    // The device may be gone by the time WithDevice runs, so the pointer is only passed on here,
    // not dereferenced.
    void With(const std::function<void(MacBLEDevice *)> &fn) {
        if (MacBLEDevice *device = mDevice.load())
            mScanner->WithDevice(device, fn);
    }

    MacBLEScanner *mScanner;
    std::atomic<MacBLEDevice *> mDevice; // cleared by the device, under the scanner's list lock
};

MacBLEDevice::MacBLEDevice(CBPeripheral *peripheral, MacBLEScanner *scanner, CBCentralManager *central,
                           BleDispatchQueue *queue)
    : mCentralManager(central), mPeripheral(peripheral), mDelegate(std::make_shared<MyPeripheral>(scanner, this)),
      mScanner(scanner), mQueue(queue), mIdentifier(peripheral->identifier()) {
    // The peripheral shares the delegate and can outlive this device, which is why the destructor
    // must call Forget.
    peripheral->setDelegate(mDelegate);
}

// The delegate is cut off first so that no new callback starts on a dying device. The watchdog is
// then joined because its thread uses this object.
MacBLEDevice::~MacBLEDevice() {
    mDelegate->Forget();
    StopWatchdog();
    std::scoped_lock lock(mTableMutex);
    mServiceTable.clear();
    mCharacteristicTable.clear();
}

void MacBLEDevice::SetDiscoveryTimeout(int ms) {
    sDiscoveryTimeoutMs.store(ms);
}

// Picks the services whose characteristics are discovered, waited for and listed; an id added here
// also becomes a condition for mIsReady. 0x0D18 is the short UUID 180D as ConvertUuid gives it.
bool MacBLEDevice::IsServiceOfInterest(int id) {
    return (quint32(id) >> 24) == 0x4A || id == 0x70C399CD || id == 0x0D18;
}

// Zero starts the attempt and returns true at once; a negative timeout starts it too but returns
// false. A positive one waits, and false then means only "not ready yet", since the attempt is not
// cancelled. Such a wait must not run on the dispatch thread, as it would hold up the callbacks
// that set mIsReady.
bool MacBLEDevice::Connect(int timeoutMs) {
    CBPeripheral *peripheral = mPeripheral.load();
    qDebug().noquote() << QStringLiteral("Connect to peripheral %1: state=%2").arg(mName).arg(int(peripheral->state()));
    if (peripheral->state() == CBPeripheral::Connected)
        return true;
    bool started = false;
    // Sync waits for the task, so it can capture locals by reference; the caller must hold no lock
    // that work on the dispatch thread takes.
    mQueue->Sync([&] {
        const QVector<CBPeripheral *> found = mCentralManager->retrievePeripheralsWithIdentifiers(mIdentifier);
        if (found.size() != 1) {
            qDebug().noquote() << QStringLiteral("Connect: Could not find requested peripheral object (%1)").arg(found.size());
            return;
        }
        if (!found[0]) {
            qDebug() << "Connect: Invalid peripheral pointer";
            return;
        }
        if (found[0] != mPeripheral.load()) {
            qDebug() << "Connect: Change to new peripheral pointer";
            mPeripheral = found[0];
            // Without the delegate the new object's callbacks would not reach this device.
            found[0]->setDelegate(mDelegate);
        }
        mCentralManager->connectPeripheral(found[0]);
        started = true;
    });
    if (!started)
        return false;
    if (timeoutMs == 0)
        return true;
    if (timeoutMs < 0)
        return false;
    // Only the sleeps are counted: a timeout of 50 checks at 0, 20 and 40 and gives up after about
    // 60 ms.
    for (int waited = 0; waited < timeoutMs; waited += sConnectPollMs) {
        if (mIsReady && mPeripheral.load()->state() == CBPeripheral::Connected) {
            mIsConnected = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sConnectPollMs));
    }
    return false;
}

// Returns before the link is down: the cancellation is only posted, and mIsReady and the tables
// stay until OnMacDisconnect.
bool MacBLEDevice::Disconnect() {
    CBPeripheral *peripheral = mPeripheral.load();
    qDebug().noquote() << QStringLiteral("Disconnect from peripheral: state=%1").arg(int(peripheral->state()));
    if (peripheral->state() == CBPeripheral::Connected) {
        CBCentralManager *central = mCentralManager;
        // Captures no this, because the device may be destroyed before the task runs.
        mQueue->Post([central, peripheral] { central->cancelPeripheralConnection(peripheral); });
    }
    mIsConnected = false;
    return true;
}

bool MacBLEDevice::IsConnected() {
    return mPeripheral.load()->state() == CBPeripheral::Connected && mIsReady;
}

// The result is used after the lock is released; that works because the table only refers to
// characteristics and the peripheral owns them. If two share an id, the first listed wins.
CBCharacteristic *MacBLEDevice::FindCharacteristic(int id) const {
    std::scoped_lock lock(mTableMutex);
    for (const auto &record : mCharacteristicTable)
        if (record.first == id)
            return record.second;
    return nullptr;
}

QVector<int> MacBLEDevice::GetServiceIds() const {
    std::scoped_lock lock(mTableMutex);
    QVector<int> ids;
    for (const auto &record : mServiceTable)
        ids.append(record.first);
    return ids;
}

QVector<int> MacBLEDevice::GetCharacteristicIds() const {
    std::scoped_lock lock(mTableMutex);
    QVector<int> ids;
    for (const auto &record : mCharacteristicTable)
        ids.append(record.first);
    return ids;
}

// True means the request was posted; an error or two seconds without an answer does not change it.
// On the dispatch thread the wait would block the very task it waits for.
bool MacBLEDevice::EnableNotifications(int characteristicId, bool enable) {
    CBCharacteristic *characteristic = FindCharacteristic(characteristicId);
    if (!characteristic)
        return false;
    CBPeripheral *peripheral = mPeripheral.load();
    std::unique_lock lock(mNotificationMutex);
    // Cleared before the request is posted, so that a quick answer is not wiped out.
    mNotificationUpdated = false;
    mQueue->Post([peripheral, characteristic, enable] { peripheral->setNotifyValue(enable, characteristic); });
    mNotificationCondition.wait_for(lock, std::chrono::milliseconds(sNotificationWaitMs), [this] { return mNotificationUpdated; });
    return true;
}

void MacBLEDevice::OnNotificationStateUpdated() {
    {
        // Under the mutex the flag cannot change between the waiter's test and its sleep, which
        // would lose the wake-up.
        std::scoped_lock lock(mNotificationMutex);
        mNotificationUpdated = true;
    }
    mNotificationCondition.notify_one();
}

bool MacBLEDevice::SendData(int characteristicId, const void *data, int length, bool withResponse) {
    CBCharacteristic *characteristic = FindCharacteristic(characteristicId);
    // Null data is accepted only with length 0, which sends an empty value.
    if (!characteristic || length < 0 || (length > 0 && !data))
        return false;
    // A copy, since the write runs later and the caller may reuse its buffer on return.
    const QByteArray bytes(static_cast<const char *>(data), length);
    CBPeripheral *peripheral = mPeripheral.load();
    mQueue->Post([peripheral, characteristic, bytes, withResponse] { peripheral->writeValue(bytes, characteristic, withResponse); });
    return true;
}

bool MacBLEDevice::RecvData(int, void *, int, int &) {
    return false;
}

// The length is not used; the value arrives whole through didUpdateValueForCharacteristic.
bool MacBLEDevice::RecvData(int characteristicId, int) {
    CBCharacteristic *characteristic = FindCharacteristic(characteristicId);
    if (!characteristic)
        return false;
    CBPeripheral *peripheral = mPeripheral.load();
    mQueue->Post([peripheral, characteristic] { peripheral->readValueForCharacteristic(characteristic); });
    return true;
}

void MacBLEDevice::OnError(int error) {
    Disconnect();
    if (auto receiver = Receiver())
        receiver->OnError(error);
}

void MacBLEDevice::OnMacConnect(int error) {
    if (error == 0) {
        bool discovered;
        {
            std::scoped_lock lock(mTableMutex);
            // A filled table means discovery has already been done on this link; OnMacDisconnect
            // empties it, so a new link discovers again.
            discovered = !mServiceTable.isEmpty();
        }
        if (!discovered) {
            // Started first so that the whole discovery falls within its time.
            StartWatchdog();
            mPeripheral.load()->discoverServices();
        }
        if (auto receiver = Receiver())
            receiver->OnConnected();
        return;
    }
    qDebug().noquote() << QStringLiteral("OnMacConnect: err=%1").arg(error);
    if (auto receiver = Receiver()) {
        mIsReady = false;
        receiver->OnError(0, error);
    }
}

// mIsReady falls before the tables are emptied, so readiness is not claimed for ids that no longer
// resolve. The receiver is told last and finds the final state.
void MacBLEDevice::OnMacDisconnect(int reason) {
    mIsReady = false;
    ReleaseCharacteristicList();
    mLastSeenTime = Now();
    if (auto receiver = Receiver())
        receiver->OnDisconnected(reason);
}

void MacBLEDevice::OnMacDiscoverServices(int error) {
    CBPeripheral *peripheral = mPeripheral.load();
    if (error) {
        qDebug().noquote() << QStringLiteral("Error %1 discovering services for %2").arg(error).arg(peripheral->name());
        // mIsReady stays false, so the watchdog ends the link when its time is up.
        return;
    }
    for (CBService *service : peripheral->services())
        if (IsServiceOfInterest(IdOf(service->mUUID)))
            peripheral->discoverCharacteristics(service);
}

void MacBLEDevice::OnMacDiscoverCharacteristics(CBService *, int error) {
    if (error) {
        qDebug().noquote() << QStringLiteral("Error %1 discovering characteristics for %2").arg(error).arg(mPeripheral.load()->name());
        return;
    }
    CheckForDiscoveryCompletion();
}

// Runs after each service's answer; an empty characteristic list stands for "not answered yet".
// With three services of interest, the first two answers return early and the third completes the
// tables.
void MacBLEDevice::CheckForDiscoveryCompletion() {
    for (CBService *service : mPeripheral.load()->services())
        if (IsServiceOfInterest(IdOf(service->mUUID)) && service->mCharacteristics.isEmpty())
            return;
    BuildCharacteristicList();
    // Set after the tables are built, because Connect and IsConnected take it as the sign that ids
    // can be looked up.
    mIsReady = true;
}

void MacBLEDevice::BuildCharacteristicList() {
    const QVector<CBService *> services = mPeripheral.load()->services();
    std::scoped_lock lock(mTableMutex);
    mServiceTable.clear();
    mCharacteristicTable.clear();
    // Every service is listed by id, but only those of interest contribute characteristics.
    for (CBService *service : services)
        mServiceTable.append({IdOf(service->mUUID), service});
    for (CBService *service : services) {
        if (!IsServiceOfInterest(IdOf(service->mUUID)))
            continue;
        for (CBCharacteristic *characteristic : std::as_const(service->mCharacteristics))
            mCharacteristicTable.append({IdOf(characteristic->mUUID), characteristic});
    }
}

void MacBLEDevice::ReleaseCharacteristicList() {
    std::scoped_lock lock(mTableMutex);
    mServiceTable.clear();
    mCharacteristicTable.clear();
}

void MacBLEDevice::StartWatchdog() {
    // The old thread must be joined before the stop flag is reset, or it could miss its stop;
    // assigning to a joinable std::thread would also terminate the program.
    StopWatchdog();
    {
        std::scoped_lock lock(mWatchdogMutex);
        mWatchdogStop = false;
    }
    mWatchdog = std::thread([this] { run(); });
}

void MacBLEDevice::StopWatchdog() {
    {
        std::scoped_lock lock(mWatchdogMutex);
        mWatchdogStop = true;
    }
    mWatchdogCondition.notify_all();
    // Joined without the mutex, which run needs in order to wake and return.
    if (mWatchdog.joinable())
        mWatchdog.join();
}

void MacBLEDevice::run() {
    // 10000 ms in 20 checks makes steps of 500 ms; the floor of 1 keeps a timeout under 20 ms from
    // giving steps of zero.
    const auto step = std::chrono::milliseconds(std::max(1, sDiscoveryTimeoutMs.load() / sDiscoveryChecks));
    std::unique_lock lock(mWatchdogMutex);
    for (int check = 0; check < sDiscoveryChecks; ++check) {
        if (mIsReady || mWatchdogStop)
            return;
        // Only a stop wakes this early; mIsReady is noticed at the next check, up to one step
        // later.
        mWatchdogCondition.wait_for(lock, step, [this] { return mWatchdogStop; });
    }
    if (mIsReady || mWatchdogStop)
        return;
    // Released so that StopWatchdog can set its flag meanwhile; its join still keeps the device
    // alive until Disconnect returns.
    lock.unlock();
    qDebug().noquote() << "BLE device discovery timed out for device: " + mName;
    Disconnect();
}
