/*
 * Runs the polling loop, in which each pass checks the layer's state to pick what to poll and how
 * long to wait. The waits share the layer's background mutex and condition, so a stop can cut them
 * short. The exit mutex stays held until the loop has returned.
 */
#include "hardware/core/HardwareIdleThread.h"

#include "hardware/core/OrvekHardware.h"

#include <QDebug>

#include <chrono>

HardwareIdleThread::HardwareIdleThread(OrvekHardware *hardware)
    : mHardware(hardware) {}

HardwareIdleThread::~HardwareIdleThread() = default;

void HardwareIdleThread::WaitForExit() {
    // This must come first: before run() has locked the mutex, taking it would succeed at once and
    // prove nothing.
    wait();
    std::scoped_lock lock(mExitMutex);
}

// The stop flag and the background state are read under the background mutex before every wait,
// so a Stop or Resume that came just before the wait still ends it.
void HardwareIdleThread::Wait(int ms, bool onlyWhileInBackground) {
    // One fixed deadline keeps early wakes from stretching the wait beyond ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mHardware->mBackgroundMutex);
    mHardware->mBackgroundCondition.wait_until(lock, deadline, [this, onlyWhileInBackground] {
        return mStop.load() || (onlyWhileInBackground && !mHardware->mInBackground);
    });
}

void HardwareIdleThread::WaitForResume() {
    std::unique_lock lock(mHardware->mBackgroundMutex);
    mHardware->mBackgroundCondition.wait(lock, [this] {
        return mStop.load() || !mHardware->mInBackground || mHardware->mBackgroundActivity;
    });
}

void HardwareIdleThread::run() {
    std::scoped_lock exitLock(mExitMutex);
    Wait(1000, false);
    while (!mStop.load()) {
        if (mHardware->IsActiveInBackground()) {
            mHardware->PollForConnections();
            // Four minutes at most; leaving the background ends it sooner.
            Wait(240000, true);
        } else if (mHardware->IsInBackground()) {
            mHardware->PollForConnections();
            WaitForResume();
        } else if (mHardware->IsSampling()) {
            mHardware->PollForData();
            Wait(50, false);
        } else {
            mHardware->PollForConnections();
            Wait(1000, false);
        }
    }
    qDebug() << "HardwareIdleThread::exiting run()";
}
