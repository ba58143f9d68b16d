#pragma once

#include "devicecomm/ble/IBLEScanner.h"

// The scanner over a BLED112 USB dongle: a process-wide singleton created on first use.
class BLEDScanner : public IBLEScanner {
public:
    using Factory = BLEDScanner *(*)();

    // The dongle scanner; null when this system offers none.
    static BLEDScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the real one.
    static void SetFactory(Factory factory);

    static BLEDScanner *sInstance;
};
