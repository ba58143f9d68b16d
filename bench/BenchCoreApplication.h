#pragma once

#include "BenchTeardown.h"

#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

// The application `make` gives (called once, with the program's name as its only argument) and
// the GUI thread adopted by a message queue as the program's is, made once on first use for the
// whole run. Both belong to the teardown (BenchTeardown): they go after what the benchmark kept
// from then on, the queue first.
inline void StartBenchGuiThread(const char *name,
                                const std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)> &make) {
    static char program[64];
    static int argc = 1;
    static char *argv[] = {program, nullptr};
    static BenchTeardown teardown;
    static const bool started = [name, &make] {
        qstrncpy(program, name, sizeof program);
        QCoreApplication *application = make(argc, argv).release();
        auto *queue = new ThreadWithMessageQueue;
        (*queue)->AdoptThread(QThread::currentThread());
        BenchTeardown::Arm(teardown);
        BenchTeardown::AtExit([application] { delete application; });
        BenchTeardown::AtExit([queue] { delete queue; });
        return true;
    }();
    (void)started;
}

// A Qt application whose main thread is a message-queue thread, as the GUI thread is: the
// bundles' timers and the workers' results need it. Made once, on first use, for the whole run.
inline void StartQueueApplication(const char *name) {
    StartBenchGuiThread(name, [](int &argc, char **argv) { return std::make_unique<QCoreApplication>(argc, argv); });
}
