#include "experimentcontrol/ZTriggerInTheBox.h"

#include "experimentcontrol/ZTriggerManager.h"

#include "base/core/IExperimentControl.h"
#include "data/bundles/IDataBundle.h"
#include "data/measurements/ISensorMeasurement.h"
#include "hardware/core/IFrameMode.h"
#include "hardware/core/IQuorv.h"

#include <QDebug>

namespace {

double Seconds(ZDuration length) {
    length.ConvertTo(ZData::UnitType::Seconds);
    return ZData::RealNumber(length);
}

} // namespace

ZTriggerInTheBox::ZTriggerInTheBox(ZTriggerManager *manager) {
    if (manager)
        Clone(*manager);
}

ZTriggerInTheBox::~ZTriggerInTheBox() = default;

Quorv::IMeasurement *ZTriggerInTheBox::MeasurementOf(ZData::IDataBundle *bundle, unsigned input) {
    if (!bundle)
        return nullptr;
    auto *sensor = dynamic_cast<ZData::ISensorMeasurement *>(bundle->GetDataSourceAccess(input));
    return sensor ? sensor->GetMeasurement() : nullptr;
}

void ZTriggerInTheBox::Apply() {
    if (mInUpdate)
        return;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    Quorv::IFrameMode *state = hardware ? hardware->GetTriggerState() : nullptr;
    if (!state)
        return;
    const ZData::TriggerMode::Enum mode = mActive ? mBehavior : ZData::TriggerMode::Enum(0);
    if (!state->SetMode(mode, GetSourceMeasurement(), mOneShot, ZData::RealNumber(mThreshold),
                        Seconds(mDataLength.mPreDataLength), Seconds(mDataLength.mPostDataLength)))
        qWarning() << "ZTriggerInTheBox::Apply: the hardware refused the trigger settings";
}

int ZTriggerInTheBox::BeginTriggerUpdate() {
    mInUpdate = true;
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::EndTriggerUpdate() {
    mInUpdate = false;
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetActive(bool active) {
    ZCondition::SetActive(active);
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetOneShot(bool oneShot) {
    ZCondition::SetOneShot(oneShot);
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetFrameMode(ZData::FrameMode::Enum mode) {
    ZCondition::SetFrameMode(mode);
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    ZCondition::SetValueThreshold(threshold);
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetBehavior(ZData::TriggerMode::Enum mode) {
    ZCondition::SetBehavior(mode);
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetKeepPreTriggeredData(bool keep) {
    ZCondition::SetKeepPreTriggeredData(keep);
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    ZCondition::SetDataLength(lengths);
    Apply();
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetSamplingRate(const SamplingRate &rate) {
    ZCondition::SetSamplingRate(rate);
    return ExperimentControls::Error::Ok;
}

int ZTriggerInTheBox::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    ZTrigger::SetSwitchingDataSource(bundle, input);
    Apply();
    return ExperimentControls::Error::Ok;
}

void ZTriggerInTheBox::Clone(const ZCondition &other) {
    ZTrigger::Clone(other);
    Apply();
}
