#pragma once

#include "base/core/IExperimentControl.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZLifetimeGuard.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/ZExperimentSettings.h"
#include "hardware/core/QuorvTypes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace Quorv {
class IInterface;
class IInterfaceChannel;
class IQuorv;
class ISensor;
class SensorEventArgs;
class ErrorEventArgs;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class SensorQueryEventArgs;
class VideoSensorEventArgs;
class VideoSensorRemovedEventArgs;
class VideoSensorConnectionEventArgs;
class DigitalEventArgs;
class StartLoggedDataRunArgs;
class EndLoggedDataRunArgs;
class DownloadLoggedDataQueryArgs;
} // namespace Quorv
namespace ZData {
class IDataParameterControl;
class IDataReplayControl;
class ZDataParameterValueChangedEventArgs;
class ZDataReplayTimeUpdatedEventArgs;
class ZDataReplayVolumeChangedEventArgs;
} // namespace ZData
namespace Conditions {
class ICondition;
class ZConditionTriggeredEventArgs;
} // namespace Conditions
class ZPhysicalQuantity;
class ZTriggerManager;
namespace ExperimentControls::TriggerBehavior {
enum Enum : int;
}

// Experiment control: the process-wide controller of every activity of an experiment (recording,
// waiting for a start condition, playback, monitoring) with its state machine, the runs and the
// settings sets it owns. Made on first use by Instance(), started by the application after the
// hardware layer and the repository, and destroyed by its own Shutdown.
//
// Everything runs on the thread that started it (the GUI thread), without locks. The hardware
// layer may raise its events on its polling thread: they reach the controller through a hand-over
// that runs them at once on the controller's thread and posts them there from any other.
class ZExperimentControl : public ExperimentControls::IExperimentControl, public ZEventHandlerHost {
public:
    using State = ExperimentControls::State::Enum;
    using Error = ExperimentControls::Error::Enum;

    ZExperimentControl();
    ~ZExperimentControl() override;
    ZExperimentControl(const ZExperimentControl &) = delete;
    ZExperimentControl &operator=(const ZExperimentControl &) = delete;

    // The singleton, made (not started) on first use; registered as ExperimentControls::ExperimentControl().
    static ZExperimentControl *Instance();

    // ---- ISavable: the "Runs" element ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- IExperimentControl ----
    ZPhysicalQuantity GetExperimentTime() const override;
    ExperimentControls::IExperimentSettings *CreateSettings(unsigned id, bool copy) override;
    void DeleteSettings(unsigned id, bool keep) override;
    void DeleteAllSettings(bool keep) override;
    void RestoreSettings(unsigned id) override;
    void CopySettings(unsigned, unsigned) override {}
    ExperimentControls::IExperimentSettings *GetSettingIDs(unsigned id) override;
    void SetCurrentSettings(unsigned id) override;
    ExperimentControls::IExperimentSettings *GetCurrentSettings() override;
    ExperimentControls::IExperimentSettings *GetCurrentSettings() const override;
    ExperimentControls::IExperimentSettings *GetActiveSettings() override;
    ExperimentControls::IExperimentSettings *GetSettings(unsigned id) override;
    QList<unsigned> GetTrials() const override { return mTrials; }
    QList<unsigned> GetRunIDs() const override;
    Namespaces::ZNumberedObjectID GetCurrentRunID() const override;
    void SetCurrentRun(Namespaces::ZNumberedObjectID run) override;
    QMap<unsigned, Namespaces::ZNumberedObjectID> GetRuns() const override;
    unsigned CreateEmptyRun() override;
    QString GetRunName(const Namespaces::ZNumberedObjectID &run) const override;
    QString GetRunName(unsigned run) const override;
    ExperimentUID GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &run) const override;
    void DeleteRun(Namespaces::ZNumberedObjectID run, bool recycle, ZData::DeleteRunReason::Enum reason) override;
    void DeleteRun(ExperimentUID runGroupID, bool recycle, ZData::DeleteRunReason::Enum reason) override;
    void DeleteAllRuns(bool recycle, ZData::DeleteRunReason::Enum reason) override;
    void DeleteLastRun(bool recycle, ZData::DeleteRunReason::Enum reason) override;
    void RestoreRun(unsigned run, ExperimentUID runGroupID) override;
    void OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args) override;
    void OnDataSetRemoved(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args) override;
    bool IsIdle() const override { return mState == ExperimentControls::State::Idle; }
    State GetState() const override { return mState; }
    bool IsSampling() const override;

    // ---- recording ----
    bool StartRecording(Namespaces::ZNumberedObjectID &run) override;
    bool ResumeRecording(Namespaces::ZNumberedObjectID &run) override;
    bool StartHarvestingData(const Quorv::SensorCollection &sensors, Namespaces::ZNumberedObjectID &run,
                             bool remote) override;

    // ---- playback ----
    bool PlaybackStart() override;
    void PlaybackStop() override;
    void PlaybackPause() override;
    void PlaybackPlay() override;
    bool PlaybackCanPlay() const override;
    bool PlaybackIsPlaying() const override;
    void PlaybackSetSpeed(int speed) override;
    int PlaybackGetSpeed() const override;
    void PlaybackGetSpeedRange(int &min, int &max) const override;
    void PlaybackIncreaseSpeed() override;
    void PlaybackDecreaseSpeed() override;
    bool PlaybackCanIncreaseSpeed() const override;
    bool PlaybackCanDecreaseSpeed() const override;
    void PlaybackSetPosition(double time) override;
    double PlaybackGetPosition() const override;
    void PlaybackGetTimeSpan(double &start, double &end) const override;
    void PlaybackSkip(ExperimentControls::Playback::Enum skip) override;
    void PlaybackSetVolume(double volume) override;
    void PlaybackMute(bool mute) override;
    bool PlaybackGetIsMuted() const override;
    bool PlaybackAtStart() const override;
    bool PlaybackAtEnd() const override;

    bool StartMonitoring() override;
    void StopActivity() override;
    void SetClientFlag(bool flag) override { mClientFlag = flag; }
    bool GetClientFlag() const override { return mClientFlag; }

    bool GetSensorsConnected() const override;
    bool GetCanStartRecording() const override;
    bool GetCanPlayback() const override;
    bool GetCanMonitor() const override;
    qint32 GetLastHardwareError() const override { return mLastHardwareError; }

    void KeepSample() override;
    void SetManualSamplingTarget(const ZDataAddress &target) override;
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override;
    QVector<ZDataAddress> GetManualSamplingTargets() const override { return mManualSamplingTargets; }

    bool AnySensorsConnected() const override;
    bool AnyVideoSensorsConnected() const override;
    bool AnyInterfacesConnected() const override;
    bool HasDisconnectedSensors() const override;
    QVector<SamplingRate> GetAllSamplingRates(Quorv::ISensor *sensor) const override;
    SamplingRate GetSamplingRate(const ExperimentUID &measurement) const override;
    SamplingRate GetFastestSamplingRate() const override;
    Error SetSamplingRate(const ExperimentUID &measurement, SamplingRate &rate, void *apply) override;
    Error SetSamplingRate(SamplingRate &rate, void *apply) override;
    void GetLastSamplingRate(const ExperimentUID &sensor, SamplingRate &rate) const override;
    void SetDisableCommonSamplingRateForSingleSensor(bool disable) override {
        mDisableCommonRateForSingleSensor = disable;
    }
    bool GetDisableCommonSamplingRateForSingleSensor() const override { return mDisableCommonRateForSingleSensor; }
    void SetKeepEmptyRuns(bool keep) override { mKeepEmptyRuns = keep; }
    bool GetKeepEmptyRuns() const override { return mKeepEmptyRuns; }

    // ---- IMajorSubsystem ----
    void Startup() override;
    // A new or opened experiment: the settings sets, runs and targets go, the state is Idle and the
    // listeners of most events must subscribe again. Only after Startup.
    void Reset() override;
    // Stops what runs, lets go of the hardware layer and the run parameters and deletes the
    // controller: nothing may touch it afterwards.
    void Shutdown() override;
    bool IsStarted() const { return mSubsystemStarted; }

    // ---- triggers ----
    // A new trigger manager of the current settings set, handed out; Ok.
    Error CreateTrigger(Conditions::ICondition *&trigger, ExperimentControls::TriggerBehavior::Enum behavior);
    // Deleted, or kept for RestoreTrigger; InvalidParameterValue for what is no registered trigger.
    Error ReleaseTrigger(Conditions::ICondition *trigger, bool keepForRestore);
    // TriggerDoesNotExist unless the trigger was released for restoring.
    Error RestoreTrigger(Conditions::ICondition *trigger);
    QList<ZTriggerManager *> GetTriggers(unsigned settingsId) const;
    // Every trigger implements itself for the run; after each change to an activity.
    void ApplyTriggers(unsigned run);
    void ResetTriggers();
    unsigned GetActiveSettingsID() const { return mActiveSettingsID; }
    // The hardware layer's burst ended, as the hand-over delivers it.
    void HandleBurstStopped(int code);

    // ---- the state machine ----
    bool IsPlayingBack() const { return mState == ExperimentControls::State::Playback; }
    // The states the current one may change to, ascending.
    std::vector<State> GetStates() const;
    std::vector<State> GetValidStates() const;
    bool GetIsValidStateTransition(State requested) const;
    // Every change of activity: announced before and after, refused when the table has no way.
    bool SetState(State requested);
    // The shared way back to idle: stops sampling, collection, replay and conditions, and drops a
    // new run that got no data. Leaves the state as it is.
    void ForceIdle();

    // ---- runs ----
    // A new number of the run namespace (of calibration runs while they are made); not yet a run of
    // the repository.
    Namespaces::ZNumberedObjectID CreateRun();
    bool GetPerformingCalibrationRuns() const;
    QString GetMonitorRunName() const { return mMonitorRunName; }

    // Runs of the run namespace left without a data set are recycled (their run group IDs noted in
    // runs when given); with restore, recycled runs whose data set is back are restored with the
    // noted IDs, else the run parameters' ones.
    void UpdateRunList(bool restore, QMap<unsigned, ExperimentUID> *runs);

    // ---- recording steps ----
    // Sets the connected sensors' sample periods for the mode; the hardware layer's code.
    qint32 PrepareHardware(ZData::RecordingMode::Enum mode);
    qint32 StartSampling();
    qint32 StartHarvesting();
    // Connected sensors (or digital adapters unless excluded), video sensors and custom timers that
    // are enabled and on.
    bool GetSensorsConnectedAndOn(bool withoutDigitalAdapters, bool skipVideoSensors, bool skipCustomTimers) const;

    // ---- sampling rates ----
    // One sensor: announced before (a listener may cancel) and after; applied to the sensor when
    // apply is set. A call from a listener of these events is refused.
    Error SetSamplingRate(Quorv::ISensor *sensor, SamplingRate &rate, bool apply, void *sender);
    // The hardware trigger's way: the period only, no events; rate becomes what the sensor took.
    Error InternalSetSamplingRate(Quorv::ISensor *sensor, SamplingRate &rate);
    // Steps through the current settings' valid common rates; Ignored when no step moved it.
    Error IncreaseSamplingRate(SamplingRate &rate);
    Error DecreaseSamplingRate(SamplingRate &rate);

    // Each settings set's text, ascending by ID.
    QString toString() const;

    // ---- handlers ----
    // A set's common rate, sampling settings or recording mode changed: announced as the
    // controller's settings change.
    void OnExperimentSettingsChanged(ExperimentControls::IExperimentSettings &settings,
                                     const ExperimentControls::ZExperimentSettingsEventArgs &args);
    void OnRunParameterChanged(ZData::IDataParameterControl &control, ZData::ZDataParameterValueChangedEventArgs &args);
    void OnDataBuffersFlushed(Quorv::IQuorv &hardware, const ZEventArgs &args);
    // The start and stop conditions of the recording settings.
    void OnStartConditionTriggered(Conditions::ICondition &condition, Conditions::ZConditionTriggeredEventArgs &args);
    void OnStopConditionTriggered(Conditions::ICondition &condition, Conditions::ZConditionTriggeredEventArgs &args);
    // The replay control while playing back.
    void OnReplayPlayStarted(ZData::IDataReplayControl &replay);
    void OnReplayPlayPaused(ZData::IDataReplayControl &replay);
    void OnReplayTimeUpdated(ZData::IDataReplayControl &replay, ZData::ZDataReplayTimeUpdatedEventArgs &args);
    void OnReplaySpeedChanged(ZData::IDataReplayControl &replay);
    void OnReplayVolumeChanged(ZData::IDataReplayControl &replay, ZData::ZDataReplayVolumeChangedEventArgs &args);
    // The hardware layer's events, on the controller's thread. Each works from what it was given
    // (a code, a sensor's ID, an interface as a key) and never from an object the layer may have
    // deleted since it raised the event.
    void OnQuorvError(Quorv::IQuorv &hardware, Quorv::ErrorEventArgs &args);
    void OnSensorRemoved(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorRestored(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorDisconnected(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnInterfaceAdded(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args);
    void OnInterfaceRemoved(Quorv::IQuorv &hardware, Quorv::InterfaceRemovedEventArgs &args);
    void OnInterfaceConnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args);
    void OnInterfaceDisconnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args);
    void OnCanRemoveSensor(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &) {} // never vetoed here
    void OnVideoSensorAdded(Quorv::IQuorv &hardware, Quorv::VideoSensorEventArgs &args);
    void OnVideoSensorRemoved(Quorv::IQuorv &hardware, Quorv::VideoSensorRemovedEventArgs &args);
    void OnVideoSensorRestored(Quorv::IQuorv &hardware, Quorv::VideoSensorEventArgs &args);
    void OnVideoSensorConnected(Quorv::IQuorv &hardware, Quorv::VideoSensorConnectionEventArgs &args);
    void OnVideoSensorDisconnected(Quorv::IQuorv &hardware, Quorv::VideoSensorConnectionEventArgs &args);
    void OnDigitalEvent(Quorv::IQuorv &, Quorv::DigitalEventArgs &) {}
    void OnStartLoggedDataRun(Quorv::IQuorv &, Quorv::StartLoggedDataRunArgs &) {}
    void OnEndLoggedDataRun(Quorv::IQuorv &, Quorv::EndLoggedDataRunArgs &) {}
    void OnDownloadLoggedDataQuery(Quorv::IQuorv &hardware, Quorv::DownloadLoggedDataQueryArgs &args);
    // The same by value, as the hand-over from the layer's threads delivers them.
    void HandleQuorvError(int code);
    void HandleSensorRemoved(const ExperimentUID &sensor);
    void HandleSensorRestored(const ExperimentUID &sensor);
    void HandleSensorDisconnected(const ExperimentUID &sensor);
    void HandleInterfaceAdded(const Quorv::IInterface *interface);
    void HandleInterfaceRemoved(const Quorv::IInterface *interface);
    void HandleInterfaceConnected(const Quorv::IInterface *interface, bool connected);
    // What only the settings sets follow.
    void HandleSensorAdded(const ExperimentUID &sensor);
    void HandleSensorConnected(const ExperimentUID &sensor);
    void HandleSensorTurnedOnOrOff(const ExperimentUID &sensor, bool on);
    // The channel is a key the sets never dereference.
    void HandleChannelPlugged(const Quorv::IInterfaceChannel *channel, bool plugged);
    void HandleVideoSensorAdded();
    void HandleVideoSensorRemoved(const ExperimentUID &sensor);
    void HandleVideoSensorRestored(const ExperimentUID &sensor);
    void HandleVideoSensorConnected(bool connected);
    // What the download query answers while the controller harvests: download.
    static void AnswerDownloadQuery(bool harvesting, Quorv::DownloadLoggedDataQueryArgs &args);
    // The hardware layer's sample-rate reports, for every settings set.
    void OnSensorSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorMaxSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);

private:
    friend class ZExperimentControlTestSeam;

    using Transition = Error (ZExperimentControl::*)(State &state);
    static const Transition mStateTransions[5][5];

    Error Idle2Waiting(State &state);
    Error Idle2Recording(State &state);
    Error Idle2Playback(State &state);
    Error Idle2Monitoring(State &state);
    Error Waiting2Recording(State &state);
    Error GotoIdle(State &state);
    Error StepSamplingRate(SamplingRate &rate, bool increase);

    ZExperimentSettings *FindSettings(unsigned id) const;
    // Calls each set in ascending ID order, skipping one that a listener deleted meanwhile, while
    // the controller lives.
    template <class Call> void ForEachSettings(Call call);
    // The layer's sensor of that ID, on arrival; null once it is gone.
    static Quorv::ISensor *SensorOf(const ExperimentUID &sensor);
    ZData::RecordingMode::Enum CurrentRecordingMode();
    Namespaces::ZNumberedObjectID &CurrentRunTarget();
    void RaiseStateChanged(State oldState, bool triggered);
    // Every set, live or put aside, destroyed without events.
    void DestroyAllSettings();
    // The three set events the controller re-announces (with SensorsChanged, the four a restore
    // may subscribe).
    void SubscribeSettings(ZExperimentSettings &settings, bool withSensors);
    void UnsubscribeSettings(ZExperimentSettings &settings);
    void RaiseSettingsEvent(Event<const ExperimentControls::ZExperimentControlEventArgs &> &event);
    // The recording settings' conditions and the replay control, by subscription.
    void UnsubscribeConditions();
    void SubscribeReplay(bool subscribe);
    void RaisePlaybackEvent(int kind, double time);
    ZData::IDataReplayControl *ReplayControl() const;
    void RaiseRunEvent(Event<const ExperimentControls::ZRunEventArgs &> &event, unsigned run);
    void SetHarvestSensors(const Quorv::SensorCollection &sensors);

    // A removed sensor's runs that went with it: run number to run group ID.
    struct RemovedSensorRuns {
        ExperimentUID mSensor;
        QMap<unsigned, ExperimentUID> mRuns;
    };

    QMap<ExperimentUID, RemovedSensorRuns *> mRemovedSensorRuns; // owned
    // Keys only: an interface is never reached through this map.
    QMap<const Quorv::IInterface *, bool> mInterfaces;
    ExperimentUID mLastRateSensor;
    SamplingRate mLastSamplingRate;
    // Held while the per-sensor SetSamplingRate runs: a listener's nested call is refused.
    bool mSettingSamplingRate = false;
    QList<unsigned> mTrials;
    QMap<unsigned, ZExperimentSettings *> mSettings;        // owned
    QMap<unsigned, ZExperimentSettings *> mDeletedSettings; // owned, kept for restoring
    unsigned mCurrentSettingsID = 0;
    // The last non-zero current ID before the latest switch; 0 when none.
    unsigned mPreviousSettingsID = 0;
    bool mSubsystemStarted = false;
    bool mDisableCommonRateForSingleSensor = true;
    bool mKeepEmptyRuns = false;
    State mState = ExperimentControls::State::Idle;
    bool mClientFlag = false;
    bool mConditionTriggered = false;
    Quorv::SensorCollection mHarvestSensors;
    QVector<ZDataAddress> mManualSamplingTargets;
    Namespaces::ZNumberedObjectID mCurrentRunID;
    Namespaces::ZNumberedObjectID mCurrentCalibrationRunID;
    qint32 mLastHardwareError = 0;
    unsigned mActiveSettingsID = 0;
    std::unique_ptr<ZExperimentSettings> mRecordingSettings;
    // 0 none, 1 record into a new run, 3 resume an existing run.
    qint32 mActivityRequest = 0;
    double mLastReplayTime = 0.0;
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::Enum(1);
    QString mMonitorRunName;
    // ForceIdle stops the hardware, whose flush comes straight back into ForceIdle.
    bool mForcingIdle = false;
    bool mShuttingDown = false;
    // Tells the calls that raise events whether a listener shut the controller down meanwhile.
    ZLifetimeGuard mLifetime;

    static std::unique_ptr<ZExperimentControl> sInstance;
};

// The singleton, as ZExperimentControl::Instance().
ZExperimentControl *zExperimentControl();
