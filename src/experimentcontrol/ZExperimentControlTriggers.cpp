#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ZTriggerManager.h"

ZExperimentControl::Error
ZExperimentControl::CreateTrigger(Conditions::ICondition *&trigger,
                                  ExperimentControls::TriggerBehavior::Enum behavior) {
    trigger = new ZTriggerManager(behavior); // owned by the managers' set until released
    return Error::Ok;
}

ZExperimentControl::Error ZExperimentControl::ReleaseTrigger(Conditions::ICondition *trigger,
                                                             bool keepForRestore) {
    return ZTriggerManager::ReleaseTrigger(trigger, keepForRestore) ? Error::Ok
                                                                    : Error::InvalidParameterValue;
}

ZExperimentControl::Error ZExperimentControl::RestoreTrigger(Conditions::ICondition *trigger) {
    return ZTriggerManager::RestoreTrigger(trigger) == Error::Ok ? Error::Ok : Error::TriggerDoesNotExist;
}

QList<ZTriggerManager *> ZExperimentControl::GetTriggers(unsigned settingsId) const {
    return ZTriggerManager::GetTriggers(settingsId);
}

void ZExperimentControl::ApplyTriggers(unsigned run) {
    ZTriggerManager::ApplyTriggers(run);
}

void ZExperimentControl::ResetTriggers() {
    ZTriggerManager::ResetTriggers();
}

void ZExperimentControl::HandleBurstStopped(int code) {
    ZTriggerManager::BurstStopped(code);
}
