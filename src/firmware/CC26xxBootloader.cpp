/*
 * Builds bootloader command packets for the chip and carries them over USB vendor requests. Each
 * command fills the one shared buffer with size, command byte and arguments, and DoCmd adds the
 * checksum, sends it and, if asked, reads an answer into the same buffer. A driver has to be set
 * first.
 */
#include "firmware/CC26xxBootloader.h"

#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr int sRequest = 0xFB;
constexpr int sIndex = 0x3200;

// Most significant byte first: 0x00012000 is stored as 00 01 20 00.
void PutBigEndian(quint8 *at, quint32 value) {
    at[0] = quint8(value >> 24);
    at[1] = quint8(value >> 16);
    at[2] = quint8(value >> 8);
    at[3] = quint8(value);
}

} // namespace

CC26xxBootloader::CC26xxBootloader() : mBuffer(new quint8[sBufferSize]()) {}

CC26xxBootloader::~CC26xxBootloader() = default;

bool CC26xxBootloader::AutoBaudDetect() {
    // The two sync bytes go bare: no size, no checksum.
    mBuffer[0] = 0x55;
    mBuffer[1] = 0x55;
    return DoCmd(2, false);
}

bool CC26xxBootloader::Ping() {
    mBuffer[0] = 3;
    // Byte 1 is left for DoCmd, which puts the checksum there.
    mBuffer[2] = 0x20;
    return DoCmd(3, false);
}

bool CC26xxBootloader::Download(int address, int size) {
    // Size, checksum and command take 3 bytes, address and size 4 each, 11 in all.
    mBuffer[0] = 11;
    mBuffer[2] = 0x21;
    PutBigEndian(mBuffer.get() + 3, quint32(address));
    PutBigEndian(mBuffer.get() + 7, quint32(size));
    return DoCmd(11, false);
}

int CC26xxBootloader::GetStatus() {
    mBuffer[0] = 3;
    mBuffer[2] = 0x23;
    // The answer has replaced the request, so byte 2 now holds the status. It ranges from 0 to
    // 255, which keeps -1 distinct as failure.
    if (!DoCmd(3, true) || mReceived < 3)
        return -1;
    return mBuffer[2];
}

bool CC26xxBootloader::SendData(const void *data, int length) {
    if (length < 0 || length > sMaxDataLength || (length > 0 && !data)) {
        qDebug("CC26xxBootloader::SendData: %d bytes do not fit a packet", length);
        return false;
    }
    // The size byte counts the whole packet: 10 data bytes give 13.
    mBuffer[0] = quint8(length + 3);
    mBuffer[2] = 0x24;
    if (length > 0)
        memcpy(mBuffer.get() + 3, data, size_t(length));
    return DoCmd(length + 3, false);
}

bool CC26xxBootloader::BankErase() {
    mBuffer[0] = 3;
    mBuffer[2] = 0x2C;
    return DoCmd(3, false);
}

bool CC26xxBootloader::DoCmd(int length, bool expectAnswer) {
    if (!mDriver) {
        qDebug("CC26xxBootloader::DoCmd: No driver specified");
        return false;
    }
    if (length < 0 || length > sBufferSize)
        return false;
    // Sums from the command byte on, keeping the low 8 bits. The 2 byte sync is skipped, or its
    // second byte would be overwritten.
    if (length >= 3) {
        unsigned sum = 0;
        for (int i = 2; i < length; ++i)
            sum += mBuffer[i];
        mBuffer[1] = quint8(sum);
    }
    // The value tells the interface's firmware whether to collect an answer from the chip.
    if (!mDriver->VendorRequestOut(sRequest, expectAnswer ? 1 : 0, sIndex, mBuffer.get(), length)) {
        qDebug("CC26xxBootloader::DoCmd: Failed to send request");
        return false;
    }
    mReceived = 0;
    if (!expectAnswer)
        return true;
    if (!mDriver->VendorRequestIn(sRequest, 0, sIndex, mBuffer.get(), sBufferSize, &mReceived)) {
        qDebug("CC26xxBootloader::DoCmd: Failed to read response");
        return false;
    }
    // An answer too short to hold a size, a checksum and a byte of payload is no answer.
    if (mReceived < 3) {
        qDebug("CC26xxBootloader::DoCmd: Short response of %d bytes", mReceived);
        return false;
    }
    unsigned sum = 0;
    for (int i = 2; i < mReceived; ++i)
        sum += mBuffer[i];
    // Only the low byte counts: a sum of 0x1F3 matches a checksum of 0xF3.
    if ((sum & 0xFF) != mBuffer[1]) {
        qDebug("CC26xxBootloader::DoCmd: Checksum failed: %04x/%04x", sum, unsigned(mBuffer[1]));
        return false;
    }
    return true;
}
