#pragma once

#include "base/events/ZEventArgs.h"

// The argument of ZTimer::Elapsed: the Qt timer id of the expiring timer, -1 when the timer is no
// longer active (a single-shot timer has stopped before its subscribers run).
class ZTimerElapsedEventArgs : public ZEventArgs {
public:
    explicit ZTimerElapsedEventArgs(int timerId);
    ~ZTimerElapsedEventArgs() override;

    int GetTimerId() const { return mTimerId; }

private:
    int mTimerId;
};
