/*
 * Keeps the list of known devices and decides when each is deleted. A device leaves the list under
 * mListMutex, is reported to OnDeviceUnlisted and then goes to DisposeDevice, which deletes it or
 * parks it in mRetiredDevices while a call on it still runs. The mutex is not recursive: the
 * public methods take it themselves, whereas RemoveExpiredDevices and DisposeDevice expect it to
 * be held.
 */
#include "devicecomm/ble/ZBLEScanner.h"

#include "devicecomm/ble/IBLEDevice.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <thread>

// The derived scanner is already gone here, so DestroyAllDevices reaches the base's empty
// OnDeviceUnlisted and not an override.
ZBLEScanner::~ZBLEScanner() {
    DestroyAllDevices();
    // A call still running gets its time-outs to end before its device goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks every 10 ms and gives up the lock in between. After 10 s the retired devices are
    // deleted even if a call is still running.
    for (;;) {
        {
            std::scoped_lock locker(mListMutex);
            const bool busy = std::any_of(mRetiredDevices.begin(), mRetiredDevices.end(),
                                          [](IBLEDevice *device) { return device->mCallsRunning > 0; });
            if (!busy || std::chrono::steady_clock::now() >= deadline) {
                if (busy)
                    qWarning() << "ZBLEScanner: a device call still runs as the scanner goes";
                qDeleteAll(mRetiredDevices);
                mRetiredDevices.clear();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ZBLEScanner::DisposeDevice(IBLEDevice *device) {
    // First clears out earlier retired devices whose calls have ended. Going backwards keeps the
    // indexes still to be visited valid when one is taken out.
    for (int i = mRetiredDevices.size() - 1; i >= 0; --i)
        if (mRetiredDevices[i]->mCallsRunning == 0)
            delete mRetiredDevices.takeAt(i);
    if (device->mCallsRunning > 0)
        mRetiredDevices.append(device);
    else
        delete device;
}

void ZBLEScanner::DestroyAllDevices() {
    std::scoped_lock locker(mListMutex);
    while (!mDeviceList.isEmpty()) {
        IBLEDevice *device = mDeviceList.takeLast();
        OnDeviceUnlisted(device);
        DisposeDevice(device);
    }
}

bool ZBLEScanner::StartScan() {
    {
        std::scoped_lock locker(mListMutex);
        for (IBLEDevice *device : std::as_const(mDeviceList)) {
            device->mLastSeenTime = IBLEDevice::Now();
            device->ClearRSSI();
        }
    }
    mScanning = true;
    return true;
}

bool ZBLEScanner::StopScan() {
    mScanning = false;
    // A listing under way finishes before we return.
    std::scoped_lock locker(mListMutex);
    return true;
}

IBLEDevice *ZBLEScanner::GetBLEDevice(const QString &name) {
    std::scoped_lock locker(mListMutex);
    for (IBLEDevice *device : std::as_const(mDeviceList)) {
        if (device->mName == name) {
            // Marks the device so that RemoveExpiredDevices keeps it however long it is silent,
            // since the caller goes on using the pointer after the lock is released.
            // ClearDeviceList ignores the mark.
            device->mInUse = true;
            return device;
        }
    }
    return nullptr;
}

void ZBLEScanner::Reset() {
    std::scoped_lock locker(mListMutex);
    // Connected devices only lose their event handler; they stay listed and connected.
    for (IBLEDevice *device : std::as_const(mDeviceList))
        if (device->IsConnected())
            device->SetEventHandler(nullptr);
}

void ZBLEScanner::Sleep() {
    qDebug() << "OrvekBLE ZBLEScanner::Sleep";
    // Without a running scan the sleeping flag is left alone, so Resume does not start a scan
    // nobody had asked for. A second Sleep finds scanning off and keeps the flag from the first.
    if (mScanning) {
        mSleeping = true;
        StopScan();
    }
}

void ZBLEScanner::Resume() {
    qDebug() << "OrvekBLE ZBLEScanner::Resume";
    // The exchange clears the flag as it reads it, so repeated calls restart the scan once.
    if (mSleeping.exchange(false))
        StartScan();
}

// Null empties the whole list. Otherwise the pointer is only compared until it is found, so one
// that is no longer listed does no harm.
void ZBLEScanner::ClearDeviceList(IBLEDevice *device) {
    std::scoped_lock locker(mListMutex);
    if (!device) {
        while (!mDeviceList.isEmpty()) {
            IBLEDevice *listed = mDeviceList.takeLast();
            OnDeviceUnlisted(listed);
            DisposeDevice(listed);
        }
        return;
    }
    const int at = mDeviceList.lastIndexOf(device);
    if (at >= 0) {
        mDeviceList.removeAt(at);
        OnDeviceUnlisted(device);
        DisposeDevice(device);
    }
}

void ZBLEScanner::RemoveExpiredDevices() {
    for (int i = mDeviceList.size() - 1; i >= 0; --i) {
        IBLEDevice *device = mDeviceList[i];
        const quint64 now = IBLEDevice::Now();
        // A device both expired and in use is kept and, if connected, gets a fresh last-seen time
        // below.
        if (device->IsExpired(now) && !device->mInUse) {
            mDeviceList.removeAt(i);
            OnDeviceUnlisted(device);
            DisposeDevice(device);
        } else if (device->mIsConnected) {
            device->mLastSeenTime = now;
        }
    }
}

// Reads the device's fields without locking, so the caller must hold the list lock to keep the
// device alive. A device counts as attached when it has an event handler, whether or not it is
// connected.
BLEDeviceInfo ZBLEScanner::DescribeDevice(IBLEDevice *device, bool connected, const QVector<int> &services,
                                          const QVector<int> &characteristics) {
    BLEDeviceInfo info;
    info.mName = device->mName;
    info.mInterfaceType = device->mInterfaceType;
    info.mInterfaceSubType = device->mInterfaceSubType;
    info.mRSSI = device->GetRSSI();
    info.mDistance = device->GetDistance();
    info.mIsConnected = connected;
    info.mIsAttached = device->GetEventHandler() != nullptr;
    info.mHasLoggedData = device->mHasLoggedData;
    info.mServiceIds = services;
    info.mCharacteristicIds = characteristics;
    return info;
}

void ZBLEScanner::SortByName(QVector<BLEDeviceInfo> &devices) {
    // Stable, so devices with equal names keep the order in which the scanner added them and do
    // not swap places between listings.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const BLEDeviceInfo &a, const BLEDeviceInfo &b) { return a.mName < b.mName; });
}
