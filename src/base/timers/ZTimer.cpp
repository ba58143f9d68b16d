#include "base/timers/ZTimer.h"

#include "base/threads/ZCallback0.h"
#include "base/timers/ZTimerElapsedEventArgs.h"
#include "base/timers/_TimerQT.h"

ZTimer::ZTimer(TimerRepeat::Enum repeat)
    : mTimer(
          std::make_unique<_TimerQT>(ZCallback(new ZCallback0<ZTimer, ZTimer>(this, &ZTimer::OnTimerEvent)),
                                     repeat == TimerRepeat::Once)) {}

ZTimer::~ZTimer() {
    mTimer->stop();
    if (mLifetime.HasOpenScopes()) {
        // Deleted by one of its own subscribers: the Qt timer is still running our callback, which
        // holds its lock. It is stopped and goes once control is back in the event loop.
        mTimer.release()->deleteLater();
    }
    // Elapsed is destroyed after the Qt timer and removes every subscriber.
}

void ZTimer::Start() {
    mTimer->start();
}

void ZTimer::Stop() {
    mTimer->stop();
}

void ZTimer::SetInterval(int ms) {
    mTimer->setInterval(ms);
}

int ZTimer::GetInterval() const {
    return mTimer->interval();
}

bool ZTimer::IsActive() const {
    return mTimer->isActive();
}

void ZTimer::OnTimerEvent() {
    ZTimerElapsedEventArgs args(mTimer->timerId());
    ZLifetimeGuard::Scope scope(mLifetime);
    Elapsed.Raise(*this, args);
    // Nothing of this object may be touched after the raise: a subscriber may have deleted it.
}
