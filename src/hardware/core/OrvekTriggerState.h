#pragma once

#include "hardware/core/IFrameMode.h"

#include <atomic>

class OrvekMeasurement;

// The settings of a triggered recording and the run-time flags that the sample queues, the
// interfaces and the hardware layer's data polling share while a burst is awaited and recorded.
// Owned by the hardware layer. Settings change on the GUI thread; the run-time flags are atomic
// because device threads and the polling thread set them.
class OrvekTriggerState : public Quorv::IFrameMode {
public:
    OrvekTriggerState() = default;
    OrvekTriggerState(const OrvekTriggerState &) = delete;
    OrvekTriggerState &operator=(const OrvekTriggerState &) = delete;

    // Quorv::IFrameMode. Sizes below 0 or NaN and a NaN level are refused: false, no restart.
    bool SetMode(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot, double level,
                 double preTriggerSize, double postTriggerSize) override;
    bool SetMode(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot, double level,
                 double preTriggerSize, double postTriggerSize, Quorv::SensorCollection &sensors,
                 double samplePeriod) override;
    bool SetMode(ZData::TriggerMode::Enum mode) override;
    bool SetSource(Quorv::IMeasurement *source) override;
    bool SetOneShot(bool oneShot) override;
    bool SetLevel(double level) override;
    bool SetPreTriggerSize(double seconds) override;
    bool SetPostTriggerSize(double seconds) override;
    bool SetTriggerSize(double preTriggerSize, double postTriggerSize) override;
    bool SetSamplePeriod(Quorv::SensorCollection &sensors, double samplePeriod) override;
    bool IsBurstMode() const override { return mBurstMode; }
    void SetBurstMode(bool burstMode) override { mBurstMode = burstMode; }
    bool IsUsingHardwareTrigger() const override { return mUsingHardwareTrigger.load(); }

    // Back to no trigger; the trigger time is kept.
    void HardReset();
    // Clears triggered and frame started, at every start of sampling.
    void Reset();
    // Stops and restarts a running sampling as one logical run.
    void RestartSampling();
    // A deleted measurement is no longer watched.
    void ForgetSource(const OrvekMeasurement *measurement);

    OrvekMeasurement *GetSource() const { return mSource; }
    ZData::TriggerMode::Enum GetMode() const { return mMode; }
    double GetLevel() const { return mLevel; }
    double GetPreTriggerSize() const { return mPreTriggerSize; }
    double GetPostTriggerSize() const { return mPostTriggerSize; }
    bool IsOneShot() const { return mOneShot; }
    double GetTriggerTime() const { return mTriggerTime.load(); }
    void SetTriggerTime(double time) { mTriggerTime.store(time); }
    bool IsTriggered() const { return mTriggered.load(); }
    void SetTriggered(bool triggered) { mTriggered.store(triggered); }
    bool IsFrameStarted() const { return mFrameStarted.load(); }
    void SetFrameStarted(bool started) { mFrameStarted.store(started); }
    void SetUsingHardwareTrigger(bool hardware) { mUsingHardwareTrigger.store(hardware); }
    bool IsRestarting() const { return mRestarting.load(); }
    void SetRestarting(bool restarting) { mRestarting.store(restarting); }
    // Set while the recording mode shows frames without recording them.
    bool IsFastMonitor() const { return mFastMonitor.load(); }
    void SetFastMonitor(bool on) { mFastMonitor.store(on); }

private:
    static bool IsValidSize(double seconds) { return seconds >= 0; } // false for NaN
    bool AreSettingsRefused(double level, double preTriggerSize, double postTriggerSize) const;
    void Assign(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot, double level,
                double preTriggerSize, double postTriggerSize);
    // Stops sampling when it runs, applies the change, restarts it.
    template <class Change> void ApplyStopped(Change &&change);

    OrvekMeasurement *mSource = nullptr; // not owned
    ZData::TriggerMode::Enum mMode = ZData::TriggerMode::None;
    double mLevel = 0.0;
    double mPreTriggerSize = 0.0;
    double mPostTriggerSize = 0.0;
    bool mOneShot = false;
    bool mBurstMode = false;
    std::atomic<double> mTriggerTime{0.0};
    std::atomic<bool> mTriggered{false};
    std::atomic<bool> mFrameStarted{false};
    std::atomic<bool> mUsingHardwareTrigger{false};
    std::atomic<bool> mRestarting{false};
    std::atomic<bool> mFastMonitor{false};
};
