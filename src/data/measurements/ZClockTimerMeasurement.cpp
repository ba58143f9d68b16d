/*
 * Runs a clock-driven time measurement in one of two ways, chosen by a flag. When it tracks runs,
 * the collection calls pass through to the timer base, which extends the current set; otherwise
 * those calls do nothing, and sets are made on request with numbers and ids of their own. Both
 * columns of a set made here are interval storages of the same period, so changing the period
 * means replacing the storages of the existing sets.
 */
#include "data/measurements/ZClockTimerMeasurement.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>

#include <cmath>

namespace {

// Save and Open share these attribute names; after a rename, a document written under the old name
// would no longer supply the value.
const QString sTracksRuns = QStringLiteral("TracksRuns");
const QString sUseFixedLengthDataSets = QStringLiteral("UseFixedLengthDataSets");
const QString sNextGroupNumber = QStringLiteral("NextGroupNumber");

// The measurement itself carries the first group, while the sets made by _CreateDataSet carry the
// second.
constexpr auto kUserClockGroup = ZData::DataParameter::DataGroup::Enum(7);
constexpr auto kOwnSetGroup = ZData::DataParameter::DataGroup::Enum(2);

} // namespace

ZClockTimerMeasurement::ZClockTimerMeasurement()
    : ZDataMeasurementInterface(ZData::NullDataSourceID) {}

ZClockTimerMeasurement::ZClockTimerMeasurement(const ExperimentUID &id, bool tracksRuns, bool useFixedLengthDataSets)
    : ZDataMeasurementInterface(id)
    , mTracksRuns(tracksRuns)
    , mUseFixedLengthDataSets(useFixedLengthDataSets)
    , mNextGroupNumber(1) {
    // The period is stored directly, without the checks and notices of SetSamplePeriod, since the
    // object is still being built.
    SetDataGroup(kUserClockGroup);
    StorePeriod(0.1);
}

// Collection stops first, then the sets go, and the deletion notice is raised last. Virtual calls
// made here reach this class's own versions, so the stop does nothing for a measurement that does
// not track runs.
ZClockTimerMeasurement::~ZClockTimerMeasurement() {
    StopCollectingData(ZData::MaxTimeValue);
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

// Without sets the answer is the clock's period. Otherwise it is the smallest regular interval
// among the sets, starting from MaxMeasurementResolution, which is also the result when no set has
// a regular interval.
double ZClockTimerMeasurement::GetResolution() const {
    QList<ZData::IDataInfo *> sets;
    GetDataSetList(sets, ZData::DataSetFilter::All);
    if (sets.isEmpty())
        return GetSamplePeriod();
    double resolution = ZData::MaxMeasurementResolution;
    for (ZData::IDataInfo *set : std::as_const(sets)) {
        if (!set->IndependentDataHasRegularInterval())
            continue;
        const double interval = set->GetIndependentDataInterval();
        if (ZDoubleHelper::Compare(interval, resolution, 2.220446049250313e-16) < 0)
            resolution = interval;
    }
    return resolution;
}

bool ZClockTimerMeasurement::_IsPreviewing() {
    const ZData::RecordingMode::Enum mode = GetRecordingMode();
    return mTracksRuns && GetCurrentDataSet() &&
           (mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart);
}

// An unchanged period returns before any storage is touched, and a period the base refuses leaves
// the sets as they were.
bool ZClockTimerMeasurement::SetSamplePeriod(double seconds) {
    if (seconds == GetSamplePeriod())
        return true;
    if (!ZClockTimerBase::SetSamplePeriod(seconds))
        return false;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        ZDataSet *set = GetDataSet(id);
        if (!set)
            continue;
        std::unique_ptr<IDataStorage> dependent = ZDataRepository::CreateIntervalDataStorage(seconds);
        std::unique_ptr<IDataStorage> independent = ZDataRepository::CreateIntervalDataStorage(seconds);
        const unsigned size = set->GetDataSizeFullAccess();
        ZDataValue last;
        // The old end time must be read before ReplaceStorage drops the old storages. A
        // fixed-length set ending at 10 s with a 0.1 s step still ends at 10 s with a 0.5 s step.
        // The size test keeps size - 1 from wrapping around on an empty set.
        if (mUseFixedLengthDataSets && size > 0 && set->GetDataAtIndexFullAccess(size - 1, last) == ZData::DataError::NoError) {
            // The set keeps its length in time with the new step.
            dependent->SetIntervalEndValue(last, false);
            independent->SetIntervalEndValue(last, false);
        }
        set->ReplaceStorage(std::move(dependent), std::move(independent));
    }
    return true;
}

// Sets made on request are refused while runs are tracked, and id is then left untouched. This
// form asks for a length of 0.
void ZClockTimerMeasurement::CreateDataSet(ExperimentUID &id, const QString &nameFormat) {
    if (!mTracksRuns)
        _CreateDataSet(id, nameFormat, 0.0);
}

void ZClockTimerMeasurement::CreateDataSet(ExperimentUID &id, const QString &nameFormat, double length) {
    if (!mTracksRuns)
        _CreateDataSet(id, nameFormat, length);
}

void ZClockTimerMeasurement::_CreateDataSet(ExperimentUID &id, const QString &nameFormat, double length) {
    // The name takes the number the new set is about to get: "Set %1" with a next number of 3
    // gives "Set 3", and the following set gets 4. An empty format leaves the set without a name
    // from here.
    const QString name = nameFormat.isEmpty() ? QString() : nameFormat.arg(mNextGroupNumber);
    const double period = GetSamplePeriod();
    std::unique_ptr<IDataStorage> independent = ZDataRepository::CreateIntervalDataStorage(period);
    std::unique_ptr<IDataStorage> dependent = ZDataRepository::CreateIntervalDataStorage(period);
    if (mUseFixedLengthDataSets) {
        independent->SetIntervalEndValue(ZDataValue(length), false);
        dependent->SetIntervalEndValue(ZDataValue(length), false);
    }
    id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *set = new ZDataSet(id, mNextGroupNumber, kOwnSetGroup, false, ZData::IndependentVariableType::Time,
                             std::move(independent), std::move(dependent), this);
    ++mNextGroupNumber;
    AddDataSetToList(set);
    if (!name.isEmpty())
        set->SetName(name);
}

void ZClockTimerMeasurement::StartCollectingData(const ExperimentUID &runId,
                                                 ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                                 ZData::RecordingMode::Enum mode, double countdown, bool useCountdown,
                                                 double stopTime, bool live) {
    if (!mTracksRuns)
        return;
    ZClockTimerBase::StartCollectingData(runId, group, number, mode, countdown, useCountdown, stopTime, live);
    // The base has to start first, because the preview flag goes on the set that is current
    // afterwards. The two modes are the same ones _IsPreviewing tests.
    if (ZDataSet *set = GetCurrentDataSet()) {
        if (mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart)
            set->SetPreviewFlag(true);
    }
}

// Turns a previewing collection into a kept one: the start time is snapped to the set's sample
// grid before the set is told to keep its data. The switching flag stays raised for the whole
// change and is lowered at the end.
void ZClockTimerMeasurement::StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode,
                                              double stopTime) {
    SetRecordingMode(mode);
    SetSwitchingFromPreStart(true);
    if (ZDataSet *set = GetCurrentDataSet()) {
        const double interval = set->GetDependentDataInterval();
        // An interval that is zero, negative or not finite gives no grid, so start is then used as
        // passed.
        if (std::isfinite(interval) && interval > 0.0) {
            // The nearest sample time, halves away from zero, before 0 as well.
            const double count = std::round(start / interval);
            // With an interval of 0.5, a start of -1.25 gives -2.5 steps, rounded to -3, so
            // keeping starts at -1.5. A quotient that is not finite leaves start alone.
            if (std::isfinite(count))
                start = count * interval;
        }
        set->StartKeepingAllData(start, leadTime);
        // Only sets without a fixed length are given a stop time.
        if (!mUseFixedLengthDataSets) {
            set->SetStopTime(stopTime);
            SetExpectingStopTime(true);
        }
    }
    SetSwitchingFromPreStart(false);
}

void ZClockTimerMeasurement::StopCollectingData(double stopTime) {
    if (mTracksRuns)
        ZClockTimerBase::StopCollectingData(stopTime);
}

void ZClockTimerMeasurement::Save(QDomElement &element) {
    DomUtils::WriteBool(element, sTracksRuns, mTracksRuns);
    DomUtils::WriteBool(element, sUseFixedLengthDataSets, mUseFixedLengthDataSets);
    element.setAttribute(sNextGroupNumber, mNextGroupNumber);
    ZClockTimerBase::Save(element);
}

// The base restores its part first. A next number that is absent or not an unsigned integer reads
// as 0.
void ZClockTimerMeasurement::Open(QDomElement &element) {
    ZClockTimerBase::Open(element);
    DomUtils::ReadBool(element, sTracksRuns, mTracksRuns);
    DomUtils::ReadBool(element, sUseFixedLengthDataSets, mUseFixedLengthDataSets);
    mNextGroupNumber = element.attribute(sNextGroupNumber).toUInt();
}
