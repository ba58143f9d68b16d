#pragma once

#include "firmware/OrvekFirmwareWait.h"
#include "firmware/QuadrelProgrammer.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZOneArgDelegate.h"

#include <QByteArray>
#include <QList>

// What a programmer reported, in order.
class ProgressLog : public ZEventHandlerHost {
public:
    void Watch(QuadrelProgrammer &programmer) {
        programmer.Progress.AddDelegate(ZOneArgDelegate<ProgressLog, ProgressLog, int>(this, &ProgressLog::On));
    }
    void On(int percent) { mValues << percent; }
    QList<int> mValues;
};

// Replaces the upgrade code's fixed waits for the life of a test and adds them up.
struct NoWaiting {
    NoWaiting() {
        OrvekFirmwareWait::SetSleeper([this](int ms) {
            total += ms;
            ++count;
        });
    }
    ~NoWaiting() { OrvekFirmwareWait::SetSleeper({}); }
    qint64 total = 0;
    int count = 0;
};

// Bytes that differ from offset to offset and from seed to seed.
inline QByteArray Pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    quint32 x = 0x9E3779B9u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}
