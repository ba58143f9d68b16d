#pragma once

#include "base/core/IExperimentControl.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZLifetimeGuard.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/ZExperimentSettings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace Quorv {
class IQuorv;
class ISensor;
class SensorEventArgs;
} // namespace Quorv
namespace ZData {
class IDataParameterControl;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData
class ZPhysicalQuantity;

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
    ExperimentControls::IExperimentSettings *GetCurrentSettings() override;
    ExperimentControls::IExperimentSettings *GetActiveSettings() override;
    ExperimentControls::IExperimentSettings *GetSettings(unsigned id) override;
    QList<unsigned> GetTrials() const override { return mTrials; }
    QList<unsigned> GetRunIDs() const override;
    Namespaces::ZNumberedObjectID GetCurrentRunID() const override;
    void SetCurrentRun(Namespaces::ZNumberedObjectID run) override;
    ExperimentUID GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &run) const override;
    void DeleteRun(Namespaces::ZNumberedObjectID run, bool recycle, ZData::DeleteRunReason::Enum reason) override;
    void DeleteLastRun(bool recycle, ZData::DeleteRunReason::Enum reason) override;
    bool IsIdle() const override { return mState == ExperimentControls::State::Idle; }
    State GetState() const override { return mState; }
    bool IsSampling() const override;
    void StopActivity() override;
    void SetClientFlag(bool flag) override { mClientFlag = flag; }
    bool GetClientFlag() const override { return mClientFlag; }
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

    // ---- manual sampling ----
    void SetManualSamplingTarget(const ZDataAddress &target);
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets);
    QVector<ZDataAddress> GetManualSamplingTargets() const { return mManualSamplingTargets; }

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
    void OnRunParameterChanged(ZData::IDataParameterControl &control, ZData::ZDataParameterValueChangedEventArgs &args);
    void OnDataBuffersFlushed(Quorv::IQuorv &hardware, const ZEventArgs &args);
    // The hardware layer's sample-rate reports, for every settings set.
    void OnSensorSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    void OnSensorMaxSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);

private:
    friend class ZExperimentControlTestSeam;

    using Transition = Error (ZExperimentControl::*)(State &state);
    static const Transition mStateTransions[5][5];

    Error Idle2Waiting(State &state);
    Error Waiting2Recording(State &state);
    Error GotoIdle(State &state);
    Error StepSamplingRate(SamplingRate &rate, bool increase);

    ZExperimentSettings *FindSettings(unsigned id) const;
    ZData::RecordingMode::Enum CurrentRecordingMode();
    Namespaces::ZNumberedObjectID &CurrentRunTarget();
    void RaiseStateChanged(State oldState, bool triggered);
    void DeleteAllSettings();

    ExperimentUID mLastRateSensor;
    SamplingRate mLastSamplingRate;
    // Held while the per-sensor SetSamplingRate runs: a listener's nested call is refused.
    bool mSettingSamplingRate = false;
    QList<unsigned> mTrials;
    QMap<unsigned, ZExperimentSettings *> mSettings;        // owned
    QMap<unsigned, ZExperimentSettings *> mDeletedSettings; // owned, kept for restoring
    unsigned mCurrentSettingsID = 0;
    unsigned mSecondSettingsID = 0;
    bool mSubsystemStarted = false;
    bool mDisableCommonRateForSingleSensor = true;
    bool mKeepEmptyRuns = false;
    State mState = ExperimentControls::State::Idle;
    bool mClientFlag = false;
    bool mConditionTriggered = false;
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
