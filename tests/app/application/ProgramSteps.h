#pragma once

#include "base/support/EventLoopHelpers.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <functional>

// What the window tests share when they start the program as main does, several times a process.

// The start-up of main, step for step: the GUI thread is adopted once per process and the QML
// engine, built with the application object, stays for the next start.
inline bool RunProgramStep(const QString &step) {
    static bool adopted = false;
    if (step == QLatin1String("AdoptGuiThread")) {
        const bool first = !adopted;
        adopted = true;
        return first;
    }
    return step != QLatin1String("DeleteQmlEngine");
}

// Runs events, deferred deletions included (a closed dialog goes that way), until `done` holds or
// `milliseconds` have passed; answers `done`. The short turns are a poll of the state, not a wait.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = WaitCeilingMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QTest::qWait(5);
    return done();
}
