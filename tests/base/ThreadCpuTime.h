#pragma once

#include <ctime>

// Processor time of the calling thread in milliseconds: a time limit in a test measured this way
// catches work that grows too fast without failing when a loaded machine stretches the wall clock.
inline double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Processor time of every thread of the process in milliseconds: for a step whose work runs on
// another thread (a worker finishing its block) while the calling thread waits for it.
inline double ProcessCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}
