/*
 * Keeps the current time of a recording in one hidden data set and decides what moves it: the
 * blocks of a sensor's data stream or the clock's own timer. A start call first sets up the timer
 * as the fallback, then lets SetupSamplePeriod look for a stream to follow, stores countdown and
 * stop time under the clock's lock, and hands over to the base class. CheckStopTime caps the time
 * at the end of the run or of the replay. Stopping unhooks the stream and resets the stop time, so
 * no limit is left over for the next run.
 */
#include "data/measurements/ZDataTimer.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

constexpr auto kTimerGroup = ZData::DataParameter::DataGroup::Enum(4094);

using StreamDelegate = ZTwoArgDelegate<ZDataTimer, ZDataTimer, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>;

// One enabled measurement is enough. Null entries are skipped, and a sensor without measurements
// counts as delivering nothing.
bool DeliversData(const Quorv::ISensor &sensor) {
    const Quorv::MeasurementCollection measurements = sensor.Measurements();
    return std::any_of(measurements.cbegin(), measurements.cend(),
                       [](const Quorv::IMeasurement *m) { return m && m->IsDataDeliveryEnabled(); });
}

} // namespace

ZDataTimer::ZDataTimer(const ExperimentUID &id, ZTimeMeasurement *timeMeasurement)
    : ZDataMeasurementInterface(id)
    , mTimeMeasurement(timeMeasurement) {
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
    SetBaseUnitDirect(ZData::UnitType::Seconds);
    SetDefaultUnitQuietly(ZData::UnitType::Seconds);
    StoreNamesQuietly(QStringLiteral("!DataTimer!"), QStringLiteral("!DataTimer!"), QString(), QString());
    // This is a local copy, so the three decimals take effect only once it is handed back below.
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetFixedPrecision(3);
    ZDataMeasurement::SetNumberFormatter(formatter);
    SetSingleDataSet(true);
    // Must equal the interval of the two storages created below: SetSamplePeriod compares a new
    // period with the set's interval to decide whether the storages need replacing.
    StorePeriod(sMaxPeriod);
    SetVisibleQuietly(false);
    SetDataGroup(kTimerGroup);
    auto *set = new ZDataSet(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), sDataTimerSetNumber,
                             kTimerGroup, true, ZData::IndependentVariableType::Time,
                             ZDataRepository::CreateIntervalDataStorage(sMaxPeriod),
                             ZDataRepository::CreateIntervalDataStorage(sMaxPeriod), this);
    AddDataSetToList(set);
    SetCurrentDataSet(set);
}

ZDataTimer::~ZDataTimer() {
    if (AreEventsSuspended())
        ResumeEventFiring();
    // The stream goes first, so that no block from the polling thread can move the clock while its
    // data set is being removed.
    DisconnectFromDataProvider();
    DisconnectFromTimeSync();
    StopCollectingData(ZData::MaxTimeValue);
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

ZDataValue ZDataTimer::GetCurrentTimeValue() const {
    // Falls back to the start time while nothing is stored yet, or while the stored time still
    // lies before the start.
    const ZDataValue last = GetLastStoredTimeValue();
    const double start = GetStartTime();
    if (last.IsEmpty() || start > last.GetNumber())
        return ZDataValue(start);
    return last;
}

// ---- period and sensor ----

bool ZDataTimer::SetSamplePeriod(double seconds) {
    if (!ZClockTimerBase::SetSamplePeriod(seconds))
        return false;
    // The storages hold times at a fixed interval, so a changed period needs new ones. An
    // unchanged period leaves them alone, and a refused one has already returned above.
    if (ZDataSet *set = GetCurrentDataSet()) {
        if (set->GetIndependentDataInterval() != seconds)
            ReplaceWithIntervalStorages(*set, seconds);
    }
    return true;
}

// Groups by a linear search over the entries made so far, which keeps sensors and measurements in
// repository order. Deleted measurements and those without a sensor are left out; without a
// repository the summary is empty.
QVector<ZDataTimer::SensorEntry> ZDataTimer::GetSensorSummary() const {
    QVector<SensorEntry> summary;
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return summary;
    for (ZDataSource *source : repository->GetDataSources()) {
        auto *sensorMeasurement = dynamic_cast<ZSensorMeasurement *>(source);
        if (!sensorMeasurement || sensorMeasurement->IsDeleted() || !sensorMeasurement->GetSensor())
            continue;
        Quorv::ISensor *sensor = sensorMeasurement->GetSensor();
        auto found = std::find_if(summary.begin(), summary.end(),
                                  [sensor](const SensorEntry &entry) { return entry.mSensor == sensor; });
        if (found == summary.end()) {
            summary.append(SensorEntry{sensor, {}});
            // Appending can reallocate the vector, so the iterator is taken anew.
            found = summary.end() - 1;
        }
        found->mMeasurements.append(sensorMeasurement);
    }
    return summary;
}

// Works in two passes: pick the best sensor, then hook onto the first of its measurements that has
// a time-based stream. If either pass finds nothing, period and timer stay as the caller set them.
void ZDataTimer::SetupSamplePeriod() {
    const QVector<SensorEntry> summary = GetSensorSummary();
    // Points into the local summary, which is const and therefore keeps its elements in place
    // until the method returns.
    const SensorEntry *candidate = nullptr;
    double candidatePeriod = 0.0;
    for (const SensorEntry &entry : summary) {
        Quorv::ISensor *sensor = entry.mSensor;
        if (!sensor || entry.mMeasurements.isEmpty() || !sensor->IsSensorConnected() || !sensor->IsSensorOn() ||
            sensor->IsPhotogateTimer())
            continue;
        const double period = sensor->GetSamplePeriod(true);
        if (!IsUsablePeriod(period)) {
            qWarning() << "ZDataTimer::SetupSamplePeriod: refused sensor period" << period;
            continue;
        }
        // The first usable sensor wins by default. After that a sensor that is not onboard
        // displaces an onboard candidate whatever its period; otherwise only a strictly shorter
        // period does, so 0.02 s replaces 0.05 s and a tie keeps the earlier sensor.
        bool replaces = !candidate;
        if (candidate) {
            if (candidate->mSensor->IsOnboardSensor() && !sensor->IsOnboardSensor())
                replaces = true;
            else
                replaces = period < candidatePeriod;
        }
        if (replaces && DeliversData(*sensor)) {
            candidate = &entry;
            candidatePeriod = period;
        }
    }
    if (!candidate)
        return;
    for (ZData::ISensorMeasurement *measurement : candidate->mMeasurements) {
        Quorv::IMeasurement *hardware = measurement ? measurement->GetMeasurement() : nullptr;
        if (!hardware || !hardware->IsDataDeliveryEnabled() ||
            hardware->GetIndependentVariableType() != ZData::IndependentVariableType::Time)
            continue;
        Quorv::IDataStreamProvider *provider = hardware->GetDataStreamProvider();
        if (!provider)
            continue;
        {
            // The inner scope releases the stream's lock before the period is changed below.
            auto streamLock = provider->StreamLock();
            mProvider = provider;
            provider->NewData.AddDelegate(StreamDelegate(this, &ZDataTimer::OnNewData));
        }
        // A sensor at 0.02 s sets the period to 0.02 and switches the timer off. One at 0.5 s is
        // too slow to show a running time: the period is capped at 0.1 and the timer keeps ticking
        // between its blocks.
        SetSamplePeriod(std::min(candidatePeriod, sMaxPeriod));
        if (candidatePeriod <= sMaxPeriod)
            SetUsesTimer(false); // the stream drives the clock
        return;
    }
}

void ZDataTimer::DisconnectFromDataProvider() {
    if (!mProvider)
        return;
    // Under the stream's lock: once this returns no block moves the clock any more.
    auto streamLock = mProvider->StreamLock();
    mProvider->NewData.RemoveDelegate(StreamDelegate(this, &ZDataTimer::OnNewData));
    mProvider = nullptr;
}

void ZDataTimer::OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
    // Runs on the sensor's polling thread. Only the last point of a block matters, as it carries
    // the newest time; empty blocks and times that are not finite leave the clock as it is.
    const qint32 count = args.GetCount();
    if (count <= 0 || !args.GetPoints())
        return;
    const double last = args.GetPoints()[count - 1].x;
    if (!std::isfinite(last))
        return;
    // The first time value shifts stream time to run time: when keeping began at stream time 5, it
    // is -5, and a block ending at 5.2 puts the clock at 0.2.
    SetCurrentTimeValue(ZDataValue(last + Number(GetFirstTimeValue())), false);
}

// ---- recording ----

void ZDataTimer::SetCountdownTime(double countdown) {
    // With a countdown of 3 the stream's time 0 shows as -3, so the clock reaches 0 when the
    // countdown is over.
    SetFirstTimeValue(ZDataValue(-countdown));
}

void ZDataTimer::ClearCountdownTime() {
    SetFirstTimeValue(ZDataValue(0.0));
}

double ZDataTimer::GetStopTime() const {
    std::scoped_lock lock(ClockMutex());
    return mStopTime;
}

bool ZDataTimer::IsOKToNotifyStopTime() const {
    std::scoped_lock lock(ClockMutex());
    return mOKToNotifyStopTime;
}

bool ZDataTimer::CheckStopTime(ZDataValue &t) {
    // Returns true when t has reached the end, and then also overwrites t with the time to show.
    // Both comparisons use the measurement epsilon, so rounding in the last tick cannot carry the
    // clock past the end.
    std::scoped_lock lock(ClockMutex());
    if (mPlaying) {
        if (mReplayEnd.IsEmpty() ||
            ZDoubleHelper::Compare(t.GetNumber(), mReplayEnd.GetNumber(), ZData::MaxMeasurementEpsilon) < 0)
            return false;
        StopTimer();
        t = mReplayEnd;
        return true;
    }
    // Outside continuous recording the stop time does not limit the clock.
    if (GetRecordingMode() != ZData::RecordingMode::Continuous ||
        ZDoubleHelper::Compare(t.GetNumber(), mStopTime, ZData::MaxMeasurementEpsilon) < 0)
        return false;
    // Until every source has its stop time, the clock is held one period short: with a stop at 10
    // and a period of 0.1 it shows 9.9. SetOKToNotifyStopTime(true) then moves it to 10.
    t = mOKToNotifyStopTime ? mStopTime : mStopTime - GetSamplePeriod();
    return true;
}

void ZDataTimer::SetOKToNotifyStopTime(bool ok) {
    double stopTime = 0.0;
    {
        std::scoped_lock lock(ClockMutex());
        if (ok == mOKToNotifyStopTime)
            return;
        mOKToNotifyStopTime = ok;
        // Copied so that the clock can be moved after the lock is released. The test below skips
        // negative stop times and the maximum, which means that no stop time is set.
        stopTime = mStopTime;
    }
    if (ok && stopTime >= 0.0 && stopTime < ZData::MaxTimeValue && GetRecordingMode() != ZData::RecordingMode::None)
        SetCurrentTimeValue(ZDataValue(stopTime), false);
}

void ZDataTimer::StartCollectingData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum group, unsigned,
                                     ZData::RecordingMode::Enum mode, double countdown, bool useCountdown,
                                     double stopTime, bool live) {
    // Order matters: drop the old stream, set the shortest period and the timer as the fallback,
    // and only then let SetupSamplePeriod override both with a sensor's.
    DisconnectFromDataProvider();
    SetSamplePeriod(sMinTimerPeriod / sMSConversion);
    SetUsesTimer(true);
    if (mode != ZData::RecordingMode::FastMonitor && !mUseOwnTimeBase)
        SetupSamplePeriod();
    {
        std::scoped_lock lock(ClockMutex());
        mCountdown = countdown;
        mStopTime = stopTime;
    }
    // The caller's run id and set number are not used, since the clock writes every run into its
    // own single set.
    ZClockTimerBase::StartCollectingData(GetLatestDataSetID(), group, sDataTimerSetNumber, mode, countdown,
                                         useCountdown, stopTime, live);
}

void ZDataTimer::ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) {
    {
        std::scoped_lock lock(ClockMutex());
        // A resumed run has neither a countdown nor a stop time.
        mCountdown = 0.0;
        mStopTime = ZData::MaxTimeValue;
    }
    ZClockTimerBase::ResumeCollectingData(runId, mode);
    if (mode != ZData::RecordingMode::FastMonitor)
        SetupSamplePeriod();
}

void ZDataTimer::StartKeepingData(double start, double, ZData::RecordingMode::Enum mode, double stopTime) {
    // Names ZDataMeasurement directly, so the clock base's own step is bypassed, and passes 0 in
    // place of the lead time.
    ZDataMeasurement::StartKeepingData(start, 0.0, mode, stopTime);
    if (ZDataSet *set = GetCurrentDataSet()) {
        // One locked block for the whole reset, so that nobody holding the lock sees an emptied
        // set together with the old time zero.
        std::scoped_lock lock(ClockMutex());
        set->ClearAllData();
        SetFirstTimeValue(ZDataValue(-start));
        // With a countdown of 3 the set is prepared for -3 to 0 and the start time becomes -3;
        // without one both ends are 0.
        set->_SetReceiverIntervalStorageEndValue(ZDataValue(-mCountdown), ZDataValue(0.0), false, true);
        SetStartTime(-mCountdown);
        SetLastTick(Now());
    }
    // The maximum means no new stop time, and the one given to StartCollectingData stays in force.
    if (stopTime != ZData::MaxTimeValue) {
        std::scoped_lock lock(ClockMutex());
        mStopTime = stopTime;
    }
}

void ZDataTimer::StopCollectingData(double stopTime) {
    ZClockTimerBase::StopCollectingData(stopTime);
    DisconnectFromDataProvider();
    std::scoped_lock lock(ClockMutex());
    mStopTime = ZData::MaxTimeValue;
    // Back to the idle state, in which a stop time is shown in full instead of one period short.
    mOKToNotifyStopTime = true;
}

void ZDataTimer::StartCollectingRemoteData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum group,
                                           unsigned, ZData::RecordingMode::Enum mode) {
    SetSamplePeriod(sMinTimerPeriod / sMSConversion);
    SetUsesTimer(false); // the transported data moves the time
    {
        std::scoped_lock lock(ClockMutex());
        mCountdown = 0.0;
        mStopTime = ZData::MaxTimeValue;
    }
    ZClockTimerBase::StartCollectingData(GetLatestDataSetID(), group, sDataTimerSetNumber, mode, 0.0, false,
                                         ZData::MaxTimeValue, true);
}

void ZDataTimer::StopCollectinRemoteData() {
    StopCollectingData(ZData::MaxTimeValue);
}

ZDataValue ZDataTimer::GetFirstTimeValue() const {
    // During a replay the start of the replay range takes the place of the recording's offset.
    if (ZClockTimerBase::IsReplaying()) {
        std::scoped_lock lock(ClockMutex());
        return mReplayStart;
    }
    return ZClockTimerBase::GetFirstTimeValue();
}

// ---- XML ----

void ZDataTimer::Save(QDomElement &element) {
    WritePeriod(element, GetSamplePeriod());
    ZDataSource::Save(element); // the time base keeps no data in a document
}

void ZDataTimer::Open(QDomElement &element) {
    ZDataSource::Open(element);
    double period = 0.0;
    // A document without a readable period leaves the current one in place.
    if (ReadPeriod(element, period))
        SetSamplePeriod(period);
}
