#pragma once

#include <QSet>

#include <memory>

class OrvekBLEDriver;
class OrvekFirmwareDevice;
class UsbDriver;
class UsbDriverEventHandler;

// Keeps a record of every attached device that can be updated and drives the upgrades from the
// hardware layer's polls. A process-wide singleton created on first use; used on the polling thread.
class OrvekFirmwareMgr {
public:
    OrvekFirmwareMgr();
    OrvekFirmwareMgr(const OrvekFirmwareMgr &) = delete;
    OrvekFirmwareMgr &operator=(const OrvekFirmwareMgr &) = delete;
    virtual ~OrvekFirmwareMgr();

    static OrvekFirmwareMgr *Instance();
    // Seam for tests: replaces the singleton (null: the next Instance builds the real one).
    static void SetInstance(std::unique_ptr<OrvekFirmwareMgr> manager);

    // One step of the upgrade machinery, run from every poll for connections.
    virtual void PollForUpgrade(UsbDriverEventHandler *handler);
    // The record of the device on that driver; null when none, also for a null driver.
    virtual OrvekFirmwareDevice *FindDevice(UsbDriver *driver);
    virtual OrvekFirmwareDevice *FindDevice(OrvekBLEDriver *driver);
    // A device that can be updated arrived or left (the Bluetooth LE driver may be null).
    virtual void OnDeviceAdded(UsbDriver *driver, OrvekBLEDriver *bleDriver);
    virtual void OnDeviceRemoved(UsbDriver *driver, OrvekBLEDriver *bleDriver);
    virtual bool IsDeviceUpgrading(UsbDriver *driver);
    bool IsDeviceRegistered(UsbDriver *driver) const { return mDevices.contains(driver); }

private:
    QSet<UsbDriver *> mDevices;
};
