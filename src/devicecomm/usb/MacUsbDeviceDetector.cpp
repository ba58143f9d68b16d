/*
 * Runs a worker thread that notices watched USB devices coming and going and raises one change
 * flag for a poller to take. Start creates the singleton, RegisterForDeviceNotifications starts
 * the thread, and run calls Watch until StopThread asks it to end. Watch either waits in the
 * backend for hot-plug callbacks or compares snapshots of the bus at the poll interval. The stop
 * flag, its mutex and its condition variable are what let StopThread cut a poll wait short.
 */
#include "devicecomm/usb/MacUsbDeviceDetector.h"

#include <QDebug>

#include <algorithm>
#include <set>
#include <tuple>

MacUsbDeviceDetector *MacUsbDeviceDetector::sInstance = nullptr;

namespace {

MacUsbDeviceDetector::Factory sFactory = nullptr;
std::atomic<int> sPollInterval{1000};

// A function-local static, so the factory exists whenever it is first asked for, whatever the
// order of static initialisation.
MacUsbDeviceDetector::BackendFactory &Backends() {
    static MacUsbDeviceDetector::BackendFactory factory;
    return factory;
}

// The detector of this build; the thread body is the base class's.
class PlatformUsbDeviceDetector : public MacUsbDeviceDetector {};

using DeviceSet = std::set<std::tuple<quint32, int, int>>;

// The bus key is part of each entry, so a device unplugged and plugged in again between two polls
// still makes the sets differ. A scan that fails gives an empty set.
DeviceSet WatchedDevices(UsbBackend &backend) {
    std::vector<UsbDeviceInfo> devices;
    DeviceSet watched;
    if (backend.GetDevices(devices))
        for (const UsbDeviceInfo &d : devices)
            if (MacUsbDeviceDetector::IsWatched(d.vendorId, d.productId))
                watched.insert({d.key, d.vendorId, d.productId});
    return watched;
}

} // namespace

MacUsbDeviceDetector::MacUsbDeviceDetector() = default;

// A subclass whose Watch uses members of its own has to call StopThread in its own destructor, as
// those members are gone by the time this one runs.
MacUsbDeviceDetector::~MacUsbDeviceDetector() {
    StopThread();
}

void MacUsbDeviceDetector::SetFactory(Factory factory) {
    sFactory = factory;
}

void MacUsbDeviceDetector::SetBackendFactory(BackendFactory factory) {
    Backends() = std::move(factory);
}

void MacUsbDeviceDetector::SetPollInterval(int milliseconds) {
    sPollInterval.store(std::max(1, milliseconds));
}

bool MacUsbDeviceDetector::IsWatched(int vendorId, int productId) {
    switch (vendorId) {
    case 0x0547:
        return productId == 0x2131;
    case 0x0945:
        return true;
    case 0x2457:
        return productId == 0x1002 || productId == 0x1012 || productId == 0x1014 || productId == 0x1022 ||
               productId == 0x101E || productId == 0x1030;
    case 0x8866:
        return productId == 0x8866;
    default:
        return false;
    }
}

void MacUsbDeviceDetector::StartUsbDeviceDetector() {
    if (!sInstance)
        sInstance = sFactory ? sFactory() : new PlatformUsbDeviceDetector;
}

void MacUsbDeviceDetector::StopUsbDeviceDetector() {
    delete sInstance;
    sInstance = nullptr;
}

bool MacUsbDeviceDetector::RegisterForDeviceNotifications() {
    if (!isRunning()) {
        mStopRequested.store(false);
        // Set before the thread starts: set afterwards, it could overwrite the clearing in run,
        // and StopThread would then spin for ever.
        mWatching.store(true);
        start(QThread::InheritPriority);
    }
    return true;
}

void MacUsbDeviceDetector::StopThread() {
    if (!isRunning())
        return;
    {
        // Storing under the mutex keeps the notification from falling between WaitForStop's check
        // of the flag and its going to sleep, where it would be lost until the poll interval ran
        // out.
        std::scoped_lock lock(mStopMutex);
        mStopRequested.store(true);
    }
    mStopChanged.notify_all();
    quit(); // a subclass may run an event loop
    wait();
    while (mWatching.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

bool MacUsbDeviceDetector::WaitForStop(int milliseconds) {
    std::unique_lock lock(mStopMutex);
    return mStopChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mStopRequested.load(); });
}

void MacUsbDeviceDetector::run() {
    Watch();
    mWatching.store(false, std::memory_order_release);
}

void MacUsbDeviceDetector::Watch() {
    qDebug() << "MacUsbDeviceDetector: Enter Thread";
    std::unique_ptr<UsbBackend> backend = Backends() ? Backends()() : UsbBackend::CreateLibUsb();
    if (!backend || !backend->IsInitialized()) {
        qWarning() << "MacUsbDeviceDetector::Failed to get master port";
        return;
    }
    const bool hotplug = backend->RegisterHotplug([this](int vendorId, int productId) {
        if (IsWatched(vendorId, productId))
            SetDeviceChanged();
    });
    DeviceSet last;
    if (!hotplug)
        last = WatchedDevices(*backend);
    SetDeviceChanged(); // watching from now on: the first polls scan the bus
    while (!mStopRequested.load()) {
        if (hotplug) {
            // Returns after 100 ms at the latest, so the loop sees a stop request within about
            // that time.
            backend->HandleEvents(100);
            continue;
        }
        if (WaitForStop(sPollInterval.load()))
            break;
        DeviceSet now = WatchedDevices(*backend);
        if (now != last) {
            SetDeviceChanged();
            last = std::move(now);
        }
    }
    // The callback captures this detector, so it is withdrawn before the thread lets go of the
    // backend.
    backend->DeregisterHotplug();
    qDebug() << "MacUsbDeviceDetector: Exit Thread";
}
