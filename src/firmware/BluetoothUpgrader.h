#pragma once

#include "base/events/ZEvent.h"

#include <cstdio>

class QuadrelDriver;

// Opens a Bluetooth classic module's firmware file and drains the interface's serial FIFO that
// leads to the module. No transfer protocol for the module exists, so DoUpgrade refuses rather
// than claim an upgrade it did not make. Lives on the stack of one update step.
class BluetoothUpgrader {
public:
    static constexpr int sFifoSize = 2048;
    static constexpr int sHeaderSize = 16;

    explicit BluetoothUpgrader(QuadrelDriver *driver = nullptr);
    ~BluetoothUpgrader();
    BluetoothUpgrader(const BluetoothUpgrader &) = delete;
    BluetoothUpgrader &operator=(const BluetoothUpgrader &) = delete;

    void Init(QuadrelDriver *driver);
    // Reads the FIFO three times and forgets what came.
    void Flush();
    // False when the file cannot be opened or is shorter than its header.
    bool OpenFile(const char *path);
    bool DoUpgrade();

    int GetPayloadSize() const { return mPayloadSize; }

    ZEvent<int, ZNullTypelist> Progress;

private:
    void CloseFile();

    char mFifo[sFifoSize] = {};
    QuadrelDriver *mDriver = nullptr; // not owned
    std::FILE *mFile = nullptr;       // owned
    int mPayloadSize = 0;
    int mPosition = 0;
};
