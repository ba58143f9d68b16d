/*
 * Reads the time from an installed source function or, while none is set, from the steady clock; a
 * swap counts from the next call.
 */
#include "hardware/core/HardwareClock.h"

#include <atomic>
#include <chrono>

static std::atomic<HardwareClock::Source> sSource{nullptr};

quint64 HardwareClock::NowMs() {
    if (Source source = sSource.load())
        return source();
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<quint64>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

void HardwareClock::SetSource(Source source) {
    sSource.store(source);
}
