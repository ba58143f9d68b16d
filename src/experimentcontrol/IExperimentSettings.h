#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"
#include "experimentcontrol/ISensorSettings.h"

#include <QMap>
#include <QString>
#include <QVector>

class ZStartStopCondition;
namespace Conditions { class ZSensorSamplingRateEventArgs; }
namespace Quorv {
class IInterface;
class IInterfaceChannel;
} // namespace Quorv

namespace ExperimentControls {

class IExperimentControl;
class ZRunEventArgs;

namespace ToolMode {
enum Enum : int { Undefined = -1, Record = 0, Playback = 1, Calibrate = 2, DataLogging = 3 };
} // namespace ToolMode

// A change of a settings set, by the set's ID.
class ZExperimentSettingsEventArgs : public ZEventArgs {
public:
    explicit ZExperimentSettingsEventArgs(unsigned settingsId)
        : mSettingsID(settingsId) {}
    unsigned GetSettingsID() const { return mSettingsID; }

private:
    unsigned mSettingsID;
};

// One settings set of the experiment: what an activity runs with (recording mode, conditions,
// the common sampling rate or one sensor's own), and where the next playback of each run starts.
// Owned by experiment control; GUI thread.
class IExperimentSettings : public ISavable {
public:
    ~IExperimentSettings() override = default;

    virtual unsigned GetID() const = 0;
    virtual ToolMode::Enum GetToolMode() const = 0;
    // Into Playback the set's playback run is replayed from its kept position; out of it the
    // position is kept; into Record the running activity stops.
    virtual void SetToolMode(ToolMode::Enum mode) = 0;
    virtual ZStartStopCondition &GetStartCondition() = 0;
    virtual ZStartStopCondition &GetStopCondition() = 0;

    // ---- common sampling rates ----
    // The fastest and slowest common rates the sensors that are enabled and on allow.
    virtual SamplingRate GetMaxCommonSamplingRate() const = 0;
    virtual SamplingRate GetMinCommonSamplingRate() const = 0;
    virtual SamplingRate GetCommonSamplingRate() const = 0;
    // False, and nothing stored, for a rate that is no finite period or frequency.
    virtual bool SetCommonSamplingRate(SamplingRate rate) = 0;
    virtual bool GetCanUseCommonSamplingRate() const = 0;
    virtual ExperimentUID GetTargetSensor() const = 0;
    virtual void SetTargetSensor(const ExperimentUID &sensor) = 0;
    virtual QVector<SamplingRate> &GetValidCommonSamplingRates() = 0;
    virtual bool GetUseCommonSamplingRate() const = 0;
    virtual void _SetUseCommonSamplingRate(bool use) = 0;
    virtual void IncreaseCommonSamplingRate() = 0;
    virtual void DecreaseCommonSamplingRate() = 0;
    virtual bool CanChangeSamplingRate() const = 0;
    virtual bool CanIncreaseCommonSamplingRate() const = 0;
    virtual bool CanDecreaseCommonSamplingRate() const = 0;
    virtual ZData::RecordingMode::Enum GetRecordingMode() const = 0;
    virtual void SetRecordingMode(ZData::RecordingMode::Enum mode) = 0;
    virtual bool GetRemoteRecording() const = 0;
    virtual void SetRemoteRecording(bool remote) = 0;
    virtual QVector<SamplingRate> GetCommonSamplingRates() const = 0;
    virtual bool CanChangeHardwareSamplingRate() const = 0;

    // ---- sensor settings ----
    virtual SensorSettingsCollection &GetSensorSettings() = 0;
    // The sensor running at its own rate; null while the common rate is used.
    virtual Quorv::ISensorInfo *GetActiveSensor() const = 0;
    virtual ISensorSettings *GetActiveSensorSettings() const = 0;
    // Applies a rate to the sensors that have an entry; the rate becomes what the sensors took.
    virtual bool SetSamplingRate(const Quorv::SensorCollection &sensors, SamplingRate &rate) = 0;
    virtual bool SetSamplingRate(Quorv::ISensorInfo *sensor, SamplingRate &rate) = 0;
    // The sensor whose own rate rules; null (or the null ID) goes back to the common rate. A sensor
    // without an entry changes nothing.
    virtual void SetActiveSensor(ISensorSettings *sensor, bool applyCommonRate) = 0;
    virtual void SetActiveSensor(const ExperimentUID &sensor, bool applyCommonRate) = 0;

    // ---- the hardware layer's sensors, as experiment control hands them on ----
    virtual void OnSensorConnected(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnSensorReconnected(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnSensorDisconnected(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnSensorTurnedOnOrOff(Quorv::ISensorInfo *sensor, bool on) = 0;
    virtual void OnSensorAdded(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnSensorRemoved(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnSensorRestored(Quorv::ISensorInfo *sensor) = 0;
    virtual void OnInterfaceAdded(Quorv::IInterface &interface) = 0;
    virtual void OnInterfaceRemoved(Quorv::IInterface &interface) = 0;
    virtual void OnChannelPluged(Quorv::IInterfaceChannel &channel) = 0;
    virtual void OnChannelUnpluged(Quorv::IInterfaceChannel &channel) = 0;

    // The set becomes experiment control's current set, or stops being it.
    virtual void OnSettigsActivated() = 0;
    virtual void OnSettigsDeactivating() = 0;

    // ---- playback ----
    virtual Namespaces::ZNumberedObjectID GetPlaybackRun() const = 0;
    virtual void SetPlaybackRun(Namespaces::ZNumberedObjectID run) = 0;
    virtual QMap<unsigned, double> GetPlaybackRunPositions() const = 0;
    // Replay position in seconds; +infinity when none is stored (the run starts at its beginning).
    virtual void SetPlaybackPosition(unsigned run, double seconds) = 0;
    virtual double GetPlaybackPosition(unsigned run) const = 0;
    virtual void ClearPlaybackPosition(unsigned run) = 0;
    // Whether a playback of this set starts again at the end.
    virtual bool GetPlaybackRepeat() const = 0;
    virtual void SetPlaybackRepeat(bool repeat) = 0;
    // The replay speed code a playback of this set starts with.
    virtual int GetPlaybackSpeed() const = 0;
    virtual void SetPlaybackSpeed(int speed) = 0;
    // Replays the playback run again from its kept position, in Playback tool mode (no event).
    virtual void ResumePlayback() = 0;

    virtual QString toString() const = 0;

    template <class Args> using Event = ZEvent<IExperimentSettings &, Args>;

    // A trigger of the set was made, changed or released.
    Event<const ZExperimentSettingsEventArgs &> ConditionsChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> CommonSamplingRateChangedEvent;
    // Never raised by a set; experiment control listens to it as to the two around it.
    Event<const ZExperimentSettingsEventArgs &> SamplingSettingsChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> RecordingModeChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> RemoteRecordingChangedEvent;
    // Anything about the sensors or their settings changed.
    Event<const ZExperimentSettingsEventArgs &> SensorsChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> ActiveSensorChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> ToolModeChangedEvent;
    // The playback run switched during playback, or a run played before was deleted or restored:
    // the playback run afterwards, and the run concerned.
    Event<const ZRunEventArgs &> PlaybackRunChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> PlaybackSpeedChangedEvent;
    Event<const ZExperimentSettingsEventArgs &> PlaybackRepeatChangedEvent;
    // A sensor's rate as the set changes it; the trigger managers follow these.
    ZEvent<IExperimentControl &, Conditions::ZSensorSamplingRateEventArgs &> SamplingRateChangingEvent;
    ZEvent<IExperimentControl &, Conditions::ZSensorSamplingRateEventArgs &> SamplingRateChangedEvent;
};

} // namespace ExperimentControls
