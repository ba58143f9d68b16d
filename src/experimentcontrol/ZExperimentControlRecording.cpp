// Recording: the transition into it, the start and stop conditions, the hardware's preparation and
// start, harvesting of data logged on devices, and manual sampling.
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ExperimentControlError.h"
#include "experimentcontrol/HardwareEventRelay.h"

#include "base/core/ZPowerManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZNamespaceFactory.h"
#include "data/core/ZPhysicalQuantity.h"
#include "data/measurements/IDataTimer.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>

#include <cmath>

using namespace ExperimentControls;

namespace {

// Must equal the number that Idle2Monitoring collects under, because Idle2Recording deletes the
// left-over monitor run by it. Each source has a constant of its own, so nothing but care keeps
// the two equal.
constexpr unsigned MonitorRunNumber = 0xFFFFFFFCu;

using ConditionDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, Conditions::ICondition &,
                                          Conditions::ZConditionTriggeredEventArgs &>;

QString RunName(const Namespaces::ZNumberedObjectID &run) {
    return Namespaces::ZNamespaceFactory::Instance()->GetDefaultName(run);
}

// The period a rate stands for, when it stands for one: a rate without a number, or one that is no
// time or frequency, leaves the sensor's period alone.
bool PeriodInSeconds(const SamplingRate &rate, double &seconds) {
    if (rate.GetKind() != ZData::DataValueKind::Number)
        return false;
    // Converting first lets periods and frequencies share one check: a rate whose unit is still
    // not seconds afterwards was neither.
    const SamplingRate converted = rate.toSeconds();
    if (converted.GetUnits() != ZData::UnitType::Seconds)
        return false;
    seconds = ZData::RealNumber(converted);
    // An infinite, NaN, zero or negative period is refused, because PrepareHardware would hand it
    // to the sensor as it is.
    return std::isfinite(seconds) && seconds > 0.0;
}

// True when a condition watches the repository's own clock and not a sensor. The null test keeps a
// condition without a source from matching a timer whose identifier is null too.
bool IsDataTimer(const ExperimentUID &source) {
    const ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    const ZData::IDataTimer *timer = runControl ? runControl->GetDataTimer() : nullptr;
    return timer && !source.IsNull() && timer->GetDataSourceID() == source;
}

// Takes the duration by value because ConvertTo changes it in place; the caller's condition keeps
// its own unit.
double Seconds(ZDuration length) {
    length.ConvertTo(ZData::UnitType::Seconds);
    return ZData::RealNumber(length);
}

} // namespace

// Remote recording is excused from having local sensors connected, but not from the first two
// checks.
bool ZExperimentControl::GetCanStartRecording() const {
    if (!GetSensorsConnectedAndOn(true, false, false) || !GetIsValidStateTransition(State::Recording))
        return false;
    const ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    return (current && current->GetRemoteRecording()) || GetSensorsConnected();
}

// Starts a new run and returns its identifier through run, which is written on a successful state
// change. With remote recording the check in GetCanStartRecording is skipped altogether, and
// SetState alone decides.
bool ZExperimentControl::StartRecording(Namespaces::ZNumberedObjectID &run) {
    const ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    if (!(current && current->GetRemoteRecording()) && !GetCanStartRecording())
        return false;
    CurrentRunTarget() = Namespaces::ZNumberedObjectID::Null;
    mConditionTriggered = false;
    // Tells Idle2Recording what to do, since SetState has no room for it: 1 creates a new run, 3
    // continues the current one. It must be set before SetState.
    mActivityRequest = 1;
    ZLifetimeGuard::Scope scope(mLifetime);
    const bool started = SetState(State::Recording);
    if (scope.IsObjectDestroyed())
        return false;
    // A start that failed after its run was deleted leaves an older run current: no success.
    if (!started)
        return false;
    // The run is created inside the transition, so its identifier has to be read back from the
    // controller afterwards.
    run = GetCurrentRunID();
    return run != Namespaces::ZNumberedObjectID::Null;
}

// Continues an existing run, given by the caller in run. Unlike StartRecording it has no exception
// for remote recording.
bool ZExperimentControl::ResumeRecording(Namespaces::ZNumberedObjectID &run) {
    if (!GetCanStartRecording())
        return false;
    mConditionTriggered = false;
    mActivityRequest = 3;
    // Must be set before SetState: for request 3 the transition takes the run to continue from
    // GetCurrentRunID.
    CurrentRunTarget() = run;
    // Targets of earlier manual sampling are dropped, so KeepSample does nothing until new ones
    // have been set.
    mManualSamplingTargets.clear();
    return SetState(State::Recording);
}

// Transition from Idle into Recording or Waiting. It sets up conditions and hardware, chooses the
// run, opens a collection in the repository, announces the run and starts the hardware last. When
// harvest sensors are set, conditions and sampling are bypassed and their logged data is exported
// instead. The state parameter is written at the very end, so a failed start leaves it untouched.
ZExperimentControl::Error ZExperimentControl::Idle2Recording(State &state) {
    ZExperimentSettings *current = FindSettings(mCurrentSettingsID);
    if (!current || !mRecordingSettings)
        return Error::ItemDoesNotExist;
    // Conditions and rates are used from mRecordingSettings from here on. The delegates are
    // attached to its conditions too, which is where UnsubscribeConditions looks for them.
    mRecordingSettings->Clone(*current);
    ZStartStopCondition &start = mRecordingSettings->GetStartCondition();
    ZStartStopCondition &stop = mRecordingSettings->GetStopCondition();
    const bool manual = mRecordingSettings->GetRecordingMode() == ZData::RecordingMode::Manual;
    // Read once, because handlers run during the transition and could change the member; the later
    // branches and the clean-up must all agree on one request.
    const int request = mActivityRequest;
    ZLifetimeGuard::Scope scope(mLifetime);

    if (mHarvestSensors.isEmpty()) {
        if (start.GetActive() && !manual) {
            if (!start.CheckIntegrity())
                return Error::BadStartCondition;
            start.TriggeredEvent.AddDelegate(ConditionDelegate(this, &ZExperimentControl::OnStartConditionTriggered));
        }
        if (stop.GetActive() && !manual) {
            if (!stop.CheckIntegrity()) {
                // The start condition may already be subscribed at this point, so it is released
                // before giving up. Otherwise it could fire into a recording that never began.
                UnsubscribeConditions();
                return Error::BadStopCondition;
            }
            stop.TriggeredEvent.AddDelegate(ConditionDelegate(this, &ZExperimentControl::OnStopConditionTriggered));
        }
        // Continuous is passed for manual recording as well; PrepareHardware treats the two modes
        // alike.
        mLastHardwareError = PrepareHardware(ZData::RecordingMode::Continuous);
        // Raised before the error is examined, so listeners hear that preparation has ended even
        // when it failed.
        if (HardwarePreparedEvent.GetDelegateCount() != 0) {
            HardwarePreparedEvent.Raise(*this, ZEventArgs::Empty);
            if (scope.IsObjectDestroyed())
                return Error::HardwareError;
        }
        if (mLastHardwareError != 0) {
            ForceIdle();
            return Error::HardwareError;
        }
    }

    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    // Monitoring leaves its run in the repository, and it is removed before a recorded run is
    // created or continued.
    if (runControl)
        runControl->DeleteDataRun(mDataGroup, MonitorRunNumber, true, ZData::DeleteRunReason::Enum(0));

    Namespaces::ZNumberedObjectID run = Namespaces::ZNumberedObjectID::Null;
    if (request == 3)
        run = GetCurrentRunID();
    else if (request == 1)
        run = CreateRun();

    // What the repository was asked to collect, so that a failed start ends it again.
    enum class Collection { None, Run, RemoteRun, Logged };
    bool waiting = false;
    // Records which collection was really opened. It stays None without a run control, and the
    // clean-up then stops nothing.
    Collection collection = Collection::None;
    const bool remote = current->GetRemoteRecording();
    if (!mHarvestSensors.isEmpty()) {
        if (runControl) {
            runControl->StartCollectingLoggedData(mHarvestSensors, run.GetValue(), RunName(run));
            collection = Collection::Logged;
        }
    } else {
        // A stop condition on the repository's clock becomes a plain stop time: a threshold of 60
        // is passed as 60. A condition on a sensor cannot be known beforehand, so the time stays
        // at its maximum and OnStopConditionTriggered sets it later.
        double stopTime = ZData::MaxTimeValue;
        if (stop.GetActive() && IsDataTimer(stop.GetDataSource()))
            stopTime = ZData::RealNumber(stop.GetValueThreshold());
        // Waiting for a start condition exists in Continuous mode alone; in other modes an active
        // start condition does not delay the recording.
        if (start.GetActive() && mRecordingSettings->GetRecordingMode() == ZData::RecordingMode::Continuous) {
            // Entered once the run is announced and sampling runs: until then the controller is
            // still idle for SetCurrentRun and for the clean-up of a failed start.
            waiting = true;
            double startValue = 0.0;
            // Tells the repository how to read startValue. A clock condition at 5 gives 5 with
            // true, a start time. A sensor condition that keeps 2 seconds of earlier data gives 2
            // with false, a length. Without earlier data it is 0 with false.
            bool startIsTime = false;
            if (IsDataTimer(start.GetDataSource())) {
                startValue = ZData::RealNumber(start.GetValueThreshold());
                startIsTime = true;
            } else if (start.GetKeepPreTriggeredData()) {
                startValue = Seconds(start.GetDataLength().mPreDataLength);
            }
            start.StartTesting();
            if (runControl) {
                runControl->StartCollectingRunData(mDataGroup, run.GetValue(), RunName(run),
                                                   ZData::RecordingMode::PreStart, startValue, startIsTime, stopTime);
                collection = Collection::Run;
            }
        } else if (request == 3) {
            if (runControl) {
                runControl->ResumeCollectingRunData(run.GetValue());
                collection = Collection::Run;
            }
        } else if (request == 1 && remote) {
            if (runControl) {
                runControl->StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum(1), run.GetValue(),
                                                         RunName(run), current->GetRecordingMode());
                collection = Collection::RemoteRun;
            }
            // A run without a group identifier after the remote start counts as a failed start, so
            // the remote collection is ended again and the transition stops.
            if (GetUniqueRunGroupID(run).IsNull()) {
                ForceIdle();
                if (scope.IsObjectDestroyed())
                    return Error(21);
                if (runControl)
                    runControl->StopCollectingRemoteRunData();
                return Error(21);
            }
        } else if (request == 1) {
            if (runControl) {
                runControl->StartCollectingRunData(mDataGroup, run.GetValue(), RunName(run),
                                                   current->GetRecordingMode(), 0.0, false, stopTime);
                collection = Collection::Run;
            }
            // Manual recording uses no condition: nobody would hear this one fire.
            if (stop.GetActive() && !manual)
                stop.StartTesting();
        }
    }

    // A new run is announced before it is made current. A resumed run is current already, so it
    // gets its event and no SetCurrentRun.
    if (request == 1) {
        RaiseRunEvent(RunCreatedEvent, run.GetValue());
        if (scope.IsObjectDestroyed())
            return Error::Ok;
        SetCurrentRun(run);
    } else if (request == 3) {
        RaiseRunEvent(RunResumedEvent, run.GetValue());
    }
    if (scope.IsObjectDestroyed())
        return Error::Ok;

    // Stays 0 for remote recording, where no local hardware is started and so none can fail.
    qint32 failed = 0;
    if (!mHarvestSensors.isEmpty())
        failed = StartHarvesting();
    else if (!remote)
        failed = StartSampling();
    if (scope.IsObjectDestroyed())
        return Error::Ok;
    // Undoes what was opened above. Collection::Logged has no branch because StartHarvesting has
    // already stopped that collection itself, whether or not the export worked.
    if (failed != 0) {
        ForceIdle();
        if (scope.IsObjectDestroyed())
            return Error::HardwareError;
        // The transition has not entered a state that ForceIdle knows to stop collecting from.
        if (runControl && collection == Collection::Run)
            runControl->StopCollectingRunData();
        else if (runControl && collection == Collection::RemoteRun)
            runControl->StopCollectingRemoteRunData();
        // A resumed run keeps what it had recorded before.
        if (request == 1)
            DeleteRun(run, false, ZData::DeleteRunReason::Enum(4));
        return Error::HardwareError;
    }

    // Waiting is entered when a start condition still has to fire; OnStartConditionTriggered then
    // moves the controller on to Recording.
    state = waiting ? State::Waiting : State::Recording;
    ZPowerManager::SetPowerMode(PowerMode::Recording);
    return Error::Ok;
}

// Ends the waiting phase: it tells the repository from where to keep data, arms the stop condition
// and changes to Recording.
void ZExperimentControl::OnStartConditionTriggered(Conditions::ICondition &condition,
                                                   Conditions::ZConditionTriggeredEventArgs &args) {
    // The condition starts a recording once. Without the removal, a second trigger would run the
    // change again in the middle of the run.
    condition.TriggeredEvent.RemoveDelegate(ConditionDelegate(this, &ZExperimentControl::OnStartConditionTriggered));
    const double preTrigger =
        condition.GetKeepPreTriggeredData() ? Seconds(condition.GetDataLength().mPreDataLength) : 0.0;
    // The start of the kept data is the trigger value plus the condition's offset: a trigger at 10
    // with an offset of 2 keeps from 12. The pre-trigger length is passed separately and not
    // subtracted here.
    const double keepFrom = ZData::RealNumber(ZDataValue(condition.GetValueOffset()) + args.GetTriggerValue());
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->StartKeepingCollectedData(keepFrom, preTrigger);
    // The stop condition is not tested while waiting. Arming it here keeps it from ending a run
    // whose start has not come yet.
    if (mRecordingSettings && mRecordingSettings->GetStopCondition().GetActive())
        mRecordingSettings->GetStopCondition().StartTesting();
    mConditionTriggered = true;
    SetState(State::Recording);
}

// The stop time is handed over before StopActivity, while the run is still being collected, so
// that the run ends at the trigger and not at the moment this handler happens to run.
void ZExperimentControl::OnStopConditionTriggered(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &args) {
    mConditionTriggered = true;
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->SetRunStopTime(ZData::RealNumber(args.GetTriggerValue()));
    StopActivity();
}

// Removes both handlers without asking which were added. Idle2Recording calls it with at most the
// start condition subscribed, so removing an absent delegate has to remain harmless.
void ZExperimentControl::UnsubscribeConditions() {
    if (!mRecordingSettings)
        return;
    mRecordingSettings->GetStartCondition().TriggeredEvent.RemoveDelegate(
        ConditionDelegate(this, &ZExperimentControl::OnStartConditionTriggered));
    mRecordingSettings->GetStopCondition().TriggeredEvent.RemoveDelegate(
        ConditionDelegate(this, &ZExperimentControl::OnStopConditionTriggered));
}

// Sets the sample period of the connected sensors that can change it, choosing each rate by mode
// from mRecordingSettings. Returns 0 on success and also leaves the result in mLastHardwareError.
qint32 ZExperimentControl::PrepareHardware(ZData::RecordingMode::Enum mode) {
    mLastHardwareError = 0;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    // Absent hardware is no error at this stage; there is nothing to prepare. StartSampling is
    // where it is reported as a failure.
    if (!hardware || !mRecordingSettings)
        return mLastHardwareError;
    const ExperimentControls::SensorSettingsCollection &entries = mRecordingSettings->GetSensorSettings();
    for (Quorv::ISensor *sensor : hardware->GetConnectedSensors()) {
        if (!sensor || !sensor->CanChangeSampleRate())
            continue;
        SamplingRate rate;
        // Null for a sensor that the settings do not list. Unless a common rate applies, its rate
        // stays unset and the sensor is skipped below.
        const ExperimentControls::ISensorSettings *entry = entries.value(sensor->GetEUID(), nullptr);
        switch (mode) {
        case ZData::RecordingMode::Continuous:
        case ZData::RecordingMode::Manual:
            if (mRecordingSettings->GetUseCommonSamplingRate())
                rate = mRecordingSettings->GetCommonSamplingRate();
            else if (entry)
                rate = entry->GetSamplingRate();
            break;
        // Monitoring prefers the sensor's own rate and uses the common one when there is none,
        // without asking GetUseCommonSamplingRate. In the recording modes that switch decides, and
        // a sensor with no rate of its own does not fall back.
        case ZData::RecordingMode::FastMonitor:
            if (entry)
                rate = entry->GetSamplingRate();
            if (rate == SamplingRate::Null)
                rate = mRecordingSettings->GetCommonSamplingRate();
            break;
        case ZData::RecordingMode::None:
        case ZData::RecordingMode::PreStart:
            break;
        }
        // Without a rate to apply the sensor keeps its period.
        double seconds = 0.0;
        if (!PeriodInSeconds(rate, seconds))
            continue;
        mLastHardwareError = sensor->SetSamplePeriod(seconds) ? 1 : 0;
        // The first failure ends the loop. Sensors before it already have their new period, and
        // those after it keep the old one.
        if (mLastHardwareError != 0)
            break;
    }
    return mLastHardwareError;
}

qint32 ZExperimentControl::StartSampling() {
    mLastHardwareError = 0;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware) {
        mLastHardwareError = Quorv::ErrorCode::FailedToStartSampling;
        return mLastHardwareError;
    }
    // The hardware is taken out of its idle mode before sampling is requested.
    hardware->SetExperimentIdle(false);
    mLastHardwareError = hardware->StartSampling(false);
    return mLastHardwareError;
}

// The one place that changes the harvest list here, so that the relay's harvesting flag always
// follows it. Assigning mHarvestSensors directly would leave the two apart.
void ZExperimentControl::SetHarvestSensors(const Quorv::SensorCollection &sensors) {
    mHarvestSensors = sensors;
    HardwareEventRelay::Instance().SetHarvesting(!sensors.isEmpty());
}

// Exports the logged data for a run that Idle2Recording has opened, then closes the collection,
// clears the sensors and ends the activity. The collection is closed after a failed export too, so
// the caller need not do it.
qint32 ZExperimentControl::StartHarvesting() {
    mLastHardwareError = 0;
    Quorv::IQuorv *hardware = Quorv::Hardware();
    ZLifetimeGuard::Scope scope(mLifetime);
    if (!hardware || !hardware->ExportLoggedData(mHarvestSensors, false))
        mLastHardwareError = Quorv::ErrorCode::FailedToStartSampling;
    // Returns a fixed code, since mLastHardwareError went with the object. The caller has its own
    // scope and returns before it uses the result.
    if (scope.IsObjectDestroyed())
        return Quorv::ErrorCode::FailedToStartSampling;
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->StopCollectingLoggedData();
    qDebug() << "StartHarvesting" << " Harvesting complete.";
    SetHarvestSensors({});
    StopActivity();
    return mLastHardwareError;
}

// Harvests logged data into a new run without entering the Recording state. Returns true when the
// run has been filled and made current; run receives the created identifier even if the export
// fails and the run is deleted again.
bool ZExperimentControl::StartHarvestingData(const Quorv::SensorCollection &sensors, Namespaces::ZNumberedObjectID &run,
                                             bool remote) {
    if (!GetCanStartRecording() && !remote)
        return false;
    if (sensors.isEmpty()) {
        qWarning() << "ZExperimentControl::StartHarvestingData: no sensors";
        return false;
    }
    CurrentRunTarget() = Namespaces::ZNumberedObjectID::Null;
    mConditionTriggered = false;
    // Must come before the export: OnDownloadLoggedDataQuery agrees to a download only while the
    // harvest list is not empty.
    SetHarvestSensors(sensors);
    run = CreateRun();
    const QString name = RunName(run);
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    ZLifetimeGuard::Scope scope(mLifetime);
    bool success = false;
    // The remote case opens the collection and closes it at once, without touching local hardware,
    // and counts as successful.
    if (remote) {
        if (runControl) {
            runControl->StartCollectingRemoteLoggedData(mHarvestSensors, run.GetValue(), name);
            runControl->StopCollectingRemoteLoggedData();
        }
        success = true;
    } else {
        Quorv::IQuorv *hardware = Quorv::Hardware();
        if (runControl)
            runControl->StartCollectingLoggedData(mHarvestSensors, run.GetValue(), name);
        if (hardware) {
            hardware->SetExperimentIdle(false);
            success = hardware->ExportLoggedData(mHarvestSensors, false);
            if (scope.IsObjectDestroyed())
                return false;
        }
        // The run has not been announced yet, so a failed export can delete it without listeners
        // ever having had a RunCreatedEvent for it.
        if (!success)
            DeleteRun(run, false, ZData::DeleteRunReason::Enum(4));
        if (scope.IsObjectDestroyed())
            return false;
        if (hardware)
            hardware->SetExperimentIdle(true);
        if (runControl)
            runControl->StopCollectingLoggedData();
        qDebug() << "StartHarvestingData" << " Harvesting complete.";
    }
    // Cleared on failure as well. A list left behind would make the next Idle2Recording harvest
    // instead of record.
    SetHarvestSensors({});
    if (success) {
        RaiseRunEvent(RunCreatedEvent, run.GetValue());
        if (scope.IsObjectDestroyed())
            return false;
        SetCurrentRun(run);
    }
    return success && GetCurrentRunID() != Namespaces::ZNumberedObjectID::Null;
}

// Agrees to the download while harvesting and otherwise leaves the arguments alone, so another
// listener's answer is not overwritten.
void ZExperimentControl::AnswerDownloadQuery(bool harvesting, Quorv::DownloadLoggedDataQueryArgs &args) {
    if (!harvesting)
        return;
    args.SetAnswer(0, true);
    qDebug() << "OnDownloadLoggedDataQuery" << " Harvesting started event, e.mDownloadData = true";
}

void ZExperimentControl::OnDownloadLoggedDataQuery(Quorv::IQuorv &, Quorv::DownloadLoggedDataQueryArgs &args) {
    AnswerDownloadQuery(!mHarvestSensors.isEmpty(), args);
}

// ---- manual sampling ----

void ZExperimentControl::KeepSample() {
    const ExperimentControls::IExperimentSettings *current = GetCurrentSettings();
    if (!current || current->GetRecordingMode() != ZData::RecordingMode::Manual) {
        EC_FIRE_ERROR(Error::ValidInManualRecordingModeOnly);
        return;
    }
    // Taken once before the loop, so that the samples stored by one call share the same time.
    ZDataValue time(GetExperimentTime());
    if (mManualSamplingTargets.isEmpty())
        return;
    ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    QVector<ZDataAddress> kept;
    // Once a target fails, it and all later ones keep their index, even those that were stored.
    // With three targets at index 5 and a failure at the second, the new indexes are 6, 5 and 5.
    bool advancing = true;
    for (ZDataAddress target : std::as_const(mManualSamplingTargets)) {
        const bool failed = !runControl || runControl->KeepSample(target, time) != ZData::DataError::NoError;
        if (failed)
            advancing = false;
        else if (advancing)
            target = ZDataAddress(target.GetDataToken(), target.GetIndex() + 1);
        kept.append(target);
    }
    // The list is replaced as a whole after the loop, which leaves the one being iterated
    // unchanged until then.
    SetManualSamplingTargets(kept);
}
