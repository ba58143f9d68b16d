#pragma once

#include <QtGlobal>

#include <memory>

class UsbDriver;

// Talks to the ROM serial boot loader of the CC26xx Bluetooth LE chip inside one of the maker's
// USB interfaces. Every packet travels in a vendor request (0xFB, index 0x3200) that the
// interface's firmware passes to the chip; the chip's answer comes back on a following IN
// request. Frames packets, adds and checks checksums; when to reset the chip and how to cut an
// image are the programmer's. One object serves one transfer on one thread; the driver is not
// owned and is set before the first command.
class CC26xxBootloader {
public:
    static constexpr int sBufferSize = 256;
    static constexpr int sMaxDataLength = 252; // a longer packet would not fit its size byte
    static constexpr int sStatusSuccess = 0x40;

    CC26xxBootloader();
    ~CC26xxBootloader();
    CC26xxBootloader(const CC26xxBootloader &) = delete;
    CC26xxBootloader &operator=(const CC26xxBootloader &) = delete;

    bool AutoBaudDetect();
    bool Ping();
    // Address and byte count go big-endian.
    bool Download(int address, int size);
    // The status byte the chip answers (0x40 success); -1 when no well-formed answer came.
    int GetStatus();
    bool SendData(const void *data, int length);
    bool BankErase();
    // Sends the first `length` bytes of the buffer and, when asked, reads and checks the answer.
    bool DoCmd(int length, bool expectAnswer);

    const quint8 *Buffer() const { return mBuffer.get(); }

    int mReceived = 0;
    std::unique_ptr<quint8[]> mBuffer; // the outgoing packet, overwritten by the answer
    UsbDriver *mDriver = nullptr;      // not owned
};
