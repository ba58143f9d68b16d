/*
 * Turns Bluetooth LE discovery and connection callbacks into a list of MacBLEDevices and passes
 * connection events on to them. Callbacks arrive on the dispatch thread, while scan and
 * advertising requests come from other threads and are carried over to it with Sync, which lets
 * the caller wait for the result. Both sides meet at the device list, guarded by mListMutex. A
 * callback finds its device by comparing peripheral pointers and does nothing when none matches.
 * The delegates must exist before a scan starts, so the constructor makes them.
 */
#include "devicecomm/ble/MacBLEScanner.h"

#include "devicecomm/ble/CoreBluetooth.h"
#include "devicecomm/ble/MacBLEDevice.h"

#include <QDebug>

#include <chrono>
#include <mutex>
#include <thread>

std::atomic<MacBLEScanner *> MacBLEScanner::sInstance{nullptr};

namespace {

// One system scan per process, whichever scanner object asked for it.
std::atomic<bool> sScanStarted{false};
// Guards sBusAddress, since a QString may not be read by one thread while another assigns it.
std::mutex sBusAddressMutex;
QString sBusAddress;
std::atomic<int> sAdvertStepMs{400};

} // namespace

// The central manager's delegate: discovery and connection callbacks, on the dispatch thread.
class MyCentralManager final : public CBCentralManagerDelegate {
public:
    // The manager is given this object while it is still being built. mScanner is declared before
    // mManager and so is already set when the manager is made; keep that order.
    MyCentralManager(MacBLEScanner *scanner, BleDispatchQueue *queue, const QString &busAddress)
        : mScanner(scanner), mManager(std::make_unique<CBCentralManager>(this, queue, busAddress)) {}
    ~MyCentralManager() { mScanner = nullptr; }

    CBCentralManager *Manager() const { return mManager.get(); }

    bool startScan() {
        qDebug() << "Start scanning";
        return mManager->scanForPeripherals(true);
    }
    void stopScan() {
        qDebug() << "Stop scanning";
        mManager->stopScan();
    }

    void centralManagerDidUpdateState(int state) override {
        qDebug().noquote() << QStringLiteral("Update central state: %1").arg(state);
    }
    void didDiscoverPeripheral(CBPeripheral *peripheral, const QString *localName, const int *txPowerLevel, int rssi) override {
        // An advertisement without a name is dropped before the lookup, so it does not refresh the
        // last-seen time of a device already listed either.
        if (!localName)
            return;
        QString name;
        int type = 0, subtype = 0;
        bool hasLoggedData = false, statusBit1 = false;
        if (!IBLEDevice::ProcessName(*localName, name, type, subtype, hasLoggedData, statusBit1))
            return;
        const int txPower = txPowerLevel ? *txPowerLevel : 0;
        {
            // The lock covers only the lookup and the refresh of a known device. It must be
            // released before AddDevice below, which takes the same non-recursive mutex and would
            // otherwise block this thread for good.
            std::scoped_lock locker(mScanner->mListMutex);
            if (MacBLEDevice *device = mScanner->FindDevice(peripheral)) {
                device->mLastSeenTime = IBLEDevice::Now();
                device->SetRSSI(rssi, txPower);
                device->mHasLoggedData = hasLoggedData;
                return;
            }
        }
        auto *device = new MacBLEDevice(peripheral, mScanner, mManager.get(), mManager->Queue());
        // The fields are filled in before the device is listed, because from then on other threads
        // can find it and read them.
        device->mName = name;
        device->mInterfaceType = type;
        device->mInterfaceSubType = subtype;
        device->mHasLoggedData = hasLoggedData;
        device->mExpiryTime = ZBLEScanner::DeviceExpiryMs;
        device->SetRSSI(rssi, txPower);
        mScanner->AddDevice(device);
        qDebug().noquote() << "Found peripheral: " + name;
    }
    void didConnectPeripheral(CBPeripheral *peripheral) override {
        qDebug().noquote() << QStringLiteral("Peripheral connected: %1").arg(peripheral->name());
        // Held through OnMacConnect, so that no other thread can take the device off the list and
        // delete it during the call.
        std::scoped_lock locker(mScanner->mListMutex);
        if (MacBLEDevice *device = mScanner->FindDevice(peripheral))
            device->OnMacConnect(0);
    }
    void didFailToConnectPeripheral(CBPeripheral *peripheral, const QString &description, int code) override {
        qDebug().noquote() << QStringLiteral("Peripheral failed to connect: err=%1 (%2)").arg(description).arg(code);
        std::scoped_lock locker(mScanner->mListMutex);
        if (MacBLEDevice *device = mScanner->FindDevice(peripheral))
            device->OnMacConnect(code);
    }
    void didDisconnectPeripheral(CBPeripheral *peripheral, const QString &description, int code) override {
        qDebug().noquote() << QStringLiteral("Peripheral disconnected: err=%1 (%2)").arg(description).arg(code);
        std::scoped_lock locker(mScanner->mListMutex);
        MacBLEDevice *device = mScanner->FindDevice(peripheral);
        if (!device)
            return;
        // Told first, while the device surely exists: DisposeDevice below may delete it. With code
        // 0 the device stays listed and can be connected again.
        device->OnMacDisconnect(code);
        // A link lost unasked ends the device; its receiver dropped it in OnDisconnected.
        if (code != 0) {
            mScanner->mDeviceList.removeOne(device);
            mScanner->DisposeDevice(device);
        }
    }

private:
    MacBLEScanner *mScanner;
    std::unique_ptr<CBCentralManager> mManager;
};

// The peripheral manager's delegate: advertising a local name, on the dispatch thread.
class MyPeripheralManager {
public:
    MyPeripheralManager(MacBLEScanner *scanner, CBCentralManager *central)
        : mPeripheral(std::make_unique<CBPeripheralManager>(central)), mScanner(scanner) {}
    void startAdvert(const QString &name) {
        qDebug() << "Start advertising";
        mPeripheral->startAdvertising(name);
    }
    void stopAdvert() {
        qDebug() << "Stop advertising";
        mPeripheral->stopAdvertising();
    }

private:
    std::unique_ptr<CBPeripheralManager> mPeripheral;
    MacBLEScanner *mScanner;
};

// Both delegates are made on the dispatch thread, the central one first because the peripheral
// manager is built from its CBCentralManager. The scanner is published in sInstance only once they
// exist.
MacBLEScanner::MacBLEScanner() : mQueue(std::make_unique<BleDispatchQueue>()) {
    const QString address = GetBusAddress();
    mQueue->Sync([this, address] {
        mCentral = new MyCentralManager(this, mQueue.get(), address);
        mPeripheral = new MyPeripheralManager(this, mCentral->Manager());
    });
    sInstance.store(this);
}

MacBLEScanner::~MacBLEScanner() {
    MacBLEScanner *self = this;
    // Clears the pointer only if it still names this scanner, so a scanner made later stays
    // published.
    sInstance.compare_exchange_strong(self, nullptr);
    // Its scan ends with it: a later scanner must start its own.
    sScanStarted = false;
    {
        std::scoped_lock locker(mListMutex);
        while (!mDeviceList.isEmpty())
            delete mDeviceList.takeFirst();
    }
    // Runs after the devices are gone, since they were given the central manager and the queue.
    // The list lock is already released: a callback waiting for it on the dispatch thread would
    // otherwise keep Sync from ever finishing. The peripheral side goes before the central manager
    // it was built from, and the queue stops last because Sync needs it.
    mQueue->Sync([this] {
        delete mPeripheral;
        mPeripheral = nullptr;
        delete mCentral;
        mCentral = nullptr;
    });
    mQueue->Stop();
}

MacBLEScanner *MacBLEScanner::GetInstance() {
    // The result is not used. What counts is sInstance, which is null when no MacBLEScanner
    // exists.
    IBLEScanner::GetInstance();
    return sInstance.load();
}

void MacBLEScanner::SetBusAddress(const QString &address) {
    std::scoped_lock lock(sBusAddressMutex);
    sBusAddress = address;
}

QString MacBLEScanner::GetBusAddress() {
    std::scoped_lock lock(sBusAddressMutex);
    return sBusAddress;
}

void MacBLEScanner::SetAdvertStepMs(int ms) {
    sAdvertStepMs.store(ms);
}

bool MacBLEScanner::StartScan() {
    if (!mCentral)
        return false;
    // The exchange lets one caller through when several start at once; the others return true
    // without a second system scan and without refreshing the listed devices.
    if (sScanStarted.exchange(true))
        return true;
    bool started = false;
    mQueue->Sync([&] { started = mCentral->startScan(); });
    if (!started) {
        // Cleared again so that a later call makes a new attempt instead of reporting a scan that
        // never began.
        sScanStarted = false;
        return false;
    }
    // Reached only after the system scan has started, so the base's scanning flag stays unset on
    // failure and Sleep has nothing to stop.
    ZBLEScanner::StartScan();
    return true;
}

bool MacBLEScanner::StopScan() {
    sScanStarted = false;
    mQueue->Sync([this] { mCentral->stopScan(); });
    // The base takes the list lock here, so StopScan must not be called with that lock held.
    ZBLEScanner::StopScan();
    return true;
}

// Blocks the caller for all eight steps, about 3.2 s at the default 400 ms. For the name "AB" it
// shows "AB0", then "AB1", up to "AB7", each withdrawn before the next begins. The sleep is on the
// caller's thread, which leaves the dispatch thread free for callbacks.
bool MacBLEScanner::DoSyncAdvert(const QString &name) {
    for (int k = 0; k < 8; ++k) {
        const QString advertised = name + QString::number(k);
        mQueue->Sync([&] { mPeripheral->startAdvert(QString::fromUtf8(advertised.toUtf8())); });
        std::this_thread::sleep_for(std::chrono::milliseconds(sAdvertStepMs.load()));
        mQueue->Sync([this] { mPeripheral->stopAdvert(); });
    }
    return true;
}

void MacBLEScanner::GetAvailableDevices(QVector<BLEDeviceInfo> &devices) {
    std::scoped_lock locker(mListMutex);
    RemoveExpiredDevices();
    // Goes from the newest entry to the oldest. The sort is stable, so among devices of equal name
    // the one found last comes first.
    for (int i = mDeviceList.size() - 1; i >= 0; --i) {
        auto *device = static_cast<MacBLEDevice *>(mDeviceList[i]);
        devices.append(DescribeDevice(device, device->mIsConnected, device->GetServiceIds(), device->GetCharacteristicIds()));
    }
    SortByName(devices);
}

// Compares pointers, not names or addresses. The casts hold because the list is filled only
// through AddDevice, which takes MacBLEDevices.
MacBLEDevice *MacBLEScanner::FindDevice(CBPeripheral *peripheral) {
    for (IBLEDevice *device : std::as_const(mDeviceList))
        if (static_cast<MacBLEDevice *>(device)->GetPeripheral() == peripheral)
            return static_cast<MacBLEDevice *>(device);
    return nullptr;
}

void MacBLEScanner::AddDevice(MacBLEDevice *device) {
    if (!device)
        return;
    std::scoped_lock locker(mListMutex);
    mDeviceList.append(device);
}

// The list owned the device, so whoever calls this must see to its deletion. A device that is not
// listed is ignored.
void MacBLEScanner::RemoveDevice(MacBLEDevice *device) {
    std::scoped_lock locker(mListMutex);
    mDeviceList.removeOne(device);
}

// Only the pointer's value is compared, so a device that may already be deleted can be passed in.
// fn must not call anything that takes the list lock, such as RemoveDevice or StopScan, or it
// would wait for itself.
void MacBLEScanner::WithDevice(MacBLEDevice *device, const std::function<void(MacBLEDevice *)> &fn) {
    std::scoped_lock locker(mListMutex);
    if (mDeviceList.contains(device))
        fn(device);
}
