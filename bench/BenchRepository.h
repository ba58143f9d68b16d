#pragma once

#include "BenchCoreApplication.h"
#include "BenchStaging.h"
#include "BenchTeardown.h"

#include "data/core/IRepository.h"

// A running repository on the GUI thread StartBenchGuiThread made, with the staging folder,
// started once; it stops at exit after everything kept from then on has ended.
inline void RunBenchRepository() {
    static const bool running = [] {
        PrepareStaging();
        ZData::StartRepository();
        BenchTeardown::AtExit([] { ZData::StopRepository(); });
        return true;
    }();
    (void)running;
}

// The application, the GUI thread's message queue, a staging folder and a running repository, as the
// bundle benchmarks need them, made once on first use and kept for the whole run.
inline void StartBenchRepository(const char *name) {
    StartQueueApplication(name);
    RunBenchRepository();
}
