/*
 * Keeps one set of experiment settings: recording mode, common rate, sensor entries, and the
 * playback run with saved positions by run. Setters store the value and then raise an event.
 * Sampling rates go to the sensors first, and the periods read back go into the entries. Playback
 * positions are saved on leaving playback or changing the run and sought again once a replay has
 * started; mPositionLock blocks saving in between. Listeners may delete the set, so longer methods
 * ask a ZLifetimeGuard::Scope before touching members again.
 */
#include "experimentcontrol/ZExperimentSettings.h"

#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/SamplingRateOrder.h"
#include "experimentcontrol/ZSensorSettings.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/measurements/IDataReplayControl.h"
#include "hardware/core/IFrameMode.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QScopeGuard>

#include <limits>

using namespace ExperimentControls;
using namespace ExperimentControls::Rates;

ZExperimentSettings *ZExperimentSettings::sDefaultSettings = nullptr;
const SamplingRate ZExperimentSettings::mDefaultCommonSamplingRate(20.0, ZData::UnitType::Hertz);

namespace {

ZData::IDataReplayControl *ReplayControl() {
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    return runControl ? runControl->GetDataReplayControl() : nullptr;
}

// There is no default case, so compilers can warn about an enumerator left out; other values reach
// the text after the switch.
QString RecordingModeName(ZData::RecordingMode::Enum mode) {
    switch (mode) {
    case ZData::RecordingMode::None:
        return QStringLiteral("None");
    case ZData::RecordingMode::Continuous:
        return QStringLiteral("Continuous");
    case ZData::RecordingMode::Manual:
        return QStringLiteral("Manual");
    case ZData::RecordingMode::FastMonitor:
        return QStringLiteral("FastMonitor");
    case ZData::RecordingMode::PreStart:
        return QStringLiteral("PreStart");
    }
    return QStringLiteral("***Bad value***");
}

} // namespace

namespace {

using RunDelegate = ZTwoArgDelegate<ZExperimentSettings, ZExperimentSettings, IExperimentControl &,
                                    const ZRunEventArgs &>;

// Recorded runs replay from data group 1.
const ZData::DataParameter::DataGroup::Enum ReplayGroup = ZData::DataParameter::DataGroup::Enum(1);

} // namespace

// The default set and the controller's own set follow deletions and restores but keep their
// playback run when the current run changes.
ZExperimentSettings::ZExperimentSettings() {
    SubscribeRunEvents(false);
}

ZExperimentSettings::ZExperimentSettings(unsigned settingsId)
    : mSettingsID(settingsId) {
    SubscribeRunEvents(true);
}

// Only the constructors call this, so a set made while there is no experiment control never hears
// of runs.
void ZExperimentSettings::SubscribeRunEvents(bool withCurrentRun) {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return;
    if (withCurrentRun)
        control->CurrentRunChangedEvent.AddDelegate(RunDelegate(this, &ZExperimentSettings::OnCurrentRunChanged));
    control->RunRecycledEvent.AddDelegate(RunDelegate(this, &ZExperimentSettings::OnRunRecycled));
    control->RunDeletedEvent.AddDelegate(RunDelegate(this, &ZExperimentSettings::OnRunDeleted));
    control->RunRestoredEvent.AddDelegate(RunDelegate(this, &ZExperimentSettings::OnRunRestored));
}

void ZExperimentSettings::UnsubscribeRunEvents() {
    IExperimentControl *control = ExperimentControl();
    if (!control)
        return;
    control->CurrentRunChangedEvent.RemoveDelegate(RunDelegate(this, &ZExperimentSettings::OnCurrentRunChanged));
    control->RunRecycledEvent.RemoveDelegate(RunDelegate(this, &ZExperimentSettings::OnRunRecycled));
    control->RunDeletedEvent.RemoveDelegate(RunDelegate(this, &ZExperimentSettings::OnRunDeleted));
    control->RunRestoredEvent.RemoveDelegate(RunDelegate(this, &ZExperimentSettings::OnRunRestored));
}

ZExperimentSettings::~ZExperimentSettings() {
    UnsubscribeRunEvents();
    DeleteSensorSettings();
    // The member is emptied before the entries die, so code reached from their destructors finds
    // no dying pointers in it.
    const SensorSettingsCollection removed = mRemovedSensorSettings;
    mRemovedSensorSettings.clear();
    qDeleteAll(removed);
}

void ZExperimentSettings::DeleteSensorSettings() {
    // Each entry unlinks its relations as it goes, so none is left pointing at a deleted one.
    const SensorSettingsCollection entries = mSensorSettings;
    mSensorSettings.clear();
    for (ISensorSettings *entry : entries)
        UnsubscribeEntry(entry);
    qDeleteAll(entries);
}

// Only the set's ID is sent; a listener reads the new value from the set.
void ZExperimentSettings::RaiseSettingsEvent(Event<const ZExperimentSettingsEventArgs &> &event) {
    if (event.GetDelegateCount() != 0)
        event.Raise(*this, ZExperimentSettingsEventArgs(mSettingsID));
}

namespace {

using TriggerChangedDelegate = ZTwoArgDelegate<ZExperimentSettings, ZExperimentSettings, Conditions::ICondition &,
                                               Conditions::ZConditionEventArgs &>;

} // namespace

void ZExperimentSettings::TriggerCreated(Conditions::ICondition *condition) {
    if (!condition)
        return;
    // OnTriggerChanged passes each later change on as ConditionsChangedEvent. TriggerDeleted
    // removes a delegate built the same way, so the two calls must pair up.
    condition->ConditionChangedEvent.AddDelegate(TriggerChangedDelegate(this, &ZExperimentSettings::OnTriggerChanged));
    RaiseSettingsEvent(ConditionsChangedEvent);
}

void ZExperimentSettings::TriggerDeleted(Conditions::ICondition *condition) {
    if (!condition)
        return;
    condition->ConditionChangedEvent.RemoveDelegate(
        TriggerChangedDelegate(this, &ZExperimentSettings::OnTriggerChanged));
    RaiseSettingsEvent(ConditionsChangedEvent);
}

void ZExperimentSettings::OnTriggerChanged(Conditions::ICondition &, Conditions::ZConditionEventArgs &) {
    RaiseSettingsEvent(ConditionsChangedEvent);
}

// Setting the same rate again still raises the event; a refused rate changes nothing.
bool ZExperimentSettings::SetCommonSamplingRate(SamplingRate rate) {
    if (!IsUsable(rate)) {
        qWarning() << "ZExperimentSettings::SetCommonSamplingRate: refused" << rate.ToDebugString();
        return false;
    }
    mCommonSamplingRate = rate;
    RaiseSettingsEvent(CommonSamplingRateChangedEvent);
    return true;
}

void ZExperimentSettings::SetRecordingMode(ZData::RecordingMode::Enum mode) {
    if (mode == mRecordingMode)
        return;
    // Burst mode is on for FastMonitor alone. The hardware is switched before the event, so
    // listeners find both in step.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        if (Quorv::IFrameMode *frames = hardware->GetTriggerState())
            frames->SetBurstMode(mode == ZData::RecordingMode::FastMonitor);
    mRecordingMode = mode;
    RaiseSettingsEvent(RecordingModeChangedEvent);
}

void ZExperimentSettings::SetRemoteRecording(bool remote) {
    mRemoteRecording = remote;
    RaiseSettingsEvent(RemoteRecordingChangedEvent);
}

// ---- sensor settings ----

ISensorSettings *ZExperimentSettings::GetActiveSensorSettings() const {
    return mActiveSensor.IsNull() ? nullptr : mSensorSettings.value(mActiveSensor, nullptr);
}

Quorv::ISensorInfo *ZExperimentSettings::GetActiveSensor() const {
    ISensorSettings *entry = GetActiveSensorSettings();
    return entry ? entry->GetSensorinfo() : nullptr;
}

// Sets one rate for several sensors, in the hardware if allowed and in their entries. If the
// hardware was written, rate comes back as the period the last sensor took. The result is false if
// the call is refused or none of the sensors has an entry here.
bool ZExperimentSettings::SetSamplingRate(const Quorv::SensorCollection &sensors, SamplingRate &rate) {
    if (!IsUsable(rate)) {
        qWarning() << "ZExperimentSettings::SetSamplingRate: refused" << rate.ToDebugString();
        return false;
    }
    // A non-zero count means a change is already running, so a listener that sets a rate from
    // inside it is refused.
    if (mSetSamplingRateCount != 0 || !CanChangeSamplingRate())
        return false;
    ZLifetimeGuard::Scope scope(mLifetime);
    ++mSetSamplingRateCount;
    const auto release = qScopeGuard([this, &scope] {
        if (!scope.IsObjectDestroyed())
            --mSetSamplingRateCount;
    });
    // With a common rate the request goes through TruncateSamplingRate for the whole list before
    // the first sensor is set.
    if (GetUseCommonSamplingRate())
        TruncateSamplingRate(sensors, rate);
    // New periods reach a sampling hardware layer only between a stop and a start.
    Quorv::IQuorv *hardware = Quorv::Hardware();
    const bool sampling = hardware && hardware->IsSampling();
    const bool toHardware = CanChangeHardwareSamplingRate();
    if (sampling && toHardware)
        hardware->StopSampling(false, false);
    bool applied = false;
    for (Quorv::ISensor *sensor : sensors) {
        // Sensors without an entry in this set are passed over, and their hardware period is not
        // written either.
        ISensorSettings *entry = sensor ? mSensorSettings.value(sensor->GetEUID(), nullptr) : nullptr;
        if (!entry)
            continue;
        if (toHardware) {
            // For 100 Hz the sensor is asked for 0.01 s; if it takes 0.02 s, rate becomes 0.02 s
            // and the next sensor is asked for that.
            SamplingRate asked = rate;
            asked.ConvertTo(ZData::UnitType::Seconds);
            sensor->SetSamplePeriod(asked.GetNumber());
            // The following sensors and the caller see the period this sensor took.
            rate = FromSeconds(sensor->GetSamplePeriod(true));
            if (sampling)
                if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
                    runControl->NotifyMonitorRunSampleRateChanged(sensor, asked.GetNumber());
        }
        entry->SetSamplingRate(rate, false);
        applied = true;
    }
    // Same condition as the stop, so sampling is restarted exactly when it was stopped here.
    if (sampling && toHardware)
        hardware->StartSampling(false);
    if (IExperimentControl *control = ExperimentControl(); control && SamplingRateChangedEvent.GetDelegateCount() != 0) {
        Conditions::ZSensorSamplingRateEventArgs args(ExperimentUID(), rate, rate, this);
        SamplingRateChangedEvent.Raise(*control, args);
        if (scope.IsObjectDestroyed())
            return applied;
    }
    RaiseSettingsEvent(SensorsChangedEvent);
    return applied;
}

bool ZExperimentSettings::SetSamplingRate(Quorv::ISensorInfo *sensor, SamplingRate &rate) {
    return SetSamplingRate(Quorv::SensorCollection{sensor}, rate);
}

void ZExperimentSettings::OnSensorSampleRateChanged(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    // The controller calls this on each of its sets, but only the current one follows the sensors'
    // actual rates.
    if (!IsCurrentSettings())
        return;
    const Quorv::ISensor *sensor = args.GetSensor();
    if (!sensor)
        return;
    SamplingRate rate = FromSeconds(sensor->GetSamplePeriod(true));
    if (ISensorSettings *entry = mSensorSettings.value(sensor->GetEUID(), nullptr)) {
        // The entry keeps its units: a period of 0.05 s is stored as 20 in an entry kept in hertz.
        rate.ConvertTo(entry->GetSamplingRate().GetUnits());
        entry->SetSamplingRate(rate, false);
    }
    RaiseSettingsEvent(SensorsChangedEvent);
}

void ZExperimentSettings::OnSensorMaxSampleRateChanged(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    const Quorv::ISensor *sensor = args.GetSensor();
    if (!sensor || !sensor->CanChangeSampleRate())
        return;
    const SamplingRate fastest = FromSeconds(sensor->GetFastestSamplePeriod(true, CurrentSettingsFastMonitor()));
    if (ISensorSettings *entry = mSensorSettings.value(sensor->GetEUID(), nullptr)) {
        if (SlowerOrEqual(entry->GetSamplingRate(), fastest)) {
            if (auto *own = dynamic_cast<ZSensorSettings *>(entry))
                own->UpdateValidSamplingRates();
        } else {
            entry->SetSamplingRate(fastest, false); // it runs too fast now
        }
    }
    RaiseSettingsEvent(SensorsChangedEvent);
}

// ---- playback ----

void ZExperimentSettings::SetToolMode(ToolMode::Enum mode) {
    if (mode == mToolMode)
        return;
    // The position belongs to the run being left, and has to be read before PlaybackStart or
    // StopActivity touches the replay.
    if (mToolMode == ToolMode::Playback)
        if (const ZData::IDataReplayControl *replay = ReplayControl())
            SetPlaybackPosition(mPlaybackRun.GetValue(), replay->GetCurrentReplayTime());
    mToolMode = mode;
    IExperimentControl *control = ExperimentControl();
    ZLifetimeGuard::Scope scope(mLifetime);
    if (mode == ToolMode::Playback) {
        // The replay's own start must not overwrite the position it is about to go to.
        mPositionLock = true;
        if (control)
            control->PlaybackStart();
        if (scope.IsObjectDestroyed())
            return;
        mPositionLock = false;
        if (ZData::IDataReplayControl *replay = ReplayControl())
            replay->GotoTime(GetPlaybackPosition(mPlaybackRun.GetValue()));
    } else if (mode == ToolMode::Record) {
        if (control)
            control->StopActivity();
    }
    if (!scope.IsObjectDestroyed())
        RaiseSettingsEvent(ToolModeChangedEvent);
}

// Sends the present playback run together with run, which is the previous one after a switch and
// the deleted or restored one otherwise.
void ZExperimentSettings::RaisePlaybackRunChanged(unsigned run) {
    if (PlaybackRunChangedEvent.GetDelegateCount() != 0)
        PlaybackRunChangedEvent.Raise(*this, ZRunEventArgs(mPlaybackRun.GetValue(), run));
}

// The replay is switched only if the controller is playing and this set is its active one: save
// the old position, stop, change the run, start, jump to the new run's position. Otherwise just
// the member changes.
void ZExperimentSettings::SetPlaybackRun(Namespaces::ZNumberedObjectID run) {
    if (run == mPlaybackRun)
        return;
    IExperimentControl *control = ExperimentControl();
    const bool playbackState = control && control->GetState() == State::Playback;
    const IExperimentSettings *active = playbackState ? control->GetActiveSettings() : nullptr;
    const bool playing = active && active->GetID() == mSettingsID;
    const unsigned old = mPlaybackRun.GetValue();
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    ZLifetimeGuard::Scope scope(mLifetime);
    if (playing) {
        if (const ZData::IDataReplayControl *replay = ReplayControl())
            SetPlaybackPosition(old, replay->GetCurrentReplayTime());
        // Kept so that restoring this run after its deletion plays it again.
        mPlaybackRunHistory.append(old);
        if (runControl)
            runControl->StopDataReplay();
        if (scope.IsObjectDestroyed())
            return;
    }
    mPlaybackRun = run;
    if (playing && runControl) {
        runControl->StartDataReplay(ReplayGroup, run.GetValue());
        if (scope.IsObjectDestroyed())
            return;
        if (ZData::IDataReplayControl *replay = ReplayControl())
            replay->GotoTime(GetPlaybackPosition(run.GetValue()));
        if (scope.IsObjectDestroyed())
            return;
    }
    // Tests the state read before the replay was stopped, since the state may differ by now.
    // Outside playback the change is silent.
    if (playbackState)
        RaisePlaybackRunChanged(old);
}

// Starts the replay of this set's run from its saved position. The mode is written directly:
// SetToolMode would call PlaybackStart and raise ToolModeChangedEvent.
void ZExperimentSettings::ResumePlayback() {
    const unsigned run = mPlaybackRun.GetValue();
    ZLifetimeGuard::Scope scope(mLifetime);
    mPositionLock = true;
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->StartDataReplay(ReplayGroup, run);
    if (scope.IsObjectDestroyed())
        return;
    mPositionLock = false;
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->GotoTime(GetPlaybackPosition(run));
    if (!scope.IsObjectDestroyed())
        mToolMode = ToolMode::Playback;
}

void ZExperimentSettings::OnCurrentRunChanged(IExperimentControl &, const ZRunEventArgs &args) {
    // Run 0 means none chosen. The first current run is adopted and then kept: from 0, run 4
    // becoming current gives 4, and run 5 after it changes nothing.
    if (mPlaybackRun.GetValue() == 0)
        mPlaybackRun = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, args.GetRun());
}

void ZExperimentSettings::OnRunRecycled(IExperimentControl &, const ZRunEventArgs &) {}

void ZExperimentSettings::OnRunDeleted(IExperimentControl &control, const ZRunEventArgs &args) {
    // A run deleted for good keeps no place here, or a saved set would still name it. In playback
    // experiment control has moved the playback run on already; otherwise it goes to the last run
    // left, as it would there.
    mPlaybackPositions.remove(args.GetRun());
    if (mPlaybackRun.GetValue() == args.GetRun()) {
        const QList<unsigned> runs = control.GetRunIDs();
        mPlaybackRun = runs.isEmpty() ? Namespaces::ZNumberedObjectID::Null
                                      : Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, runs.last());
    }
    const int at = mPlaybackRunHistory.lastIndexOf(args.GetRun());
    if (at < 0)
        return;
    mPlaybackRunHistory.removeAt(at);
    RaisePlaybackRunChanged(args.GetRun());
}

void ZExperimentSettings::OnRunRestored(IExperimentControl &, const ZRunEventArgs &args) {
    // The latest entry counts: with a history of 3, 5, 3, restoring 3 leaves 3, 5 and makes 3 the
    // playback run again.
    const int at = mPlaybackRunHistory.lastIndexOf(args.GetRun());
    if (at < 0)
        return;
    mPlaybackRunHistory.removeAt(at);
    mPlaybackRun = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, args.GetRun());
    RaisePlaybackRunChanged(args.GetRun());
}

void ZExperimentSettings::SetPlaybackPosition(unsigned run, double seconds) {
    // Locked while a replay is being started or stopped, so a position reported meanwhile does not
    // overwrite the saved one.
    if (!mPositionLock)
        mPlaybackPositions.insert(run, seconds);
}

// Infinity means that no position is known. A run with 12.5 saved gives 12.5 and an unknown run
// gives infinity; an entry holding infinity, as Clone writes, gives the start of the replay's
// span, but only during playback.
double ZExperimentSettings::GetPlaybackPosition(unsigned run) const {
    constexpr double none = std::numeric_limits<double>::infinity();
    const auto found = mPlaybackPositions.constFind(run);
    if (found == mPlaybackPositions.constEnd())
        return none;
    if (*found != none)
        return *found;
    // A run kept to start at its beginning: during playback that is where the replay's span starts.
    const IExperimentControl *control = ExperimentControl();
    if (!control || control->GetState() != State::Playback)
        return none;
    double start = none, end = none;
    control->PlaybackGetTimeSpan(start, end);
    return start;
}

void ZExperimentSettings::OnSettigsActivated() {
    IExperimentControl *control = ExperimentControl();
    const State::Enum state = control ? control->GetState() : State::Idle;
    // A set left in playback mode resumes it, unless the controller is waiting, recording or
    // monitoring, which is not interrupted.
    if (control && mToolMode == ToolMode::Playback && state != State::Waiting && state != State::Recording &&
        state != State::Monitoring) {
        ZLifetimeGuard::Scope scope(mLifetime);
        if (mPlaybackRun.GetValue() == 0) {
            SetToolMode(ToolMode::Record);
        } else {
            // SetToolMode would return at once here, as the mode is Playback already, so its start
            // sequence is repeated.
            mPositionLock = true;
            control->PlaybackStart();
            if (scope.IsObjectDestroyed())
                return;
            mPositionLock = false;
            if (ZData::IDataReplayControl *replay = ReplayControl())
                replay->GotoTime(GetPlaybackPosition(mPlaybackRun.GetValue()));
        }
        if (scope.IsObjectDestroyed())
            return;
    }
    // Burst mode lives in the hardware, so the newly current set has to put its own mode back.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        if (Quorv::IFrameMode *frames = hardware->GetTriggerState())
            frames->SetBurstMode(mRecordingMode == ZData::RecordingMode::FastMonitor);
}

// Only a set in playback has something to do. mToolMode stays Playback, which lets
// OnSettigsActivated start the replay again later.
void ZExperimentSettings::OnSettigsDeactivating() {
    IExperimentControl *control = ExperimentControl();
    if (!control || mToolMode != ToolMode::Playback || control->GetState() != State::Playback)
        return;
    // Saved before locking and stopping: the lock would refuse it, and after the stop the replay
    // time may have changed.
    if (const ZData::IDataReplayControl *replay = ReplayControl())
        SetPlaybackPosition(mPlaybackRun.GetValue(), replay->GetCurrentReplayTime());
    ZLifetimeGuard::Scope scope(mLifetime);
    mPositionLock = true;
    control->PlaybackStop();
    if (!scope.IsObjectDestroyed())
        mPositionLock = false;
}

QString ZExperimentSettings::toString() const {
    return QStringLiteral("EC::Settings ID = %1, Common SR = %2, UseCommon = %3, Recording mode = %4\n")
        .arg(mSettingsID)
        .arg(mCommonSamplingRate.ToString())
        .arg(mUseCommonSamplingRate ? 1 : 0)
        .arg(RecordingModeName(mRecordingMode));
}

void ZExperimentSettings::SetPlaybackRepeat(bool repeat) {
    mPlaybackRepeat = repeat;
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->SetReplayRepeat(repeat);
    RaiseSettingsEvent(PlaybackRepeatChangedEvent);
}

void ZExperimentSettings::SetPlaybackSpeed(int speed) {
    mPlaybackSpeed = speed;
    if (IExperimentControl *control = ExperimentControl())
        control->PlaybackSetSpeed(speed);
    RaiseSettingsEvent(PlaybackSpeedChangedEvent);
}

// Takes over the values of other but keeps its own ID and playback history. Members are written
// directly, so the setters' events are not raised. other must be a different set, since the sensor
// entries here are deleted before those of other are read.
void ZExperimentSettings::Clone(const ZExperimentSettings &other) {
    mSetSamplingRateCount = 0;
    UpdateValidCommonSamplingRates();
    mRecordingMode = other.mRecordingMode;
    mCommonSamplingRate = other.mCommonSamplingRate;
    mUseCommonSamplingRate = other.mUseCommonSamplingRate;
    mPlaybackRun = other.mPlaybackRun;
    mActiveSensor = other.mActiveSensor;
    DeleteSensorSettings();
    for (ExperimentControls::ISensorSettings *entry : other.mSensorSettings) {
        auto *source = dynamic_cast<ZSensorSettings *>(entry);
        if (!source || !source->GetSensorinfo())
            continue;
        const ExperimentUID id = source->GetSensorinfo()->GetEUID();
        // Normally null; if two entries of other name one sensor, the later replaces the earlier
        // instead of leaking it. UnsubscribeEntry is therefore called with null as well.
        ISensorSettings *old = mSensorSettings.take(id);
        UnsubscribeEntry(old);
        delete old;
        ZSensorSettings *copy = source->Clone(mSettingsID);
        SubscribeEntry(copy, false);
        mSensorSettings.insert(id, copy);
    }
    // A second pass, because relations need every entry in place. Each entry is paired with all,
    // itself included: three entries make nine calls. The cast holds because the loop above stores
    // only ZSensorSettings.
    for (ExperimentControls::ISensorSettings *a : std::as_const(mSensorSettings))
        for (ExperimentControls::ISensorSettings *b : std::as_const(mSensorSettings))
            static_cast<ZSensorSettings *>(a)->AddRelatedSensor(static_cast<ZSensorSettings *>(b));
    mStartCondition.Clone(other.mStartCondition);
    mStopCondition.Clone(other.mStopCondition);
    // Only the runs are taken over, not the times: 12.5 for run 3 there becomes infinity here, so
    // run 3 starts at its beginning during playback.
    for (auto it = other.mPlaybackPositions.cbegin(); it != other.mPlaybackPositions.cend(); ++it)
        mPlaybackPositions.insert(it.key(), std::numeric_limits<double>::infinity());
}

// Drops the sensor entries only; rates, modes and playback data stay.
void ZExperimentSettings::Clear() {
    DeleteSensorSettings();
}

// Made on first use and shared by all callers, who must not delete it.
ZExperimentSettings *ZExperimentSettings::GetDefaultSettings() {
    if (!sDefaultSettings)
        sDefaultSettings = new ZExperimentSettings();
    return sDefaultSettings;
}

void ZExperimentSettings::DeleteDefaultSettings() {
    delete sDefaultSettings;
    // Reset so that the next GetDefaultSettings makes a new set; pointers handed out earlier are
    // invalid from here on.
    sDefaultSettings = nullptr;
}
