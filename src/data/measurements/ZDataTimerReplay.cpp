/*
 * Runs the replay clock over a recorded run and keeps registered followers, such as a video, in
 * step with it. StartDataReplay works out the range and step from the recorded times, the master
 * follower or the run's parameters; the controls do nothing until that range is ready. One
 * follower may be chosen as master, and while it plays, its sync events move the clock in place of
 * the timer. NotifyCurrentTimeValueUpdated is the hub for each new time: it starts waiting
 * followers, announces the time, and at the end either repeats or pauses. StopDataReplay clears
 * the range but keeps the followers registered.
 */
#include "data/measurements/ZDataTimer.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"

#include <QDebug>
#include <QVariantMap>

#include <cmath>

namespace {

// Tolerance for volumes and for the replay start, where only practically identical values may
// count as equal; the end of the range uses the wider measurement epsilon.
constexpr double kMinDifference = 2.220446049250313e-16;

template <class Args>
using SyncDelegate = ZTwoArgDelegate<ZDataTimer, ZDataTimer, ZData::IDataTimeSyncAndControl &, Args &>;

bool IsSet(const ZDataValue &value) {
    return !value.IsEmpty();
}

} // namespace

double ZDataTimer::Number(const ZDataValue &value) {
    // NaN stands for a missing time. Plain comparisons with it are false, so callers must choose
    // the form of their test with that in mind.
    return value.IsComparable() ? value.GetNumber() : ZDoubleHelper::Nan;
}

int ZDataTimer::FastestSpeedCode(double lastTime) {
    // Written as a negation so that NaN is caught too. An hour gives log2(60), about 5.9, and so
    // 6; ten minutes give about 3.3, which is raised to 4.
    if (!(lastTime > 0.0))
        return sMinFastestPlaybackSpeedCode;
    const double code = std::round(std::log2(lastTime / 60.0));
    if (!(code > sMinFastestPlaybackSpeedCode))
        return sMinFastestPlaybackSpeedCode;
    // The limit is tested before the conversion to int, because an infinite time gives an infinite
    // code that no int can hold.
    return code < sMaxFastestPlaybackSpeedCode ? int(code) : sMaxFastestPlaybackSpeedCode;
}

// ---- followers ----

template <class Command> void ZDataTimer::SendToControls(Command command) {
    // Iterates over a copy, so a follower may register or unregister others, or itself, while it
    // handles the command.
    const QList<ZData::IDataTimeSyncAndControl *> followers = mTimeSyncs;
    for (ZData::IDataTimeSyncAndControl *follower : followers)
        command(*follower);
}

void ZDataTimer::SendPlayCommandToControls() {
    // Set before the commands go out, so an update triggered by a follower's Play does not send
    // Play a second time.
    mControlsPlaying = true;
    SendToControls([](ZData::IDataTimeSyncAndControl &f) { f.Play(); });
}

void ZDataTimer::SendPauseCommandToControls() {
    SendToControls([](ZData::IDataTimeSyncAndControl &f) { f.Pause(); });
}

void ZDataTimer::SendGotoTimeCommandToControls(double t) {
    SendToControls([t](ZData::IDataTimeSyncAndControl &f) { f.GotoTime(t); });
}

void ZDataTimer::SendGotoBeginningCommandToControls() {
    SendToControls([](ZData::IDataTimeSyncAndControl &f) { f.GotoBeginning(); });
}

void ZDataTimer::SendGotoEndCommandToControls() {
    SendToControls([](ZData::IDataTimeSyncAndControl &f) { f.GotoEnd(); });
}

void ZDataTimer::SendSetReplaySpeedCommandToControls(int code) {
    SendToControls([code](ZData::IDataTimeSyncAndControl &f) { f.SetReplaySpeed(code); });
}

void ZDataTimer::SendMuteCommandToControls(bool mute) {
    SendToControls([mute](ZData::IDataTimeSyncAndControl &f) { f.Mute(mute); });
}

void ZDataTimer::SendVolumeLevelCommandToControls(double volume) {
    SendToControls([volume](ZData::IDataTimeSyncAndControl &f) { f.SetVolume(volume); });
}

void ZDataTimer::AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *follower) {
    if (!follower || mTimeSyncs.contains(follower))
        return;
    // A new follower can be a better master or change the range, so both are worked out again.
    mTimeSyncs.append(follower);
    SetReplayDataTimeSync();
}

void ZDataTimer::RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *follower) {
    // The follower must still be alive here: if it is the master, SetReplayDataTimeSync below
    // removes the delegates from it.
    if (!mTimeSyncs.removeOne(follower))
        return;
    SetReplayDataTimeSync();
}

void ZDataTimer::SetReplayDataTimeSync() {
    // Has to come before mMaster is cleared, since the delegates are removed through that pointer.
    DisconnectFromTimeSync();
    mMaster = nullptr;
    bool offsetSeen = false;
    double bestStep = 0.0;
    for (ZData::IDataTimeSyncAndControl *follower : std::as_const(mTimeSyncs)) {
        const double step = follower->GetReplayStep();
        const double offset = follower->GetReplayTimeOffset(mReplayRunID);
        const bool usableStep = std::isfinite(step) && step > 0.0;
        if (!usableStep && step != 0.0)
            qWarning() << "ZDataTimer::SetReplayDataTimeSync: refused replay step" << step;
        // A follower with a time offset beats those without one, whatever their steps; within each
        // group the shorter step wins. Given step 0.04 without offset, then 0.1 with offset 2,
        // then 0.05 with offset 1, the master goes from the first to the second to the third.
        if (offset != 0.0 && std::isfinite(offset)) {
            if (!offsetSeen || (usableStep && step < bestStep)) {
                mMaster = follower;
                bestStep = step;
            }
            offsetSeen = true;
        } else if (!offsetSeen && usableStep && (!mMaster || step < bestStep)) {
            mMaster = follower;
            bestStep = step;
        }
    }
    if (mMaster)
        ConnectToTimeSync();
    // Step, offset and end time of the master all enter the range, so a running replay must
    // recompute it.
    if (ZClockTimerBase::IsReplaying())
        SetReplayStartStopTimes();
}

void ZDataTimer::ConnectToTimeSync() {
    // The flag keeps the delegates from being added twice, as both a change of followers and the
    // start of a replay come through here.
    if (!mMaster || mConnectedToMaster)
        return;
    mMaster->ReplayTimeSyncEvent.AddDelegate(
        SyncDelegate<ZData::ZDataReplayTimeUpdatedEventArgs>(this, &ZDataTimer::OnReplayTimeSync));
    mMaster->ReplayPlaybackEndEvent.AddDelegate(
        SyncDelegate<ZData::ZDataReplayTimeUpdatedEventArgs>(this, &ZDataTimer::OnReplayPlaybackEnd));
    mMaster->ReplayTimeOffsetChangedEvent.AddDelegate(
        SyncDelegate<ZData::ZDataReplayTimeOffsetChangedEventArgs>(this, &ZDataTimer::OnReplayTimeOffsetChanged));
    mConnectedToMaster = true;
}

void ZDataTimer::DisconnectFromTimeSync() {
    // Delegates are matched by object and method, so newly built ones remove those added in
    // ConnectToTimeSync. Calling this while unconnected does no harm.
    if (mMaster && mConnectedToMaster) {
        mMaster->ReplayTimeSyncEvent.RemoveDelegate(
            SyncDelegate<ZData::ZDataReplayTimeUpdatedEventArgs>(this, &ZDataTimer::OnReplayTimeSync));
        mMaster->ReplayPlaybackEndEvent.RemoveDelegate(
            SyncDelegate<ZData::ZDataReplayTimeUpdatedEventArgs>(this, &ZDataTimer::OnReplayPlaybackEnd));
        mMaster->ReplayTimeOffsetChangedEvent.RemoveDelegate(
            SyncDelegate<ZData::ZDataReplayTimeOffsetChangedEventArgs>(this, &ZDataTimer::OnReplayTimeOffsetChanged));
    }
    mConnectedToMaster = false;
}

bool ZDataTimer::GetHasVideoData() const {
    return mMaster && mMaster->HasVideoData();
}

// ---- range ----

void ZDataTimer::StartDataReplay(const ExperimentUID &runId, ZData::IDataReplayControl *control) {
    if (ZClockTimerBase::IsReplaying())
        return;
    // A recording's stream must not move the clock during a replay.
    DisconnectFromDataProvider();
    mReplayRunID = runId;
    mPendingGotoTime.SetEmpty();
    mRequestedStart.SetEmpty();
    mRequestedEnd.SetEmpty();
    // Must precede the range computation, which returns at once unless the base class is
    // replaying.
    ZClockTimerBase::StartDataReplay(runId, control);
    SetReplayStartStopTimes();
    SetLastTick(Now());
    if (IsSet(mReplayStart) && IsSet(mReplayEnd) && GetCurrentDataSet()) {
        mReplayReady = true;
        // StopDataReplay disconnects the master but keeps it chosen, so a second replay has to
        // connect it again.
        if (mMaster)
            ConnectToTimeSync();
        mPlaying = false;
        SetTimerIntervalFor(sMinTimerPeriod / sMSConversion);
    } else {
        mReplayReady = false;
    }
}

void ZDataTimer::SetReplayStartStopTimes() {
    if (!ZClockTimerBase::IsReplaying())
        return;
    // Collects the recorded range, widens it for the master's offset and leads it by one period,
    // then restores the clock's position. It is called again whenever followers or the offset
    // change.
    double step = sDefaultReplayStep;
    mTimeOffset = 0.0;
    ZDataValue start = mRequestedStart;
    ZDataValue end = mRequestedEnd;
    ZDataSet *times = mTimeMeasurement ? mTimeMeasurement->GetDataSet(mReplayRunID) : nullptr;
    if (times && times->GetDataSizeFullAccess() > 0) {
        ZDataValue first;
        if (times->GetDataAtIndexFullAccess(0, first) == ZData::DataError::NoError && first.IsComparable()) {
            // The requested range only grows from one call to the next: a first time of 0 is kept
            // when a later call finds 1, and the end below likewise keeps the latest time seen.
            start = IsSet(mRequestedStart) && mRequestedStart.GetNumber() < first.GetNumber() ? mRequestedStart : first;
            mRequestedStart = start;
        }
        ZDataValue last;
        if (times->_GetCurrentDataValue(last, true) != ZData::DataError::NoError)
            last.SetEmpty();
        mFastestSpeedCode = FastestSpeedCode(last.IsComparable() ? last.GetNumber() : 0.0);
        if (last.IsComparable()) {
            end = IsSet(mRequestedEnd) && mRequestedEnd.GetNumber() > last.GetNumber() ? mRequestedEnd : last;
            mRequestedEnd = end;
        }
    } else if (!times && mMaster && !IsSet(mRequestedStart)) {
        // With no recorded times at all, the master's own length defines the range, starting at 0.
        start = 0.0;
        end = mMaster->GetReplayEndTime(mReplayRunID);
    }
    if (!IsSet(start) || !IsSet(end)) {
        // Without both ends there is nothing to replay yet. The incomplete range is stored as it
        // is, and the clock keeps its period and position.
        std::scoped_lock lock(ClockMutex());
        mReplayStart = start;
        mReplayEnd = end;
        return;
    }
    mReplayReady = true;
    double masterEnd = 0.0;
    if (mMaster) {
        const double masterStep = mMaster->GetReplayStep();
        if (std::isfinite(masterStep) && masterStep > 0.0)
            step = masterStep;
        else
            qWarning() << "ZDataTimer::SetReplayStartStopTimes: refused replay step" << masterStep;
        mTimeOffset = mMaster->GetReplayTimeOffset(mReplayRunID);
        if (!std::isfinite(mTimeOffset))
            mTimeOffset = 0.0;
        // A master that begins before the first recorded time pulls the start back to its own.
        const double masterStart = mMaster->GetTimeSyncStartTime();
        if (masterStart < start.GetNumber())
            start = masterStart;
        masterEnd = mMaster->GetReplayEndTime(mReplayRunID);
    } else if (ZDataParameterManager *manager = ZDataParameterManager::Instance()) {
        QVariant value;
        if (manager->_GetRunParameterValue(value, mReplayRunID, ZData::DataParameter::SampleRates) == 0) {
            const QVariantMap rates = value.toMap();
            double smallest = 0.0;
            for (const QVariant &rate : rates) {
                // The values are used as periods in seconds, not as frequencies: with 0.5 and 0.02
                // the step becomes 0.02.
                const double r = rate.toDouble();
                if (!IsUsablePeriod(r)) {
                    qWarning() << "ZDataTimer::SetReplayStartStopTimes: refused sample rate" << rate;
                    continue;
                }
                if (smallest == 0.0 || r < smallest)
                    smallest = r;
            }
            if (smallest > 0.0)
                step = smallest;
        }
    }
    // The step keeps its full size for the step buttons, while the clock's period is capped: a
    // step of 0.5 still ticks every 0.1.
    mReplayStep = step;
    SetStartTime(start.GetNumber());
    const double period = std::min(step, sMaxPeriod);
    double startNumber = start.GetNumber() - period; // the first tick shows the first recorded time
    double candidateEnd = 0.0;
    // For a run from 0 to 10 with a period of 0.1, an offset of 2 gives -2.1 to 12. With an offset
    // of -2 and a master ending at 9, the candidate end is 11, which wins over 10.
    if (mTimeOffset > 0.0) {
        startNumber -= mTimeOffset;
        candidateEnd = end.GetNumber() + mTimeOffset;
    } else {
        candidateEnd = masterEnd - mTimeOffset;
    }
    double endNumber = std::max(end.GetNumber(), candidateEnd);
    // Read before SetSamplePeriod, which can replace the set's storages, so that the position can
    // be restored afterwards.
    const ZDataValue lastStored = GetLastStoredTimeValue();
    {
        std::scoped_lock lock(ClockMutex());
        mReplayStart = startNumber;
        mReplayEnd = endNumber;
    }
    SetSamplePeriod(period);
    if (lastStored.IsComparable())
        GotoTime(lastStored.GetNumber());
    // The end falls on the clock's grid.
    const double steps = std::floor((endNumber - startNumber) / period);
    if (std::isfinite(steps) && steps >= 0.0)
        endNumber = startNumber + steps * period;
    {
        std::scoped_lock lock(ClockMutex());
        mReplayEnd = endNumber;
    }
    // A jump that lay beyond the earlier end is made up for once the range reaches it. It is
    // cleared first, so GotoTime starts with no old request.
    if (IsSet(mPendingGotoTime) &&
        ZDoubleHelper::Compare(mPendingGotoTime.GetNumber(), endNumber, ZData::MaxMeasurementEpsilon) <= 0) {
        const double pending = mPendingGotoTime.GetNumber();
        mPendingGotoTime.SetEmpty();
        GotoTime(pending);
    }
}

void ZDataTimer::GetReplayTimeSpan(ZDataValue &start, ZDataValue &end) const {
    // Outside a replay the span is 0 to 0. During one, either end can be empty while the range is
    // incomplete.
    start = 0.0;
    end = 0.0;
    if (!ZClockTimerBase::IsReplaying())
        return;
    std::scoped_lock lock(ClockMutex());
    start = mReplayStart;
    end = mReplayEnd;
}

void ZDataTimer::GetReplaySpeedRange(int &min, int &max) const {
    min = sMinReplaySpeed;
    max = mFastestSpeedCode;
}

// ---- controls ----

double ZDataTimer::GetCurrentReplayTime() const {
    const ZDataValue last = GetLastStoredTimeValue();
    ZDataValue start;
    {
        std::scoped_lock lock(ClockMutex());
        start = mReplayStart;
    }
    // An emptied set means the clock is at the start, which is how GotoBeginningOfData rewinds.
    // The result is NaN if there is no start either.
    if (last.IsEmpty() || (IsSet(start) && last.GetNumber() < start.GetNumber()))
        return Number(start);
    return Number(last);
}

void ZDataTimer::Play() {
    if (!mReplayReady || mPlaying)
        return;
    double t = GetCurrentReplayTime();
    // Play at the end starts over from the beginning.
    if (ZDoubleHelper::Compare(t, Number(mReplayEnd), ZData::MaxMeasurementEpsilon) >= 0) {
        GotoBeginningOfData();
        t = GetCurrentReplayTime();
    }
    mPlaying = true;
    if (ReplayPlayStartedEvent.GetDelegateCount() > 0)
        ReplayPlayStartedEvent.Raise(*this);
    // Followers begin at their own time 0: with an offset of 2 that is clock time -2. Earlier than
    // that they wait, and NotifyCurrentTimeValueUpdated starts them when the time comes.
    if (t + mTimeOffset >= 0.0)
        SendPlayCommandToControls();
    SetLastTick(Now());
    // A playing master moves the clock through OnReplayTimeSync; a running timer would move it a
    // second time.
    if (!(mMaster && mControlsPlaying))
        StartTimer();
}

void ZDataTimer::Pause() {
    if (!mReplayReady || !mPlaying)
        return;
    // The timer stops before the followers are told, so no tick moves them on after their pause.
    StopTimer();
    SendPauseCommandToControls();
    mPlaying = false;
    if (ReplayPlayPausedEvent.GetDelegateCount() > 0)
        ReplayPlayPausedEvent.Raise(*this);
}

void ZDataTimer::GotoTime(double t) {
    // While an update is being announced, jumps are ignored, so a listener that answers with
    // GotoTime cannot cause endless recursion.
    if (!mReplayReady || mRaising || !std::isfinite(t))
        return;
    mControlsPlaying = false;
    if (ZDoubleHelper::Compare(t, Number(mReplayEnd), ZData::MaxMeasurementEpsilon) > 0) {
        // Times beyond the end are remembered rather than refused; SetReplayStartStopTimes carries
        // them out if the range grows. Times before the start are dropped.
        mPendingGotoTime = t;
        return;
    }
    if (t < Number(mReplayStart))
        return;
    SetCurrentTimeValue(ZDataValue(t), true);
    if (!mTimeSyncs.isEmpty()) {
        // Playing followers are paused around the jump, so they resume from the new position.
        if (mPlaying)
            SendPauseCommandToControls();
        SendGotoTimeCommandToControls(t);
        if (mPlaying)
            SendPlayCommandToControls();
    }
}

void ZDataTimer::StepForward() {
    if (!mReplayReady || mPlaying)
        return;
    const double t = GetCurrentReplayTime();
    const double end = Number(mReplayEnd);
    // The negated test also returns when either time is NaN.
    if (!(t < end))
        return;
    // From before the range the step lands on its start; otherwise it adds one step, so 1.0 with a
    // step of 0.1 becomes 1.1.
    const double next = t < Number(mReplayStart) ? Number(mReplayStart) : t + mReplayStep;
    if (next >= end)
        GotoEndOfData();
    SetCurrentTimeValue(ZDataValue(next), true);
}

void ZDataTimer::StepBackward() {
    if (!mReplayReady || mPlaying)
        return;
    const ZDataValue last = GetLastStoredTimeValue();
    // With nothing stored the target equals the start, which leads to GotoBeginningOfData below.
    const double target = last.IsComparable() ? last.GetNumber() - mReplayStep : Number(mReplayStart);
    if (target > Number(mReplayStart))
        SetCurrentTimeValue(ZDataValue(target), true);
    else
        GotoBeginningOfData();
}

void ZDataTimer::GotoBeginningOfData() {
    if (!mReplayReady)
        return;
    SendGotoBeginningCommandToControls();
    if (ZDataSet *set = GetCurrentDataSet())
        set->ClearAllData();
    // Marks the followers as waiting, so that during playback the next update sends them Play
    // again.
    mControlsPlaying = false;
    SetLastTick(Now());
    // No time is stored here, so the start of the range is announced directly.
    RaiseReplayTimeUpdated(ZDataValue(GetCurrentReplayTime()));
}

void ZDataTimer::GotoEndOfData() {
    if (!mReplayReady)
        return;
    SendGotoEndCommandToControls();
    SetCurrentTimeValue(mReplayEnd, true);
}

void ZDataTimer::SetReplaySpeed(int code) {
    if (!ZClockTimerBase::IsReplaying() || code == mReplaySpeed)
        return;
    // The upper limit depends on the length of the run, see FastestSpeedCode, and changes with the
    // range.
    if (code < sMinReplaySpeed || code > mFastestSpeedCode) {
        qWarning() << "ZDataTimer::SetReplaySpeed: refused speed" << code;
        return;
    }
    mReplaySpeed = code;
    SendSetReplaySpeedCommandToControls(code);
    // The scale is 2 to the power of the code: 3 plays 8 times as fast, -2 at a quarter of the
    // speed, 0 in real time.
    SetTimeScale(std::ldexp(1.0, code));
    if (ReplaySpeedChangedEvent.GetDelegateCount() > 0)
        ReplaySpeedChangedEvent.Raise(*this);
}

void ZDataTimer::Mute(bool mute) {
    if (mute == mMuted)
        return;
    mMuted = mute;
    SendMuteCommandToControls(mute);
    ZData::ZDataReplayVolumeChangedEventArgs args(mVolume, mMuted);
    if (ReplayVolumeChangedEvent.GetDelegateCount() > 0)
        ReplayVolumeChangedEvent.Raise(*this, args);
}

void ZDataTimer::SetVolume(double volume) {
    // Followers and listeners hear only of real changes, and NaN or infinity never reaches them.
    if (!std::isfinite(volume) || ZDoubleHelper::Compare(volume, mVolume, kMinDifference) == 0)
        return;
    mVolume = volume;
    SendVolumeLevelCommandToControls(volume);
    ZData::ZDataReplayVolumeChangedEventArgs args(mVolume, mMuted);
    if (ReplayVolumeChangedEvent.GetDelegateCount() > 0)
        ReplayVolumeChangedEvent.Raise(*this, args);
}

// ---- the replay clock ----

void ZDataTimer::RaiseReplayTimeUpdated(const ZDataValue &t) {
    if (ReplayTimeUpdatedEvent.GetDelegateCount() == 0)
        return;
    ZData::ZDataReplayTimeUpdatedEventArgs args(t);
    mRaising = true;
    ReplayTimeUpdatedEvent.Raise(*this, args);
    mRaising = false;
}

void ZDataTimer::NotifyCurrentTimeValueUpdated(const ZDataValue &t) {
    if (!ZClockTimerBase::IsReplaying())
        return;
    const double time = Number(t);
    // Starts followers that were still waiting for their time 0. From then on a master's sync
    // events replace the timer.
    if (!mControlsPlaying && mPlaying && time + mTimeOffset >= 0.0) {
        SendPlayCommandToControls();
        if (mMaster)
            StopTimer(); // the master's playback moves the clock
    }
    RaiseReplayTimeUpdated(t);
    const double end = Number(mReplayEnd);
    // Uses the same tolerance as CheckStopTime, so both agree on when the end is reached.
    if (ZDoubleHelper::Compare(time, end, ZData::MaxMeasurementEpsilon) < 0) {
        SendGotoTimeCommandToControls(time);
        return;
    }
    if (mPlaying && mRepeat) {
        GotoBeginningOfData();
        // CheckStopTime stopped the timer at the end of the range, so a repeat has to start it
        // again.
        StartTimer();
        return;
    }
    // Does nothing if playback is not running, for example after a jump to the end, which is why
    // the followers are sent to the end separately.
    Pause();
    SendGotoEndCommandToControls();
    mPlaying = false;
    mControlsPlaying = false;
}

void ZDataTimer::OnReplayTimeSync(ZData::IDataTimeSyncAndControl &, ZData::ZDataReplayTimeUpdatedEventArgs &args) {
    const ZDataValue lastStored = GetLastStoredTimeValue();
    // With an empty clock the last time is taken as one shortest period before 0, so a first sync
    // at 0 passes the test below. Times earlier than the clock give a negative difference and are
    // ignored.
    const double last = lastStored.IsComparable() ? lastStored.GetNumber() : -sMinTimerPeriod / sMSConversion;
    const double t = Number(args.GetTime());
    if (!std::isfinite(t) || ZDoubleHelper::Compare(t, Number(mReplayStart), kMinDifference) < 0)
        return;
    // The video drives the clock in steps of at least the shortest timer period.
    if (std::round((t - last) * sMSConversion) >= sMinTimerPeriod)
        SetCurrentTimeValue(ZDataValue(t), true);
}

void ZDataTimer::OnReplayPlaybackEnd(ZData::IDataTimeSyncAndControl &, ZData::ZDataReplayTimeUpdatedEventArgs &) {
    // A video shorter than the data ends first, and the timer then takes the clock over the rest.
    // At the end of the range only a repeat goes on.
    if (mPlaying && GetCurrentReplayTime() < Number(mReplayEnd)) {
        StartTimer(); // the clock runs on to the end by itself
    } else if (mRepeat) {
        GotoBeginningOfData();
        StartTimer();
    }
}

void ZDataTimer::OnReplayTimeOffsetChanged(ZData::IDataTimeSyncAndControl &,
                                           ZData::ZDataReplayTimeOffsetChangedEventArgs &args) {
    if (!ZClockTimerBase::IsReplaying())
        return;
    mTimeOffset = args.GetTimeOffset();
    // The offset is part of both ends of the range, so the range has to follow it.
    SetReplayStartStopTimes();
}

void ZDataTimer::StopDataReplay() {
    if (!ZClockTimerBase::IsReplaying())
        return;
    // The followers and the timer are stopped while the base class still counts as replaying; the
    // range is emptied only after that.
    SendPauseCommandToControls();
    SendGotoEndCommandToControls();
    StopTimer();
    DisconnectFromTimeSync();
    ZClockTimerBase::StopDataReplay();
    {
        std::scoped_lock lock(ClockMutex());
        mReplayStart.SetEmpty();
        mReplayEnd.SetEmpty();
    }
    mRequestedStart.SetEmpty();
    mRequestedEnd.SetEmpty();
    // Code 0 and scale 1 belong together. Resetting both keeps a later recording from running at
    // the replay's speed.
    mReplaySpeed = 0;
    SetTimeScale(1.0);
    mReplayReady = false;
    mPlaying = false;
    mReplayRunID = ZData::NullSetID;
}
