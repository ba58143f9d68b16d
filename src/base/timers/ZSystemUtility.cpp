#include "base/timers/ZSystemUtility.h"

#include <chrono>
#include <thread>

#include <sys/time.h>

qint64 ZSystemUtility::GetTickCountMilliseconds() {
    timeval now{0, 0};
    gettimeofday(&now, nullptr);
    return static_cast<qint64>(now.tv_sec) * 1000 + static_cast<qint64>(now.tv_usec) / 1000;
}

void ZSystemUtility::SleepMilliseconds(unsigned int ms) {
    // Counted in milliseconds, so that long sleeps do not wrap around as microseconds in 32 bits.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
