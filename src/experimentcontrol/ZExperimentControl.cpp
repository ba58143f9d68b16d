/*
 * Runs the life of an experiment: a table-driven state machine, the numbered runs recorded under
 * it, and the settings sets saved with the document. SetState looks up a transition for the state
 * now held, runs it and raises the events. Leaving an activity goes through ForceIdle, which stops
 * hardware, replay and data collection, and may drop an empty run through DeleteRun. DeleteRun in
 * turn can call SetState when no run is left. Listeners may destroy the object during an event, so
 * methods that go on working afterwards hold a ZLifetimeGuard scope. Startup comes before Reset,
 * and Shutdown ends the single instance.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "base/core/ZPowerManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZNamespaceFactory.h"
#include "data/core/ZPhysicalQuantity.h"
#include "data/measurements/IDataReplayControl.h"
#include "data/measurements/IDataTimer.h"
#include "experimentcontrol/ExperimentControlError.h"
#include "experimentcontrol/HardwareEventRelay.h"
#include "experimentcontrol/ZTriggerManager.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <limits>

using namespace ExperimentControls;

std::unique_ptr<ZExperimentControl> ZExperimentControl::sInstance;

namespace {

// Run number whose name is mirrored in mMonitorRunName: OnRunParameterChanged compares against it
// to tell that run's renaming from the others.
constexpr unsigned MonitorRunNumber = 0xFFFFFFFCu;
// While mDataGroup equals this group, new numbers from CreateRun come from the calibration
// namespace and the current run is held in mCurrentCalibrationRunID.
constexpr unsigned CalibrationRunGroup = 1536;

using ParameterDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &>;

HardwareEventRelay &Relay() {
    return HardwareEventRelay::Instance();
}

// Created and not recycled, in created (ascending) order.
QList<unsigned> ActiveRuns(const QString &nameSpace) {
    // The numbering moves a recycled number out of the created list (and a re-created one out of the
    // recycled list), so the created numbers are the active ones: a shared copy, read once per deletion.
    return Namespaces::ZNumberedObjectID::createdIDs(nameSpace);
}

} // namespace

// The row is the state now held, the column the one requested, so the order of both must follow
// the State values 0 to 4. A null entry refuses the request. Every activity can return to Idle,
// but Recording to Playback, for example, is null and needs a stop at Idle first.
const ZExperimentControl::Transition ZExperimentControl::mStateTransions[5][5] = {
    // requested: Idle, Waiting, Recording, Playback, Monitoring
    {nullptr, &ZExperimentControl::Idle2Waiting, &ZExperimentControl::Idle2Recording, &ZExperimentControl::Idle2Playback,
     &ZExperimentControl::Idle2Monitoring}, // Idle
    {&ZExperimentControl::GotoIdle, nullptr, &ZExperimentControl::Waiting2Recording, nullptr, nullptr}, // Waiting
    {&ZExperimentControl::GotoIdle, nullptr, nullptr, nullptr, nullptr},                             // Recording
    {&ZExperimentControl::GotoIdle, nullptr, nullptr, nullptr, nullptr},                             // Playback
    {&ZExperimentControl::GotoIdle, nullptr, nullptr, nullptr, nullptr},                             // Monitoring
};

ZExperimentControl *zExperimentControl() {
    return ZExperimentControl::Instance();
}

ZExperimentControl::ZExperimentControl() = default;

// Repeats the detaching done in Shutdown, so an instance destroyed without it leaves no relay
// entry or parameter delegate pointing at freed memory.
ZExperimentControl::~ZExperimentControl() {
    Relay().Detach(this);
    if (ZData::IDataParameterControl *parameters = ZData::RunParameterControl())
        parameters->DataGroupParameterValueChangedEvent.RemoveDelegate(
            ParameterDelegate(this, &ZExperimentControl::OnRunParameterChanged));
    DestroyAllSettings();
    qDeleteAll(mRemovedSensorRuns);
    // The global pointer may already name another instance, so it is cleared just when it still
    // points here.
    if (sExperimentControl == this)
        sExperimentControl = nullptr;
}

// Creates the instance on first use and publishes it in sExperimentControl. Creating does not
// start it: Startup is a separate call, also for an instance created anew after Shutdown.
ZExperimentControl *ZExperimentControl::Instance() {
    if (!sInstance) {
        sInstance = std::make_unique<ZExperimentControl>();
        sExperimentControl = sInstance.get();
    }
    return sInstance.get();
}

// ---- start-up, reset, shutdown ----

void ZExperimentControl::Startup() {
    // A second call must not attach the relay and the delegate twice or replace the recording
    // settings.
    if (mSubsystemStarted)
        return;
    mRecordingSettings = std::make_unique<ZExperimentSettings>();
    mMonitorRunName = Namespaces::ZNamespaceFactory::Instance()->GetCommonObjectName(Namespaces::Namespace::Run);
    Relay().Attach(this);
    if (ZData::IDataParameterControl *parameters = ZData::RunParameterControl())
        parameters->DataGroupParameterValueChangedEvent.AddDelegate(
            ParameterDelegate(this, &ZExperimentControl::OnRunParameterChanged));
    ZExperimentSettings::Initialize();
    mSubsystemStarted = true;
}

// Brings a started control back to an empty experiment without detaching it from the relay or the
// run parameters. Neither StopActivity nor ForceIdle runs here: the state is simply set to Idle,
// so an activity has to be stopped before this call.
void ZExperimentControl::Reset() {
    Q_ASSERT_X(mSubsystemStarted, "ZExperimentControl::Reset", "reset before start-up");
    if (!mSubsystemStarted) {
        qWarning() << "ZExperimentControl::Reset: not started";
        return;
    }
    {
        // Raised before anything is cleared, so listeners still see the old settings, runs and
        // state. A listener may also destroy this object, after which no member may be touched.
        ZLifetimeGuard::Scope scope(mLifetime);
        if (ResetEvent.GetDelegateCount() != 0)
            ResetEvent.Raise(*this, ZEventArgs::Empty);
        if (scope.IsObjectDestroyed())
            return;
    }
    ZExperimentSettings::Reset();
    DestroyAllSettings();
    mCurrentSettingsID = 0;
    mPreviousSettingsID = 0;
    mActiveSettingsID = 0;
    mState = State::Idle;
    // Assigned directly, not through SetManualSamplingTargets, so neither the change event nor the
    // repository hears of it.
    mManualSamplingTargets.clear();
    mCurrentRunID = Namespaces::ZNumberedObjectID::Null;
    ZTriggerManager::ReleaseTriggers();

    // Listeners of these subscribe again for the new experiment; the others stay.
    ErrorEvent.RemoveAllDelegates();
    StateChangingEvent.RemoveAllDelegates();
    StateChangedEvent.RemoveAllDelegates();
    SpareStateEvent.RemoveAllDelegates();
    SettingsChangedEvent.RemoveAllDelegates();
    ManualSamplingTargetsChangedEvent.RemoveAllDelegates();
    PlaybackEvent.RemoveAllDelegates();
    RunCreatedEvent.RemoveAllDelegates();
    RunDeletedEvent.RemoveAllDelegates();
    RunRecycledEvent.RemoveAllDelegates();
    RunRestoredEvent.RemoveAllDelegates();
    SpareRunEvent.RemoveAllDelegates();
    RunNameChangedEvent.RemoveAllDelegates();
    CurrentRunChangedEvent.RemoveAllDelegates();
    SamplingRateChangingEvent.RemoveAllDelegates();
    SamplingRateChangedEvent.RemoveAllDelegates();
    SensorSamplingRateChangingEvent.RemoveAllDelegates();
    SensorSamplingRateChangedEvent.RemoveAllDelegates();
}

// Stops the activity first, while the recording settings, the triggers and the relay that
// ForceIdle works with still exist, and releases them afterwards. The owned instance is deleted as
// the very last step.
void ZExperimentControl::Shutdown() {
    // A listener of the events that stopping raises may ask again.
    if (mShuttingDown)
        return;
    mShuttingDown = true;
    {
        ZLifetimeGuard::Scope scope(mLifetime);
        StopActivity();
        if (scope.IsObjectDestroyed())
            return;
    }
    qDeleteAll(mRemovedSensorRuns);
    mRemovedSensorRuns.clear();
    Relay().Detach(this);
    if (ZData::IDataParameterControl *parameters = ZData::RunParameterControl())
        parameters->DataGroupParameterValueChangedEvent.RemoveDelegate(
            ParameterDelegate(this, &ZExperimentControl::OnRunParameterChanged));
    ZTriggerManager::ReleaseTriggers();
    ZExperimentSettings::DeleteDefaultSettings();
    mSubsystemStarted = false;
    mRecordingSettings.reset();
    // Cleared before the deletion below because no member may be used after it. An instance that
    // sInstance does not own lives on and can be started again.
    mShuttingDown = false;
    if (sInstance.get() == this)
        sInstance.reset(); // deletes this
}

// The sets are owned through raw pointers. qDeleteAll frees the objects but leaves the pointers in
// the containers, so each container is cleared at once, or the next lookup or deletion would use
// freed memory.
void ZExperimentControl::DestroyAllSettings() {
    qDeleteAll(mSettings);
    mSettings.clear();
    qDeleteAll(mDeletedSettings);
    mDeletedSettings.clear();
}

// ---- queries ----

ZPhysicalQuantity ZExperimentControl::GetExperimentTime() const {
    const ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    const ZData::IDataReplayControl *replay = runControl ? runControl->GetDataReplayControl() : nullptr;
    // In playback the time is the position of the replay. In the other states, or without a replay
    // control, the data timer supplies it, and without a timer the result is a default quantity.
    if (mState == State::Playback && replay)
        return ZPhysicalQuantity(replay->GetCurrentReplayTime(), ZData::UnitType::Unitless);
    const ZData::IDataTimer *timer = runControl ? runControl->GetDataTimer() : nullptr;
    if (!timer)
        return ZPhysicalQuantity();
    return ZPhysicalQuantity(timer->GetCurrentTimeValue().GetNumber(), ZData::UnitType::Unitless);
}

// Answers null for an ID that is not in mSettings; sets moved to mDeletedSettings are not
// searched.
ZExperimentSettings *ZExperimentControl::FindSettings(unsigned id) const {
    return mSettings.value(id, nullptr);
}

ZData::RecordingMode::Enum ZExperimentControl::CurrentRecordingMode() {
    // The default set stands in for no set elsewhere; the state events say None for it.
    const ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    return current ? current->GetRecordingMode() : ZData::RecordingMode::None;
}

// Playback does not count, since it replays stored data. ForceIdle relies on this to choose
// between ending the data collection and ending the replay.
bool ZExperimentControl::IsSampling() const {
    return mState == State::Waiting || mState == State::Recording || mState == State::Monitoring;
}

QString ZExperimentControl::toString() const {
    QString text;
    for (const ZExperimentSettings *settings : mSettings)
        text += settings->toString() + QLatin1Char('\n');
    return text;
}

bool ZExperimentControl::GetPerformingCalibrationRuns() const {
    return int(mDataGroup) == int(CalibrationRunGroup);
}

// ---- the state machine ----

std::vector<ZExperimentControl::State> ZExperimentControl::GetStates() const {
    std::vector<State> states;
    for (int requested = 0; requested < 5; ++requested)
        if (mStateTransions[mState][requested])
            states.push_back(State(requested));
    return states;
}

std::vector<ZExperimentControl::State> ZExperimentControl::GetValidStates() const {
    return {State::Idle, State::Waiting, State::Recording, State::Playback, State::Monitoring};
}

// The range check must come first, because a value outside Idle to Monitoring would index past the
// table's row.
bool ZExperimentControl::GetIsValidStateTransition(State requested) const {
    if (requested < State::Idle || requested > State::Monitoring)
        return false;
    return mStateTransions[mState][requested] != nullptr;
}

// Reads the new state from mState, so the caller must have stored it already; only the old one is
// passed in.
void ZExperimentControl::RaiseStateChanged(State oldState, bool triggered) {
    if (StateChangedEvent.GetDelegateCount() == 0)
        return;
    const ZExperimentControlEventArgs args(GetCurrentRunID(), oldState, mState, CurrentRecordingMode(), triggered);
    StateChangedEvent.Raise(*this, args);
}

// Asks the listeners, checks the table, runs the transition and reports the outcome. The
// transition receives mState by reference and writes the new state itself. The result is true once
// the transition has succeeded, even if a listener destroys the object afterwards; a refused or
// failed request answers false.
bool ZExperimentControl::SetState(State requested) {
    const State oldState = mState;
    // Repeating the current activity is refused quietly. A request for Idle while idle passes on
    // to the table, whose null entry reports StateTransitionIsInvalid, which is why StopActivity
    // tests the state beforehand.
    if (requested == oldState && oldState != State::Idle)
        return false;

    ZLifetimeGuard::Scope scope(mLifetime);
    if (StateChangingEvent.GetDelegateCount() != 0) {
        const ZExperimentControlEventArgs args(GetCurrentRunID(), oldState, requested, CurrentRecordingMode(), false);
        StateChangingEvent.Raise(*this, args);
        if (scope.IsObjectDestroyed())
            return false;
    }
    // A listener may have changed the state meanwhile: the table is read for the state now held.
    if (!GetIsValidStateTransition(requested)) {
        EC_FIRE_ERROR(Error::StateTransitionIsInvalid);
        return false;
    }

    // Only a transition that runs lets go of the active settings; a refused request keeps them.
    mActiveSettingsID = 0;
    // Indexed with mState, not oldState. If the request was Recording from Idle and a listener
    // moved to Waiting meanwhile, Waiting2Recording runs, while the event below still reports Idle
    // as the old state.
    const Transition transition = mStateTransions[int(mState)][int(requested)];
    const Error result = (this->*transition)(mState);
    if (scope.IsObjectDestroyed())
        return false;
    if (result != Error::Ok) {
        // A failed transition ends in Idle whatever state it had written, and listeners get both
        // the error and a state change. ForceIdle is not called on this path.
        EC_FIRE_ERROR(result);
        mState = State::Idle;
        // A transition that failed before it stopped anything left its request: the next activity
        // (a monitoring) would take it for its own and drop the newest run as empty.
        mActivityRequest = 0;
        RaiseStateChanged(oldState, false);
        return false;
    }

    // Set before the event, so listeners that ask for the active settings already find those of
    // the new activity.
    if (mState != State::Idle)
        if (const ExperimentControls::IExperimentSettings *current = GetCurrentSettings())
            mActiveSettingsID = current->GetID();
    RaiseStateChanged(oldState, mConditionTriggered);
    if (scope.IsObjectDestroyed())
        return true;
    // The state is read again because a listener may have returned to Idle during the event, and
    // then no triggers are to be applied.
    if (mState != State::Idle)
        ApplyTriggers(GetCurrentRunID().GetValue());
    return true;
}

void ZExperimentControl::StopActivity() {
    if (mState != State::Idle)
        SetState(State::Idle);
}

ZExperimentControl::Error ZExperimentControl::Idle2Waiting(State &state) {
    state = State::Idle;
    return Error::Ok;
}

// Changes the state alone; nothing is started or stopped on the way from Waiting to Recording.
ZExperimentControl::Error ZExperimentControl::Waiting2Recording(State &state) {
    state = State::Recording;
    return Error::Ok;
}

// The order matters: ForceIdle decides from the state still held in mState what has to be stopped,
// so Idle is written after it.
ZExperimentControl::Error ZExperimentControl::GotoIdle(State &state) {
    ForceIdle();
    state = State::Idle;
    return Error::Ok;
}

// Ends whatever the current state started and cleans up after it, leaving mState itself to the
// caller. Hardware is stopped first, then replay or data collection, then the conditions and
// triggers. After that an empty run may be dropped and the playback run set.
void ZExperimentControl::ForceIdle() {
    // Stopping the hardware flushes its buffers, and the flush asks for this very clean-up again.
    if (mForcingIdle)
        return;
    mForcingIdle = true;
    ZLifetimeGuard::Scope scope(mLifetime);

    ZPowerManager::SetPowerMode(PowerMode::Idle);
    if (Quorv::IQuorv *hardware = Quorv::Hardware(); hardware && hardware->IsSampling()) {
        // The first argument is true just when leaving Recording. The flush this causes can arrive
        // through OnDataBuffersFlushed before the call returns, and mForcingIdle turns that second
        // entry into an immediate return.
        hardware->StopSampling(mState == State::Recording, false);
        if (scope.IsObjectDestroyed())
            return;
        hardware->SetExperimentIdle(true);
    }
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    if (runControl && mState == State::Playback)
        runControl->StopDataReplay();
    if (runControl && IsSampling())
        runControl->StopCollectingRunData();
    if (mRecordingSettings) {
        // Both conditions stop testing and are unsubscribed before Clear, so that none of them can
        // still report while the settings are being emptied.
        mRecordingSettings->GetStartCondition().StopTesting();
        mRecordingSettings->GetStopCondition().StopTesting();
        UnsubscribeConditions();
        mRecordingSettings->Clear();
    }
    ResetTriggers();

    // Only an activity with request 1 may lose its run here. mActivityRequest is reset at the end,
    // so a later clean-up does not take an older run for its own.
    const bool newRun = mActivityRequest == 1;
    // A run left in Waiting is a candidate whatever mKeepEmptyRuns says, and one in Recording or
    // Monitoring just when that flag is off. Playback drops nothing. The test below still spares a
    // run that has data in any set.
    const bool dropsEmptyRun = mState == State::Waiting ||
                               ((mState == State::Recording || mState == State::Monitoring) && !mKeepEmptyRuns);
    if (newRun && dropsEmptyRun && runControl &&
        !runControl->DoesRunDataExistInAnySet(mDataGroup, GetCurrentRunID().GetValue())) {
        // Deleted for good, not recycled, with EmptyRun as the reason. This raises run events,
        // hence the lifetime check after it.
        DeleteLastRun(false, ZData::DeleteRunReason::EmptyRun);
        if (scope.IsObjectDestroyed())
            return;
    }

    if (mState == State::Recording || mState == State::Monitoring) {
        // The next playback starts at the beginning of the run just recorded.
        const QList<unsigned> runs = ActiveRuns(Namespaces::Namespace::Run);
        // The list was read after the possible deletion above, so it may be empty, and last()
        // needs at least one entry.
        if (ExperimentControls::IExperimentSettings *current = GetCurrentSettings(); current && !runs.isEmpty()) {
            current->SetPlaybackPosition(runs.last(), std::numeric_limits<double>::infinity());
            current->SetPlaybackRun(GetCurrentRunID());
        }
    }
    mActivityRequest = 0;
    mForcingIdle = false;
}

// Runs the same clean-up when the hardware reports a flush. During a stop begun by ForceIdle
// itself the call returns at the guard.
void ZExperimentControl::OnDataBuffersFlushed(Quorv::IQuorv &, const ZEventArgs &) {
    ForceIdle();
}

// ---- runs ----

QList<unsigned> ZExperimentControl::GetRunIDs() const {
    // Lists the Run namespace alone; calibration runs are not included.
    return ActiveRuns(Namespaces::Namespace::Run);
}

// Returns a reference so that callers can assign the current run of whichever kind is in use.
// GetCurrentRunID makes the same choice but hands out a copy.
Namespaces::ZNumberedObjectID &ZExperimentControl::CurrentRunTarget() {
    return GetPerformingCalibrationRuns() ? mCurrentCalibrationRunID : mCurrentRunID;
}

Namespaces::ZNumberedObjectID ZExperimentControl::GetCurrentRunID() const {
    return GetPerformingCalibrationRuns() ? mCurrentCalibrationRunID : mCurrentRunID;
}

void ZExperimentControl::SetCurrentRun(Namespaces::ZNumberedObjectID run) {
    if (mState != State::Idle && mState != State::Playback)
        EC_FIRE_ERROR(Error::CanChangeModeWhenIdleOnly);
    Namespaces::ZNumberedObjectID &target = CurrentRunTarget();
    if (run == target)
        return;
    // Stored before the event, so a listener that asks for the current run gets the new one.
    // Setting the same run again raises nothing.
    target = run;
    if (CurrentRunChangedEvent.GetDelegateCount() != 0)
        CurrentRunChangedEvent.Raise(*this, ZRunEventArgs(run.GetValue()));
}

QMap<unsigned, Namespaces::ZNumberedObjectID> ZExperimentControl::GetRuns() const {
    QMap<unsigned, Namespaces::ZNumberedObjectID> runs;
    for (unsigned run : GetRunIDs())
        runs.insert(run, Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run));
    return runs;
}

// Creates a numbered run together with its repository record and makes it current. Listeners hear
// of the current run first and of the creation second.
unsigned ZExperimentControl::CreateEmptyRun() {
    const Namespaces::ZNumberedObjectID run = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    const QString name = Namespaces::ZNamespaceFactory::Instance()->GetDefaultName(run);
    // The record is made before any event, so that a listener looking up the new run finds it in
    // the repository.
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->CreateRun(mDataGroup, run.GetValue(), name);
    ZLifetimeGuard::Scope scope(mLifetime);
    SetCurrentRun(run);
    if (scope.IsObjectDestroyed())
        return run.GetValue();
    if (RunCreatedEvent.GetDelegateCount() != 0)
        RunCreatedEvent.Raise(*this, ZRunEventArgs(run.GetValue()));
    return run.GetValue();
}

// A null run gets the namespace's default name. For others the stored RunName counts when the read
// answers 0; a failed read or a missing parameter control gives the null object name.
QString ZExperimentControl::GetRunName(const Namespaces::ZNumberedObjectID &run) const {
    Namespaces::ZNamespaceFactory *factory = Namespaces::ZNamespaceFactory::Instance();
    if (run.GetValue() == Namespaces::ZNumberedObjectID::Null.GetValue())
        return factory->GetDefaultName(Namespaces::Namespace::Run);
    QVariant name;
    if (const ZData::IDataParameterControl *parameters = ZData::RunParameterControl())
        if (parameters->GetRunParameterValue(name, run.GetValue(), ZData::DataParameter::RunName) == 0)
            return name.toString();
    return factory->GetNullObjectName(Namespaces::Namespace::Run);
}

QString ZExperimentControl::GetRunName(unsigned run) const {
    return GetRunName(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run));
}

ExperimentUID ZExperimentControl::GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &run) const {
    const ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    return parameters ? parameters->GetUniqueRunGroupID(run.GetValue()) : ExperimentUID();
}

// Only takes a number: unlike CreateEmptyRun it makes no repository record, does not change the
// current run and raises no run event.
Namespaces::ZNumberedObjectID ZExperimentControl::CreateRun() {
    const Namespaces::ZNumberedObjectID run = Namespaces::ZNumberedObjectID::Create(
        GetPerformingCalibrationRuns() ? Namespaces::Namespace::CalibrationRun : Namespaces::Namespace::Run);
    // In Manual mode each new run starts with the wildcard address as its target, replacing the
    // targets chosen for the run before.
    if (CurrentRecordingMode() == ZData::RecordingMode::Manual)
        if (const ZData::IRepository *repository = ZData::Repository())
            SetManualSamplingTargets({ZDataAddress(repository->GetWildCardDataToken(), 0)});
    return run;
}

// Removes a run's data and number, then repairs what referred to it: the playback run of the
// settings sets, the current run, the state and the replay. With recycle set the number can be
// restored later. The deletion event comes last, when these references are consistent again.
void ZExperimentControl::DeleteRun(Namespaces::ZNumberedObjectID run, bool recycle,
                                   ZData::DeleteRunReason::Enum reason) {
    if (GetRunIDs().isEmpty()) {
        EC_FIRE_ERROR(Error::NoRunsExits);
        return;
    }
    ZLifetimeGuard::Scope scope(mLifetime);
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    ExperimentControls::IExperimentSettings *current = GetCurrentSettings();
    const bool playback = mState == State::Playback;
    bool wasPlaybackRun = false;
    if (playback) {
        wasPlaybackRun = current && current->GetPlaybackRun() == run;
        // The replay stops before the data is deleted, because it may be reading the very run that
        // goes. It is started again further down if a run remains.
        if (runControl)
            runControl->StopDataReplay();
    }
    if (runControl)
        runControl->DeleteDataRun(mDataGroup, run.GetValue(), recycle, reason);
    // Compared before the number is deleted and the current run reassigned, as the answer is
    // needed afterwards.
    const bool wasCurrent = run == GetCurrentRunID();
    // The numbering drops only created numbers: a recycled run deleted for good comes back first,
    // or it would stay restorable without its data.
    if (!recycle && run.IsRecycled())
        run.Restore();
    run.Delete(recycle);

    const QList<unsigned> runs = GetRunIDs();
    Namespaces::ZNumberedObjectID nextPlaybackRun;
    // With runs 1, 2 and 3, deleting 3 while it plays moves the playback to 2; deleting 3 while 1
    // plays keeps 1. If no run is left, nextPlaybackRun stays at its default.
    if (playback) {
        if (!runs.isEmpty())
            nextPlaybackRun = wasPlaybackRun || !current
                                  ? Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, runs.last())
                                  : current->GetPlaybackRun();
        // Goes through every set, not just the current one, so that none keeps a playback run that
        // has been deleted.
        for (ZExperimentSettings *settings : std::as_const(mSettings))
            if (settings->GetPlaybackRun() == run)
                settings->SetPlaybackRun(nextPlaybackRun);
    }
    // The last remaining run takes over: deleting current run 3 of 1, 2 and 3 makes 2 current. The
    // assignment is direct, so CurrentRunChangedEvent is not raised.
    if (wasCurrent)
        CurrentRunTarget() = runs.isEmpty()
                                 ? Namespaces::ZNumberedObjectID::Null
                                 : Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, runs.last());
    // No activity can go on without a run. SetState raises events, so the object may be gone
    // afterwards.
    if (runs.isEmpty() && mState != State::Idle) {
        SetState(State::Idle);
        if (scope.IsObjectDestroyed())
            return;
        if (ExperimentControls::IExperimentSettings *settings = GetCurrentSettings())
            settings->SetToolMode(ToolMode::Undefined);
    }
    // The value is 0 outside playback and when no run is left, so a replay is started just for a
    // run that still exists. It resumes at the position stored in the current settings for that
    // run.
    if (nextPlaybackRun.GetValue() != 0 && runControl) {
        runControl->StartDataReplay(mDataGroup, nextPlaybackRun.GetValue());
        if (ZData::IDataReplayControl *replay = runControl->GetDataReplayControl())
            if (const ExperimentControls::IExperimentSettings *settings = GetCurrentSettings())
                replay->GotoTime(settings->GetPlaybackPosition(nextPlaybackRun.GetValue()));
    }
    Event<const ZRunEventArgs &> &done = recycle ? RunRecycledEvent : RunDeletedEvent;
    if (done.GetDelegateCount() != 0)
        done.Raise(*this, ZRunEventArgs(run.GetValue()));
}

// Finds the run by its group ID, looking at the active runs first and then at the recycled ones,
// so a run already recycled can be deleted for good. The first match is the only one deleted;
// without a match nothing happens and no error is raised.
void ZExperimentControl::DeleteRun(ExperimentUID runGroupID, bool recycle, ZData::DeleteRunReason::Enum reason) {
    const ZData::IDataParameterControl *parameters = ZData::RunParameterControl();
    if (!parameters)
        return;
    const QList<unsigned> candidates =
        GetRunIDs() + Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run);
    for (unsigned run : candidates)
        if (parameters->GetUniqueRunGroupID(run) == runGroupID) {
            DeleteRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run), recycle, reason);
            return;
        }
}

void ZExperimentControl::DeleteAllRuns(bool recycle, ZData::DeleteRunReason::Enum reason) {
    // One listing, last run first: each deletion leaves the runs before it in place, so the list
    // need not be read again after every run.
    const QList<unsigned> runs = GetRunIDs();
    ZLifetimeGuard::Scope scope(mLifetime);
    // For runs 1, 2 and 3 the order is 3, 2, 1. If 3 is current, the current run steps down to 2,
    // then 1, then null, and an activity ends with the last deletion.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        DeleteRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, *it), recycle, reason);
        if (scope.IsObjectDestroyed())
            return;
    }
}

// The list is ascending, so the last run is the one with the highest number. An empty list is
// reported as an error.
void ZExperimentControl::DeleteLastRun(bool recycle, ZData::DeleteRunReason::Enum reason) {
    const QList<unsigned> runs = GetRunIDs();
    if (runs.isEmpty()) {
        EC_FIRE_ERROR(Error::NoRunsExits);
        return;
    }
    DeleteRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, runs.last()), recycle, reason);
}

void ZExperimentControl::OnRunParameterChanged(ZData::IDataParameterControl &control,
                                               ZData::ZDataParameterValueChangedEventArgs &args) {
    if (args.GetParameterID() != ZData::DataParameter::RunName)
        return;
    // Keeps the cached name in step with the repository, since Save writes it from the cache. A
    // failed read leaves the old name.
    if (args.GetRunNumber() == MonitorRunNumber) {
        QVariant name;
        if (control.GetRunParameterValue(name, MonitorRunNumber, ZData::DataParameter::RunName) == 0)
            mMonitorRunName = name.toString();
    }
    if (RunNameChangedEvent.GetDelegateCount() != 0)
        RunNameChangedEvent.Raise(*this, ZRunEventArgs(args.GetRunNumber()));
}

// ---- manual sampling ----

void ZExperimentControl::SetManualSamplingTarget(const ZDataAddress &target) {
    SetManualSamplingTargets({target});
}

// Stores the new targets, tells the listeners with the old and the new list, and then hands them
// to the repository. An equal list, order included, does nothing.
void ZExperimentControl::SetManualSamplingTargets(const QVector<ZDataAddress> &targets) {
    if (targets == mManualSamplingTargets)
        return;
    // Copied before the assignment, because the event needs the list that is about to be replaced.
    const QVector<ZDataAddress> previous = mManualSamplingTargets;
    mManualSamplingTargets = targets;
    ZLifetimeGuard::Scope scope(mLifetime);
    if (ManualSamplingTargetsChangedEvent.GetDelegateCount() != 0) {
        ManualSamplingTargetsChangedEvent.Raise(*this, ZActiveManualTargetsEventArgs(previous, targets));
        if (scope.IsObjectDestroyed())
            return;
    }
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->SetManualSamplingTargets(targets);
}

// ---- the document ----

void ZExperimentControl::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    QDomElement runs = document.createElement(QStringLiteral("Runs"));
    runs.setAttribute(QStringLiteral("CurrentRunId"), QString::number(GetCurrentRunID().GetValue()));
    runs.setAttribute(QStringLiteral("MonitorRunName"), mMonitorRunName);
    element.appendChild(runs);
    if (mSettings.isEmpty())
        return;
    QDomElement collection = document.createElement(QStringLiteral("ExperimentSettingsCollection"));
    collection.setAttribute(QStringLiteral("ActiveSettingsId"), QString::number(mActiveSettingsID));
    for (auto it = mSettings.cbegin(); it != mSettings.cend(); ++it) {
        QDomElement child = document.createElement(QStringLiteral("ExperimentSettings"));
        child.setAttribute(QStringLiteral("SettingsId"), QString::number(it.key()));
        it.value()->Save(child);
        collection.appendChild(child);
    }
    element.appendChild(collection);
}

// Replaces the settings sets with those of the document and restores the current run, the monitor
// run name and the active settings ID. The runs themselves must already be known to the numbering,
// as the stored run number is checked against them.
void ZExperimentControl::Open(QDomElement &element) {
    ZLifetimeGuard::Scope scope(mLifetime);
    if (OpeningEvent.GetDelegateCount() != 0) {
        OpeningEvent.Raise(*this, ZEventArgs::Empty);
        if (scope.IsObjectDestroyed())
            return;
    }
    DestroyAllSettings();
    const QDomElement runs = element.firstChildElement(QStringLiteral("Runs"));
    const QString current = runs.attribute(QStringLiteral("CurrentRunId"));
    const QList<unsigned> active = GetRunIDs();
    // The first active run is the fallback, and 0 stands for no run.
    unsigned number = active.isEmpty() ? 0 : active.first();
    if (!runs.isNull() && !current.isEmpty()) {
        // A run that is gone is no current run: the first run stands in, as for none written.
        const unsigned read = current.toUInt(); // unreadable: 0
        // With active runs 1, 2 and 5, a stored 5 is taken, a stored 3 gives 1 and a warning, and
        // a stored 0 means no current run. Unreadable text also counts as 0. The binary search
        // depends on the ascending order of the list.
        if (read == 0 || std::binary_search(active.cbegin(), active.cend(), read))
            number = read;
        else
            qWarning() << "ZExperimentControl::Open: current run" << current << "does not exist";
    }
    const QString monitorName = runs.attribute(QStringLiteral("MonitorRunName"));
    // A missing or empty attribute keeps the name obtained at start-up.
    if (!monitorName.isEmpty())
        mMonitorRunName = monitorName;
    CurrentRunTarget() = number == 0 ? Namespaces::ZNumberedObjectID::Null
                                     : Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, number);

    const QDomElement collection = element.firstChildElement(QStringLiteral("ExperimentSettingsCollection"));
    if (!collection.isNull()) {
        for (QDomElement child = collection.firstChildElement(QStringLiteral("ExperimentSettings")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("ExperimentSettings"))) {
            // A missing or unreadable ID reads as 0, so a second such set is skipped as a
            // repetition.
            const unsigned id = child.attribute(QStringLiteral("SettingsId")).toUInt();
            // A repeated ID would make CreateSettings answer the shared default set.
            if (mSettings.contains(id)) {
                qWarning() << "ZExperimentControl::Open: settings" << id << "repeated, skipped";
                continue;
            }
            CreateSettings(id, false)->Open(child);
            if (scope.IsObjectDestroyed())
                return;
        }
        // Without a stored ID the smallest one present is used, as the map is sorted by key; an
        // empty collection gives the null number.
        const QString activeID = collection.attribute(QStringLiteral("ActiveSettingsId"));
        if (!activeID.isEmpty())
            mActiveSettingsID = activeID.toUInt();
        else
            mActiveSettingsID = mSettings.isEmpty() ? Namespaces::ZNumberedObjectID::Null.GetValue()
                                                    : mSettings.firstKey();
    }
    if (OpenedEvent.GetDelegateCount() != 0)
        OpenedEvent.Raise(*this, ZEventArgs::Empty);
}
