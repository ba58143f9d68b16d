/*
 * Works out which firmware images belong to an attached device and which versions it runs, then
 * moves its upgrade on one step at a time. LoadFirmwareInfo fills the firmware list through the
 * bound USB or wireless driver; IsUpgradeNeeded and DoNextUpgradeAction work from that list, so it
 * has to be loaded first. DoNextUpgradeAction may ask the user through the manager's events, then
 * runs the action registered for the device's id in a process-wide table. Progress and completion
 * go out through the same events. WriteUniqueID and ReadUniqueID keep a mark in device memory by
 * which a restarted device is known again.
 */
#include "firmware/OrvekFirmwareDevice.h"

#include "firmware/OrvekFirmwareMgr.h"

#include "base/timers/ZSystemUtility.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtEndian>

#include <vector>

namespace {

constexpr int sMakerVendor = 0x945;
constexpr int sEzUsbVendor = 0x547;
constexpr int sSerialBridgeProduct = 0x101;
constexpr int sUsbBridgeFirmware = 29;

// Both ends belong to the range: 1024 and 1279 count, 1280 does not.
bool IsWirelessSensor(int id) {
    return id >= 1024 && id <= 1279;
}

// Covers the ids first to last, both included. Ranges may overlap; the lookup then takes the row
// added last.
struct ActionRow {
    int first;
    int last;
    OrvekFirmwareDevice::UpgradeAction action;
};

// From device kind to its upgrade action; the kinds' actions fill it.
QMutex sActionsLock;
// Built on first use, so a registration made during static initialisation finds a live vector
// whatever the order of the units. Callers hold sActionsLock while they touch the rows.
std::vector<ActionRow> &Actions() {
    static std::vector<ActionRow> rows;
    return rows;
}

// The wired version block: major, minor and the version text, whose first character tells what
// runs ('B' a boot loader, 'G' the VYX firmware, 'X' its extended boot loader).
struct WiredVersion {
    OrvekFirmwareVersion version{};
    QString text;
    // An empty text gives a null QChar, which equals none of the letters it is compared with, so
    // an unread version passes for no known kind.
    QChar First() const { return text.isEmpty() ? QChar() : text.at(0); }
};

// A failure leaves out untouched: a caller that goes on regardless sees version 0.0 and an empty
// text.
bool ReadWiredVersion(QuadrelDriver &driver, WiredVersion &out) {
    long major = 0, minor = 0;
    // One byte more than the 64 passed on, and zeroed, so the text stays terminated even when 64
    // characters arrive.
    char text[65] = {};
    if (!driver.GetFirmwareVersion(major, minor, text, 64))
        return false;
    out.version = {int(major), int(minor), 0, 0};
    out.text = QString::fromLatin1(text);
    return true;
}

// The high half is the major number and the low half the minor: 0x0002000A gives 2.10.
OrvekFirmwareVersion SplitVersion(quint32 packed) {
    return {int(packed >> 16), int(packed & 0xFFFF), 0, 0};
}

// A process-wide counter keeps two ids made in the same millisecond apart.
std::atomic<unsigned> sUniqueIdCounter{0};

} // namespace

QString FindDateStamp(const QString &text) {
    // The trailing blank keeps longer words out: "March" does not contain "Mar ". A text such as
    // "G Nov 12 2009" yields "Nov 12 2009".
    static const char *const months[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                         "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
    for (const char *month : months) {
        const int at = text.indexOf(QLatin1String(month));
        if (at >= 0)
            return text.mid(at);
    }
    return QString();
}

int CompareFirmwareVersion(const OrvekFirmwareVersion &version, const QString &dotted) {
    const QStringList parts = dotted.split(QLatin1Char('.'));
    OrvekFirmwareVersion other{};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts.at(i).toInt(&ok, 10);
        other[size_t(i)] = ok ? value : 0;
    }
    return version > other ? 1 : version < other ? -1 : 0;
}

OrvekFirmwareDevice::OrvekFirmwareDevice(OrvekFirmwareMgr *manager) : mManager(manager) {}

OrvekFirmwareDevice::~OrvekFirmwareDevice() = default;

void OrvekFirmwareDevice::SetUpgradeAction(int firstId, int lastId, UpgradeAction action) {
    QMutexLocker locker(&sActionsLock);
    std::vector<ActionRow> &rows = Actions();
    // Replaces a row only when both ends match. A row that merely overlaps stays in the table and
    // shows through again once the newer one is removed.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const ActionRow &row) { return row.first == firstId && row.last == lastId; }),
               rows.end());
    if (action)
        rows.push_back({firstId, lastId, std::move(action)});
}

// Null unbinds the driver but keeps the product id, because OnProgrammerPercent and
// OnUpdateCompleted still name the device by it.
void OrvekFirmwareDevice::SetUsbDriver(UsbDriver *usb) {
    mUsbDriver.store(usb);
    if (usb)
        mProductId = usb->GetProductID();
}

// Also supplies the device name for events; null keeps the name and the product id. With both
// drivers bound, the one set last decides mProductId, whereas UpgradeId prefers the USB driver.
void OrvekFirmwareDevice::SetBleDriver(OrvekBLEDriver *ble) {
    mBleDriver.store(ble);
    if (!ble)
        return;
    mDeviceName = ble->GetPortName();
    mProductId = ble->GetInterfaceID();
}

void OrvekFirmwareDevice::AddEntry(int firmwareId, const OrvekFirmwareVersion &version, const QString &dateText,
                                   bool bootMode) {
    OrvekFirmwareInfo info;
    info.mFirmwareId = firmwareId;
    info.mDeviceVersion = version;
    info.mDateText = dateText;
    info.mBootMode = bootMode;
    mFirmwareList.append(info);
}

// Rebuilds the list from nothing: the wireless entries first, then those chosen by USB product id,
// and a last pass joins the file data to them. When a needed version cannot be read the list has
// already been cleared, which DoNextUpgradeAction takes as nothing to do.
bool OrvekFirmwareDevice::LoadFirmwareInfo() {
    UsbDriver *usb = mUsbDriver.load();
    OrvekBLEDriver *ble = mBleDriver.load();
    if (!usb && !ble)
        return false;
    mBootMode = false;
    mExtendedBootMode = false;
    mFirmwareList.clear();

    QuadrelDriver driver(false);
    driver.SetUsbDriver(usb);
    const int vendor = usb ? usb->GetVendorID() : 0;
    const int product = usb ? usb->GetProductID() : 0;
    // Decides whether the version request is sent at all. For other USB devices wired stays at 0.0
    // with an empty text, and the product switch below is skipped.
    const bool quadrel = usb && vendor == sMakerVendor && product != sSerialBridgeProduct;
    WiredVersion wired;
    QString dateText;
    if (quadrel) {
        if (!ReadWiredVersion(driver, wired))
            return false;
        dateText = FindDateStamp(wired.text);
    }
    const QChar first = wired.First();
    const int major = wired.version[0];

    if (ble) {
        int bleMajor = 0, bleMinor = 0;
        QString text;
        // The request is tried twice. If both attempts fail, a device that also has a USB driver
        // goes on as version 0.0, while one without it gives up.
        if (!ble->GetFirmwareVersion(bleMajor, bleMinor, &text) && !ble->GetFirmwareVersion(bleMajor, bleMinor, &text)) {
            if (!usb)
                return false;
            bleMajor = bleMinor = 0;
            text.clear();
        }
        AddEntry(ble->GetInterfaceID(), {bleMajor, bleMinor, 0, 0}, text, false);
        mFirmwareList.last().mBleOnly = !usb;
        if (usb)
            AddEntry(sUsbBridgeFirmware, wired.version, dateText, first == QLatin1Char('B'));
    }

    // No version is read from these devices, so both entries stand at 0.0 and a file with any
    // higher version counts as newer.
    if (usb && vendor == sEzUsbVendor) {
        AddEntry(4, {}, QString(), false);
        AddEntry(6, {}, QString(), false);
    }

    if (quadrel) {
        const bool bootLoader = first == QLatin1Char('B');
        // The kinds that tell a boot loader by the version text, and the entry of each.
        auto add = [&](int firmwareId, bool bootMode) {
            // Sets the device-wide flag together with the entry's own, so that the two agree.
            mBootMode = bootMode;
            AddEntry(firmwareId, wired.version, dateText, bootMode);
        };
        switch (product) {
        case 2: {
            // The letter B counts as boot mode only from major version 2 on. LoadDeviceState
            // applies the same condition, and the two have to stay in step.
            const bool boot = bootLoader && major > 1;
            add(major < 2 ? 1 : 8, boot);
            // Both limits are excluded and the parts compare as numbers, so 1.10 and 1.11 get the
            // extra entry while 1.9 and 2.0 do not.
            if (CompareFirmwareVersion(wired.version, QStringLiteral("1.9")) > 0
                && CompareFirmwareVersion(wired.version, QStringLiteral("2.0")) < 0) {
                int cpld = 0;
                driver.GetCpldFpgaVersion(0, &cpld);
                AddEntry(3, {1, cpld, 0, 0}, QString(), boot);
            }
            break;
        }
        case 3: {
            AddEntry(4, wired.version, dateText, false);
            const OrvekFirmwareMgr::FileRow *row = mManager->FindFileRow(6);
            // No version is asked of the device for this image. It is given the version of the
            // file itself, so the entry compares as equal and does not call for an upgrade on its
            // own.
            AddEntry(6, SplitVersion(row ? row->mVersion : 0), QString(), false);
            break;
        }
        case 5:
            AddEntry(7, wired.version, dateText, false);
            break;
        case 6: {
            mBootMode = bootLoader;
            mExtendedBootMode = first == QLatin1Char('X');
            quint32 main = 0, fpga = 0, powerManager = 0;
            // The three versions are requested only while the text begins with G. Otherwise, and
            // when the request fails, they stay 0.0, so any higher file version counts as newer.
            if (first == QLatin1Char('G') && !driver.GetAllVYXFirmwareVersions(main, fpga, powerManager))
                main = fpga = powerManager = 0;
            // Takes only the low byte of each half, unlike SplitVersion: 0x00010203 gives 1.3 here
            // but 1.515 there.
            auto unpack = [](quint32 packed) { return OrvekFirmwareVersion{int((packed >> 16) & 0xFF), int(packed & 0xFF), 0, 0}; };
            AddEntry(14, unpack(main), dateText, mBootMode);
            AddEntry(15, unpack(fpga), QString(), mBootMode);
            AddEntry(16, unpack(powerManager), QString(), mBootMode);
            if (!mBootMode && !mExtendedBootMode) {
                // This image has no version of its own on the device, so the file's presence
                // stands in for one: 1.0 when it opens, 0.0 when the handle is 0.
                const int handle = driver.FSOpen(QStringLiteral("\\\\__flash\\datasheets\\datasheet.lang"), 0, 0, 0);
                if (handle)
                    driver.FSClose(handle);
                AddEntry(17, handle ? OrvekFirmwareVersion{1, 0, 0, 0} : OrvekFirmwareVersion{}, QString(), false);
            }
            break;
        }
        case 9:
            add(CompareFirmwareVersion(wired.version, QStringLiteral("2.0")) < 0 ? 11 : 25, bootLoader);
            break;
        case 10: add(18, bootLoader); break;
        case 11: add(20, bootLoader); break;
        case 12: AddEntry(22, wired.version, dateText, false); break;
        case 13: add(10, bootLoader); break;
        case 14: AddEntry(28, wired.version, dateText, false); break;
        case 15: add(32, bootLoader); break;
        case 16: add(35, bootLoader); break;
        case 32: add(26, bootLoader); break;
        case 33: add(27, bootLoader); break;
        case 256: add(major < 2 ? 0 : 9, bootLoader && major > 1); break;
        case 0xFFFF: add(sUsbBridgeFirmware, bootLoader); break;
        default: break; // registered with nothing to upgrade
        }
    }

    mViaBluetoothSerial = usb && usb->GetConnectionType() == 2;
    ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    // Joins each entry to the manager's file row with the same firmware id. An entry without a row
    // keeps the file fields it was created with.
    for (OrvekFirmwareInfo &info : mFirmwareList) {
        const OrvekFirmwareMgr::FileRow *row = mManager->FindFileRow(info.mFirmwareId);
        if (!row)
            continue;
        info.mFileName = row->mFileName;
        info.mName = resources->GetLocalizedInterfaceName(row->mNameKey);
        info.mFileVersion = SplitVersion(row->mVersion);
        info.mOptionalBelowVersion = SplitVersion(row->mOptionalBelowVersion);
    }
    return true;
}

// Refreshes the flags without touching the firmware list. True also covers devices that are not
// asked for a version; when the version request fails, the flags keep their earlier values.
bool OrvekFirmwareDevice::LoadDeviceState() {
    UsbDriver *usb = mUsbDriver.load();
    if (!usb)
        return false;
    if (usb->GetVendorID() == sEzUsbVendor)
        mBootMode = true;
    const int product = usb->GetProductID();
    if (usb->GetVendorID() != sMakerVendor || product == sSerialBridgeProduct)
        return true;
    QuadrelDriver driver(false);
    driver.SetUsbDriver(usb);
    WiredVersion wired;
    if (!ReadWiredVersion(driver, wired))
        return false;
    const bool bootLoader = wired.First() == QLatin1Char('B');
    // Repeats the major version condition of LoadFirmwareInfo for these two products. Product 3 is
    // cleared outright, since the flag may still be set from a time when the device showed the
    // sEzUsbVendor id. Products named in no branch keep their flag.
    if (product == 2 || product == 256)
        mBootMode = bootLoader && wired.version[0] > 1;
    else if (product == 3)
        mBootMode = false;
    else if (product == 6) {
        mBootMode = bootLoader;
        mExtendedBootMode = wired.First() == QLatin1Char('X');
    } else if (product == 9 || product == 10 || product == 11 || product == 13 || product == 15 || product == 16
               || product == 32 || product == 33 || IsWirelessSensor(product) || product == 0xFFFF)
        mBootMode = bootLoader;
    return true;
}

// Picks the memory by product id and takes the bytes as little-endian, the order in which
// WriteUniqueID stores them. Both methods split the products alike, so a new product needs a
// branch in each. An unknown product, a failed request or a short read gives 0.
unsigned OrvekFirmwareDevice::ReadUniqueID(UsbDriver *usb) {
    if (!usb)
        return 0;
    QuadrelDriver driver(false);
    driver.SetUsbDriver(usb);
    const int product = usb->GetProductID();
    quint8 bytes[4] = {};
    int received = 0;
    bool read = false;
    WiredVersion wired;
    if (product == 2 || product == 256) {
        read = ReadWiredVersion(driver, wired)
               && (wired.First() == QLatin1Char('B') || wired.First() == QLatin1Char('F'))
               && driver.ReadFirmware(4, 0x40001F00, bytes);
    } else if (product == 3) {
        read = driver.ReadFlash(bytes, 0xFFFC, 4, &received) && received == 4;
    } else if (product == 5) {
        read = driver.ReadRam(bytes, 0x3FFF0, 4, &received) && received == 4;
    } else if (product == 6) {
        read = driver.ReadFirmware(4, 0x20FF8000, bytes);
    } else if (product == 9) {
        // When the version cannot be read, wired keeps major 0, so neither branch reads and the
        // result is 0.
        if (ReadWiredVersion(driver, wired) && wired.version[0] == 2)
            read = driver.ReadFirmware(4, 0x40008010, bytes);
        else if (wired.version[0] == 1)
            read = driver.ReadFirmware(4, 0x7FD00000, bytes);
    } else if (product == 10 || product == 11) {
        read = driver.ReadFirmware(4, 0x7FD00000, bytes);
    } else if (product == 13 || product == 15 || product == 16 || product == 32 || product == 33) {
        read = driver.ReadFirmware(4, 0x40008010, bytes);
    } else if (IsWirelessSensor(product) || product == 0xFFFF) {
        read = driver.ReadFirmware(4, 0x100001FC, bytes);
    }
    return read ? qFromLittleEndian<quint32>(bytes) : 0;
}

// Sets mUniqueId before anything is written, so the value can be relied on only after true is
// returned.
bool OrvekFirmwareDevice::WriteUniqueID() {
    UsbDriver *usb = mUsbDriver.load();
    if (!usb)
        return false;
    const unsigned counter = (sUniqueIdCounter.fetch_add(1) + 1) % 256;
    // The shift drops the top byte of the tick count and makes room for the counter: ticks
    // 0x00123456 with counter 1 give 0x12345601.
    mUniqueId = unsigned(ZSystemUtility::GetTickCountMilliseconds()) << 8 | counter;
    QuadrelDriver driver(false);
    driver.SetUsbDriver(usb);
    quint8 bytes[4];
    qToLittleEndian<quint32>(mUniqueId, bytes);
    // The PSoC kinds keep the id in a 16-byte flash block: the id, then zeros.
    quint8 block[16] = {};
    memcpy(block, bytes, sizeof bytes);
    const int product = usb->GetProductID();
    WiredVersion wired;
    // A failed request is a failed write: the device could not be recognised after its restart.
    if (product == 2 || product == 256) {
        return ReadWiredVersion(driver, wired)
               && (wired.First() == QLatin1Char('B') || wired.First() == QLatin1Char('F'))
               && driver.LoadFirmware(4, 0x40001F00, bytes);
    }
    if (product == 3) {
        quint8 stored[4] = {};
        int received = 0;
        if (!driver.ReadFlash(stored, 0xFFFC, 4, &received) || received != 4)
            return false;
        const quint32 word = qFromLittleEndian<quint32>(stored);
        // ReadUniqueID answers 0 for an id it cannot read, so a stored 0 could not tell this
        // device from that case.
        if (word == 0)
            return false;
        // All ones is how erased flash reads, which means no id has been stored yet. Any other
        // word is adopted instead of the new id.
        if (word != 0xFFFFFFFF) {
            mUniqueId = word; // the device keeps the id it was given once
            return true;
        }
        return driver.WriteFlash(bytes, 0xFFFC, 4);
    }
    if (product == 5)
        return driver.WriteRam(bytes, 0x3FFF0, 4);
    if (product == 6)
        return driver.LoadFirmware(4, 0x20FF8000, bytes);
    if (product == 9) {
        if (!ReadWiredVersion(driver, wired))
            return false;
        // The major version decides where the id goes, matching the two places ReadUniqueID looks
        // in for this product.
        if (wired.version[0] == 2)
            return driver.WritePSOCFlash(65, 1, 16, block);
        if (wired.version[0] == 1)
            return driver.LoadFirmware(4, 0x7FD00000, bytes);
        return false;
    }
    if (product == 10 || product == 11)
        return driver.LoadFirmware(4, 0x7FD00000, bytes);
    if (product == 13 || product == 15 || product == 16 || product == 32 || product == 33)
        return driver.WritePSOCFlash(65, 1, 16, block);
    if (IsWirelessSensor(product) || product == 0xFFFF)
        return driver.LoadFirmware(4, 0x100001FC, bytes);
    return false;
}

bool OrvekFirmwareDevice::IsUpgradeNeeded() const {
    bool needed = mUpgradeAll || mBootMode;
    for (const OrvekFirmwareInfo &info : mFirmwareList) {
        const bool newer = info.mFileVersion > info.mDeviceVersion;
        const bool noLimit = info.mOptionalBelowVersion[0] == 0 && info.mOptionalBelowVersion[1] == 0;
        if (newer && (noLimit || info.mDeviceVersion < info.mOptionalBelowVersion))
            needed = true;
    }
    return needed;
}

// The USB driver goes first, so a wireless device that also has a USB link is handled under its
// USB product id. 0 means that no driver is bound.
int OrvekFirmwareDevice::UpgradeId() const {
    if (UsbDriver *usb = mUsbDriver.load())
        return usb->GetProductID();
    if (OrvekBLEDriver *ble = mBleDriver.load())
        return ble->GetInterfaceID();
    return 0;
}

bool OrvekFirmwareDevice::DoNextUpgradeAction() {
    UsbDriver *usb = mUsbDriver.load();
    OrvekBLEDriver *ble = mBleDriver.load();
    if ((!usb && !ble) || mFirmwareList.isEmpty())
        return true;
    const bool needed = IsUpgradeNeeded();
    const int id = UpgradeId();
    const int state = mState.load();
    // mUpgradeAll overrides all three reasons to stop: suppressed upgrades, nothing newer, and an
    // earlier refusal.
    if (!mUpgradeAll && (mManager->GetSuppressOptionalUpgrades() || !needed || state == OrvekFirmwareState::Declined))
        return true;

    bool ask = state == OrvekFirmwareState::Offer;
    // A first-generation USB link takes its own image without a question; only a newer second
    // image is asked about.
    if (id == 2 && mFirmwareList.first().mDeviceVersion[0] == 1 && !mUpgradeAll
        && (mFirmwareList.size() == 1 || !(mFirmwareList.at(1).mFileVersion > mFirmwareList.at(1).mDeviceVersion)))
        ask = false;

    if (ask) {
        OrvekFirmwareUpgradeRequestEventArgs request;
        request.mFirmwareInfo = GetFirmwareInfoList();
        request.mProductId = id;
        request.mForced = mUpgradeAll || mBootMode;
        request.mPortName = ble ? ble->GetPortName() : QString();
        mManager->UpgradeRequest.Raise(request);
        // Handlers answer within Raise, so the reply is already in the request. On a USB driver
        // whose connection type is not 1, even an accepted request ends as Declined. Without
        // mUpgradeAll, that state keeps later calls from asking again.
        if (!request.mAccepted || (usb && usb->GetConnectionType() != 1)) {
            mState.store(OrvekFirmwareState::Declined);
            return true;
        }
        // Forgets a cancel from an earlier attempt, which would otherwise still be reported by
        // IsCancelled.
        mCancel = false;
        OrvekFirmwareUpgradeStatusEventArgs status;
        status.mDeviceName = mDeviceName;
        status.mProductId = id;
        status.mPercent = 0;
        mManager->UpgradeStatus.Raise(status);
    } else {
        OrvekFirmwareUpgradeStatusEventArgs status;
        status.mDeviceName = mDeviceName;
        status.mProductId = id;
        status.mPercent = mProgress;
        mManager->UpgradeStatus.Raise(status);
    }

    // Copied out under the lock and run after it is released: a step can take long, and one that
    // called SetUpgradeAction would deadlock on the non-recursive mutex.
    UpgradeAction action;
    {
        QMutexLocker locker(&sActionsLock);
        // The latest registration of a kind wins.
        const std::vector<ActionRow> &rows = Actions();
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const ActionRow &row = *it;
            if (id < row.first || id > row.last)
                continue;
            // A wireless sensor on a USB link comes back from its bridge's boot loader without a
            // wireless driver (none is connected while it upgrades), and its upgrade goes on.
            action = row.action;
            break;
        }
    }
    return action ? action(*this) : true;
}

// Closes the upgrade in the record and reports it. Only Offer, Waiting and Continuing move on to
// an end state, so a Declined record stays declined; the event is raised in any case, with 100
// percent even after an error.
void OrvekFirmwareDevice::OnUpdateCompleted(bool error) {
    const int state = mState.load();
    if (state == OrvekFirmwareState::Offer || state == OrvekFirmwareState::Waiting
        || state == OrvekFirmwareState::Continuing)
        mState.store(error ? OrvekFirmwareState::Failed : OrvekFirmwareState::Finished);
    OrvekFirmwareUpgradeStatusEventArgs status;
    status.mDeviceName = mDeviceName;
    status.mProductId = mProductId;
    status.mPercent = 100;
    status.mCompleted = true;
    status.mError = error;
    mManager->UpgradeStatus.Raise(status);
}

void OrvekFirmwareDevice::OnProgrammerPercent(int percent) {
    // Whatever a step reports, the user sees 0 to 100.
    percent = qBound(0, percent, 100);
    // Scales the step's percent into its window: with a window of 20 to 60, a step at 50 percent
    // shows as 20 + 40 * 50 / 100 = 40.
    mProgress = qBound(0, mProgressLow + (mProgressHigh - mProgressLow) * percent / 100, 100);
    OrvekFirmwareUpgradeStatusEventArgs status;
    status.mDeviceName = mDeviceName;
    status.mProductId = mProductId;
    status.mPercent = mProgress;
    status.mFirmwareName = mCurFirmwareName;
    status.mFirmwareId = mCurFirmwareId;
    mManager->UpgradeStatus.Raise(status);
    // A handler can set the cancel but not take it back with a later report; the flag holds until
    // a new request is accepted.
    if (status.mCancel)
        mCancel = true;
}

void OrvekFirmwareDevice::SetCurFirmware(int firmwareId) {
    mCurFirmwareId = firmwareId;
    mCurFirmwareName = mManager->GetFirmwareName(firmwareId);
}

// Gives one line per image, with the names that LoadFirmwareInfo joined in. The arg call with
// several values fills the places in one pass, so a percent sign inside a name is not taken for a
// place.
QString OrvekFirmwareDevice::GetFirmwareVersionString() const {
    ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    QStringList lines;
    for (const OrvekFirmwareInfo &info : mFirmwareList) {
        const QString major = QString::number(info.mDeviceVersion[0]);
        const QString minor = QString::number(info.mDeviceVersion[1]);
        if (!info.mDateText.isEmpty())
            lines << resources->GetLocalizedInterfaceName(QStringLiteral("FWVersionFormat"))
                         .arg(info.mName, major, minor, info.mDateText);
        else
            lines << resources->GetLocalizedInterfaceName(QStringLiteral("FWVersionFormatNoDate"))
                         .arg(info.mName, major, minor);
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (mBootMode)
        text += QLatin1Char('\n') + resources->GetLocalizedInterfaceName(QStringLiteral("BootMode"));
    return text;
}
