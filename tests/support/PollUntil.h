#pragma once

#include <QElapsedTimer>
#include <QThread>

// How long a test waits at most for a state it needs. Generous: CI runs on busy two-core machines,
// and a state that comes ends the wait at once, so only a failing test ever waits this long.
constexpr int GenerousWaitMs = 30000;

// Asks `condition` every millisecond until it holds or `timeoutMs` have passed; answers whether it
// held. For states reached on other threads: the calling thread's events are not processed.
template <typename Condition> bool PollUntil(Condition condition, int timeoutMs = GenerousWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QThread::msleep(1); // the interval between two looks, not a wait for the state
    }
    return true;
}

// The same, taking `step` before each look after the first: a poll for data, a call that moves
// what is looked at along.
template <typename Step, typename Condition>
bool StepUntil(Step step, Condition condition, int timeoutMs = GenerousWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        step();
        QThread::msleep(1); // the interval between two steps, not a wait for the state
    }
    return true;
}
