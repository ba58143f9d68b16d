// Upgrade actions of the interfaces whose firmware is one image (ARM, ZyronLink, PSoC with their
// Bluetooth module, the universal interfaces, the Surgetrak) and of the wireless sensors, over
// Bluetooth LE or through their USB bridge and CC26xx chip. They run inside the manager's poll.
#include "firmware/OrvekFirmwareDevice.h"

#include "firmware/BTModuleSettings.h"
#include "firmware/BluetoothUpgrader.h"
#include "firmware/OrvekFirmwareFile.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "firmware/OrvekFirmwareWait.h"
#include "firmware/QuadrelProgrammer.h"

#include "base/events/ZOneArgDelegate.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/universal/UX930Driver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>

#include <cstdio>
#include <vector>

namespace {

// Product id that sets the flag passed to WriteFirmwareToBleModuleViaBootloader. It lies in the
// 1024 to 1279 range that RegisterUpgradeActions gives to DoBleSensorUpgradeAction.
constexpr int sTrackster = 1029;

} // namespace

// The name is appended without a separator, so the firmware path has to end in one.
QString OrvekFirmwareDevice::GetPairingSettingsPath() {
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + QStringLiteral("BTModulePairing.txt");
}

// Takes two passes. The first finds the device in its own firmware, stores the unique id, restarts
// it into the boot loader and returns false, as the work is not done. The second finds mBootMode
// set and writes the image. True means the action is over, whether it succeeded or ended in
// FailStep.
bool OrvekFirmwareDevice::DoArmDeviceUpgradeAction() {
    if (mFirmwareList.isEmpty())
        return FailStep(QStringLiteral("Failed to find firmware "));
    const OrvekFirmwareInfo entry = mFirmwareList.first();
    SetCurFirmware(entry.mFirmwareId);
    // The programmer below keeps a plain pointer to this local driver, so the driver is declared
    // first and outlives it.
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    if (mBootMode) {
        OrvekFirmwareFile file;
        // The window covers device addresses 0x3000 to 0x22FFF (0x3000 + 0x20000 - 1); bytes that
        // no record covers are 0.
        if (!ReadImage(file, entry.mFileName, 0x3000, 0x20000, 0))
            return FailStep(QStringLiteral("Failed to find firmware ") + entry.mFileName);
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToARMDevice())
            return FailStep(QStringLiteral("Failed to write firmware ") + entry.mFileName + QStringLiteral("to device"));
        OnUpdateCompleted(false);
        return true;
    }
    // Without its id the device could not be recognised in its boot loader: do not restart it.
    if (!WriteUniqueID())
        return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
    driver.GoBootLoader(0);
    return false;
}

// One product id stands for two kinds of hardware, told apart by the id of the first listed
// firmware: 11 takes the ARM path, 25 the PSoC path. An empty list gives 0 and so ends in the
// failure below.
bool OrvekFirmwareDevice::DoZyronLinkUpgradeAction() {
    const int id = mFirmwareList.isEmpty() ? 0 : mFirmwareList.first().mFirmwareId;
    if (id == 11)
        return DoArmDeviceUpgradeAction();
    if (id == 25)
        return DoPSoCDeviceUpgradeAction();
    return FailStep(QStringLiteral("Failed due to invalid ZyronLink type"));
}

// Takes two passes, or three when the Bluetooth module is to be updated too: restart into the boot
// loader, write the interface's image, then update the module through the freshly started
// firmware. mBootMode and mModulePending tell the passes apart.
bool OrvekFirmwareDevice::DoPSoCDeviceUpgradeAction() {
    if (mFirmwareList.isEmpty())
        return FailStep(QStringLiteral("Failed to find firmware "));
    const OrvekFirmwareInfo entry = mFirmwareList.first();
    SetCurFirmware(entry.mFirmwareId);
    // Unlike on the ARM path, the id is written at the start of each pass, in the boot loader as
    // well, and a failure ends the upgrade before anything else is sent.
    if (!WriteUniqueID())
        return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    if (mBootMode) {
        OrvekFirmwareFile file;
        // Covers device addresses 0x6000 to 0x25FFF, with gaps filled with 0.
        if (!ReadImage(file, entry.mFileName, 0x6000, 0x20000, 0))
            return FailStep(QStringLiteral("Failed to find firmware ") + entry.mFileName);
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToPSoCDevice())
            return FailStep(QStringLiteral("Failed to write firmware ") + entry.mFileName + QStringLiteral("to device"));
        // The module is reached through the interface's own firmware: restart into it first.
        if (mManager->GetUpdateBluetoothModuleFirmware() || mManager->GetUpdateBluetoothModuleSettings()) {
            // The flag is kept in the record because the programmer and driver end with this pass.
            // Without it the next pass would send the interface back to its boot loader and write
            // the image again.
            mModulePending = true;
            return false;
        }
        OnUpdateCompleted(false);
        return true;
    }
    if (mModulePending) {
        // Cleared before the work starts, so a failed module update is reported once and not
        // repeated by a later pass.
        mModulePending = false;
        // The module's firmware goes before its settings: with both options on, only the firmware
        // is updated here. The helpers return true on success while OnUpdateCompleted takes true
        // for a failure, hence the negation.
        if (mManager->GetUpdateBluetoothModuleFirmware()) {
            SetCurFirmware(24);
            OnUpdateCompleted(!UpdateBluetoothModuleFirmware(QStringLiteral("ZyronLinkAirBluetooth.dfu")));
        } else if (mManager->GetUpdateBluetoothModuleSettings()) {
            OnUpdateCompleted(!UpdateBluetoothModuleSettings(QStringLiteral("ZyronLink Air %05d")));
        }
        return true;
    }
    driver.GoBootLoader(0);
    return false;
}

// Runs the whole module upgrade within this call, over the interface's USB link. It only returns
// the outcome; the caller passes it to OnUpdateCompleted.
bool OrvekFirmwareDevice::UpdateBluetoothModuleFirmware(const QString &fileName) {
    qDebug("Updating Bluetooth module firmware...\r\n");
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    BluetoothUpgrader upgrader;
    upgrader.Init(&driver);
    // Kept in a variable because constData points into it, both for opening the file and for the
    // log line.
    const QByteArray path = FirmwarePath(fileName).toUtf8();
    if (!upgrader.OpenFile(path.constData())) {
        qDebug("Could not open Bluetooth firmware file '%s'\r\n", path.constData());
        return false;
    }
    // One delegate object serves for adding and removing, so the subscription is gone on success
    // and failure alike before the result is looked at.
    const ZOneArgDelegate<OrvekFirmwareDevice, OrvekFirmwareDevice, int> progress(
        this, &OrvekFirmwareDevice::OnProgrammerPercent);
    upgrader.Progress.AddDelegate(progress);
    const bool upgraded = upgrader.DoUpgrade();
    upgrader.Progress.RemoveDelegate(progress);
    if (!upgraded) {
        qDebug("Could not upgrade Bluetooth firmware\r\n");
        return false;
    }
    return true;
}

// Reads the module's settings, puts a new name into them, saves them and reads them back. The
// first read has to come before the name is built, because the name is made from the module's own
// address.
bool OrvekFirmwareDevice::UpdateBluetoothModuleSettings(const QString &nameFormat) {
    qDebug("Updating Bluetooth module settings...\r\n");
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    // The settings object holds a bare pointer into this buffer, so the buffer is declared first
    // and is destroyed last.
    std::vector<char> response(BTModuleSettings::sResponseSize, '\0');
    BTModuleSettings settings;
    settings.mDriver = &driver;
    settings.mResponse = response.data();
    // Missing pairing rows make SaveSettings refuse; the reason is logged there.
    settings.LoadPairingSettings(GetPairingSettingsPath());
    if (!settings.LoadSettings()) {
        qDebug("Could not read bluetooth module settings\r\n");
        return false;
    }
    // The last two address bytes form a number from 0 to 65535, which fits the five digits of the
    // name. Bytes 0x12 and 0x34 give 18 * 256 + 52 = 4660, so "ZyronLink Air %05d" becomes
    // "ZyronLink Air 04660".
    const int number = settings.mAddress[4] * 256 + settings.mAddress[5];
    const QByteArray format = nameFormat.toUtf8();
    // The format is the caller's fixed text with one number in it.
    snprintf(settings.mName, sizeof settings.mName, format.constData(), number);
    if (!settings.SaveSettings()) {
        qDebug("Could not save bluetooth module settings\r\n");
        return false;
    }
    // Read back for the log alone: the settings are already saved, so a failure here does not
    // change the result.
    if (settings.LoadSettings()) {
        qDebug("BT Name: '%s'\r\n", settings.mName);
        qDebug("BT Version: %d.%d.%d.%d\r\n", settings.mVersion[0], settings.mVersion[1], settings.mVersion[2],
               settings.mVersion[3]);
        qDebug("BT MAC Addr: %02x:%02x:%02x:%02x:%02x:%02x\r\n", settings.mAddress[0], settings.mAddress[1],
               settings.mAddress[2], settings.mAddress[3], settings.mAddress[4], settings.mAddress[5]);
    }
    return true;
}

// Finishes in one pass: the image goes to the configuration EEPROM while the device stays as it
// is, with no restart into a boot loader and no unique id written.
bool OrvekFirmwareDevice::DoUX930UpgradeAction() {
    if (mFirmwareList.isEmpty())
        return FailStep(QStringLiteral("Failed to get UX640/UX930 firmware."));
    const OrvekFirmwareInfo entry = mFirmwareList.first();
    SetCurFirmware(entry.mFirmwareId);
    OnProgrammerPercent(0);
    UX930Driver universal;
    universal.SetUsbDriver(mUsbDriver.load());
    OrvekFirmwareFile file;
    // The window is 2 MB from address 0, and gaps are filled with 0.
    if (!ReadImage(file, entry.mFileName, 0, 0x200000, 0))
        return FailStep(QStringLiteral("Failed to get UX640/UX930 firmware."));
    QuadrelProgrammer programmer;
    programmer.mUX930Driver = &universal;
    Subscribe(programmer);
    programmer.SetFirmware(file);
    if (!programmer.WriteFirmwareToUX930ConfigEeprom())
        return FailStep(QStringLiteral("Failed to write UX640/UX930 firmware to config EEPROM."));
    OnProgrammerPercent(100);
    OrvekFirmwareWait::Sleep(1000);
    OnUpdateCompleted(false);
    return true;
}

// Finishes in one pass and does not consult mFirmwareList: the file name and the firmware id 7 are
// fixed here.
bool OrvekFirmwareDevice::DoSurgetrakUpgradeAction() {
    OrvekFirmwareFile file;
    if (!ReadImage(file, QStringLiteral("Surgetrak.s19"), 0, 0x30000, 0))
        return FailStep(QStringLiteral("Failed to get Surgetrak firmware."));
    BeginStep(0, 50, 7);
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    QuadrelProgrammer programmer;
    programmer.mDriver = &driver;
    Subscribe(programmer);
    programmer.SetFirmware(file);
    if (!programmer.WriteSurgetrakFirmwareToFlash())
        return FailStep(QStringLiteral("Failed to write Surgetrak firmware to config EEPROM."));
    // The device goes on writing its flash for a while.
    SetProgressWindow(50, 100);
    // p runs from 0 to 96 in steps of 4, which makes 25 waits of 500 ms, or 12.5 seconds, before
    // the upgrade is reported as complete.
    for (int p = 0; p < 100; p += 4) {
        OnProgrammerPercent(p);
        OrvekFirmwareWait::Sleep(500);
    }
    OnUpdateCompleted(false);
    return true;
}

// Over Bluetooth LE one pass writes the sensor's image. Over USB there are three: restart the
// bridge into its boot loader, write the bridge's firmware, then write the sensor chip through the
// new bridge firmware. mBootMode and mBridgeWritten select the pass, and a missing USB link
// selects Bluetooth LE.
bool OrvekFirmwareDevice::DoBleSensorUpgradeAction() {
    // Each pointer is loaded once, so the tests below and the later uses see the same value.
    UsbDriver *usb = mUsbDriver.load();
    OrvekBLEDriver *ble = mBleDriver.load();
    if (mFirmwareList.isEmpty())
        return FailStep(QStringLiteral("Failed to find firmware "));
    const OrvekFirmwareInfo module = mFirmwareList.first();

    if (!usb) {
        // Connected over Bluetooth LE: the image goes over the wireless-sensor protocol.
        SetCurFirmware(module.mFirmwareId);
        OrvekFirmwareFile file;
        // Gaps are filled with 0xFF, the value of erased flash, and not with 0 as for the other
        // images here.
        if (!ReadImage(file, module.mFileName, 0, 0x20000, 0xFF))
            return FailStep(QStringLiteral("Failed to find firmware ") + module.mFileName);
        QuadrelProgrammer programmer;
        programmer.mBleDriver = ble;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToBleModule())
            return FailStep(QStringLiteral("Failed to write firmware ") + module.mFileName + QStringLiteral(" to device"));
        OnUpdateCompleted(false);
        return true;
    }

    QuadrelDriver driver(false);
    driver.SetUsbDriver(usb);
    if (mBootMode) {
        // The bridge runs its boot loader. Twice in a row means the bridge did not take.
        if (mBridgeWritten)
            return FailStep(QStringLiteral("Unexpected event while updating UsbBridge firmware"));
        if (!WriteUniqueID())
            return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
        // Entry 0 is the sensor's own image and entry 1 the bridge's, so fewer than two entries
        // leave nothing to write to the bridge.
        if (mFirmwareList.size() < 2)
            return FailStep(QStringLiteral("No USBBridge firmware specified for this device"));
        const OrvekFirmwareInfo bridge = mFirmwareList.at(1);
        BeginStep(0, 5, bridge.mFirmwareId);
        OrvekFirmwareFile file;
        // Covers device addresses 0x2000 to 0x7FFF.
        if (!ReadImage(file, bridge.mFileName, 0x2000, 0x6000, 0))
            return FailStep(QStringLiteral("Failed to find firmware ") + bridge.mFileName);
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToUsbBridge())
            return FailStep(QStringLiteral("Failed to write firmware ") + bridge.mFileName + QStringLiteral("to device"));
        // Remembered in the record for the next pass, which then goes on to the sensor chip; if
        // the boot loader turns up again instead, the check above stops the upgrade.
        mBridgeWritten = true;
        return false;
    }
    if (mBridgeWritten) {
        // The bridge is rewritten without a version check, the sensor only when its file is newer
        // or everything is to be upgraded. Otherwise the work ends here with just the bridge
        // updated.
        if (!IsEntryNeeded(0)) {
            mBridgeWritten = false;
            OnUpdateCompleted(false);
            return true;
        }
        BeginStep(10, 100, module.mFirmwareId);
        OrvekFirmwareFile file;
        if (!ReadImage(file, module.mFileName, 0, 0x20000, 0xFF))
            return FailStep(QStringLiteral("Failed to find firmware ") + module.mFileName);
        // Keep the wireless-sensor protocol off the link while the chip is rewritten.
        if (ble)
            ble->SetUsbDriver(nullptr);
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToBleModuleViaBootloader(mProductId == sTrackster))
            return FailStep(QStringLiteral("Failed to write firmware ") + module.mFileName + QStringLiteral(" to device"));
        mManager->SetPendingReset(usb);
        mBridgeWritten = false;
        OnUpdateCompleted(false);
        return true;
    }
    if (!WriteUniqueID())
        return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
    driver.GoBootLoader(0);
    return false;
}
