// Runs: starting, keeping, resuming and stopping collection over every collecting source, and
// deleting and recovering runs and group-wide sets. Whatever suspends the sources' events resumes
// them all before the repository raises its own, so listeners see each source's set events first.

#include "data/core/ZDataRepository.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/SurrogateTimeSync.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/IDataReplayControl.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/core/IQuorv.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/sensors/ISensor.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QMap>
#include <QVariant>

namespace {

namespace Mode = ZData::RecordingMode;
namespace Type = ZData::DataSourceType;
// Group whose runs get a row of run parameters when BeginRun starts them. A run of another group
// still receives an id, but no row, so the code that stamps start and stop times compares against
// this value first.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
// Value of mCollectionKind while a replay runs. The starting methods store 1 for a run, 2 for a
// remote run and 3 for logged data, and StopDataCollection picks the matching stop from it.
constexpr int kReplayKind = 4;
using ReplayDelegate = ZTwoArgDelegate<ZDataRepository, ZDataRepository, ZData::IDataReplayControl &,
                                       ZData::ZDataReplayTimeUpdatedEventArgs &>;

// Writes one value into the row of a run. Without a parameter manager the write is silently
// dropped, so callers need no check of their own.
void SetParameter(const ExperimentUID &row, const ExperimentUID &parameter, QVariant value) {
    if (ZDataParameterManager *manager = ZDataParameterManager::Instance())
        manager->_SetRunParameterValue(row, parameter, value, true);
}

} // namespace

// Finds the id a run is to use. A run number that already has a parameter row gives back that
// row's id, so a run prepared by CreateRun is filled in later instead of being replaced. With
// anyGroup false this holds for kRunGroup alone: starting number 3 in group 2 yields a fresh id
// even if run 3 has a row.
ExperimentUID ZDataRepository::RunGroupIDFor(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                             bool anyGroup) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (manager && (anyGroup || group == kRunGroup) && manager->RunParameterSetExists(runNumber))
        return manager->GetUniqueRunGroupID(runNumber);
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Makes sure the row for id exists and describes the coming run. The id should come from
// RunGroupIDFor: if that found a row for the number, the row is kept, otherwise one is created. A
// null id leaves everything untouched.
void ZDataRepository::AddNewRunParameters(const Quorv::SensorCollection &sensors, const ExperimentUID &id,
                                          unsigned runNumber, const QString &name, ZData::RecordingMode::Enum mode) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || id.IsNull())
        return;
    bool known = false;
    if (manager->RunParameterSetExists(runNumber)) {
        const ExperimentUID existing = manager->GetUniqueRunGroupID(runNumber);
        // The number and the id can disagree, for instance when the caller took a fresh id for a
        // number already in use. Two rows with one number would make lookups by run number
        // ambiguous.
        known = existing == id;
        // Another run held the number: its row goes for good.
        if (!known)
            manager->DeleteRunParameterSet(existing, false);
    }
    // A known row keeps its number and its name, so the name passed in counts for new rows alone.
    // Mode and sample rates below are written in both cases.
    if (!known) {
        manager->CreateRunParameterSet(id);
        SetParameter(id, ZData::DataParameter::RunNumber, QVariant(runNumber));
        SetParameter(id, ZData::DataParameter::RunName, QVariant(name));
    }
    // Stored as a plain int because ResumeCollectingRunData reads it back with toInt and casts it
    // to the mode again.
    SetParameter(id, ZData::DataParameter::RecordingMode, QVariant(int(mode)));
    // Each sensor's period by its unique id; photogate timers have none.
    QMap<QString, QVariant> rates;
    // Null entries are skipped, and a sensor listed twice ends up once, since inserting an
    // existing key replaces its value. An empty collection stores an empty map.
    for (const Quorv::ISensor *sensor : sensors)
        if (sensor && !sensor->IsPhotogateTimer())
            rates.insert(sensor->GetEUID().ToString(), sensor->GetSamplePeriod(true));
    SetParameter(id, ZData::DataParameter::SampleRates, QVariant(rates));
}

// Gives an empty collection when there is no hardware object, so a run can still be started and
// simply records no sample rates.
Quorv::SensorCollection ZDataRepository::HardwareSensors() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware ? hardware->GetSensors() : Quorv::SensorCollection();
}

// Lists the measurements that callers may treat alike. The two time masters and the data timer are
// left out although they stand in mDataSources, because the starting methods handle them
// separately, in their own order and with their own arguments. The list holds plain pointers to
// objects it does not own.
QList<ZDataMeasurement *> ZDataRepository::CollectingMeasurements(bool includeDeleted) const {
    QList<ZDataMeasurement *> measurements;
    for (ZDataSource *source : mDataSources) {
        if ((!includeDeleted && source->IsDeleted()) || !IsCollectingType(source->GetDataSourceType()) ||
            source == mTimeMeasurement || source == mDateTimeMeasurement || source == mDataTimer)
            continue;
        // A source of a collecting type that is no measurement drops out here instead of reaching
        // callers as null.
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurements.append(measurement);
    }
    return measurements;
}

// Stamps a time on the current run if that run has a parameter row. The null check lets the stop
// methods call this when nothing is being collected; it also means they must call it before they
// clear mRunGroupID.
void ZDataRepository::SetRunTimeParameter(const ExperimentUID &parameter, const QDateTime &time) const {
    if (mDataGroup == kRunGroup && !mRunGroupID.IsNull())
        SetParameter(mRunGroupID, parameter, QVariant(time));
}

// Builds the event data from the members, so the caller must have set both recording modes
// beforehand and must not yet have cleared mRunGroupID. The countdown values come as arguments,
// since callers may have reset the members already.
void ZDataRepository::RaiseCollectionEvent(bool started, double countdownTime, bool useCountdown, bool resumed) {
    ZEvent<ZData::IRepository &, ZData::DataCollectionEventArgs &> &event =
        started ? DataCollectionStartedEvent : DataCollectionStoppedEvent;
    if (event.GetDelegateCount() == 0)
        return;
    ZData::DataCollectionEventArgs args(mRecordingMode, mPreviousRecordingMode, countdownTime, useCountdown,
                                        mRunGroupID, resumed);
    event.Raise(*this, args);
}

// Ends the suspension that the methods here place on their sources. It goes through all live
// collecting measurements, not just those a caller suspended, so ones skipped by a caller's filter
// get the call too. The masters come first, so their held events go out before those of the other
// sources.
void ZDataRepository::ResumeAllMeasurementEventFiring() {
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement})
        if (master)
            master->ResumeEventFiring();
    for (ZDataSource *source : std::as_const(mDataSources)) {
        // The masters were resumed above and must not be resumed a second time at their place in
        // the list. The data timer has no such exception and is resumed in this loop.
        if (source == mTimeMeasurement || source == mDateTimeMeasurement || source->IsDeleted() ||
            !IsCollectingType(source->GetDataSourceType()))
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->ResumeEventFiring();
    }
}

// Prepares a parameter row without collecting anything. Refused during a recording. The row holds
// no sensor periods and mode None, and mRunGroupID stays as it was; a later BeginRun for the same
// number in kRunGroup picks the row up again.
void ZDataRepository::CreateRun(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name) {
    if (mRecordingMode != Mode::None)
        return;
    AddNewRunParameters({}, RunGroupIDFor(group, runNumber, true), runNumber, name, Mode::None);
}

// Common first half of local and remote starts: settles the id, the parameter row and the
// repository's state, but touches no source. False means a recording is under way and nothing was
// changed, so the caller must return at once.
bool ZDataRepository::BeginRun(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name,
                               ZData::RecordingMode::Enum mode, double countdownTime, bool useCountdown,
                               double stopTime) {
    if (mRecordingMode != Mode::None)
        return false;
    mStorageOverflowReported = false;
    // Has to come before AddNewRunParameters, which would otherwise see an id left from earlier
    // and could delete the row that CreateRun made for this number.
    mRunGroupID = RunGroupIDFor(group, runNumber, false);
    if (group == kRunGroup)
        AddNewRunParameters(HardwareSensors(), mRunGroupID, runNumber, name, mode);
    // Must be read before the next line overwrites the mode. Given the check at the top, the
    // previous mode is None here.
    mPreviousRecordingMode = mRecordingMode;
    mRecordingMode = mode;
    mCountdownTime = countdownTime;
    mDataGroup = group;
    mUseCountdown = useCountdown;
    // Keeps the requested stop time whatever the mode is. A run begun in PreStart needs it later,
    // when StartKeepingCollectedData turns it into a continuous one.
    mRunStopTime = stopTime;
    return true;
}

// Starts a local run: repository state first, then the masters, the measurements, the timer and
// the videos, then the start times. Each source is suspended before it starts, and nothing is
// resumed until all of them have started, so a listener does not meet a half-started run.
void ZDataRepository::StartCollectingRunData(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                             const QString &name, ZData::RecordingMode::Enum mode,
                                             double countdownTime, bool useCountdown, double stopTime) {
    if (!BeginRun(group, runNumber, name, mode, countdownTime, useCountdown, stopTime))
        return;
    // Only a continuous recording stops by itself.
    const double sourcesStop = mode == Mode::Continuous ? stopTime : ZData::MaxTimeValue;
    // Routes a later StopDataCollection to StopCollectingRunData.
    mCollectionKind = 1;

    // Suspending has to come first, or the events caused by starting would escape before the
    // remaining sources have started.
    auto start = [&](ZDataMeasurement *measurement) {
        measurement->SuspendEventFiring();
        measurement->StartCollectingData(mRunGroupID, group, runNumber, mode, countdownTime, useCountdown, sourcesStop,
                                         true);
    };
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement})
        if (master)
            start(master);
    // Measurements whose data sets do not follow runs get no set for this run and are neither
    // suspended nor started.
    for (ZDataMeasurement *measurement : CollectingMeasurements())
        if (measurement->DataSetCreationFollowsRuns())
            start(measurement);
    // The countdown must be settled before the timer starts. Clearing it matters as well, since a
    // countdown from an earlier run could otherwise still be set.
    if (mDataTimer) {
        if (useCountdown)
            mDataTimer->SetCountdownTime(countdownTime);
        else
            mDataTimer->ClearCountdownTime();
        start(mDataTimer);
        // True for a real stop time alone. A continuous run with stop time 10 passes 10 and clears
        // the flag; a PreStart run with stop time 10 passes MaxTimeValue, so the flag is left to
        // StartKeepingCollectedData.
        if (sourcesStop >= 0.0 && sourcesStop < ZData::MaxTimeValue)
            mDataTimer->SetOKToNotifyStopTime(false);
    }
    StartRecordingVideos(group, runNumber, mode);
    if (group == kRunGroup && !mRunGroupID.IsNull()) {
        // One reading of the clock serves both parameters, so they start out equal. For a PreStart
        // run the run start time is replaced when data begins to be kept.
        const QDateTime now = QDateTime::currentDateTime();
        SetParameter(mRunGroupID, ZData::DataParameter::RecordingStartTime, QVariant(now));
        SetParameter(mRunGroupID, ZData::DataParameter::RunStartTime, QVariant(now));
    }
    ResumeAllMeasurementEventFiring();
    RaiseCollectionEvent(true, countdownTime, useCountdown, false);
}

// Continues collecting into a run that already has a parameter row. The run keeps its id and row,
// and the sources are told to resume instead of being started anew. The recording mode comes from
// what AddNewRunParameters stored.
void ZDataRepository::ResumeCollectingRunData(unsigned runNumber) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    // Resuming into a run while another is collected, or into no run, would mix two runs' data.
    if (mRecordingMode != Mode::None || !manager || !manager->RunParameterSetExists(runNumber))
        return;
    const ExperimentUID id = manager->GetUniqueRunGroupID(runNumber);
    QVariant stored;
    // A return of 0 means the value was read. With any other result, stored is not used and the
    // mode falls back to None.
    const int mode = manager->_GetRunParameterValue(stored, id, ZData::DataParameter::RecordingMode) == 0
                         ? stored.toInt()
                         : int(Mode::None);
    mPreviousRecordingMode = mRecordingMode;
    mRecordingMode = Mode::Enum(mode);
    mRunGroupID = id;
    mDataGroup = kRunGroup;
    // A resumed run has neither countdown nor stop time, whatever it was first started with.
    mCountdownTime = 0.0;
    mUseCountdown = false;
    mRunStopTime = ZData::MaxTimeValue;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (!IsCollectingType(source->GetDataSourceType()))
            continue;
        // Masters and timer are reached here too, at their places in the list, because this loop
        // does not go through CollectingMeasurements.
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->ResumeCollectingData(id, mRecordingMode);
    }
    // The last argument marks the event as a resumption, so listeners can tell it from a new run.
    RaiseCollectionEvent(true, 0.0, false, true);
}

// Turns a PreStart recording into a continuous one within the same run: id, group and row stay.
// Called in another mode it does nothing, so a repeated trigger has no effect. The started event
// is raised a second time for the run, with PreStart as the previous mode.
void ZDataRepository::StartKeepingCollectedData(double triggerTime, double preTriggerLength) {
    if (mRecordingMode != Mode::PreStart)
        return;
    mRecordingMode = Mode::Continuous;
    mPreviousRecordingMode = Mode::PreStart;
    // Passes on the stop time kept since BeginRun. For a PreStart run with stop time 20, the
    // sources were started with MaxTimeValue and learn of the 20 here.
    auto keep = [&](ZDataMeasurement *measurement) {
        measurement->SuspendEventFiring();
        measurement->StartKeepingData(triggerTime, preTriggerLength, Mode::Continuous, mRunStopTime);
    };
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement})
        if (master)
            keep(master);
    // Same filter as in StartCollectingRunData, so the measurements asked to keep data are those
    // that were started. A change to one filter needs the same change in the other.
    for (ZDataMeasurement *measurement : CollectingMeasurements())
        if (measurement->DataSetCreationFollowsRuns())
            keep(measurement);
    if (mDataTimer) {
        keep(mDataTimer);
        // The flag is cleared now if the run has a real stop time, because the start skipped this
        // step for PreStart.
        if (mRunStopTime >= 0.0 && mRunStopTime < ZData::MaxTimeValue)
            mDataTimer->SetOKToNotifyStopTime(false);
    }
    KeepRecordedVideos(triggerTime);
    // The recording start time keeps the moment recording began.
    SetRunTimeParameter(ZData::DataParameter::RunStartTime, QDateTime::currentDateTime());
    ResumeAllMeasurementEventFiring();
    mCountdownTime = 0.0;
    mUseCountdown = false;
    RaiseCollectionEvent(true, 0.0, false, false);
}

// Keeps the current value under one index, either in the source named by the address or, with the
// wildcard id, in every live collecting measurement.
ZData::DataError::Enum ZDataRepository::KeepSample(const ZDataAddress &target, ZDataValue &value) {
    // Must be checked before the cast below, which would turn -1 into the largest unsigned number
    // and pass it on as an index.
    if (target.GetIndex() == -1)
        return ZData::DataError::InvalidIndex;
    const unsigned index = static_cast<unsigned>(target.GetIndex());
    if (target.GetDataToken().GetDataSourceID() == ZDataToken::WildCardDataSourceID) {
        for (ZDataSource *source : std::as_const(mDataSources)) {
            if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
                continue;
            if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
                measurement->KeepCurrentDataValue(index, value);
        }
        // Results of the single sources are dropped, so the wildcard form reports NoError even if
        // a source refused the value or none was there to take it.
        return ZData::DataError::NoError;
    }
    ZDataMeasurement *measurement = GetActualDataMeasurement(target.GetDataToken().GetDataSourceID());
    if (!measurement)
        return ZData::DataError::InvalidValue;
    return measurement->KeepCurrentDataValue(index, value);
}

// Ends a local or logged run. When nothing is being recorded the whole block is skipped, and what
// remains is to stamp the stop time on a run still set and to clear the run id.
void ZDataRepository::StopCollectingRunData() {
    if (mRecordingMode != Mode::None) {
        mPreviousRecordingMode = mRecordingMode;
        mRecordingMode = Mode::None;
        mCountdownTime = 0.0;
        mUseCountdown = false;
        // Targets for manual sampling belong to the run being stopped and must not carry over into
        // the next.
        mManualSamplingTargets.clear();
        // Every collecting source, the masters and the timer in their places in the list.
        for (ZDataSource *source : std::as_const(mDataSources)) {
            // Unlike the start, this does not ask whether data sets follow runs, so measurements
            // that were not started are told to stop as well.
            if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
                continue;
            if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source)) {
                measurement->SuspendEventFiring();
                measurement->StopCollectingData(mRunStopTime);
            }
        }
        StopRecordingVideos();
        // Must wait until the loop above has handed the old stop time to the sources.
        mRunStopTime = ZData::MaxTimeValue;
        ResumeAllMeasurementEventFiring();
        // Raised while mRunGroupID still holds the run, so listeners learn which one ended. The
        // stop time below needs the id too, which is why it is cleared last.
        RaiseCollectionEvent(false, 0.0, false, false);
    }
    SetRunTimeParameter(ZData::DataParameter::RunStopTime, QDateTime::currentDateTime());
    mRunGroupID = ZData::NullUniqueGroupID;
}

// Starts a run whose data comes from a remote source. It shares BeginRun with the local start but
// has no countdown, no stop time and no video recording. The masters are started as in a local
// run, while the measurements and the timer are started for remote data.
void ZDataRepository::StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                                   const QString &name, ZData::RecordingMode::Enum mode) {
    if (!BeginRun(group, runNumber, name, mode, 0.0, false, ZData::MaxTimeValue))
        return;
    mCollectionKind = 2;
    // A new object for each remote run, so no state from an earlier one survives.
    // StopCollectingRemoteRunData releases it.
    mSurrogateTimeSync = std::make_unique<SurrogateTimeSync>();
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement}) {
        if (!master)
            continue;
        master->SuspendEventFiring();
        master->StartCollectingData(mRunGroupID, group, runNumber, mode, 0.0, false, ZData::MaxTimeValue, true);
    }
    for (ZDataMeasurement *measurement : CollectingMeasurements()) {
        if (!measurement->DataSetCreationFollowsRuns())
            continue;
        measurement->SuspendEventFiring();
        measurement->StartCollectingRemoteData(mRunGroupID, group, runNumber, mode);
    }
    if (group == kRunGroup && !mRunGroupID.IsNull()) {
        const QDateTime now = QDateTime::currentDateTime();
        SetParameter(mRunGroupID, ZData::DataParameter::RecordingStartTime, QVariant(now));
        SetParameter(mRunGroupID, ZData::DataParameter::RunStartTime, QVariant(now));
    }
    if (mDataTimer) {
        mDataTimer->SuspendEventFiring();
        // A countdown left over from a local run has to go before the timer starts, since a remote
        // run has none.
        mDataTimer->ClearCountdownTime();
        mDataTimer->StartCollectingRemoteData(mRunGroupID, group, runNumber, mode);
    }
    ResumeAllMeasurementEventFiring();
    RaiseCollectionEvent(true, 0.0, false, false);
}

// Counterpart of StartCollectingRemoteRunData, with the same order at the end as the local stop:
// event, stop time, then clearing the run id, which the first two still need.
void ZDataRepository::StopCollectingRemoteRunData() {
    if (mRecordingMode != Mode::None) {
        mPreviousRecordingMode = mRecordingMode;
        mRecordingMode = Mode::None;
        mCountdownTime = 0.0;
        mUseCountdown = false;
        mManualSamplingTargets.clear();
        mRunStopTime = ZData::MaxTimeValue;
        mSurrogateTimeSync.reset();
        for (ZDataMeasurement *measurement : CollectingMeasurements()) {
            // The remote stop goes to sensor measurements alone; other types pass through the loop
            // untouched.
            if (measurement->GetDataSourceType() != Type::SensorMeasurement)
                continue;
            measurement->SuspendEventFiring();
            measurement->StopCollectinRemoteData();
        }
        ResumeAllMeasurementEventFiring();
        RaiseCollectionEvent(false, 0.0, false, false);
    }
    SetRunTimeParameter(ZData::DataParameter::RunStopTime, QDateTime::currentDateTime());
    mRunGroupID = ZData::NullUniqueGroupID;
}

// Sensor and rate are ignored: whichever sensor changed, the option is set on all collecting
// measurements.
void ZDataRepository::NotifyMonitorRunSampleRateChanged(Quorv::ISensor *, double) {
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (!IsCollectingType(source->GetDataSourceType()))
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->SetCollectionOption(true);
    }
}

void ZDataRepository::StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                                const QString &name) {
    _StartCollectingLoggedData(sensors, runNumber, name, false);
}

void ZDataRepository::StartCollectingRemoteLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                                      const QString &name) {
    _StartCollectingLoggedData(sensors, runNumber, name, true);
}

// Starts a run for data that a device logged on its own. The caller names the sensors, so their
// periods go into the row instead of those of all connected hardware. The local and remote forms
// differ just in how the sensors' measurements are started.
void ZDataRepository::_StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                                 const QString &name, bool remote) {
    if (mRecordingMode != Mode::None)
        return;
    mStorageOverflowReported = false;
    mRunGroupID = RunGroupIDFor(kRunGroup, runNumber, true);
    AddNewRunParameters(sensors, mRunGroupID, runNumber, name, Mode::Continuous);
    mPreviousRecordingMode = mRecordingMode;
    mRecordingMode = Mode::Continuous;
    mCountdownTime = 0.0;
    mDataGroup = kRunGroup;
    mUseCountdown = false;
    mRunStopTime = ZData::MaxTimeValue;
    // Lets StopDataCollection end the read-out through StopCollectingRunData, for the remote form
    // as well.
    mCollectionKind = 3;
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement}) {
        if (!master)
            continue;
        master->SuspendEventFiring();
        master->StartCollectingData(mRunGroupID, kRunGroup, runNumber, Mode::Continuous, 0.0, false, 0.0, false);
    }
    // Only the logging sensors' measurements; the data timer keeps no time for read-out data.
    for (const Quorv::ISensor *sensor : sensors) {
        if (!sensor)
            continue;
        // No break after a match: several measurements may belong to one sensor, and each of them
        // is started. Sensors are compared by their id, not by pointer.
        for (ZDataSource *source : std::as_const(mDataSources)) {
            auto *measurement = dynamic_cast<ZSensorMeasurement *>(source);
            if (!measurement || source->IsDeleted() || !measurement->GetSensor() ||
                measurement->GetSensor()->GetID() != sensor->GetID())
                continue;
            measurement->SuspendEventFiring();
            if (remote)
                measurement->StartCollectingRemoteData(mRunGroupID, kRunGroup, runNumber, Mode::Continuous);
            else
                measurement->StartCollectingData(mRunGroupID, kRunGroup, runNumber, Mode::Continuous, 0.0, false, 0.0,
                                                 false);
        }
    }
    // The run began when the device started logging.
    if (!mRunGroupID.IsNull() && !sensors.isEmpty() && sensors.first() && sensors.first()->GetInterface()) {
        // The stamp counts milliseconds since the epoch, so 60000 is one minute past it. The
        // interface of the first sensor speaks for all sensors in the collection.
        const QDateTime logged = QDateTime::fromMSecsSinceEpoch(sensors.first()->GetInterface()->GetLoggingTimeStamp());
        SetParameter(mRunGroupID, ZData::DataParameter::RecordingStartTime, QVariant(logged));
        SetParameter(mRunGroupID, ZData::DataParameter::RunStartTime, QVariant(logged));
    }
    ResumeAllMeasurementEventFiring();
    RaiseCollectionEvent(true, 0.0, false, false);
}

// Stops whatever the last start began, without the caller having to know its kind. A replay (4)
// and no collection (0) fall to the default and do nothing; a replay is ended by StopDataReplay.
void ZDataRepository::StopDataCollection() {
    switch (mCollectionKind) {
    case 1:
    case 3: // logged data stops as a run does
        StopCollectingRunData();
        break;
    case 2:
        StopCollectingRemoteRunData();
        break;
    default:
        break;
    }
}

// ---- deleting and recovering runs ----

void ZDataRepository::DeleteDataRun(ZData::DataParameter::DataGroup::Enum, unsigned runNumber, bool keepForRecovery,
                                    ZData::DeleteRunReason::Enum reason) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || !manager->RunParameterSetExists(runNumber))
        return;
    // The id has to be looked up before _DeleteDataRun removes the row that links it to the
    // number. The group argument plays no part, as the number alone finds the run.
    const ExperimentUID id = manager->GetUniqueRunGroupID(runNumber);
    if (!id.IsNull())
        _DeleteDataRun(id, keepForRecovery, reason);
}

// Removes a run everywhere: parameter row, data sets and videos. With keepForRecovery set,
// RecoverDataRun can be called with the same id to bring them back.
void ZDataRepository::_DeleteDataRun(const ExperimentUID &runGroupID, bool keepForRecovery,
                                     ZData::DeleteRunReason::Enum reason) {
    if (ZDataParameterManager *manager = ZDataParameterManager::Instance())
        manager->DeleteRunParameterSet(runGroupID, keepForRecovery);
    for (ZDataSource *source : std::as_const(mDataSources)) {
        // Sources whose sets do not follow the deletion of runs keep their data. RecoverDataRun
        // uses the same condition, and the two must stay alike or a recovery would miss some of
        // the deleted sets.
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()) ||
            !source->DataSetDeletionFollowsRuns())
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source)) {
            measurement->SuspendEventFiring();
            measurement->DeleteDataSet(runGroupID, keepForRecovery, reason);
        }
    }
    DeleteRunVideos(runGroupID, keepForRecovery);
    // The clock starts again from 0 for the next run.
    if (mRecordingMode == Mode::None && mDataTimer)
        mDataTimer->Reset();
    ResumeAllMeasurementEventFiring();
}

// Reverses _DeleteDataRun in the same order: row, data sets, videos. It takes the id and not the
// run number, because the row that ties them together is among the things deleted.
void ZDataRepository::RecoverDataRun(const ExperimentUID &runGroupID) {
    if (ZDataParameterManager *manager = ZDataParameterManager::Instance())
        manager->RecoverRunParameterSet(runGroupID);
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()) ||
            !source->DataSetDeletionFollowsRuns())
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source)) {
            measurement->SuspendEventFiring();
            measurement->RecoverDataSet(runGroupID);
        }
    }
    RecoverRunVideos(runGroupID);
    ResumeAllMeasurementEventFiring();
}

// Calibration runs take the same path as ordinary ones, addressed by id from the start.
void ZDataRepository::DeleteCalibrationDataRun(const ExperimentUID &runGroupID, bool keepForRecovery,
                                               ZData::DeleteRunReason::Enum reason) {
    _DeleteDataRun(runGroupID, keepForRecovery, reason);
}

void ZDataRepository::RecoverCalibrationDataRun(const ExperimentUID &runGroupID) {
    RecoverDataRun(runGroupID);
}

// Deletes one set id across all sources that hold it, for groups whose sets are deleted together.
// Other groups are left alone. Parameter rows and videos are not touched, and whether a source's
// sets follow runs is not asked.
void ZDataRepository::DeleteDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID,
                                     bool keepForRecovery) {
    if (!ZData::DataParameter::DataGroup::DeleteAllSetsInGroup(group))
        return;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
            continue;
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(dataSetID) : nullptr;
        // Skips sources without this set as well as those where the id belongs to another group.
        // The null check also covers sources that are no measurement.
        if (!info || info->GetDataGroup() != group)
            continue;
        measurement->SuspendEventFiring();
        measurement->DeleteDataSet(dataSetID, keepForRecovery, ZData::DeleteRunReason::Enum(0));
    }
    ResumeAllMeasurementEventFiring();
}

void ZDataRepository::RecoverDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID) {
    if (!ZData::DataParameter::DataGroup::DeleteAllSetsInGroup(group))
        return;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
            continue;
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        // Looks among the deleted sets, since a set awaiting recovery is what is wanted here;
        // sources without one are neither suspended nor changed.
        if (!measurement || !measurement->GetDeletedDataInfo(dataSetID))
            continue;
        measurement->SuspendEventFiring();
        measurement->RecoverDataSet(dataSetID);
    }
    ResumeAllMeasurementEventFiring();
}

// Tells whether a sensor or video analysis holds a set for the run. Sets of other types, such as
// the time masters, do not count. A set without values is enough: for a run with one empty sensor
// set this gives true, while DoesRunDataExistInAnySet gives false.
bool ZDataRepository::DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber) const {
    for (ZDataSource *source : mDataSources) {
        const Type::Enum type = source->GetDataSourceType();
        if (source->IsDeleted() || (type != Type::SensorMeasurement && type != Type::VideoAnalysis))
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source); measurement &&
                                                                          measurement->GetDataInfo(group, runNumber))
            return true;
    }
    return false;
}

bool ZDataRepository::DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber) const {
    for (ZDataSource *source : mDataSources) {
        const Type::Enum type = source->GetDataSourceType();
        if (source->IsDeleted() || (type != Type::SensorMeasurement && type != Type::VideoAnalysis))
            continue;
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        const ZDataSet *set = measurement ? measurement->GetDataSet(group, runNumber) : nullptr;
        // A missing set and an empty one are treated alike, and the search goes on to the next
        // source.
        if (set && set->GetDataSize() != 0)
            return true;
    }
    return false;
}

// ---- offsets ----

ZData::DataError::Enum ZDataRepository::OffsetIndependentData(const ExperimentUID &sourceID,
                                                              const ExperimentUID &dataSetID, double offset) {
    // An unknown source and an unknown set both end in InvalidValue, so the caller cannot tell
    // which of the two was missing.
    ZDataMeasurement *measurement = GetActualDataMeasurement(sourceID);
    ZDataSet *set = measurement ? measurement->GetDataSet(dataSetID) : nullptr;
    return set ? set->_OffsetIndependentValues(offset, false) : ZData::DataError::InvalidValue;
}

ZData::DataError::Enum ZDataRepository::OffsetDependentData(const ExperimentUID &sourceID,
                                                            const ExperimentUID &dataSetID, double offset) {
    ZDataMeasurement *measurement = GetActualDataMeasurement(sourceID);
    ZDataSet *set = measurement ? measurement->GetDataSet(dataSetID) : nullptr;
    return set ? set->_OffsetDependentValues(offset, false) : ZData::DataError::InvalidValue;
}

// Puts the repository into replay of a stored run. The replayed run becomes the current one in
// mRunGroupID until StopDataReplay clears it. Starting again during a replay is ignored, which
// also keeps the delegate from being added twice.
void ZDataRepository::StartDataReplay(ZData::DataParameter::DataGroup::Enum, unsigned runNumber) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    // A number without a run has nothing to play; accepting it would leave the switching flag set.
    if (mCollectionKind == kReplayKind || !manager || !manager->RunParameterSetExists(runNumber))
        return;
    const ExperimentUID id = manager->GetUniqueRunGroupID(runNumber);
    if (id.IsNull())
        return;
    // Set while the sources change over and cleared on the last line. A return added in between
    // would have to clear it too.
    mReplaySwitching = true;
    mCollectionKind = kReplayKind;
    // Added before the sources start, so time changes raised during their start already reach
    // OnReplayTimeUpdated.
    if (mReplayControl)
        mReplayControl->ReplayTimeUpdatedEvent.AddDelegate(ReplayDelegate(this, &ZDataRepository::OnReplayTimeUpdated));
    mRunGroupID = id;
    mReplayRunID = id;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->StartDataReplay(id, mReplayControl);
    }
    StartReplayingVideos(id);
    mReplaySwitching = false;
}

// Passes the control's new time on to the other collecting measurements, so that all sources show
// the same moment.
void ZDataRepository::OnReplayTimeUpdated(ZData::IDataReplayControl &control,
                                          ZData::ZDataReplayTimeUpdatedEventArgs &args) {
    // The control is at that time already, and a source that moves the replay time in turn must not
    // bring the notice back here.
    if (mFollowingReplayTime)
        return;
    // Restores the old value on every way out of the method, exceptions included, so the guard
    // cannot stay set.
    const QScopedValueRollback<bool> following(mFollowingReplayTime, true);
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
            continue;
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        // The control may itself be one of the measurements and must not be sent to its own time.
        // The cast is needed because the comparison has to be made between pointers to the same
        // interface.
        if (!measurement || dynamic_cast<ZData::IDataReplayControl *>(measurement) == &control)
            continue;
        // A fresh copy for each source, so a change made by one does not reach the next.
        ZDataValue time = args.GetTime();
        measurement->GotoReplayTime(time);
    }
}

// Ends a replay and detaches from the control. It may also be called without a replay running;
// then mCollectionKind and mRunGroupID stay, so a recording can still be stopped properly.
void ZDataRepository::StopDataReplay() {
    mReplaySwitching = true;
    if (mReplayControl) {
        mReplayControl->Pause();
        // The delegate is built anew, so it must name the same object and method as the one added
        // in StartDataReplay.
        mReplayControl->ReplayTimeUpdatedEvent.RemoveDelegate(
            ReplayDelegate(this, &ZDataRepository::OnReplayTimeUpdated));
    }
    // Outside a replay the sources' replay still stops, but a recording keeps its run and kind.
    const bool replaying = mCollectionKind == kReplayKind;
    // The earlier test is kept in a variable because this line changes what it was based on, and
    // the run id is decided further down.
    if (replaying)
        mCollectionKind = 0;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || !IsCollectingType(source->GetDataSourceType()))
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->StopDataReplay();
    }
    StopReplayingVideos();
    if (replaying)
        mRunGroupID = ZData::NullUniqueGroupID;
    mReplayRunID = ZData::NullUniqueGroupID;
    mReplaySwitching = false;
}
