#include "firmware/FirmwareFixture.h"

#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/OneSensorScanner.h"
#include "support/PollUntil.h"
#include "support/WirelessSensorSimulator.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using FirmwareRegistryThreads = FirmwareFixture;

// A wireless sensor comes and goes on its driver's thread while the GUI thread polls and the
// sensor's upgrade step runs: a record removed during its step lives until the step is over.
TEST_F(FirmwareRegistryThreads, AttachDetachWhilePolling) {
    WriteVersions("AerixTemp.hex 99.0\n");
    WirelessSensorSimulator air;
    PrismTest::InstallOneSensorScanner(&air);
    OrvekBLEDriver ble;
    ASSERT_TRUE(ble.Connect(air.mName));

    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    FirmwareListener listener;
    listener.Subscribe(manager, true);
    std::atomic<int> steps{0};
    SetAction(1025, [&](OrvekFirmwareDevice &device) {
        ++steps;
        device.SetProgressWindow(0, 100);
        for (int p = 0; p <= 100; p += 25) {
            device.OnProgrammerPercent(p);
            std::this_thread::sleep_for(std::chrono::microseconds(300)); // a programmer's pace, for overlap
        }
        EXPECT_FALSE(device.GetFirmwareList().isEmpty()); // still alive, whatever left meanwhile
        device.OnUpdateCompleted(false);
        return true;
    });

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread driverThread([&] {
        while (!stop) {
            EXPECT_TRUE(manager->OnDeviceAdded(nullptr, &ble));
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (rounds % 5))); // varies the moment of removal
            manager->OnDeviceRemoved(nullptr, &ble);
            ++rounds;
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GenerousWaitMs);
    while (std::chrono::steady_clock::now() < end && (steps < 20 || rounds < 50)) {
        manager->PollForUpgrade(nullptr);
        if (OrvekFirmwareDevice *device = manager->GetCurrentDevice())
            (void)device;
        manager->GetFirmwareVersionString(nullptr, &ble);
        OrvekFirmwareInfoList list;
        manager->GetFirmwareInfo(nullptr, &ble, list);
    }
    stop = true;
    driverThread.join();
    manager->OnDeviceRemoved(nullptr, &ble);
    manager->PollForUpgrade(nullptr);

    EXPECT_GE(steps.load(), 5);
    EXPECT_GE(rounds.load(), 20);
    // Finished records went with their device.
    EXPECT_EQ(manager->GetDeviceCount(), 0);
    EXPECT_TRUE(listener.mEvents.contains("request 1025"));
    EXPECT_TRUE(listener.mEvents.contains("status 100 done"));
    ble.Disconnect();
    // No notification may be on its way into the driver when it goes.
    air.SetEventHandler(nullptr);
    air.Drain();
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory(nullptr);
}

} // namespace
