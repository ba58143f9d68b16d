#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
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

// Collects the messages written through Qt's message functions while it lives.
class CapturedMessages {
public:
    CapturedMessages() { sPrevious = qInstallMessageHandler(&CapturedMessages::Handle); }
    ~CapturedMessages() { qInstallMessageHandler(sPrevious); }

    static QStringList Take() {
        std::scoped_lock lock(Mutex());
        QStringList taken = Messages();
        Messages().clear();
        return taken;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext &, const QString &message) {
        std::scoped_lock lock(Mutex());
        Messages() << message;
    }
    static QStringList &Messages() {
        static QStringList messages;
        return messages;
    }
    static std::mutex &Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static inline QtMessageHandler sPrevious = nullptr;
};
