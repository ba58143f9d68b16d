/*
 * Owns the Bluetooth links and keeps each in one of two lists, connected or stashed. ConnectDevice
 * reuses a link by name or creates one, Reset moves links to the stash or deletes them, and
 * CheckDevices drops closed links and brings stashed ones back. Handlers hear of each removal
 * while the driver still exists. The lists have no lock, so calls must not overlap between
 * threads.
 */
#include "devicecomm/bluetooth/NimbrelUsbDriverMgr.h"

#include "devicecomm/bluetooth/NimbrelUsbDriver.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include <QDebug>

#include <utility>

NimbrelUsbDriverMgr *NimbrelUsbDriverMgr::sInstance = nullptr;

NimbrelUsbDriverMgr::NimbrelUsbDriverMgr() {
    sInstance = this;
}

NimbrelUsbDriverMgr::~NimbrelUsbDriverMgr() {
    if (sInstance == this)
        sInstance = nullptr;
    // Links nobody disconnected would otherwise outlive the manager with their threads running.
    qDeleteAll(mConnected);
    qDeleteAll(mStashed);
}

// The manager keeps ownership of the returned driver. Null means either that connecting failed or
// that a closed link was reopened in place.
UsbDriver *NimbrelUsbDriverMgr::ConnectDevice(UsbDriverEventHandler *handler, const QString &name) {
    for (NimbrelUsbDriver *driver : std::as_const(mConnected)) {
        if (driver->GetPortName() != name)
            continue;
        if (driver->IsPortOpen())
            return driver;
        // Reconnected in place it stays connected, but it is not handed out again.
        if (!driver->Connect(name))
            Reset(handler, driver);
        return nullptr;
    }
    for (int i = 0; i < mStashed.size(); ++i) {
        NimbrelUsbDriver *driver = mStashed.at(i);
        if (driver->GetPortName() != name)
            continue;
        qInfo("Found stashed driver: %s", qUtf8Printable(name));
        mStashed.removeAt(i);
        if (handler)
            handler->OnDeviceAdded(driver);
        mConnected.append(driver);
        return driver;
    }
    auto *driver = new NimbrelUsbDriver();
    if (!driver->Connect(name)) {
        delete driver;
        return nullptr;
    }
    if (handler)
        handler->OnDeviceAdded(driver);
    mConnected.append(driver);
    return driver;
}

bool NimbrelUsbDriverMgr::CheckDevices(UsbDriverEventHandler *handler) {
    for (int i = 0; i < mConnected.size();) {
        NimbrelUsbDriver *driver = mConnected.at(i);
        if (driver->IsPortOpen()) {
            ++i;
            continue;
        }
        // Removal shifts the next link into slot i, which is why i advances only for open links.
        mConnected.removeAt(i);
        if (handler)
            handler->OnDeviceRemoved(driver);
        delete driver;
    }
    // The stash is emptied before any handler runs, so a link stashed during a callback waits for
    // the next check and does not disturb this loop. Links return without a port check; a closed
    // one is removed by the next call.
    const QVector<NimbrelUsbDriver *> stashed = std::exchange(mStashed, {});
    for (NimbrelUsbDriver *driver : stashed) {
        if (handler)
            handler->OnDeviceAdded(driver);
        mConnected.append(driver);
    }
    return false;
}

bool NimbrelUsbDriverMgr::Reset(UsbDriverEventHandler *handler, UsbDriver *driver) {
    return Reset(handler, driver, false);
}

bool NimbrelUsbDriverMgr::ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) {
    return Reset(handler, driver, true);
}

// A null driver means every connected link. A driver that is not in the connected list changes
// nothing, and the result is still true.
bool NimbrelUsbDriverMgr::Reset(UsbDriverEventHandler *handler, UsbDriver *driver, bool disconnect) {
    // Taken out of the list before anyone hears of it: a handler may call back into the manager.
    QVector<NimbrelUsbDriver *> taken;
    if (!driver) {
        taken = std::exchange(mConnected, {});
    } else {
        for (int i = 0; i < mConnected.size(); ++i) {
            if (mConnected.at(i) == driver) {
                taken.append(mConnected.takeAt(i));
                break;
            }
        }
    }
    for (NimbrelUsbDriver *link : std::as_const(taken)) {
        if (handler)
            handler->OnDeviceRemoved(link);
        if (disconnect)
            delete link;
        else
            mStashed.append(link);
    }
    return true;
}

bool NimbrelUsbDriverMgr::GetAllDevices(std::vector<UsbDriver *> &devices, int) {
    for (NimbrelUsbDriver *driver : std::as_const(mConnected))
        devices.push_back(driver);
    return true;
}

// Looks at connected links only; a stashed link does not make its name count as assigned.
bool NimbrelUsbDriverMgr::IsPortAssigned(const QString &name) {
    for (NimbrelUsbDriver *driver : std::as_const(mConnected)) {
        if (driver->GetPortName() == name)
            return true;
    }
    return false;
}
