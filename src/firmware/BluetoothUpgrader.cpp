/*
 * Manages the firmware file and empties the serial FIFO through a driver it borrows. Init binds
 * the driver, closes any open file and flushes, so a file has to be opened after it.
 */
#include "firmware/BluetoothUpgrader.h"

#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QDebug>

BluetoothUpgrader::BluetoothUpgrader(QuadrelDriver *driver) {
    if (driver)
        Init(driver);
}

BluetoothUpgrader::~BluetoothUpgrader() {
    CloseFile();
}

void BluetoothUpgrader::CloseFile() {
    if (mFile)
        std::fclose(mFile);
    mFile = nullptr;
}

void BluetoothUpgrader::Init(QuadrelDriver *driver) {
    mDriver = driver;
    mPosition = 0;
    mPayloadSize = 0;
    CloseFile();
    Flush();
}

void BluetoothUpgrader::Flush() {
    if (!mDriver)
        return;
    // Takes at most 3 * 2048 = 6144 bytes; each read overwrites the one before.
    for (int i = 0; i < 3; ++i) {
        int received = 0;
        mDriver->ReadSerialFifo(mFifo, sFifoSize, &received);
    }
}

bool BluetoothUpgrader::OpenFile(const char *path) {
    CloseFile();
    mPosition = 0;
    mPayloadSize = 0;
    if (!path)
        return false;
    mFile = std::fopen(path, "rb");
    if (!mFile)
        return false;
    long size = -1;
    if (std::fseek(mFile, 0, SEEK_END) == 0)
        size = std::ftell(mFile);
    std::fseek(mFile, 0, SEEK_SET);
    // A failed seek or tell leaves size at -1 and is caught here too. A file of exactly 16 bytes
    // passes with payload 0; the upper bound keeps the size within int.
    if (size < sHeaderSize || size > 0x7FFFFFFFL) {
        CloseFile();
        return false;
    }
    mPayloadSize = int(size - sHeaderSize);
    return true;
}

bool BluetoothUpgrader::DoUpgrade() {
    Progress.Raise(0);
    Flush();
    // Draining the FIFO is all that can be done: the module's own transfer is not available.
    qDebug("BluetoothUpgrader::DoUpgrade: the module firmware transfer is not supported");
    return false;
}
