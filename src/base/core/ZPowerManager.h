#pragma once

#include <QString>

namespace PowerMode {
enum Enum {
    Idle = 0,      // experiment control went back to idle
    Recording = 1, // a recording started
    Replaying = 2, // monitoring or replay started
};
} // namespace PowerMode

// The hook through which experiment control asks the platform to stay awake while it records,
// monitors or replays. This platform keeps no such assertion, so requests are accepted and ignored.
class ZPowerManager {
public:
    ZPowerManager() = delete;

    static void SetPowerMode(PowerMode::Enum mode);

    static QString mReasonRecordingText;
    static QString mReasonReplayingText;
};
