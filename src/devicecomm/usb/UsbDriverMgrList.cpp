/*
 * Keeps the USB driver managers in order and passes each operation on to them. Init fills the list
 * from the test factory if one is set, otherwise with the real managers, and has to run before the
 * other calls find anything. Checks, resets and listings visit the managers in turn, while
 * ConnectDevice stops at the first one that answers.
 */
#include "devicecomm/usb/UsbDriverMgrList.h"

#include "devicecomm/bluetooth/NimbrelUsbDriverMgr.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgr.h"

UsbDriverMgrList UsbDriverMgrList::sInstance;

// A function-local static, so a factory can be set whatever the order in which static objects are
// built.
static UsbDriverMgrList::ManagerFactory &Factory() {
    static UsbDriverMgrList::ManagerFactory factory;
    return factory;
}

// The transports of this build: the USB bus and the Bluetooth serial links.
static std::vector<std::unique_ptr<UsbDriverMgr>> CreateRealManagers(bool withoutLibUsb) {
    std::vector<std::unique_ptr<UsbDriverMgr>> managers;
    if (!withoutLibUsb)
        managers.push_back(std::make_unique<LibUsbDriverMgr>());
    managers.push_back(std::make_unique<NimbrelUsbDriverMgr>());
    return managers;
}

UsbDriverMgrList::UsbDriverMgrList() = default;

UsbDriverMgrList::~UsbDriverMgrList() {
    Clear();
}

void UsbDriverMgrList::SetManagerFactory(ManagerFactory factory) {
    Factory() = std::move(factory);
}

bool UsbDriverMgrList::Init(bool unused, bool withoutLibUsb) {
    Q_UNUSED(unused)
    Clear();
    mManagers = Factory() ? Factory()(withoutLibUsb) : CreateRealManagers(withoutLibUsb);
    return true;
}

void UsbDriverMgrList::Clear() {
    // Last first: a later manager may borrow the transport of an earlier one.
    while (!mManagers.empty())
        mManagers.pop_back();
}

// The managers' own results are dropped, so one that reports failure does not keep the later ones
// from being checked.
bool UsbDriverMgrList::CheckDevices(UsbDriverEventHandler *handler) {
    for (const std::unique_ptr<UsbDriverMgr> &manager : mManagers)
        manager->CheckDevices(handler);
    return true;
}

bool UsbDriverMgrList::Reset(UsbDriverEventHandler *handler, UsbDriver *driver) {
    for (const std::unique_ptr<UsbDriverMgr> &manager : mManagers)
        manager->Reset(handler, driver);
    return true;
}

bool UsbDriverMgrList::ResetAndDisconnect(UsbDriverEventHandler *handler, UsbDriver *driver) {
    for (const std::unique_ptr<UsbDriverMgr> &manager : mManagers)
        manager->ResetAndDisconnect(handler, driver);
    return true;
}

bool UsbDriverMgrList::GetAllDevices(std::vector<UsbDriver *> &devices, int filter) {
    // The managers append, so entries left from an earlier call would otherwise stay in front as
    // stale pointers.
    devices.clear();
    for (const std::unique_ptr<UsbDriverMgr> &manager : mManagers)
        manager->GetAllDevices(devices, filter);
    return true;
}

// Order matters here: once a manager returns a driver, the later ones are not asked.
UsbDriver *UsbDriverMgrList::ConnectDevice(UsbDriverEventHandler *handler, const QString &name) {
    for (const std::unique_ptr<UsbDriverMgr> &manager : mManagers) {
        if (UsbDriver *driver = manager->ConnectDevice(handler, name))
            return driver;
    }
    return nullptr;
}
