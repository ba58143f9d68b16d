#pragma once

#include <QThread>

#include <atomic>
#include <mutex>

class OrvekHardware;

// The polling thread of the hardware layer's idle-thread mode: polls for data every 50 ms while
// sampling, for connections every second otherwise, and in the background waits on the layer's
// background condition between polls. Owned by the layer, which stops it through RequestStop.
class HardwareIdleThread : public QThread {
public:
    explicit HardwareIdleThread(OrvekHardware *hardware);
    ~HardwareIdleThread() override;

    // Called with the layer's background mutex held, followed by a wake of its condition.
    void RequestStop() { mStop.store(true); }
    // Waits for run() to end. Qt's own wait is invisible to ThreadSanitizer, so the end of run()
    // is also handed over through a std lock.
    void WaitForExit();

protected:
    void run() override;

private:
    // Waits on the layer's background condition for at most ms, returning early when the thread is
    // to stop or, with onlyWhileInBackground, when the layer leaves the background.
    void Wait(int ms, bool onlyWhileInBackground);
    // Waits without limit while the layer is in the background without activity.
    void WaitForResume();

    OrvekHardware *mHardware; // the owner
    std::atomic<bool> mStop{false};
    std::mutex mExitMutex;
};
