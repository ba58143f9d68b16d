#pragma once

// The classic Bluetooth scanner of paired serial-profile devices: a process-wide singleton created
// on first use and destroyed by FreeInstance.
class IBTScanner {
public:
    using Factory = IBTScanner *(*)();

    virtual ~IBTScanner() = default;

    // The scanner; null when this system offers none.
    static IBTScanner *GetInstance();
    static void FreeInstance();
    // Seam for tests; null restores the real one.
    static void SetFactory(Factory factory);
};
