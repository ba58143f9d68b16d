/*
 * A small in-memory model of experiment control for tests. Runs are plain numbers in mRuns, and
 * the activity is a single mState that the start and stop methods assign directly, with no timers
 * or sampled data behind them. The capability queries are worked out from mState, mRuns and
 * mSensorsConnected, so a test steers them by setting those public members or by calling the
 * methods that change them. Settings are not modelled beyond the last chosen ID, and the settings
 * lookups answer null.
 */
#pragma once

#include "base/core/IExperimentControl.h"
#include "data/core/ZDataDefs.h"
#include "data/core/Namespace.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZPhysicalQuantity.h"
#include "data/core/ZDataAddress.h"

#include <QVector>

// The one base of the test doubles of experiment control: every slot of
// ExperimentControls::IExperimentControl answered from plain members, so a new slot is added here
// once.
class FakeExperimentControlBase : public ExperimentControls::IExperimentControl {
public:
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    // Startup, Reset and Shutdown only count their calls. Reset leaves runs, state and rates as
    // they are, so a test that needs a fresh model must build a new fake.
    void Startup() override { ++mStartups; }
    void Reset() override { ++mResets; }
    void Shutdown() override { ++mShutdowns; }
    // The time comes straight from mTime and does not advance by itself.
    ZPhysicalQuantity GetExperimentTime() const override { return ZPhysicalQuantity(mTime, ZData::UnitType::Unitless); }
    ExperimentControls::IExperimentSettings *CreateSettings(unsigned, bool) override { return nullptr; }
    void DeleteSettings(unsigned, bool) override {}
    void DeleteAllSettings(bool) override {}
    void RestoreSettings(unsigned) override {}
    void CopySettings(unsigned, unsigned) override {}
    ExperimentControls::IExperimentSettings *GetSettingIDs(unsigned) override { return nullptr; }
    // Remembers the ID for the test to read; GetCurrentSettings still answers null afterwards.
    void SetCurrentSettings(unsigned id) override { mCurrentSettingsID = id; }
    ExperimentControls::IExperimentSettings *GetCurrentSettings() override { return nullptr; }
    ExperimentControls::IExperimentSettings *GetCurrentSettings() const override { return nullptr; }
    ExperimentControls::IExperimentSettings *GetActiveSettings() override { return nullptr; }
    ExperimentControls::IExperimentSettings *GetSettings(unsigned) override { return nullptr; }
    QList<unsigned> GetTrials() const override { return {}; }
    QList<unsigned> GetRunIDs() const override { return mRuns; }
    // Built anew from mRuns on each call, keyed by run number, so changing the returned map does
    // not affect the fake.
    QMap<unsigned, Namespaces::ZNumberedObjectID> GetRuns() const override {
        QMap<unsigned, Namespaces::ZNumberedObjectID> runs;
        for (unsigned run : mRuns)
            runs.insert(run, Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, run));
        return runs;
    }
    unsigned CreateEmptyRun() override {
        // Numbers follow the last entry rather than the count: an empty list gives 1, and a list
        // of 1, 2 and 5 gives 6. After DeleteLastRun on 1, 2 and 3 the next run is 3 again.
        const unsigned run = mRuns.isEmpty() ? 1 : mRuns.last() + 1;
        mRuns.append(run);
        // The new run becomes the current one at once, so a following StartRecording reports it.
        mCurrentRun = Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, run);
        return run;
    }
    // Both overloads end in the numeric one, so run 4 is "Run 4" whichever way it is asked for.
    QString GetRunName(const Namespaces::ZNumberedObjectID &run) const override { return GetRunName(run.GetValue()); }
    QString GetRunName(unsigned run) const override { return QStringLiteral("Run %1").arg(run); }
    // Deleting by unique ID has no effect, because the model keeps run numbers and no unique IDs;
    // the overload taking a ZNumberedObjectID is the one that removes a run.
    void DeleteRun(ExperimentUID, bool, ZData::DeleteRunReason::Enum) override {}
    // Only the list is emptied; mCurrentRun keeps its value, as it does in the other deletions.
    void DeleteAllRuns(bool, ZData::DeleteRunReason::Enum) override { mRuns.clear(); }
    Namespaces::ZNumberedObjectID GetCurrentRunID() const override { return mCurrentRun; }
    void SetCurrentRun(Namespaces::ZNumberedObjectID run) override { mCurrentRun = run; }
    ExperimentUID GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &) const override { return {}; }
    // A number that is not in the list is ignored.
    void DeleteRun(Namespaces::ZNumberedObjectID run, bool, ZData::DeleteRunReason::Enum) override {
        mRuns.removeAll(run.GetValue());
    }
    void DeleteLastRun(bool, ZData::DeleteRunReason::Enum) override {
        if (!mRuns.isEmpty())
            mRuns.removeLast();
    }
    // A run that is already present is not added twice. A restored run goes to the end instead of
    // its old place: restoring 2 into 1 and 3 gives 1, 3, 2.
    void RestoreRun(unsigned run, ExperimentUID) override {
        if (!mRuns.contains(run))
            mRuns.append(run);
    }
    void OnDataSetAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &) override {}
    void OnDataSetRemoved(ZData::IDataMeasurement &, ZData::ZDataSetDeletedEventArgs &) override {}
    // Succeeds whatever mState or mSensorsConnected say, so GetCanStartRecording is not enforced
    // here. The run argument is output: it receives mCurrentRun, and no run is created, so call
    // CreateEmptyRun or SetCurrentRun first if the number matters.
    bool StartRecording(Namespaces::ZNumberedObjectID &run) override {
        mState = ExperimentControls::State::Recording;
        run = mCurrentRun;
        return true;
    }
    // Here the run argument is input, the reverse of StartRecording: the caller's run becomes the
    // current one.
    bool ResumeRecording(Namespaces::ZNumberedObjectID &run) override {
        mState = ExperimentControls::State::Recording;
        mCurrentRun = run;
        return true;
    }
    // Reports the current run but leaves mState alone, so the fake stays idle if it was idle.
    bool StartHarvestingData(const QVector<Quorv::ISensor *> &, Namespaces::ZNumberedObjectID &run, bool) override {
        run = mCurrentRun;
        return true;
    }
    // Entering playback does not set mPlaying; the state and the play or pause flag are separate,
    // and only PlaybackPlay and PlaybackPause change the flag.
    bool PlaybackStart() override {
        mState = ExperimentControls::State::Playback;
        return true;
    }
    void PlaybackStop() override { mState = ExperimentControls::State::Idle; }
    void PlaybackPause() override { mPlaying = false; }
    void PlaybackPlay() override { mPlaying = true; }
    bool PlaybackCanPlay() const override { return mState == ExperimentControls::State::Playback; }
    bool PlaybackIsPlaying() const override { return mPlaying; }
    // Stored without clamping to the range reported below, so a test can also set a speed outside
    // it.
    void PlaybackSetSpeed(int speed) override { mSpeed = speed; }
    int PlaybackGetSpeed() const override { return mSpeed; }
    void PlaybackGetSpeedRange(int &min, int &max) const override {
        min = -3;
        max = 3;
    }
    // Stepping the speed does nothing, so mSpeed changes through PlaybackSetSpeed or by direct
    // assignment.
    void PlaybackIncreaseSpeed() override {}
    void PlaybackDecreaseSpeed() override {}
    // Matches the limits of PlaybackGetSpeedRange: at speed 3 it is false, at 2 it is true. Change
    // both together with the lower limit below.
    bool PlaybackCanIncreaseSpeed() const override { return mSpeed < 3; }
    bool PlaybackCanDecreaseSpeed() const override { return mSpeed > -3; }
    void PlaybackSetPosition(double time) override { mPosition = time; }
    double PlaybackGetPosition() const override { return mPosition; }
    void PlaybackGetTimeSpan(double &start, double &end) const override {
        start = mSpanStart;
        end = mSpanEnd;
    }
    void PlaybackSkip(ExperimentControls::Playback::Enum) override {}
    void PlaybackSetVolume(double) override {}
    void PlaybackMute(bool mute) override { mMuted = mute; }
    bool PlaybackGetIsMuted() const override { return mMuted; }
    // An exact comparison, meant for positions set to the very values of the span. With the
    // defaults position, start and end are all 0.0, so both this and PlaybackAtEnd are true.
    bool PlaybackAtStart() const override { return mPosition == mSpanStart; }
    bool PlaybackAtEnd() const override { return mPosition == mSpanEnd; }
    bool StartMonitoring() override {
        mState = ExperimentControls::State::Monitoring;
        return true;
    }
    bool GetSensorsConnected() const override { return mSensorsConnected; }
    // Recording and monitoring need a connected sensor and an idle state, whereas playback needs
    // an idle state and at least one run.
    bool GetCanStartRecording() const override { return mSensorsConnected && IsIdle(); }
    bool GetCanPlayback() const override { return IsIdle() && !mRuns.isEmpty(); }
    bool GetCanMonitor() const override { return mSensorsConnected && IsIdle(); }
    qint32 GetLastHardwareError() const override { return mLastHardwareError; }
    void KeepSample() override { ++mKeptSamples; }
    // Replaces the whole target list with this single one, so earlier targets are dropped.
    void SetManualSamplingTarget(const ZDataAddress &target) override { mTargets = {target}; }
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override { mTargets = targets; }
    QVector<ZDataAddress> GetManualSamplingTargets() const override { return mTargets; }
    // One flag answers for sensors and interfaces alike, so a test cannot have an interface
    // connected without a sensor unless it overrides one of these.
    bool AnySensorsConnected() const override { return mSensorsConnected; }
    bool AnyVideoSensorsConnected() const override { return false; }
    bool AnyInterfacesConnected() const override { return mSensorsConnected; }
    bool HasDisconnectedSensors() const override { return false; }
    bool IsIdle() const override { return mState == ExperimentControls::State::Idle; }
    ExperimentControls::State::Enum GetState() const override { return mState; }
    // Waiting counts as sampling although no method here enters that state; a test sets mState
    // itself to get it. Playback and Idle do not count.
    bool IsSampling() const override {
        return mState == ExperimentControls::State::Waiting || mState == ExperimentControls::State::Recording ||
               mState == ExperimentControls::State::Monitoring;
    }
    // Ends whichever activity is running, playback included, by returning to Idle.
    void StopActivity() override { mState = ExperimentControls::State::Idle; }
    void SetClientFlag(bool flag) override { mClientFlag = flag; }
    bool GetClientFlag() const override { return mClientFlag; }
    QVector<SamplingRate> GetAllSamplingRates(Quorv::ISensor *) const override { return {}; }
    SamplingRate GetSamplingRate(const ExperimentUID &) const override { return mRate; }
    SamplingRate GetFastestSamplingRate() const override { return mRate; }
    // The sensor ID is ignored because there is one rate for all sensors. Setting it for one
    // changes what GetSamplingRate reports for each of the others, and the call always succeeds
    // with the rate unchanged.
    ExperimentControls::Error::Enum SetSamplingRate(const ExperimentUID &, SamplingRate &rate, void *) override {
        mRate = rate;
        return ExperimentControls::Error::Ok;
    }
    ExperimentControls::Error::Enum SetSamplingRate(SamplingRate &rate, void *) override {
        mRate = rate;
        return ExperimentControls::Error::Ok;
    }
    void GetLastSamplingRate(const ExperimentUID &, SamplingRate &rate) const override { rate = mRate; }
    void SetDisableCommonSamplingRateForSingleSensor(bool disable) override { mDisableCommonRate = disable; }
    bool GetDisableCommonSamplingRateForSingleSensor() const override { return mDisableCommonRate; }
    void SetKeepEmptyRuns(bool keep) override { mKeepEmptyRuns = keep; }
    bool GetKeepEmptyRuns() const override { return mKeepEmptyRuns; }

    double mTime = 0.0;
    // Order matters: the last entry decides the next run number and is the one DeleteLastRun takes
    // away.
    QList<unsigned> mRuns;
    Namespaces::ZNumberedObjectID mCurrentRun;
    ExperimentControls::State::Enum mState = ExperimentControls::State::Idle;
    bool mClientFlag = false;
    bool mKeepEmptyRuns = false;
    SamplingRate mRate;
    bool mDisableCommonRate = true;
    bool mPlaying = false;
    int mSpeed = 0;
    double mPosition = 0.0;
    double mSpanStart = 0.0;
    double mSpanEnd = 0.0;
    bool mMuted = false;
    // False at first, so recording and monitoring are reported as impossible until a test sets it.
    bool mSensorsConnected = false;
    // Not written by any method here; a test sets it to have GetLastHardwareError report a
    // failure.
    qint32 mLastHardwareError = 0;
    int mKeptSamples = 0;
    QVector<ZDataAddress> mTargets;
    int mStartups = 0;
    int mResets = 0;
    int mShutdowns = 0;
    unsigned mCurrentSettingsID = 0;
};
