// Upgrade actions of the device kinds whose logic or boot programmer needs more than one image:
// the first-generation USB link, the handheld Trekkon and VYX loggers (with the VYX logger's
// datasheets), and what every action shares. They run inside the manager's poll.
#include "firmware/OrvekFirmwareDevice.h"

#include "firmware/OrvekFirmwareFile.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "firmware/OrvekFirmwareWait.h"
#include "firmware/QuadrelProgrammer.h"
#include "firmware/jam/JamHost.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// Unescaped this reads \\__flash\datasheets. File names are joined to it with one more backslash.
const QString sVyxDatasheets = QStringLiteral("\\\\__flash\\datasheets");
// Datasheets beyond any size a logger holds are not read whole into memory.
constexpr qint64 sMaxDatasheetSize = 16 << 20;

// The VYX logger's power manager restarts the logger with a parameter saying into what.
void RestartVyx(QuadrelDriver &driver, quint32 parameter) {
    quint8 bytes[4];
    // The byte order is fixed whatever the host uses: 0x00030101 goes out as 01 01 03 00.
    qToLittleEndian<quint32>(parameter, bytes);
    driver.WriteVyxMSP430Cmd(0x100, false, bytes, 4);
}

// The first character of the running code's version text ('M', 'X', ...); 0 when unread.
char RunningCode(QuadrelDriver &driver) {
    long major = 0, minor = 0;
    // Zeroed at the start, so an answer that leaves the text empty gives 0 just like a failed
    // read, and the callers' tests for 'M' or 'X' fail in both cases.
    char text[2] = {};
    if (!driver.GetFirmwareVersion(major, minor, text, 1))
        return 0;
    return text[0];
}

// A name a logger's sensors share with other datasheets: "sensor" or "CISensor" and a digit.
bool IsNumberedSheet(const QString &name) {
    // The size test comes first because it makes the character after the prefix valid to read.
    // "Sensor12.sds" matches in any letter case, while "CISensors_enu.swr" does not, since an "s"
    // and not a digit follows the prefix. The limit of 128 keeps out digits of other scripts,
    // which isDigit accepts.
    const auto numbered = [&name](const QString &prefix) {
        return name.size() > prefix.size() && name.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0
               && name.at(prefix.size()).isDigit() && name.at(prefix.size()).unicode() < 128;
    };
    return numbered(QStringLiteral("sensor")) || numbered(QStringLiteral("CISensor"));
}

} // namespace

// --- What the actions share ----------------------------------------------------------------------

void OrvekFirmwareDevice::RegisterUpgradeActions() {
    // Each row maps an inclusive range of product ids to one action. A device that comes back
    // under another id needs a row for that id too: the Trekkon returns as 0x2131 after its
    // restart and must reach the same action to be finished.
    struct Row {
        int first, last;
        bool (OrvekFirmwareDevice::*action)();
    };
    const Row rows[] = {
        {2, 2, &OrvekFirmwareDevice::DoTethrixUpgradeAction},
        {3, 3, &OrvekFirmwareDevice::DoTrekkonUpgradeAction},
        {0x2131, 0x2131, &OrvekFirmwareDevice::DoTrekkonUpgradeAction},
        {5, 5, &OrvekFirmwareDevice::DoSurgetrakUpgradeAction},
        {6, 6, &OrvekFirmwareDevice::DoVyxUpgradeAction},
        {9, 9, &OrvekFirmwareDevice::DoZyronLinkUpgradeAction},
        {10, 11, &OrvekFirmwareDevice::DoArmDeviceUpgradeAction},
        {256, 256, &OrvekFirmwareDevice::DoArmDeviceUpgradeAction},
        {12, 12, &OrvekFirmwareDevice::DoUX930UpgradeAction},
        {14, 14, &OrvekFirmwareDevice::DoUX930UpgradeAction},
        {13, 13, &OrvekFirmwareDevice::DoPSoCDeviceUpgradeAction},
        {15, 16, &OrvekFirmwareDevice::DoPSoCDeviceUpgradeAction},
        {32, 33, &OrvekFirmwareDevice::DoPSoCDeviceUpgradeAction},
        {1024, 1279, &OrvekFirmwareDevice::DoBleSensorUpgradeAction},
    };
    for (const Row &row : rows) {
        // The member pointer is copied into the lambda because the table is local and gone by the
        // time the action runs.
        const auto action = row.action;
        SetUpgradeAction(row.first, row.last, [action](OrvekFirmwareDevice &device) { return (device.*action)(); });
    }
}

// With mUpgradeAll set the answer is true even for an index the list does not have, so a caller
// that goes on to read the entry must check the list's size itself. Otherwise the file has to be
// strictly newer, compared from the major part down: 1.20 beats 1.9, and equal versions need
// nothing.
bool OrvekFirmwareDevice::IsEntryNeeded(int index) const {
    if (mUpgradeAll)
        return true;
    if (index < 0 || index >= mFirmwareList.size())
        return false;
    const OrvekFirmwareInfo &info = mFirmwareList.at(index);
    return info.mFileVersion > info.mDeviceVersion;
}

// The window and the firmware id are set before the 0 is reported, so that this first report
// already belongs to the new step.
void OrvekFirmwareDevice::BeginStep(int low, int high, int firmwareId) {
    SetProgressWindow(low, high);
    SetCurFirmware(firmwareId);
    OnProgrammerPercent(0);
}

// Returns true because the action is over, not because it succeeded; the failure travels through
// OnUpdateCompleted(true). This lets an action leave with "return FailStep(...)" and not be taken
// for one that waits for a restart.
bool OrvekFirmwareDevice::FailStep(const QString &message) {
    qDebug().noquote() << message;
    OnUpdateCompleted(true);
    return true;
}

// Joined without a separator, so the firmware path has to end in one.
QString OrvekFirmwareDevice::FirmwarePath(const QString &name) const {
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + name;
}

bool OrvekFirmwareDevice::ReadImage(OrvekFirmwareFile &file, const QString &name, quint32 start, quint32 length,
                                    int fill) const {
    // An empty name would make the path that of the folder itself, so it is refused before
    // anything is opened.
    if (name.isEmpty())
        return false;
    return file.ReadFirmwareFromFile(FirmwarePath(name), start, length, fill);
}

// Nothing removes this delegate. The programmers passed in are locals of the running action, so
// the subscription ends with them and this record outlives it.
void OrvekFirmwareDevice::Subscribe(QuadrelProgrammer &programmer) {
    programmer.Progress.AddDelegate(ZOneArgDelegate<OrvekFirmwareDevice, OrvekFirmwareDevice, int>(
        this, &OrvekFirmwareDevice::OnProgrammerPercent));
}

bool OrvekFirmwareDevice::RunJam(QuadrelDriver &driver, const char *action, const QString &program, int low,
                                 int high) {
    // Set before the run, so that progress reported during it falls into the part of the bar the
    // caller chose.
    SetProgressWindow(low, high);
    CJam jam(this, &driver);
    return jam.Run(action, FirmwarePath(program));
}

// --- The first-generation USB link ---------------------------------------------------------------

bool OrvekFirmwareDevice::DoTethrixUpgradeAction() {
    // The second-generation link is an ARM device.
    if ((!mFirmwareList.isEmpty() && CompareFirmwareVersion(mFirmwareList.first().mDeviceVersion, QStringLiteral("2.0")) >= 0)
        || mBootMode)
        return DoArmDeviceUpgradeAction();
    // From here on the link is a first-generation one running its own firmware. Its logic is
    // programmed first, by a helper firmware loaded into the controller's RAM, and the normal
    // firmware is loaded after that. All of it happens in one pass.
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());

    // The second entry counts only if it is firmware 3 and newer than the device's. mUpgradeAll
    // stands outside the brackets, so it forces the CPLD step even when the list has no such
    // entry.
    const bool cpld = (mFirmwareList.size() > 1 && mFirmwareList.at(1).mFirmwareId == 3 && IsEntryNeeded(1)) || mUpgradeAll;
    if (cpld) {
        SetCurFirmware(3);
        OnProgrammerPercent(0);
        OrvekFirmwareFile file;
        if (!ReadImage(file, QStringLiteral("mfgprog.hex"), 0, 0x30000, 0))
            return FailStep(QStringLiteral("Failed to find mfgprog firmware."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToAnchorRAM())
            return FailStep(QStringLiteral("Failed to write mfgprog firmware to device."));
        // The version text proves that the helper firmware is really running. The CPLD is not
        // touched until it has answered with 'M'.
        if (RunningCode(driver) != 'M')
            return FailStep(QStringLiteral("Failed to run Tethrix boot firmware."));
        // Programming and verifying are separate runs of the same JAM file, each with half of the
        // progress bar.
        if (!RunJam(driver, "-aPROGRAM", QStringLiteral("usb.jam"), 0, 50))
            return FailStep(QStringLiteral("Failed to program CPLD."));
        if (!RunJam(driver, "-aVERIFY", QStringLiteral("usb.jam"), 50, 100))
            return FailStep(QStringLiteral("Failed to verify CPLD."));
    }
    // Judged apart from the CPLD: either step can run without the other, and with neither needed
    // the action simply reports success.
    if (IsEntryNeeded(0)) {
        OrvekFirmwareFile file;
        if (!ReadImage(file, QStringLiteral("Tethrix.hex"), 0, 0x30000, 0))
            return FailStep(QStringLiteral("Failed to find new Tethrix firmware."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToAnchorRAM())
            return FailStep(QStringLiteral("Failed to write Tethrix firmware to device."));
    }
    OnUpdateCompleted(false);
    return true;
}

// --- The handheld Trekkon ------------------------------------------------------------------------

bool OrvekFirmwareDevice::DoTrekkonUpgradeAction() {
    // Takes two passes. The first restarts the logger as a bare controller with id 0x2131. The
    // second loads a boot programmer into its RAM and through it writes the CPLD and then the
    // flash, each only if needed.
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    OnProgrammerPercent(0);
    // The logger runs its own firmware: it restarts as a bare EZ-USB controller, which the manager
    // binds to this record when it attaches.
    if (mProductId != 0x2131) {
        driver.SendPowerCmd(0x65);
        return false;
    }
    OrvekFirmwareFile boot;
    if (!ReadImage(boot, QStringLiteral("TrekkonBoot.hex"), 0, 0x30000, 0))
        return FailStep(QStringLiteral("Failed to find Trekkon boot programming firmware."));
    {
        // The block ends this programmer before the next steps use the driver; the firmware it
        // loaded stays running in the logger and serves them.
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(boot);
        if (!programmer.WriteFirmwareToAnchorRAM())
            return FailStep(QStringLiteral("Failed to write Trekkon boot programming firmware to device."));
    }
    // The boot programmer tells the CPLD's version by a byte of external data.
    if (mFirmwareList.size() >= 2) {
        // A failed read, or a byte outside 0xA5 to 0xAA, leaves the entry's device version as it
        // was. This must come before the CPLD decision below, which compares that version.
        quint8 code = 0;
        int received = 0;
        if (driver.ReadXData(&code, 0x3FFF, 1, &received) && received == 1 && code >= 0xA5 && code <= 0xAA)
            mFirmwareList[1].mDeviceVersion = {1, 0xA7 - code, 0, 0};
    }
    const OrvekFirmwareVersion file = mFirmwareList.isEmpty() ? OrvekFirmwareVersion{} : mFirmwareList.first().mFileVersion;
    // The CPLD entry is compared only when the main firmware file is of a high enough version:
    // with 1.20 or 2.0 IsEntryNeeded(1) decides, with 1.19 only mUpgradeAll does. An empty list
    // gives version 0 and so also falls to mUpgradeAll.
    const bool cpld = (file[0] > 1 || file[1] >= 20) ? IsEntryNeeded(1) : mUpgradeAll;
    if (cpld) {
        BeginStep(0, 40, 6);
        if (!RunJam(driver, "-aPROGRAM", QStringLiteral("tapnsave.jam"), 0, 40))
            return FailStep(QStringLiteral("Failed to program Trekkon CPLD."));
        if (!RunJam(driver, "-aVERIFY", QStringLiteral("tapnsave.jam"), 40, 80))
            return FailStep(QStringLiteral("Failed to verify Trekkon CPLD."));
    }
    if (IsEntryNeeded(0)) {
        // The bar goes on from 80 after a CPLD step, which used 0 to 80, and starts at 0 without
        // one.
        BeginStep(cpld ? 80 : 0, 100, 4);
        OrvekFirmwareFile image;
        if (!ReadImage(image, QStringLiteral("Trekkon.hex"), 0, 0x30000, 0))
            return FailStep(QStringLiteral("Failed to find Trekkon firmware."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(image);
        if (!programmer.WriteTrekkonFirmwareToFlash())
            return FailStep(QStringLiteral("Failed to write Trekkon firmware to device."));
    }
    OnUpdateCompleted(false);
    // Sent last, after the outcome has been reported and with the flash already written; its own
    // result does not affect the upgrade.
    driver.SendPowerCmd(0x54);
    return true;
}

// --- The handheld VYX logger ---------------------------------------------------------------------

bool OrvekFirmwareDevice::DoVyxUpgradeAction() {
    // What happens depends on the logger's state. In its own firmware with no unique id, it gets
    // one and is restarted, and the action returns false. In the boot loader, an extended one is
    // loaded into RAM and the images follow in the same pass, ending in another restart and false.
    // In its own firmware with an id, it gets its datasheets and the action is over. A logger
    // already in extended boot mode goes straight to the images.
    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    if (mBootMode) {
        OrvekFirmwareFile boot;
        // A 128 KB window at 0x20000000, the RAM address the extended boot loader runs from.
        if (!ReadImage(boot, QStringLiteral("vyxbootx.srec"), 0x20000000, 0x20000, 0))
            return FailStep(QStringLiteral("Failed to find VYX extended bootloader firmware."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(boot);
        if (!programmer.WriteFirmwareToVYXRAM())
            return FailStep(QStringLiteral("Failed to write VYX extended bootloader firmware to device."));
    } else if (!mExtendedBootMode) {
        if (mUniqueId == 0) {
            SetProgressWindow(0, 100);
            // No image is being written during this step, so the id and name shown with the
            // progress are cleared.
            mCurFirmwareId = 0;
            mCurFirmwareName.clear();
            OnProgrammerPercent(0);
            // A logger that could not be given its id would not be recognised after the restart.
            if (!WriteUniqueID())
                return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
            RestartVyx(driver, 0x00030101);
            return false;
        }
        BeginStep(90, 100, 17);
        // The size is tested because the datasheets are the fourth entry. The outcome of the copy
        // is not consulted: a datasheet that cannot be written is logged and does not fail an
        // upgrade whose firmware is in place.
        if ((mFirmwareList.size() >= 4 && IsEntryNeeded(3)) || mUpgradeAll)
            WriteDatasheetsToVyx();
        OnUpdateCompleted(false);
        RestartVyx(driver, 0x00010001);
        return true;
    }

    // A boot loader runs: the extended one must be answering now.
    OrvekFirmwareWait::Sleep(1000);
    // This action looks at mCancel between its parts, so a request made while an image is being
    // written takes effect here once that write has returned. It is reported like a failure.
    if (mCancel) {
        OnUpdateCompleted(true);
        return true;
    }
    // Holds for both ways of getting here, after loading the extended boot loader or finding it
    // running. Without an 'X' no image is written.
    if (RunningCode(driver) != 'X')
        return FailStep(QStringLiteral("Failed to get extended boot loader firmware version."));

    // The images are written in the order power manager, FPGA, main firmware, with the bar split
    // into 0 to 5, 5 to 20 and 20 to 90; the datasheets take the rest in a later pass.
    if (mFirmwareList.size() >= 3 ? IsEntryNeeded(2) : mUpgradeAll) {
        BeginStep(0, 5, 16);
        OrvekFirmwareFile image;
        if (!ReadImage(image, QStringLiteral("vyxMsp430.srec"), 0x8000, 0x6000, 0))
            return FailStep(QStringLiteral("Failed to read MSP430 PwrMgr firmware file."));
        // Command 0x108 is followed by a second's wait before 0x101 asks for the version, so the
        // answer shows the state the controller is in after the command.
        const bool asked = driver.WriteVyxMSP430Cmd(0x108, false, nullptr, 0);
        OrvekFirmwareWait::Sleep(1000);
        // At least three bytes must have arrived, since the third decides whether writing may
        // start; a shorter answer counts as no version.
        quint8 answer[3] = {};
        long length = 0;
        int received = 0;
        if (!asked || !driver.WriteVyxMSP430Cmd(0x101, true, nullptr, 0)
            || !driver.ReadVyxMSP430Response(&length, answer, sizeof answer, &received) || received < 3)
            return FailStep(QStringLiteral("Failed to get the MSP430 version."));
        // The write goes ahead only when the controller itself reports its boot mode.
        if (answer[2] != 'B')
            return FailStep(QStringLiteral("VYX is not in MSP430 boot mode."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(image);
        if (!programmer.WriteTrekkonVYXMSP430Firmware())
            return FailStep(QStringLiteral("Failed to write the VYX MSP430 firmware."));
        driver.WriteVyxMSP430Cmd(0x107, false, nullptr, 0);
        OrvekFirmwareWait::Sleep(1000);
        driver.WriteVyxMSP430Cmd(0x101, true, nullptr, 0);
    }
    if (mCancel) {
        OnUpdateCompleted(true);
        return true;
    }
    // Needs no size test of its own: for a list without this entry IsEntryNeeded is true only
    // under mUpgradeAll, and the file name is fixed here.
    if (IsEntryNeeded(1)) {
        BeginStep(5, 20, 15);
        OrvekFirmwareFile image;
        // A raw file has no addresses, so there is no window or fill value; its bytes are taken as
        // they are after the optional header.
        if (!image.ReadDataFromRawBinaryFile(FirmwarePath(QStringLiteral("vyxFpga.rbf"))))
            return FailStep(QStringLiteral("Failed to read FPGA Configuration file."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(image);
        if (!programmer.WriteFPGAConfigDataToVYX())
            return FailStep(QStringLiteral("Failed to write the VYX FPGA config to flash."));
    }
    if (mCancel) {
        OnUpdateCompleted(true);
        return true;
    }
    if (IsEntryNeeded(0)) {
        BeginStep(20, 90, 14);
        OrvekFirmwareFile image;
        // An 8 MB window, device addresses 0x10000000 to 0x107FFFFF.
        if (!ReadImage(image, QStringLiteral("vyx.srec"), 0x10000000, 0x800000, 0))
            return FailStep(QStringLiteral("Failed to read the VYX main firmware."));
        QuadrelProgrammer programmer;
        programmer.mDriver = &driver;
        Subscribe(programmer);
        programmer.SetFirmware(image);
        if (!programmer.WriteTrekkonVYXFirmwareToFlash(false))
            return FailStep(QStringLiteral("Failed to write the VYX main firmware to flash."));
        // New firmware starts without the logger's datasheets: write them when it is back.
        if (mFirmwareList.size() >= 4)
            mFirmwareList[3].mDeviceVersion = {};
    }
    // Catches a logger that was already in a boot loader when the upgrade began and so skipped the
    // pass that stores the id.
    if (mUniqueId == 0 && !WriteUniqueID())
        return FailStep(QStringLiteral("Failed to write unique ID to ") + mKindName);
    if (mCancel) {
        OnUpdateCompleted(true);
        return true;
    }
    // The images are reported as done before the restart, yet the action returns false, because
    // the datasheets can only be written once the logger runs its own firmware again.
    OnUpdateCompleted(false);
    RestartVyx(driver, 0x00000001);
    return false;
}

// Works in three stages: read the files into memory, delete what the logger's folder holds, write
// the new files. Reading first gives the total size that the percentages need. A file that cannot
// be read or written is logged and passed over, and the result is true regardless.
bool OrvekFirmwareDevice::WriteDatasheetsToVyx() {
    const QString folder = ZHWResourceInfo::Instance()->GetSensorDataSheetPath();
    QStringList names = QDir(folder).entryList({QStringLiteral("*.sds")}, QDir::Files, QDir::Name);
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    // The English file is listed in any case and a localised one is added before it: a suffix of
    // "deu" gives CISensors_deu.swr and then CISensors_enu.swr.
    if (suffix != QLatin1String("enu"))
        names << QStringLiteral("CISensors_") + suffix + QStringLiteral(".swr");
    names << QStringLiteral("CISensors_enu.swr") << QStringLiteral("datasheet.lang");

    struct Sheet {
        QString name;
        QByteArray bytes;
    };
    QList<Sheet> sheets;
    qint64 total = 0;
    for (const QString &name : std::as_const(names)) {
        if (IsNumberedSheet(name))
            continue;
        const QString path = folder + name;
        QFile file(path);
        // The limit applies to each file, not to their sum, and is tested before readAll so that
        // an oversized file is never loaded.
        if (!file.open(QIODevice::ReadOnly) || file.size() > sMaxDatasheetSize) {
            qDebug("Could not open file %s", qUtf8Printable(path));
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Covers an empty file as well as a failed read. It also means the total is above zero
        // whenever a sheet is left to write, which the division further down relies on.
        if (bytes.isEmpty()) {
            qDebug("Could not read file %s", qUtf8Printable(path));
            continue;
        }
        total += bytes.size();
        sheets.append({name, bytes});
    }

    QuadrelDriver driver(false);
    driver.SetUsbDriver(mUsbDriver.load());
    const int directory = driver.FSOpen(sVyxDatasheets, 0, 0, 0);
    // A handle of 0 means the folder could not be opened; the deletion is then skipped and the
    // writing still goes ahead.
    if (directory) {
        // The count bounds the loop even if the driver keeps returning entries.
        for (int i = 0; i < 1000; ++i) {
            const int entry = driver.FSGetNextFileInDir(directory);
            if (!entry)
                break;
            _FSFileInfo info;
            const bool named = driver.FSGetFileInfo(entry, &info);
            // Closed before the name is checked, so the handle is released on both paths and the
            // file is no longer held open here when it is deleted.
            driver.FSClose(entry);
            if (!named)
                continue;
            const QString path = sVyxDatasheets + QLatin1Char('\\') + info.GetName();
            if (!driver.FSDelete(path))
                qDebug("Unable to delete existing sensor file on VYX: %s", qUtf8Printable(path));
        }
        driver.FSClose(directory);
    }

    qint64 written = 0;
    // Reports are thinned out to steps of more than five points: after 1 percent the threshold is
    // 6, so the next report comes at 7 or above.
    int threshold = 0;
    for (const Sheet &sheet : std::as_const(sheets)) {
        const QString path = sVyxDatasheets + QLatin1Char('\\') + sheet.name;
        const int handle = driver.FSOpen(path, 100, 100, 1);
        if (!handle) {
            qDebug("Could not open file %s on the VYX", qUtf8Printable(sheet.name));
            continue;
        }
        // Sent in blocks of 1024 bytes, the last one shorter: 2500 bytes go as 1024, 1024 and 452.
        // A failed block gives up the rest of that file but still reaches FSClose, and the next
        // file is tried.
        for (int offset = 0; offset < sheet.bytes.size(); offset += 1024) {
            const int length = std::min(1024, int(sheet.bytes.size()) - offset);
            if (!driver.FSWrite(handle, sheet.bytes.constData() + offset, length)) {
                qDebug("Could not write file %s data to VYX", qUtf8Printable(sheet.name));
                break;
            }
            written += length;
            const int percent = int(written * 100 / total);
            if (percent > threshold) {
                OnProgrammerPercent(percent);
                threshold = percent + 5;
            }
        }
        driver.FSClose(handle);
    }
    return true;
}
