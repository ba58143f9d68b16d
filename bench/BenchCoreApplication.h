#pragma once

#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QThread>

// A Qt application whose main thread is a message-queue thread, as the GUI thread is: the
// bundles' timers and the workers' results need it. Made once, on first use, for the whole run.
inline void StartQueueApplication(const char *name) {
    static char program[64];
    static int argc = 1;
    static char *argv[] = {program, nullptr};
    static const bool named = [name] {
        qstrncpy(program, name, sizeof program);
        return true;
    }();
    (void)named;
    static QCoreApplication application(argc, argv);
    static ThreadWithMessageQueue queue;
    static const bool ready = [] {
        queue->AdoptThread(QThread::currentThread());
        return true;
    }();
    (void)ready;
}
