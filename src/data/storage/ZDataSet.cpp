/*
 * Keeps one set of measured data as a list of segments laid end to end on a single data-set index,
 * fills it from a device stream and tells listeners what changed. mSegments owns the segments, and
 * its last one is active: new data goes there. mCompletedSegment is a plain pointer to the active
 * segment or, while frames are double-buffered, to the one mDetachedCompleted owns. mLock guards
 * the list; helpers such as FullSize and AdjustSegmentIndexes take no lock and work under their
 * caller's. Code that removes or swaps segments must leave the start indexes and mCompletedSegment
 * valid. Methods that report a change note its index range under mLock and raise the event after
 * releasing it.
 */
#include "data/storage/ZDataSet.h"

#include "data/analysis/ZDataStats.h"

#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSetContainer.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIntervalCache.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/timers/ZTimer.h"
#include "hardware/sensors/IDataStreamProvider.h"

#include <QDebug>

#include <algorithm>

using namespace ZData::DataError;
using Action = ZData::DataValueChangeAction::Enum;

namespace {

using ParameterDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &>;
using NewDataDelegate =
    ZTwoArgDelegate<ZDataSet, ZDataSet, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>;
using BurstDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, Quorv::IQuorv &, Quorv::MeasurementEventArgs &>;

// Present, real, within the attribute range and not NaN: a value that bounds device points.
bool IsUsableNumber(const ZDataValue &value) {
    // An emptied keep-from value fails here, which is how DisconnectFromProvider turns off the
    // lower time bound of OnNewData.
    return !value.IsEmpty() && !value.IsImaginary() && value.GetFlags() <= 0x0FFFFFFFu &&
           !ZDoubleHelper::IsNan(value.GetNumber());
}

} // namespace

// ---- construction ----

ZDataSet::ZDataSet(const ExperimentUID &id, const unsigned int &groupNumber,
                   ZData::DataParameter::DataGroup::Enum group, bool readOnly,
                   ZData::IndependentVariableType::Enum type, std::unique_ptr<IDataStorage> independent,
                   std::unique_ptr<IDataStorage> dependent, IDataSetContainer *container) {
    CommonConstruction(id, groupNumber, group, readOnly, type, container);
    // The constructor takes the independent storage first, but a segment takes the dependent one
    // first, so the two change places here.
    std::unique_ptr<ZDataSegment> segment = CreateSegment(std::move(dependent), std::move(independent));
    // The raw pointer is taken before the move; it stays valid because moving the unique_ptr into
    // the list does not move the segment itself.
    mCompletedSegment = segment.get();
    mSegments.push_back(std::move(segment));
    // A set that belongs to a group can be renamed through the run parameters, so it listens there
    // and passes the change on as NameChanged.
    if (group != sNoGroup) {
        if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
            control->DataGroupParameterValueChangedEvent.AddDelegate(
                ParameterDelegate(this, &ZDataSet::OnRunParameterValueChanged));
    }
}

// Makes a set without a segment and without a run-parameter subscription, so FirstSegment and
// LastSegment return null until AddNewSegment, ReplaceStorage or CopyDataSet supplies one.
ZDataSet::ZDataSet(IDataSetContainer *container) {
    CommonConstruction(ZData::NullSetID, 0, ZData::DataParameter::DataGroup::Enum(sNoGroup), true,
                       ZData::IndependentVariableType::Enum(0), container);
}

void ZDataSet::CommonConstruction(const ExperimentUID &id, unsigned groupNumber,
                                  ZData::DataParameter::DataGroup::Enum group, bool readOnly,
                                  ZData::IndependentVariableType::Enum type, IDataSetContainer *container) {
    mID = id;
    mDataGroupNumber = groupNumber;
    mDataGroup = group;
    mContainer = container;
    mType = type;
    mReadOnly = readOnly;
    mTimeZeroOffset = 0.0;
    // OnNewData compares each point's time with this bound from the first block on, so it starts
    // at the maximum until SetStopTime lowers it.
    mStopTime = ZData::MaxTimeValue;
}

ZDataSet::~ZDataSet() {
    // Raised before anything is torn down, so that listeners still find the ID and the data in
    // place.
    if (DataSetDeleted.GetDelegateCount() > 0) {
        ZData::ZDataSetDeletedEventArgs args(mID, this, false);
        DataSetDeleted.Raise(*this, args);
    }
    // Has to come before the segments go, because OnNewData appends to the active one from the
    // provider's event.
    DisconnectFromProvider();
    mDetachedCompleted.reset();
    // It may point at the detached frame just freed or at a segment about to be freed, so it is
    // cleared between the two.
    mCompletedSegment = nullptr;
    // From the front, as they were listed.
    for (std::unique_ptr<ZDataSegment> &segment : mSegments)
        segment.reset();
    mSegments.clear();
    mID = ZData::NullSetID;
    while (!mTransactions.empty())
        mTransactions.pop_back();
    mSymbol.reset();
}

// ---- segments ----

ZDataSegment *ZDataSet::FirstSegment() const {
    return mSegments.empty() ? nullptr : mSegments.front().get();
}

ZDataSegment *ZDataSet::LastSegment() const {
    return mSegments.empty() ? nullptr : mSegments.back().get();
}

int ZDataSet::IndexOfSegment(const ZDataSegment *segment) const {
    for (std::size_t i = 0; i < mSegments.size(); ++i) {
        if (mSegments[i].get() == segment)
            return static_cast<int>(i);
    }
    return -1;
}

// Removes the segment from the list and hands over its ownership. The position must be valid.
// Neither mCompletedSegment nor the start indexes of later segments are updated, so the caller has
// to do that; a caller that drops the result destroys the segment.
std::unique_ptr<ZDataSegment> ZDataSet::TakeSegment(int position) {
    std::unique_ptr<ZDataSegment> segment = std::move(mSegments[static_cast<std::size_t>(position)]);
    mSegments.erase(mSegments.begin() + position);
    return segment;
}

int ZDataSet::GetNumberOfSegments() const {
    ZReadLocker lock(mLock);
    return static_cast<int>(mSegments.size());
}

// Adds up the listed segments only; a frame kept aside in mDetachedCompleted does not count. The
// caller holds the lock.
unsigned ZDataSet::FullSize() const {
    quint64 size = 0;
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        if (const IDataStorage *dependent = segment->GetDependentStorage())
            size += dependent->GetDataSize();
    }
    // sNoIndex means "no index", so the total is capped one below it; the sum runs in 64 bits so
    // that it cannot wrap before this test.
    return size >= sNoIndex ? sNoIndex - 1 : static_cast<unsigned>(size);
}

// Wraps the storages in a segment placed right after the current last one, without listing it. If
// the last segment covers 0 to 99, the new one starts at 100.
std::unique_ptr<ZDataSegment> ZDataSet::CreateSegment(std::unique_ptr<IDataStorage> dependent,
                                                      std::unique_ptr<IDataStorage> independent) {
    auto segment = std::make_unique<ZDataSegment>(std::move(dependent), std::move(independent), this);
    const ZDataSegment *last = LastSegment();
    // An empty last segment ends at -1, so the new one starts at 0 like the first.
    segment->SetStartIndex(last ? static_cast<qint32>(last->GetEndIndex() + 1) : 0);
    return segment;
}

void ZDataSet::AddNewSegment(std::unique_ptr<IDataStorage> dependent,
                             std::unique_ptr<IDataStorage> independent) {
    ZWriteLocker lock(mLock);
    std::unique_ptr<ZDataSegment> segment = CreateSegment(std::move(dependent), std::move(independent));
    mSegments.push_back(std::move(segment));
    // A frame buffer kept aside belongs to the segment that was active; resumed data starts afresh.
    mDetachedCompleted.reset();
    // The new segment becomes both active and complete, which ends double buffering until the next
    // StartDataFrame sets it up again.
    mCompletedSegment = LastSegment();
    AdjustSegmentIndexes();
}

// Builds a segment with storages of the same kinds and does not list it. A time axis held as an
// interval takes the container's present interval if that has changed since. Returns null when
// either storage cannot be made, which callers must handle.
std::unique_ptr<ZDataSegment> ZDataSet::CreateLikeSegment(const ZDataSegment *segment) {
    if (!segment)
        return nullptr;
    std::unique_ptr<IDataStorage> dependent =
        ZDataRepository::CreateDataStorageFromStorage(segment->GetDependentStorage());
    std::unique_ptr<IDataStorage> independent;
    const IDataStorage *from = segment->GetIndependentStorage();
    if (from && from->GetStorageType() == ZData::StorageType::IntervalCache && mContainer) {
        const double interval = mContainer->_GetRegularInterval();
        // Written as a negated equality so that a NaN interval counts as different. If no storage
        // can be made for the new interval, the code below falls back to one like the original.
        if (!(from->GetInterval() == interval))
            independent = ZDataRepository::CreateIntervalDataStorage(interval);
    }
    if (!independent)
        independent = ZDataRepository::CreateDataStorageFromStorage(from);
    if (!dependent || !independent) {
        qDebug() << "ZDataSet::CreateLikeSegment: cannot make storages like those of the segment";
        return nullptr;
    }
    return CreateSegment(std::move(dependent), std::move(independent));
}

void ZDataSet::DeleteTrailingEmptySegments() {
    ZWriteLocker lock(mLock);
    // Noted before the loop, since popping the last segment would leave mCompletedSegment
    // dangling. When the two differ, it points at the detached frame, which this loop does not
    // touch.
    const bool same = LastSegment() == mCompletedSegment;
    // One segment stays even if it is empty. Start indexes need no adjusting, because only
    // segments without values leave, and only from the end.
    while (mSegments.size() > 1 && LastSegment()->GetEndIndex() == sNoIndex)
        mSegments.pop_back();
    if (same)
        mCompletedSegment = LastSegment();
}

// Swaps the last segment for one built from the given storages and reports the change as one
// event. Null storages change nothing. Earlier segments stay as they are.
void ZDataSet::ReplaceStorage(std::unique_ptr<IDataStorage> dependent,
                              std::unique_ptr<IDataStorage> independent) {
    if (!dependent || !independent)
        return;
    quint32 begin = 0;
    quint32 end = 0;
    bool raise = false;
    Action action = ZData::DataValueChangeAction::Undefined;
    {
        ZWriteLocker lock(mLock);
        // Tells whether mCompletedSegment has to follow the replacement; it must be read before
        // TakeSegment removes the old segment.
        const bool same = LastSegment() == mCompletedSegment;
        unsigned oldStart = 0;
        unsigned oldEnd = sNoIndex;
        if (!mSegments.empty()) {
            std::unique_ptr<ZDataSegment> old = TakeSegment(static_cast<int>(mSegments.size()) - 1);
            oldStart = static_cast<unsigned>(std::max(old->GetStartIndex(), 0));
            oldEnd = old->GetEndIndex();
        }
        std::unique_ptr<ZDataSegment> segment = CreateSegment(std::move(dependent), std::move(independent));
        const unsigned newStart = static_cast<unsigned>(std::max(segment->GetStartIndex(), 0));
        const unsigned newEnd = segment->GetEndIndex();
        mSegments.push_back(std::move(segment));
        if (same)
            mCompletedSegment = LastSegment();
        const bool oldHolds = oldEnd != sNoIndex;
        const bool newHolds = newEnd != sNoIndex;
        begin = std::min(oldStart, newStart);
        // The reported range covers the old and the new extent, so that listeners also refresh
        // indexes that vanished. If 100 to 149 gives way to 20 values at 100 to 119, Modified is
        // reported for 100 to 149.
        if (oldHolds && newHolds) {
            action = ZData::DataValueChangeAction::Modified;
            end = std::max(oldEnd, newEnd);
        } else if (newHolds) {
            action = ZData::DataValueChangeAction::Appended;
            end = newEnd;
        } else if (oldHolds) {
            action = ZData::DataValueChangeAction::Deleted;
            end = oldEnd;
        }
        // Empty storages replacing an empty segment leave the action Undefined, and no event is
        // raised.
        raise = action != ZData::DataValueChangeAction::Undefined;
    }
    // Raised after the write lock is gone, so that a listener can call back into methods that take
    // mLock.
    if (raise)
        RaiseDataChanged(begin, end, action, GetRecordingMode() != ZData::RecordingMode::None);
}

// Replaces interval storages by ZDataCache copies, on either side of each segment. A segment whose
// conversion fails keeps its interval storage and the loop goes on, so a partial result is
// possible.
void ZDataSet::ConvertAllIntervalStorageToBufferedStorage() {
    for (std::unique_ptr<ZDataSegment> &segment : mSegments) {
        if (auto *interval = dynamic_cast<ZIntervalCache *>(segment->GetIndependentStorage())) {
            // The storage handed back by the replacement is dropped at once, which destroys the
            // object behind interval; do not use that pointer after this statement.
            if (std::unique_ptr<ZDataCache> cache = interval->ToDataCache())
                segment->ReplaceIndependentStorage(std::move(cache));
            else
                qWarning()
                    << "ZDataSet::ConvertAllIntervalStorageToBufferedStorage: cannot convert the time axis";
        }
        if (auto *interval = dynamic_cast<ZIntervalCache *>(segment->GetDependentStorage())) {
            if (std::unique_ptr<ZDataCache> cache = interval->ToDataCache())
                segment->ReplaceDependentStorage(std::move(cache));
            else
                qWarning()
                    << "ZDataSet::ConvertAllIntervalStorageToBufferedStorage: cannot convert the values";
        }
    }
}

// Drops empty segments wherever they stand, but stops at one so that the set keeps a place for new
// data. Segments without a dependent storage are kept.
void ZDataSet::CheckSegmentList() {
    for (std::size_t i = 0; i < mSegments.size() && mSegments.size() > 1;) {
        const IDataStorage *dependent = mSegments[i]->GetDependentStorage();
        if (dependent && dependent->GetDataSize() == 0) {
            TakeSegment(static_cast<int>(i));
            // The next segment has moved into position i, so i must not advance here.
            continue;
        }
        ++i;
    }
    // With a frame kept aside, mCompletedSegment points at that frame and must stay there.
    if (!mDetachedCompleted)
        mCompletedSegment = LastSegment();
    AdjustSegmentIndexes();
}

// Lays the segments end to end by their dependent sizes. Sizes 100, 0 and 50 give starts 0, 100
// and 100: an empty segment shares its start with the next one, and FindSegment passes over it.
void ZDataSet::AdjustSegmentIndexes() {
    qint64 next = 0;
    for (std::unique_ptr<ZDataSegment> &segment : mSegments) {
        segment->SetStartIndex(static_cast<qint32>(next));
        const IDataStorage *dependent = segment->GetDependentStorage();
        next += dependent ? dependent->GetDataSize() : 0;
    }
}

// Returns the segment that holds the index, or null for sNoIndex and for an index past the data.
// With segments at 0 to 99 and 100 to 149, index 100 finds the second and 150 finds none.
ZDataSegment *ZDataSet::FindSegment(unsigned index) const {
    if (index == sNoIndex)
        return nullptr;
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        const IDataStorage *dependent = segment->GetDependentStorage();
        if (!dependent || segment->GetStartIndex() < 0)
            continue;
        // Start plus size is computed in 64 bits, so that the upper bound cannot wrap around for a
        // very long segment.
        const quint64 start = static_cast<quint64>(segment->GetStartIndex());
        if (start <= index && index < start + dependent->GetDataSize())
            return segment.get();
    }
    return nullptr;
}

// Calls visit with each segment holding any index of first..last, in order, while it returns true.
template <class Visit>
void ZDataSet::VisitSegmentsInRange(unsigned first, unsigned last, Visit visit) const {
    // A reversed range or an end of sNoIndex counts as empty, so visit is not called at all.
    if (last < first || last == sNoIndex)
        return;
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        const unsigned end = segment->GetEndIndex();
        if (end == sNoIndex || segment->GetStartIndex() < 0)
            continue;
        // Stopping here relies on ascending start indexes, as AdjustSegmentIndexes leaves them.
        // For 120 to 160 over segments 0 to 99, 100 to 149 and 150 to 199, the first is passed
        // over and the other two are visited.
        if (static_cast<unsigned>(segment->GetStartIndex()) > last)
            break;
        if (end >= first && !visit(segment.get()))
            return;
    }
}

// Returns null both when no segment lies in the range and when more than one does; a caller cannot
// tell these cases apart.
ZDataSegment *ZDataSet::SoleSegmentInRange(unsigned first, unsigned last) const {
    ZDataSegment *sole = nullptr;
    bool several = false;
    VisitSegmentsInRange(first, last, [&](ZDataSegment *segment) {
        // On the second visit sole is already set, so several becomes true and the returned false
        // ends the walk early.
        several = sole != nullptr;
        sole = segment;
        return !several;
    });
    return several ? nullptr : sole;
}

void ZDataSet::GetSegmentRange(unsigned first, unsigned last, QList<ZDataSegment *> &segments) const {
    segments.clear();
    VisitSegmentsInRange(first, last, [&](ZDataSegment *segment) {
        segments.append(segment);
        return true;
    });
}

// Removes a segment that belongs to this set, either the detached frame or a listed one; an
// unknown segment is ignored. Except when it is the only one left, the segment is destroyed here,
// so the caller's reference is dead on return.
void ZDataSet::NotifyLinkedSegmentDeleted(ZDataSegment &segment) {
    ZWriteLocker lock(mLock);
    if (&segment == mDetachedCompleted.get()) {
        mDetachedCompleted.reset();
        mCompletedSegment = LastSegment();
        return;
    }
    const int position = IndexOfSegment(&segment);
    if (position < 0)
        return;
    // Read while the segment is still listed; after TakeSegment it could no longer be told whether
    // mCompletedSegment was the one removed.
    const bool same = LastSegment() == mCompletedSegment;
    if (mSegments.size() == 1) {
        // A set keeps one segment: the only one is emptied instead.
        segment.ClearAllData();
        return;
    }
    const bool wasActive = LastSegment() == &segment;
    TakeSegment(position);
    if (wasActive && same)
        mCompletedSegment = LastSegment();
    AdjustSegmentIndexes();
}

// Returns -1 for text, 1 for other values and 0 when there is no storage. The first segment
// answers for the whole set.
int ZDataSet::GetDependentStorageType() const {
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    if (!first || !first->GetDependentStorage())
        return 0;
    return first->GetDependentStorage()->IsStringStorage() ? -1 : 1;
}

// ---- data stream and frames ----

void ZDataSet::ConnectToProvider(Quorv::IDataStreamProvider *provider) {
    if (!provider)
        return;
    // The former provider is let go before the new one's stream lock is taken, so the two stream
    // locks are not held together here. This also empties the preview and keep-from values.
    DisconnectFromProvider();
    auto streamLock = provider->StreamLock();
    mProvider = provider;
    // The event's address is kept so that DisconnectFromProvider can ask whether the subscription
    // still stands before it touches the provider itself.
    mProviderEvent = &provider->NewData;
    provider->NewData.AddDelegate(NewDataDelegate(this, &ZDataSet::OnNewData));
    provider->BurstStarted.AddDelegate(BurstDelegate(this, &ZDataSet::OnBurstStarted));
    provider->BurstDone.AddDelegate(BurstDelegate(this, &ZDataSet::OnBurstDone));
}

void ZDataSet::DisconnectFromProvider() {
    // A provider that went away first has already dropped our subscriptions with its events.
    if (mProvider && IsSubscribedTo(*mProviderEvent)) {
        // Held only for this block and released before mLock is taken below, so the two locks are
        // not nested here.
        auto streamLock = mProvider->StreamLock();
        mProvider->NewData.RemoveDelegate(NewDataDelegate(this, &ZDataSet::OnNewData));
        mProvider->BurstStarted.RemoveDelegate(BurstDelegate(this, &ZDataSet::OnBurstStarted));
        mProvider->BurstDone.RemoveDelegate(BurstDelegate(this, &ZDataSet::OnBurstDone));
    }
    mProvider = nullptr;
    mProviderEvent = nullptr;
    ZWriteLocker lock(mLock);
    mCurrentPreviewValue.SetEmpty();
    mKeepFromValue.SetEmpty();
}

// Appends the points of one block that lie within the time bounds to the active segment. With no
// offset, a keep-from time of 1 and a stop time of 4, times 0 to 5 lead to 2, 3 and 4 being
// stored: the lower bound is exclusive, the upper inclusive. Events and container calls wait until
// mLock is released.
void ZDataSet::OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
    const ZPointEx<double> *points = args.GetPoints();
    const qint32 count = args.GetCount();
    if (!points || count <= 0)
        return;
    unsigned previousEnd = sNoIndex;
    unsigned newEnd = sNoIndex;
    ZData::DataError::Enum result = NoError;
    bool tellStopTime = false;
    int skippedTimes = 0;
    {
        // The bounds (stop time, keep-from time, time-zero offset) change on other threads, so the
        // walk over the block runs under the same lock as the append.
        ZWriteLocker lock(mLock);
        ZDataSegment *active = LastSegment();
        if (!active)
            return;
        // The exchange clears the request as it reads it, so a requested interval is taken over
        // once, before the first points it applies to.
        if (mTakeIntervalAtNextData.exchange(false))
            TakeContainerInterval(*active);
        previousEnd = active->GetEndIndex();
        const bool keepFrom = IsUsableNumber(mKeepFromValue);
        const double keepFromTime = mKeepFromValue.GetNumber();
        // Chosen once per block under the lock, so a block is stored wholly as preview or wholly
        // as kept data even if SetPreviewFlag is called meanwhile.
        const unsigned attributes = mPreviewFlag ? ZData::DataValueAttribute::Preview : 0u;
        bool stopReached = false;
        // Accepted points are appended in runs of neighbours, so that a skipped point in the middle
        // of a block does not shift the ones after it.
        const ZPointEx<double> *runStart = points;
        int runLength = 0;
        // Writes the run gathered so far and resets its length. After a failed append later runs
        // are skipped, so that no points land behind a gap.
        auto flushRun = [&]() {
            if (runLength > 0 && result == NoError) {
                // Reads the points as a flat row of doubles, time then value, hence the step of 2.
                // This needs ZPointEx<double> to consist of exactly those two doubles without
                // padding.
                const double *begin = reinterpret_cast<const double *>(runStart);
                const double *end = reinterpret_cast<const double *>(runStart + runLength);
                result = active->AppendRawDataRange(begin, end, runLength, 2, attributes);
            }
            runLength = 0;
        };
        for (qint32 i = 0; i < count; ++i) {
            const double t = points[i].x + mTimeZeroOffset;
            bool accept = true;
            if (ZDoubleHelper::IsNan(t)) {
                // A device that cannot say when a point was taken gives no point to place.
                ++skippedTimes;
                accept = false;
            } else if (keepFrom &&
                       ZDoubleHelper::Compare(t, keepFromTime, ZData::MaxMeasurementEpsilon) <= 0) {
                accept = false;
            } else {
                const int toStop = ZDoubleHelper::Compare(t, mStopTime, ZData::MaxMeasurementEpsilon);
                if (toStop > 0) {
                    // Leaves the loop without flushing; the points accepted before this one are
                    // written by the flushRun after it.
                    stopReached = true;
                    break;
                }
                // A point exactly at the stop time is still stored, but it already counts as
                // having reached the stop.
                if (toStop == 0)
                    stopReached = true;
            }
            if (!accept) {
                flushRun();
                // The next run can begin at the following point at the earliest. If point 2 of 0
                // to 4 is refused, points 0 and 1 are flushed as one run and the next starts at 3.
                runStart = points + i + 1;
                continue;
            }
            ++runLength;
        }
        flushRun();
        newEnd = active->GetEndIndex();
        // mStopNotified is shared with NotifyStopTimeReached, so the container hears of the stop
        // once, whichever path notices it first.
        if (stopReached && !mStopNotified) {
            mStopNotified = true;
            tellStopTime = true;
        }
    }
    if (skippedTimes > 0)
        qDebug() << "ZDataSet::OnNewData: dropped" << skippedTimes << "points without a time";
    NotifyOverflow(result);
    // An empty segment has previousEnd equal to sNoIndex, and adding 1 wraps it to 0, the first
    // new index. Otherwise an end of 99 that grows to 109 reports 100 to 109. After a failed
    // append, whatever did go in is still reported.
    if (newEnd != sNoIndex && (previousEnd == sNoIndex || newEnd >= previousEnd + 1))
        RaiseDataChanged(previousEnd + 1, newEnd, ZData::DataValueChangeAction::Appended, true);
    if (tellStopTime && mContainer)
        mContainer->_NotifyReceivedStopTime();
}

void ZDataSet::OnBurstStarted(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) {
    StartDataFrame();
}

void ZDataSet::OnBurstDone(Quorv::IQuorv &, Quorv::MeasurementEventArgs &) {
    EndDataFrame();
}

// Does nothing unless the time axis is an interval storage and there is a container to ask. A
// refused interval is logged and leaves the axis unchanged.
void ZDataSet::TakeContainerInterval(ZDataSegment &active) {
    auto *interval = dynamic_cast<ZIntervalCache *>(active.GetIndependentStorage());
    if (!interval || !mContainer)
        return;
    const double wanted = mContainer->_GetRegularInterval();
    if (!(interval->GetInterval() == wanted) && !interval->SetInterval(wanted))
        qDebug() << "ZDataSet::TakeContainerInterval: unusable interval" << wanted;
}

// Prepares the active segment for a new frame. On the first frame it sets up a second buffer;
// later calls find the active segment and mCompletedSegment already apart and only clear the
// active one.
void ZDataSet::StartDataFrame() {
    {
        ZWriteLocker lock(mLock);
        ZDataSegment *active = LastSegment();
        if (!active)
            return;
        // Equality means no buffer is kept aside yet. The new, still empty one becomes the
        // complete frame, so until the first EndDataFrame the completed data is empty.
        if (active == mCompletedSegment) {
            std::unique_ptr<ZDataSegment> buffer = CreateLikeSegment(mCompletedSegment);
            if (buffer) {
                // CreateSegment placed the buffer after the last segment, but it stands outside
                // the list and counts its indexes from 0.
                buffer->SetStartIndex(0);
                mCompletedSegment = buffer.get();
                mDetachedCompleted = std::move(buffer);
            } else {
                qWarning()
                    << "ZDataSet::StartDataFrame: no second buffer; frames replace each other in place";
            }
        }
        TakeContainerInterval(*active);
        // Here the older frame, which the last swap put into the list, is thrown away; the
        // complete one lies in mDetachedCompleted and is not touched.
        active->ClearAllData();
        ++mFrameCounter;
    }
    RaiseUnderEventLock([this] {
        if (FrameBegin.GetDelegateCount() > 0)
            FrameBegin.Raise(*this);
    });
}

// While frames are double-buffered, the complete frame is kept aside and the active segment fills.
bool ZDataSet::IsDoubleBuffering() const {
    const ZDataSegment *active = LastSegment();
    return active && mDetachedCompleted && active != mCompletedSegment;
}

// Exchanges ownership without copying values: the detached frame becomes the last listed segment,
// and the one it displaces is returned. Afterwards mDetachedCompleted is empty and
// mCompletedSegment unchanged, so callers must set what they need. Call it only while
// IsDoubleBuffering holds.
std::unique_ptr<ZDataSegment> ZDataSet::SwapInCompletedFrame() {
    std::unique_ptr<ZDataSegment> filled = TakeSegment(static_cast<int>(mSegments.size()) - 1);
    mSegments.push_back(std::move(mDetachedCompleted));
    AdjustSegmentIndexes();
    return filled;
}

// Turns the frame just filled into the complete one and puts the former complete frame into the
// list for refilling. Without double buffering the segments stay as they are and only FrameEnd is
// raised.
void ZDataSet::EndDataFrame() {
    {
        ZWriteLocker lock(mLock);
        if (IsDoubleBuffering()) {
            std::unique_ptr<ZDataSegment> filled = SwapInCompletedFrame();
            filled->SetStartIndex(0);
            mCompletedSegment = filled.get();
            mDetachedCompleted = std::move(filled);
        }
    }
    RaiseUnderEventLock([this] {
        if (FrameEnd.GetDelegateCount() > 0)
            FrameEnd.Raise(*this);
    });
}

void ZDataSet::StopDoubleBuffering() {
    ZWriteLocker lock(mLock);
    if (!IsDoubleBuffering())
        return;
    // The frame being filled is unfinished: the last complete one takes its place.
    SwapInCompletedFrame();
    mCompletedSegment = LastSegment();
}

void ZDataSet::SetPreviewFlag(bool preview) {
    ZWriteLocker lock(mLock);
    mPreviewFlag = preview ? 1 : 0;
}

bool ZDataSet::GetPreviewFlag() const {
    ZReadLocker lock(mLock);
    return mPreviewFlag != 0;
}

// Sets the stop bound for coming points and, for a time axis, deletes the stored points that lie
// beyond it. With a keep pending during preview, the time is only set down in the request, and
// neither the bound nor the data changes.
void ZDataSet::SetStopTime(double t) {
    {
        ZWriteLocker lock(mLock);
        // While previewing with a keep pending, the stop time counts from the keep start on.
        if (mPreviewFlag && mKeepRequest) {
            mKeepRequest->mPendingStopTime = t;
            return;
        }
        mStopTime = t;
    }
    if (mType != ZData::IndependentVariableType::Time)
        return;
    unsigned first = _GetIndexOfNearestIndependentValue(ZDataValue(t), true, true, true);
    if (first == sNoIndex)
        return;
    ZDataValue at;
    // A point at the stop time itself is kept, as in OnNewData, so deletion starts one further.
    // With times 0, 1, 2, 3 and a stop at 2, finding index 2 leads to deleting index 3 only.
    if (_GetIndependentValueAtIndex(first, at, true) == NoError &&
        ZDoubleHelper::Compare(at.GetNumber(), t, ZData::MaxMeasurementEpsilon) == 0)
        ++first;
    const unsigned size = _GetDataSize(true);
    if (first != sNoIndex && first < size) {
        ExperimentUID none;
        _DeleteDataRange(none, first, size - 1, false, true);
    }
}

double ZDataSet::GetStopTimeValue() const {
    ZReadLocker lock(mLock);
    return mStopTime;
}

void ZDataSet::SetTimeZeroOffset(double t) {
    if (mType != ZData::IndependentVariableType::Time)
        return;
    ZWriteLocker lock(mLock);
    // Kept negated because OnNewData adds it: after a call with 5.0, a device time of 7.0 is
    // compared with the bounds as 2.0.
    mTimeZeroOffset = -t;
}

double ZDataSet::GetTimeZeroOffset() const {
    ZReadLocker lock(mLock);
    return mTimeZeroOffset;
}

// ---- description and identity ----

QString ZDataSet::GetName() const {
    // A run's name comes from the parameter manager, which is given mName as well; SetName
    // accordingly writes there and leaves mName alone.
    if (mDataGroup == sRunGroup)
        return ZDataParameterManager::GetRunName(mDataGroupNumber, mName);
    if (mDataGroup == sCalibrationRunGroup) {
        const QString format = ZDataRepository::DefaultCalibrationRunName();
        // The group number goes in only where the format has a %1 place; a format without one is
        // used as it stands.
        return format.contains(QLatin1String("%1")) ? format.arg(mDataGroupNumber) : format;
    }
    return mName;
}

void ZDataSet::SetName(const QString &name) {
    if (mDataGroup == sRunGroup) {
        // The change comes back through OnRunParameterValueChanged.
        ZDataParameterManager::SetRunName(mDataGroupNumber, name);
        return;
    }
    if (name == mName)
        return;
    mName = name;
    ZData::ZDataSetNameChangedEventArgs args(name);
    NameChanged.Raise(*this, args);
}

// Passes on a rename of this very run. The event is shared by other sets and parameters, so group,
// row and parameter must all match first.
void ZDataSet::OnRunParameterValueChanged(ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &args) {
    if (args.GetDataGroup() != mDataGroup || args.GetRowID() != mID ||
        args.GetParameterID() != ZData::DataParameter::RunName)
        return;
    ZData::ZDataSetNameChangedEventArgs changed(args.GetNewValue().toString());
    NameChanged.Raise(*this, changed);
}

// A time the run's parameters hold; invalid for other groups and while the run has none.
ZDateTime ZDataSet::GetRunTimeParameter(const ExperimentUID &parameter) const {
    if (mDataGroup != sRunGroup)
        return ZDateTime();
    QVariant time;
    // The manager's calls return 0 on success; any other result is treated as the run having no
    // such time.
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || manager->GetRunParameterValue(time, mDataGroupNumber, parameter) != 0)
        return ZDateTime();
    return ZDateTime(time.toDateTime());
}

ZDateTime ZDataSet::GetStartTime() const {
    // A start time held by the set itself takes precedence over the one in the run's parameters.
    if (mStartTime.IsValid())
        return mStartTime;
    return GetRunTimeParameter(ZData::DataParameter::RunStartTime);
}

ZDateTime ZDataSet::GetStopTime() const {
    return GetRunTimeParameter(ZData::DataParameter::RunStopTime);
}

// Falls back to None for sets outside the run group and when the parameter cannot be read. Change
// events use this to tell whether the data counts as live.
ZData::RecordingMode::Enum ZDataSet::GetRecordingMode() const {
    if (mDataGroup != sRunGroup)
        return ZData::RecordingMode::None;
    QVariant mode;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || manager->_GetRunParameterValue(mode, mID, ZData::DataParameter::RecordingMode) != 0)
        return ZData::RecordingMode::None;
    return static_cast<ZData::RecordingMode::Enum>(mode.toInt());
}

bool ZDataSet::IsDataSetARun() const {
    return mDataGroup == sRunGroup;
}

ZData::IDataMeasurement *ZDataSet::GetDataSource() const {
    return mContainer ? mContainer->_GetDataMeasurement() : nullptr;
}

ZDataToken ZDataSet::GetDataToken() const {
    ZDataToken token = mContainer ? mContainer->_GetDataToken() : ZDataToken();
    token.SetDataSetID(mID);
    return token;
}

// A set without a container compares with the null source ID, so it matches only tokens that carry
// that ID too.
bool ZDataSet::IsSameSet(const ZDataToken &token) const {
    const ExperimentUID source = mContainer ? mContainer->_GetDataSourceID() : ZData::NullDataSourceID;
    return token.GetDataSourceID() == source && token.GetDataSetID() == mID;
}

// Made on first use, so calling this can change the set. The colour is the container's preferred
// one if it uses that, otherwise the next from ZDataSymbol.
ZDataSymbol *ZDataSet::GetDataSetSymbol() {
    if (!mSymbol) {
        mSymbol = std::make_unique<ZDataSymbol>();
        mSymbol->SetShape(ZDataSymbol::NextShapeOnly());
        if (mContainer && mContainer->_GetUsePreferredColor())
            mSymbol->SetColor(mContainer->_GetPreferredDataSetColor());
        else
            mSymbol->SetColor(ZDataSymbol::NextColorOnly());
    }
    return mSymbol.get();
}

ZColor ZDataSet::GetDataSetColor() {
    return GetDataSetSymbol()->GetColor();
}

void ZDataSet::SetDataSetSymbol(const ZDataSymbol &symbol) {
    // An equal symbol raises no event. If none exists yet, the line below creates one and then
    // overwrites it.
    if (mSymbol && !(*mSymbol != symbol))
        return;
    *GetDataSetSymbol() = symbol;
    ZData::ZDataSymbolChangedEventArgs args(symbol);
    SymbolChanged.Raise(*this, args);
}

bool ZDataSet::IsSampled() const {
    return mContainer && mContainer->_CanUseIntervalStorage();
}

SamplingRate ZDataSet::GetSampleRate() const {
    return mContainer ? mContainer->_GetSampleRate(mID) : SamplingRate();
}

bool ZDataSet::IsReplayActive() const {
    ZReadLocker lock(mLock);
    return mReplayActive;
}

bool ZDataSet::IsPreviewCollecting() const {
    return mContainer && mContainer->_IsPreviewing() && GetFirstCollectionFlag();
}

bool ZDataSet::GetDataHasBeenDeleted() const {
    ZReadLocker lock(mLock);
    return mDataHasBeenDeleted;
}

// ---- copying and clearing ----

void ZDataSet::CopyDataSet(const ZDataSet &source, const ExperimentUID &newId, bool copySymbol,
                           bool copyGroupNumber, bool copyName) {
    // Copying onto itself would clear the very segments it reads from.
    if (&source == this)
        return;
    DisconnectFromProvider();
    mID = newId;
    mDataGroup = source.mDataGroup;
    mType = source.mType;
    // The flag is atomic and cannot be copied directly, so its value is loaded first.
    mReadOnly = source.mReadOnly.load();
    if (copyGroupNumber)
        mDataGroupNumber = source.mDataGroupNumber;
    if (copyName)
        mName = source.mName;
    mFirstCollectionFlag = false;
    mSecondCollectionFlag = false;
    if (copySymbol && source.mSymbol)
        *GetDataSetSymbol() = *source.mSymbol;
    if (mDataGroup != sNoGroup) {
        // Joining runs: follow their names (a second subscription changes nothing).
        if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
            control->DataGroupParameterValueChangedEvent.AddDelegate(
                ParameterDelegate(this, &ZDataSet::OnRunParameterValueChanged));
    }

    // Clone under the source's lock, install under ours: the two are never held together.
    std::vector<std::unique_ptr<ZDataSegment>> copies;
    {
        ZReadLocker lock(source.mLock);
        for (const std::unique_ptr<ZDataSegment> &segment : source.mSegments) {
            const IDataStorage *dependent = segment->GetDependentStorage();
            const IDataStorage *independent = segment->GetIndependentStorage();
            std::unique_ptr<IDataStorage> dependentCopy = dependent ? dependent->Clone() : nullptr;
            std::unique_ptr<IDataStorage> independentCopy = independent ? independent->Clone() : nullptr;
            // A segment that cannot be cloned on both sides is left out, and the ones after it
            // close up when the indexes are laid out anew.
            if (!dependentCopy || !independentCopy) {
                qWarning() << "ZDataSet::CopyDataSet: cannot copy a segment of" << source.mID.ToString();
                continue;
            }
            copies.push_back(
                std::make_unique<ZDataSegment>(std::move(dependentCopy), std::move(independentCopy), this));
        }
    }
    // With nothing to install, the set keeps its present segments and raises no data event.
    if (copies.empty())
        return;
    // Clears through the public method so that listeners hear the old values go before the
    // Appended event announces the new ones.
    if (!mSegments.empty())
        ClearAllData();
    unsigned size = 0;
    {
        ZWriteLocker lock(mLock);
        mSegments.clear();
        mDetachedCompleted.reset();
        for (std::unique_ptr<ZDataSegment> &copy : copies)
            mSegments.push_back(std::move(copy));
        // The copies were made without a start index and would count as unplaced, so they must be
        // laid out before anything looks up an index.
        AdjustSegmentIndexes();
        mCompletedSegment = LastSegment();
        size = FullSize();
    }
    if (size > 0) {
        ZData::ZDataChangedEventArgs args(0, size - 1, ZData::DataValueChangeAction::Appended,
                                          source.GetRecordingMode() != ZData::RecordingMode::None,
                                          IsSwitching());
        RaiseUnderEventLock([this, &args] {
            if (DataValuesChanged.GetDelegateCount() > 0)
                DataValuesChanged.Raise(*this, args);
        });
    }
}

// Copies part of one segment into new storages of the same kinds. completed chooses the complete
// frame instead of the active segment. The range must begin inside that segment; a count running
// past its end is cut, so first 7 with count 10 in a segment ending at 9 copies 3 values.
ZData::DataError::Enum ZDataSet::_CopyDataStorageRangeAtIndex(unsigned first, unsigned count,
                                                              std::unique_ptr<IDataStorage> &independent,
                                                              std::unique_ptr<IDataStorage> &dependent,
                                                              bool completed) {
    ZReadLocker lock(mLock);
    const ZDataSegment *segment = completed ? mCompletedSegment : LastSegment();
    if (!segment || !segment->GetDependentStorage() || !segment->GetIndependentStorage())
        return StorageBufferError;
    const unsigned end = segment->GetEndIndex();
    if (end == sNoIndex || first > end ||
        first < static_cast<unsigned>(std::max(segment->GetStartIndex(), 0)))
        return InvalidIndex;
    // Never more than the segment holds.
    count = std::min(count, end - first + 1);
    std::unique_ptr<IDataStorage> newIndependent =
        ZDataRepository::CreateDataStorageFromStorage(segment->GetIndependentStorage());
    std::unique_ptr<IDataStorage> newDependent =
        ZDataRepository::CreateDataStorageFromStorage(segment->GetDependentStorage());
    if (!newIndependent || !newDependent)
        return InvalidOperation;

    // Fills a new storage according to its kind. Cached values are read and added; the range calls
    // may change the count passed by reference, so each works on its own copy n.
    auto fill = [&](IDataStorage &target, bool isIndependent) -> ZData::DataError::Enum {
        switch (target.GetStorageType()) {
        case ZData::StorageType::DataCache: {
            QVector<ZDataValue> values;
            unsigned n = count;
            ZData::DataError::Enum result = isIndependent
                                                ? segment->GetIndependentDataRangeAtIndex(first, n, values)
                                                : segment->GetDataRangeAtIndex(first, n, values);
            return result != NoError ? result : target.AddDataRange(values);
        }
        case ZData::StorageType::StringCache: {
            QVector<ZStringValue> texts;
            unsigned n = count;
            ZData::DataError::Enum result = segment->GetDataRangeAtIndex(first, n, texts);
            return result != NoError ? result : target.AddDataRange(texts);
        }
        // An interval storage needs just its first value and a size; the further values follow
        // from its interval.
        case ZData::StorageType::IntervalCache: {
            ZDataValue start;
            ZData::DataError::Enum result = isIndependent ? segment->GetIndependentVarAtIndex(first, start)
                                                          : segment->GetDataAtIndex(first, start);
            if (result == NoError)
                result = target.AddData(start);
            if (result == NoError)
                target.SetDataSize(count);
            return result;
        }
        case ZData::StorageType::IndexCache:
            target.SetDataSize(count);
            return NoError;
        default:
            return InvalidOperation;
        }
    };
    ZData::DataError::Enum result = fill(*newIndependent, true);
    if (result == NoError)
        result = fill(*newDependent, false);
    if (result != NoError)
        return result;
    // The caller's pointers are assigned only after both storages are filled, so an error leaves
    // them untouched.
    independent = std::move(newIndependent);
    dependent = std::move(newDependent);
    return NoError;
}

ZData::DataError::Enum ZDataSet::ClearAllData() {
    unsigned size = 0;
    {
        ZWriteLocker lock(mLock);
        // Taken before clearing, because the event has to name the index range that was lost.
        size = FullSize();
        _ClearAllData();
    }
    if (size > 0) {
        ZData::ZDataChangedEventArgs args(0, size - 1, ZData::DataValueChangeAction::Deleted);
        RaiseUnderEventLock([this, &args] {
            if (DataSetCleared.GetDelegateCount() > 0)
                DataSetCleared.Raise(*this, args);
        });
    }
    return NoError;
}

// Clears without locking or raising events; the caller holds the write lock. The first segment
// survives with its storages emptied, so new data still has a place to go.
void ZDataSet::_ClearAllData() {
    while (mSegments.size() > 1)
        mSegments.pop_back();
    mDetachedCompleted.reset();
    mCompletedSegment = LastSegment();
    if (mCompletedSegment) {
        mCompletedSegment->ClearAllData();
        mCompletedSegment->SetStartIndex(0);
    }
    mDataHasBeenDeleted = false;
}

// ---- events ----

bool ZDataSet::IsSwitching() const {
    return mContainer && mContainer->_IsSwitchingFromPreStartMode();
}

// Only file-system errors and a full storage buffer reach the container; other results, NoError
// included, pass without a call.
void ZDataSet::NotifyOverflow(ZData::DataError::Enum error) const {
    if ((error == FileSystemError || error == StorageBufferOverflow) && mContainer)
        mContainer->_NotifyStorageOverflow();
}

void ZDataSet::NotifyStopTimeReached(bool reached) {
    if (!reached || !mContainer)
        return;
    {
        ZWriteLocker lock(mLock);
        // The flag is tested and set under one lock, so that of two threads reporting the stop
        // only one goes on to tell the container.
        if (mStopNotified)
            return;
        mStopNotified = true;
    }
    mContainer->_NotifyReceivedStopTime();
}

// Builds the event arguments only if someone listens on either event, then hands them to the
// overload below. That one enters RaiseUnderEventLock again, so the event lock has to allow nested
// entry by the same thread.
void ZDataSet::RaiseDataChanged(quint32 begin, quint32 end, Action action, bool live, bool dependentOnly,
                                bool askSwitching) {
    RaiseUnderEventLock([&] {
        if (DataValuesChanged.GetDelegateCount() == 0 && IDataRead::DataChanged.GetDelegateCount() == 0)
            return;
        ZData::ZDataChangedEventArgs args(begin, end, action, live, askSwitching && IsSwitching(), dependentOnly);
        RaiseDataChanged(args);
    });
}

// Raises both change events with the same args object under one event lock, DataValuesChanged
// first, so what a listener alters in args is seen by those after it.
void ZDataSet::RaiseDataChanged(ZData::ZDataChangedEventArgs &args) {
    RaiseUnderEventLock([this, &args] {
        if (DataValuesChanged.GetDelegateCount() > 0)
            DataValuesChanged.Raise(*this, args);
        if (IDataRead::DataChanged.GetDelegateCount() > 0)
            IDataRead::DataChanged.Raise(*this, args);
    });
}
