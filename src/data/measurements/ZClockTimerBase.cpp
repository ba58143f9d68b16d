/*
 * Turns elapsed clock time into whole sample periods and stores them as the time values of the
 * current data set. Starting or resuming prepares the set, marks the starting tick and starts the
 * timer; each timer event then passes the current tick to AddTimeValues, which extends the set and
 * reports the new time. SetCurrentTimeValue moves the same clock from outside, forwards or, in
 * replay, backwards. The period, first time, start time, last tick, time scale and tick source are
 * shared under mClockMutex, while starts, stops and interval changes are passed to the timer's own
 * thread.
 */
#include "data/measurements/ZClockTimerBase.h"

#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>
#include <QObject>
#include <QThread>

#include <chrono>
#include <climits>
#include <cmath>

namespace {

// Tells the two stored forms of the period apart: true means seconds as a double, false means
// whole milliseconds.
const QString sPeriodIsDouble = QStringLiteral("PeriodIsDouble");
const QString sPeriod = QStringLiteral("Period");

using TimerDelegate =
    ZTwoArgDelegate<ZClockTimerBase, ZClockTimerBase, ZTimer &, ZTimerElapsedEventArgs &>;

// The origin of these ticks is arbitrary, so only differences between them have a meaning.
qint64 SteadyNow() {
    // Not the wall clock: changing the system time neither adds hours of times nor stalls a run.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whole milliseconds of a span in seconds, halves away from zero, within what a tick count holds.
qint64 Milliseconds(double seconds) {
    const double ms = std::round(seconds * ZClockTimerBase::sMSConversion);
    // Written as a negated comparison so that NaN, like a span too large, gives 0. A span of
    // 0.0625 s is 62.5 ms and becomes 63.
    if (!(std::fabs(ms) < 1e15))
        return 0;
    return qint64(ms);
}

} // namespace

ZClockTimerBase::ZClockTimerBase(const ExperimentUID &id)
    : ZDataMeasurement(id)
    , mTimerThreadContext(new QObject) {
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
    SetBaseUnitDirect(ZData::UnitType::Seconds);
    SetDefaultUnitQuietly(ZData::UnitType::Seconds);
    // The getter returns a copy, so the two decimals take effect only when the formatter is set
    // again.
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    ZDataMeasurement::SetNumberFormatter(formatter);
    StorePeriod(sDefaultRate);
    mTimer.Elapsed.AddDelegate(TimerDelegate(this, &ZClockTimerBase::OnTimerEvent));
}

// Stops the timer directly instead of through StopTimer: a stop queued from another thread would
// be dropped when the context is deleted below.
ZClockTimerBase::~ZClockTimerBase() {
    mTimer.Stop();
    mTimer.Elapsed.RemoveDelegate(TimerDelegate(this, &ZClockTimerBase::OnTimerEvent));
    delete mTimerThreadContext; // drops queued starts and stops
}

// Zero has to be refused because AddTimeValues divides by the period; NaN and infinity fail the
// finite test.
bool ZClockTimerBase::IsUsablePeriod(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 && seconds <= sMaxSamplePeriod;
}

// The result stays between sMinTimerPeriod and INT_MAX. A period shorter than the minimum loses no
// values, since AddTimeValues counts as many periods per tick as have passed.
int ZClockTimerBase::TimerInterval(double seconds) {
    if (!IsUsablePeriod(seconds))
        return sMinTimerPeriod;
    const double ms = std::round(seconds * sMSConversion);
    return ms < sMinTimerPeriod ? sMinTimerPeriod : int(std::min(ms, double(INT_MAX)));
}

// ---- the clock's state ----

void ZClockTimerBase::SetNowSource(std::function<qint64()> now) {
    // An empty function brings back the steady clock. The source is called with mClockMutex held,
    // so it must not wait for a thread that needs that lock.
    std::scoped_lock lock(mClockMutex);
    mNow = std::move(now);
}

qint64 ZClockTimerBase::Now() const {
    std::scoped_lock lock(mClockMutex);
    return mNow ? mNow() : SteadyNow();
}

double ZClockTimerBase::GetSamplePeriod() const {
    std::scoped_lock lock(mClockMutex);
    return mSamplePeriod;
}

// Stores without a check: SetSamplePeriod and ReadPeriod test the value first, and the constructor
// passes the default.
void ZClockTimerBase::StorePeriod(double seconds) {
    std::scoped_lock lock(mClockMutex);
    mSamplePeriod = seconds;
}

// On refusal the old period stays. The timer's interval is not touched here; it is set when
// collection starts or resumes.
bool ZClockTimerBase::SetSamplePeriod(double seconds) {
    if (!IsUsablePeriod(seconds)) {
        qWarning() << "ZClockTimerBase::SetSamplePeriod: refused period" << seconds << "of" << GetLongName();
        return false;
    }
    StorePeriod(seconds);
    return true;
}

ZDataValue ZClockTimerBase::GetFirstTimeValue() const {
    std::scoped_lock lock(mClockMutex);
    return mFirstTimeValue;
}

// This is the time of row 0; AddTimeValues computes later times from it by adding whole periods.
void ZClockTimerBase::SetFirstTimeValue(const ZDataValue &first) {
    std::scoped_lock lock(mClockMutex);
    mFirstTimeValue = first;
}

double ZClockTimerBase::GetStartTime() const {
    std::scoped_lock lock(mClockMutex);
    return mStartTime;
}

void ZClockTimerBase::SetStartTime(double start) {
    std::scoped_lock lock(mClockMutex);
    mStartTime = start;
}

qint64 ZClockTimerBase::GetLastTick() const {
    std::scoped_lock lock(mClockMutex);
    return mLastTick;
}

// A tick in the future makes the clock wait, because AddTimeValues then sees a negative elapsed
// time.
void ZClockTimerBase::SetLastTick(qint64 ms) {
    std::scoped_lock lock(mClockMutex);
    mLastTick = ms;
}

double ZClockTimerBase::GetTimeScale() const {
    std::scoped_lock lock(mClockMutex);
    return mTimeScale;
}

// At scale 2, 1000 ms of ticks count as 2 s. The new scale applies to the whole span since the
// last counted tick. Scale 0 holds the clock: nothing reaches a whole period, so the later
// division by the scale is not reached.
void ZClockTimerBase::SetTimeScale(double scale) {
    std::scoped_lock lock(mClockMutex);
    mTimeScale = scale;
}

// Called with mClockMutex held. An override may change the time through the reference; true lets
// SetCurrentTimeValue drop a time that is not past the last stored one. Here there is no stop
// time.
bool ZClockTimerBase::CheckStopTime(ZDataValue &) {
    return false;
}

// Hook for derived clocks, called after mClockMutex is released.
void ZClockTimerBase::NotifyCurrentTimeValueUpdated(const ZDataValue &) {}

void ZClockTimerBase::Reset() {
    // Clearing comes before the lock, so nothing it sets off runs under mClockMutex.
    if (ZDataSet *set = GetCurrentDataSet())
        set->ClearAllData();
    std::scoped_lock lock(mClockMutex);
    mFirstTimeValue = 0.0;
    mStartTime = 0.0;
    mLastTick = mNow ? mNow() : SteadyNow();
}

// ---- timer ----

void ZClockTimerBase::RunOnTimerThread(std::function<void()> work) {
    // From another thread the call returns before the work is done. Work queued by one thread
    // keeps its order, so an interval set before StartTimer is in place when the timer starts.
    if (QThread::currentThread() == mTimerThreadContext->thread())
        work();
    else
        QMetaObject::invokeMethod(mTimerThreadContext, std::move(work), Qt::QueuedConnection);
}

void ZClockTimerBase::StartTimer() {
    RunOnTimerThread([this] { mTimer.Start(); });
}

void ZClockTimerBase::StopTimer() {
    RunOnTimerThread([this] { mTimer.Stop(); });
}

void ZClockTimerBase::SetTimerIntervalFor(double seconds) {
    const int interval = TimerInterval(seconds);
    RunOnTimerThread([this, interval] { mTimer.SetInterval(interval); });
}

void ZClockTimerBase::OnTimerEvent(ZTimer &, ZTimerElapsedEventArgs &) {
    // The event only says that it is time to look; the amount comes from the clock, so late or
    // skipped events lose no time.
    AddTimeValues(Now());
}

// ---- collection ----

void ZClockTimerBase::ReplaceWithIntervalStorages(ZDataSet &set, double period) {
    // Time is its own independent variable, so both storages get the same period. The set takes
    // ownership of them.
    std::unique_ptr<IDataStorage> dependent = ZDataRepository::CreateIntervalDataStorage(period);
    std::unique_ptr<IDataStorage> independent = ZDataRepository::CreateIntervalDataStorage(period);
    set.ReplaceStorage(std::move(dependent), std::move(independent));
}

// With a period of 0.5 s and an interval of 500 ms, the first tick after 500 ms sees 1.0 s, so n
// is 2 and the end value (2 + 0 - 1) * 0.5 = 0.5. Without the step back it would be 0, one period
// behind.
void ZClockTimerBase::BeginCounting() {
    std::scoped_lock lock(mClockMutex);
    mStartTime = mFirstTimeValue.IsComparable() ? mFirstTimeValue.GetNumber() : ZDoubleHelper::Nan;
    // One interval back: the first tick already counts a period.
    mLastTick = (mNow ? mNow() : SteadyNow()) - TimerInterval(mSamplePeriod);
}

void ZClockTimerBase::StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                          unsigned number, ZData::RecordingMode::Enum mode, double countdown,
                                          bool useCountdown, double stopTime, bool live) {
    ZDataMeasurement::StartCollectingData(runId, group, number, mode, countdown, useCountdown, stopTime, live);
    // A second start while collecting ends here and keeps the set and the count as they are; the
    // base call above has run by then.
    if (mCollecting.exchange(true))
        return;
    const double period = GetSamplePeriod();
    if (mUsesTimer)
        SetTimerIntervalFor(period);
    ZDataSet *set = nullptr;
    if (mSingleDataSet && GetCurrentDataSet()) {
        set = GetCurrentDataSet();
        set->ClearAllData();
    } else {
        auto *created = new ZDataSet(runId, number, group, true, ZData::IndependentVariableType::Time,
                                     ZDataRepository::CreateIntervalDataStorage(period),
                                     ZDataRepository::CreateIntervalDataStorage(period), this);
        AddDataSetToList(created);
        SetCurrentDataSet(created);
        set = created;
    }
    set->SetStopTime(stopTime);
    // Marked last before the timer starts, so that the time spent preparing the set is not
    // counted.
    BeginCounting();
    if (mUsesTimer)
        StartTimer();
}

void ZClockTimerBase::ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) {
    if (mCollecting.exchange(true))
        return;
    if (mUsesTimer)
        SetTimerIntervalFor(GetSamplePeriod());
    // A clock with a single set starts it afresh and sets the recording mode itself; otherwise the
    // base class takes up the run again.
    if (mSingleDataSet) {
        SetRecordingMode(mode);
        if (ZDataSet *set = GetCurrentDataSet())
            set->ClearAllData();
    } else {
        ZDataMeasurement::ResumeCollectingData(runId, mode);
    }
    // Moves the last tick up to the present, so the pause before resuming is not counted.
    BeginCounting();
    if (mUsesTimer)
        StartTimer();
}

void ZClockTimerBase::StopCollectingData(double stopTime) {
    StopTimer();
    mCollecting = false;
    // The stop time has to be set before the current set is let go below.
    if (ZDataSet *set = GetCurrentDataSet())
        set->SetStopTime(stopTime);
    // A tick that still arrives afterwards finds no current set, and AddTimeValues returns at
    // once.
    if (!mSingleDataSet)
        SetCurrentDataSet(nullptr);
    ZDataMeasurement::StopCollectingData(stopTime);
}

// ---- the clock ----

ZDataValue ZClockTimerBase::GetLastStoredTimeValue() const {
    // An empty value stands for no current set as well as for a failed read; callers take it to
    // mean that nothing is stored yet.
    ZDataValue last;
    ZDataSet *set = GetCurrentDataSet();
    if (!set || set->_GetCurrentDataValue(last, true) != ZData::DataError::NoError)
        last.SetEmpty();
    return last;
}

// Adds the whole periods passed since the last tick. With period 0.5, scale 1, first time 0 and 3
// rows stored, 1300 ms give n = 2 and the end value (2 + 3 - 1) * 0.5 = 2.0; the last tick moves
// on by 1000 ms and 300 ms remain.
void ZClockTimerBase::AddTimeValues(qint64 nowMs) {
    ZDataSet *set = GetCurrentDataSet();
    if (!set)
        return;
    bool changed = false;
    ZDataValue t;
    {
        std::scoped_lock lock(mClockMutex);
        const double period = mSamplePeriod;
        if (!IsUsablePeriod(period))
            return;
        // In doubles: ticks far apart cannot overflow.
        const double elapsed = std::trunc((double(nowMs) - double(mLastTick)) * mTimeScale) / sMSConversion;
        // Negated so that NaN waits too, as does a negative span while the last tick lies in the
        // future.
        if (!(elapsed >= period))
            return; // wait for a whole period
        const ZDataValue first = mFirstTimeValue;
        const ZDataValue last = GetLastStoredTimeValue();
        const double n = std::floor(elapsed / period);
        const double size = set->_GetDataSize(true);
        t = (n + size - 1.0) * period + first.GetNumber();
        // The result is not needed: if the stop time pulls t back to the last stored time, the
        // comparison below stores nothing.
        CheckStopTime(t);
        if (!last.IsEmpty()) {
            if (t.GetNumber() > last.GetNumber()) {
                set->_SetReceiverIntervalStorageEndValue(t, set->GetPreviewFlag(), true);
                changed = true;
            }
        } else {
            // An empty set has no start yet, so the first time goes in along with the end.
            set->_SetReceiverIntervalStorageEndValue(first, t, set->GetPreviewFlag(), true);
            changed = true;
        }
        // Whole periods only: the remainder counts at the next tick.
        const double advance = std::trunc(n * period / mTimeScale * sMSConversion);
        // Keeps the conversion and the sum within a 64-bit integer. If they do not fit, the clock
        // goes on from now and the remainder is dropped.
        const bool fits = std::fabs(advance) < 1e15 && std::fabs(double(mLastTick) + advance) < 9.0e18;
        mLastTick = fits ? mLastTick + qint64(advance) : nowMs;
    }
    // Reported outside the lock, so a handler can call back into the clock's locking methods.
    if (changed)
        NotifyCurrentTimeValueUpdated(t);
}

// Sets the clock to a time given from outside. An empty set is filled from the first time up to
// it, a later time extends the set, and an earlier one shortens it in replay or holds the clock
// otherwise. If storing or deleting fails, it returns without a notification.
void ZClockTimerBase::SetCurrentTimeValue(const ZDataValue &time, bool replaying) {
    ZDataSet *set = GetCurrentDataSet();
    if (!set || !time.IsComparable() || !std::isfinite(time.GetNumber()))
        return;
    ZDataValue t = time;
    ZDataValue current;
    {
        std::scoped_lock lock(mClockMutex);
        const ZDataValue last = GetLastStoredTimeValue();
        const qint64 now = mNow ? mNow() : SteadyNow();
        // Once the stop time is reached, a time no later than the last stored one, within the
        // epsilon, changes nothing.
        if (!last.IsEmpty() && CheckStopTime(t) &&
            ZDoubleHelper::Compare(t.GetNumber(), last.GetNumber(), ZData::MaxMeasurementEpsilon) <= 0)
            return;
        if (last.IsEmpty()) {
            if (set->_SetReceiverIntervalStorageEndValue(mFirstTimeValue, t, false, true) != ZData::DataError::NoError)
                return;
        } else if (t.GetNumber() > last.GetNumber()) {
            if (set->_SetReceiverIntervalStorageEndValue(t, false, true) != ZData::DataError::NoError)
                return;
        } else if (t.GetNumber() < last.GetNumber()) {
            // With 5.0 stored and 4.75 given, the last tick is put 250 ms ahead, so recorded times
            // are not taken back.
            if (!replaying) {
                // The clock waits until it catches up.
                mLastTick = now + Milliseconds(last.GetNumber() - t.GetNumber());
                return;
            }
            const unsigned index = set->GetMaxIndexOfAnyTime(t);
            const unsigned size = set->_GetDataSize(true);
            // A time before every stored one (the replay's start lies a period before the first
            // recorded time) empties the clock, as going to the beginning does; keeping the rows
            // would leave the replay where it was.
            ZDataValue first;
            const bool beforeFirst = index == ZDataSet::sNoIndex && size > 0 &&
                                     set->_GetDataAtIndex(0, first, true) == ZData::DataError::NoError &&
                                     first.IsComparable() && t.GetNumber() < first.GetNumber();
            // If index 2 of 4 rows is found, keep is 3 and row 3 is deleted. When no index is
            // found for another reason than an early time, all rows stay.
            const unsigned keep = beforeFirst ? 0 : index == ZDataSet::sNoIndex ? size : index + 1;
            if (keep < size) {
                ExperimentUID transaction;
                if (set->_DeleteDataRange(transaction, keep, size - 1, false, true) != ZData::DataError::NoError)
                    return;
            }
            // No row is left to read back, so the requested time itself is reported.
            if (keep == 0) {
                mLastTick = now;
                current = t;
            }
        }
        // Otherwise the stored value is reported, which can differ from the requested time because
        // rows lie on the period grid.
        if (current.IsEmpty() && set->_GetCurrentDataValue(current, true) != ZData::DataError::NoError)
            return;
        mLastTick = now;
    }
    NotifyCurrentTimeValueUpdated(current);
}

// ---- replay ----

void ZClockTimerBase::StartDataReplay(const ExperimentUID &runId, ZData::IDataReplayControl *) {
    // The clock's own set is the replay clock: it does not follow the control.
    if (!mSingleDataSet)
        SetCurrentDataSet(GetDataSet(runId));
    SetReplayingFlag(true);
}

// The run's set was current only for the replay and is let go; a clock's single set stays.
void ZClockTimerBase::StopDataReplay() {
    SetReplayingFlag(false);
    if (!mSingleDataSet)
        SetCurrentDataSet(nullptr);
}

void ZClockTimerBase::GetDefaultDataRange(ZDataValue &min, ZDataValue &max) const {
    min = 0.0;
    max = 10.0;
}

// ---- XML ----

void ZClockTimerBase::WritePeriod(QDomElement &element, double period) {
    DomUtils::WriteBool(element, sPeriodIsDouble, true);
    // The shortest text that reads back as the same double.
    DomUtils::WriteDouble(element, sPeriod, period);
}

bool ZClockTimerBase::ReadPeriod(const QDomElement &element, double &period) {
    bool isDouble = false;
    DomUtils::ReadBool(element, sPeriodIsDouble, isDouble);
    const QString text = element.attribute(sPeriod);
    bool ok = false;
    double read = 0.0;
    if (isDouble) {
        read = text.toDouble(&ok);
    } else {
        // Documents that stored whole milliseconds.
        const qulonglong ms = text.toULongLong(&ok);
        read = double(ms) / sMSConversion;
    }
    // A missing attribute fails the conversion and is refused here as well.
    if (!ok || !IsUsablePeriod(read)) {
        qWarning() << "ZClockTimerBase::Open: refused period" << text;
        return false;
    }
    period = read;
    return true;
}

void ZClockTimerBase::Save(QDomElement &element) {
    WritePeriod(element, GetSamplePeriod());
    ZDataMeasurement::Save(element);
}

void ZClockTimerBase::Open(QDomElement &element) {
    ZDataMeasurement::Open(element);
    double period = 0.0;
    // When the stored period is refused, the clock keeps the one it had.
    if (ReadPeriod(element, period))
        StorePeriod(period);
}
