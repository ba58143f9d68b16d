#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

// How long a test waits for a state that should come at once: far beyond what a busy CI machine
// takes, so reaching it means the state never came.
constexpr int WaitCeilingMs = 30000;

// Runs the calling thread's event loop until `done` holds or `timeoutMs` have passed; answers `done`.
inline bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = WaitCeilingMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A poll, not a wait for a result: `done` may turn on another thread without an event.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits without running events until `done` holds (set by another thread) or `timeoutMs` have
// passed; answers `done`.
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = WaitCeilingMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // A poll, not a wait for a result: the other thread signals nothing but the state itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the calling thread's event loop for `ms` milliseconds, then the deferred deletions. Only
// for letting work run (a stress test's pace); a test that then asserts waits for its state.
inline void ProcessEventsFor(int ms) {
    ProcessEventsUntil([] { return false; }, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until a timer started now for `ms` milliseconds has fired. Qt fires timers
// in the order they fall due, so every timer of this thread due before then has fired too: a check
// that a timer does not fire again waits for this, not for a time.
inline bool ProcessEventsPastTimersDueIn(int ms) {
    bool fired = false;
    QObject witness;
    QTimer::singleShot(ms, Qt::PreciseTimer, &witness, [&fired] { fired = true; });
    return ProcessEventsUntil([&fired] { return fired; });
}

// The ids of the timers of `interval` ms that `object` has started (startTimer) and not yet
// killed, as the calling thread's event dispatcher holds them: a test sees a timer start and end
// without waiting for it. Qt hands a killed timer's id to the next one started.
inline QList<int> RegisteredTimerIds(QObject *object, int interval) {
    QList<int> ids;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        for (const QAbstractEventDispatcher::TimerInfo &timer : dispatcher->registeredTimers(object))
            if (timer.interval == interval)
                ids << timer.timerId;
    return ids;
}

// The milliseconds left of a timer `object` started, -1 when it runs none of that id: a restart
// shows as more time left than a moment before.
inline int RemainingTimerMs(QObject *object, int timerId) {
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return -1;
    for (const QAbstractEventDispatcher::TimerInfo &timer : dispatcher->registeredTimers(object))
        if (timer.timerId == timerId)
            return dispatcher->remainingTime(timerId);
    return -1;
}

// Runs what is posted now, deferred deletions included, without waiting for anything more.
inline void ProcessPostedEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
