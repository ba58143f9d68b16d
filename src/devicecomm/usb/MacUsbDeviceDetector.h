#pragma once

#include <QThread>

#include <atomic>

// Watches for the arrival and removal of supported USB devices on a thread of its own and raises
// one change flag; the hardware layer takes the flag at each poll for connections. A process-wide
// singleton between StartUsbDeviceDetector and StopUsbDeviceDetector.
class MacUsbDeviceDetector : public QThread {
public:
    // Builds the detector that StartUsbDeviceDetector installs; tests give their own.
    using Factory = MacUsbDeviceDetector *(*)();

    ~MacUsbDeviceDetector() override;

    static void StartUsbDeviceDetector();
    static void StopUsbDeviceDetector();
    // Seam for tests; null restores the real detector.
    static void SetFactory(Factory factory);

    // Starts the notification thread unless it runs; true.
    bool RegisterForDeviceNotifications();
    // Ends the notification thread and waits for it.
    void StopThread();

    void SetDeviceChanged() { mDeviceChanged.store(true); }
    // Reads and clears the change flag in one step, so a change reported meanwhile is not lost.
    bool TakeDeviceChanged() { return mDeviceChanged.exchange(false); }

    static MacUsbDeviceDetector *sInstance;

protected:
    MacUsbDeviceDetector();

private:
    std::atomic<bool> mDeviceChanged{false};
};
