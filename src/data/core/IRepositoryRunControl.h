#pragma once

#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"
#include "hardware/core/QuorvTypes.h"

#include <QString>

#include <QVector>

namespace Quorv {
class ISensor;
} // namespace Quorv

namespace ZData {

class IDataReplayControl;
class IDataTimer;

// The repository as experiment control drives it: runs, collection and replay. GUI thread.
class IRepositoryRunControl {
public:
    // The samples manual sampling writes to; a change is announced by the repository's
    // ManualSamplingTargetsChangedEvent (addresses compare by source and index only).
    virtual void SetManualSamplingTarget(const ZDataAddress &target) = 0;
    virtual void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) = 0;
    // The first target, or a default address (index -1) when there is none.
    virtual ZDataAddress GetManualSamplingTarget() const = 0;
    virtual QVector<ZDataAddress> GetManualSamplingTargets() const = 0;
    // The time, in seconds, at which the run being collected is to stop.
    virtual void SetRunStopTime(double stopTime) = 0;

    // A parameter set for a run made outside collection; nothing while collecting.
    virtual void CreateRun(DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name) = 0;
    // Starts a run in every source whose sets follow runs; ignored while collecting. Group 1 runs
    // get their parameter set and start times.
    virtual void StartCollectingRunData(DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name,
                                        RecordingMode::Enum mode, double countdownTime, bool useCountdown,
                                        double stopTime) = 0;
    // Collects into a recorded run again, in the mode stored with it; nothing while collecting or
    // for a run without a parameter set.
    virtual void ResumeCollectingRunData(unsigned runNumber) = 0;
    // A pre-start recording's start condition fired: what came from preTriggerLength before
    // triggerTime on is kept.
    virtual void StartKeepingCollectedData(double triggerTime, double preTriggerLength) = 0;
    // Manual sampling: the target's source keeps its current value at the target's index.
    virtual DataError::Enum KeepSample(const ZDataAddress &target, ZDataValue &value) = 0;
    virtual void StopCollectingRunData() = 0;
    // A run whose samples come from another program through data transports.
    virtual void StartCollectingRemoteRunData(DataParameter::DataGroup::Enum group, unsigned runNumber,
                                              const QString &name, RecordingMode::Enum mode) = 0;
    virtual void StopCollectingRemoteRunData() = 0;
    // Data the sensors logged inside their devices, read out as one run (remote: arriving through
    // data transports); stopped as a run is.
    virtual void StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                           const QString &name) = 0;
    virtual void StopCollectingLoggedData() = 0;
    virtual void StartCollectingRemoteLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                                 const QString &name) = 0;
    virtual void StopCollectingRemoteLoggedData() = 0;
    // A sensor's rate changed while monitoring: every collecting set restarts its interval data.
    virtual void NotifyMonitorRunSampleRateChanged(Quorv::ISensor *sensor, double rate) = 0;

    // Runs and group-wide sets, deleted for good or kept for recovery.
    virtual void DeleteDataRun(DataParameter::DataGroup::Enum group, unsigned runNumber, bool keepForRecovery,
                               DeleteRunReason::Enum reason) = 0;
    virtual void RecoverDataRun(const ExperimentUID &runGroupID) = 0;
    virtual void DeleteCalibrationDataRun(const ExperimentUID &runGroupID, bool keepForRecovery,
                                          DeleteRunReason::Enum reason) = 0;
    virtual void RecoverCalibrationDataRun(const ExperimentUID &runGroupID) = 0;
    virtual void DeleteDataSets(DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID,
                                bool keepForRecovery) = 0;
    virtual void RecoverDataSets(DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID) = 0;
    // Whether a sensor or video measurement has a set for the run (holding values, for the second).
    virtual bool DoesRunDataSetExist(DataParameter::DataGroup::Enum group, unsigned runNumber) const = 0;
    virtual bool DoesRunDataExistInAnySet(DataParameter::DataGroup::Enum group, unsigned runNumber) const = 0;

    // The replay controller of the data timer; null while there is none.
    virtual IDataReplayControl *GetDataReplayControl() const = 0;
    virtual void StartDataReplay(DataParameter::DataGroup::Enum group, unsigned runNumber) = 0;
    // Ends a replay; also when none runs.
    virtual void StopDataReplay() = 0;
    // The repository's data timer: the clock of recording and replay.
    virtual IDataTimer *GetDataTimer() const = 0;

    virtual ~IRepositoryRunControl() = default;
};

// The running repository as run control; null before it starts and after it stops.
IRepositoryRunControl *RepositoryRunControl();
// The repository registers itself here while it runs (test doubles too).
void SetRepositoryRunControl(IRepositoryRunControl *control);

} // namespace ZData
