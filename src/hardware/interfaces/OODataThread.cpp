/*
 * Runs the interface's sample loop under a mutex that WaitForExit locks after joining.
 */
#include "hardware/interfaces/OODataThread.h"

#include "hardware/interfaces/OOInterface.h"

void OODataThread::WaitForExit() {
    wait();
    std::scoped_lock lock(mExitMutex);
}

void OODataThread::run() {
    std::scoped_lock exitLock(mExitMutex);
    mInterface->SampleThread();
}
