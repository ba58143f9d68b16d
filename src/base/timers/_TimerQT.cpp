#include "base/timers/_TimerQT.h"

#include <QTimerEvent>

_TimerQT::_TimerQT(const ZCallback &callback, bool singleShot)
    : mCallback(callback) {
    setSingleShot(singleShot);
}

_TimerQT::~_TimerQT() = default;

void _TimerQT::timerEvent(QTimerEvent *e) {
    if (e->timerId() != timerId())
        return; // not the running timer (stopped or restarted meanwhile)
    // A single-shot timer is inactive before its subscribers run, so they may start it again.
    if (isSingleShot())
        stop();
    mCallback.Invoke();
}
