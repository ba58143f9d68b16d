#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <chrono>
#include <functional>
#include <thread>

// Runs the calling thread's event loop until `done` holds or `timeoutMs` have passed; answers `done`.
inline bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the calling thread's event loop for `ms` milliseconds, then the deferred deletions.
inline void ProcessEventsFor(int ms) {
    ProcessEventsUntil([] { return false; }, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
