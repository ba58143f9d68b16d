#pragma once

#include <QtGlobal>

// The wall-clock time and a sleep of the calling thread. Thread-safe.
class ZSystemUtility {
public:
    ZSystemUtility() = delete;

    // Milliseconds since 1 January 1970 by the system clock; follows changes of the clock.
    static qint64 GetTickCountMilliseconds();
    // Suspends the calling thread for `ms` milliseconds; 0 returns at once.
    static void SleepMilliseconds(unsigned int ms);
};
