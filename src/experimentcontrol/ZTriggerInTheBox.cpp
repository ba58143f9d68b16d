/*
 * Carries a trigger's settings to the hardware layer's trigger state. Construction copies a
 * manager through Clone, which sends the settings inside one BeginTriggerUpdate and
 * EndTriggerUpdate bracket; later changes arrive through the single setters. A setter that keeps
 * its value stores it in the base class before passing it on, so a missing or refusing hardware
 * does not lose it. Frame modes go to the data bundles instead, and the sampling rate goes through
 * the experiment's settings.
 */
#include "experimentcontrol/ZTriggerInTheBox.h"

#include "experimentcontrol/ZExperimentControl.h"
#include "experimentcontrol/ZTriggerManager.h"

#include "base/core/IExperimentControl.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZUnitConverter.h"
#include "hardware/core/IFrameMode.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <limits>

namespace {

using Error = ExperimentControls::Error::Enum;

// A length's number in seconds; NaN for one without a number.
double Seconds(ZDuration length) {
    // Tested before converting, so that an empty length reaches the hardware as NaN. The parameter
    // is a copy and the caller's unit stays: 500 ms returns 0.5.
    if (length.GetKind() == ZData::DataValueKind::Empty)
        return std::numeric_limits<double>::quiet_NaN();
    length.ConvertTo(ZData::UnitType::Seconds);
    return ZData::RealNumber(length);
}

double Plain(const ZDuration &length) {
    return length.GetKind() == ZData::DataValueKind::Empty ? std::numeric_limits<double>::quiet_NaN()
                                                           : ZData::RealNumber(length);
}

// A null bundle, or one that is no ZDataBundle, fails the cast and is passed over, so callers need
// no test of their own.
void GiveFrameMode(ZData::IDataBundle *bundle, ZData::FrameMode::Enum mode) {
    if (auto *core = dynamic_cast<ZDataBundle *>(bundle))
        core->SetFrameMode(mode);
}

} // namespace

ZTriggerInTheBox::ZTriggerInTheBox(ZTriggerManager *manager)
    : mManager(manager) {
    if (manager)
        Clone(*manager);
}

ZTriggerInTheBox::~ZTriggerInTheBox() {
    if (Quorv::IFrameMode *state = State()) {
        state->SetMode(ZData::TriggerMode::Enum(0));
        state->SetSource(nullptr);
    }
}

// Looked up at each call rather than kept. Null is an ordinary answer, which the setters take as
// nothing to pass on.
Quorv::IFrameMode *ZTriggerInTheBox::State() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware ? hardware->GetTriggerState() : nullptr;
}

Quorv::ISensor *ZTriggerInTheBox::GetSourceSensor() const {
    Quorv::IMeasurement *measurement = GetSourceMeasurement();
    return measurement ? measurement->GetSensor() : nullptr;
}

int ZTriggerInTheBox::BeginTriggerUpdate() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    mWasSampling = hardware && hardware->IsSampling();
    if (mWasSampling)
        hardware->StopSampling(false, true);
    return Error::Ok;
}

// Starts sampling whatever Begin found: the bracket is used only while monitoring, when it runs.
int ZTriggerInTheBox::EndTriggerUpdate() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (hardware) {
        hardware->StartSampling(true);
        mWasSampling = hardware->IsSampling();
    }
    return Error::Ok;
}

// mBehavior stays stored while mode 1 is in force, so activating again brings back the chosen
// behavior, even one set through SetBehavior in the meantime.
int ZTriggerInTheBox::SetActive(bool active) {
    ZCondition::SetActive(active);
    // Inactive, the hardware frames at once rather than waiting for a level.
    if (Quorv::IFrameMode *state = State())
        state->SetMode(active ? mBehavior : ZData::TriggerMode::Enum(1));
    return Error::Ok;
}

int ZTriggerInTheBox::SetOneShot(bool oneShot) {
    ZCondition::SetOneShot(oneShot);
    if (Quorv::IFrameMode *state = State())
        state->SetOneShot(oneShot);
    return Error::Ok;
}

int ZTriggerInTheBox::SetFrameMode(ZData::FrameMode::Enum mode) {
    GiveFrameMode(mSwitchingBundle, mode);
    for (ZData::IDataBundle *bundle : std::as_const(mGatedBundles))
        GiveFrameMode(bundle, mode);
    return Error::Ok;
}

int ZTriggerInTheBox::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    ZCondition::SetValueThreshold(threshold);
    ZDataValue level(threshold);
    if (level.GetKind() == ZData::DataValueKind::Empty)
        level = ZDataValue(std::numeric_limits<double>::quiet_NaN());
    // The conversion works on the local copy; the stored threshold keeps its unit. A threshold of
    // 0.5 V for a measurement in mV goes out as 500. With no measurement the number goes out
    // unconverted.
    if (Quorv::IMeasurement *measurement = GetSourceMeasurement()) {
        ZUnitConverter converter;
        converter.SetInUnit(threshold.GetUnits());
        converter.SetOutUnit(measurement->GetUnitType());
        converter.ConvertDataValueOut(level);
    }
    Quorv::IFrameMode *state = State();
    if (state && !state->SetLevel(ZData::RealNumber(level)))
        return Error::InvalidCondition;
    return Error::Ok;
}

int ZTriggerInTheBox::SetBehavior(ZData::TriggerMode::Enum mode) {
    ZCondition::SetBehavior(mode);
    Quorv::IFrameMode *state = State();
    if (state && !state->SetMode(mActive ? mode : ZData::TriggerMode::Enum(1)))
        return Error::InvalidCondition;
    return Error::Ok;
}

int ZTriggerInTheBox::SetKeepPreTriggeredData(bool keep) {
    ZCondition::SetKeepPreTriggeredData(keep);
    return Error::Ok;
}

int ZTriggerInTheBox::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    Quorv::IFrameMode *state = State();
    if (!state)
        return Error::Ok;
    // With 100 ms before and 900 ms after, the hardware is first offered 0.1 and 0.9, then 100 and
    // 900.
    if (state->SetTriggerSize(Seconds(lengths.mPreDataLength), Seconds(lengths.mPostDataLength)))
        return Error::Ok;
    // Some hardware counts its sizes in samples: the numbers as they stand.
    if (state->SetTriggerSize(Plain(lengths.mPreDataLength), Plain(lengths.mPostDataLength)))
        return Error::InvalidParameterValue;
    return Error::InvalidCondition;
}

int ZTriggerInTheBox::AddGatedDataSource(ZData::IDataBundle *bundle) {
    ZTrigger::AddGatedDataSource(bundle);
    if (!bundle)
        return Error::Ignored;
    GiveFrameMode(bundle, mFrameMode);
    return Error::Ok;
}

int ZTriggerInTheBox::SetSamplingRate(const SamplingRate &rate) {
    ZCondition::SetSamplingRate(rate);
    ZExperimentControl *control = ZExperimentControl::Instance();
    auto *settings = control ? dynamic_cast<ZExperimentSettings *>(control->GetCurrentSettings()) : nullptr;
    if (!settings)
        return Error::Ok;
    SamplingRate applied = rate;
    settings->SetSamplingRate(mParticipatingSensors, applied);
    // An active sensor that already takes part is left alone. Otherwise the source's sensor
    // becomes the active one, provided the manager belongs to the current or the running settings.
    const Quorv::ISensorInfo *active = settings->GetActiveSensor();
    for (const Quorv::ISensor *sensor : std::as_const(mParticipatingSensors))
        if (active && sensor && sensor->GetEUID() == active->GetEUID())
            return Error::Ok;
    Quorv::ISensor *sensor = GetSourceSensor();
    const bool ownSettings = mManager && (mManager->GetSettingsID() == settings->GetID() ||
                                          mManager->GetSettingsID() == control->GetActiveSettingsID());
    if (sensor && ownSettings)
        settings->SetActiveSensor(sensor->GetEUID(), false);
    return Error::Ok;
}

int ZTriggerInTheBox::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    ZTrigger::SetSwitchingDataSource(bundle, input);
    if (Quorv::IFrameMode *state = State())
        state->SetSource(GetSourceMeasurement());
    return Error::Ok;
}

void ZTriggerInTheBox::ForgetBundle(ZData::IDataBundle *bundle) {
    // Compared before the base class forgets the bundle, since mSwitchingBundle may no longer name
    // it afterwards.
    const bool switching = bundle && bundle == mSwitchingBundle;
    ZTrigger::ForgetBundle(bundle);
    if (Quorv::IFrameMode *state = switching ? State() : nullptr)
        state->SetSource(nullptr);
}

void ZTriggerInTheBox::Clone(const ZCondition &other) {
    // The base copy comes first because each call below sends this object's own members.
    ZTrigger::Clone(other);
    BeginTriggerUpdate();
    SetOneShot(mOneShot);
    SetValueThreshold(mThreshold);
    SetDataLength(mDataLength);
    SetSwitchingDataSource(mSwitchingBundle, mSwitchingInput);
    // The loop walks a copy, as AddGatedDataSource hands each bundle to the base class, which
    // manages mGatedBundles.
    const QList<ZData::IDataBundle *> gated = mGatedBundles;
    for (ZData::IDataBundle *bundle : gated)
        AddGatedDataSource(bundle);
    SetFrameMode(mFrameMode);
    // This also sends mBehavior when active, so no separate SetBehavior call is needed.
    SetActive(mActive);
    Quorv::ISensor *sensor = GetSourceSensor();
    // A null rate leaves the sensor's present rate. The rate goes straight to the control for the
    // source's sensor, so this step does not pick an active sensor as SetSamplingRate may.
    if (sensor && !(mSamplingRate == SamplingRate::Null)) {
        SamplingRate rate = mSamplingRate;
        if (ZExperimentControl *control = ZExperimentControl::Instance())
            control->InternalSetSamplingRate(sensor, rate);
    }
    EndTriggerUpdate();
}
