// Playback of a recorded run through the repository's replay control, and monitoring of live values
// into the monitor run.
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ExperimentControlError.h"

#include "base/core/ZPowerManager.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataDefs.h"
#include "data/measurements/IDataReplayControl.h"

#include <cmath>
#include <limits>

using namespace ExperimentControls;

namespace {

// Run number that monitoring reuses. Idle2Monitoring deletes whatever run holds it before
// collecting under it again, so at most the last monitor run exists. Idle2Recording deletes it
// too, using its own constant of the same value, so the two must change together.
constexpr unsigned MonitorRunNumber = 0xFFFFFFFCu;
// At the span's start or end within the tolerance the replay clock stops at its end with: the
// clock's times are first + n * period, a few ulps off the span's own ends.
constexpr double Epsilon = ZData::MaxMeasurementEpsilon;

using ReplayDelegate = ZOneArgDelegate<ZExperimentControl, ZExperimentControl, ZData::IDataReplayControl &>;
using TimeDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, ZData::IDataReplayControl &,
                                     ZData::ZDataReplayTimeUpdatedEventArgs &>;
using VolumeDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, ZData::IDataReplayControl &,
                                       ZData::ZDataReplayVolumeChangedEventArgs &>;

// Maps an empty value to NaN, so that "no time known" stays apart from a real time of 0. Callers
// test for it with isnan before they compare or clamp.
double NumberOrNan(const ZDataValue &value) {
    if (value.GetKind() == ZData::DataValueKind::Empty)
        return std::numeric_limits<double>::quiet_NaN();
    return ZData::RealNumber(value);
}

} // namespace

// Looked up afresh on each call and not cached. The result is null without a repository run
// control, so the playback methods here test it first and fall back to doing nothing or to a
// neutral value.
ZData::IDataReplayControl *ZExperimentControl::ReplayControl() const {
    const ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    return runControl ? runControl->GetDataReplayControl() : nullptr;
}

// The delegates are built anew on each call, so removal has to match them by target and method and
// not by identity. An event added to one branch must be added to the other, or its handler stays
// attached after playback ends.
void ZExperimentControl::SubscribeReplay(bool subscribe) {
    ZData::IDataReplayControl *replay = ReplayControl();
    if (!replay)
        return;
    const ReplayDelegate started(this, &ZExperimentControl::OnReplayPlayStarted);
    const ReplayDelegate paused(this, &ZExperimentControl::OnReplayPlayPaused);
    const TimeDelegate time(this, &ZExperimentControl::OnReplayTimeUpdated);
    const ReplayDelegate speed(this, &ZExperimentControl::OnReplaySpeedChanged);
    const VolumeDelegate volume(this, &ZExperimentControl::OnReplayVolumeChanged);
    if (subscribe) {
        replay->ReplayPlayStartedEvent.AddDelegate(started);
        replay->ReplayPlayPausedEvent.AddDelegate(paused);
        replay->ReplayTimeUpdatedEvent.AddDelegate(time);
        replay->ReplaySpeedChangedEvent.AddDelegate(speed);
        replay->ReplayVolumeChangedEvent.AddDelegate(volume);
    } else {
        replay->ReplayPlayStartedEvent.RemoveDelegate(started);
        replay->ReplayPlayPausedEvent.RemoveDelegate(paused);
        replay->ReplayTimeUpdatedEvent.RemoveDelegate(time);
        replay->ReplaySpeedChangedEvent.RemoveDelegate(speed);
        replay->ReplayVolumeChangedEvent.RemoveDelegate(volume);
    }
}

bool ZExperimentControl::PlaybackStart() {
    // Read before SetState changes mState. It separates a refused second start, which must keep
    // the running replay's events, from a first start that failed.
    const bool playingAlready = mState == State::Playback;
    // Subscribing comes before the state change so that events the replay raises while it is being
    // started already reach the handlers.
    SubscribeReplay(true);
    // The state change can run handlers that destroy this object. The scope lives on the stack and
    // reports that, and after a destruction no member may be touched, not even to unsubscribe.
    ZLifetimeGuard::Scope scope(mLifetime);
    const bool started = SetState(State::Playback);
    if (scope.IsObjectDestroyed())
        return false;
    // A replay that did not start gets no events; PlaybackStop afterwards stays harmless. A replay
    // that runs keeps them.
    if (!started && !playingAlready)
        SubscribeReplay(false);
    return started;
}

// Leaves the state first and unsubscribes afterwards, so events the replay raises while it stops
// are still forwarded to PlaybackEvent listeners.
void ZExperimentControl::PlaybackStop() {
    ZLifetimeGuard::Scope scope(mLifetime);
    SetState(State::Idle);
    if (scope.IsObjectDestroyed())
        return;
    SubscribeReplay(false);
}

// Transition from Idle into Playback: it starts the replay of the settings' playback run, then
// restores speed and position. The state parameter is the result, and it is raised to Playback
// after the last step, so every earlier return leaves it at Idle.
ZExperimentControl::Error ZExperimentControl::Idle2Playback(State &state) {
    state = State::Idle;
    if (GetCurrentRunID().GetValue() == Namespaces::ZNumberedObjectID::Null.GetValue()) {
        EC_FIRE_ERROR(Error::NoCurrentRun);
        return Error::NoCurrentRun;
    }
    ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    if (!current)
        return Error::ItemDoesNotExist;
    // Taken once, because the replay and the stored position must refer to the same run.
    const unsigned run = current->GetPlaybackRun().GetValue();
    ZLifetimeGuard::Scope scope(mLifetime);
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->StartDataReplay(mDataGroup, run);
    if (scope.IsObjectDestroyed())
        return Error::Ok;
    // Positions are stored per run. Positive infinity means that there is no usable position, and
    // the replay then begins at the start of the data: with a span of 2 to 30 the position becomes
    // 2. The span belongs to the replay, so this has to follow StartDataReplay.
    double position = current->GetPlaybackPosition(run);
    if (position >= std::numeric_limits<double>::infinity()) {
        double end = 0.0;
        PlaybackGetTimeSpan(position, end);
    }
    PlaybackSetSpeed(current->GetPlaybackSpeed());
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->GotoTime(position);
    // Ok here does not mean that playback began: the object is gone and the state parameter still
    // says Idle. The early return keeps the code below from going on with a destroyed controller.
    if (scope.IsObjectDestroyed())
        return Error::Ok;
    state = State::Playback;
    ZPowerManager::SetPowerMode(PowerMode::Replaying);
    return Error::Ok;
}

void ZExperimentControl::PlaybackPause() {
    if (ZData::IDataReplayControl *replay = ReplayControl(); replay && replay->IsPlaying())
        replay->Pause();
}

// Applies the speed of the current settings again before each start, so a speed changed there
// during a pause takes effect. Without current settings the replay keeps the speed it has.
void ZExperimentControl::PlaybackPlay() {
    ZData::IDataReplayControl *replay = ReplayControl();
    if (!replay || !PlaybackCanPlay())
        return;
    if (const ZExperimentSettings *current = FindSettings(mCurrentSettingsID))
        PlaybackSetSpeed(current->GetPlaybackSpeed());
    replay->Play();
}

// Asks IsReplaying and not IsPlaying, because a paused replay must count as playable; PlaybackPlay
// relies on this to resume.
bool ZExperimentControl::PlaybackCanPlay() const {
    ZData::IDataReplayControl *replay = ReplayControl();
    return replay && replay->IsReplaying();
}

bool ZExperimentControl::PlaybackIsPlaying() const {
    ZData::IDataReplayControl *replay = ReplayControl();
    return replay && replay->IsPlaying();
}

void ZExperimentControl::PlaybackSetSpeed(int speed) {
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->SetReplaySpeed(speed);
}

int ZExperimentControl::PlaybackGetSpeed() const {
    ZData::IDataReplayControl *replay = ReplayControl();
    return replay ? replay->GetReplaySpeed() : 0;
}

// Both limits are zeroed first, so without a replay the range is 0 to 0. PlaybackGetSpeed then
// gives 0 as well, and the strict comparisons in PlaybackCanIncreaseSpeed and
// PlaybackCanDecreaseSpeed both answer false.
void ZExperimentControl::PlaybackGetSpeedRange(int &min, int &max) const {
    min = max = 0;
    if (const ZData::IDataReplayControl *replay = ReplayControl())
        replay->GetReplaySpeedRange(min, max);
}

void ZExperimentControl::PlaybackIncreaseSpeed() {
    EC_FIRE_ERROR(Error::NotImplemented);
}

void ZExperimentControl::PlaybackDecreaseSpeed() {
    EC_FIRE_ERROR(Error::NotImplemented);
}

bool ZExperimentControl::PlaybackCanIncreaseSpeed() const {
    int min = 0, max = 0;
    PlaybackGetSpeedRange(min, max);
    return PlaybackGetSpeed() < max;
}

bool ZExperimentControl::PlaybackCanDecreaseSpeed() const {
    int min = 0, max = 0;
    PlaybackGetSpeedRange(min, max);
    return PlaybackGetSpeed() > min;
}

// Clamps the time into the replay's span before going there. With a span of 2 to 30, a request for
// 50 goes to 30, while -1 and NaN both go to 2. An end of the span that is unknown (NaN) does not
// limit the time.
void ZExperimentControl::PlaybackSetPosition(double time) {
    ZData::IDataReplayControl *replay = ReplayControl();
    if (!replay)
        return;
    double start = 0.0, end = 0.0;
    PlaybackGetTimeSpan(start, end);
    // No number is no place in the data: its start.
    if (std::isnan(time))
        time = start;
    if (!std::isnan(start) && time < start)
        time = start;
    if (!std::isnan(end) && time > end)
        time = end;
    // Still not finite when the span gave nothing to clamp with, for example NaN with an unknown
    // start or positive infinity with an unknown end. Such a request is dropped and the position
    // stays as it is.
    if (!std::isfinite(time))
        return;
    replay->GotoTime(time);
}

double ZExperimentControl::PlaybackGetPosition() const {
    const ZData::IDataReplayControl *replay = ReplayControl();
    return replay ? replay->GetCurrentReplayTime() : std::numeric_limits<double>::quiet_NaN();
}

// Both results are NaN without a replay, and each end is NaN on its own when the replay reports it
// as empty. Callers therefore have to check the two ends separately.
void ZExperimentControl::PlaybackGetTimeSpan(double &start, double &end) const {
    start = end = std::numeric_limits<double>::quiet_NaN();
    const ZData::IDataReplayControl *replay = ReplayControl();
    if (!replay)
        return;
    ZDataValue first, last;
    replay->GetReplayTimeSpan(first, last);
    start = NumberOrNan(first);
    end = NumberOrNan(last);
}

void ZExperimentControl::PlaybackSkip(Playback::Enum skip) {
    ZData::IDataReplayControl *replay = ReplayControl();
    if (!replay)
        return;
    // The two backward values share one step size, and so do the two forward ones. A value outside
    // the enumeration matches no case and does nothing.
    switch (skip) {
    case Playback::GotoBeginning:
        replay->GotoBeginningOfData();
        break;
    case Playback::StepBackward:
    case Playback::StepBackward2:
        replay->StepBackward();
        break;
    case Playback::StepForward:
    case Playback::StepForward2:
        replay->StepForward();
        break;
    case Playback::GotoEnd:
        replay->GotoEndOfData();
        break;
    }
}

void ZExperimentControl::PlaybackSetVolume(double volume) {
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->SetVolume(volume);
}

void ZExperimentControl::PlaybackMute(bool mute) {
    if (ZData::IDataReplayControl *replay = ReplayControl())
        replay->Mute(mute);
}

bool ZExperimentControl::PlaybackGetIsMuted() const {
    ZData::IDataReplayControl *replay = ReplayControl();
    return replay && replay->IsMuted();
}

// Compares within Epsilon because the clock's computed times can miss the span's ends by rounding;
// an exact comparison could stay false with the replay standing at the start.
bool ZExperimentControl::PlaybackAtStart() const {
    double start = 0.0, end = 0.0;
    PlaybackGetTimeSpan(start, end);
    return ZDoubleHelper::Compare(PlaybackGetPosition(), start, Epsilon) == 0;
}

bool ZExperimentControl::PlaybackAtEnd() const {
    double start = 0.0, end = 0.0;
    PlaybackGetTimeSpan(start, end);
    return ZDoubleHelper::Compare(PlaybackGetPosition(), end, Epsilon) == 0;
}

// Requires that some run exists, not that one is current. Idle2Playback can still refuse with
// NoCurrentRun after this has answered true.
bool ZExperimentControl::GetCanPlayback() const {
    return GetIsValidStateTransition(State::Playback) && !GetRunIDs().isEmpty();
}

// ---- replay events ----

void ZExperimentControl::RaisePlaybackEvent(int kind, double time) {
    // Without listeners the replay is not queried at all. This matters for time updates, which
    // pass through here one by one.
    if (PlaybackEvent.GetDelegateCount() == 0)
        return;
    // Speed and start time come from the replay control at the moment of raising, not from the
    // event that led here. If the control has gone, listeners get speed 0 and a start time of NaN.
    ZData::IDataReplayControl *replay = ReplayControl();
    const int speed = replay ? replay->GetReplaySpeed() : 0;
    const double second = replay ? replay->GetReplayStartTime() : std::numeric_limits<double>::quiet_NaN();
    PlaybackEvent.Raise(*this, PlaybackEventArgs(PlaybackKind::Enum(kind), time, speed, second));
}

void ZExperimentControl::OnReplayPlayStarted(ZData::IDataReplayControl &replay) {
    RaisePlaybackEvent(PlaybackKind::Playing, replay.GetCurrentReplayTime());
}

void ZExperimentControl::OnReplayPlayPaused(ZData::IDataReplayControl &replay) {
    RaisePlaybackEvent(PlaybackKind::Paused, replay.GetCurrentReplayTime());
}

// Forwards the new time to listeners and then remembers it as the playback position of the active
// settings, which is where Idle2Playback picks it up at the next start.
void ZExperimentControl::OnReplayTimeUpdated(ZData::IDataReplayControl &, ZData::ZDataReplayTimeUpdatedEventArgs &args) {
    const double time = NumberOrNan(args.GetTime());
    mLastReplayTime = time;
    // Listeners may destroy this object during the event. mLastReplayTime is therefore written
    // before it, and the settings are looked up afterwards only if the object survived.
    ZLifetimeGuard::Scope scope(mLifetime);
    RaisePlaybackEvent(PlaybackKind::TimeUpdated, time);
    if (scope.IsObjectDestroyed())
        return;
    // Outside an activity (starting or stopping the replay) no set is active and nothing is stored.
    if (ZExperimentSettings *active = FindSettings(mActiveSettingsID))
        active->SetPlaybackPosition(active->GetPlaybackRun().GetValue(), time);
}

// A speed change has no kind of its own. It is reported as Playing or Paused, whichever holds now,
// and listeners find the new speed in the arguments.
void ZExperimentControl::OnReplaySpeedChanged(ZData::IDataReplayControl &replay) {
    RaisePlaybackEvent(replay.IsPlaying() ? PlaybackKind::Playing : PlaybackKind::Paused,
                       replay.GetCurrentReplayTime());
}

// Reported like a speed change, but the arguments that RaisePlaybackEvent builds carry no volume.
// A listener that shows the volume has to ask for it.
void ZExperimentControl::OnReplayVolumeChanged(ZData::IDataReplayControl &replay,
                                               ZData::ZDataReplayVolumeChangedEventArgs &) {
    RaisePlaybackEvent(replay.IsPlaying() ? PlaybackKind::Playing : PlaybackKind::Paused,
                       replay.GetCurrentReplayTime());
}

// ---- monitoring ----

bool ZExperimentControl::GetCanMonitor() const {
    return GetSensorsConnectedAndOn(true, false, false) && GetIsValidStateTransition(State::Monitoring) &&
           GetSensorsConnected();
}

bool ZExperimentControl::StartMonitoring() {
    if (!GetCanMonitor())
        return false;
    // Cleared before the state change so that a condition that fired in an earlier recording is
    // not taken for one of this activity.
    mConditionTriggered = false;
    return SetState(State::Monitoring);
}

// Transition from Idle into Monitoring: it copies the settings, prepares the sensors, opens the
// monitor run, makes it current and starts sampling last. The state parameter is assigned on full
// success; failures leave it as the caller passed it.
ZExperimentControl::Error ZExperimentControl::Idle2Monitoring(State &state) {
    ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    if (!current || !mRecordingSettings)
        return Error::ItemDoesNotExist;
    // PrepareHardware reads its rates from mRecordingSettings, so the copy must be made before
    // that call or the sensors would get the rates of the previous activity.
    mRecordingSettings->Clone(*current);
    // A sensor that did not take its rate still monitors at the one it has.
    mLastHardwareError = PrepareHardware(ZData::RecordingMode::FastMonitor);
    ZLifetimeGuard::Scope scope(mLifetime);
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    if (runControl) {
        // The monitor run has a fixed number, so the data of the previous session must be deleted
        // before collecting starts under the same number.
        runControl->DeleteDataRun(mDataGroup, MonitorRunNumber, false, ZData::DeleteRunReason::Enum(0));
        runControl->StartCollectingRunData(mDataGroup, MonitorRunNumber, mMonitorRunName,
                                           ZData::RecordingMode::FastMonitor, 0.0, false, ZData::MaxTimeValue);
    }
    // The run is announced before it becomes current, so listeners already know it when
    // SetCurrentRun names it. Handlers of either step may destroy the controller, hence a check
    // after each.
    RaiseRunEvent(RunCreatedEvent, MonitorRunNumber);
    if (scope.IsObjectDestroyed())
        return Error::Ok;
    SetCurrentRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, MonitorRunNumber));
    if (scope.IsObjectDestroyed())
        return Error::Ok;
    // Replaces the result of PrepareHardware: a sensor that refused its rate does not fail
    // monitoring, but sampling that does not start does.
    mLastHardwareError = StartSampling();
    if (mLastHardwareError != 0) {
        ForceIdle();
        if (scope.IsObjectDestroyed())
            return Error::HardwareError;
        // Not yet Monitoring, so ForceIdle left the collection running.
        if (runControl)
            runControl->StopCollectingRunData();
        return Error::HardwareError;
    }
    state = State::Monitoring;
    ZPowerManager::SetPowerMode(PowerMode::Replaying);
    return Error::Ok;
}
