// A settings set following the hardware layer's sensors: entries made, put aside and brought back,
// the active and target sensor chosen, and a rate applied to sensors.
#include "experimentcontrol/ZExperimentSettings.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/SamplingRateOrder.h"
#include "experimentcontrol/ZSensorSettings.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/IRepositoryRunControl.h"
#include "hardware/core/IQuorv.h"

#include <QScopeGuard>

#include <cmath>

using namespace ExperimentControls;
using namespace ExperimentControls::Rates;

namespace {

using EntryChangedDelegate = ZTwoArgDelegate<ZExperimentSettings, ZExperimentSettings, ISensorSettings &,
                                             const ZExperimentSensorSettingsEventArgs &>;
using EntryRateDelegate = ZTwoArgDelegate<ZExperimentSettings, ZExperimentSettings, IExperimentControl &,
                                          Conditions::ZSensorSamplingRateEventArgs &>;

int CountOf(const Quorv::SensorCollection &sensors) {
    return int(sensors.size());
}

} // namespace

// Attaches the set's handlers to an entry. The events belong to ZSensorSettings, so another
// implementation of ISensorSettings, or null, is passed over.
void ZExperimentSettings::SubscribeEntry(ISensorSettings *entry, bool withChanging) {
    auto *own = dynamic_cast<ZSensorSettings *>(entry);
    if (!own)
        return;
    own->SensorSettingsChangedEvent.AddDelegate(
        EntryChangedDelegate(this, &ZExperimentSettings::OnSensorExperimentSettingsChanged));
    own->SamplingRateChangedEvent.AddDelegate(EntryRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanged));
    // Entries read from a document get this handler as well; entries added or restored by the
    // hardware layer are subscribed without it.
    if (withChanging)
        own->SamplingRateChangingEvent.AddDelegate(
            EntryRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanging));
}

void ZExperimentSettings::UnsubscribeEntry(ISensorSettings *entry) {
    auto *own = dynamic_cast<ZSensorSettings *>(entry);
    if (!own)
        return;
    // Removal builds new delegates and relies on them matching those attached by object and
    // method, so both functions must name the same handlers. All three are taken off, whichever
    // way the entry was subscribed.
    own->SensorSettingsChangedEvent.RemoveDelegate(
        EntryChangedDelegate(this, &ZExperimentSettings::OnSensorExperimentSettingsChanged));
    own->SamplingRateChangedEvent.RemoveDelegate(
        EntryRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanged));
    own->SamplingRateChangingEvent.RemoveDelegate(
        EntryRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanging));
}

// ---- the active sensor ----

void ZExperimentSettings::SetActiveSensor(ISensorSettings *sensor, bool applyCommonRate) {
    // With a sensor, the set leaves the common rate and the sensors have rates of their own; with
    // null, it returns to the common rate. Both ways end in ActiveSensorChangedEvent.
    if (sensor) {
        const Quorv::ISensorInfo *info = sensor->GetSensorinfo();
        if (!info)
            return;
        const ExperimentUID id = info->GetEUID();
        // Selecting the sensor that is already active, or one without an entry here, changes
        // nothing and raises no event.
        if (id == mActiveSensor || !mSensorSettings.contains(id))
            return;
        mActiveSensor = id;
        mUseCommonSamplingRate = false;
        // Gives the entries the common rate as a starting point; without it they keep the rates
        // they have.
        if (applyCommonRate)
            for (ISensorSettings *entry : std::as_const(mSensorSettings))
                if (entry)
                    entry->SetSamplingRate(mCommonSamplingRate, true);
        RaiseSettingsEvent(ActiveSensorChangedEvent);
        return;
    }

    SamplingRate shared;
    // If at least two sensors already agree on a rate, that rate becomes the common one. Otherwise
    // the active sensor's rate is carried over through AdjustCommonSamplingRate, which must run
    // before mActiveSensor is cleared below, since the entry is found through it.
    if (AllSensorsHaveSameRate(shared) && applyCommonRate) {
        mCommonSamplingRate = shared;
    } else if (!mActiveSensor.IsNull()) {
        if (ISensorSettings *entry = mSensorSettings.value(mActiveSensor, nullptr))
            AdjustCommonSamplingRate(CommonRateAdjustmentReason::ActiveSensorCleared, entry->GetSensorinfo());
    }
    mActiveSensor = ExperimentUID();
    mUseCommonSamplingRate = true;
    // Brings the entries in line with the common rate whatever applyCommonRate says: that flag
    // only affects how the common rate was chosen.
    for (ISensorSettings *entry : std::as_const(mSensorSettings))
        if (auto *own = dynamic_cast<ZSensorSettings *>(entry))
            own->InternalSetSamplingRate(mCommonSamplingRate, false);
    RaiseSettingsEvent(ActiveSensorChangedEvent);
}

void ZExperimentSettings::SetActiveSensor(const ExperimentUID &sensor, bool applyCommonRate) {
    // An unknown sensor is ignored here. Passed on as a null entry, it would clear the active
    // sensor instead.
    if (!sensor.IsNull() && !mSensorSettings.contains(sensor))
        return;
    SetActiveSensor(sensor.IsNull() ? nullptr : mSensorSettings.value(sensor), applyCommonRate);
}

// ---- sensors coming and going ----

void ZExperimentSettings::OnSensorAdded(Quorv::ISensorInfo *info) {
    if (!info)
        return;
    ZLifetimeGuard::Scope scope(mLifetime);
    // Remembered because the branch for a returning sensor switches the flag off while the common
    // rate is adjusted; it is put back after that.
    const bool useCommon = mUseCommonSamplingRate;
    const ExperimentUID id = info->GetEUID();
    ISensorSettings *entry = mSensorSettings.value(id, nullptr);
    if (!entry) {
        if (mRemovedSensorSettings.contains(id)) {
            // A sensor that comes back gets its own settings back.
            entry = mRemovedSensorSettings.take(id);
            // The entry may have been put aside without sensor information, so it gets the current
            // one before anything uses it.
            if (auto *own = dynamic_cast<ZSensorSettings *>(entry))
                own->SetSensorInfo(info);
            mUseCommonSamplingRate = false;
        } else if (!info->CanChangeSampleRate()) {
            // A sensor whose rate cannot be changed gets no entry, yet listeners still hear that
            // the sensors changed.
            RaiseSettingsEvent(SensorsChangedEvent);
            return;
        } else {
            entry = new ZSensorSettings(mSettingsID, info);
        }
        SubscribeEntry(entry, false);
        // Done before the new entry goes into the map, so it is not related to itself.
        if (auto *added = dynamic_cast<ZSensorSettings *>(entry))
            for (ISensorSettings *other : std::as_const(mSensorSettings))
                if (auto *own = dynamic_cast<ZSensorSettings *>(other))
                    own->AddRelatedSensor(added);
        // An entry already there (the layer announcing a sensor twice) is kept as it is.
        mSensorSettings.insert(id, entry);
    }
    AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, info);
    if (scope.IsObjectDestroyed())
        return;
    // Must come after the destruction check, as it writes to a member.
    mUseCommonSamplingRate = useCommon;

    const Quorv::IQuorv *hardware = Quorv::Hardware();
    // With no sensors listed there is nothing to select, so both choices are cleared.
    if (!hardware || hardware->GetSensors().isEmpty()) {
        mActiveSensor = ExperimentUID();
        mTargetSensor = ExperimentUID();
    } else {
        const int connected = CountOf(hardware->GetConnectedSensorsNoDigitalAdapters());
        // A lone sensor, digital adapters not counted, sets the rate: its default becomes the
        // common rate, and it becomes both active and target.
        if (connected == 1) {
            SamplingRate rate(info->GetDefaultSamplePeriod(), ZData::UnitType::Seconds);
            // One second is turned into 1 Hz, the form in which the table of common rates holds
            // it.
            if (rate == SamplingRate(1.0, ZData::UnitType::Seconds))
                rate = SamplingRate(1.0, ZData::UnitType::Hertz);
            mCommonSamplingRate = rate;
            mUseCommonSamplingRate = false;
            mActiveSensor = id;
            mTargetSensor = id;
        } else if (connected >= 2) {
            // The second argument is true whatever the recording mode, unlike the limits of the
            // common rate, which pass the current mode's answer.
            const SamplingRate fastest(info->GetFastestSamplePeriod(true, true), ZData::UnitType::Seconds);
            SamplingRate reference;
            // The new sensor is matched to the active sensor's rate, else to the common rate if
            // that may be used. Failing both, the first entry in key order is made active and its
            // rate is taken.
            if (const ISensorSettings *active = GetActiveSensorSettings()) {
                reference = active->GetSamplingRate();
            } else if (GetCanUseCommonSamplingRate()) {
                reference = mCommonSamplingRate;
            } else {
                SetActiveSensor(mSensorSettings.firstKey(), false);
                if (scope.IsObjectDestroyed())
                    return;
                reference = mSensorSettings.first()->GetSamplingRate();
            }
            // The reference unless it is faster than the sensor allows (or either has no period).
            const double referencePeriod = PeriodInSeconds(reference);
            const double fastestPeriod = PeriodInSeconds(fastest);
            // Periods are compared, so the larger one is the slower rate. A reference of 10 Hz is
            // 0.1 s; a sensor whose fastest period is 0.5 s cannot follow and gets 0.5 s, while a
            // reference of 2 s is taken over as it is.
            const bool referenceFits = !std::isnan(referencePeriod) && !std::isnan(fastestPeriod) &&
                                       referencePeriod >= fastestPeriod;
            if (auto *own = dynamic_cast<ZSensorSettings *>(mSensorSettings.value(id, nullptr)))
                own->InternalSetSamplingRate(referenceFits ? reference : fastest, false);
        }
    }
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorRemoved(Quorv::ISensorInfo *info) {
    if (info)
        PutSensorAside(info->GetEUID(), info);
}

void ZExperimentSettings::OnUnlistedSensorRemoved(const ExperimentUID &id) {
    // Only the identifier is known here, so the entry is put aside without sensor information.
    if (!id.IsNull())
        PutSensorAside(id, nullptr);
}

void ZExperimentSettings::PutSensorAside(const ExperimentUID &id, Quorv::ISensorInfo *info) {
    // Sensors without an entry, such as those whose rate cannot be changed, still cause the event.
    if (!mSensorSettings.contains(id)) {
        RaiseSettingsEvent(SensorsChangedEvent);
        return;
    }
    ZLifetimeGuard::Scope scope(mLifetime);
    // Taken out of the live map before any event is raised, so handlers and the rate adjustment
    // already see the set without this sensor. The entry is kept, not deleted, and OnSensorAdded
    // or OnSensorRestored can bring it back.
    ISensorSettings *entry = mSensorSettings.take(id);
    UnsubscribeEntry(entry);
    // One put aside earlier under the same sensor makes way (it cannot come back twice).
    ISensorSettings *earlier = mRemovedSensorSettings.value(id, nullptr);
    // Inserting replaces the stored pointer without deleting what it pointed to, which is why the
    // earlier entry was fetched first. The comparison below keeps the entry just stored from being
    // deleted.
    mRemovedSensorSettings.insert(id, entry);
    if (earlier != entry)
        delete earlier;
    if (auto *own = dynamic_cast<ZSensorSettings *>(entry)) {
        own->RemoveRelatedSensors();
        if (!info)
            own->SetSensorInfo(nullptr); // perhaps deleted: the entry waits without it
    }
    // The sensor information may be null here. With one sensor left and a rate out of range, the
    // rate is then held to the limits, as there is no default to use.
    AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorRemovedOrRestored, info);
    if (scope.IsObjectDestroyed())
        return;
    for (ISensorSettings *other : std::as_const(mSensorSettings))
        if (auto *own = dynamic_cast<ZSensorSettings *>(other))
            own->UpdateValidSamplingRates();

    const Quorv::IQuorv *hardware = Quorv::Hardware();
    // Without a hardware layer the count is 0, so the branch that calls hardware again is reached
    // only with a valid pointer.
    const int connected = hardware ? CountOf(hardware->GetConnectedSensors()) : 0;
    if (connected == 0) {
        mUseCommonSamplingRate = true;
        SetActiveSensor(ExperimentUID(), true);
    } else if (connected == 1 || CountOf(hardware->GetSensors()) >= 2) {
        mUseCommonSamplingRate = false;
        if (!mSensorSettings.isEmpty()) {
            // The last entry in key order, which need not be the sensor added most recently. It
            // becomes active with its own rate kept, and then also the target.
            const ExperimentUID last = mSensorSettings.lastKey();
            SetActiveSensor(last, false);
            if (scope.IsObjectDestroyed())
                return;
            mTargetSensor = last;
        }
    }
    if (scope.IsObjectDestroyed())
        return;
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorRestored(Quorv::ISensorInfo *info) {
    if (!info)
        return;
    const ExperimentUID id = info->GetEUID();
    // Unlike OnSensorAdded, this makes no new entry: a sensor that was never put aside only causes
    // the event.
    if (!mRemovedSensorSettings.contains(id)) {
        RaiseSettingsEvent(SensorsChangedEvent);
        return;
    }
    ZLifetimeGuard::Scope scope(mLifetime);
    ISensorSettings *entry = mRemovedSensorSettings.take(id);
    // The sensor information goes in first, because the selection and the adjustment below ask the
    // entry for it.
    if (auto *own = dynamic_cast<ZSensorSettings *>(entry))
        own->SetSensorInfo(info);
    SubscribeEntry(entry, false);
    delete mSensorSettings.value(id, nullptr); // never both: a sensor is live or removed
    mSensorSettings.insert(id, entry);

    const Quorv::IQuorv *hardware = Quorv::Hardware();
    const int connected = hardware ? CountOf(hardware->GetConnectedSensors()) : 0;
    if (connected == 0) {
        mUseCommonSamplingRate = true;
        SetActiveSensor(ExperimentUID(), false);
    } else if (connected == 1) {
        mUseCommonSamplingRate = false;
        // The map cannot be empty here, as the restored entry was just inserted. With two or more
        // sensors connected the active sensor stays as it is.
        SetActiveSensor(mSensorSettings.lastKey(), false);
    }
    if (scope.IsObjectDestroyed())
        return;
    AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorRemovedOrRestored, info);
    if (scope.IsObjectDestroyed())
        return;
    // The set of sensors has changed, so each entry works out its valid rates again before
    // listeners are told.
    for (ISensorSettings *other : std::as_const(mSensorSettings))
        if (auto *own = dynamic_cast<ZSensorSettings *>(other))
            own->UpdateValidSamplingRates();
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorTurnedOnOrOff(Quorv::ISensorInfo *info, bool on) {
    if (!info)
        return;
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    if (on && hardware) {
        // A target that is off gives way to the sensor just turned on.
        const Quorv::ISensor *target = hardware->GetSensor(mTargetSensor);
        if (target && !target->IsSensorTurnedOn())
            mTargetSensor = info->GetEUID();
    }
    ZLifetimeGuard::Scope scope(mLifetime);
    // Listeners hear of the switch before the common rate is adjusted, and one of them may destroy
    // the set, hence a check after each step.
    RaiseSettingsEvent(SensorsChangedEvent);
    if (scope.IsObjectDestroyed())
        return;
    AdjustCommonSamplingRate(on ? CommonRateAdjustmentReason::SensorTurnedOn : CommonRateAdjustmentReason::SensorTurnedOff,
                             info);
    if (scope.IsObjectDestroyed())
        return;
    const IExperimentControl *control = ExperimentControl();
    if (!control || !control->GetDisableCommonSamplingRateForSingleSensor() || !Quorv::Hardware())
        return;
    // Asked afresh after the events above, since their handlers may have changed which sensors are
    // on.
    const Quorv::SensorCollection on_ = Quorv::Hardware()->GetSensorsEnabledAndOn();
    if (on_.size() != 1 || !on_.first())
        return;
    const ExperimentUID single = on_.first()->GetEUID();
    // Leaving the common rate clears the active sensor, so the lone sensor has to be selected
    // afterwards. The call can raise an event, hence the check between the two.
    _SetUseCommonSamplingRate(false);
    if (!scope.IsObjectDestroyed())
        SetActiveSensor(single, false);
}

// Connecting changes no entry and no rate; additions and removals arrive through their own
// handlers.
void ZExperimentSettings::OnSensorConnected(Quorv::ISensorInfo *) {
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorReconnected(Quorv::ISensorInfo *) {
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorDisconnected(Quorv::ISensorInfo *) {
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnInterfaceAdded(Quorv::IInterface &) {}

void ZExperimentSettings::OnInterfaceRemoved(Quorv::IInterface &) {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    // While another interface remains nothing happens. Once the last is gone, the set returns to
    // the common rate with no active sensor.
    if (!hardware || hardware->GetInterfaces().isEmpty())
        SetActiveSensor(ExperimentUID(), true);
}

void ZExperimentSettings::OnChannelPluged(Quorv::IInterfaceChannel &) {
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnChannelUnpluged(Quorv::IInterfaceChannel &) {
    RaiseSettingsEvent(SensorsChangedEvent);
}

// ---- the entries' own events ----

void ZExperimentSettings::OnSensorSamplingRateChanging(IExperimentControl &control,
                                                        Conditions::ZSensorSamplingRateEventArgs &args) {
    const State::Enum state = control.GetState();
    const IExperimentSettings *active = control.GetActiveSettings();
    // While this set is the one waiting or recording, the first flag is set and the handler leaves
    // without an event. Sets are matched by ID.
    if (active && active->GetID() == mSettingsID && (state == State::Waiting || state == State::Recording)) {
        args.SetFirstFlag(true);
        return;
    }
    ZLifetimeGuard::Scope scope(mLifetime);
    RaiseSettingsEvent(SensorsChangedEvent);
    // The state was read before the event, so the flag reflects the moment of the request: false
    // while monitoring, true in the other states that reach this line.
    if (!scope.IsObjectDestroyed())
        args.SetSecondFlag(state != State::Monitoring);
}

void ZExperimentSettings::OnSensorSamplingRateChanged(IExperimentControl &control,
                                                       Conditions::ZSensorSamplingRateEventArgs &args) {
    ZLifetimeGuard::Scope scope(mLifetime);
    RaiseSettingsEvent(SensorsChangedEvent);
    // The destruction test has to stand first: the second operand reads a member and is not
    // evaluated once the set is gone.
    if (scope.IsObjectDestroyed() || SamplingRateChangedEvent.GetDelegateCount() == 0)
        return;
    // The entry's event is passed on as the set's own, with the same sensor and rates but this set
    // in the arguments, so listeners need not subscribe to each entry.
    Conditions::ZSensorSamplingRateEventArgs own(args.GetSensor(), args.GetFirstRate(), args.GetSecondRate(), this);
    SamplingRateChangedEvent.Raise(control, own);
}

void ZExperimentSettings::OnSensorExperimentSettingsChanged(ISensorSettings &,
                                                             const ZExperimentSensorSettingsEventArgs &) {
    // Neither argument is used: whatever changed in an entry is announced as a change of the
    // sensors.
    RaiseSettingsEvent(SensorsChangedEvent);
}
