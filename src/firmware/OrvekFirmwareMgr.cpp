#include "firmware/OrvekFirmwareMgr.h"

#include "firmware/OrvekFirmwareDevice.h"

#include <QtGlobal>

static std::unique_ptr<OrvekFirmwareMgr> &Singleton() {
    static std::unique_ptr<OrvekFirmwareMgr> instance;
    return instance;
}

OrvekFirmwareMgr::OrvekFirmwareMgr() = default;

OrvekFirmwareMgr::~OrvekFirmwareMgr() = default;

OrvekFirmwareMgr *OrvekFirmwareMgr::Instance() {
    if (!Singleton())
        Singleton() = std::make_unique<OrvekFirmwareMgr>();
    return Singleton().get();
}

void OrvekFirmwareMgr::SetInstance(std::unique_ptr<OrvekFirmwareMgr> manager) {
    Singleton() = std::move(manager);
}

void OrvekFirmwareMgr::PollForUpgrade(UsbDriverEventHandler *handler) {
    // No device is registered for an upgrade until the device records are built, so a poll has
    // nothing to advance.
    Q_UNUSED(handler)
}

OrvekFirmwareDevice *OrvekFirmwareMgr::FindDevice(UsbDriver *driver) {
    // Devices are recorded once the device records are built; until then none has a record.
    Q_UNUSED(driver)
    return nullptr;
}

OrvekFirmwareDevice *OrvekFirmwareMgr::FindDevice(OrvekBLEDriver *driver) {
    Q_UNUSED(driver)
    return nullptr;
}

void OrvekFirmwareMgr::OnDeviceAdded(UsbDriver *driver, OrvekBLEDriver *bleDriver) {
    Q_UNUSED(bleDriver)
    if (driver)
        mDevices.insert(driver);
}

void OrvekFirmwareMgr::OnDeviceRemoved(UsbDriver *driver, OrvekBLEDriver *bleDriver) {
    Q_UNUSED(bleDriver)
    mDevices.remove(driver);
}

bool OrvekFirmwareMgr::IsDeviceUpgrading(UsbDriver *driver) {
    OrvekFirmwareDevice *device = FindDevice(driver);
    return device && device->GetUpgradeState() != 0;
}
