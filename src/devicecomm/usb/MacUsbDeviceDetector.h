#pragma once

#include "devicecomm/usb/UsbBackend.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Watches for the arrival and removal of supported USB devices on a thread of its own and raises
// one change flag; the hardware layer takes the flag at each poll for connections. A process-wide
// singleton between StartUsbDeviceDetector and StopUsbDeviceDetector. The thread works on a USB
// backend (a libusb context) of its own: hot-plug callbacks where the platform has them, else a
// comparison of the watched devices on the bus every second. The flag is raised once as soon as
// the thread watches, so the first polls scan the bus.
class MacUsbDeviceDetector : public QThread {
public:
    // Builds the detector that StartUsbDeviceDetector installs; tests give their own.
    using Factory = MacUsbDeviceDetector *(*)();
    using BackendFactory = std::function<std::unique_ptr<UsbBackend>()>;

    ~MacUsbDeviceDetector() override;

    static void StartUsbDeviceDetector();
    static void StopUsbDeviceDetector();
    // Seam for tests; null restores the real detector.
    static void SetFactory(Factory factory);
    // Seam for tests: the backend the detector's thread watches; empty restores libusb.
    static void SetBackendFactory(BackendFactory factory);
    // Seam for tests: how often the bus is compared without hot-plug (1000 ms).
    static void SetPollInterval(int milliseconds);

    // Starts the notification thread unless it runs; true.
    bool RegisterForDeviceNotifications();
    // Ends the notification thread and waits for it.
    void StopThread();

    void SetDeviceChanged() { mDeviceChanged.store(true); }
    // Reads and clears the change flag in one step, so a change reported meanwhile is not lost.
    bool TakeDeviceChanged() { return mDeviceChanged.exchange(false); }

    // The watched devices: the listed products of 0x0547, 0x2457 and 0x8866, and every product of
    // the maker's vendor 0x0945 (its spectrometer 0x0020 among them).
    static bool IsWatched(int vendorId, int productId);

    static MacUsbDeviceDetector *sInstance;

protected:
    MacUsbDeviceDetector();
    void run() final;
    // The thread's work until StopThread: watching the bus. Subclasses (tests) may watch nothing.
    virtual void Watch();
    // Waits until StopThread asks the thread to end (true) or the time has passed (false).
    bool WaitForStop(int milliseconds);

private:
    std::atomic<bool> mDeviceChanged{false};
    std::atomic<bool> mStopRequested{false};
    // Cleared by the thread as its last step; joining on it orders the thread's work before the
    // detector is deleted in a way the thread checker sees (QThread::wait it does not).
    std::atomic<bool> mWatching{false};
    std::mutex mStopMutex;
    std::condition_variable mStopChanged;
};
