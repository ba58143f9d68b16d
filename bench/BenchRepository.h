#pragma once

#include "BenchStaging.h"

#include "data/core/IRepository.h"

#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QThread>

#include <string>

// The application, the GUI thread's message queue, a staging folder and a running repository, as the
// bundle benchmarks need them, made once on first use and kept for the whole run.
inline void StartBenchRepository(const char *name) {
    static std::string program = name;
    static int argc = 1;
    static char *argv[] = {&program[0], nullptr};
    static QCoreApplication application(argc, argv);
    static ThreadWithMessageQueue queue;
    static const bool ready = [] {
        PrepareStaging();
        queue->AdoptThread(QThread::currentThread());
        ZData::StartRepository();
        return true;
    }();
    (void)ready;
}
