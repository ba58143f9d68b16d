#include "FakeUsbBackend.h"

#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/MacUsbDeviceDetector.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

// Closing a device (a reset, a removal) waits for a bulk read in flight on another thread, and
// a request after the close fails without reaching the bus.
TEST(LibUsbDriverThreads, CloseWaitsForTransfersInFlight) {
    auto owned = std::make_unique<FakeUsbBackend>();
    FakeUsbBackend *fake = owned.get();
    LibUsbDriverMgr manager(std::move(owned));
    fake->mDevices = {{0x0501, 0x2457, 0x1014}};
    struct Keep : UsbDriverEventHandler {
        std::atomic<UsbDriver *> driver{nullptr};
        void OnDeviceAdded(UsbDriver *d) override { driver.store(d); }
        void OnDeviceRemoved(UsbDriver *) override {}
    } keep;
    manager.SetRescanCounter(1);
    manager.CheckDevices(&keep);
    UsbDriver *driver = keep.driver.load();
    ASSERT_NE(driver, nullptr);

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    fake->mBulkHook = [&] {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    };
    fake->Expect({0, 0x81, 0, 0, 16, {}, QByteArray(16, 'd')});
    std::atomic<bool> readOk{false};
    std::thread reader([&] {
        unsigned char buffer[16];
        int count = 0;
        readOk.store(driver->BulkReadRequest(0x81, buffer, 16, &count) && count == 16);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    std::atomic<bool> resetDone{false};
    std::thread resetter([&] {
        manager.Reset(nullptr, nullptr);
        resetDone.store(true);
    });
    // The reset must still be waiting. Its wait shows nothing to wait for instead, and a busy
    // machine can only hide a reset that went ahead, never fail one that waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(resetDone.load());
    EXPECT_EQ(fake->OpenCount(), 1);
    {
        std::scoped_lock lock(mutex);
        released = true;
    }
    changed.notify_all();
    reader.join();
    resetter.join();
    EXPECT_TRUE(readOk.load());
    EXPECT_EQ(fake->OpenCount(), 0);
}

namespace {
// Fires a watched arrival on every pass of the detector's event loop.
class BusyHotplugBackend : public FakeUsbBackend {
public:
    bool HasHotplug() const override { return true; }
    bool RegisterHotplug(std::function<void(int, int)> onChange) override {
        mOnChange = std::move(onChange);
        return true;
    }
    void HandleEvents(int) override {
        mOnChange(0x2457, 0x1022);
        std::this_thread::yield();
    }

private:
    std::function<void(int, int)> mOnChange; // used on the detector's thread only
};
} // namespace

// Hot-plug callbacks raise the flag on the detector's thread while the main thread polls, takes
// the flag and finally stops the detector.
TEST(LibUsbDriverThreads, DetectorFlagAgainstPolling) {
    MacUsbDeviceDetector::SetBackendFactory([]() -> std::unique_ptr<UsbBackend> { return std::make_unique<BusyHotplugBackend>(); });
    MacUsbDeviceDetector::StartUsbDeviceDetector();
    MacUsbDeviceDetector *detector = MacUsbDeviceDetector::sInstance;
    detector->RegisterForDeviceNotifications();
    int taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (taken < 50 && std::chrono::steady_clock::now() < deadline) {
        taken += detector->TakeDeviceChanged();
        std::this_thread::yield();
    }
    EXPECT_GT(taken, 0);
    MacUsbDeviceDetector::StopUsbDeviceDetector();
    MacUsbDeviceDetector::SetBackendFactory(nullptr);
}
