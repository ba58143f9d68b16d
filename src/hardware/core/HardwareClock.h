#pragma once

#include <QtGlobal>

// The hardware layer's "now" in milliseconds, for its background deadline and keep-alive
// schedule: monotonic, so a change of the wall clock neither ends the background activity early
// nor stalls it. Tests install a source of their own.
class HardwareClock {
public:
    using Source = quint64 (*)();

    HardwareClock() = delete;

    static quint64 NowMs();
    // Null restores the monotonic clock.
    static void SetSource(Source source);
};
