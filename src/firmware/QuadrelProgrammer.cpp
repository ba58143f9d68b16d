/*
 * Moves a firmware image into device memory in blocks, through the driver that the target needs.
 * SetFirmware and the matching driver pointer have to be set before a writer is called; the writer
 * then checks them and runs to its end on the calling thread, with pauses where a device works on
 * its own. Depending on the target, data is written straight to flash, or staged in RAM and copied
 * by the device itself. Fail records an error number and a finished writer sets it back to
 * NoError. Some writers pad or patch mImage in place, so call SetFirmware again before using the
 * same object for another kind of target.
 */
#include "firmware/QuadrelProgrammer.h"

#include "firmware/CC26xxBootloader.h"
#include "firmware/OrvekFirmwareFile.h"
#include "firmware/OrvekFirmwareWait.h"

#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/universal/UX930Driver.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// WriteHeaderedFlash programs by page and erases by sector, 16 pages to a sector. Elsewhere
// sSector also serves as the transfer size for RAM, where nothing is erased.
constexpr int sPage = 256;
constexpr int sSector = 4096;
constexpr quint32 sVyxStagingRam = 0x20040000;
constexpr quint32 sBleImageMagic = 0xA965E24D;

// Appends zeros up to the next multiple; a size already on a multiple, zero included, is left
// alone. With 256, an image of 1000 bytes has a rest of 232 and gains 24 bytes.
void PadTo(QByteArray &image, int multiple) {
    const int rest = image.size() % multiple;
    if (rest)
        image.append(QByteArray(multiple - rest, '\0'));
}

// Sum of the little-endian 32-bit words of an image whose size is a multiple of 4.
quint32 WordSum(const QByteArray &image) {
    // Unsigned, so the sum wraps modulo 2^32. The loop bound leaves out a tail shorter than 4
    // bytes, which is why callers pad first.
    quint32 sum = 0;
    for (int i = 0; i + 4 <= image.size(); i += 4)
        sum += qFromLittleEndian<quint32>(image.constData() + i);
    return sum;
}

// The non-const data() detaches the array from copies that share its buffer, so patching through
// this pointer changes this array alone. The pointer holds only until the array is next resized or
// reassigned.
quint8 *Bytes(QByteArray &image, int offset = 0) {
    return reinterpret_cast<quint8 *>(image.data()) + offset;
}

QByteArray Hex(const QByteArray &bytes) {
    return bytes.toHex(' ');
}

} // namespace

void QuadrelProgrammer::SetFirmware(const OrvekFirmwareFile &file) {
    mImage = file.mImage;
    // Within this class only WriteTrekkonFirmwareToFlash consults the mask.
    mBankMask = file.mBankMask;
}

// Returns false every time, so a writer can record its error and leave in one statement.
bool QuadrelProgrammer::Fail(int error) {
    qDebug("QuadrelProgrammer error #%d", error);
    mLastError = error;
    return false;
}

void QuadrelProgrammer::Report(qint64 percent) {
    Progress.Raise(int(std::clamp<qint64>(percent, 0, 100)));
}

// --- RAM loaders ---------------------------------------------------------------------------------

bool QuadrelProgrammer::ClearRam() {
    const QByteArray zeros(sSector, '\0');
    // Four adjoining sectors, 0x1C000 through 0x1FFFF. The error number is left to the caller,
    // because ClearQuadrelRAM reports LoadFailed and the Trekkon writer ClearFailed.
    for (quint32 address : {0x1C000u, 0x1D000u, 0x1E000u, 0x1F000u})
        if (!mDriver->WriteRam(zeros.constData(), long(address), sSector))
            return false;
    return true;
}

bool QuadrelProgrammer::ClearQuadrelRAM() {
    if (!mDriver)
        return Fail(NoDriver);
    if (!ClearRam())
        return Fail(LoadFailed);
    mLastError = NoError;
    return true;
}

bool QuadrelProgrammer::WriteFirmwareToAnchorRAM() {
    if (!mDriver)
        return Fail(NoDriver);
    const int size = mImage.size();
    if (size < 1 || size > 8192)
        return Fail(BadSize);
    // The processor is held in reset while its RAM changes, since it would otherwise run
    // half-loaded code; the release after the loop starts the new program.
    if (!mDriver->AnchorReset(true))
        return Fail(LoadFailed);
    // The EZ-USB loader takes at most 1008 bytes per request.
    for (int offset = 0; offset < size; offset += 1008) {
        // An image of 3000 bytes goes out as 1008, 1008 and 984 bytes, at offsets 0, 1008 and
        // 2016.
        const int length = std::min(1008, size - offset);
        if (!mDriver->LoadFirmware(length, offset, Bytes(mImage, offset)))
            return Fail(LoadFailed);
    }
    if (!mDriver->AnchorReset(false))
        return Fail(LoadFailed);
    mLastError = NoError;
    return true;
}

bool QuadrelProgrammer::WriteFirmwareToVYXRAM() {
    if (!mDriver)
        return Fail(NoDriver);
    const int size = mImage.size();
    // The upper bound keeps the load within 0x20000000 to 0x20FFFFFF.
    if (size < 1 || size > 0x1000000)
        return Fail(BadSize);
    for (int offset = 0; offset < size; offset += sSector) {
        const int length = std::min(sSector, size - offset);
        if (!mDriver->LoadFirmware(length, long(0x20000000u + quint32(offset)), Bytes(mImage, offset)))
            return Fail(WriteFailed);
    }
    // Execution begins at the load address, so the entry point has to be at the start of the
    // image.
    if (!mDriver->ExecuteCode(0x20000000))
        return Fail(LoadFailed);
    mLastError = NoError;
    return true;
}

// --- Flash with a header: ARM interfaces and USB bridges -----------------------------------------

bool QuadrelProgrammer::WriteFirmwareToARMDevice() {
    return WriteHeaderedFlash(false);
}

bool QuadrelProgrammer::WriteFirmwareToUsbBridge() {
    return WriteHeaderedFlash(true);
}

// Shared by both headered targets, which differ in header offset, flash base, kind of checksum,
// moment of padding and read-back call. The order is fixed: complete the header, erase the whole
// range, program and compare page by page, then start the code.
bool QuadrelProgrammer::WriteHeaderedFlash(bool bridge) {
    const int headerAt = bridge ? 192 : 64;
    const quint32 base = bridge ? 0x2000 : 0x3000;
    if (!mDriver) {
        if (bridge)
            qDebug("WriteFirmwareToUsbBridge: No driver specified");
        return Fail(NoDriver);
    }
    if (bridge && mImage.isEmpty()) {
        qDebug("WriteFirmwareToUsbBridge: No firmware specified");
        return Fail(BadSize);
    }
    // An ARM image must exceed one page, which also guarantees that its header fields at bytes 64
    // to 71 exist. A bridge image gets room for bytes 192 to 199 from the padding below.
    if (!bridge && mImage.size() <= sPage)
        return Fail(BadSize);

    // The boot loader checks the image against the length and checksum it finds in the header.
    if (bridge)
        PadTo(mImage, sPage);
    // Taken after the bridge padding but before the ARM padding. An image of 1000 bytes is
    // therefore recorded as 1024 for a bridge and as 1000 for an ARM interface.
    const quint32 length = quint32(mImage.size());
    // The checksum field is zeroed and the length stored before summing, so the sum covers the new
    // length and no old checksum. For a bridge the finished image then adds up to 0xFFFFFFFF,
    // because the field holds the complement of the sum of the rest.
    qToLittleEndian<quint32>(0, Bytes(mImage, headerAt));
    qToLittleEndian<quint32>(length, Bytes(mImage, headerAt + 4));
    quint32 sum = 0;
    if (bridge) {
        sum = WordSum(mImage);
    } else {
        for (char c : std::as_const(mImage))
            sum += quint8(c);
    }
    qToLittleEndian<quint32>(~sum, Bytes(mImage, headerAt));

    Report(0);
    // Rounds up, so a partly used last sector is erased too: 10000 bytes take 3 sectors.
    const int sectors = int((length + sSector - 1) / sSector);
    for (int i = 0; i < sectors; ++i) {
        const quint32 address = base + quint32(i) * sSector;
        if (!mDriver->EraseFlashSector(long(address))) {
            if (bridge)
                qDebug("WriteFirmwareToUsbBridge: Erase failed at addr=%08x", address);
            return Fail(EraseFailed);
        }
        Report(25LL * i / sectors);
    }
    // Gives the page loop whole pages now that length and checksum are settled. The padding stays
    // inside the erased range, since sectors consist of whole pages.
    if (!bridge)
        PadTo(mImage, sPage);

    const int pages = mImage.size() / sPage;
    QByteArray back(sPage, '\0');
    for (int page = 0; page < pages; ++page) {
        const int offset = page * sPage;
        const quint32 address = base + quint32(offset);
        if (!mDriver->WriteFlash(mImage.constData() + offset, long(address), sPage)) {
            if (bridge)
                qDebug("WriteFirmwareToUsbBridge: Program failed at addr=%08x", address);
            return Fail(WriteFailed);
        }
        // Wipes the previous page, so bytes that a read leaves untouched show up as 0xFF and not
        // as old data.
        back.fill(char(0xFF));
        int received = 0;
        const bool read = bridge ? mDriver->ReadFirmware(sPage, long(address), Bytes(back))
                                 : mDriver->ReadFlash(back.data(), long(address), sPage, &received);
        if (!read) {
            if (bridge)
                qDebug("WriteFirmwareToUsbBridge: Read failed at addr=%08x", address);
            return Fail(ReadFailed);
        }
        if (back != mImage.mid(offset, sPage)) {
            if (bridge) {
                qDebug("WriteFirmwareToUsbBridge: Verify failed at addr=%08x", address);
                qDebug() << "expected" << Hex(mImage.mid(offset, sPage));
                qDebug() << "read" << Hex(back);
            }
            return Fail(VerifyFailed);
        }
        // Erasing fills the first 25 points and programming the other 75: page 4 of 8 reports 25 +
        // 37 = 62. The full 100 waits until the code has been started.
        Report(25 + 75LL * page / pages);
    }
    // Reached only when the pages have all read back equal, so a failed comparison never starts
    // the new code.
    if (!mDriver->ExecuteCode(0))
        return Fail(LoadFailed);
    Report(100);
    mLastError = NoError;
    return true;
}

// --- PSoC rows -----------------------------------------------------------------------------------

bool QuadrelProgrammer::WriteFirmwareToPSoCDevice() {
    if (!mDriver)
        return Fail(NoDriver);
    const int size = mImage.size();
    if (size <= sPage)
        return Fail(BadSize);
    Report(0);
    // The image starts with flash row 96, where the application begins.
    constexpr int rowSize = 288;
    for (int r = 0; r < size / rowSize; ++r) {
        const int row = 96 + r;
        // The row number is split by 256. The first row, 96, is passed as 0 and 96; r = 160 is row
        // 256 and is passed as 1 and 0.
        if (!mDriver->WritePSOCFlashFast(row / 256, row % 256, rowSize, mImage.constData() + r * rowSize))
            return Fail(WriteFailed);
        Report(25 + (75LL * rowSize * r) / size);
    }
    // The rows are not read back one by one; this check stands in for that and must pass before
    // the code is started.
    if (!mDriver->IsFirmwareValid())
        return Fail(VerifyFailed);
    if (!mDriver->ExecuteCode(0))
        return Fail(LoadFailed);
    Report(100);
    mLastError = NoError;
    return true;
}

// --- The Trekkon's flash -------------------------------------------------------------------------

bool QuadrelProgrammer::WriteTrekkonFirmwareToFlash() {
    if (!mDriver)
        return Fail(NoDriver);
    const int size = mImage.size();
    if (size == 0)
        return Fail(BadSize);
    Report(5);
    // Results of the display calls are ignored throughout, so trouble with the display does not
    // stop an update.
    mDriver->WriteLCD(0, "Erasing", 0);
    if (!mDriver->EraseFlash())
        return Fail(EraseFailed);

    // The erase runs on after the request returns: wait for the first byte to read blank twice.
    bool erased = false;
    // Up to 40 rounds with half a second between them, about 20 seconds in all. A failed or short
    // read counts as not erased yet and is simply tried again.
    for (int k = 0; k < 40 && !erased; ++k) {
        const QByteArray shown = QByteArray::number(100 * k / 14) + "%  ";
        mDriver->WriteLCD(16, shown.constData(), 0);
        quint8 first = 0, second = 0;
        int received = 0;
        const bool read1 = mDriver->ReadFlash(&first, 0, 1, &received) && received == 1;
        const bool read2 = mDriver->ReadFlash(&second, 0, 1, &received) && received == 1;
        erased = read1 && read2 && first == 0xFF && second == 0xFF;
        if (!erased) {
            OrvekFirmwareWait::Sleep(500);
            Report(5 + k);
        }
    }
    if (!erased)
        return Fail(TimedOut);
    if (!ClearRam())
        return Fail(ClearFailed);
    Report(25);
    mDriver->WriteLCD(0, "Program", 0);

    constexpr int bank = 0x4000;
    QByteArray blank, back;
    // Bit n of the mask stands for the 16 KB starting at n * 0x4000. With mask 0x5 the loop writes
    // bank 0, jumps from 0x4000 to 0x8000 and continues with bank 2. A bank is exactly four
    // sectors, so no piece runs over into a bank whose bit is clear.
    for (int offset = 0; offset < size;) {
        if (!(mBankMask & (1 << (offset / bank)))) {
            offset = (offset / bank + 1) * bank; // a bank the image does not hold is left alone
            continue;
        }
        const int length = std::min(sSector, size - offset);
        const QByteArray shown = QByteArray::number(100LL * offset / size) + "%  ";
        mDriver->WriteLCD(16, shown.constData(), 0);
        blank.resize(length);
        int received = 0;
        if (!mDriver->ReadFlash(blank.data(), offset, length, &received) || received != length)
            return Fail(ReadFailed);
        // Programming flash only turns ones into zeros, so leftover data would spoil the result.
        // This stops before the current piece is written.
        if (blank.count(char(0xFF)) != length)
            return Fail(NotBlank);
        if (!mDriver->WriteFlash(mImage.constData() + offset, offset, length))
            return Fail(WriteFailed);
        back.resize(length);
        if (!mDriver->ReadFlash(back.data(), offset, length, &received) || received != length)
            return Fail(ReadFailed);
        if (back != mImage.mid(offset, length))
            return Fail(VerifyFailed);
        Report(25 + 75LL * offset / size);
        offset += length;
    }
    Report(100);
    mDriver->WriteLCD(0, "Success!", 0);
    mDriver->WriteLCD(16, "     ", 0);
    mLastError = NoError;
    return true;
}

// --- The VYX logger's staged copies --------------------------------------------------------------

bool QuadrelProgrammer::WriteTrekkonVYXMSP430Firmware() {
    return WriteStaged(Staged::PowerManager, true);
}

bool QuadrelProgrammer::WriteFPGAConfigDataToVYX() {
    return WriteStaged(Staged::Fpga, true);
}

bool QuadrelProgrammer::WriteTrekkonVYXFirmwareToFlash(bool verify) {
    return WriteStaged(Staged::MainFlash, verify);
}

// Runs the three staged copies: load the image into RAM at sVyxStagingRam, compare it there, ask
// the logger to copy it to its target and poll until that ends. The verify flag matters for the
// main flash only, where it switches both the staging comparison and the final one; the other
// kinds compare the staged data whatever the flag says.
bool QuadrelProgrammer::WriteStaged(Staged kind, bool verify) {
    if (!mDriver)
        return Fail(NoDriver);
    const bool main = kind == Staged::MainFlash;
    const qint64 n = mImage.size();
    const qint64 limit = kind == Staged::PowerManager ? 32767 : kind == Staged::Fpga ? 0x7FFFF : 0x7FFFFF;
    if (n < 1 || n > limit)
        return Fail(BadSize);

    // Weights of the phases in the progress: load L, copy C and the wait for the copy to start S.
    qint64 c = 2, L = 0, C = 0, S = 100;
    if (kind == Staged::Fpga) {
        // The divisor c adds up the estimated phases, and L, C and S are their shares in percent.
        // For an FPGA image of 320000 bytes c is 5 + 15 + 6 = 26, which gives L 19, C 23 and S 19.
        c = 5 + 3 * (n / 64000) + n / 50000;
        L = 100 * (n / 64000) / c;
        C = 100 * (n / 50000) / c;
        S = 500 / c;
    } else if (main) {
        // The wait for the start outweighs the rest here. At 1000000 bytes c is 120 + 15 + 10 =
        // 145, which gives L 10, C 6 and S 82.
        c = 120 + n / 64000 + n / 100000;
        L = 100 * (n / 64000) / c;
        C = 100 * (n / 100000) / c;
        S = 12000 / c;
    }
    // Each unfinished poll is followed by a one-second pause, so these are roughly seconds: 180 to
    // start and 200 to copy for the main flash, 15 and 40 for the others.
    const int startPolls = main ? 180 : 15;
    const int copyPolls = main ? 200 : 40;

    Report(0);
    for (qint64 offset = 0; offset < n; offset += sSector) {
        const int length = int(std::min<qint64>(sSector, n - offset));
        if (!mDriver->LoadFirmware(length, long(sVyxStagingRam + quint32(offset)), Bytes(mImage, int(offset))))
            return Fail(StagedLoadFailed);
        Report(offset * L / n);
    }
    // Comparing the staged data first catches a bad transfer while the target is still untouched.
    if (verify || !main) {
        QByteArray back;
        for (qint64 offset = 0; offset < n; offset += sSector) {
            const int length = int(std::min<qint64>(sSector, n - offset));
            back.fill('\0', length);
            if (!mDriver->ReadFirmware(length, long(sVyxStagingRam + quint32(offset)), Bytes(back)))
                return Fail(StagedReadFailed);
            if (back != mImage.mid(int(offset), length))
                return Fail(VerifyFailed);
            Report(main ? offset * L / n : L + offset * L / n);
        }
    }

    const quint32 copyLength = quint32(n) + 4;
    // The destination comes first, then source and length. The main flash address, 0x10000000, is
    // also where the final comparison reads, so the two must change together.
    const bool started = kind == Staged::PowerManager ? mDriver->CopyRamToVYXMSP430(0x8000, sVyxStagingRam, copyLength)
                         : kind == Staged::Fpga       ? mDriver->CopyRamToFPGA(0, sVyxStagingRam, copyLength)
                                                      : mDriver->CopyRamToFlash(0x10000000, sVyxStagingRam, copyLength);
    if (!started)
        return Fail(EraseFailed);

    // The logger copies on its own: 0x7FFFFFFF until it starts, then the bytes left, 0 when done.
    int status = 0x7FFFFFFF;
    // Any status other than 0x7FFFFFFF ends this wait. A copy that is already done reports 0,
    // passes through, and is confirmed by the first poll of the next loop.
    for (int k = 0; k < startPolls && status == 0x7FFFFFFF; ++k) {
        if (!mDriver->GetCopyStatus(&status) || status < 0)
            return Fail(EraseFailed);
        if (status == 0x7FFFFFFF) {
            // S is spread over 120 polls for the main flash and 5 for the others, fewer than the
            // loop allows; when a start takes longer, Report caps whatever goes past 100.
            Report(main ? L + k * S / 120 : 2 * L + k * S / 5);
            OrvekFirmwareWait::Sleep(1000);
        }
    }
    if (status == 0x7FFFFFFF)
        return Fail(TimedOut);
    bool done = false;
    for (int k = 0; k < copyPolls && !done; ++k) {
        if (!mDriver->GetCopyStatus(&status) || status < 0)
            return Fail(ReadFailed);
        done = status == 0;
        if (!done) {
            // The requested length is n + 4, so the bytes left can exceed n at first: for 10000
            // bytes a status of 10004 would give -4. The lower bound keeps progress from slipping
            // back.
            const qint64 copied = std::max<qint64>(0, n - status);
            Report((main ? L : 2 * L) + S + copied * C / n);
            OrvekFirmwareWait::Sleep(1000);
        }
    }
    // A copy that never finished leaves the target half written: that is no success.
    if (!done)
        return Fail(TimedOut);

    // A status of 0 only tells that the copy ended; this reads the flash itself.
    if (main && verify) {
        QByteArray back;
        for (qint64 offset = 0; offset < n; offset += sSector) {
            const int length = int(std::min<qint64>(sSector, n - offset));
            back.fill('\0', length);
            if (!mDriver->ReadFirmware(length, long(0x10000000u + quint32(offset)), Bytes(back)))
                return Fail(StagedReadFailed);
            if (back != mImage.mid(int(offset), length))
                return Fail(VerifyFailed);
            Report(2 * L + S + C + offset * L / n);
        }
    }
    Report(100);
    mLastError = NoError;
    return true;
}

// --- Surgetrak -----------------------------------------------------------------------------------

bool QuadrelProgrammer::WriteSurgetrakFirmwareToFlash() {
    if (!mDriver)
        return Fail(NoDriver);
    const int size = mImage.size();
    if (size < 1 || size > 0x2FFFF)
        return Fail(BadSize);
    Report(0);
    // Only the upper part goes through RAM; the device copies it into its flash itself.
    constexpr int first = 0x18000;
    QByteArray back;
    // The image offset doubles as the RAM address. An image of 0x20000 bytes sends eight sectors,
    // from 0x18000 up to the one at 0x1F000.
    for (int offset = first; offset < size; offset += sSector) {
        const int length = std::min(sSector, size - offset);
        if (!mDriver->WriteRam(mImage.constData() + offset, offset, length))
            return Fail(WriteFailed);
        back.fill('\0', length);
        int received = 0;
        if (!mDriver->ReadRam(back.data(), offset, length, &received) || received != length)
            return Fail(ReadFailed);
        if (back != mImage.mid(offset, length))
            return Fail(VerifyFailed);
        Report(95LL * (offset - first) / (size - first));
    }
    // Source and length are both 0x18000, so RAM up to 0x2FFFF is copied whatever the image size.
    // That spans the largest image the size check admits.
    if (!mDriver->CopyRamToFlash(0x100000, first, first))
        return Fail(EraseFailed);
    Report(100);
    mLastError = NoError;
    return true;
}

// --- The universal interface's configuration memory ----------------------------------------------

bool QuadrelProgrammer::WriteFirmwareToUX930ConfigEeprom() {
    if (!mUX930Driver)
        return Fail(NoDriver);
    if (mImage.isEmpty())
        return Fail(BadSize);
    PadTo(mImage, 4);
    const int size = mImage.size();
    // Computed over the padded image and handed to the copy call below, not stored in the image as
    // the headered targets do. Length and checksum must describe the same padded bytes.
    const quint32 checksum = ~WordSum(mImage);
    const quint32 address = mUX930Driver->AllocMemory(quint32(size) + 100);
    if (address == 0)
        return Fail(AllocFailed);
    qDebug("Copying new firmware to the 930/640");
    for (int offset = 0; offset < size; offset += sSector) {
        const int length = std::min(sSector, size - offset);
        bool written = false;
        // Each piece gets up to five tries, so a single failed write does not end the update.
        for (int attempt = 0; attempt < 5 && !written; ++attempt)
            written = mUX930Driver->WriteMemory(address + quint32(offset), mImage.constData() + offset, length);
        if (!written)
            return Fail(LoadFailed);
        Report(80LL * offset / size);
    }
    OrvekFirmwareWait::Sleep(1000);
    if (!mUX930Driver->CopyRamToSerialFlash(address, 0, quint32(size), checksum)) {
        qDebug("Failed to copy UX640/UX930 firmware data to EEPROM");
        return Fail(EraseFailed);
    }
    // An answer to the version request is taken as the sign that the copy has ended; the numbers
    // themselves are not compared. Twenty tries a second apart allow about 20 seconds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int major = 0, minor = 0, build = 0;
        if (mUX930Driver->GetFirmwareVersion(major, minor, build)) {
            Report(100);
            mUX930Driver->ReconfigureFpga();
            mLastError = NoError;
            return true;
        }
        qDebug("Waiting for UX640/UX930 to finish writing main firmware to config EEPROM");
        OrvekFirmwareWait::Sleep(1000);
    }
    qDebug("UX640/UX930 timed out while waiting for main firmware to finish writing");
    return false;
}

// --- Bluetooth LE modules ------------------------------------------------------------------------

bool QuadrelProgrammer::WriteFirmwareToBleModule() {
    Report(0);
    if (!mBleDriver) {
        qDebug("WriteFirmwareToBleModule: No driver specified");
        return Fail(NoDriver);
    }
    if (mImage.isEmpty()) {
        qDebug("WriteFirmwareToBleModule: No firmware specified");
        return Fail(BadSize);
    }
    PadTo(mImage, 4);
    // A header of four little-endian words goes before the image: magic, zero, image length and
    // complemented word sum. Length and sum cover the padded image without the header, so 1001
    // bytes are recorded as 1004 and 1020 are sent.
    QByteArray data(16, '\0');
    qToLittleEndian<quint32>(sBleImageMagic, Bytes(data, 0));
    qToLittleEndian<quint32>(0, Bytes(data, 4));
    qToLittleEndian<quint32>(quint32(mImage.size()), Bytes(data, 8));
    qToLittleEndian<quint32>(~WordSum(mImage), Bytes(data, 12));
    data += mImage;
    const int total = data.size();

    // Counts the header as well: an image of exactly 8192 bytes makes 8208, so a third sector is
    // erased.
    const int blocks = (total + sSector - 1) / sSector;
    for (int i = 0; i < blocks; ++i) {
        if (!mBleDriver->EraseFlash(quint32(i) * sSector, sSector, 0)) {
            qDebug("WriteFirmwareToBleModule: Erase failed at addr 0x%08x", unsigned(i) * sSector);
            mBleDriver->SetEventHandler(nullptr);
            return Fail(EraseFailed);
        }
        Report(10LL * i / blocks);
    }
    // At least 1, because a burst of zero would keep the loop below from advancing.
    const int burst = std::max(1, mBleDriver->GetRecommendedBurstSize(false));
    for (int offset = 0; offset < total; offset += burst) {
        const int length = std::min(burst, total - offset);
        // The first call brings the burst into the module's RAM and the second moves it to flash
        // at this offset. Only the second carries the flash address, so the calls must stay paired
        // and in this order.
        if (!mBleDriver->DoBurstWriteTransfer(data.constData() + offset, length)) {
            qDebug("Failed to send burst of %d bytes of data to RAM", length);
            mBleDriver->SetEventHandler(nullptr);
            return false;
        }
        if (!mBleDriver->XferBurstRam(false, 1, quint32(offset), length, nullptr)) {
            qDebug("Failed to copy burst of %d bytes of data to flash addr 0x%06d", length, offset);
            mBleDriver->SetEventHandler(nullptr);
            return false;
        }
        Report(10 + 80LL * (offset + length) / total);
    }
    if (!mBleDriver->InstallFirmware(0)) {
        qDebug("WriteFirmwareToBleModule: Install failed");
        return false;
    }
    // Ten one-second steps follow the accepted install request and carry progress from 91 to 100;
    // the module is not queried meanwhile.
    for (int p = 91; p <= 100; ++p) {
        OrvekFirmwareWait::Sleep(1000);
        Report(p);
    }
    mLastError = NoError;
    return true;
}

// Programs the module through its boot loader: mDriver switches and resets the hardware, while the
// loader speaks the boot protocol over the same USB driver. The steps depend on each other, from
// baud detection and ping through erase and download to the data.
bool QuadrelProgrammer::WriteFirmwareToBleModuleViaBootloader(bool alternateBoot) {
    if (!mDriver) {
        qDebug("WriteFirmwareToBleModuleViaBootloader: No driver specified");
        return false;
    }
    if (mImage.isEmpty()) {
        qDebug("WriteFirmwareToBleModuleViaBootloader: No firmware specified");
        return false;
    }
    CC26xxBootloader loader;
    loader.mDriver = mDriver->GetUsbDriver();
    Report(0);
    if (!mDriver->GoBootLoader(alternateBoot ? 1 : 2)) {
        qDebug("Failed to reset BLE module");
        return false;
    }
    OrvekFirmwareWait::Sleep(500);
    if (!loader.AutoBaudDetect()) {
        // The first failed detection is answered with one hardware reset and a second try; only
        // the second failure gives up.
        qDebug("Warning: could not auto-set baud rate after blank device reset");
        if (!mDriver->ResetHardware()) {
            qDebug("Failed to reset BLE module");
            return false;
        }
        OrvekFirmwareWait::Sleep(500);
        if (!loader.AutoBaudDetect()) {
            qDebug("Failed to auto-set baud rate");
            return false;
        }
    }
    if (!loader.Ping()) {
        qDebug("Warning: Failed to ping device after force boot mode");
        return false;
    }
    // Up to here the module's flash is unchanged. From the erase on, a failure leaves it without a
    // complete image.
    if (!loader.BankErase()) {
        qDebug("Failed to erase device flash");
        return false;
    }
    const int size = mImage.size();
    if (!loader.Download(0, size)) {
        qDebug("Failed to prep for download");
        return false;
    }
    // Download returning true tells that the command went through; the status tells whether the
    // boot loader accepted the address and length.
    const int status = loader.GetStatus();
    if (status != CC26xxBootloader::sStatusSuccess) {
        qDebug("Status 0x%02x from prep for download", status & 0xFF);
        return false;
    }
    constexpr int piece = 128;
    // The pieces carry no address, since Download has set the start and the total, so they must go
    // out in order and without gaps. An image of 300 bytes goes as 128, 128 and 44.
    for (int offset = 0; offset < size; offset += piece) {
        const int length = std::min(piece, size - offset);
        if (!loader.SendData(mImage.constData() + offset, length)) {
            qDebug("Failed to send %d bytes of data to addr 0x%08x", length, unsigned(offset));
            return false;
        }
        Report(100LL * offset / size);
    }
    // The reset takes the module out of its boot loader, so it has to come after the last piece.
    if (!mDriver->ResetHardware()) {
        qDebug("Failed to reset the BLE module");
        return false;
    }
    Report(100);
    mLastError = NoError;
    return true;
}
