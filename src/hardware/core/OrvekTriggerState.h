#pragma once

#include "data/core/ZDataDefs.h"

#include <atomic>

class OrvekMeasurement;

// The settings of a triggered recording and the run-time flags that the sample queues, the
// interfaces and the hardware layer's data polling share while a burst is awaited and recorded.
// Owned by the hardware layer. The run-time flags are atomic: device threads may set them.
class OrvekTriggerState {
public:
    OrvekTriggerState() = default;
    OrvekTriggerState(const OrvekTriggerState &) = delete;
    OrvekTriggerState &operator=(const OrvekTriggerState &) = delete;

    // Back to no trigger; the trigger time is kept.
    void HardReset();
    // Clears triggered and frame started, at every start of sampling.
    void Reset();

    OrvekMeasurement *GetSource() const { return mSource; }
    bool IsTriggered() const { return mTriggered.load(); }
    void SetTriggered(bool triggered) { mTriggered.store(triggered); }
    bool IsFrameStarted() const { return mFrameStarted.load(); }
    void SetFrameStarted(bool started) { mFrameStarted.store(started); }
    bool IsRestarting() const { return mRestarting.load(); }
    void SetRestarting(bool restarting) { mRestarting.store(restarting); }

private:
    OrvekMeasurement *mSource = nullptr; // not owned
    ZData::TriggerMode::Enum mMode = ZData::TriggerMode::None;
    double mLevel = 0.0;
    double mPreTriggerSize = 0.0;
    double mPostTriggerSize = 0.0;
    bool mOneShot = false;
    bool mBurstMode = false;
    double mTriggerTime = 0.0;
    std::atomic<bool> mTriggered{false};
    std::atomic<bool> mFrameStarted{false};
    std::atomic<bool> mUsingHardwareTrigger{false};
    std::atomic<bool> mRestarting{false};
};
