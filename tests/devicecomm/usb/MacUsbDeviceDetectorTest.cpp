/*
 * Exercises the USB change detector on a fake bus, both with hot-plug callbacks and by repeated
 * listing of the devices. The test thread queues events or swaps the device list under a mutex;
 * the detector's thread picks them up and raises a flag, which TakeDeviceChanged reads and clears.
 * Atomic pass counters let a test show that nothing was raised, because it can wait until the
 * other thread has surely looked. The backend factory and the poll interval are static settings,
 * so they are set before the start and put back after the stop.
 */
#include "FakeUsbBackend.h"

#include "devicecomm/usb/MacUsbDeviceDetector.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A bus whose hot-plug events the test queues; the detector's thread delivers them.
class HotplugBackend : public FakeUsbBackend {
public:
    bool HasHotplug() const override { return mHotplug; }
    bool RegisterHotplug(std::function<void(int, int)> onChange) override {
        if (!mHotplug)
            return false;
        std::scoped_lock lock(mEventMutex);
        mOnChange = std::move(onChange);
        return true;
    }
    // Takes the queue under the lock but calls back after releasing it, so a callback does not
    // hold up Queue or SetDevices. The counter goes up last: a higher count means that the
    // callbacks of that pass have returned.
    void HandleEvents(int timeoutMs) override {
        std::vector<std::pair<int, int>> events;
        {
            std::scoped_lock lock(mEventMutex);
            events.swap(mEvents);
        }
        for (auto [v, p] : events)
            mOnChange(v, p);
        // libusb's own wait for events, shortened: the pace of the detector's thread, nothing awaited.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
        mHandled.fetch_add(1);
    }
    // Needs a registered callback. With mHotplug false mOnChange stays empty, and delivering a
    // queued event would throw std::bad_function_call.
    void Queue(int vendorId, int productId) {
        std::scoped_lock lock(mEventMutex);
        mEvents.push_back({vendorId, productId});
    }
    void SetDevices(std::vector<UsbDeviceInfo> devices) {
        std::scoped_lock lock(mEventMutex);
        mDevicesNow = std::move(devices);
    }
    bool GetDevices(std::vector<UsbDeviceInfo> &devices) override {
        std::scoped_lock lock(mEventMutex);
        devices = mDevicesNow;
        mListed.fetch_add(1);
        return true;
    }
    bool mHotplug = true;
    std::atomic<int> mHandled{0};
    std::atomic<int> mListed{0};

private:
    std::mutex mEventMutex;
    std::function<void(int, int)> mOnChange;
    std::vector<std::pair<int, int>> mEvents;
    std::vector<UsbDeviceInfo> mDevicesNow;
};

// Borrowed: the factory hands the owning pointer to the detector, so this is usable only until the
// detector is stopped.
HotplugBackend *sBackend = nullptr;

// Conditions may consume what they test (the change flag): each is asked once per turn.
template <typename Condition> bool WaitFor(Condition condition) {
    return PollUntil(condition);
}

class DetectorTest : public testing::Test {
protected:
    void Start(bool hotplug) {
        MacUsbDeviceDetector::SetBackendFactory([hotplug]() -> std::unique_ptr<UsbBackend> {
            auto backend = std::make_unique<HotplugBackend>();
            // Set before the backend is handed over, because mHotplug is a plain bool that no lock
            // guards.
            backend->mHotplug = hotplug;
            sBackend = backend.get();
            return backend;
        });
        MacUsbDeviceDetector::SetPollInterval(5);
        MacUsbDeviceDetector::StartUsbDeviceDetector();
        MacUsbDeviceDetector::sInstance->RegisterForDeviceNotifications();
        MacUsbDeviceDetector::sInstance->RegisterForDeviceNotifications(); // one thread
        // Besides waiting for the start, this takes the flag raised by it. Without that, the later
        // checks for an unraised flag would fail.
        ASSERT_TRUE(WaitFor([] { return MacUsbDeviceDetector::sInstance->TakeDeviceChanged(); })); // armed once
    }
    void TearDown() override {
        MacUsbDeviceDetector::StopUsbDeviceDetector();
        MacUsbDeviceDetector::SetBackendFactory(nullptr);
        MacUsbDeviceDetector::SetPollInterval(1000);
        sBackend = nullptr;
    }
};

} // namespace

TEST(MacUsbDeviceDetector, WatchList) {
    EXPECT_TRUE(MacUsbDeviceDetector::IsWatched(0x2457, 0x1022));
    EXPECT_TRUE(MacUsbDeviceDetector::IsWatched(0x0945, 0x0020)); // the maker's spectrometer too
    EXPECT_TRUE(MacUsbDeviceDetector::IsWatched(0x0945, 0x0006)); // every product of the maker
    EXPECT_TRUE(MacUsbDeviceDetector::IsWatched(0x0547, 0x2131));
    EXPECT_TRUE(MacUsbDeviceDetector::IsWatched(0x8866, 0x8866));
    EXPECT_FALSE(MacUsbDeviceDetector::IsWatched(0x2457, 0x9999));
    EXPECT_FALSE(MacUsbDeviceDetector::IsWatched(0x1234, 0x0001));
    MacUsbDeviceDetector::StopUsbDeviceDetector(); // without a start: nothing
    EXPECT_EQ(MacUsbDeviceDetector::sInstance, nullptr);
}

TEST_F(DetectorTest, HotplugCallbacksRaiseTheFlag) {
    Start(true);
    MacUsbDeviceDetector *detector = MacUsbDeviceDetector::sInstance;
    sBackend->Queue(0x1234, 1); // another vendor
    const int seen = sBackend->mHandled.load();
    // Two more passes are needed. The first may have emptied the queue before the event went in;
    // the second began after the count was read, so it must have delivered the event.
    ASSERT_TRUE(WaitFor([&] { return sBackend->mHandled.load() > seen + 1; }));
    EXPECT_FALSE(detector->TakeDeviceChanged());
    sBackend->Queue(0x2457, 0x1022);
    EXPECT_TRUE(WaitFor([&] { return detector->TakeDeviceChanged(); }));
    sBackend->Queue(0x0945, 0x0020);
    EXPECT_TRUE(WaitFor([&] { return detector->TakeDeviceChanged(); }));
    detector->StopThread();
    EXPECT_FALSE(detector->isRunning());
}

TEST_F(DetectorTest, WithoutHotplugTheBusIsCompared) {
    Start(false);
    MacUsbDeviceDetector *detector = MacUsbDeviceDetector::sInstance;
    sBackend->SetDevices({{0x0601, 0x1234, 0x0001}});
    // Read after SetDevices has returned, so the listings counted from here on give the new list.
    const int listed = sBackend->mListed.load();
    ASSERT_TRUE(WaitFor([&] { return sBackend->mListed.load() > listed + 2; })); // two whole comparisons
    EXPECT_FALSE(detector->TakeDeviceChanged());
    sBackend->SetDevices({{0x0601, 0x1234, 0x0001}, {0x0602, 0x2457, 0x1030}});
    EXPECT_TRUE(WaitFor([&] { return detector->TakeDeviceChanged(); }));
    // The unwatched 0x1234 device is in all three lists, so only the coming and going of the
    // 0x2457 one can raise the flag.
    sBackend->SetDevices({{0x0601, 0x1234, 0x0001}}); // unplugged
    EXPECT_TRUE(WaitFor([&] { return detector->TakeDeviceChanged(); }));
}
