/*
 * Stores the trigger settings and makes a running sampling take them up by stopping and starting
 * it. Changes to trigger settings alone are stored first and then followed by RestartSampling;
 * changes that also touch the sensors' sample periods run inside ApplyStopped, between stop and
 * start. Both paths hold mRestarting true meanwhile, so its readers can tell this stop from the
 * end of a run. NaN levels and invalid sizes are refused with a warning before anything is stored
 * or stopped.
 */
#include "hardware/core/OrvekTriggerState.h"

#include "hardware/core/IQuorv.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include <QDebug>

#include <cmath>

// Null and measurements of another class both become nullptr, which means no source.
static OrvekMeasurement *AsOrvekMeasurement(Quorv::IMeasurement *measurement) {
    return dynamic_cast<OrvekMeasurement *>(measurement);
}

// True means refused. Level 2.5 with sizes 0 and 0.5 passes; a size of -1 or a NaN level does not.
bool OrvekTriggerState::AreSettingsRefused(double level, double preTriggerSize, double postTriggerSize) const {
    // A NaN post-trigger size would never end a burst.
    if (!std::isnan(level) && IsValidSize(preTriggerSize) && IsValidSize(postTriggerSize))
        return false;
    qWarning() << "OrvekTriggerState::SetMode: refused level" << level << "sizes" << preTriggerSize << postTriggerSize;
    return true;
}

// Checks nothing and restarts nothing; callers validate first and see to the restart.
void OrvekTriggerState::Assign(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot, double level,
                               double preTriggerSize, double postTriggerSize) {
    mMode = mode;
    mSource = AsOrvekMeasurement(source);
    mOneShot = oneShot;
    mLevel = level;
    mPreTriggerSize = preTriggerSize;
    mPostTriggerSize = postTriggerSize;
}

bool OrvekTriggerState::SetMode(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot,
                                double level, double preTriggerSize, double postTriggerSize) {
    if (AreSettingsRefused(level, preTriggerSize, postTriggerSize))
        return false;
    // Storing all six settings together costs one restart instead of one for each.
    Assign(mode, source, oneShot, level, preTriggerSize, postTriggerSize);
    RestartSampling();
    return true;
}

template <class Change> void OrvekTriggerState::ApplyStopped(Change &&change) {
    mRestarting.store(true);
    Quorv::IQuorv *hardware = Quorv::Hardware();
    // Remembered before the stop, so that sampling is started again only if it was running. The
    // change itself is applied even without hardware.
    const bool sampling = hardware && hardware->IsSampling();
    if (sampling)
        hardware->StopSampling(false, false);
    change();
    if (sampling)
        hardware->StartSampling(false);
    mRestarting.store(false);
}

// Sensors that are not OrvekSensor objects are skipped.
static void SetPeriods(Quorv::SensorCollection &sensors, double samplePeriod) {
    for (Quorv::ISensor *sensor : std::as_const(sensors)) {
        if (auto *orvek = dynamic_cast<OrvekSensor *>(sensor))
            orvek->SetSamplePeriod(samplePeriod);
    }
}

bool OrvekTriggerState::SetMode(ZData::TriggerMode::Enum mode, Quorv::IMeasurement *source, bool oneShot,
                                double level, double preTriggerSize, double postTriggerSize,
                                Quorv::SensorCollection &sensors, double samplePeriod) {
    if (AreSettingsRefused(level, preTriggerSize, postTriggerSize))
        return false;
    // Mode and sample periods change within the same stop, so sampling never runs with only one of
    // them applied.
    ApplyStopped([&] {
        Assign(mode, source, oneShot, level, preTriggerSize, postTriggerSize);
        SetPeriods(sensors, samplePeriod);
    });
    return false;
}

bool OrvekTriggerState::SetMode(ZData::TriggerMode::Enum mode) {
    mMode = mode;
    RestartSampling();
    return true;
}

bool OrvekTriggerState::SetSource(Quorv::IMeasurement *source) {
    mSource = AsOrvekMeasurement(source);
    RestartSampling();
    return true;
}

bool OrvekTriggerState::SetOneShot(bool oneShot) {
    mOneShot = oneShot;
    RestartSampling();
    return true;
}

bool OrvekTriggerState::SetLevel(double level) {
    if (std::isnan(level)) {
        qWarning() << "OrvekTriggerState::SetLevel: refused" << level;
        return false;
    }
    mLevel = level;
    RestartSampling();
    return true;
}

// Passes the stored post-trigger size along, so both sizes go through the same check and a single
// restart.
bool OrvekTriggerState::SetPreTriggerSize(double seconds) {
    return SetTriggerSize(seconds, mPostTriggerSize);
}

bool OrvekTriggerState::SetPostTriggerSize(double seconds) {
    return SetTriggerSize(mPreTriggerSize, seconds);
}

bool OrvekTriggerState::SetTriggerSize(double preTriggerSize, double postTriggerSize) {
    if (!IsValidSize(preTriggerSize) || !IsValidSize(postTriggerSize)) {
        qWarning() << "OrvekTriggerState::SetTriggerSize: refused" << preTriggerSize << postTriggerSize;
        return false;
    }
    mPreTriggerSize = preTriggerSize;
    mPostTriggerSize = postTriggerSize;
    RestartSampling();
    return true;
}

bool OrvekTriggerState::SetSamplePeriod(Quorv::SensorCollection &sensors, double samplePeriod) {
    ApplyStopped([&] { SetPeriods(sensors, samplePeriod); });
    return true;
}

// Neither restarts sampling nor touches the fast monitor flag.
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

// Settings stay as they are, and so does the hardware trigger flag.
void OrvekTriggerState::Reset() {
    mTriggered.store(false);
    mFrameStarted.store(false);
}

// Does nothing without hardware or while sampling is stopped; the new settings are simply kept.
void OrvekTriggerState::RestartSampling() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware || !hardware->IsSampling())
        return;
    mRestarting.store(true);
    hardware->StopSampling(false, false);
    hardware->StartSampling(false);
    mRestarting.store(false);
}

// Only the pointer is compared, so the measurement may already be in destruction. The mode and
// level remain.
void OrvekTriggerState::ForgetSource(const OrvekMeasurement *measurement) {
    if (measurement && mSource == measurement)
        mSource = nullptr;
}
