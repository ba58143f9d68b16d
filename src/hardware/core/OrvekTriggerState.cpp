#include "hardware/core/OrvekTriggerState.h"

void OrvekTriggerState::HardReset() {
    mSource = nullptr;
    mMode = ZData::TriggerMode::None;
    mLevel = 0.0;
    mPreTriggerSize = 0.0;
    mPostTriggerSize = 0.0;
    mOneShot = false;
    mBurstMode = false;
    mTriggered.store(false);
    mFrameStarted.store(false);
    mUsingHardwareTrigger.store(false);
    mRestarting.store(false);
}

void OrvekTriggerState::Reset() {
    mTriggered.store(false);
    mFrameStarted.store(false);
}
