#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "firmware/OrvekFirmwareInfo.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class OrvekBLEDriver;
class OrvekFirmwareFile;
class OrvekFirmwareMgr;
class QuadrelDriver;
class QuadrelProgrammer;
class UsbDriver;

namespace OrvekFirmwareState {
enum Enum {
    Registered = 0, // nothing asked
    Offer = 1,      // an upgrade is to be offered
    Waiting = 2,    // the device restarts; the record waits for it to come back
    Continuing = 3, // goes on without asking
    Finished = 4,
    Failed = 5,
    Declined = 6,
};
}

// The firmware manager's record of one attached device: how to reach it, which firmware images
// belong to its kind and which versions it runs, and where its upgrade stands. Owned by the
// manager. Its upgrade steps run on the polling thread; the manager may clear its drivers from a
// wireless driver's thread when the device leaves, so they are atomic.
class OrvekFirmwareDevice : public ZEventHandlerHost {
public:
    // One upgrade step of a device kind: true when done (or nothing to do), false when the device
    // restarts and the record is to wait for it.
    using UpgradeAction = std::function<bool(OrvekFirmwareDevice &)>;

    explicit OrvekFirmwareDevice(OrvekFirmwareMgr *manager);
    OrvekFirmwareDevice(const OrvekFirmwareDevice &) = delete;
    OrvekFirmwareDevice &operator=(const OrvekFirmwareDevice &) = delete;
    ~OrvekFirmwareDevice() override;

    // The action of the device kinds firstId to lastId (wireless sensors' only with a wireless driver
    // bound); an empty action removes the kinds' entry. The kinds' actions register here.
    static void SetUpgradeAction(int firstId, int lastId, UpgradeAction action);
    // Puts the actions of every device kind into the table; a later registration of a kind wins.
    static void RegisterUpgradeActions();

    void SetUsbDriver(UsbDriver *usb);
    void SetBleDriver(OrvekBLEDriver *ble);
    UsbDriver *GetUsbDriver() const { return mUsbDriver.load(); }
    OrvekBLEDriver *GetBleDriver() const { return mBleDriver.load(); }
    // Builds the firmware list; false when the device's firmware version cannot be read.
    bool LoadFirmwareInfo();
    // Re-reads the boot-mode flags (USB devices only).
    bool LoadDeviceState();
    // The id kept in device memory to recognise a restarted device; 0 when it cannot be read.
    static unsigned ReadUniqueID(UsbDriver *usb);
    bool WriteUniqueID();

    // One upgrade step; false: the device is restarting, wait until it comes back.
    bool DoNextUpgradeAction();
    // Whether some image is newer than the device's and still offered, or a boot loader runs.
    bool IsUpgradeNeeded() const;
    void OnUpdateCompleted(bool error);
    // Maps a step's percent into the progress window and reports it.
    void OnProgrammerPercent(int percent);
    void SetCurFirmware(int firmwareId);
    void SetProgressWindow(int low, int high) {
        mProgressLow = low;
        mProgressHigh = high;
    }
    QString GetFirmwareVersionString() const;

    // The actions per device kind: true when the upgrade ended (well or not), false when the
    // device restarts and the record is to wait for it.
    bool DoTethrixUpgradeAction();
    bool DoTrekkonUpgradeAction();
    bool DoVyxUpgradeAction();
    bool DoArmDeviceUpgradeAction();
    bool DoZyronLinkUpgradeAction();
    bool DoPSoCDeviceUpgradeAction();
    bool DoUX930UpgradeAction();
    bool DoSurgetrakUpgradeAction();
    bool DoBleSensorUpgradeAction();
    // Copies the sensor datasheets to the VYX logger's file system; files that fail are skipped.
    bool WriteDatasheetsToVyx();
    bool UpdateBluetoothModuleFirmware(const QString &fileName);
    bool UpdateBluetoothModuleSettings(const QString &nameFormat);
    // The file of the installed pairing settings of the interfaces' Bluetooth modules.
    static QString GetPairingSettingsPath();

    int GetState() const { return mState.load(); }
    void SetState(int state) { mState.store(state); }
    bool IsCancelled() const { return mCancel; }
    bool IsBootMode() const { return mBootMode; }
    bool IsExtendedBootMode() const { return mExtendedBootMode; }
    bool GetUpgradeAll() const { return mUpgradeAll; }
    void SetUpgradeAll(bool on) { mUpgradeAll = on; }
    bool IsModulePending() const { return mModulePending; }
    void SetModulePending(bool on) { mModulePending = on; }
    bool IsBridgeWritten() const { return mBridgeWritten; }
    void SetBridgeWritten(bool on) { mBridgeWritten = on; }
    unsigned GetUniqueID() const { return mUniqueId; }
    void SetUniqueID(unsigned id) { mUniqueId = id; }
    QString GetPortName() const { return mPortName; }
    void SetPortName(const QString &name) { mPortName = name; }
    QString GetKindName() const { return mKindName; }
    void SetKindName(const QString &name) { mKindName = name; }
    QString GetDeviceName() const { return mDeviceName; }
    int GetProductID() const { return mProductId; }
    bool IsViaBluetoothSerial() const { return mViaBluetoothSerial; }
    const QVector<OrvekFirmwareInfo> &GetFirmwareList() const { return mFirmwareList; }
    OrvekFirmwareInfoList GetFirmwareInfoList() const { return {mFirmwareList, mViaBluetoothSerial}; }
    int GetProgress() const { return mProgress; }
    QString GetCurFirmwareName() const { return mCurFirmwareName; }
    int GetCurFirmwareId() const { return mCurFirmwareId; }

private:
    // The id that picks the action and names the device in events.
    int UpgradeId() const;
    void AddEntry(int firmwareId, const OrvekFirmwareVersion &version, const QString &dateText, bool bootMode);
    // Whether entry index is to be written: its image is newer, or every image is to be written.
    bool IsEntryNeeded(int index) const;
    // Sets the progress window and the firmware of a step and reports its start.
    void BeginStep(int low, int high, int firmwareId);
    // Logs why a step failed and ends the upgrade with an error; true, as the action returns.
    bool FailStep(const QString &message);
    // Reads a text image from the firmware folder into a window.
    bool ReadImage(OrvekFirmwareFile &file, const QString &name, quint32 start, quint32 length, int fill) const;
    void Subscribe(QuadrelProgrammer &programmer);
    // Runs the Jam player on a program of the firmware folder; false when it did not succeed.
    bool RunJam(QuadrelDriver &driver, const char *action, const QString &program, int low, int high);
    QString FirmwarePath(const QString &name) const;

    QString mPortName;
    OrvekFirmwareMgr *mManager; // not owned
    std::atomic<UsbDriver *> mUsbDriver{nullptr};       // not owned
    std::atomic<OrvekBLEDriver *> mBleDriver{nullptr};  // not owned
    std::atomic<int> mState{OrvekFirmwareState::Registered};
    bool mCancel = false;
    bool mBootMode = false;
    bool mExtendedBootMode = false;
    bool mUpgradeAll = false;
    bool mModulePending = false;
    bool mBridgeWritten = false;
    unsigned mUniqueId = 0;
    QString mKindName;
    QString mDeviceName;
    int mProductId = 0;
    QVector<OrvekFirmwareInfo> mFirmwareList;
    bool mViaBluetoothSerial = false;
    QString mCurFirmwareName;
    int mCurFirmwareId = 0;
    int mProgressLow = 0;
    int mProgressHigh = 100;
    int mProgress = 0;
};

// The text from its first month abbreviation ("Jan " ... "Dec ", in that order) on; empty when none.
QString FindDateStamp(const QString &text);
// 1 when the version is above the dotted text ("1.9"), -1 when below, 0 when equal.
int CompareFirmwareVersion(const OrvekFirmwareVersion &version, const QString &dotted);
