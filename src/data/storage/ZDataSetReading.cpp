// The reads of ZDataSet: sizes, values by index, range and independent value, the completed
// frame buffer, and the description queries that look at the values.

#include "data/storage/ZDataSet.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/numeric/ZDoubleHelper.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSetContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ZData::DataError;

// ---- sizes ----

unsigned ZDataSet::_GetDataSize(bool fullAccess) const {
    // This one locks by itself, whereas ReadableSize leaves locking to its caller, for code that
    // already holds the lock and reads often.
    ZReadLocker lock(mLock);
    return ReadableSize(fullAccess);
}

unsigned ZDataSet::ReadableSize(bool fullAccess) const {
    // During replay readers see the limit as the size. Full access passes it by and gets the
    // stored size.
    if (mReplayActive && !fullAccess)
        return mReplayDataSize;
    return FullSize();
}

unsigned ZDataSet::_GetNonPreviewDataSize(bool fullAccess) const {
    ZReadLocker lock(mLock);
    // During replay the limit is the answer as it stands, without separating preview values from
    // kept ones.
    if (mReplayActive && !fullAccess)
        return mReplayDataSize;
    // Summed in 64 bits, because the sizes of several segments together may exceed what an
    // unsigned holds.
    quint64 size = 0;
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        const IDataStorage *dependent = segment->GetDependentStorage();
        const unsigned kept = dependent ? dependent->GetNonPreviewDataSize() : 0;
        size += kept;
        // Preview values form one block at the end of a run.
        if (kept == 0)
            break;
    }
    // A sum that reaches the marker for none is cut to one less, so that a size cannot be mistaken
    // for sNoIndex.
    return size >= sNoIndex ? sNoIndex - 1 : static_cast<unsigned>(size);
}

// The outer lock spans both calls, so the two sizes describe the same state with no write in
// between.
void ZDataSet::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    ZReadLocker lock(mLock);
    size = _GetDataSize(false);
    nonPreviewSize = _GetNonPreviewDataSize(false);
}

// Asks for the visible size, so a set whose replay limit is 0 answers false although values are
// stored.
bool ZDataSet::HasData() const {
    return GetDataSize() != 0;
}

// ---- single values ----

template <typename Value>
ZData::DataError::Enum ZDataSet::ReadDependent(unsigned index, Value &value, bool fullAccess) const {
    // The lock covers both the size test and the read, so the index cannot be cut off between the
    // two.
    ZReadLocker lock(mLock);
    // Emptied before the test, so that an index out of range does not leave the caller with an
    // earlier value.
    value.SetEmpty();
    if (index >= _GetDataSize(fullAccess))
        return InvalidIndex;
    // The index passed on is the one in the whole set; the segment converts it to its own count.
    const ZDataSegment *segment = FindSegment(index);
    return segment ? segment->GetDataAtIndex(index, value) : InvalidIndex;
}

ZData::DataError::Enum ZDataSet::_GetDataAtIndex(unsigned index, ZDataValue &value, bool fullAccess) const {
    return ReadDependent(index, value, fullAccess);
}

ZData::DataError::Enum ZDataSet::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    return _GetDataAtIndex(index, value, false);
}

// The full access forms of the reads differ from the plain ones in one flag, which lets them go
// past the replay limit.
ZData::DataError::Enum ZDataSet::GetDataAtIndexFullAccess(unsigned index, ZDataValue &value) const {
    return _GetDataAtIndex(index, value, true);
}

// Formats through the container's number formatter. Without a container, or for an empty number,
// the text stays empty and no error is reported.
void ZDataSet::TextFromNumber(const ZDataValue &number, ZStringValue &text) const {
    text.SetEmpty();
    if (number.IsEmpty() || !mContainer)
        return;
    const ZNumberFormatter formatter = mContainer->_GetNumberFormatter();
    text = formatter.GetTextualRepresentation(ZData::RealNumber(number));
    // The number's attributes are carried over to the text, while the low eight bits of the text's
    // own flags are kept. A preview number (0x400) whose text has flag 0x01 thus gives 0x401.
    text.SetFlags(number.GetAttributes() | (text.GetFlags() & 0xFFu));
}

// Text storage delivers its strings directly; a number is read first and then formatted. The
// caller has to empty value beforehand, since a failed number read leaves it as it was. The caller
// also holds the lock.
ZData::DataError::Enum ZDataSet::ReadAsText(const ZDataSegment &segment, unsigned index,
                                            ZStringValue &value) const {
    const IDataStorage *dependent = segment.GetDependentStorage();
    if (dependent && dependent->IsStringStorage())
        return segment.GetDataAtIndex(index, value);
    ZDataValue number;
    const ZData::DataError::Enum result = segment.GetDataAtIndex(index, number);
    if (result == NoError)
        TextFromNumber(number, value);
    return result;
}

ZData::DataError::Enum ZDataSet::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    ZReadLocker lock(mLock);
    value.SetEmpty();
    if (index >= _GetDataSize(false))
        return InvalidIndex;
    const ZDataSegment *segment = FindSegment(index);
    return segment ? ReadAsText(*segment, index, value) : InvalidIndex;
}

ZData::DataError::Enum ZDataSet::_GetIndependentValueAtIndex(unsigned index, ZDataValue &value,
                                                             bool fullAccess) const {
    ZReadLocker lock(mLock);
    value.SetEmpty();
    if (index >= _GetDataSize(fullAccess))
        return InvalidIndex;
    const ZDataSegment *segment = FindSegment(index);
    return segment ? segment->GetIndependentVarAtIndex(index, value) : InvalidIndex;
}

ZData::DataError::Enum ZDataSet::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    return _GetIndependentValueAtIndex(index, value, false);
}

ZData::DataError::Enum ZDataSet::GetIndependentValueAtIndexFullAccess(unsigned index,
                                                                      ZDataValue &value) const {
    return _GetIndependentValueAtIndex(index, value, true);
}

ZData::DataError::Enum ZDataSet::_GetCurrentDataValue(ZDataValue &value, bool fullAccess) const {
    ZReadLocker lock(mLock);
    value.SetEmpty();
    const unsigned size = _GetDataSize(fullAccess);
    // Zero must be caught here, since size - 1 would wrap round. The size remains valid for the
    // read because the lock is held across both.
    if (size == 0)
        return InvalidIndex;
    return _GetDataAtIndex(size - 1, value, fullAccess);
}

ZData::DataError::Enum ZDataSet::GetCurrentDataValue(ZDataValue &value) const {
    return _GetCurrentDataValue(value, false);
}

ZData::DataError::Enum ZDataSet::GetCurrentDataValue(ZStringValue &value) const {
    ZReadLocker lock(mLock);
    value.SetEmpty();
    const unsigned size = _GetDataSize(false);
    if (size == 0)
        return InvalidIndex;
    const ZDataSegment *segment = FindSegment(size - 1);
    return segment ? segment->GetDataAtIndex(size - 1, value) : InvalidIndex;
}

// Prefers the last stored value if that is a preview value, and otherwise falls back on the copy
// that KeepCurrentPreviewValue saves. The replay limit plays no part.
ZData::DataError::Enum ZDataSet::GetCurrentPreviewDataValue(ZDataValue &value) const {
    ZReadLocker lock(mLock);
    value.SetEmpty();
    const ZDataSegment *last = nullptr;
    // Walked from the back, because the newest segments may still be without values; the first one
    // with an end index holds the last stored value.
    for (auto it = mSegments.rbegin(); it != mSegments.rend() && !last; ++it) {
        if ((*it)->GetEndIndex() != sNoIndex)
            last = it->get();
    }
    if (!last)
        return ValueNotFound;
    ZDataValue stored;
    const ZData::DataError::Enum result = last->GetDataAtIndex(last->GetEndIndex(), stored);
    if (result == NoError && stored.HasAttributes(ZData::DataValueAttribute::Preview)) {
        value = stored;
        return NoError;
    }
    // With no saved copy either, there is no current preview value to offer.
    if (mCurrentPreviewValue.IsEmpty())
        return ValueNotFound;
    value = mCurrentPreviewValue;
    return NoError;
}

ZData::DataError::Enum ZDataSet::GetCurrentPreviewDataValue(ZStringValue &value) const {
    value.SetEmpty();
    ZDataValue number;
    const ZData::DataError::Enum result = GetCurrentPreviewDataValue(number);
    if (result == NoError)
        TextFromNumber(number, value);
    return result;
}

// The argument is not looked at: the answer is InvalidOperation and y comes back empty.
ZData::DataError::Enum ZDataSet::EvaluateAt(const ZDataValue &, ZDataValue &y) const {
    y.SetEmpty();
    return InvalidOperation;
}

ZData::DataError::Enum ZDataSet::GetAbsoluteDataTime(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (mType != ZData::IndependentVariableType::Time)
        return InvalidOperation;
    ZReadLocker lock(mLock);
    const ZData::DataError::Enum result = _GetIndependentValueAtIndex(index, value, false);
    // The offset is minus the keep start, so subtracting it restores the time as it was before the
    // shift. With an offset of -5, a stored time of 2 gives 7.
    if (result == NoError)
        value = value - mTimeZeroOffset;
    return result;
}

// ---- ranges ----

// Under the read lock: count values from first, read segment by segment with
// read(segment, index, count, values). A storage sizes the vector to what it reads, so a single
// segment's read overwrites the caller's vector in place: a scan that reads block after block into
// one vector does not empty and value-initialise it again at every block.
template <typename Value, typename Read>
ZData::DataError::Enum ZDataSet::ReadAcrossSegments(unsigned first, unsigned &count, QVector<Value> &values,
                                                    bool fullAccess, Read read) const {
    // The caller holds the lock: taking it again per read costs as much as the read of a few points.
    const unsigned size = ReadableSize(fullAccess);
    // This test also makes the subtraction below sound, as size is then greater than first. The
    // caller must not pass a count of 0: first + count - 1 would name the value before first. The
    // public reads return earlier in that case.
    if (first >= size) {
        values.clear();
        count = 0;
        return InvalidIndex;
    }
    // Never past the replay limit.
    count = std::min(count, size - first);
    // Most reads fall in one segment: no list to build for them.
    if (const ZDataSegment *sole = SoleSegmentInRange(first, first + count - 1)) {
        // The reader gets the caller's own count and vector, so the number it puts into count is
        // what the caller sees. After an error the vector is cleared.
        const ZData::DataError::Enum result = read(*sole, first, count, values);
        if (result != NoError)
            values.clear();
        return result;
    }
    // Reached when no single segment was found to cover the range; the list gives the segments
    // that share it.
    QList<ZDataSegment *> segments;
    GetSegmentRange(first, first + count - 1, segments);
    if (segments.isEmpty()) {
        values.clear();
        count = 0;
        return InvalidIndex;
    }
    if (segments.size() == 1) {
        const ZData::DataError::Enum result = read(*segments.front(), first, count, values);
        if (result != NoError)
            values.clear();
        return result;
    }
    // The part for each segment is asked for as the whole remainder, and the reader lowers it to
    // what it delivered. For 30 values from index 90 with a segment ending at 99, the first read
    // gives 10 and the second starts at 100 and asks for 20.
    values.clear();
    const unsigned wanted = count;
    count = 0;
    unsigned index = first;
    for (const ZDataSegment *segment : std::as_const(segments)) {
        if (count >= wanted)
            break;
        unsigned part = wanted - count;
        // Each piece gets a vector of its own, because a reader overwrites the one it is given and
        // would wipe out the pieces before.
        QVector<Value> piece;
        const ZData::DataError::Enum result = read(*segment, index, part, piece);
        // Unlike the paths for one segment, this leaves the pieces read so far in values, and
        // count says how many there are.
        if (result != NoError)
            return result;
        values += piece;
        count += part;
        index += part;
    }
    return NoError;
}

// Tells whether the set already holds exactly these values from index on, independent of the
// replay limit. It takes no lock itself, so the caller must hold one, as ReadAcrossSegments
// requires.
bool ZDataSet::HoldsValues(unsigned index, const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys) const {
    // A value is its record: compared as such, no tolerance, so that any write that alters a stored
    // bit still counts as a change.
    const auto same = [](const QVector<ZDataValue> &held, const QVector<ZDataValue> &wanted) {
        // The sizes are compared first, so that the byte comparison stays within both vectors.
        // Comparing bytes makes 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
        return held.size() == wanted.size() &&
               std::memcmp(held.constData(), wanted.constData(), sizeof(ZDataValue) * std::size_t(held.size())) == 0;
    };
    const unsigned n = static_cast<unsigned>(ys.size());
    // Written as a subtraction because index + n could wrap round for a large index; the test
    // before it makes sure the difference is not negative.
    if (n == 0 || index >= FullSize() || FullSize() - index < n)
        return false;
    QVector<ZDataValue> held;
    unsigned count = n;
    if (ReadAcrossSegments(index, count, held, true,
                           [](const ZDataSegment &segment, unsigned at, unsigned &k, QVector<ZDataValue> &read) {
                               return segment.GetDataRangeAtIndex(at, k, read);
                           }) != NoError ||
        !same(held, ys))
        return false;
    // Without independent values to compare, equal dependent values are enough.
    if (xs.isEmpty())
        return true;
    // The first read had count by reference and may have changed it, so it is set again.
    count = n;
    return ReadAcrossSegments(index, count, held, true,
                              [](const ZDataSegment &segment, unsigned at, unsigned &k, QVector<ZDataValue> &read) {
                                  return segment.GetIndependentDataRangeAtIndex(at, k, read);
                              }) == NoError &&
           same(held, xs);
}

template <typename Value>
ZData::DataError::Enum ZDataSet::ReadDependentRange(unsigned first, unsigned &count, QVector<Value> &values,
                                                    bool fullAccess) const {
    // Asking for no values succeeds whatever first is, even past the end. It also keeps a count of
    // 0 away from ReadAcrossSegments.
    if (count == 0) {
        values.clear();
        return NoError;
    }
    // One lock for the whole range, so that values from several segments belong to the same state.
    ZReadLocker lock(mLock);
    return ReadAcrossSegments(
        first, count, values, fullAccess,
        [](const ZDataSegment &segment, unsigned index, unsigned &n, QVector<Value> &read) {
            return segment.GetDataRangeAtIndex(index, n, read);
        });
}

ZData::DataError::Enum ZDataSet::_GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                      QVector<ZDataValue> &values, bool fullAccess) const {
    return ReadDependentRange(first, count, values, fullAccess);
}

ZData::DataError::Enum ZDataSet::_GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                      QVector<ZStringValue> &values, bool fullAccess) const {
    return ReadDependentRange(first, count, values, fullAccess);
}

namespace {
// A transform seen from one segment's part of a longer range: positions counted from the range's start.
class PartOfRange : public ZData::IRangeTransform {
public:
    // Holds a reference to the whole transform, which must outlive it. Here it lives no longer
    // than the read of one segment.
    PartOfRange(const ZData::IRangeTransform &whole, std::size_t start)
        : mWhole(whole)
        , mStart(start) {}
    void Apply(std::size_t position, const ZDataValue *in, ZDataValue *out, std::size_t n) const override {
        // With a start of 10, the segment's position 3 reaches the whole transform as 13, so a
        // transform that depends on the position does not notice where segments meet.
        mWhole.Apply(mStart + position, in, out, n);
    }

private:
    const ZData::IRangeTransform &mWhole;
    std::size_t mStart;
};
} // namespace

// Reads like the plain range read, but has each segment put its values through the transform while
// reading.
ZData::DataError::Enum ZDataSet::_GetDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                      bool fullAccess,
                                                      const ZData::IRangeTransform &transform) const {
    if (count == 0) {
        values.clear();
        return NoError;
    }
    ZReadLocker lock(mLock);
    // Segments are read in order, each from where the one before stopped.
    std::size_t done = 0;
    return ReadAcrossSegments(first, count, values, fullAccess,
                              [&transform, &done](const ZDataSegment &segment, unsigned index, unsigned &n,
                                                  QVector<ZDataValue> &read) {
                                  const PartOfRange part(transform, done);
                                  const ZData::DataError::Enum result =
                                      segment.GetTransformedDataRangeAtIndex(index, n, read, part);
                                  // After the read n is the number of values this segment
                                  // delivered, so the next part starts right behind them: 10
                                  // values from the first segment give the second a start of 10.
                                  done += n;
                                  return result;
                              });
}

ZData::DataError::Enum ZDataSet::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                QVector<ZDataValue> &values,
                                                                const ZData::IRangeTransform &transform) const {
    return _GetDataRangeAtIndex(first, count, values, false, transform);
}

namespace {
// A scan seen from one segment's part of a longer range: positions counted from the range's start.
class PartOfScan : public ZData::IRangeScan {
public:
    // The scan is held by a plain reference, not a const one, because Scan may change it: what it
    // gathers in one segment is carried on into the next.
    PartOfScan(ZData::IRangeScan &whole, std::size_t start)
        : mWhole(whole)
        , mStart(start) {}
    void Scan(std::size_t position, const ZDataValue *values, std::size_t n) override {
        mWhole.Scan(mStart + position, values, n);
    }

private:
    ZData::IRangeScan &mWhole;
    std::size_t mStart;
};
} // namespace

ZData::DataError::Enum ZDataSet::_ScanDataRangeAtIndex(unsigned first, unsigned &count, ZData::IRangeScan &scan,
                                                       bool fullAccess) const {
    // With nothing to read, the scan is not called at all.
    if (count == 0)
        return NoError;
    ZReadLocker lock(mLock);
    // The segments as a range read finds them; no value lands in the vector, which stays empty.
    QVector<ZDataValue> none;
    // Counts the values already scanned, as in the transformed read, and gives each segment its
    // position within the whole range.
    std::size_t done = 0;
    return ReadAcrossSegments(first, count, none, fullAccess,
                              [&scan, &done](const ZDataSegment &segment, unsigned index, unsigned &n,
                                             QVector<ZDataValue> &) {
                                  PartOfScan part(scan, done);
                                  // The scan's own code runs while the read lock is held, so a
                                  // long scan keeps writers waiting.
                                  const ZData::DataError::Enum result = segment.ScanDataRangeAtIndex(index, n, part);
                                  done += n;
                                  return result;
                              });
}

ZData::DataError::Enum ZDataSet::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                      ZData::IRangeScan &scan) const {
    return _ScanDataRangeAtIndex(first, count, scan, false);
}

ZData::DataError::Enum ZDataSet::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                     QVector<ZDataValue> &values) const {
    return _GetDataRangeAtIndex(first, count, values, false);
}

ZData::DataError::Enum ZDataSet::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                     QVector<ZStringValue> &values) const {
    return _GetDataRangeAtIndex(first, count, values, false);
}

ZData::DataError::Enum ZDataSet::GetDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                                               QVector<ZDataValue> &values) const {
    return _GetDataRangeAtIndex(first, count, values, true);
}

ZData::DataError::Enum ZDataSet::_GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                 QVector<ZDataValue> &values,
                                                                 bool fullAccess) const {
    // As in the dependent range read, a count of 0 succeeds before the set is looked at, so even a
    // text set gives NoError here.
    if (count == 0) {
        values.clear();
        return NoError;
    }
    ZReadLocker lock(mLock);
    // The first segment decides for the whole set. If it stores text, or there is no segment, no
    // independent range is given and the answer is InvalidIndex with a count of 0.
    const ZDataSegment *firstSegment = FirstSegment();
    if (!firstSegment || !firstSegment->GetDependentStorage() ||
        firstSegment->GetDependentStorage()->IsStringStorage()) {
        values.clear();
        count = 0;
        return InvalidIndex;
    }
    return ReadAcrossSegments(
        first, count, values, fullAccess,
        [](const ZDataSegment &segment, unsigned index, unsigned &n, QVector<ZDataValue> &read) {
            return segment.GetIndependentDataRangeAtIndex(index, n, read);
        });
}

ZData::DataError::Enum ZDataSet::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                QVector<ZDataValue> &values) const {
    return _GetIndependentDataRangeAtIndex(first, count, values, false);
}

ZData::DataError::Enum ZDataSet::GetIndependentDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                                                          QVector<ZDataValue> &values) const {
    return _GetIndependentDataRangeAtIndex(first, count, values, true);
}

// ---- by independent value ----

// Each segment answers in its own storage's indexes, which start at the segment's start index in
// the set. With computed, regularly spaced storages find x by computation, others by exact search.
const ZDataSegment *ZDataSet::FindIndependentValue(const ZDataValue &x, bool computed,
                                                   quint64 &setIndex) const {
    // Takes no lock; the callers hold it. The first segment that has x ends the search, so a value
    // present in two segments is found in the earlier one.
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        const IDataStorage *independent = segment->GetIndependentStorage();
        const unsigned segmentSize =
            segment->GetDependentStorage() ? segment->GetDependentStorage()->GetDataSize() : 0;
        // A segment without values cannot hold x, and a negative start index means no position in
        // the set; cast to unsigned it would turn into a huge one.
        if (!independent || segmentSize == 0 || segment->GetStartIndex() < 0)
            continue;
        // The choice is made per segment: even with computed set, a segment that is not regularly
        // spaced is searched for the exact value.
        const unsigned found = computed && independent->HasRegularInterval()
                                   ? independent->GetIndexOfAnyData(x)
                                   : independent->GetIndexOfData(x);
        // A computed index follows from the interval alone and may point past the values stored so
        // far, so it is checked against the segment's size.
        if (found == sNoIndex || found >= segmentSize)
            continue;
        // Added in 64 bits so that the sum cannot wrap before the caller compares it with the
        // size. A segment starting at 100 with x at its place 7 gives 107.
        setIndex = static_cast<quint64>(segment->GetStartIndex()) + found;
        return segment.get();
    }
    return nullptr;
}

ZData::DataError::Enum ZDataSet::_GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                          ZDataValue &value, bool fullAccess) const {
    // Both results are reset first, so a search without success returns no index and an empty
    // value.
    index = sNoIndex;
    value.SetEmpty();
    ZReadLocker lock(mLock);
    const unsigned size = _GetDataSize(fullAccess);
    const ZDataSegment *first = FirstSegment();
    if (!first || !first->GetIndependentStorage())
        return ValueNotFound;
    quint64 setIndex = 0;
    // The spacing of the first segment's storage decides whether positions may be computed; each
    // segment is then checked again for itself.
    const ZDataSegment *segment =
        FindIndependentValue(x, first->GetIndependentStorage()->HasRegularInterval(), setIndex);
    if (!segment || setIndex >= size)
        return ValueNotFound; // not there, or past the replay limit
    // The cast loses nothing, because setIndex is below size, which is an unsigned itself.
    index = static_cast<unsigned>(setIndex);
    // Any read error is reported as ValueNotFound, but index stays set to the place found. The
    // text overload below relies on that.
    return segment->GetDataAtIndex(index, value) == NoError ? NoError : ValueNotFound;
}

ZData::DataError::Enum ZDataSet::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                         ZDataValue &value) const {
    return _GetDataByIndependentVar(x, index, value, false);
}

ZData::DataError::Enum ZDataSet::GetDataByIndependentVarFullAccess(const ZDataValue &x, unsigned &index,
                                                                   ZDataValue &value) const {
    return _GetDataByIndependentVar(x, index, value, true);
}

ZData::DataError::Enum ZDataSet::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                         ZStringValue &value) const {
    value.SetEmpty();
    ZReadLocker lock(mLock);
    ZDataValue number;
    // The result is ignored on purpose: the number read may fail where the set stores text, and
    // only the index is needed here. The value itself is then read as text.
    _GetDataByIndependentVar(x, index, number, false);
    if (index == sNoIndex || index >= _GetDataSize(false))
        return ValueNotFound;
    const ZDataSegment *segment = FindSegment(index);
    if (!segment || ReadAsText(*segment, index, value) != NoError)
        return ValueNotFound;
    return NoError;
}

unsigned ZDataSet::_GetIndexOfIndependentData(const ZDataValue &x, bool fullAccess) const {
    ZReadLocker lock(mLock);
    const unsigned size = _GetDataSize(fullAccess);
    quint64 setIndex = 0;
    // Asks for an exact match in each segment, without computing positions from an interval.
    if (!FindIndependentValue(x, false, setIndex) || setIndex >= size)
        return sNoIndex;
    return static_cast<unsigned>(setIndex);
}

unsigned ZDataSet::GetIndexOfIndependentData(const ZDataValue &x) const {
    return _GetIndexOfIndependentData(x, false);
}

unsigned ZDataSet::_GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange,
                                                      bool fullAccess) const {
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    // The nearest value can be searched for only in ascending order, so an unsorted axis gives no
    // index.
    if (!first || !first->GetIndependentStorage() || !first->GetIndependentStorage()->IsSortedAscending())
        return sNoIndex;
    unsigned index = sNoIndex;
    if (mSegments.size() == 1) {
        // With one segment the storage's index serves as the set's index, and the storage handles
        // the above and inRange choices itself.
        index = first->GetIndependentStorage()->GetNearestIndexOfAnyData(x, above, inRange);
    } else {
        // The segments follow each other in time: walk them until one brackets x.
        const unsigned size = FullSize();
        for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
            const IDataStorage *independent = segment->GetIndependentStorage();
            const unsigned n =
                segment->GetDependentStorage() ? segment->GetDependentStorage()->GetDataSize() : 0;
            // Empty segments are passed over; they cannot bracket x and would make n - 1 wrap
            // round below.
            if (n == 0 || segment->GetStartIndex() < 0)
                continue;
            if (!independent || !independent->IsSortedAscending())
                return sNoIndex;
            const unsigned start = static_cast<unsigned>(segment->GetStartIndex());
            // The range limit is left off here, so that an x past the end of this segment does not
            // look like a failure and the walk goes on to the next one.
            const unsigned found = independent->GetNearestIndexOfAnyData(x, above, false);
            if (above) {
                if (found == sNoIndex)
                    return sNoIndex;
                // Take two segments with the values 0, 1, 2 and 3, 4, 5, and x = 2.5 searched
                // above. The first answers 3, which is past its end, so the walk goes on; the
                // second answers 0, which gives index 3 + 0 = 3.
                if (found < n) {
                    index = start + found;
                    break;
                }
                index = size; // past every value so far
            } else {
                if (found == sNoIndex)
                    break; // x lies before this segment: the answer is what came before
                // For the same x searched below, the first segment gives index 2, its last, and
                // the walk goes on. The second has nothing at or below x, so index 2 stands.
                index = start + std::min(found, n - 1);
                // If the value found is not the segment's last, the next one already lies beyond x
                // and later segments cannot do better.
                if (found < n - 1)
                    break;
            }
        }
        // Without inRange an index equal to the size is a valid answer, meaning past the last
        // value; with it that becomes none.
        if (inRange && index != sNoIndex && index >= size)
            index = sNoIndex;
    }
    // With a limit of 4 and index 6 found, a search above has no visible answer and gives none,
    // while a search below gives 3, the last visible value. With a limit of 0 both give none.
    if (mReplayActive && !fullAccess && index != sNoIndex && index >= mReplayDataSize)
        index = above || mReplayDataSize == 0 ? sNoIndex : mReplayDataSize - 1;
    return index;
}

unsigned ZDataSet::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    return _GetIndexOfNearestIndependentValue(x, above, inRange, false);
}

// Gives the index for a time by computation on a single regular axis, and by binary search for the
// last value not after the time otherwise.
unsigned ZDataSet::GetMaxIndexOfAnyTime(const ZDataValue &t) const {
    if (mType != ZData::IndependentVariableType::Time)
        return sNoIndex;
    unsigned size = 0;
    {
        ZReadLocker lock(mLock);
        const ZDataSegment *first = FirstSegment();
        const double interval =
            first && first->GetIndependentStorage() ? first->GetIndependentStorage()->GetInterval() : 0.0;
        // One regular axis: the index follows from the time. Several segments each start afresh.
        if (interval != 0.0 && mSegments.size() == 1) {
            ZDataValue start;
            // This read honours the replay limit, so with nothing visible there is no start and no
            // index. A time before the first value gives none as well.
            if (GetIndependentValueAtIndex(0, start) != NoError || t.GetNumber() < start.GetNumber())
                return sNoIndex;
            // Adding a half and cutting off rounds to the nearest place: with start 0 and interval
            // 0.1, a time of 0.24 gives 2 and 0.26 gives 3. The result is not limited to the
            // stored size, so a later time gives an index past the end.
            const double index = std::trunc((t.GetNumber() - start.GetNumber()) / interval + 0.5);
            // A NaN or a number too large for an unsigned must be caught before the cast, which is
            // undefined for it.
            return ZDoubleHelper::IsValid(index) && index >= 0.0 && index < double(sNoIndex)
                       ? static_cast<unsigned>(index)
                       : sNoIndex;
        }
        // The size is taken once under the lock. Values appended during the search are not looked
        // at.
        size = _GetDataSize(false);
        if (size == 0)
            return sNoIndex;
    }
    // The search reads value by value, locking each time, so appends may go on meanwhile.
    unsigned low = 0;
    unsigned high = size - 1;
    unsigned best = sNoIndex;
    while (low <= high) {
        // Written this way because low + high could wrap round in a very large set.
        const unsigned mid = low + (high - low) / 2;
        ZDataValue value;
        // A read can fail here if values were removed since the size was taken; the search then
        // gives up.
        if (GetIndependentValueAtIndex(mid, value) != NoError)
            return sNoIndex;
        const int order =
            ZDoubleHelper::Compare(value.GetNumber(), t.GetNumber(), ZData::MaxMeasurementEpsilon);
        if (order == 0)
            return mid;
        // For times 0, 1, 2, 3 and t = 2.5 the search tries index 1, then 2, then 3. The first two
        // are noted as best, the last lies beyond t, and the result is 2.
        if (order < 0) {
            best = mid;
            low = mid + 1;
        } else {
            // At index 0, mid - 1 would wrap to the largest unsigned and the loop would run on
            // past the end.
            if (mid == 0)
                break;
            high = mid - 1;
        }
    }
    return best;
}

// ---- regularity ----

// The first segment's storage of that side is regularly spaced and every later one has its interval.
bool ZDataSet::SideHasRegularInterval(IDataStorage *(ZDataSegment::*side)() const) const {
    // The member pointer picks the independent or the dependent storage, so one check serves both
    // sides.
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    const IDataStorage *firstStorage = first ? (first->*side)() : nullptr;
    if (!firstStorage || !firstStorage->HasRegularInterval())
        return false;
    const double interval = firstStorage->GetInterval();
    for (std::size_t i = 1; i < mSegments.size(); ++i) {
        const IDataStorage *storage = (mSegments[i].get()->*side)();
        // The intervals are compared exactly, without a tolerance. In this form a NaN interval
        // also counts as different.
        if (!storage || !(storage->GetInterval() == interval))
            return false;
    }
    return true;
}

bool ZDataSet::IndependentDataHasRegularInterval() const {
    return SideHasRegularInterval(&ZDataSegment::GetIndependentStorage);
}

bool ZDataSet::DependentDataHasRegularInterval() const {
    return SideHasRegularInterval(&ZDataSegment::GetDependentStorage);
}

// The outer lock keeps the check and the read on the same state. Zero is returned for an axis
// without a regular interval.
double ZDataSet::GetIndependentDataInterval() const {
    ZReadLocker lock(mLock);
    if (!IndependentDataHasRegularInterval())
        return 0.0;
    // No null test is needed: the check above succeeds only if the first segment and its storage
    // exist.
    return FirstSegment()->GetIndependentStorage()->GetInterval();
}

double ZDataSet::GetDependentDataInterval() const {
    ZReadLocker lock(mLock);
    if (!DependentDataHasRegularInterval())
        return 0.0;
    return FirstSegment()->GetDependentStorage()->GetInterval();
}

bool ZDataSet::IndependentDataIsEverIncreasing() const {
    // Judged from the kind of axis and the recording mode alone; the stored values are not looked
    // at.
    return (mType == ZData::IndependentVariableType::Time ||
            mType == ZData::IndependentVariableType::Index) &&
           GetRecordingMode() != ZData::RecordingMode::Manual;
}

bool ZDataSet::IsDependentDataSortedAscending() const {
    ZReadLocker lock(mLock);
    ZDataValue previousLast;
    for (std::size_t i = 0; i < mSegments.size(); ++i) {
        const ZDataSegment &segment = *mSegments[i];
        const IDataStorage *dependent = segment.GetDependentStorage();
        // An empty last segment adds nothing to compare, so the order of the segments before it
        // decides.
        if (i > 0 && i + 1 == mSegments.size() && dependent && dependent->GetDataSize() == 0)
            return true;
        if (!dependent || !dependent->IsSortedAscending())
            return false;
        if (i > 0) {
            ZDataValue firstValue;
            // Index 0 is the storage's own first value. An earlier segment without values has none
            // to compare, and the set then does not count as sorted.
            if (dependent->GetDataAtIndex(0, firstValue) != NoError)
                return false;
            // Where two segments meet, the next value must be greater by more than the tolerance:
            // 5 followed by 5 is not accepted there.
            if (ZDoubleHelper::Compare(ZData::RealNumber(firstValue), ZData::RealNumber(previousLast),
                                       ZData::MaxMeasurementEpsilon) != 1)
                return false;
        }
        // The last value is kept for the comparison with the first value of the next segment.
        if (dependent->GetDataSize() > 0 &&
            dependent->GetDataAtIndex(dependent->GetDataSize() - 1, previousLast) != NoError)
            return false;
    }
    // A set without segments skips the loop and counts as sorted.
    return true;
}

bool ZDataSet::IsStartValueOnInterval() const {
    // The tests run from left to right, so the container is asked only if there is one and the
    // axis is regular.
    return mContainer && IndependentDataHasRegularInterval() && mContainer->_IsStartValueOnInterval(mID);
}

// ---- offsets, exclusions and transactions as described ----

bool ZDataSet::CanOffsetIndependentValues() const {
    // The first segment answers for the whole set here and in the three queries below. Without a
    // segment or storage the answer is false, or an offset of 0.
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    return first && first->GetIndependentStorage() && first->GetIndependentStorage()->CanOffsetValues();
}

bool ZDataSet::CanOffsetDependentValues() const {
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    return first && first->GetDependentStorage() && first->GetDependentStorage()->CanOffsetValues();
}

double ZDataSet::GetCurrentIndependentValueOffset() const {
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    return first && first->GetIndependentStorage() ? first->GetIndependentStorage()->GetOffsetValue() : 0.0;
}

double ZDataSet::GetCurrentDependentValueOffset() const {
    ZReadLocker lock(mLock);
    const ZDataSegment *first = FirstSegment();
    return first && first->GetDependentStorage() ? first->GetDependentStorage()->GetOffsetValue() : 0.0;
}

bool ZDataSet::HasExcludedData() const {
    ZWriteLocker lock(mLock);
    for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
        if (segment->HasExcludedData())
            return true;
    }
    return false;
}

// Puts the given question to each segment that touches the range and stops at the first yes, which
// lets the two queries below share the walk.
bool ZDataSet::AnySegmentInRange(unsigned first, unsigned last,
                                 bool (ZDataSegment::*question)(unsigned, unsigned) const) const {
    ZWriteLocker lock(mLock);
    QList<ZDataSegment *> segments;
    GetSegmentRange(first, last, segments);
    for (const ZDataSegment *segment : std::as_const(segments)) {
        // The end is cut to the segment's own last index: for a range up to 120, a segment ending
        // at 99 is asked up to 99.
        if ((segment->*question)(first, std::min(last, segment->GetEndIndex())))
            return true;
    }
    return false;
}

bool ZDataSet::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return AnySegmentInRange(first, last, &ZDataSegment::HasExcludedDataInRange);
}

bool ZDataSet::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return AnySegmentInRange(first, last, &ZDataSegment::HasNonExcludedDataInRange);
}

bool ZDataSet::HasTransaction() const {
    return !mTransactions.empty();
}

bool ZDataSet::HasDeletedData() const {
    // One record of this type is enough; records of other types, such as offsets, do not count.
    return std::any_of(mTransactions.begin(), mTransactions.end(), [](const auto &record) {
        return record->mType == ModifiedDataTransactionRecord::Deletion;
    });
}

bool ZDataSet::HasOffsetTransaction() const {
    return std::any_of(mTransactions.begin(), mTransactions.end(), [](const auto &record) {
        return record->mType == ModifiedDataTransactionRecord::Offset;
    });
}

// ---- the completed frame ----

namespace {

// Index i of the completed buffer is index start + i of its segment.
unsigned CompletedStart(const ZDataSegment &segment) {
    // For a segment that starts at 100, buffer index 5 is set index 105. A negative start index is
    // taken as 0.
    return static_cast<unsigned>(std::max(segment.GetStartIndex(), 0));
}

} // namespace

bool ZDataSet::CompletedBufferIsWholeRun() const {
    // In a run of several segments whose last one is the completed one, the completed buffer
    // stands for the whole run. The reads below then use the ordinary reads of the set with its
    // indexes. The caller holds the lock.
    return mSegments.size() > 1 && !mDetachedCompleted && mCompletedSegment == LastSegment();
}

unsigned ZDataSet::GetDataSizeCompletedBuffer() const {
    ZReadLocker lock(mLock);
    // The size comes from the same source as the reads in this case, so an index below it is one
    // they accept.
    if (CompletedBufferIsWholeRun())
        return ReadableSize(false);
    if (!mCompletedSegment)
        return 0;
    // For a single buffer the replay limit replaces the stored size, so the reads below, which
    // test against this size, honour the replay too.
    if (mReplayActive)
        return mReplayDataSize;
    const IDataStorage *dependent = mCompletedSegment->GetDependentStorage();
    return dependent ? dependent->GetDataSize() : 0;
}

ZData::DataError::Enum ZDataSet::GetDataAtIndexCompletedBuffer(unsigned index, ZDataValue &value) const {
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetDataAtIndex(index, value, false);
    value.SetEmpty();
    // Tested in buffer indexes, before the segment's start is added. The inner call locks again
    // under the lock held here.
    if (!mCompletedSegment || index >= GetDataSizeCompletedBuffer())
        return InvalidIndex;
    return mCompletedSegment->GetDataAtIndex(CompletedStart(*mCompletedSegment) + index, value);
}

ZData::DataError::Enum ZDataSet::GetIndependentValueAtIndexCompletedBuffer(unsigned index,
                                                                           ZDataValue &value) const {
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetIndependentValueAtIndex(index, value, false);
    value.SetEmpty();
    if (!mCompletedSegment || index >= GetDataSizeCompletedBuffer())
        return InvalidIndex;
    return mCompletedSegment->GetIndependentVarAtIndex(CompletedStart(*mCompletedSegment) + index, value);
}

ZData::DataError::Enum
ZDataSet::GetIndependentDataRangeAtIndexCompletedBuffer(unsigned first, unsigned count,
                                                        QVector<ZDataValue> &values) const {
    // Cleared first, so each error return below leaves an empty vector.
    values.clear();
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetIndependentDataRangeAtIndex(first, count, values, false);
    if (!mCompletedSegment)
        return InvalidIndex;
    // A count of 0 succeeds once a completed segment exists, whatever first is.
    if (count == 0)
        return NoError;
    const unsigned size = GetDataSizeCompletedBuffer();
    // Must come before the subtraction below, which would wrap round for a first past the end. As
    // count is passed by value here, the caller learns the number read from the size of values.
    if (first >= size)
        return InvalidIndex;
    count = std::min(count, size - first);
    return mCompletedSegment->GetIndependentDataRangeAtIndex(CompletedStart(*mCompletedSegment) + first,
                                                             count, values);
}

ZData::DataError::Enum ZDataSet::GetDataRangeAtIndexCompletedBuffer(unsigned first, unsigned &count,
                                                                    QVector<ZDataValue> &values) const {
    values.clear();
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetDataRangeAtIndex(first, count, values, false);
    if (!mCompletedSegment)
        return InvalidIndex;
    if (count == 0)
        return NoError;
    const unsigned size = GetDataSizeCompletedBuffer();
    if (first >= size) {
        // Here count goes back to the caller, so a range outside the buffer must report 0 values.
        count = 0;
        return InvalidIndex;
    }
    // A request for 50 values from index 80 of a buffer of 100 is cut to 20.
    count = std::min(count, size - first);
    return mCompletedSegment->GetDataRangeAtIndex(CompletedStart(*mCompletedSegment) + first, count, values);
}

ZData::DataError::Enum ZDataSet::GetDataByIndependentVarCompletedBuffer(const ZDataValue &x, unsigned &index,
                                                                        ZDataValue &value) const {
    index = sNoIndex;
    value.SetEmpty();
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetDataByIndependentVar(x, index, value, false);
    // Having no completed buffer at all is reported differently from a buffer that does not hold
    // x.
    if (!mCompletedSegment || !mCompletedSegment->GetIndependentStorage())
        return UnitializedStorage;
    const unsigned found = mCompletedSegment->GetIndependentStorage()->GetIndexOfAnyData(x);
    // The place found is checked against the visible size, so a value past the replay limit counts
    // as not found.
    if (found == sNoIndex || found >= GetDataSizeCompletedBuffer())
        return ValueNotFound;
    if (mCompletedSegment->GetDataAtIndex(CompletedStart(*mCompletedSegment) + found, value) != NoError) {
        value.SetEmpty();
        return ValueNotFound;
    }
    // Set only after the read has succeeded, so on failure the caller still sees none. The index
    // counts from the start of the buffer and fits the other completed buffer reads.
    index = found;
    return NoError;
}

ZData::DataError::Enum ZDataSet::GetCurrentDataValueCompletedBuffer(ZDataValue &value) const {
    ZReadLocker lock(mLock);
    if (CompletedBufferIsWholeRun())
        return _GetCurrentDataValue(value, false);
    value.SetEmpty();
    if (!mCompletedSegment)
        return UnitializedStorage;
    const unsigned size = GetDataSizeCompletedBuffer();
    if (size == 0)
        return InvalidIndex;
    // Goes through the read by index, which adds the segment's start. The size cannot change in
    // between, as the lock is still held.
    return GetDataAtIndexCompletedBuffer(size - 1, value);
}
