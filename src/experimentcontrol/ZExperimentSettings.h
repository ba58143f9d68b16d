#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZLifetimeGuard.h"
#include "data/core/SamplingRate.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "experimentcontrol/ZStartStopCondition.h"

#include <QVector>

namespace Quorv {
class IQuorv;
class SensorEventArgs;
} // namespace Quorv
namespace ExperimentControls {
class ZExperimentSensorSettingsEventArgs;
class ZRunEventArgs;
} // namespace ExperimentControls

// Why a settings set adjusts its common rate.
namespace CommonRateAdjustmentReason {
enum Enum : int {
    SensorAdded = 0, // also every entry read from a document
    SensorRemovedOrRestored = 1,
    ActiveSensorCleared = 2,
    SensorTurnedOn = 3,
    SensorTurnedOff = 4,
};
} // namespace CommonRateAdjustmentReason

// A settings set of experiment control: its ID, recording and tool mode, the common sampling rate
// (with the process-wide table of common rates and the stepping through it), one settings entry
// per sensor that can change its rate, the start and stop conditions and the playback run with a
// remembered position per run. Owned by experiment control; GUI thread. The hardware layer's
// sample-rate events reach it through experiment control, on its thread.
class ZExperimentSettings : public ExperimentControls::IExperimentSettings, public ZEventHandlerHost {
public:
    ZExperimentSettings();
    explicit ZExperimentSettings(unsigned settingsId);
    ~ZExperimentSettings() override;
    ZExperimentSettings(const ZExperimentSettings &) = delete;
    ZExperimentSettings &operator=(const ZExperimentSettings &) = delete;

    // ---- ISavable: the set's elements inside its "ExperimentSettings" element ----
    void Save(QDomElement &element) override;
    // Stores straight into the fields (no setter, no event of the set's own); what cannot be read
    // keeps its value, with a warning.
    void Open(QDomElement &element) override;

    unsigned GetID() const override { return mSettingsID; }
    ExperimentControls::ToolMode::Enum GetToolMode() const override { return mToolMode; }
    void SetToolMode(ExperimentControls::ToolMode::Enum mode) override;
    ZStartStopCondition &GetStartCondition() override { return mStartCondition; }
    ZStartStopCondition &GetStopCondition() override { return mStopCondition; }

    // ---- common sampling rates ----
    SamplingRate GetMaxCommonSamplingRate() const override { return getFastestCommonSamplingRate(); }
    SamplingRate GetMinCommonSamplingRate() const override { return getSlowestCommonSamplingRate(); }
    SamplingRate GetCommonSamplingRate() const override { return mCommonSamplingRate; }
    bool SetCommonSamplingRate(SamplingRate rate) override;
    bool GetCanUseCommonSamplingRate() const override;
    ExperimentUID GetTargetSensor() const override { return mTargetSensor; }
    void SetTargetSensor(const ExperimentUID &sensor) override;
    QVector<SamplingRate> &GetValidCommonSamplingRates() override { return mValidCommonSamplingRates; }
    bool GetUseCommonSamplingRate() const override { return mActiveSensor.IsNull(); }
    void _SetUseCommonSamplingRate(bool use) override;
    void IncreaseCommonSamplingRate() override { StepCommonSamplingRate(true); }
    void DecreaseCommonSamplingRate() override { StepCommonSamplingRate(false); }
    bool CanChangeSamplingRate() const override;
    bool CanIncreaseCommonSamplingRate() const override { return CanStepCommonSamplingRate(true); }
    bool CanDecreaseCommonSamplingRate() const override { return CanStepCommonSamplingRate(false); }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return mRecordingMode; }
    // Tells the hardware layer whether the new mode is FastMonitor; raises the recording-mode event.
    void SetRecordingMode(ZData::RecordingMode::Enum mode) override;
    bool GetRemoteRecording() const override { return mRemoteRecording; }
    // Raises its event also when the value stays.
    void SetRemoteRecording(bool remote) override;
    QVector<SamplingRate> GetCommonSamplingRates() const override { return *GetSamplingRates(); }
    bool CanChangeHardwareSamplingRate() const override;

    // ---- sensor settings ----
    ExperimentControls::SensorSettingsCollection &GetSensorSettings() override { return mSensorSettings; }
    Quorv::ISensorInfo *GetActiveSensor() const override;
    ExperimentControls::ISensorSettings *GetActiveSensorSettings() const override;
    ExperimentUID GetActiveSensorID() const { return mActiveSensor; }
    bool SetSamplingRate(const Quorv::SensorCollection &sensors, SamplingRate &rate) override;
    bool SetSamplingRate(Quorv::ISensorInfo *sensor, SamplingRate &rate) override;
    void SetActiveSensor(ExperimentControls::ISensorSettings *sensor, bool applyCommonRate) override;
    void SetActiveSensor(const ExperimentUID &sensor, bool applyCommonRate) override;

    // ---- the hardware layer's sensors, handed on by experiment control ----
    // A sensor that can change its rate gets an entry (its old one when it comes back); the only
    // connected sensor becomes active and target.
    void OnSensorAdded(Quorv::ISensorInfo *sensor) override;
    // The entry is put aside for the sensor's return; the active sensor follows what is left.
    void OnSensorRemoved(Quorv::ISensorInfo *sensor) override;
    // The hardware layer no longer lists the sensor when its removal arrives here (it may be
    // deleted): its entry is put aside without reading the sensor and lets go of it.
    void OnUnlistedSensorRemoved(const ExperimentUID &sensor);
    void OnSensorRestored(Quorv::ISensorInfo *sensor) override;
    void OnSensorTurnedOnOrOff(Quorv::ISensorInfo *sensor, bool on) override;
    void OnSensorConnected(Quorv::ISensorInfo *sensor) override;
    void OnSensorReconnected(Quorv::ISensorInfo *sensor) override;
    void OnSensorDisconnected(Quorv::ISensorInfo *sensor) override;
    void OnInterfaceAdded(Quorv::IInterface &interface) override;
    // The last interface gone: back to the common rate.
    void OnInterfaceRemoved(Quorv::IInterface &interface) override;
    void OnChannelPluged(Quorv::IInterfaceChannel &channel) override;
    void OnChannelUnpluged(Quorv::IInterfaceChannel &channel) override;
    // The entries' own events.
    void OnSensorSamplingRateChanging(ExperimentControls::IExperimentControl &control,
                                      Conditions::ZSensorSamplingRateEventArgs &args);
    void OnSensorSamplingRateChanged(ExperimentControls::IExperimentControl &control,
                                     Conditions::ZSensorSamplingRateEventArgs &args);
    void OnSensorExperimentSettingsChanged(ExperimentControls::ISensorSettings &entry,
                                           const ExperimentControls::ZExperimentSensorSettingsEventArgs &args);

    // Recomputes the valid list, then moves the common rate into the range the sensors allow now,
    // and announces the range through experiment control.
    void AdjustCommonSamplingRate(CommonRateAdjustmentReason::Enum reason, Quorv::ISensorInfo *sensor);
    // The stretch of the table between the slowest and fastest common rates, both included.
    void UpdateValidCommonSamplingRates();
    // Two or more entries, all at one rate (written to out).
    bool AllSensorsHaveSameRate(SamplingRate &out) const;

    // The hardware layer's sample-rate reports, handed over by experiment control.
    void OnSensorSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorMaxSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);

    // ---- playback ----
    Namespaces::ZNumberedObjectID GetPlaybackRun() const override { return mPlaybackRun; }
    void SetPlaybackRun(Namespaces::ZNumberedObjectID run) override;
    QMap<unsigned, double> GetPlaybackRunPositions() const override { return mPlaybackPositions; }
    void SetPlaybackPosition(unsigned run, double seconds) override;
    double GetPlaybackPosition(unsigned run) const override;
    void ClearPlaybackPosition(unsigned run) override { mPlaybackPositions.remove(run); }
    bool GetPlaybackRepeat() const override { return mPlaybackRepeat; }
    // Passed on to the replay control; announced.
    void SetPlaybackRepeat(bool repeat) override;
    int GetPlaybackSpeed() const override { return mPlaybackSpeed; }
    void SetPlaybackSpeed(int speed) override;
    void ResumePlayback() override;
    // While set, SetPlaybackPosition stores nothing (around starting or stopping a replay).
    void SetPositionLock(bool locked) { mPositionLock = locked; }

    // Experiment control's run events. A set without a playback run takes the new current run; a
    // run played before in this set that is deleted or restored is announced, and a restored one
    // is played again.
    void OnCurrentRunChanged(ExperimentControls::IExperimentControl &control,
                             const ExperimentControls::ZRunEventArgs &args);
    void OnRunRecycled(ExperimentControls::IExperimentControl &control, const ExperimentControls::ZRunEventArgs &args);
    void OnRunDeleted(ExperimentControls::IExperimentControl &control, const ExperimentControls::ZRunEventArgs &args);
    void OnRunRestored(ExperimentControls::IExperimentControl &control, const ExperimentControls::ZRunEventArgs &args);

    // Becoming the current set resumes its playback (or, without a playback run, goes back to
    // recording) and gives the hardware its frame mode; leaving it stops its playback and keeps
    // where the replay stood.
    void OnSettigsActivated() override;
    void OnSettigsDeactivating() override;

    // "EC::Settings ID = 3, Common SR = ..., UseCommon = 0, Recording mode = Continuous" and a line end.
    QString toString() const override;

    // Empties the per-sensor settings; everything else stays.
    void Clear();
    // Takes another set's recording mode, common rate, active sensor, playback run, sensor entries
    // (made for this set's ID and related to each other) and conditions; every run the other set
    // has a position for starts at its beginning here. Raises nothing.
    void Clone(const ZExperimentSettings &other);

    // Experiment control tells the set of the triggers made for it and released: the set follows
    // their changes and raises ConditionsChanged for each.
    void TriggerCreated(Conditions::ICondition *condition);
    void TriggerDeleted(Conditions::ICondition *condition);
    void OnTriggerChanged(Conditions::ICondition &condition, Conditions::ZConditionEventArgs &args);

    // ---- the process-wide table ----
    // Fills the table and gives the default settings the sensors' default common rate.
    static void Initialize();
    // The 60 common rates, slowest first.
    static const QVector<SamplingRate> *GetSamplingRates();
    // The slowest of the connected sensors' default rates; 20 Hz without one.
    static SamplingRate GetDefaultCommonSamplingRate();
    // The slowest fastest rate, at most 1 GHz; the fastest slowest rate, at least 24 h.
    static SamplingRate getFastestCommonSamplingRate();
    static SamplingRate getSlowestCommonSamplingRate();
    // Clamps the rate to each sensor that is on; true when it changed.
    static bool TruncateSamplingRate(const Quorv::SensorCollection &sensors, SamplingRate &rate);

    // Steps over a list ordered slowest to fastest; the rate changes only when true.
    static bool CeilingSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);
    static bool FloorSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);
    static bool GetNextSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);
    static bool GetPreviousSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);
    static bool TryIncreaseSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);
    static bool TryDecreaseSamplingRate(const QVector<SamplingRate> &list, SamplingRate &rate);

    // The set that stands in where no set applies: made on first request, deleted by experiment
    // control's Shutdown.
    static ZExperimentSettings *GetDefaultSettings();
    static void DeleteDefaultSettings();
    // Sets keep nothing process-wide that a new experiment must forget.
    static void Reset() {}

    static ZExperimentSettings *sDefaultSettings;
    static const SamplingRate mDefaultCommonSamplingRate;

private:
    friend class ZExperimentSettingsTestSeam;

    // The entry of a sensor that went, kept for its return; info is null when the sensor may be deleted.
    void PutSensorAside(const ExperimentUID &id, Quorv::ISensorInfo *info);

    void RaiseSettingsEvent(Event<const ExperimentControls::ZExperimentSettingsEventArgs &> &event);
    void RaisePlaybackRunChanged(unsigned run);
    // The four run handlers (or the three of a set made without an ID) on experiment control.
    void SubscribeRunEvents(bool withCurrentRun);
    void UnsubscribeRunEvents();
    void StepCommonSamplingRate(bool increase);
    bool CanStepCommonSamplingRate(bool increase) const;
    // Whether this set is experiment control's current settings.
    bool IsCurrentSettings() const;
    void DeleteSensorSettings();
    // The set's handlers on an entry: settings changed and rate changed, and with withChanging
    // (entries read from a document) rate changing.
    void SubscribeEntry(ExperimentControls::ISensorSettings *entry, bool withChanging);
    void UnsubscribeEntry(ExperimentControls::ISensorSettings *entry);

    static QVector<SamplingRate> sCommonSamplingRates;
    static bool mInitialized;

    // Run numbers that were the playback run before a switch during playback, most recent last.
    QList<unsigned> mPlaybackRunHistory;
    QMap<unsigned, double> mPlaybackPositions;
    bool mPositionLock = false;
    int mPlaybackSpeed = 0;
    bool mPlaybackRepeat = false;
    unsigned mSettingsID = 0;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::Continuous;
    bool mRemoteRecording = false;
    SamplingRate mCommonSamplingRate = mDefaultCommonSamplingRate;
    bool mUseCommonSamplingRate = false;
    ExperimentUID mActiveSensor;
    ExperimentUID mTargetSensor;
    QVector<SamplingRate> mValidCommonSamplingRates;
    ExperimentControls::SensorSettingsCollection mSensorSettings; // owned
    // Entries of removed sensors, kept for their return.
    ExperimentControls::SensorSettingsCollection mRemovedSensorSettings; // owned
    // Guards SetSamplingRate against a listener calling it again.
    int mSetSamplingRateCount = 0;
    ZStartStopCondition mStartCondition;
    ZStartStopCondition mStopCondition;
    Namespaces::ZNumberedObjectID mPlaybackRun;
    ExperimentControls::ToolMode::Enum mToolMode = ExperimentControls::ToolMode::Record;
    // Tells the calls that raise events whether a listener deleted the set meanwhile.
    ZLifetimeGuard mLifetime;
};
