#include "hardware/interfaces/SpectrometerRig.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs one step on the calling thread and expects it to finish: a step that waits for a thread
// that never answers would hang, while a loaded machine with sanitizers may take seconds for a step.
template <class Step> void Timed(const char *name, Step step) {
    QElapsedTimer clock;
    clock.start();
    step();
    EXPECT_LT(clock.elapsed(), GenerousWaitMs) << name;
}

// Polls for data on a thread of its own, as the hardware layer's idle thread does.
class Poller {
public:
    explicit Poller(OOInterface *spectrometer)
        : mThread([this, spectrometer] {
            while (!mStop.load()) {
                spectrometer->PollForData();
                // The poll's pace (the layer's own is 50 ms while sampling): a poll spinning without
                // a pause kept the calibration's thread from the lock for minutes under the checker.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }) {}
    ~Poller() { Stop(); }
    void Stop() {
        mStop.store(true);
        if (mThread.joinable())
            mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace

// Settings, calibration, the automatic integration time, starts and stops while the sample thread
// acquires and another thread polls, then detaching the device and destroying the interface.
TEST(OOInterfaceThreads, SettingsCalibrationAndSamplingMeetSafely) {
    SpectrometerRig rig(0x0020, ZData::InterfaceType::Spectrometer);
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    OrvekSensor *sensor = rig.AddSensor();
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.01);
    DeliveryRecorder recorder;
    recorder.Listen(sensor->GetAllMeasurements());

    Poller poller(&s);
    Timed("start", [&] {
        ASSERT_TRUE(s.PreStartSampling());
        ASSERT_TRUE(s.StartSampling(0xFFFE));
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Timed("settings", [&] {
            s.SetAveraging(1 + round * 3);
            s.SetSmoothingSpan(round);
            s.SetIntegrationTime(20000 + 1000 * round);
            s.SetColorTemperature(2800 + 100 * round);
            s.SetTimeAcquisitionWavelength(500.0 + round);
            s.SetTimeAcquisitionBandwidth(2.0 + round);
            s.SetTimeAcquisitionSmoothingSpan(round == 1 ? 7 : -1);
            s.SetLampState(round, true, false);
        });
        Timed("calibration", [&] {
            EXPECT_TRUE(s.SaveDark());
            EXPECT_TRUE(s.SaveReference());
            EXPECT_TRUE(s.HasDark() && s.HasReference());
        });
        Timed("automatic integration time", [&] { EXPECT_TRUE(s.AutoSetIntegrationTime()); });
        EXPECT_TRUE(s.IsSampling());
        Timed("stop and start", [&] {
            s.StopSampling();
            EXPECT_TRUE(s.PreStartSampling());
            EXPECT_TRUE(s.StartSampling(0xFFFE));
        });
        Timed("copies", [&] { s.GetSpectra(); });
        if (round == 1)
            Timed("clearing", [&] { EXPECT_TRUE(s.ClearCalibration()); });
    }
    // Under load the sample thread may not have finished a spectrum since the last start.
    EXPECT_TRUE(recorder.WaitForBurstNotices(sensor->GetAllMeasurements().size()));
    Timed("detach while sampling", [&] { EXPECT_TRUE(s.SetUsbDriver(nullptr)); });
    poller.Stop();
    EXPECT_FALSE(s.IsConnectedToHardware());
    Timed("destroy", [&] { rig.spectrometer.reset(); });
    EXPECT_GT(recorder.mBursts[5], 0);
    // A device taken away while sampling reads nothing more: one error, no more.
    EXPECT_LE(rig.errors.mCodes.size(), 1u);
}

// A device unplugged while a spectrum read is in flight: the manager drops the device only after
// the interface has let go of it, sampling ends with one error 2 and nothing touches the freed
// driver (AddressSanitizer watches).
TEST(OOInterfaceThreads, UnplugMidReadLeavesTheFreedDriverAlone) {
    SpectrometerRig rig(0x1022, ZData::InterfaceType::OceanOptics);
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    OrvekSensor *sensor = rig.AddSensor();
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.01);

    // The hardware layer's answer to a removal: the interface lets go before the driver goes.
    struct Removal : UsbDriverEventHandler {
        void OnDeviceAdded(UsbDriver *) override {}
        void OnDeviceRemoved(UsbDriver *driver) override {
            if (mSpectrometer->GetUsbDriver() != driver)
                return;
            mStarted.store(true);
            mSpectrometer->SetUsbDriver(nullptr);
        }
        OOInterface *mSpectrometer = nullptr;
        std::atomic<bool> mStarted{false};
    } removal;
    removal.mSpectrometer = &s;

    rig.gate.Close();
    ASSERT_TRUE(s.PreStartSampling());
    ASSERT_TRUE(s.StartSampling(0xFFFE));
    ASSERT_TRUE(rig.gate.WaitForReader()); // a read is in flight
    rig.Change([](SpectrometerSimulator::Device &d) { d.plugged = false; });
    std::thread opener([&] {
        while (!removal.mStarted.load())
            std::this_thread::yield();
        rig.gate.Open(); // the read goes on, to a device that is gone
    });
    QElapsedTimer clock;
    clock.start();
    rig.manager->SetRescanCounter(1);
    rig.manager->CheckDevices(&removal);
    opener.join();
    EXPECT_LT(clock.elapsed(), GenerousWaitMs); // the removal does not wait for the gone device
    EXPECT_EQ(rig.manager->GetDeviceCount(), 0);
    EXPECT_FALSE(s.IsConnectedToHardware());
    for (int i = 0; i < 3; ++i)
        s.PollForData();
    EXPECT_EQ(rig.errors.mCodes, std::vector<int>{Quorv::ErrorCode::DataReadError});
    EXPECT_FALSE(s.IsSampling());
}
