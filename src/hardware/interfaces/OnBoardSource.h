#pragma once

#include "data/core/ZDataDefs.h"

#include <QByteArray>

// One built-in sensor of the computer (the sound input, a light or motion sensor) as the on-board
// interface reads it: started and stopped with sampling, it hands over its newest readings as
// records of the channel's size. The platform layer supplies them; the interface owns them and
// uses them on the hardware layer's polling thread.
class OnBoardSource {
public:
    virtual ~OnBoardSource() = default;

    // The readings since the last fetch, whole records; false when it had nothing to deliver.
    virtual bool FetchNewest(QByteArray &records) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsActive() const = 0;
    // Reopens the device; turnedOff: in the form for a sensor that was turned off.
    virtual bool Reconnect(bool turnedOff) = 0;
    // The sound input's trigger: the whole set, then the spans, then the mode and level.
    virtual bool SetTriggerSettings(double pre, double post, ZData::TriggerMode::Enum mode, double level) {
        Q_UNUSED(pre) Q_UNUSED(post) Q_UNUSED(mode) Q_UNUSED(level)
        return false;
    }
    virtual bool SetTriggerSizes(double pre, double post) {
        Q_UNUSED(pre) Q_UNUSED(post)
        return false;
    }
    virtual bool SetTriggerModeAndLevel(ZData::TriggerMode::Enum mode, double level) {
        Q_UNUSED(mode) Q_UNUSED(level)
        return false;
    }
    // Whether a removable sensor (channel 2's) is present.
    virtual bool IsSensorPresent() const { return true; }
};
