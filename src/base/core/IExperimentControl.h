#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/IMajorSubsystem.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QList>
#include <QString>
#include <QtContainerFwd>

// The types of the slots and events below belong to the layers above; they are only named here, so
// that the layers below (documents) reach experiment control without depending on them.
class ZPhysicalQuantity;
class SamplingRate;
class ZDataAddress;

namespace Quorv { class ISensor; }
namespace Namespaces { class ZNumberedObjectID; }
namespace ZData::DeleteRunReason { enum Enum : int; }
namespace ZData {
class IDataMeasurement;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
} // namespace ZData
namespace Conditions { class ZSensorSamplingRateEventArgs; }

namespace ExperimentControls {

namespace State {
enum Enum : int {
    Idle = 0,
    Waiting = 1,    // sampling, the recording waits for its start condition
    Recording = 2,
    Playback = 3,
    Monitoring = 4, // sampling into the monitor run without recording
};
} // namespace State

// The result of experiment control's operations; the names are the texts its error path logs.
namespace Error {
enum Enum : int {
    Ok = 0,
    NotImplemented = 1,
    NotSupported = 2,
    InvalidParameterValue = 3,
    ItemDoesNotExist = 4,
    Ignored = 5,
    ValidInManualRecordingModeOnly = 6,
    InvalidCondition = 7,
    InvalidInCurrentMode = 8,
    StateTransitionIsInvalid = 9,
    CanChangeModeWhenIdleOnly = 10,
    CannotSwitchRunWhileRecording = 11,
    HasDisconnectedSensors = 12,
    HardwareError = 13,
    NoRunsExits = 14,
    NoCurrentRun = 15,
    SettingsIdAlreadyExists = 16,
    SettingsIdDoenNotExist = 17,
    BadStartCondition = 18,
    BadStopCondition = 19,
    TriggerDoesNotExist = 20,
};
} // namespace Error

// The steps of PlaybackSkip; other values do nothing.
namespace Playback {
enum Enum : int {
    GotoBeginning = 0,
    StepBackward = 1,
    StepBackward2 = 2,
    StepForward = 3,
    StepForward2 = 4,
    GotoEnd = 5,
};
} // namespace Playback

class IExperimentSettings;
class ZExperimentControlErrorEventArgs;
class ZExperimentControlEventArgs;
class ZVideoSensorEventArgs;
class ZVideoSensorConnectionEventArgs;
class ZActiveManualTargetsEventArgs;
class PlaybackEventArgs;
class ZRunEventArgs;
class ZSamplingRateEventArgs;
class ZCommonSamplingRateRangeEventArgs;

// Experiment control: the one service that starts and stops every recording, replay and
// monitoring, owns the experiment's settings sets and keeps the runs. Its only implementation is
// ZExperimentControl, which registers itself in sExperimentControl while it exists. GUI thread;
// events are raised on it, synchronously.
class IExperimentControl : public ISavable, public IMajorSubsystem {
public:
    ~IExperimentControl() override = default;

    // The replay time during playback, else the data timer's time; unit 0.
    virtual ZPhysicalQuantity GetExperimentTime() const = 0;

    // ---- settings sets, by ID (0 means none) ----
    // A new set of that ID; with no current set it copies the previous current set (or the default
    // set), else, with copy, the current set. An ID already taken answers the default set.
    virtual IExperimentSettings *CreateSettings(unsigned id, bool copy) = 0;
    // With keep, the set is put aside for RestoreSettings; else it is destroyed.
    virtual void DeleteSettings(unsigned id, bool keep) = 0;
    virtual void DeleteAllSettings(bool keep) = 0;
    virtual void RestoreSettings(unsigned id) = 0;
    // Copying goes through CreateSettings; this does nothing.
    virtual void CopySettings(unsigned from, unsigned to) = 0;
    // The set of that ID; the default set for 0 or an ID without a set.
    virtual IExperimentSettings *GetSettingIDs(unsigned id) = 0;
    // The current set deactivated, the new one activated, announced before and after.
    virtual void SetCurrentSettings(unsigned id) = 0;
    // The current set; the default set when there is none.
    virtual IExperimentSettings *GetCurrentSettings() = 0;
    // The same, but null when the current ID names no set.
    virtual IExperimentSettings *GetCurrentSettings() const = 0;
    // The set the running activity uses; the default set while idle.
    virtual IExperimentSettings *GetActiveSettings() = 0;
    // The set of that ID; null without one.
    virtual IExperimentSettings *GetSettings(unsigned id) = 0;

    // Trials and runs.
    virtual QList<unsigned> GetTrials() const = 0;
    // The run numbers that exist (created and not recycled), ascending.
    virtual QList<unsigned> GetRunIDs() const = 0;
    // The same runs, each as its ("Run", number) id.
    virtual QMap<unsigned, Namespaces::ZNumberedObjectID> GetRuns() const = 0;
    virtual Namespaces::ZNumberedObjectID GetCurrentRunID() const = 0;
    virtual void SetCurrentRun(Namespaces::ZNumberedObjectID run) = 0;
    // A new run with its default name, in the repository and current; answers its number.
    virtual unsigned CreateEmptyRun() = 0;
    virtual QString GetRunName(const Namespaces::ZNumberedObjectID &run) const = 0;
    virtual QString GetRunName(unsigned run) const = 0;
    virtual ExperimentUID GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &run) const = 0;
    virtual void DeleteRun(Namespaces::ZNumberedObjectID run, bool recycle, ZData::DeleteRunReason::Enum reason) = 0;
    // The run of that run group, active runs first, then recycled ones (deleted for good that way).
    virtual void DeleteRun(ExperimentUID runGroupID, bool recycle, ZData::DeleteRunReason::Enum reason) = 0;
    virtual void DeleteAllRuns(bool recycle, ZData::DeleteRunReason::Enum reason) = 0;
    virtual void DeleteLastRun(bool recycle, ZData::DeleteRunReason::Enum reason) = 0;
    // A recycled run comes back with its data (the run group's); nothing for a live run.
    virtual void RestoreRun(unsigned run, ExperimentUID runGroupID) = 0;

    // A data set of a measurement came or went: a removed one is announced as its run's deletion.
    virtual void OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args) = 0;
    virtual void OnDataSetRemoved(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args) = 0;

    // State queries.
    virtual bool IsIdle() const = 0;
    virtual State::Enum GetState() const = 0;
    // Waiting, recording or monitoring.
    virtual bool IsSampling() const = 0;

    // ---- recording ----
    // A new run: true with run set when it was opened (Recording, or Waiting for its start condition).
    virtual bool StartRecording(Namespaces::ZNumberedObjectID &run) = 0;
    // Records on into an existing run; true whenever recording could be asked for.
    virtual bool ResumeRecording(Namespaces::ZNumberedObjectID &run) = 0;
    // Reads the data the sensors' devices logged into a new run, inside the call; the state stays Idle.
    virtual bool StartHarvestingData(const QVector<Quorv::ISensor *> &sensors, Namespaces::ZNumberedObjectID &run,
                                     bool remote) = 0;

    // ---- playback of the current settings' playback run ----
    virtual bool PlaybackStart() = 0;
    virtual void PlaybackStop() = 0;
    virtual void PlaybackPause() = 0;
    virtual void PlaybackPlay() = 0;
    virtual bool PlaybackCanPlay() const = 0;
    virtual bool PlaybackIsPlaying() const = 0;
    virtual void PlaybackSetSpeed(int speed) = 0;
    virtual int PlaybackGetSpeed() const = 0;
    virtual void PlaybackGetSpeedRange(int &min, int &max) const = 0;
    virtual void PlaybackIncreaseSpeed() = 0;
    virtual void PlaybackDecreaseSpeed() = 0;
    virtual bool PlaybackCanIncreaseSpeed() const = 0;
    virtual bool PlaybackCanDecreaseSpeed() const = 0;
    // Clamped to the replay's time span.
    virtual void PlaybackSetPosition(double time) = 0;
    virtual double PlaybackGetPosition() const = 0;
    // NaN for an end that has no value.
    virtual void PlaybackGetTimeSpan(double &start, double &end) const = 0;
    virtual void PlaybackSkip(Playback::Enum skip) = 0;
    virtual void PlaybackSetVolume(double volume) = 0;
    virtual void PlaybackMute(bool mute) = 0;
    virtual bool PlaybackGetIsMuted() const = 0;
    virtual bool PlaybackAtStart() const = 0;
    virtual bool PlaybackAtEnd() const = 0;

    // Live values into the monitor run, without recording.
    virtual bool StartMonitoring() = 0;
    // Whatever runs goes back to idle.
    virtual void StopActivity() = 0;

    // A flag the callers keep here; the controller never reads it.
    virtual void SetClientFlag(bool flag) = 0;
    virtual bool GetClientFlag() const = 0;

    // ---- what can start now ----
    // A connected sensor that is no digital adapter (or a connected video sensor).
    virtual bool GetSensorsConnected() const = 0;
    virtual bool GetCanStartRecording() const = 0;
    virtual bool GetCanPlayback() const = 0;
    virtual bool GetCanMonitor() const = 0;
    // The hardware layer's code of the last failure; 0 none.
    virtual qint32 GetLastHardwareError() const = 0;

    // ---- manual sampling ----
    // Keeps one sample at each target and moves the targets on; Manual recording mode only.
    virtual void KeepSample() = 0;
    virtual void SetManualSamplingTarget(const ZDataAddress &target) = 0;
    virtual void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) = 0;
    virtual QVector<ZDataAddress> GetManualSamplingTargets() const = 0;

    // ---- sampling rates ----
    // The common table's rates a sensor can take: from 3600 s up to its fastest period.
    virtual QVector<SamplingRate> GetAllSamplingRates(Quorv::ISensor *sensor) const = 0;
    // The period of the sensor behind a sensor measurement, in seconds.
    virtual SamplingRate GetSamplingRate(const ExperimentUID &measurement) const = 0;
    // The shortest period among the connected sensors, in seconds.
    virtual SamplingRate GetFastestSamplingRate() const = 0;
    // One sensor, by its sensor measurement; applied to the sensor when apply is not null.
    virtual Error::Enum SetSamplingRate(const ExperimentUID &measurement, SamplingRate &rate, void *apply) = 0;
    // Every connected sensor.
    virtual Error::Enum SetSamplingRate(SamplingRate &rate, void *apply) = 0;
    virtual void GetLastSamplingRate(const ExperimentUID &sensor, SamplingRate &rate) const = 0;
    virtual void SetDisableCommonSamplingRateForSingleSensor(bool disable) = 0;
    virtual bool GetDisableCommonSamplingRateForSingleSensor() const = 0;

    // Whether a new run that got no data is kept when its recording or monitoring ends.
    virtual void SetKeepEmptyRuns(bool keep) = 0;
    virtual bool GetKeepEmptyRuns() const = 0;

    // ---- connections ----
    virtual bool AnySensorsConnected() const = 0;
    virtual bool AnyVideoSensorsConnected() const = 0;
    virtual bool AnyInterfacesConnected() const = 0;
    virtual bool HasDisconnectedSensors() const = 0;

    template <class Args> using Event = ZEvent<IExperimentControl &, Args>;

    Event<const ZExperimentControlErrorEventArgs &> ErrorEvent;
    Event<const ZEventArgs &> ResetEvent;
    Event<const ZExperimentControlEventArgs &> InterfaceConnectionEvent;
    Event<const ZEventArgs &> OpeningEvent;
    Event<const ZEventArgs &> OpenedEvent;
    Event<const ZExperimentControlEventArgs &> StateChangingEvent;
    Event<const ZExperimentControlEventArgs &> StateChangedEvent;
    Event<const ZExperimentControlEventArgs &> SpareStateEvent;
    Event<const ZExperimentControlEventArgs &> CurrentSettingsChangingEvent;
    Event<const ZExperimentControlEventArgs &> SettingsChangedEvent;
    Event<const ZVideoSensorEventArgs &> VideoSensorAddedEvent;
    Event<const ZVideoSensorEventArgs &> VideoSensorRemovedEvent;
    Event<const ZVideoSensorEventArgs &> VideoSensorRestoredEvent;
    Event<const ZVideoSensorConnectionEventArgs &> VideoSensorConnectedEvent;
    Event<const ZVideoSensorConnectionEventArgs &> VideoSensorDisconnectedEvent;
    Event<const ZActiveManualTargetsEventArgs &> ManualSamplingTargetsChangedEvent;
    Event<const PlaybackEventArgs &> PlaybackEvent;
    Event<const ZEventArgs &> HardwarePreparedEvent;
    Event<const ZRunEventArgs &> RunCreatedEvent;
    Event<const ZRunEventArgs &> RunResumedEvent;
    Event<const ZRunEventArgs &> RunDeletedEvent;
    Event<const ZRunEventArgs &> RunRecycledEvent;
    Event<const ZRunEventArgs &> RunRestoredEvent;
    Event<const ZRunEventArgs &> SpareRunEvent;
    Event<const ZRunEventArgs &> RunNameChangedEvent;
    Event<const ZRunEventArgs &> CurrentRunChangedEvent;
    Event<Conditions::ZSensorSamplingRateEventArgs &> SensorSamplingRateChangingEvent;
    Event<Conditions::ZSensorSamplingRateEventArgs &> SensorSamplingRateChangedEvent;
    Event<ZSamplingRateEventArgs &> SamplingRateChangingEvent;
    Event<ZSamplingRateEventArgs &> SamplingRateChangedEvent;
    Event<ZCommonSamplingRateRangeEventArgs &> CommonSamplingRateRangeChangedEvent;
};

inline IExperimentControl *sExperimentControl = nullptr;

// The controller while it exists (between its creation and its Shutdown); null otherwise.
inline IExperimentControl *ExperimentControl() {
    return sExperimentControl;
}

} // namespace ExperimentControls
