#pragma once

#include <QString>

#include <sys/time.h>

// A stopwatch with millisecond results and a text form for logs, used to measure drawing, device
// exchanges and similar spans. Times at or below the threshold are written as "LESS THAN TOI".
// No lock: it belongs to one thread at a time.
class ZHighResolutionTimer {
public:
    ZHighResolutionTimer();
    ZHighResolutionTimer(bool startNow, const QString &name, double threshold, bool logOnDestruction);
    ~ZHighResolutionTimer();

    void StartTimer();
    void StopTimer();
    bool IsRunning() const { return mRunning; }

    // Milliseconds from the start to now (while running) or to the stop; 0 for a timer that was
    // never started.
    double GetElapsedTimeInMs() const;
    QString GetElapsedTimeInMsText(bool withTimeStamp, bool unitsInParentheses) const;

    // Milliseconds since 1 January 1970 by the system clock, with the microseconds as fraction.
    static double GetCurrentTimeInMs();

private:
    static timeval Now();

    bool mLogOnDestruction = false;
    QString mName;
    bool mRunning = false;
    double mThreshold = 0.0; // milliseconds
    timeval mStartTime{0, 0};
    timeval mStopTime{0, 0};
};
