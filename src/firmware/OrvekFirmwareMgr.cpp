/*
 * Keeps the firmware versions named in "versions.txt" and a record for each attached device, and
 * drives the upgrades one step at a time. OnDeviceAdded creates a record or hands a returning
 * device back to the record that waits for it, and OnDeviceRemoved drops records that no running
 * upgrade still needs. PollForUpgrade is the engine: each call picks one record, reports its
 * progress and runs at most one upgrade action, so it has to be called repeatedly. mLock covers
 * the record list, the busy marker and the pending reset, but is released while events are raised
 * and an action runs. Methods whose names end in Locked expect the caller to hold it.
 */
#include "firmware/OrvekFirmwareMgr.h"

#include "firmware/OrvekFirmwareDevice.h"

#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QFile>

#include <algorithm>

namespace {

// Compile-time form of a file row; the constructor turns it into a FileRow, which adds the
// versions.
struct TableRow {
    int id;
    const char *fileName;
    // Passed to GetLocalizedInterfaceName as a lookup key, so it is not the text shown to the
    // user.
    const char *nameKey;
};

// Every image the system knows, in the order "versions.txt" is searched for them. Ids from 1024 up
// are the wireless interface ids of the sensors they serve.
const TableRow sFileTable[] = {
    {1, "Tethrix.hex", "TethrixFirmware"},
    {2, "MfgProg.hex", "TethrixMfgFirmware"},
    {3, "usb.jam", "TethrixCPLD"},
    {4, "Trekkon.hex", "TrekkonFirmware"},
    {5, "TrekkonBoot.hex", "TrekkonBootloader"},
    {6, "tapnsave.jam", "TrekkonCPLD"},
    {7, "Surgetrak.S19", "SurgetrakFirmware"},
    {8, "Tethrix2.hex", "TethrixAFirmware"},
    {9, "Usb2Serial2.hex", "USBToSerialAFirmware"},
    {10, "ZyronLinkAir.cyacd", "ZyronLinkAirFirmware"},
    {11, "ZyronLink.hex", "ZyronLinkFirmware"},
    {12, "zyron_link_fpga.stp", "ZyronLinkFPGA"},
    {26, "Spectrometer.cyacd", "SpectrometerFirmware"},
    {27, "Polarimeter.cyacd", "PolarimeterFirmware"},
    {13, "vyxbootx.srec", "VYXExtBootLoader"},
    {14, "vyx.srec", "VYXMainFirmware"},
    {15, "vyxFPGA.rbf", "VYXFPGA"},
    {16, "vyxMSP430.srec", "VYXPowerMgrFirmware"},
    {17, "datasheets", "Datasheets"},
    {18, "DFG.hex", "FunctionGeneratorFirmware"},
    {19, "DFG_top.stp", "FunctionGeneratorFPGA"},
    {20, "Nimbrel2.hex", "Nimbrel2Firmware"},
    {22, "UX930.hex", "UX930Firmware"},
    {28, "UX640.hex", "UX640Firmware"},
    {23, "Nimbrel2Bluetooth.dfu", "iWRAP4 Firmware"},
    {24, "ZyronLinkAirBluetooth.dfu", "iWRAP5 Firmware"},
    {25, "ZyronLink2.cyacd", "ZyronLinkFirmware"},
    {29, "UsbBridge.hex", "UsbBridgeFirmware"},
    {1024, "Nimbrel3.hex", "Nimbrel3Firmware"},
    {1025, "AerixTemp.hex", "AerixTempFirmware"},
    {1026, "AerixPH.hex", "AerixPHFirmware"},
    {1027, "AerixPressure.hex", "AerixPressureFirmware"},
    {1028, "AerixForceAccel.hex", "AerixForceFirmware"},
    {1029, "Trackster.hex", "TracksterFirmware"},
    {1030, "AerixLight.hex", "AerixLightFirmware"},
    {1031, "AerixVoltage.hex", "AerixVoltageFirmware"},
    {1032, "AerixCurrent.hex", "AerixCurrentFirmware"},
    {1033, "AerixConductivity.hex", "AerixConductivityFirmware"},
    {1034, "AerixCO2.hex", "AerixCO2Firmware"},
    {1035, "AerixCurrentModule.hex", "AerixCurrentModuleFirmware"},
    {30, "Gustrover.hex", "GustroverFirmware"},
    {1036, "AerixWeather.hex", "AerixWeatherFirmware"},
    {1037, "LightSource.hex", "LightSourceFirmware"},
    {1038, "AerixColorimeter.hex", "AerixColorimeterFirmware"},
    {31, "AS7262.bin", "AS7262Firmware"},
    {1039, "AerixLoadCell.hex", "AerixLoadCellFirmware"},
    {1040, "AerixBloodPressure.hex", "AerixBloodPressureFirmware"},
    {32, "ZyronQMi.cyacd", "ZyronQMiFirmware"},
    {35, "ZyronQMi2.cyacd", "ZyronQMi2Firmware"},
    {1041, "AerixRotaryMotion.hex", "AerixRotaryMotionFirmware"},
    {1042, "AerixMotion.hex", "AerixMotionFirmware"},
    {1043, "AerixDropCounter.hex", "AerixDropCounterFirmware"},
    {1044, "AerixMagField.hex", "AerixMagFieldFirmware"},
    {1045, "AerixOpticalDO.hex", "AerixOpticalDOFirmware"},
    {1046, "AerixTempLink.hex", "AerixTempLinkFirmware"},
    {1047, "AerixAccelAltimeter.hex", "AerixAccelAltimeterFirmware"},
    {1048, "AerixLumenstop.hex", "AerixLumenstopFirmware"},
};

// The datasheets count as version 1.0 until the versions file names another.
constexpr int sDatasheetsId = 17;
// Major in the upper 16 bits, minor in the lower 16, the same packing that ParseVersionText
// returns.
constexpr quint32 sDatasheetsVersion = 0x00010000;

// The id is compared with a USB product id or, for a device that has only a Bluetooth driver, with
// its interface id.
struct KindRow {
    int id;
    const char *name;
};

// An id missing here still gets a name: GetKindName falls back to a hexadecimal text.
const KindRow sKindNames[] = {
    {2, "Tethrix"},
    {3, "Trekkon"},
    {5, "Surgetrak"},
    {6, "Trekkon VYX"},
    {8, "Zyron TBS"},
    {9, "ZyronLink"},
    {10, "Function Generator"},
    {11, "Nimbrel2"},
    {12, "UX930"},
    {13, "ZyronLink Air"},
    {14, "UX640"},
    {32, "Spectrometer"},
    {33, "Polarimeter"},
    {256, "Usb To Serial"},
    {257, "KT410"},
    {1024, "Nimbrel3"},
    {1025, "Aerix Temperature"},
    {1026, "Aerix pH"},
    {1027, "Aerix Pressure"},
    {1028, "Aerix Force"},
    {1029, "Trackster"},
};

// The option parts of a "versions.txt" line that name the version from which an upgrade is no
// longer offered.
bool IsOptionPart(const QString &part) {
    // Only the start is compared, because a version can follow after a colon, as in
    // "-opt-all:1.5".
    return part.startsWith(QLatin1String("-opt-nochrome")) || part.startsWith(QLatin1String("-opt-osx"))
           || part.startsWith(QLatin1String("-opt-all"));
}

// A decimal integer made only of digits; else 0.
quint32 Decimal(const QString &text, bool *ok) {
    *ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    // The digit test comes first because toUInt alone would also accept surrounding whitespace.
    // The converted flag then catches overflow: "4294967296" is all digits but does not fit 32
    // bits, so it yields 0.
    bool converted = false;
    const uint value = *ok ? text.toUInt(&converted, 10) : 0;
    *ok = *ok && converted;
    return *ok ? value : 0;
}

// Holds the one owning pointer. Being a function-local static, it is constructed on first use and
// does not depend on the initialization order of other globals.
std::unique_ptr<OrvekFirmwareMgr> &Singleton() {
    static std::unique_ptr<OrvekFirmwareMgr> instance;
    return instance;
}

} // namespace

// The rows must be filled before InitFirmwareFileInfo, which returns at once when there are none
// and otherwise only completes the rows it finds.
OrvekFirmwareMgr::OrvekFirmwareMgr() {
    for (const TableRow &row : sFileTable) {
        FileRow fileRow;
        fileRow.mId = row.id;
        fileRow.mFileName = QString::fromLatin1(row.fileName);
        fileRow.mNameKey = QString::fromLatin1(row.nameKey);
        // Rows start at 0, meaning no version known; a line in the versions file replaces either
        // starting value.
        fileRow.mVersion = row.id == sDatasheetsId ? sDatasheetsVersion : 0;
        mFileRows.push_back(fileRow);
    }
    InitFirmwareFileInfo();
    Reset();
    OrvekFirmwareDevice::RegisterUpgradeActions();
}

// Records are destroyed one by one from the front while the manager's members still exist, since
// each record was constructed with a pointer to this manager.
OrvekFirmwareMgr::~OrvekFirmwareMgr() {
    while (!mDevices.empty())
        mDevices.erase(mDevices.begin());
}

// Creates the manager on first use, and again after ExitInstance. The caller gets a non-owning
// pointer that ends with ExitInstance or SetInstance.
OrvekFirmwareMgr *OrvekFirmwareMgr::Instance() {
    if (!Singleton())
        Singleton() = std::make_unique<OrvekFirmwareMgr>();
    return Singleton().get();
}

void OrvekFirmwareMgr::ExitInstance() {
    Singleton().reset();
}

// Takes ownership and destroys the previous manager. Passing null has the effect of ExitInstance:
// the next Instance call builds a new one.
void OrvekFirmwareMgr::SetInstance(std::unique_ptr<OrvekFirmwareMgr> manager) {
    Singleton() = std::move(manager);
}

// Accepts a bare version or an option part with the version after a colon. "2.10" gives
// 0x0002000A, "-opt-all:1.5" gives 0x00010005 and "5" gives 0x00050000. Parts that are not plain
// digits count as 0, so "1.2.3" becomes 1.0, because its minor text is "2.3".
quint32 OrvekFirmwareMgr::ParseVersionText(const QString &text) {
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString version = colon > 0 ? text.mid(colon + 1) : text;
    const int dot = version.indexOf(QLatin1Char('.'));
    bool ok = false;
    // Covers both a missing dot and a leading one; ".5" fails the digit test as a whole and gives
    // 0.
    if (dot <= 0)
        return Decimal(version, &ok) << 16;
    const quint32 major = Decimal(version.left(dot), &ok);
    quint32 minor = Decimal(version.mid(dot + 1), &ok);
    // A minor part that does not fit its 16 bits would change the major.
    if (minor > 0xFFFF)
        minor = 0;
    return major << 16 | minor;
}

// Returns true in every case, so a missing versions file shows only in the versions that stay at
// their starting values.
bool OrvekFirmwareMgr::InitFirmwareFileInfo() {
    // The first row stands for the whole table: once it has a version, the file is not read again.
    // The row placed first in sFileTable therefore matters.
    if (mFileRows.empty() || mFileRows.front().mVersion != 0)
        return true;
    // The file name is appended directly, so the firmware path has to end with its own separator.
    QFile file(ZHWResourceInfo::Instance()->GetFirmwarePath() + QStringLiteral("versions.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    char buffer[256];
    for (FileRow &row : mFileRows) {
        if (row.mFileName.isEmpty())
            continue;
        // The file is searched from the top for each row. Without the rewind, a search would begin
        // where the previous one stopped and miss earlier lines.
        file.seek(0);
        // Lines are read 255 characters at a time: the rest of a longer line is a line of its own.
        qint64 read = 0;
        while ((read = file.readLine(buffer, sizeof buffer)) > 0) {
            QString line = QString::fromLatin1(buffer, int(read));
            // readLine keeps the line end. Left in place, it would stick to the last part, and
            // "1.5" followed by a newline would lose its minor in the digit test.
            line.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            const int comment = line.indexOf(QLatin1Char('#'));
            if (comment >= 0)
                line.truncate(comment);
            // Skipping empty parts lets columns be padded with any number of blanks. The first
            // part is the file name, the second the version, and the rest are options.
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() < 2 || parts.first().compare(row.mFileName, Qt::CaseInsensitive) != 0)
                continue;
            row.mVersion = ParseVersionText(parts.at(1));
            // When several option parts are present, the last one decides the limit.
            for (int i = 2; i < parts.size(); ++i)
                if (IsOptionPart(parts.at(i)))
                    row.mOptionalBelowVersion = ParseVersionText(parts.at(i));
            // The first line that names the file wins; later duplicates are ignored.
            break;
        }
    }
    return true;
}

// Forgets all records and flags but keeps the file rows and their versions.
void OrvekFirmwareMgr::Reset() {
    mUpdateModuleFirmware = false;
    mUpdateModuleSettings = false;
    mUpgradeAll = false;
    mPolling = false;
    mSuppressOptional = false;
    // Declared outside the locked block so that the swapped-out records are destroyed after mLock
    // is released.
    std::vector<std::unique_ptr<OrvekFirmwareDevice>> gone;
    {
        std::scoped_lock locker(mLock);
        mPendingReset = nullptr;
        gone.swap(mDevices);
    }
}

// The result points into mFileRows and is null for an unknown id, which GetFirmwareName turns into
// an empty string.
const OrvekFirmwareMgr::FileRow *OrvekFirmwareMgr::FindFileRow(int firmwareId) const {
    for (const FileRow &row : mFileRows)
        if (row.mId == firmwareId)
            return &row;
    return nullptr;
}

QString OrvekFirmwareMgr::GetFirmwareName(int firmwareId) const {
    const FileRow *row = FindFileRow(firmwareId);
    return row ? ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(row->mNameKey) : QString();
}

QString OrvekFirmwareMgr::GetKindName(int productId) {
    for (const KindRow &row : sKindNames)
        if (row.id == productId)
            return QString::fromLatin1(row.name);
    // Padded to at least four hexadecimal digits: 300 becomes "Interface 0x012c".
    return QString::asprintf("Interface 0x%04x", productId);
}

// A match on either driver is enough. A null argument matches nothing, so records whose drivers
// were cleared after a removal are not found by accident.
OrvekFirmwareDevice *OrvekFirmwareMgr::FindLocked(UsbDriver *usb, OrvekBLEDriver *ble) const {
    for (const auto &device : mDevices)
        if ((usb && device->GetUsbDriver() == usb) || (ble && device->GetBleDriver() == ble))
            return device.get();
    return nullptr;
}

// Chooses the record to work on: one that is offered, waiting or continuing comes before one that
// is merely registered, and within each group the earliest added wins. Records in other states,
// such as Finished, are passed over.
OrvekFirmwareDevice *OrvekFirmwareMgr::CurrentLocked() const {
    for (const auto &device : mDevices) {
        const int state = device->GetState();
        if (state == OrvekFirmwareState::Offer || state == OrvekFirmwareState::Waiting
            || state == OrvekFirmwareState::Continuing)
            return device.get();
    }
    for (const auto &device : mDevices)
        if (device->GetState() == OrvekFirmwareState::Registered)
            return device.get();
    return nullptr;
}

// Destroys the record, so the caller's pointer is dead afterwards. A pointer that is not in the
// list is ignored.
void OrvekFirmwareMgr::EraseLocked(OrvekFirmwareDevice *device) {
    auto found = std::find_if(mDevices.begin(), mDevices.end(), [device](const auto &d) { return d.get() == device; });
    if (found != mDevices.end())
        mDevices.erase(found);
}

// False means that the arrival is not handled here at all. True does not promise a record, since a
// device whose firmware information cannot be loaded also gives true.
bool OrvekFirmwareMgr::OnDeviceAdded(UsbDriver *usb, OrvekBLEDriver *ble) {
    if (!usb && !ble)
        return false;
    // The test above guarantees that usb is set whenever ble is null.
    if (!ble && usb->GetConnectionType() == 2)
        return false;
    std::scoped_lock locker(mLock);
    // 0 stands for no id and can never match a waiting record. A device with only a Bluetooth
    // driver therefore always goes on to a new record.
    const unsigned uniqueId = usb ? OrvekFirmwareDevice::ReadUniqueID(usb) : 0;
    for (const auto &device : mDevices) {
        // A handheld Trekkon restarts as a bare EZ-USB controller; others are known by their id.
        const bool bareTrekkon = !device->GetFirmwareList().isEmpty() && usb
                                 && device->GetFirmwareList().first().mFirmwareId == 4 && usb->GetProductID() == 0x2131;
        const bool cameBack = device->GetState() == OrvekFirmwareState::Waiting && uniqueId != 0
                              && uniqueId == device->GetUniqueID();
        if (!bareTrekkon && !cameBack)
            continue;
        // The old record is kept so that the upgrade goes on where it stopped. The new drivers
        // must be in place before LoadDeviceState, and the Continuing state lets the next poll run
        // another action.
        device->SetUsbDriver(usb);
        device->SetBleDriver(ble);
        device->LoadDeviceState();
        device->SetState(OrvekFirmwareState::Continuing);
        if (usb)
            device->SetPortName(usb->GetPortName());
        if (ble)
            device->SetPortName(ble->GetPortName());
        return true;
    }

    auto device = std::make_unique<OrvekFirmwareDevice>(this);
    device->SetUsbDriver(usb);
    device->SetBleDriver(ble);
    device->SetUpgradeAll(mUpgradeAll);
    if (!device->LoadFirmwareInfo())
        return true; // not registered: its firmware cannot be read
    // The upgrade is offered only if somebody listens to UpgradeRequest. Otherwise the record
    // keeps its initial state, and StartFirmwareUpgrade can start it from Registered.
    if (UpgradeRequest.GetDelegateCount() > 0)
        device->SetState(OrvekFirmwareState::Offer);
    if (ble)
        device->SetPortName(ble->GetPortName());
    const int productId = usb ? usb->GetProductID() : ble ? ble->GetInterfaceID() : 0;
    device->SetKindName(GetKindName(productId));
    mDevices.push_back(std::move(device));
    return true;
}

// A removal is a normal part of an upgrade, because the device may restart between steps. The
// drivers are cleared in any case, but the record survives while it is Waiting or Continuing.
void OrvekFirmwareMgr::OnDeviceRemoved(UsbDriver *usb, OrvekBLEDriver *ble) {
    if (!usb && !ble)
        return;
    std::scoped_lock locker(mLock);
    OrvekFirmwareDevice *device = FindLocked(usb, ble);
    if (!device)
        return;
    device->SetUsbDriver(nullptr);
    device->SetBleDriver(nullptr);
    // A record whose step runs now goes when the step is over, unless it waits for its device.
    if (device == mBusyDevice) {
        // PollForUpgrade is using this record without holding the lock, so erasing it here would
        // leave that call with a dangling pointer. The flag makes it do the erasing afterwards.
        mBusyDeviceRemoved = true;
        return;
    }
    const int state = device->GetState();
    if (state == OrvekFirmwareState::Waiting || state == OrvekFirmwareState::Continuing)
        return;
    EraseLocked(device);
}

// The record stays owned by the manager, and the lock ends with the call, so the pointer is good
// only until the record is erased.
OrvekFirmwareDevice *OrvekFirmwareMgr::GetCurrentDevice() {
    std::scoped_lock locker(mLock);
    return CurrentLocked();
}

OrvekFirmwareDevice *OrvekFirmwareMgr::FindDevice(UsbDriver *driver) {
    std::scoped_lock locker(mLock);
    return driver ? FindLocked(driver, nullptr) : nullptr;
}

OrvekFirmwareDevice *OrvekFirmwareMgr::FindDevice(OrvekBLEDriver *driver) {
    std::scoped_lock locker(mLock);
    return driver ? FindLocked(nullptr, driver) : nullptr;
}

int OrvekFirmwareMgr::GetDeviceCount() {
    std::scoped_lock locker(mLock);
    return int(mDevices.size());
}

// Only remembers the driver; PollForUpgrade performs the reset at its end. There is a single slot,
// so a later call replaces an earlier one.
void OrvekFirmwareMgr::SetPendingReset(UsbDriver *usb) {
    std::scoped_lock locker(mLock);
    mPendingReset = usb;
}

// Runs in three stages: choose and mark a record under the lock, report and act on it without the
// lock, then take the lock again to settle whether the record stays.
void OrvekFirmwareMgr::PollForUpgrade(UsbDriverEventHandler *handler) {
    // A poll from inside an event handler or an upgrade step does nothing.
    if (mPolling.exchange(true))
        return;
    OrvekFirmwareDevice *device = nullptr;
    int state = 0;
    {
        std::scoped_lock locker(mLock);
        device = CurrentLocked();
        if (device) {
            // Set in the same locked section that chose the record, so that no removal can erase
            // it in between.
            mBusyDevice = device;
            mBusyDeviceRemoved = false;
            state = device->GetState();
        }
    }
    if (device) {
        OrvekFirmwareUpgradeStatusEventArgs report;
        report.mDeviceName = device->GetDeviceName();
        report.mProductId = device->GetProductID();
        // An offered record gets no progress report before its action. Its report therefore keeps
        // the initial mCancel, which no handler has had a chance to change.
        if (state != OrvekFirmwareState::Offer) {
            report.mPercent = -1;
            UpgradeStatus.Raise(report);
        }
        bool dismissed = false;
        // A handler cancels by setting mCancel in the report. Listeners then get a closing report
        // marked both completed and failed, and the record is erased below without running another
        // action.
        if (report.mCancel) {
            OrvekFirmwareUpgradeStatusEventArgs ended;
            ended.mDeviceName = device->GetDeviceName();
            ended.mProductId = device->GetProductID();
            ended.mPercent = 0;
            ended.mCompleted = true;
            ended.mError = true;
            UpgradeStatus.Raise(ended);
            dismissed = true;
        } else if (state == OrvekFirmwareState::Offer || state == OrvekFirmwareState::Continuing) {
            // False means that the upgrade is not over and the device must come back first. The
            // record then waits until OnDeviceAdded recognizes it and sets Continuing.
            const bool done = device->DoNextUpgradeAction();
            // Read again because the action may have changed the state. Only a record still in
            // Offer or Continuing becomes Finished; another state set by the action is kept.
            // Without this change the next poll would pick the same record again.
            const int now = device->GetState();
            if (!done)
                device->SetState(OrvekFirmwareState::Waiting);
            else if (now == OrvekFirmwareState::Offer || now == OrvekFirmwareState::Continuing)
                device->SetState(OrvekFirmwareState::Finished);
        }
        std::scoped_lock locker(mLock);
        const int now = device->GetState();
        // A device unplugged during the step loses its record now, unless the upgrade still
        // expects it back.
        const bool removed = mBusyDeviceRemoved && now != OrvekFirmwareState::Waiting
                             && now != OrvekFirmwareState::Continuing;
        mBusyDevice = nullptr;
        mBusyDeviceRemoved = false;
        std::unique_ptr<OrvekFirmwareDevice> gone;
        if (dismissed || removed) {
            auto found = std::find_if(mDevices.begin(), mDevices.end(),
                                      [device](const auto &d) { return d.get() == device; });
            if (found != mDevices.end()) {
                gone = std::move(*found);
                mDevices.erase(found);
            }
        }
    }
    // Taken out under the lock but reset outside it, after the record is settled. mPolling is
    // still set, so a poll triggered by the reset returns at once.
    UsbDriver *pending = nullptr;
    {
        std::scoped_lock locker(mLock);
        pending = std::exchange(mPendingReset, nullptr);
    }
    if (pending)
        UsbDriverMgrList::sInstance.Reset(handler, pending);
    mPolling = false;
}

// Looks first for a record waiting for this device's id, then asks the device itself whether it is
// in boot mode.
bool OrvekFirmwareMgr::IsDeviceUpgrading(UsbDriver *usb) {
    const unsigned uniqueId = usb ? OrvekFirmwareDevice::ReadUniqueID(usb) : 0;
    {
        std::scoped_lock locker(mLock);
        for (const auto &device : mDevices)
            if (uniqueId != 0 && device->GetState() == OrvekFirmwareState::Waiting && device->GetUniqueID() == uniqueId)
                return true;
    }
    // A temporary record that never enters mDevices, so it leaves the list and the current upgrade
    // untouched. The driver must be set before the state is loaded.
    OrvekFirmwareDevice probe(this);
    probe.SetUsbDriver(usb);
    probe.LoadDeviceState();
    return probe.IsBootMode();
}

QString OrvekFirmwareMgr::GetFirmwareVersionString(UsbDriver *usb, OrvekBLEDriver *ble) {
    std::scoped_lock locker(mLock);
    // Two separate lookups give the USB driver priority. One call with both drivers would return
    // whichever matching record comes first in the list.
    OrvekFirmwareDevice *device = usb ? FindLocked(usb, nullptr) : nullptr;
    device = device ? device : ble ? FindLocked(nullptr, ble) : nullptr;
    return device ? device->GetFirmwareVersionString() : QString();
}

// An existing record with nothing to list also gives false, but list has then already been
// overwritten.
bool OrvekFirmwareMgr::GetFirmwareInfo(UsbDriver *usb, OrvekBLEDriver *ble, OrvekFirmwareInfoList &list) {
    std::scoped_lock locker(mLock);
    OrvekFirmwareDevice *device = usb ? FindLocked(usb, nullptr) : nullptr;
    device = device ? device : ble ? FindLocked(nullptr, ble) : nullptr;
    if (!device)
        return false;
    list = device->GetFirmwareInfoList();
    return !list.mInfos.isEmpty();
}

// Only marks the record; the first action runs in a later PollForUpgrade. Requiring Registered
// keeps a second request from disturbing an upgrade that is offered, waiting or already
// continuing.
bool OrvekFirmwareMgr::StartFirmwareUpgrade(UsbDriver *usb, OrvekBLEDriver *ble) {
    std::scoped_lock locker(mLock);
    OrvekFirmwareDevice *device = usb ? FindLocked(usb, nullptr) : nullptr;
    device = device ? device : ble ? FindLocked(nullptr, ble) : nullptr;
    if (!device || device->GetState() != OrvekFirmwareState::Registered)
        return false;
    device->SetState(OrvekFirmwareState::Continuing);
    return true;
}
