// Preview and replay of ZDataSet: preview values (attribute 0x400) are kept from a start time on or
// one by one, or deleted; replay limits what readers see to the values up to the replay time.

#include "data/storage/ZDataSet.h"

#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataReplayControl.h"
#include "data/measurements/IDataSetContainer.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/timers/ZTimer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace ZData::DataError;
using Action = ZData::DataValueChangeAction::Enum;

namespace {

using TimerDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZTimer &, ZTimerElapsedEventArgs &>;
using ReplayDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataReplayControl &,
                                       ZData::ZDataReplayTimeUpdatedEventArgs &>;

// Keep starts are put on a grid ten times finer than the comparison tolerance, so that the same
// start always selects the same first kept value.
constexpr double sKeepStartGrid = ZData::MaxMeasurementEpsilon / 10.0;

// The start truncated toward zero to the grid. A start that is on the grid already stays as it
// is: its quotient may fall a rounding error short of the whole number (1.7 gives 16999999999.99),
// and truncating that would move the start a whole grid step down.
double OnKeepStartGrid(double keepStart) {
    // The quotient counts grid steps. Close to a whole number, the start counts as lying on the
    // grid and is returned untouched, so a second pass through here does not move it either.
    const double steps = keepStart / sKeepStartGrid;
    // An infinite or NaN start, or one whose quotient overflows, cannot be put on a grid and is
    // handed back unchanged.
    if (!std::isfinite(steps))
        return keepStart;
    const double nearest = std::nearbyint(steps);
    // Two limits apply because the rounding error of the quotient grows with its size. Up to 1e12
    // steps the fixed 0.001 of a step is the larger one; beyond that the relative part takes over,
    // for example 0.01 at 1e13 steps.
    if (std::fabs(steps - nearest) <= std::max(1e-3, std::fabs(steps) * 1e-15))
        return keepStart;
    // A start of 12.7 steps becomes 12 steps, and one of -12.7 steps becomes -12.
    return std::trunc(steps) * sKeepStartGrid;
}

bool IsValidNumber(const ZDataValue &value) {
    return !value.IsEmpty() && !value.IsImaginary() && ZDoubleHelper::IsValid(value.GetNumber());
}

// The smaller (or larger) of two indexes of which either may be none.
template <typename Pick> unsigned Either(unsigned a, unsigned b, Pick pick) {
    // The marker for none is an ordinary unsigned number, so it has to be sorted out before the
    // two are compared: Larger(sNoIndex, 5) must give 5. If both are none, the result is none.
    if (a == ZDataSet::sNoIndex)
        return b;
    if (b == ZDataSet::sNoIndex)
        return a;
    return pick(a, b);
}

unsigned Smaller(unsigned a, unsigned b) {
    return Either(a, b, [](unsigned x, unsigned y) { return std::min(x, y); });
}

unsigned Larger(unsigned a, unsigned b) {
    return Either(a, b, [](unsigned x, unsigned y) { return std::max(x, y); });
}

} // namespace

// ---- preview ----

void ZDataSet::StartKeepingAllData(double keepStart, double leadTime) {
    {
        // A new request replaces one that is still waiting, together with the pending stop time
        // that one may have carried. The lock ends with this block, before the task below raises
        // its change events.
        ZWriteLocker lock(mLock);
        mKeepRequest = std::make_unique<KeepRequest>();
        mKeepRequest->mKeepStart = OnKeepStartGrid(keepStart);
        mKeepRequest->mLeadTime = leadTime;
    }
    // The first try is made at once, so data that has already reached the keep point needs no
    // timer.
    DoDeletePreviewDataTask();
    if (!IsKeepPending())
        return;
    // The data has yet to reach the keep point: retry at every pass of this thread's event loop.
    if (!mPreviewDeletionTimer) {
        // The timer is created and connected once; later requests just start it again, so the
        // delegate is not added twice.
        mPreviewDeletionTimer = std::make_unique<ZTimer>(TimerRepeat::Repeat);
        mPreviewDeletionTimer->SetInterval(0);
        mPreviewDeletionTimer->Elapsed.AddDelegate(TimerDelegate(this, &ZDataSet::OnDeletePreviewDataTimer));
    }
    mPreviewDeletionTimer->Start();
}

void ZDataSet::OnDeletePreviewDataTimer(ZTimer &, ZTimerElapsedEventArgs &) {
    DoDeletePreviewDataTask();
}

bool ZDataSet::IsKeepPending() const {
    ZReadLocker lock(mLock);
    return mKeepRequest != nullptr;
}

// One attempt at the keep request: find the keep point in the last segment, shift the axis so that
// the keep start becomes zero, delete what lies before the keep point and turn the rest into kept
// values. Returning early leaves the request in place for the next timer pass.
void ZDataSet::DoDeletePreviewDataTask() {
    bool kept = false;
    bool wasEmpty = false;
    unsigned eventEnd = sNoIndex;
    double pendingStop = 0.0;
    {
        ZWriteLocker lock(mLock);
        // The request may have been withdrawn by DeleteAllPreviewData since the timer was started.
        // There is nothing left to wait for, so the timer stops.
        if (!mKeepRequest) {
            lock.Unlock();
            if (mPreviewDeletionTimer)
                mPreviewDeletionTimer->Stop();
            return;
        }
        ZDataSegment *last = LastSegment();
        if (!last)
            return;
        // Noted before the segment is changed, because it decides further down which notice goes
        // out when nothing could be kept.
        wasEmpty = last->GetDependentStorage()->GetDataSize() == 0;
        const double keepStart = mKeepRequest->mKeepStart;
        const double leadTime = mKeepRequest->mLeadTime;
        // The lead time keeps some values from before the start: start 5 with lead 2 gives keep
        // point 3. A lead as long as the start or longer gives 0, so the keep point does not fall
        // below zero there.
        const double keepPoint = leadTime < keepStart ? keepStart - leadTime : 0.0;
        const unsigned found =
            last->GetIndependentStorage()->GetNearestIndexOfAnyData(ZDataValue(keepPoint), true, true);
        if (found == sNoIndex)
            return; // the data has yet to reach the keep point; the timer tries again

        // A keep start of 5 gives an offset of -5: the value at 5 moves to 0 and a lead value at 3
        // moves to -2. GetAbsoluteDataTime subtracts the same offset to get back. A start within
        // the tolerance of zero gives exactly 0.
        mTimeZeroOffset =
            ZDoubleHelper::Compare(keepStart, 0.0, ZData::MaxMeasurementEpsilon) != 0 ? -keepStart : 0.0;
        mPreviewFlag = 0;
        const unsigned start = static_cast<unsigned>(std::max(last->GetStartIndex(), 0));
        // The storage counts from 0 within its segment, while the segment's own methods take
        // indexes of the whole set, so the segment's start is added.
        const unsigned index = start + found;
        ZDataValue at;
        // The value read is not used; the read shows that the index really holds a value before
        // anything is shifted or deleted.
        if (last->GetIndependentVarAtIndex(index, at) == NoError) {
            last->OffsetIndependentValues(mTimeZeroOffset);
            ZData::IDataMeasurement *measurement = mContainer ? mContainer->_GetDataMeasurement() : nullptr;
            // The dependent values of a time measurement are shifted by the same amount as the
            // axis, so the two stay in step.
            if (measurement && measurement->GetGenericMeasurementType() == ZData::GenericMeasurementType::Time)
                last->OffsetDependentValues(mTimeZeroOffset);
            // Both ends are included: start 0 and index 30 delete 0 to 29. When the keep point is
            // the first value there is nothing to delete, and with index 0 the subtraction would
            // wrap round.
            const ZData::DataError::Enum deleted = index > start ? last->DeleteDataRange(start, index - 1) : NoError;
            if (deleted == NoError) {
                unsigned first = sNoIndex;
                unsigned lastConverted = sNoIndex;
                // Converting comes after the deletion, so the indexes it returns are those of the
                // values that remain.
                last->ConvertAllPreviewDataToKeptData(first, lastConverted);
                // The deletion shortened the segment. Its indexes must be put right before the end
                // index is read for the notice.
                AdjustSegmentIndexes();
                eventEnd = Larger(last->GetEndIndex(), lastConverted);
                kept = true;
            } else {
                qDebug() << "ZDataSet::DoDeletePreviewDataTask: cannot delete the values before the keep point"
                         << ZData::DataError::ToString(deleted);
            }
        }
        // The stop time lives in the request, so it is copied out before the request goes. The
        // request also ends when the deletion failed; it is not tried again.
        pendingStop = mKeepRequest->mPendingStopTime;
        mKeepRequest.reset();
    }
    if (mPreviewDeletionTimer)
        mPreviewDeletionTimer->Stop();
    // The replay limit is brought up to date before the notices, so that listeners who read back
    // at once meet the new size.
    ReevaluateReplayDataSize();
    // Listeners learn of the re-based values before a pending stop time cuts them, so that each
    // notice names indexes that exist when it arrives.
    if (kept) {
        ZData::ZDataChangedEventArgs args(0, eventEnd, Action::Modified, true, true);
        RaiseDataChanged(args);
    } else if (wasEmpty) {
        // An empty segment has no index range to report, yet the request has ended and the offset
        // has been set, so the notice covers the whole set.
        ZData::ZDataChangedEventArgs args(ZData::ZDataChangedEventArgs::sWholeSet,
                                          ZData::ZDataChangedEventArgs::sWholeSet, Action::Attribute_Preview, true,
                                          true);
        RaiseDataChanged(args);
    }
    // Zero stands for no pending stop time.
    if (pendingStop != 0.0)
        SetStopTime(pendingStop);
}

// Replaces the block of preview values by one kept value, the latest, stored at index with x as
// its independent value. Called again with the preview block already gone, it works from the copy
// saved by the call before.
ZData::DataError::Enum ZDataSet::KeepCurrentPreviewValue(unsigned index, ZDataValue &x) {
    unsigned removedFirst = sNoIndex;
    unsigned removedLast = sNoIndex;
    ZDataValue y;
    ZData::DataError::Enum result = NoError;
    {
        ZWriteLocker lock(mLock);
        const unsigned size = FullSize();
        ZDataSegment *last = LastSegment();
        if (size == 0 || !last)
            return InvalidIndex;
        ZDataSegment *holder = FindSegment(size - 1);
        if (!holder)
            return InvalidIndex;
        // The latest value must be read before the preview values are deleted below, since it is
        // normally one of them.
        result = holder->GetDataAtIndex(size - 1, y);
        if (result != NoError)
            return result;
        // If the last stored value is not a preview value, the block has been removed already, and
        // the saved copy takes its place.
        if (!y.HasAttributes(ZData::DataValueAttribute::Preview))
            y = mCurrentPreviewValue;
        holder->DeleteAllPreviewData(removedFirst, removedLast);
        y.ClearAttributes(ZData::DataValueAttribute::Preview);
        // x belongs to the caller, who therefore gets it back without the preview attribute.
        x.ClearAttributes(ZData::DataValueAttribute::Preview);
        mKeepFromValue = x;
        // The segments must have correct indexes again before one is looked up, because the
        // deletion may have shortened the run.
        AdjustSegmentIndexes();
        // An index that still holds a value is overwritten; one that belongs to no segment is
        // inserted through the last segment.
        if (ZDataSegment *target = FindSegment(index))
            result = target->ModifyDataAtIndex(index, x, y);
        else
            result = last->InsertDataAtIndex(index, x, y);
        AdjustSegmentIndexes();
        if (result == NoError) {
            // The copy carries the preview attribute again, so that the next call and
            // GetCurrentPreviewDataValue can still offer it as the current preview value.
            mCurrentPreviewValue = y;
            mCurrentPreviewValue.SetAttributes(ZData::DataValueAttribute::Preview);
        }
    }
    ReevaluateReplayDataSize();
    if (result != NoError)
        return result;
    // The notice spans the removed values and the written one: 10 to 14 removed and index 10
    // written give 10 to 14. If nothing was removed, both ends are index.
    RaiseDataChanged(Smaller(removedFirst, index), Larger(removedLast, index), Action::Modified, true);
    return NoError;
}

void ZDataSet::DeleteAllPreviewData() {
    unsigned first = sNoIndex;
    unsigned last = sNoIndex;
    {
        ZWriteLocker lock(mLock);
        // Dropping the request also cancels the keep that is waiting for data, with its pending
        // stop time.
        mKeepRequest.reset();
        mKeepFromValue.SetEmpty();
        if (ZDataSegment *segment = LastSegment()) {
            segment->DeleteAllPreviewData(first, last);
            AdjustSegmentIndexes();
        }
    }
    if (mPreviewDeletionTimer)
        mPreviewDeletionTimer->Stop();
    ReevaluateReplayDataSize();
    if (first != sNoIndex)
        RaiseDataChanged(first, last, Action::Deleted, true);
}

// Keeps the preview values where they are and removes their preview mark, without moving the time
// zero or deleting anything.
void ZDataSet::ClearAllPreviewAttributes() {
    unsigned first = sNoIndex;
    unsigned last = sNoIndex;
    {
        ZWriteLocker lock(mLock);
        if (ZDataSegment *segment = LastSegment())
            segment->ConvertAllPreviewDataToKeptData(first, last);
    }
    const bool switching = mContainer && mContainer->_IsSwitchingFromPreStartMode();
    if (first != sNoIndex) {
        ZData::ZDataChangedEventArgs args(first, last, Action::Attribute_Preview, true, switching);
        RaiseDataChanged(args);
    } else if (switching) {
        // Nothing was converted, but the container is leaving its pre-start mode, and listeners
        // have to hear of that even without changed indexes.
        ZData::ZDataChangedEventArgs args(ZData::ZDataChangedEventArgs::sWholeSet,
                                          ZData::ZDataChangedEventArgs::sWholeSet, Action::Attribute_Preview, true,
                                          true);
        RaiseDataChanged(args);
    }
}

// ---- replay ----

unsigned ZDataSet::ReplaySizeAt(const ZDataValue &t) const {
    // Full access is needed, or the old limit would cap the search for the new one. With times 0,
    // 1, 2, 3 a time of 2.5 finds index 2 and so a size of 3; a time before the first value gives
    // 0.
    const unsigned index = _GetIndexOfNearestIndependentValue(t, false, false, true);
    return index == sNoIndex ? 0 : index + 1;
}

unsigned ZDataSet::GetReplayDataSize() const {
    ZReadLocker lock(mLock);
    return mReplayDataSize;
}

void ZDataSet::StartDataReplay(ZData::IDataReplayControl *control) {
    if (!control || mType != ZData::IndependentVariableType::Time)
        return;
    {
        ZWriteLocker lock(mLock);
        if (mReplayActive)
            return;
        mReplayControl = control;
        mReplayActive = true;
        mSecondCollectionFlag = true;
        // A replay begins with all values visible and the replay time at the last of them; the
        // first time update then sets the limit.
        mReplayDataSize = FullSize();
        if (mReplayDataSize > 0) {
            ZDataValue last;
            if (_GetIndependentValueAtIndex(mReplayDataSize - 1, last, true) == NoError)
                mReplayTime = last;
        }
    }
    control->ReplayTimeUpdatedEvent.AddDelegate(ReplayDelegate(this, &ZDataSet::OnReplayTimeUpdated));
}

// Works out the new limit and reports the difference from the old one as a single notice. Deleted
// and Appended speak of what readers can see; the stored values are not touched.
void ZDataSet::OnReplayTimeUpdated(ZData::IDataReplayControl &, ZData::ZDataReplayTimeUpdatedEventArgs &args) {
    const ZDataValue t = args.GetTime();
    quint32 begin = 0;
    quint32 end = 0;
    Action action = Action::Undefined;
    {
        ZWriteLocker lock(mLock);
        if (!mReplayActive)
            return;
        mReplayTime = t;
        const unsigned size = FullSize();
        const unsigned old = mReplayDataSize;
        ZDataValue first;
        ZDataValue lastTime;
        // An empty set has neither end, and size - 1 would wrap round.
        const ZDataSegment *head = size > 0 ? FindSegment(0) : nullptr;
        const ZDataSegment *tail = size > 0 ? FindSegment(size - 1) : nullptr;
        const bool haveFirst = head && head->GetIndependentVarAtIndex(0, first) == NoError && IsValidNumber(first);
        const bool haveLast =
            tail && tail->GetIndependentVarAtIndex(size - 1, lastTime) == NoError && IsValidNumber(lastTime);
        // Before the first value nothing is visible. A time within the tolerance of the first
        // value counts as having reached it.
        if (haveFirst && ZDoubleHelper::Compare(t.GetNumber(), first.GetNumber(), ZData::MaxMeasurementEpsilon) < 0) {
            if (old == 0)
                return;
            mReplayDataSize = 0;
            begin = 0;
            end = old - 1;
            action = Action::Deleted;
        } else if (old < size && haveLast &&
                   ZDoubleHelper::Compare(t.GetNumber(), lastTime.GetNumber(), ZData::MaxMeasurementEpsilon) > 0) {
            mReplayDataSize = size;
            begin = old;
            end = size - 1;
            action = Action::Appended;
        } else {
            // Take values at 0 to 9 with four of them visible. Time 6.5 finds index 6, so the size
            // becomes 7 and 4 to 6 are appended. Time 2 finds index 2, so the size becomes 3 and
            // index 3 is deleted.
            const unsigned index = _GetIndexOfNearestIndependentValue(t, false, true, true);
            if (index == sNoIndex)
                return;
            if (index + 1 < old) {
                mReplayDataSize = index + 1;
                begin = index + 1;
                end = old - 1;
                action = Action::Deleted;
            } else if (index < old) {
                // The index found is the last visible one already, so the limit stays and no
                // notice is due.
                return;
            } else {
                mReplayDataSize = index + 1;
                begin = old;
                end = index;
                action = Action::Appended;
            }
        }
    }
    ZData::ZDataChangedEventArgs changed(begin, end, action, false, false, false, true);
    RaiseDataChanged(changed);
}

void ZDataSet::StopDataReplay() {
    ZData::IDataReplayControl *control = nullptr;
    unsigned size = 0;
    unsigned old = 0;
    {
        ZWriteLocker lock(mLock);
        if (!mReplayActive)
            return;
        // The control is taken out under the lock and unsubscribed after it, just as
        // StartDataReplay subscribes after its lock has ended.
        control = mReplayControl;
        mReplayControl = nullptr;
        size = FullSize();
        old = mReplayDataSize;
        mReplayActive = false;
        mSecondCollectionFlag = false;
        mReplayTime.SetEmpty();
        mReplayDataSize = 0;
    }
    if (control)
        control->ReplayTimeUpdatedEvent.RemoveDelegate(ReplayDelegate(this, &ZDataSet::OnReplayTimeUpdated));
    // What the limit had hidden becomes visible: a limit of 7 in a set of 10 is reported as 7 to 9
    // appended.
    if (old < size) {
        ZData::ZDataChangedEventArgs changed(old, size - 1, Action::Appended, false, false, false, true);
        RaiseDataChanged(changed);
    }
}

void ZDataSet::UpdateReplayTime() {
    {
        ZWriteLocker lock(mLock);
        if (!mReplayActive)
            return;
        mReplayTime.SetEmpty();
    }
    ReevaluateReplayDataSize();
}
