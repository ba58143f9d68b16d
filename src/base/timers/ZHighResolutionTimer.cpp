/*
 * Measures spans of wall-clock time with gettimeofday and reports them as milliseconds or as a log
 * text. Starting and stopping only store a time stamp and flip the running flag. The span itself
 * is worked out on request, up to the present while running and up to the stored stop afterwards.
 * The text is built from that result, and the destructor can log it.
 */
#include "base/timers/ZHighResolutionTimer.h"

#include <QDebug>

ZHighResolutionTimer::ZHighResolutionTimer() = default;

ZHighResolutionTimer::ZHighResolutionTimer(bool startNow, const QString &name, double threshold,
                                           bool logOnDestruction)
    : mLogOnDestruction(logOnDestruction)
    , mName(name)
    , mThreshold(threshold) {
    if (startNow)
        StartTimer();
}

ZHighResolutionTimer::~ZHighResolutionTimer() {
    if (mLogOnDestruction)
        qDebug() << GetElapsedTimeInMsText(false, true) + QStringLiteral("\n");
}

void ZHighResolutionTimer::StartTimer() {
    mStartTime = Now();
    mRunning = true;
}

void ZHighResolutionTimer::StopTimer() {
    mStopTime = Now();
    mRunning = false;
}

double ZHighResolutionTimer::GetElapsedTimeInMs() const {
    const timeval end = mRunning ? Now() : mStopTime;
    // The microsecond difference may be negative and then corrects the seconds: from 10 s 900000
    // us to 12 s 100000 us gives 2000 - 800 = 1200 ms.
    return static_cast<double>(end.tv_sec - mStartTime.tv_sec) * 1000.0 +
           static_cast<double>(end.tv_usec - mStartTime.tv_usec) / 1000.0;
}

QString ZHighResolutionTimer::GetElapsedTimeInMsText(bool withTimeStamp, bool unitsInParentheses) const {
    const double elapsed = GetElapsedTimeInMs();
    QString value;
    if (elapsed > mThreshold) {
        value =
            (unitsInParentheses ? QStringLiteral("%1(MS)") : QStringLiteral("%1MS")).arg(elapsed, 0, 'f', 0);
    } else {
        value = (unitsInParentheses ? QStringLiteral("LESS THAN TOI: %1(MS)")
                                    : QStringLiteral("LESS THAN TOI: %1MS"))
                    .arg(mThreshold, 0, 'f', 0);
    }
    // Without a name the value is returned alone, so withTimeStamp has no effect on an unnamed
    // timer.
    if (mName.isEmpty())
        return value;
    if (withTimeStamp)
        return QStringLiteral("%1").arg(GetCurrentTimeInMs(), 0, 'f', 1) + mName + QLatin1Char(' ') + value;
    return mName + QLatin1Char(' ') + value;
}

double ZHighResolutionTimer::GetCurrentTimeInMs() {
    const timeval now = Now();
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

timeval ZHighResolutionTimer::Now() {
    timeval now{0, 0};
    gettimeofday(&now, nullptr);
    return now;
}
