#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

// Ends the worker threads Qt keeps for the whole process (the global pool's, started by image
// conversions and the like) before the test program returns from main. Left to the exit, they end
// while the leak checker stops every thread to scan memory, and its tracer crashes on a thread
// that is going away. Qt's threads are detached, so a pool thread that said it finished may still
// be unwinding: this waits until the kernel lists none of them.
inline void EndWorkerThreads() {
    QThreadPool::globalInstance()->waitForDone();
    const auto poolThreadsLeft = [] {
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks) {
            QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
                return true;
        }
        return false;
    };
    QDeadlineTimer ceiling(30000);
    while (poolThreadsLeft() && !ceiling.hasExpired())
        QThread::msleep(1);  // polls the kernel's list: no event tells when a detached thread is gone
}
