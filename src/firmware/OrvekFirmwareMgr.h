#pragma once

#include "base/events/ZEvent.h"
#include "firmware/OrvekFirmwareEventArgs.h"

#include <mutex>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class OrvekBLEDriver;
class OrvekFirmwareDevice;
class UsbDriver;
class UsbDriverEventHandler;

// Keeps the firmware of the maker's connected devices current: the table of firmware images with
// the versions the firmware folder holds ("versions.txt"), the records of the attached devices, and
// the request and status events through which the user interface confirms upgrades and follows
// them. A process-wide singleton created on first use. The hardware layer polls it on the GUI
// thread; devices are added and removed from that thread and from wireless drivers' threads. The
// registry is locked for every look and change, never while an event is raised or an upgrade step
// runs; a record stays alive while its step runs.
class OrvekFirmwareMgr {
public:
    // One image the system knows; a version holds the major in its upper 16 bits.
    struct FileRow {
        int mId = 0;
        QString mFileName; // also its key in "versions.txt"
        QString mNameKey;  // localized through the hardware resources
        quint32 mVersion = 0;
        quint32 mOptionalBelowVersion = 0; // 0: every newer image is offered
    };

    OrvekFirmwareMgr();
    OrvekFirmwareMgr(const OrvekFirmwareMgr &) = delete;
    OrvekFirmwareMgr &operator=(const OrvekFirmwareMgr &) = delete;
    virtual ~OrvekFirmwareMgr();

    static OrvekFirmwareMgr *Instance();
    static void ExitInstance();
    // Seam for tests: replaces the singleton (null: the next Instance builds the real one).
    static void SetInstance(std::unique_ptr<OrvekFirmwareMgr> manager);

    // A device arrived, or came back during its upgrade. False when both drivers are null or a
    // USB-only device is carried over a Bluetooth serial link.
    virtual bool OnDeviceAdded(UsbDriver *usb, OrvekBLEDriver *ble);
    virtual void OnDeviceRemoved(UsbDriver *usb, OrvekBLEDriver *ble);
    // One step of the upgrades, from every poll for connections; the handler hears of a reset device.
    virtual void PollForUpgrade(UsbDriverEventHandler *handler);
    // The device the next poll works on, or null.
    OrvekFirmwareDevice *GetCurrentDevice();
    // The first record bound to that driver; null when none, also for a null driver. The record is
    // only safe to use on the polling thread, which alone deletes records.
    virtual OrvekFirmwareDevice *FindDevice(UsbDriver *driver);
    virtual OrvekFirmwareDevice *FindDevice(OrvekBLEDriver *driver);
    virtual bool IsDeviceUpgrading(UsbDriver *usb);
    bool IsDeviceRegistered(UsbDriver *usb) { return FindDevice(usb) != nullptr; }

    // What the interfaces show and ask for, looked up and read under the registry lock.
    QString GetFirmwareVersionString(UsbDriver *usb, OrvekBLEDriver *ble);
    bool GetFirmwareInfo(UsbDriver *usb, OrvekBLEDriver *ble, OrvekFirmwareInfoList &list);
    // Asks for the upgrade of a registered device nothing has been asked about (state 0).
    bool StartFirmwareUpgrade(UsbDriver *usb, OrvekBLEDriver *ble);

    // Reads "versions.txt" from the firmware folder into the table, once; always true.
    bool InitFirmwareFileInfo();
    // Clears the options and the pending reset and deletes every record.
    void Reset();

    // The table row of a firmware id, the first of that id; null when the id has none.
    const FileRow *FindFileRow(int firmwareId) const;
    const std::vector<FileRow> &GetFileRows() const { return mFileRows; }
    // The display name of a firmware id's image; empty when it has no row.
    QString GetFirmwareName(int firmwareId) const;
    // The kind name of a product id.
    static QString GetKindName(int productId);
    // A version text of "versions.txt" as a number: "1.20" and "-opt-osx:1.5" give 0x00010014 and
    // 0x00010005; a text that is not a number, and a minor part above 0xFFFF, count as 0.
    static quint32 ParseVersionText(const QString &text);

    int GetDeviceCount();

    // A device whose module was rewritten behind a USB link, reset at the next poll.
    void SetPendingReset(UsbDriver *usb);
    bool GetUpdateBluetoothModuleFirmware() const { return mUpdateModuleFirmware; }
    void SetUpdateBluetoothModuleFirmware(bool on) { mUpdateModuleFirmware = on; }
    bool GetUpdateBluetoothModuleSettings() const { return mUpdateModuleSettings; }
    void SetUpdateBluetoothModuleSettings(bool on) { mUpdateModuleSettings = on; }
    bool GetUpgradeAll() const { return mUpgradeAll; }
    void SetUpgradeAll(bool on) { mUpgradeAll = on; }
    bool GetSuppressOptionalUpgrades() const { return mSuppressOptional; }
    void SetSuppressOptionalUpgrades(bool on) { mSuppressOptional = on; }

    ZEvent<OrvekFirmwareUpgradeRequestEventArgs &, ZNullTypelist> UpgradeRequest;
    ZEvent<OrvekFirmwareUpgradeStatusEventArgs &, ZNullTypelist> UpgradeStatus;

private:
    // Under the lock.
    OrvekFirmwareDevice *FindLocked(UsbDriver *usb, OrvekBLEDriver *ble) const;
    OrvekFirmwareDevice *CurrentLocked() const;
    void EraseLocked(OrvekFirmwareDevice *device);

    mutable std::mutex mLock; // a std::mutex: the thread checker sees it
    std::vector<std::unique_ptr<OrvekFirmwareDevice>> mDevices;
    UsbDriver *mPendingReset = nullptr;
    std::atomic<bool> mUpdateModuleFirmware{false};
    std::atomic<bool> mUpdateModuleSettings{false};
    std::atomic<bool> mUpgradeAll{false};
    std::atomic<bool> mPolling{false};
    std::atomic<bool> mSuppressOptional{false};
    // The record whose step runs now, kept alive through a removal meanwhile.
    OrvekFirmwareDevice *mBusyDevice = nullptr;
    bool mBusyDeviceRemoved = false;
    std::vector<FileRow> mFileRows;
};
