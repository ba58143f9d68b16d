/*
 * Sleeps the calling thread, or hands the wait to the replacement function held in one
 * process-wide slot; waits of zero or less return before either.
 */
#include "firmware/OrvekFirmwareWait.h"

#include <QThread>

namespace {

std::function<void(int)> &Sleeper() {
    static std::function<void(int)> sleeper;
    return sleeper;
}

} // namespace

void OrvekFirmwareWait::Sleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    if (const std::function<void(int)> &sleeper = Sleeper())
        sleeper(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void OrvekFirmwareWait::SetSleeper(std::function<void(int)> sleeper) {
    Sleeper() = std::move(sleeper);
}
