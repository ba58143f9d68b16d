#pragma once

#include "base/threads/ZCallback.h"

#include <QTimer>

// The Qt timer behind a ZTimer: on each expiry it runs its callback instead of emitting timeout().
// Created without a Qt parent; belongs to the thread that creates it.
class _TimerQT : public QTimer {
public:
    _TimerQT(const ZCallback &callback, bool singleShot);
    ~_TimerQT() override;

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    ZCallback mCallback;
};
