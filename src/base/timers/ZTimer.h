#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZLifetimeGuard.h"
#include "base/timers/TimerRepeat.h"

#include <memory>

class _TimerQT;
class ZTimerElapsedEventArgs;

// A periodic or single-shot timer that announces each expiry through Elapsed. It belongs to the
// thread that constructs it: it expires only while that thread's event loop runs, and is started,
// stopped and re-timed from that thread. Subscribers may stop, restart, re-time or delete the timer
// from their handlers.
class ZTimer {
public:
    explicit ZTimer(TimerRepeat::Enum repeat);
    ZTimer(const ZTimer &) = delete;
    ZTimer &operator=(const ZTimer &) = delete;
    ~ZTimer();

    // Starts, or restarts, the timer with its interval.
    void Start();
    void Stop();
    void SetInterval(int ms);

    int GetInterval() const;
    bool IsActive() const;

    // The target of the Qt timer's callback.
    void OnTimerEvent();

    ZEvent<ZTimer &, ZTimerElapsedEventArgs &> Elapsed;

private:
    std::unique_ptr<_TimerQT> mTimer;
    ZLifetimeGuard mLifetime;
};
