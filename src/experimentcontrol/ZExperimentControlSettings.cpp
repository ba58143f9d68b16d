// The settings sets experiment control owns: made, put aside, restored and switched by ID.
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ExperimentControlError.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>

using namespace ExperimentControls;

namespace {

using SettingsDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, IExperimentSettings &,
                                         const ZExperimentSettingsEventArgs &>;

// Adding and removing both build the delegate here, so the two name the same object and method.
SettingsDelegate ChangedDelegate(ZExperimentControl *control) {
    return SettingsDelegate(control, &ZExperimentControl::OnExperimentSettingsChanged);
}

} // namespace

void ZExperimentControl::SubscribeSettings(ZExperimentSettings &settings, bool withSensors) {
    const SettingsDelegate changed = ChangedDelegate(this);
    settings.CommonSamplingRateChangedEvent.AddDelegate(changed);
    settings.SamplingSettingsChangedEvent.AddDelegate(changed);
    settings.RecordingModeChangedEvent.AddDelegate(changed);
    if (withSensors)
        settings.SensorsChangedEvent.AddDelegate(changed);
}

void ZExperimentControl::UnsubscribeSettings(ZExperimentSettings &settings) {
    // All four: a set restored while another was current listens to its sensors too, and a set put
    // aside must not go on announcing itself.
    const SettingsDelegate changed = ChangedDelegate(this);
    settings.CommonSamplingRateChangedEvent.RemoveDelegate(changed);
    settings.SamplingSettingsChangedEvent.RemoveDelegate(changed);
    settings.RecordingModeChangedEvent.RemoveDelegate(changed);
    settings.SensorsChangedEvent.RemoveDelegate(changed);
}

void ZExperimentControl::RaiseSettingsEvent(Event<const ZExperimentControlEventArgs &> &event) {
    if (event.GetDelegateCount() == 0)
        return;
    // The arguments hold no run and no state, so a listener has to ask the controller for what
    // changed.
    const ZExperimentControlEventArgs args(Namespaces::ZNumberedObjectID::Null, ExperimentControls::State::Enum(-1),
                                           ExperimentControls::State::Enum(-1),
                                           ZData::RecordingMode::None, false);
    event.Raise(*this, args);
}

void ZExperimentControl::OnExperimentSettingsChanged(IExperimentSettings &, const ZExperimentSettingsEventArgs &) {
    RaiseSettingsEvent(SettingsChangedEvent);
}

// A duplicate ID raises an error and hands back the shared default set, not the existing one. With
// no current set the new one is filled from another whatever copy says: current 0 and previous 3
// clones set 3, while current 2 without copy keeps the constructed values.
IExperimentSettings *ZExperimentControl::CreateSettings(unsigned id, bool copy) {
    if (mSettings.contains(id)) {
        EC_FIRE_ERROR(Error::SettingsIdAlreadyExists);
        return ZExperimentSettings::GetDefaultSettings();
    }
    auto *settings = new ZExperimentSettings(id);
    mSettings.insert(id, settings);
    if (id != 0)
        SubscribeSettings(*settings, false);

    // A source that is no longer a set (only a caller bypassing DeleteSettings leaves one) gives
    // way to the default set.
    const ZExperimentSettings *source = nullptr;
    if (mCurrentSettingsID == 0)
        source = mPreviousSettingsID != 0 ? FindSettings(mPreviousSettingsID) : ZExperimentSettings::GetDefaultSettings();
    else if (copy)
        source = FindSettings(mCurrentSettingsID);
    // The new set is already in the map, so the lookup can find the set itself when the previous
    // ID equals id. Cloning a set from itself would delete its sensor entries before they are
    // read.
    if ((mCurrentSettingsID == 0 || copy) && (!source || source == settings))
        source = ZExperimentSettings::GetDefaultSettings();
    if (source)
        settings->Clone(*source);
    return settings;
}

// With keep the set moves to mDeletedSettings for RestoreSettings, otherwise it is deleted. Either
// way it stops reporting to the controller first.
void ZExperimentControl::DeleteSettings(unsigned id, bool keep) {
    ZExperimentSettings *settings = FindSettings(id);
    if (!settings) {
        EC_FIRE_ERROR(Error::SettingsIdDoenNotExist);
        return;
    }
    UnsubscribeSettings(*settings);
    mSettings.remove(id);
    if (keep) {
        // Fetched before insert overwrites the entry; a set put aside earlier under the same ID
        // would otherwise leak.
        ZExperimentSettings *earlier = mDeletedSettings.value(id, nullptr);
        mDeletedSettings.insert(id, settings);
        delete earlier;
    } else {
        delete settings;
    }
    if (mCurrentSettingsID == id)
        mCurrentSettingsID = 0;
    // lastKey is the highest ID left: of sets 1, 2 and 5, deleting 5 as the previous one makes it
    // 2.
    if (mPreviousSettingsID == id)
        mPreviousSettingsID = mSettings.isEmpty() ? 0 : mSettings.lastKey();
}

void ZExperimentControl::DeleteAllSettings(bool keep) {
    // A copy of the keys, because DeleteSettings removes from the map being walked.
    const QList<unsigned> ids = mSettings.keys();
    for (unsigned id : ids)
        DeleteSettings(id, keep);
}

void ZExperimentControl::RestoreSettings(unsigned id) {
    if (!mDeletedSettings.contains(id)) {
        EC_FIRE_ERROR(Error::SettingsIdDoenNotExist);
        return;
    }
    // A new set of the same ID was made meanwhile: it stays, and so does the one put aside.
    if (mSettings.contains(id)) {
        EC_FIRE_ERROR(Error::SettingsIdAlreadyExists);
        return;
    }
    ZExperimentSettings *settings = mDeletedSettings.take(id);
    mSettings.insert(id, settings);
    if (mCurrentSettingsID != 0)
        SubscribeSettings(*settings, true);
}

// Never null: ID 0 and an unknown ID both give the default set.
IExperimentSettings *ZExperimentControl::GetSettingIDs(unsigned id) {
    ZExperimentSettings *settings = id != 0 ? FindSettings(id) : nullptr;
    return settings ? settings : ZExperimentSettings::GetDefaultSettings();
}

IExperimentSettings *ZExperimentControl::GetCurrentSettings() {
    return GetSettingIDs(mCurrentSettingsID);
}

IExperimentSettings *ZExperimentControl::GetCurrentSettings() const {
    if (mCurrentSettingsID == 0)
        return ZExperimentSettings::GetDefaultSettings();
    // Unlike the non-const version, this gives null when the current ID has no set.
    return FindSettings(mCurrentSettingsID);
}

IExperimentSettings *ZExperimentControl::GetActiveSettings() {
    return GetSettingIDs(mActiveSettingsID);
}

// No default here: an unknown ID gives null, which the trigger calls use to skip the set.
IExperimentSettings *ZExperimentControl::GetSettings(unsigned id) {
    return FindSettings(id);
}

// Switching from 2 to 5 runs in this order: set 2 is deactivated, previous becomes 2, current is 0
// during the changing event, then 5 is current, is activated and is announced. ID 0 needs no entry
// in the map.
void ZExperimentControl::SetCurrentSettings(unsigned id) {
    if (id != 0 && !mSettings.contains(id)) {
        EC_FIRE_ERROR(Error::SettingsIdDoenNotExist);
        return;
    }
    if (id == mCurrentSettingsID)
        return;
    ZLifetimeGuard::Scope scope(mLifetime);
    if (ZExperimentSettings *old = FindSettings(mCurrentSettingsID)) {
        // Saves the playback position and stops playback before any ID changes.
        old->OnSettigsDeactivating();
        if (scope.IsObjectDestroyed())
            return;
    }
    if (mCurrentSettingsID != 0)
        mPreviousSettingsID = mCurrentSettingsID;
    mCurrentSettingsID = 0;
    RaiseSettingsEvent(CurrentSettingsChangingEvent);
    if (scope.IsObjectDestroyed())
        return;
    // Set before activation, so calls made from OnSettigsActivated already see the new ID.
    mCurrentSettingsID = id;
    if (ZExperimentSettings *settings = FindSettings(id)) {
        settings->OnSettigsActivated();
        if (scope.IsObjectDestroyed())
            return;
    }
    RaiseSettingsEvent(SettingsChangedEvent);
}
