// The edits of ZDataSet. Each follows one frame: the read-only check, the write lock, the change in
// the segments, the segment list tidied, the lock released, the replay limit moved and the
// data-changed events raised.

#include "data/storage/ZDataSet.h"

#include "data/measurements/IDataReplayControl.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZNumberSymbols.h"
#include "base/numeric/ZDoubleHelper.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSetContainer.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIntervalCache.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace ZData::DataError;
using Action = ZData::DataValueChangeAction::Enum;

namespace {

// A set of numbers takes a text only when it reads as a finite number: a word, "nan" or an overflow
// to infinity is refused instead of landing as an empty value over what was there. An empty or blank
// text stands for the empty value; a set of texts takes any text. The number reader skips a second
// decimal point ("1.2.3" reads as 1.23), so such a text is refused here rather than stored as a
// number nobody typed.
bool RefusesText(const ZDataSegment *segment, const ZStringValue &text) {
    // This test comes before the storage is looked at, so a blank text passes for a set of numbers
    // as well, and also when there is no segment at all.
    if (text.IsEmpty() || text.GetString().trimmed().isEmpty())
        return false;
    // The callers hand in the last segment as the sample for the kind of column the set has.
    // Without a segment or a dependent storage nothing is refused here, and the edit that follows
    // reports its own error.
    const IDataStorage *dependent = segment ? segment->GetDependentStorage() : nullptr;
    if (!dependent || dependent->IsStringStorage())
        return false;
    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    if (text.GetString().count(symbols->decimalPoint) > 1)
        return true;
    // The reader's result is judged, not the characters: a text it cannot turn into a number comes
    // back empty, and an overflow comes back as a value that is not finite. Both count as refused.
    const ZDataValue number(text);
    return number.IsEmpty() || !std::isfinite(number.GetNumber());
}

// Values the user would call the same: equal flag words and numbers equal within the comparison
// tolerance (NaN equal to NaN), so that writing a value over itself announces nothing.
bool SameValue(const ZDataValue &a, const ZDataValue &b) {
    // Flags are compared ahead of the numbers, so the same number under another flag word counts
    // as a change and is announced.
    if (a.GetFlags() != b.GetFlags())
        return false;
    // The flag words are equal by now, so asking a alone is taken to settle emptiness for both
    // sides, and the numbers behind two empty values are not compared.
    if (a.IsEmpty())
        return true;
    // NaN has to be sorted out before the tolerance comparison, because it is neither equal to,
    // below nor above another number. One NaN against a real number is a difference.
    if (std::isnan(a.GetNumber()) || std::isnan(b.GetNumber()))
        return std::isnan(a.GetNumber()) && std::isnan(b.GetNumber());
    return ZDoubleHelper::Compare(a.GetNumber(), b.GetNumber(), ZData::MaxMeasurementEpsilon) == 0;
}

// Texts have no tolerance: a change of case or one more blank makes them different.
bool SameValue(const ZStringValue &a, const ZStringValue &b) {
    return a.GetFlags() == b.GetFlags() && a.GetString() == b.GetString();
}

// What reads give at an index: the dependent value (as text in text columns) and the independent
// value. Comparing such snapshots before and after an edit counts storage offsets on both sides.
struct PointSnapshot {
    // Tells which of mNumber and mText was filled. The other one keeps its default and is left out
    // of the comparison.
    bool mTexts = false;
    ZDataValue mNumber;
    ZStringValue mText;
    ZDataValue mX;
};

// The index is one of the whole set, as the segment's read methods take it. ModifyValue calls this
// twice under one write lock, before and after its write, so no other edit can slip between the
// two snapshots.
PointSnapshot TakeSnapshot(const ZDataSegment &segment, unsigned index) {
    PointSnapshot snapshot;
    const IDataStorage *dependent = segment.GetDependentStorage();
    snapshot.mTexts = dependent && dependent->IsStringStorage();
    if (snapshot.mTexts)
        segment.GetDataAtIndex(index, snapshot.mText);
    else
        segment.GetDataAtIndex(index, snapshot.mNumber);
    // The independent value is read for both kinds of column, so an edit that moves x and leaves y
    // alone still shows as a change.
    segment.GetIndependentVarAtIndex(index, snapshot.mX);
    return snapshot;
}

bool SameSnapshot(const PointSnapshot &a, const PointSnapshot &b) {
    // x is compared first, and a column that turned from numbers into texts is a change in itself,
    // since the two snapshots then hold their values in different fields.
    if (a.mTexts != b.mTexts || !SameValue(a.mX, b.mX))
        return false;
    return a.mTexts ? SameValue(a.mText, b.mText) : SameValue(a.mNumber, b.mNumber);
}

} // namespace

// ---- segment lengths ----

void ZDataSet::KeepSegmentLength(ZDataSegment &segment, unsigned length) {
    // Pads a segment back to its former length after an edit dropped empty values from its tail.
    // Otherwise the segments behind it would move to lower indexes. The last segment may shrink,
    // as nothing follows it. Example: length 10 and 7 values left means three empty points are
    // appended.
    IDataStorage *dependent = segment.GetDependentStorage();
    if (&segment == LastSegment() || !dependent || dependent->IsComputedStorage())
        return;
    const bool texts = dependent->IsStringStorage();
    // The size is read again on each pass, so the loop ends as soon as the storage has reached the
    // length, and a storage that did not shrink is left untouched.
    while (dependent->GetDataSize() < length) {
        const ZData::DataError::Enum result = texts ? segment.AppendDataValue(ZDataValue(), ZStringValue())
                                                    : segment.AppendDataValue(ZDataValue(), ZDataValue());
        if (result != NoError) {
            qWarning() << "ZDataSet::KeepSegmentLength: cannot keep the empty points of a segment"
                       << ZData::DataError::ToString(result);
            // The method has no result, so a failed append is only logged. The edit that called it
            // goes on with its own result and counts the values that are really there.
            return;
        }
    }
}

// ---- events and replay ----

void ZDataSet::ReevaluateReplayDataSize() {
    // Takes the write lock itself, which is why the edits call it after their own locker has gone
    // out of scope and before they raise their events: listeners then read with the new replay
    // limit.
    ZWriteLocker lock(mLock);
    if (!mReplayActive)
        return;
    // The control is asked for its time only while none is stored yet. A time that is already
    // known is kept, and just the number of values belonging to it is worked out again.
    if (mReplayTime.IsEmpty() && mReplayControl)
        mReplayTime = ZDataValue(mReplayControl->GetCurrentReplayTime());
    if (!mReplayTime.IsEmpty())
        mReplayDataSize = ReplaySizeAt(mReplayTime);
}

// ---- set ----

template <typename Value>
ZData::DataError::Enum ZDataSet::SetValue(unsigned index, const ZDataValue &x, const Value &y, bool force) {
    // The read lock covers the question alone and is released before the edit, which takes the
    // write lock itself. Modify and insert look the segment up again under that lock and do not
    // rely on the answer found here.
    bool held = false;
    {
        ZReadLocker lock(mLock);
        held = FindSegment(index) != nullptr;
    }
    // With values at 0 to 4, index 2 is overwritten, index 5 is appended, and index 7 is appended
    // after a gap of two empty values. The read-only check is left to the two methods called.
    return held ? _ModifyDataAtIndex(index, x, y, force) : _InsertDataAtIndex(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::_SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                                 bool force) {
    return SetValue(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::_SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y,
                                                 bool force) {
    return SetValue(index, x, y, force);
}

// Numbers need no check like RefusesText, so this goes straight on. The variants with a leading
// underscore take a text unchecked as well, which leaves that check to the public methods.
ZData::DataError::Enum ZDataSet::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return _SetDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) {
    {
        // The braces end the read lock before the edit starts, because the edit asks for the write
        // lock on the same mLock.
        ZReadLocker lock(mLock);
        if (RefusesText(LastSegment(), y))
            return InvalidValue;
    }
    return _SetDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::_SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y,
                                                                   bool force) {
    // Asked here already, although modify and insert ask again, so that a read-only set is refused
    // without a search.
    if (!force && mReadOnly)
        return DataIsReadOnly;
    unsigned index = sNoIndex;
    bool found = false;
    {
        ZReadLocker lock(mLock);
        // The segments follow each other in order: x belongs to the first one that reaches it.
        const unsigned size = FullSize();
        // The starting point is one past the last value: when no segment claims x, found stays
        // false and the insert below appends it.
        index = size;
        for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
            const IDataStorage *independent = segment->GetIndependentStorage();
            const unsigned n =
                segment->GetDependentStorage() ? segment->GetDependentStorage()->GetDataSize() : 0;
            // Segments without independent values, without a place in the set or without points
            // cannot claim x. A single empty segment is still searched, so that the first value of
            // a set takes the same path as later ones.
            if (!independent || segment->GetStartIndex() < 0 || (n == 0 && mSegments.size() > 1))
                continue;
            bool here = false;
            // The position counts within the segment, and is the matching point or the place where
            // x would be inserted to keep the order.
            const unsigned position = independent->FindIndexForValue(x, here);
            if (position == sNoIndex)
                return StorageBufferError;
            // A position equal to n without a match means x lies behind this segment, so the next
            // one is tried. Example: a segment starting at 100 with 20 points and position 4 gives
            // index 104, while position 20 moves on.
            if (here || position < n) {
                found = here;
                index = static_cast<unsigned>(segment->GetStartIndex()) + position;
                break;
            }
        }
    }
    // An exact match overwrites the point, anything else is inserted in front of the first larger
    // one. Both run after the read lock is gone.
    return found ? _ModifyDataAtIndex(index, x, y, force) : _InsertDataAtIndex(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) {
    return _SetDataByOrderedIndependentValue(x, y, false);
}

// ---- append ----

// append(last segment) runs under the lock; the values it added are announced after it.
template <typename Append> ZData::DataError::Enum ZDataSet::AppendToLastSegment(Append append) {
    // The one path for single and range appends. The callable gets the last segment and returns
    // its error; it runs inside the write lock, so the members it reads, such as mTimeZeroOffset,
    // belong to the same state as the write.
    ZData::DataError::Enum result = NoError;
    unsigned before = 0;
    unsigned end = sNoIndex;
    {
        ZWriteLocker lock(mLock);
        ZDataSegment *last = LastSegment();
        if (!last)
            return UnitializedStorage;
        // The size before the append is the index of the first new value. Example: 10 values and 3
        // appended give before 10 and end 12, so 10 to 12 is announced.
        before = FullSize();
        result = append(*last);
        end = last->GetEndIndex();
    }
    // On an error the method leaves without a data-changed event and without moving the replay
    // limit. NotifyOverflow gets the result after the lock was released.
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    ReevaluateReplayDataSize();
    // An append that succeeds without adding a point leaves end below before, or at sNoIndex in an
    // empty segment, and then nothing is announced.
    if (end != sNoIndex && end >= before)
        RaiseDataChanged(before, end, ZData::DataValueChangeAction::Appended);
    return NoError;
}

template <typename Value>
ZData::DataError::Enum ZDataSet::AppendValue(const ZDataValue &x, const Value &y, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    return AppendToLastSegment([&](ZDataSegment &last) {
        // The offset is added to x alone, so x = 2 with an offset of 0.5 is stored as 2.5.
        // InsertValue and ModifyValue pass x on as given, so their callers must supply it already
        // shifted.
        return last.AppendDataValue(mTimeZeroOffset != 0.0 ? x + mTimeZeroOffset : x, y);
    });
}

ZData::DataError::Enum ZDataSet::_AppendDataValue(const ZDataValue &x, const ZDataValue &y, bool force) {
    return AppendValue(x, y, force);
}

ZData::DataError::Enum ZDataSet::_AppendDataValue(const ZDataValue &x, const ZStringValue &y, bool force) {
    return AppendValue(x, y, force);
}

ZData::DataError::Enum ZDataSet::AppendDataValue(const ZDataValue &x, const ZDataValue &y) {
    return _AppendDataValue(x, y, false);
}

ZData::DataError::Enum ZDataSet::AppendDataValue(const ZDataValue &x, const ZStringValue &y) {
    {
        ZReadLocker lock(mLock);
        if (RefusesText(LastSegment(), y))
            return InvalidValue;
    }
    return _AppendDataValue(x, y, false);
}

ZData::DataError::Enum ZDataSet::_AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys,
                                                  bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // Both columns grow together or the segment would lose step.
    if (xs.size() != ys.size())
        return InvalidValue;
    // The lengths were compared first, so times without values are an InvalidValue and not a
    // silent success.
    if (ys.isEmpty())
        return NoError;
    return AppendToLastSegment([&](ZDataSegment &last) {
        if (mTimeZeroOffset == 0.0)
            return last.AppendDataRange(xs, ys);
        // The shift is made on a copy, so the caller's vector keeps its times although it comes in
        // as a changeable reference. Without an offset the caller's own vectors go to the segment.
        QVector<ZDataValue> shifted = xs;
        for (ZDataValue &x : shifted)
            x = x + mTimeZeroOffset;
        return last.AppendDataRange(shifted, ys);
    });
}

ZData::DataError::Enum ZDataSet::AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    return _AppendDataRange(xs, ys, false);
}

// ---- insert ----

template <typename Value>
ZData::DataError::Enum ZDataSet::InsertValue(unsigned index, const ZDataValue &x, const Value &y,
                                             bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // sNoIndex stands for no index at all. Let through, it would count as a position past the end,
    // and the append path would take it.
    if (index == sNoIndex)
        return InvalidIndex;
    ZData::DataError::Enum result = NoError;
    unsigned before = 0;
    unsigned after = 0;
    {
        ZWriteLocker lock(mLock);
        // An index past the end appends to the last segment.
        ZDataSegment *segment = FindSegment(index);
        if (!segment)
            segment = LastSegment();
        if (!segment)
            return UnitializedStorage;
        // Both sizes are taken under the same lock, so their difference comes from this insert
        // alone.
        before = FullSize();
        // The result is looked at only after the segment indexes were put in order, so the start
        // indexes fit the storages even when the insert failed part of the way.
        result = segment->InsertDataAtIndex(index, x, y);
        AdjustSegmentIndexes();
        after = FullSize();
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    ReevaluateReplayDataSize();
    // Only a set that really grew is announced; an insert that left the size as it was succeeds
    // silently.
    if (after > before) {
        // Example with 5 values: an insert at 2 gives after = 6, and 3 >= 6 fails, so index 2 is
        // announced as Inserted. An insert at 8 gives after = 9, so 5 to 8 is announced as
        // Appended.
        const bool atEnd = index + 1 >= after;
        // An insert past the end also appends the empty values that fill the gap.
        RaiseDataChanged(atEnd ? std::min(index, before) : index, index,
                         atEnd ? ZData::DataValueChangeAction::Appended
                               : ZData::DataValueChangeAction::Inserted);
    }
    return NoError;
}

ZData::DataError::Enum ZDataSet::_InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                                    bool force) {
    return InsertValue(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::_InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                                    const ZStringValue &y, bool force) {
    return InsertValue(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return _InsertDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                                   const ZStringValue &y) {
    {
        ZReadLocker lock(mLock);
        if (RefusesText(LastSegment(), y))
            return InvalidValue;
    }
    return _InsertDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::_InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                         QVector<ZDataValue> &ys, bool force) {
    // This stands before the read-only check, so an empty range succeeds even on a read-only set.
    // _ModifyDataRangeAtIndex asks in the other order.
    if (ys.isEmpty())
        return NoError;
    if (!force && mReadOnly)
        return DataIsReadOnly;
    if (xs.size() != ys.size())
        return InvalidValue;
    if (index == sNoIndex)
        return InvalidIndex;
    ZData::DataError::Enum result = NoError;
    Action action = ZData::DataValueChangeAction::Appended;
    unsigned begin = index;
    {
        ZWriteLocker lock(mLock);
        const unsigned size = FullSize();
        ZDataSegment *segment = nullptr;
        if (size != 0 && index < size) {
            // Walking from the back finds the last segment that starts at or before the index.
            // With starts 0, 10 and 20, index 14 belongs to the second one. Segments with a
            // negative start have no place yet and are passed over.
            for (auto it = mSegments.rbegin(); it != mSegments.rend() && !segment; ++it) {
                if ((*it)->GetStartIndex() >= 0 && static_cast<unsigned>((*it)->GetStartIndex()) <= index)
                    segment = it->get();
            }
            action = ZData::DataValueChangeAction::Modified;
        } else {
            segment = LastSegment();
            // An index past the end leaves a gap that counts as added too. Example: 5 values and a
            // range of 3 at index 8 announce 5 to 10.
            begin = std::min(index, size);
        }
        if (!segment)
            return UnitializedStorage;
        result = segment->InsertDataRangeAtIndex(index, xs, ys);
        // The list is tidied whatever the result, as a failed range may already have left values
        // in the storages.
        CheckSegmentList();
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    ReevaluateReplayDataSize();
    RaiseDataChanged(begin, index + static_cast<unsigned>(ys.size()) - 1, action);
    return NoError;
}

ZData::DataError::Enum ZDataSet::InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                        QVector<ZDataValue> &ys) {
    return _InsertDataRangeAtIndex(index, xs, ys, false);
}

// ---- modify ----

template <typename Value>
ZData::DataError::Enum ZDataSet::ModifyValue(unsigned index, const ZDataValue &x, const Value &y,
                                             bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // Overwrites one existing point. The event depends on what the write did to the length: a
    // shorter segment is announced as Deleted, an equal length as Modified if the point reads
    // differently, and otherwise nothing is raised.
    ZData::DataError::Enum result = NoError;
    bool changed = false;
    unsigned begin = index;
    unsigned end = index;
    Action action = ZData::DataValueChangeAction::Modified;
    {
        ZWriteLocker lock(mLock);
        // Unlike an insert, an index without a segment is an error here; modifying never extends
        // the set.
        ZDataSegment *segment = FindSegment(index);
        if (!segment)
            return InvalidIndex;
        const unsigned start = static_cast<unsigned>(segment->GetStartIndex());
        const unsigned countBefore = segment->GetDependentStorage()->GetDataSize();
        // Has to be taken before the write, since the old value cannot be read afterwards.
        const PointSnapshot before = TakeSnapshot(*segment, index);
        result = segment->ModifyDataAtIndex(index, x, y);
        if (result == NoError) {
            // The padding comes before the count. A segment in the middle is thus back at its
            // length and shows as Modified, while the last one keeps its loss and shows as
            // Deleted.
            KeepSegmentLength(*segment, countBefore);
            const unsigned countAfter = segment->GetDependentStorage()->GetDataSize();
            if (countAfter < countBefore) {
                // An empty value written last: the run ends before it now.
                action = ZData::DataValueChangeAction::Deleted;
                // Example: a last segment starting at 10 with 5 values, index 13 already empty and
                // 14 now emptied. Three values remain, so begin is 13 and end 14: the older empty
                // value went along and is announced too.
                begin = std::min(index, start + countAfter);
                end = start + countBefore - 1;
                changed = true;
            } else {
                // The segment still has its full count here, so the index can be read a second
                // time.
                changed = !SameSnapshot(before, TakeSnapshot(*segment, index));
            }
        }
        AdjustSegmentIndexes();
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    ReevaluateReplayDataSize();
    if (changed)
        RaiseDataChanged(begin, end, action);
    return NoError;
}

ZData::DataError::Enum ZDataSet::_ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                                    bool force) {
    return ModifyValue(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::_ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                                    const ZStringValue &y, bool force) {
    return ModifyValue(index, x, y, force);
}

ZData::DataError::Enum ZDataSet::ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) {
    return _ModifyDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                                   const ZStringValue &y) {
    {
        ZReadLocker lock(mLock);
        if (RefusesText(LastSegment(), y))
            return InvalidValue;
    }
    return _ModifyDataAtIndex(index, x, y, false);
}

ZData::DataError::Enum ZDataSet::_ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                         QVector<ZDataValue> &ys, bool truncate, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    if (ys.isEmpty())
        return NoError;
    // An empty xs stands for a write of dependent values alone. Cutting off the rest removes whole
    // points, so it is not allowed in that form.
    if (xs.isEmpty() && truncate)
        return InvalidOperation;
    if (!xs.isEmpty() && xs.size() != ys.size())
        return InvalidValue;
    if (index == sNoIndex)
        return InvalidIndex;
    const bool dependentOnly = xs.isEmpty();
    const unsigned n = static_cast<unsigned>(ys.size());
    ZData::DataError::Enum result = NoError;
    Action action = ZData::DataValueChangeAction::Undefined;
    unsigned begin = index;
    // The end is inclusive: 3 values at index 4 cover 4 to 6. The empty range was turned away
    // above, so n is at least 1 and this cannot fall below the index.
    unsigned end = index + n - 1;
    unsigned written = 0; // values of the range that reached the storages
    const bool switching = IsSwitching();
    {
        ZWriteLocker lock(mLock);
        const unsigned size = FullSize();
        // Rows written again with the values they hold change nothing, and are not announced: a
        // calculation writing back its unchanged result, or a time column copying the same times,
        // would otherwise have everything that follows the set compute and write again, for ever.
        // (Leaving the pre-start mode is announced whatever the values.)
        const bool truncatesNothing = !truncate || static_cast<quint64>(index) + n == size;
        // Leaves without an event and without moving the replay limit. The sums around it are made
        // in 64 bits, so a high index plus n cannot wrap round and look like a range inside the
        // set.
        if (!switching && truncatesNothing && HoldsValues(index, xs, ys))
            return NoError;
        // Dependent values alone cannot add points: refused before any segment is written.
        if (dependentOnly && static_cast<quint64>(index) + n > size)
            return InvalidOperation;
        // Writes one slice: at is the index in the set, offset and count pick the part of the
        // incoming vectors. The slices are copies, so what a segment does to them does not reach
        // the caller's data.
        auto write = [&](ZDataSegment &segment, unsigned at, int offset, int count) {
            if (dependentOnly) {
                QVector<ZDataValue> part = ys.mid(offset, count);
                return segment.ModifyDependentDataRangeAtIndex(at, part);
            }
            QVector<ZDataValue> xPart = xs.mid(offset, count);
            QVector<ZDataValue> yPart = ys.mid(offset, count);
            return segment.ModifyDataRangeAtIndex(at, xPart, yPart);
        };
        // Size 0 is asked first, because size - 1 on an unsigned zero would become the largest
        // number and let any index in.
        if (size != 0 && index <= size - 1) {
            action = ZData::DataValueChangeAction::Modified;
            QList<ZDataSegment *> segments;
            // The range is cut at the last existing value just to find the segments. Values beyond
            // it are not lost: the last segment found takes them.
            GetSegmentRange(index, std::min(index + n - 1, size - 1), segments);
            unsigned at = index;
            int offset = 0;
            for (int k = 0; k < segments.size() && result == NoError; ++k) {
                ZDataSegment *segment = segments[k];
                const bool lastOfRange = k + 1 == segments.size();
                // Example: segments 0 to 4 and 5 to 9, and 10 values written at index 3. The first
                // segment takes 2 values for 3 and 4, the second the remaining 8, and grows by
                // three points up to index 12.
                const int count = lastOfRange ? static_cast<int>(n) - offset
                                              : static_cast<int>(segment->GetEndIndex() - at + 1);
                const unsigned countBefore = segment->GetDependentStorage()->GetDataSize();
                result = write(*segment, at, offset, count);
                // Called before the result is checked, so even a failed write that cost the
                // segment its tail does not move the segments behind it.
                KeepSegmentLength(*segment, countBefore);
                if (result == NoError) {
                    // Counts a slice only once its segment took it whole, so written marks the
                    // range that surely arrived and the error event below names no more than that.
                    written += static_cast<unsigned>(count);
                    // The end is read after the padding. Were the segment still short, the next
                    // slice would start too early.
                    at = segment->GetEndIndex() + 1;
                    offset += count;
                }
            }
        } else {
            // The values extend the set.
            action = ZData::DataValueChangeAction::Appended;
            begin = std::min(index, size);
            if (ZDataSegment *last = LastSegment()) {
                result = write(*last, index, 0, static_cast<int>(n));
                if (result == NoError)
                    written = n;
            } else {
                result = UnitializedStorage;
            }
        }
        if (truncate && result == NoError && size != 0 && index + n - 1 < size - 1) {
            // The values after the range go; segments keep their own start indexes until the end.
            QList<ZDataSegment *> segments;
            GetSegmentRange(index + n, size - 1, segments);
            for (ZDataSegment *segment : std::as_const(segments)) {
                // The first segment found may begin before the range, so the larger of the two
                // starts is taken. Example: a segment from 0 to 9 with 3 values written at 2 loses
                // 5 to 9.
                const unsigned from = std::max(index + n, static_cast<unsigned>(segment->GetStartIndex()));
                result = segment->DeleteDataRange(from, segment->GetEndIndex());
                if (result != NoError)
                    break;
            }
            if (action == ZData::DataValueChangeAction::Undefined)
                action = ZData::DataValueChangeAction::Deleted;
            // One event covers both the written and the removed points: with 10 values and 3
            // written at index 2, it runs from 2 to 9.
            end = size - 1;
        }
        CheckSegmentList();
    }
    if (result != NoError) {
        NotifyOverflow(result);
        // What was written stays; say so, and report the error for the rest.
        if (written > 0)
            RaiseDataChanged(begin, index + written - 1, action, false, dependentOnly);
        return result;
    }
    ReevaluateReplayDataSize();
    if (action != ZData::DataValueChangeAction::Undefined)
        RaiseDataChanged(begin, end, action, false, dependentOnly);
    return NoError;
}

ZData::DataError::Enum ZDataSet::ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                        QVector<ZDataValue> &ys) {
    return _ModifyDataRangeAtIndex(index, xs, ys, false, false);
}

ZData::DataError::Enum ZDataSet::ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) {
    // The empty vector is what selects the write of dependent values alone; the independent column
    // stays as it is.
    QVector<ZDataValue> none;
    return _ModifyDataRangeAtIndex(index, none, ys, false, false);
}

// ---- clear ----

ZData::DataError::Enum ZDataSet::_ClearDataAtIndex(unsigned index, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // Overwrites the point with empty values and keeps its place, so later indexes do not move.
    // Only empty values at the end of the last run can shorten the set.
    ZData::DataError::Enum result = NoError;
    bool wasEmpty = true;
    bool shrank = false;
    unsigned begin = index;
    unsigned end = index;
    {
        ZWriteLocker lock(mLock);
        ZDataSegment *segment = FindSegment(index);
        if (!segment)
            return InvalidIndex;
        const IDataStorage *dependent = segment->GetDependentStorage();
        const bool texts = dependent->IsStringStorage();
        const unsigned start = static_cast<unsigned>(segment->GetStartIndex());
        // The old value is read just to learn whether there was one: clearing an empty point
        // raises no event. Text and number columns need their own type for the read as well as for
        // the write.
        if (texts) {
            ZStringValue old;
            segment->GetDataAtIndex(index, old);
            wasEmpty = old.IsEmpty();
        } else {
            ZDataValue old;
            segment->GetDataAtIndex(index, old);
            wasEmpty = old.IsEmpty();
        }
        const unsigned countBefore = dependent->GetDataSize();
        result = texts ? segment->ModifyDataAtIndex(index, ZDataValue(), ZStringValue())
                       : segment->ModifyDataAtIndex(index, ZDataValue(), ZDataValue());
        if (result == NoError)
            KeepSegmentLength(*segment, countBefore);
        const unsigned countAfter = segment->GetDependentStorage()->GetDataSize();
        if (countAfter < countBefore) {
            // Trailing empty values were dropped.
            shrank = true;
            // Example: a last segment starting at 20 with 6 values, where 24 was already empty and
            // 25 is cleared. Four values stay, so 24 to 25 is announced as Deleted.
            begin = start + countAfter;
            end = start + countBefore - 1;
        }
        AdjustSegmentIndexes();
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    ReevaluateReplayDataSize();
    if (!wasEmpty)
        RaiseDataChanged(begin, end,
                         shrank ? ZData::DataValueChangeAction::Deleted
                                : ZData::DataValueChangeAction::Modified);
    return NoError;
}

ZData::DataError::Enum ZDataSet::ClearDataAtIndex(unsigned index) {
    return _ClearDataAtIndex(index, false);
}

ZData::DataError::Enum ZDataSet::_ClearDataRangeAtIndex(unsigned first, unsigned last, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // The last index may lie past the end and is cut to the set further down. The first one must
    // hold a value, which is checked under the lock.
    if (last == sNoIndex || last < first)
        return InvalidIndex;
    ZData::DataError::Enum result = NoError;
    unsigned sizeBefore = 0;
    unsigned sizeAfter = 0;
    // Advances with each finished step and serves twice: as the start in the next segment and,
    // after an error, as the limit of what is announced.
    unsigned cleared = first; // the first index not yet cleared
    {
        ZWriteLocker lock(mLock);
        sizeBefore = FullSize();
        if (sizeBefore == 0 || first > sizeBefore - 1)
            return InvalidIndex;
        QList<ZDataSegment *> segments;
        GetSegmentRange(first, last, segments);
        for (ZDataSegment *segment : std::as_const(segments)) {
            const IDataStorage *dependent = segment->GetDependentStorage();
            const bool texts = dependent && dependent->IsStringStorage();
            const unsigned segmentEnd = segment->GetEndIndex();
            // Each segment is cleared up to its own end or the end of the range, whichever comes
            // first. Its end is read before the writes, since clearing can shorten it.
            const unsigned stop = std::min(last, segmentEnd);
            const unsigned countBefore = dependent ? dependent->GetDataSize() : 0;
            // A long stretch is cleared in steps, so that no single vector of empty values grows
            // without bound.
            unsigned at = std::max(cleared, static_cast<unsigned>(segment->GetStartIndex()));
            while (at <= stop && result == NoError) {
                // The final step takes what is left. A stretch of two and a half times sClearChunk
                // needs three passes, after which at is stop + 1 and the loop ends.
                const unsigned n = std::min(stop - at + 1, sClearChunk);
                QVector<ZDataValue> empties(static_cast<int>(n));
                if (texts) {
                    // Text columns take empty texts value by value.
                    for (unsigned i = 0; i < n && result == NoError; ++i)
                        result = segment->ModifyDataAtIndex(at + i, ZDataValue(), ZStringValue());
                } else {
                    // The same vector serves both columns, so the independent values are emptied
                    // along with the dependent ones.
                    result = segment->ModifyDataRangeAtIndex(at, empties, empties);
                }
                if (result == NoError) {
                    at += n;
                    cleared = at;
                }
            }
            // Also runs after a failed step, before the loop is left, so that a shortened segment
            // in the middle gets its length back and those behind it keep their indexes.
            KeepSegmentLength(*segment, countBefore);
            if (result != NoError)
                break;
        }
        CheckSegmentList();
        sizeAfter = FullSize();
    }
    // Example: 10 values and a range of 6 to 20 announce at most up to 9. If indexes 4 and 5 were
    // already empty, the size falls to 4 and begin moves from 6 to 4.
    const unsigned end = std::min(last, sizeBefore - 1);
    // Empty values before the range that became the run's end went with it.
    const unsigned begin = sizeAfter < sizeBefore ? std::min(first, sizeAfter) : first;
    if (result != NoError) {
        NotifyOverflow(result);
        // If an error came after some steps, the part already emptied is still announced, up to
        // cleared - 1; with nothing cleared there is no event.
        if (cleared > first)
            RaiseDataChanged(begin, cleared - 1,
                             sizeAfter < sizeBefore ? ZData::DataValueChangeAction::Deleted
                                                    : ZData::DataValueChangeAction::Modified,
                             false, false, false);
        return result;
    }
    ReevaluateReplayDataSize();
    // In contrast to the clearing of one point, the old values are not looked at, so a range that
    // was empty before is announced as well.
    RaiseDataChanged(begin, end,
                     sizeAfter < sizeBefore ? ZData::DataValueChangeAction::Deleted
                                            : ZData::DataValueChangeAction::Modified,
                     false, false, false);
    return NoError;
}

ZData::DataError::Enum ZDataSet::ClearDataRangeAtIndex(unsigned first, unsigned last) {
    return _ClearDataRangeAtIndex(first, last, false);
}

// ---- delete one value ----

bool ZDataSet::MakeDeletable(ZDataSegment &segment, bool independent, unsigned first, unsigned end) {
    // Prepares one column for the loss of the points first to end, both given as indexes of the
    // set. The answer true means the delete may go on; the column may have been swapped for one
    // with stored values by then.
    IDataStorage *storage = independent ? segment.GetIndependentStorage() : segment.GetDependentStorage();
    // The cast gives null for a column of another kind and also for a missing one. Neither holds
    // computed values, so there is nothing to convert.
    auto *interval = dynamic_cast<ZIntervalCache *>(storage);
    if (!interval)
        return true;
    const unsigned start = static_cast<unsigned>(std::max(segment.GetStartIndex(), 0));
    // Example: a segment from 10 to 19. Deleting 15 to 19 reaches the tail, as 19 - 10 + 1 equals
    // the 10 values, and deleting 10 to 12 has d = 0; both keep the grid. Deleting 12 to 14 does
    // neither, so the column is converted.
    const unsigned d = first - start;
    // Computed values cannot lose one in the middle; a block at the tail leaves the grid intact.
    if (d == 0 || interval->GetDataSize() == end - start + 1)
        return true;
    // The values are written out into a new cache first. If that fails, the segment still has its
    // old column untouched and the caller is told not to delete.
    std::unique_ptr<ZDataCache> cache = interval->ToDataCache();
    if (!cache) {
        qWarning() << "ZDataSet::MakeDeletable: cannot convert an interval column";
        return false;
    }
    // Ownership of the new cache passes to the segment. A storage pointer fetched before this call
    // is no longer the segment's column and has to be fetched again.
    if (independent)
        segment.ReplaceIndependentStorage(std::move(cache));
    else
        segment.ReplaceDependentStorage(std::move(cache));
    return true;
}

ZData::DataError::Enum ZDataSet::_DeleteDataAtIndex(unsigned index, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // Where clearing writes an empty value in place, this hands the index to DeleteBlock as a
    // block of one point.
    ZData::DataError::Enum result = NoError;
    {
        ZWriteLocker lock(mLock);
        if (!FindSegment(index))
            return InvalidIndex;
        // DeleteBlock needs a record to fill. This one ends with the scope, and no transaction is
        // appended here.
        DeletedDataTransactionRecord block;
        result = DeleteBlock(index, index, false, block);
    }
    if (result != NoError)
        return result;
    ReevaluateReplayDataSize();
    RaiseDataChanged(index, index, ZData::DataValueChangeAction::Deleted);
    return NoError;
}

ZData::DataError::Enum ZDataSet::DeleteDataAtIndex(unsigned index) {
    return _DeleteDataAtIndex(index, false);
}

// ---- offsets ----

ZData::DataError::Enum ZDataSet::OffsetValues(double offset, bool noTransaction, bool dependent) {
    // An offset that is not finite would turn every value into one, and could not be saved.
    if (!std::isfinite(offset))
        return InvalidValue;
    unsigned size = 0;
    {
        ZWriteLocker lock(mLock);
        // The first segment speaks for the whole set: its column decides whether an offset is
        // possible and which one is in force. This relies on the segments sharing one offset,
        // which the loop below keeps up by giving it to each of them.
        const ZDataSegment *first = FirstSegment();
        const IDataStorage *storage =
            first ? (dependent ? first->GetDependentStorage() : first->GetIndependentStorage()) : nullptr;
        if (!storage || !storage->CanOffsetValues())
            return InvalidOperation;
        // The offset is the total to be in force, not a step on top of the old one: asking for 2
        // while 2 is set changes nothing, so neither a transaction nor an event follows. The
        // comparison is exact, without a tolerance.
        if (storage->GetOffsetValue() == offset)
            return NoError;
        for (std::unique_ptr<ZDataSegment> &segment : mSegments) {
            if (dependent)
                segment->OffsetDependentValues(offset);
            else
                segment->OffsetIndependentValues(offset);
        }
        // Callers that must not leave a trace in the transactions pass noTransaction. The record
        // is made under the same lock as the change, so the order of the transactions matches the
        // order of the edits.
        if (!noTransaction) {
            auto record = std::make_unique<ModifiedDataTransactionRecord>();
            record->mType = ModifiedDataTransactionRecord::Offset;
            record->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            record->mOffset.mDependent = dependent;
            record->mOffset.mOffset = offset;
            AppendTransaction(std::move(record));
        }
        size = FullSize();
    }
    // The arguments are built here and cover the whole set, as an offset moves each value. Both
    // events below get the same object, after the write lock has gone.
    ZData::ZDataChangedEventArgs args(0, size - 1, ZData::DataValueChangeAction::Modified,
                                      GetRecordingMode() != ZData::RecordingMode::None, false, dependent);
    RaiseUnderEventLock([this, &args] {
        DataValuesChanged.Raise(*this, args);
        IDataRead::DataChanged.Raise(*this, args);
    });
    return NoError;
}

ZData::DataError::Enum ZDataSet::_OffsetIndependentValues(double offset, bool noTransaction) {
    return OffsetValues(offset, noTransaction, false);
}

ZData::DataError::Enum ZDataSet::_OffsetDependentValues(double offset, bool noTransaction) {
    return OffsetValues(offset, noTransaction, true);
}

// ---- receiver interval storages ----

ZData::DataError::Enum ZDataSet::_SetReceiverIntervalStorageEndValue(const ZDataValue &endValue,
                                                                     bool asPreview, bool force) {
    if (!force && mReadOnly)
        return DataIsReadOnly;
    // Moves the end of the interval in the last segment forwards or backwards and announces just
    // the points that came or went.
    ZData::DataError::Enum result = NoError;
    bool stopReached = false;
    Action action = ZData::DataValueChangeAction::Undefined;
    unsigned begin = 0;
    unsigned end = 0;
    {
        ZWriteLocker lock(mLock);
        ZDataSegment *last = LastSegment();
        if (!last || !last->GetDependentStorage())
            return UnitializedStorage;
        ZDataValue target = endValue;
        // The end never passes the stop time. With a stop time of 10, an end value of 12 is cut to
        // 10 and one of exactly 10 stays; both count as reached. Values within the tolerance count
        // as equal.
        const int toStop =
            ZDoubleHelper::Compare(target.GetNumber(), mStopTime, ZData::MaxMeasurementEpsilon);
        if (toStop >= 0) {
            stopReached = true;
            if (toStop > 0)
                target = mStopTime;
        }
        const unsigned oldEnd = last->GetEndIndex();
        ZDataValue lastValue;
        // An empty segment has no last value to compare with, so the order falls back to 1 and the
        // move is treated as an extension.
        const bool hasLast = oldEnd != sNoIndex && last->GetDataAtIndex(oldEnd, lastValue) == NoError;
        const int order = hasLast ? ZDoubleHelper::Compare(target.GetNumber(), lastValue.GetNumber(),
                                                           ZData::MaxMeasurementEpsilon)
                                  : 1;
        // An end value equal to the last one leaves the storage and the events alone, but the stop
        // time can still be reported as reached.
        if (order != 0) {
            result = last->SetIntervalEndValue(target, asPreview);
            const unsigned newEnd = last->GetEndIndex();
            // Example: the last index is 5. Moving the end back to index 3 announces 4 to 5 as
            // Deleted, moving it on to index 8 announces 6 to 8 as Appended.
            if (order < 0) {
                action = ZData::DataValueChangeAction::Deleted;
                begin = newEnd + 1;
                end = oldEnd;
            } else {
                action = ZData::DataValueChangeAction::Appended;
                begin = oldEnd + 1;
                end = newEnd;
            }
        }
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    // If the move neither added nor removed a point, both ends are equal and begin is one past
    // end, so no event is raised.
    if (action != ZData::DataValueChangeAction::Undefined && end != sNoIndex && end >= begin)
        RaiseDataChanged(begin, end, action);
    NotifyStopTimeReached(stopReached);
    return NoError;
}

ZData::DataError::Enum ZDataSet::_SetReceiverIntervalStorageEndValue(const ZDataValue &startValue,
                                                                     const ZDataValue &endValue,
                                                                     bool asPreview, bool force) {
    // This form replaces the whole content by one interval. An end below the start is refused
    // before anything is cleared; equal values, within the tolerance, are allowed.
    if (ZDoubleHelper::Compare(endValue.GetNumber(), startValue.GetNumber(), ZData::MaxMeasurementEpsilon) <
        0)
        return InvalidOperation;
    if (!force && mReadOnly)
        return DataIsReadOnly;
    ZData::DataError::Enum result = NoError;
    bool stopReached = false;
    Action action = ZData::DataValueChangeAction::Appended;
    unsigned clearedSize = 0;
    unsigned end = sNoIndex;
    {
        ZWriteLocker lock(mLock);
        clearedSize = FullSize();
        if (clearedSize > 0) {
            // The old size is kept beforehand, because after the clear nothing tells which range
            // the event has to name. An emptied and refilled set is announced as Modified, a set
            // empty from the start as Appended.
            _ClearAllData();
            action = ZData::DataValueChangeAction::Modified;
        }
        ZDataSegment *last = LastSegment();
        if (!last)
            return UnitializedStorage;
        ZDataValue target = endValue;
        const int toStop =
            ZDoubleHelper::Compare(target.GetNumber(), mStopTime, ZData::MaxMeasurementEpsilon);
        if (toStop >= 0) {
            stopReached = true;
            if (toStop > 0)
                target = mStopTime;
        }
        // The start value goes into both columns as the first point, and gives the interval its
        // beginning. The end value can only be set after it, and is skipped if this append fails.
        result = last->AppendDataValue(startValue, startValue);
        if (result == NoError)
            result = last->SetIntervalEndValue(target, asPreview);
        end = last->GetEndIndex();
    }
    // The clear is announced after the lock is released, like every other event of the set.
    if (clearedSize > 0) {
        // Stands before the error check, so listeners hear of the lost values even if the new
        // interval could not be written. Example: 8 old values announce 0 to 7 as Deleted,
        // followed by the new range on success.
        ZData::ZDataChangedEventArgs args(0, clearedSize - 1, ZData::DataValueChangeAction::Deleted);
        RaiseUnderEventLock([this, &args] {
            if (DataSetCleared.GetDelegateCount() > 0)
                DataSetCleared.Raise(*this, args);
        });
    }
    if (result != NoError) {
        NotifyOverflow(result);
        return result;
    }
    if (end != sNoIndex)
        RaiseDataChanged(0, end, action);
    // Comes after the data event, so listeners know the final values before they hear that the
    // stop time was reached. An error returns earlier and does not get here.
    NotifyStopTimeReached(stopReached);
    return NoError;
}
