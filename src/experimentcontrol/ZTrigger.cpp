#include "experimentcontrol/ZTrigger.h"

#include "base/core/IExperimentControl.h"

ZTrigger::ZTrigger() = default;

ZTrigger::~ZTrigger() = default;

int ZTrigger::SetSwitchingDataSource(ZData::IDataBundle *bundle, unsigned input) {
    mSwitchingBundle = bundle;
    mSwitchingInput = input;
    return ExperimentControls::Error::Ok;
}

int ZTrigger::AddGatedDataSource(ZData::IDataBundle *bundle) {
    if (bundle && !mGatedBundles.contains(bundle))
        mGatedBundles.append(bundle);
    return ExperimentControls::Error::Ok;
}

int ZTrigger::RemoveGatedDataSource(ZData::IDataBundle *bundle) {
    mGatedBundles.removeAll(bundle);
    return ExperimentControls::Error::Ok;
}

void ZTrigger::Clone(const ZCondition &other) {
    ZCondition::Clone(other);
    if (const auto *trigger = dynamic_cast<const ZTrigger *>(&other)) {
        mSwitchingBundle = trigger->mSwitchingBundle;
        mSwitchingInput = trigger->mSwitchingInput;
        mGatedBundles = trigger->mGatedBundles;
        mParticipatingSensors = trigger->mParticipatingSensors;
    }
}
