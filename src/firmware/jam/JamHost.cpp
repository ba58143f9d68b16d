/*
 * Feeds the Jam player's JTAG bits to the USB driver and turns block transfers into progress
 * reports. Run refuses a program with a bad CRC, resets the run's counters and starts JAMmain; the
 * player then calls back into the jam_ methods. Those share mOk, which both gates each driver
 * request and decides Run's result together with the player's return value.
 */
#include "firmware/jam/JamHost.h"

#include "firmware/OrvekFirmwareDevice.h"
#include "firmware/OrvekFirmwareWait.h"

#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QDebug>
#include <QFile>
#include <QThread>

int CJamCommon::jam_jtag_io(int tms, int tdi, int) {
    bool tdo = false;
    // After a failure tdo stays false, so the player reads 0 for the bits it still asks for.
    if (mOk && mDriver)
        mOk = mDriver->SendJTAGBit(tms != 0, tdi != 0, &tdo);
    Pause();
    return tdo ? 1 : 0;
}

void CJamCommon::jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo) {
    if (mOk && mDriver) {
        mOk = mDriver->SendJTAGBits(count, tms, tdi, tdo);
        // Run zeroes mBlockCount but not mLastPercent, so the first block of a run clears it here.
        if (mBlockCount == 0)
            mLastPercent = 0;
        const int percent = mExpectedBlocks > 0 ? (mBlockCount + 1) * 100 / mExpectedBlocks : 100;
        ++mBlockCount;
        // With 820 blocks expected, block 50 gives 6 and is the first one reported; the next
        // report is 12, at block 99.
        if (percent > mLastPercent + 5) {
            if (mDevice)
                mDevice->OnProgrammerPercent(percent);
            mLastPercent = percent;
        }
    }
    Pause();
}

void CJamCommon::Pause() { OrvekFirmwareWait::Sleep(1); }

CJam::CJam(OrvekFirmwareDevice *device, QuadrelDriver *driver) {
    mDevice = device;
    mDriver = driver;
}

bool CJam::Run(const char *action, const QString &path) {
    // A program whose CRC statement does not match was damaged: clocking it into the logic could
    // leave the device unusable, so it is not run at all.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() < sMaxCheckedProgram) {
        QByteArray program = file.readAll();
        unsigned short expected = 0, actual = 0;
        if (jam_check_crc(program.data(), long(program.size()), &expected, &actual) == JAMC_CRC_ERROR) {
            qDebug("CJam::Run: CRC mismatch in %s: expected %04X, actual %04X", qUtf8Printable(path), expected,
                   actual);
            return false;
        }
    }
    mOk = true;
    mBlockCount = 0;
    mExpectedBlocks = 820;
    // JAMmain gets writable strings, so these arrays own the copies until it returns.
    QByteArray exe("exe"), actionArg(action), pathArg = path.toLatin1();
    char *argv[] = {exe.data(), actionArg.data(), pathArg.data(), nullptr};
    const int result = JAMmain(3, argv);
    return result == 0 && mOk;
}

int CJam::jam_jtag_io(int tms, int tdi, int readTdo) { return CJamCommon::jam_jtag_io(tms, tdi, readTdo); }

void CJam::jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo) {
    CJamCommon::jam_jtag_block_io(count, tms, tdi, tdo);
}

void CJam::jam_delay(long microseconds) {
    if (microseconds > 0)
        QThread::usleep(static_cast<unsigned long>(microseconds));
}
