#pragma once

#include <ctime>

// Processor time of the calling thread in milliseconds: a time limit in a test measured this way
// catches work that grows too fast without failing when a loaded machine stretches the wall clock.
inline double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}
