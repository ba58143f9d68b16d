#pragma once

#include <QThread>

#include <mutex>

class OOInterface;

// The sample thread of a spectrometer interface: runs the interface's acquisition loop until the
// interface, which owns and joins it, tells it to stop.
class OODataThread : public QThread {
public:
    explicit OODataThread(OOInterface *interface)
        : mInterface(interface) {}

    // Waits for run() to end. Qt's own wait is invisible to ThreadSanitizer, so the end of run() is
    // also handed over through a std lock.
    void WaitForExit();

protected:
    void run() override;

private:
    OOInterface *mInterface; // the owner
    std::mutex mExitMutex;
};
