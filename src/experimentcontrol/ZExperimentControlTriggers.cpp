/*
 * Hands the controller's trigger calls on to ZTriggerManager and keeps the settings set a trigger
 * belongs to in step. The set is told when a trigger is created or restored, so that it listens
 * for changes, and told again before a release, so that it stops.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ZTriggerManager.h"

ZExperimentControl::Error
ZExperimentControl::CreateTrigger(Conditions::ICondition *&trigger,
                                  ExperimentControls::TriggerBehavior::Enum behavior) {
    auto *manager = new ZTriggerManager(behavior); // owned by the managers' set until released
    trigger = manager;
    // A trigger whose ID has no set is still created; only the notice is left out.
    if (auto *settings = dynamic_cast<ZExperimentSettings *>(GetSettings(manager->GetSettingsID())))
        settings->TriggerCreated(manager);
    return Error::Ok;
}

ZExperimentControl::Error ZExperimentControl::ReleaseTrigger(Conditions::ICondition *trigger,
                                                             bool keepForRestore) {
    // The set lets go first, while the trigger is still there to unsubscribe from; a pointer that
    // is no ZTriggerManager skips this step.
    if (auto *manager = dynamic_cast<ZTriggerManager *>(trigger))
        if (auto *settings = dynamic_cast<ZExperimentSettings *>(GetSettings(manager->GetSettingsID())))
            settings->TriggerDeleted(manager);
    return ZTriggerManager::ReleaseTrigger(trigger, keepForRestore) ? Error::Ok
                                                                    : Error::InvalidParameterValue;
}

ZExperimentControl::Error ZExperimentControl::RestoreTrigger(Conditions::ICondition *trigger) {
    // Any failure is reported as TriggerDoesNotExist, and the set is not told.
    if (ZTriggerManager::RestoreTrigger(trigger) != Error::Ok)
        return Error::TriggerDoesNotExist;
    // Back in its set: the set follows it again.
    if (auto *manager = dynamic_cast<ZTriggerManager *>(trigger))
        if (auto *settings = dynamic_cast<ZExperimentSettings *>(GetSettings(manager->GetSettingsID())))
            settings->TriggerCreated(manager);
    return Error::Ok;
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
