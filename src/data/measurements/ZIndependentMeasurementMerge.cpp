// How an independent measurement keeps its own sets: which exist, on which storage, and how the
// associated sets' independent values are merged into them, whole or as they grow.
#include "data/measurements/ZIndependentMeasurement.h"

#include "data/core/IRepository.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSetCache.h"
#include "data/storage/ZDataSet.h"

#include "base/numeric/ZDoubleHelper.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;
constexpr auto kRunGroup = Group(1);
constexpr auto kPredictionGroup = Group(12);
constexpr unsigned kNoIndex = 0xFFFFFFFFu;

bool HasPreviewBit(const ZDataValue &value) {
    return value.HasAttributes(ZData::DataValueAttribute::Preview);
}

double NumberOf(const ZDataValue &value) {
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
}

void Log(const QString &text, ZData::DataError::Enum error) {
    qDebug() << text.arg(ZData::DataError::ToString(error)).arg(int(error));
}

// ZDoubleHelper::Compare, written out for the merge's per-value loops, where the call cost more
// than the comparison.
inline int CompareWithin(double a, double b, double tolerance) {
    if (std::fabs(b - a) < tolerance)
        return 0;
    return a < b ? -1 : 1;
}

bool IsUsableInterval(double interval) {
    return std::isfinite(interval) && interval > 0.0;
}

// The values of one source that take part in a merge, read a block at a time. The blocks are
// small: a merge of a hundred sources holds one of each, and every merge takes them from fresh
// memory, whose first touch costs far more than the extra reads (a hundred 48 kB blocks took half
// a merge's time; 12 kB blocks stay in the cache and leave it a quarter of the faults).
constexpr unsigned kWorkBlockSize = 1024;

struct WorkBuffer {
    ZDataSet *mSource = nullptr;
    unsigned mSize = 0;
    unsigned mPosition = 0;
    unsigned mBlockStart = 0;
    QVector<ZDataValue> mBlock;

    bool HasCurrent() const { return mPosition < mSize; }
    ZData::DataError::Enum Load() {
        unsigned count = std::min(kWorkBlockSize, mSize - mPosition);
        mBlockStart = mPosition;
        mBlock.clear();
        return mSource->_GetIndependentDataRangeAtIndex(mPosition, count, mBlock, true);
    }
    const ZDataValue &Current() const { return mBlock[static_cast<int>(mPosition - mBlockStart)]; }
};

// Drops the values of a sorted block lying within the tolerance above the last one kept (or above
// `after`, the value the block follows), as the full merge does.
void KeepSpacedValues(QVector<ZDataValue> &block, const ZDataValue &after, double tolerance) {
    ZDataValue last = after;
    int kept = 0;
    for (int i = 0; i < block.size(); ++i) {
        if (!last.IsEmpty() && CompareWithin(NumberOf(block[i]), NumberOf(last), tolerance) == 0)
            continue;
        last = block[i];
        block[kept++] = block[i];
    }
    block.resize(kept);
}

// Places the values of a block that land below the cache's end in one pass over the window's tail,
// with the same searches, answers and inserts as FindInsertPoint and InsertDataAtIndex value by
// value, but without moving the tail once per inserted value: the window's values from the first
// place on are rebuilt once, the old ones passed over and the new ones put between them. It only
// takes values whose searches stay in the window as it stands; at the first other one (past the
// end, a preview twin, a search that would read another window) it writes back what it has and
// leaves that value to FindInsertPoint.
class TailMerge {
public:
    TailMerge(DataSetCache &cache, double tolerance)
        : mCache(cache)
        , mTolerance(tolerance)
        , mStart(static_cast<unsigned>(cache.GetWindowStart()))
        , mWindow(cache.GetWindowValues())
        , mLength(static_cast<unsigned>(cache.GetWindowLength()))
        , mDistance(cache.GetSearchDistance()) {}

    // Whether the window holds the set's tail from hint - 1 on and the block cannot make it
    // flush midway.
    static bool Applies(const DataSetCache &cache, unsigned hint, int blockSize) {
        const int start = cache.GetWindowStart();
        const int length = cache.GetWindowLength();
        return start >= 0 && length > 0 && static_cast<unsigned>(start + length) == cache.GetSize() && hint > 0 &&
               hint - 1 >= static_cast<unsigned>(start) && hint <= cache.GetSize() &&
               static_cast<unsigned>(length + blockSize) < DataSetCache::sFlushSize;
    }

    // Places block[first] on; answers the index of the first value left to the caller, the hint
    // and the cache's search distance following the values placed.
    int Run(const QVector<ZDataValue> &block, int first, unsigned &hint) {
        mSplit = hint;
        mCursor = hint - mStart;
        int i = first;
        for (; i < block.size(); ++i) {
            if (!Place(block[i], hint))
                break;
        }
        Commit();
        return i;
    }

private:
    unsigned Size() const { return mSplit + static_cast<unsigned>(mOut.size()) + (mLength - mCursor); }
    // The value at a set index as the cache would answer it now.
    const ZDataValue &At(unsigned index) const {
        if (index < mSplit)
            return mWindow[index - mStart];
        const unsigned placed = index - mSplit;
        if (placed < mOut.size())
            return mOut[placed];
        return mWindow[mCursor + (placed - static_cast<unsigned>(mOut.size()))];
    }
    int Order(double x, const ZDataValue &stored) const {
        return CompareWithin(x, NumberOf(stored), mTolerance);
    }

    // FindInsertPoint and the insert for one value; false, with nothing changed, for a value it
    // leaves to FindInsertPoint.
    bool Place(const ZDataValue &value, unsigned &hint) {
        const unsigned size = Size();
        const double x = NumberOf(value);
        const ZDataValue &last = mCache.GetLastValue();
        if (last.IsEmpty() || Order(x, last) >= 0 || HasPreviewBit(value))
            return false;
        bool exists = false;
        bool found = false;
        unsigned result = kNoIndex;
        if (static_cast<unsigned>(mDistance) < ZIndependentMeasurement::sLinearSearchLength &&
            hint <= kNoIndex - ZIndependentMeasurement::sLinearSearchLength) {
            for (unsigned i = hint; i < hint + ZIndependentMeasurement::sLinearSearchLength && !found; ++i) {
                if (i >= size)
                    return false; // the cache would read another window
                const int order = Order(x, At(i));
                if (order <= 0) {
                    exists = order == 0;
                    result = i;
                    found = true;
                }
            }
        }
        if (!found) {
            // The whole window is searched, as CacheDataAroundDataValue gives it when it reaches the
            // set's end, unless the value lies before it and it starts past the set's first value.
            const bool before = value.GetNumber() < At(mStart).GetNumber();
            const bool after = value.GetNumber() > At(size - 1).GetNumber();
            if (value.IsEmpty() || (before && !after && mStart != 0))
                return false;
            unsigned low = mStart;
            unsigned high = size - 1;
            while (low < high) {
                const unsigned mid = low + (high - low) / 2;
                const int order = Order(x, At(mid));
                if (order == 0) {
                    exists = true;
                    low = mid;
                    break;
                }
                if (order < 0)
                    high = mid;
                else
                    low = mid + 1;
            }
            result = low;
            if (!exists) {
                const int order = Order(x, At(result));
                if (order == 0)
                    exists = true;
                else if (order > 0)
                    ++result;
            }
        }
        if (!exists && result > 0) {
            if (result - 1 < mStart)
                return false; // below the window
            if (Order(x, At(result - 1)) == 0) {
                exists = true;
                --result;
            }
        }
        if (!exists && !Insert(value, result))
            return false;
        mDistance = static_cast<int>(result - hint);
        hint = result + 1;
        return true;
    }

    // Puts value at index, passing over the old values before it; false when the index lies
    // before what is already rebuilt.
    bool Insert(const ZDataValue &value, unsigned index) {
        const unsigned next = mSplit + static_cast<unsigned>(mOut.size());
        if (index < next || index > Size())
            return false;
        const unsigned passed = index - next;
        mOut.insert(mOut.end(), mWindow + mCursor, mWindow + mCursor + passed);
        mCursor += passed;
        mOut.push_back(value);
        if (mFirstInsert == kNoIndex)
            mFirstInsert = index;
        return true;
    }

    void Commit() {
        mCache.SetSearchDistance(mDistance);
        if (mFirstInsert == kNoIndex)
            return;
        mOut.insert(mOut.end(), mWindow + mCursor, mWindow + mLength);
        mCache.ReplaceTail(mSplit, mOut.data(), static_cast<int>(mOut.size()), mFirstInsert);
    }

    DataSetCache &mCache;
    const double mTolerance;
    const unsigned mStart;        // the window's first set index
    const ZDataValue *const mWindow; // its values as they stood
    const unsigned mLength;
    unsigned mSplit = 0;          // set index from which mOut and the rest of the window follow
    unsigned mCursor = 0;         // the window's first old value not yet passed over
    std::vector<ZDataValue> mOut; // the rebuilt values from mSplit on
    unsigned mFirstInsert = kNoIndex;
    int mDistance;
};

} // namespace

// ---- choosing and creating the own sets ----

double ZIndependentMeasurement::_GetResolution() const {
    double resolution = ZData::MaxMeasurementResolution;
    for (const ZDataAssociation *association : mAssociations) {
        if (const ZData::IDataMeasurement *measurement = association->GetMeasurement()) {
            const double r = measurement->GetResolution();
            if (std::isfinite(r) && r > 0.0)
                resolution = std::min(resolution, r);
        }
    }
    return resolution;
}

bool ZIndependentMeasurement::IsMultiple(double a, double b) const {
    if (a == b)
        return true;
    if (!IsUsableInterval(a) || !IsUsableInterval(b))
        return false;
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const double ratio = hi / lo;
    // A ratio beyond the 32-bit range has no whole multiple we could count.
    if (!(ratio < double(std::numeric_limits<qint32>::max())))
        return false;
    const qint32 whole = static_cast<qint32>(ratio);
    return ZDoubleHelper::Compare(whole * lo, hi, ZData::MaxMeasurementEpsilon) == 0;
}

QList<ZDataSet *> ZIndependentMeasurement::SourcesOf(const ZDataAssociation &association, const ExperimentUID &id,
                                                     bool checkType) const {
    QList<ZDataSet *> sources;
    ZDataSet *source = nullptr;
    if (!mMasterDataSetID.IsNull() && id == mMasterDataSetID) {
        if (mParent && !association.GetSpecificDataSetID().IsNull())
            source = association.GetSpecificDataSet();
    } else {
        source = association.GetDataSet(id);
    }
    if (source && (!checkType || source->GetIndependentVariableType() == GetIndependentVariableType()))
        sources << source;
    return sources;
}

bool ZIndependentMeasurement::IsManualSet(const ZDataSet &set) const {
    return set.GetRecordingMode() == ZData::RecordingMode::Manual || set.GetDataGroup() == kPredictionGroup;
}

void ZIndependentMeasurement::EvaluateAssociations() {
    Lock lock(*this);
    if (mInBatch || IsTearDownBegun() || mAssociations.empty())
        return;

    QMap<Group, QMap<unsigned, ExperimentUID>> expected;
    QMap<ExperimentUID, QString> snapshotNames;
    if (!mInformationOnly) {
        for (const ZDataAssociation *association : mAssociations) {
            const QList<ExperimentUID> candidates = association->GetSpecificDataSetID().IsNull()
                                                        ? association->GetDataSetIDList(sOthersDataSetFilter)
                                                        : QList<ExperimentUID>{association->GetSpecificDataSetID()};
            for (const ExperimentUID &id : candidates) {
                const ZDataSet *set = association->GetDataSet(id);
                if (!set)
                    continue;
                QMap<unsigned, ExperimentUID> &runs = expected[set->GetDataGroup()];
                if (runs.contains(set->GetDataGroupNumber()))
                    continue;
                runs.insert(set->GetDataGroupNumber(), id);
                if (ZData::DataParameter::DataGroup::IsSnapshotData(set->GetDataGroup()))
                    snapshotNames.insert(id, set->GetName());
            }
        }
        if (!mMasterDataSetID.IsNull() && mParent)
            expected[kRunGroup][mMasterRunNumber] = mMasterDataSetID;
    }

    QList<ExperimentUID> obsolete;
    QList<ZData::IDataInfo *> own;
    GetDataSetList(own, sMyDataSetFilter);
    for (const ZData::IDataInfo *info : std::as_const(own)) {
        const ExperimentUID id = info->GetDataSetID();
        if (info->GetDataGroupNumber() == mMasterRunNumber && !mInformationOnly)
            continue;
        if (!mInformationOnly && expected.value(info->GetDataGroup()).value(info->GetDataGroupNumber()) == id)
            continue;
        obsolete << id;
    }
    for (const ExperimentUID &id : std::as_const(obsolete)) {
        // The cache goes first: written back later, it would reach a set already freed.
        RemoveDataSetCacheFromList(id);
        DeleteDataSetFromList(id, mParent == nullptr);
    }

    for (auto group = expected.cbegin(); group != expected.cend(); ++group) {
        for (auto run = group.value().cbegin(); run != group.value().cend(); ++run)
            CreateDataSet(run.value(), group.key(), run.key(), snapshotNames.value(run.value()), false);
    }

    mTolerance = _GetResolution() / 10.0;

    if (GetNumberOfDataSets(sMyDataSetFilter) == 0)
        return;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, sMyDataSetFilter);
    for (const ExperimentUID &id : std::as_const(ids)) {
        FillDataSet(id);
        if (IsReplaying() && id == GetReplayDataSetID()) {
            if (ZDataSet *set = GetDataSet(id))
                set->UpdateReplayTime();
        }
    }
}

void ZIndependentMeasurement::CreateDataSet(const ExperimentUID &id, Group group, unsigned run, const QString &name,
                                            bool keepBufferedStorage) {
    Lock lock(*this);
    if (mAssociations.empty())
        return;
    const bool isMaster = !mMasterDataSetID.IsNull() && id == mMasterDataSetID;

    // Interval storage only when every source is regular, starts on its interval and the intervals
    // are multiples of the finest one.
    enum class Decision { Undecided, Interval, Buffered };
    Decision decision = Decision::Undecided;
    double interval = 0.0;
    bool manual = false;
    ZDateTime startTime;
    bool usable = false;
    for (ZDataAssociation *association : mAssociations) {
        association->SetLiveChangeFlag(mAssociationLiveChange);
        if (decision == Decision::Buffered)
            continue;
        for (ZDataSet *source : SourcesOf(*association, id, true)) {
            usable = true;
            if (source->GetRecordingMode() == ZData::RecordingMode::Manual) {
                manual = true;
                decision = Decision::Buffered;
                break;
            }
            if (!source->IndependentDataHasRegularInterval()) {
                decision = Decision::Buffered;
                break;
            }
            if (isMaster) {
                const ZDateTime start = source->GetStartTime();
                if (start.IsValid() && (!startTime.IsValid() || start < startTime))
                    startTime = start;
            }
            const double sourceInterval = source->GetIndependentDataInterval();
            if (!source->IsStartValueOnInterval() || !IsUsableInterval(sourceInterval) ||
                (interval != 0.0 && !IsMultiple(sourceInterval, interval))) {
                interval = 0.0;
                decision = Decision::Buffered;
                break;
            }
            if (interval == 0.0 || sourceInterval < interval)
                interval = sourceInterval;
            decision = Decision::Interval;
        }
    }
    if (!usable)
        return;

    // In manual mode one association drives: the one whose source samples fastest.
    if (manual && mAssociations.front()->GetActualMeasurement() != static_cast<ZDataMeasurement *>(mParent)) {
        double fastest = std::numeric_limits<double>::max();
        ZDataAssociation *driving = nullptr;
        for (ZDataAssociation *association : mAssociations) {
            association->SetLiveChangeFlag(false);
            for (ZDataSet *source : SourcesOf(*association, id, true)) {
                if (source->GetRecordingMode() != ZData::RecordingMode::Manual)
                    continue;
                const double period = source->GetSampleRate().toSeconds().GetNumber();
                if (period < fastest) {
                    fastest = period;
                    if (driving)
                        driving->SetLiveChangeFlag(false);
                    driving = association;
                    driving->SetLiveChangeFlag(true);
                }
            }
        }
    }

    if (FindIndexOfDeletedDataSet(id) >= 0)
        RecoverDeletedDataSet(id);
    ZDataSet *existing = GetDataSet(id);

    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    if (decision == Decision::Interval) {
        mRegularInterval = interval;
        if (!existing || !(existing->GetDependentDataInterval() == interval)) {
            independent = ZDataRepository::CreateIntervalDataStorage(interval);
            dependent = ZDataRepository::CreateIntervalDataStorage(interval);
        }
    } else if (!existing || !keepBufferedStorage) {
        unsigned capacity = 0;
        double smallestInterval = 0.0;
        for (const ZDataAssociation *association : mAssociations) {
            for (ZDataSet *source : SourcesOf(*association, id, true)) {
                capacity = std::max(capacity, source->GetDataSizeFullAccess());
                if (source->IndependentDataHasRegularInterval()) {
                    const double i = source->GetIndependentDataInterval();
                    if (IsUsableInterval(i) && (smallestInterval == 0.0 || i < smallestInterval))
                        smallestInterval = i;
                }
            }
        }
        if (capacity == 0 && smallestInterval > 0.0) {
            const double room = 2.0 * (1.0 / smallestInterval);
            capacity = room < double(sMaxCapacity) ? static_cast<unsigned>(room) : sMaxCapacity;
        }
        capacity = std::min(capacity, sMaxCapacity);
        independent = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, capacity,
                                                               ZData::MaxMeasurementResolution / 10.0, false, true);
        dependent = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, capacity,
                                                             ZData::MaxMeasurementResolution / 10.0, false, true);
        mRegularInterval = 0.0;
    }

    ZDataSet *set = existing;
    if (!existing) {
        if (!independent || !dependent) {
            qWarning() << "ZIndependentMeasurement::CreateDataSet: no storage for" << id.ToString();
            return;
        }
        set = new ZDataSet(id, run, group, true, GetIndependentVariableType(), std::move(independent),
                           std::move(dependent), this);
        CreatedNewDataSet(*set, run);
        if (!name.isEmpty())
            set->SetName(name);
    } else {
        if (independent && dependent)
            existing->ReplaceStorage(std::move(dependent), std::move(independent));
        if (DataSetCache *cache = GetDataSetCache(id))
            cache->Initialize();
    }
    if (mParent) {
        if (ZDataSet *parentSet = mParent->GetDataSet(id))
            set->SetDataSetSymbol(*parentSet->GetDataSetSymbol());
    }
    if (isMaster && startTime.IsValid())
        set->SetStartTime(startTime);
    ZData::IRepository *repository = ZData::Repository();
    if (mParent && repository && repository->IsCollectingData()) {
        set->SetFirstCollectionFlag(true);
        if (repository->GetCurrentRunID() == id)
            SetCurrentDataSet(set);
    }
    if (!existing)
        AddDataSetToList(set);
    if (IsReplaying() && id == GetReplayDataSetID() && GetDataSet(id))
        StartDataReplay(id, GetReplayControl());
}

// ---- filling ----

void ZIndependentMeasurement::FillDataSet(const ExperimentUID &id) {
    Lock lock(*this);
    ZDataSet *set = GetDataSet(id);
    if (!set)
        return;
    // A primary measurement's master set holds values of its own (the automatic time axis): never
    // recomputed from associations, so not emptied either.
    if (!mParent && !mMasterDataSetID.IsNull() && id == mMasterDataSetID)
        return;
    // A pending window would be written into the emptied set.
    mCaches.erase(id);
    set->ClearAllData();
    ZDataValue start;
    UpdateDataSet(set, start);
}

bool ZIndependentMeasurement::CopyOneSource(ZDataSet &set, ZDataSet &source, const ZDataValue &startValue) {
    static const QString sError = QStringLiteral(
        "ZIndependentMeasurement::UpdateDataSet: Error reading data set from one and only association's set, "
        "error = %1(%2)");
    const unsigned n = source.GetDataSizeFullAccess();
    if (n == 0) {
        set.ClearAllData();
        return true;
    }
    unsigned index = 0;
    if (!startValue.IsEmpty()) {
        index = source._GetIndexOfIndependentData(startValue, true);
        if (index == kNoIndex)
            index = 0;
    }
    while (index < n) {
        unsigned count = std::min(sBlockSize, n - index);
        QVector<ZDataValue> block;
        ZData::DataError::Enum error = source._GetIndependentDataRangeAtIndex(index, count, block, true);
        if (error == ZData::DataError::NoError && block.isEmpty())
            error = ZData::DataError::InvalidIndex;
        if (error == ZData::DataError::NoError)
            error = set._ModifyDataRangeAtIndex(index, block, block, true, true);
        if (error != ZData::DataError::NoError) {
            Log(sError, error);
            return false;
        }
        index += static_cast<unsigned>(block.size());
    }
    return true;
}

void ZIndependentMeasurement::UpdateIntervalSet(ZDataSet &set, const QList<ZDataSet *> &sources) {
    double smallest = std::numeric_limits<double>::max();
    double largest = -std::numeric_limits<double>::max();
    ZDataValue smallestValue;
    ZDataValue largestValue;
    for (ZDataSet *source : sources) {
        const unsigned size = source->GetDataSizeFullAccess();
        if (size == 0)
            continue;
        ZDataValue first;
        ZDataValue last;
        if (source->_GetIndependentValueAtIndex(0, first, true) == ZData::DataError::NoError &&
            NumberOf(first) < smallest) {
            smallest = NumberOf(first);
            smallestValue = first;
        }
        if (source->_GetIndependentValueAtIndex(size - 1, last, true) == ZData::DataError::NoError &&
            NumberOf(last) > largest) {
            largest = NumberOf(last);
            largestValue = last;
        }
    }
    if (smallestValue.IsEmpty() || largestValue.IsEmpty() || !(smallest <= largest)) {
        set.ClearAllData();
        return;
    }
    const bool preview = HasPreviewBit(smallestValue);
    ZDataValue ownFirst;
    const bool hasFirst = set._GetDataAtIndex(0, ownFirst, true) == ZData::DataError::NoError && !ownFirst.IsEmpty();
    if (hasFirst && ZDoubleHelper::Compare(NumberOf(ownFirst), smallest, mTolerance) == 0 &&
        !_IsSwitchingFromPreStartMode())
        set._SetReceiverIntervalStorageEndValue(largestValue, preview, true);
    else
        set._SetReceiverIntervalStorageEndValue(smallestValue, largestValue, preview, true);
}

QList<ZDataSet *> ZIndependentMeasurement::MergedSourcesOf(const ZDataSet &set) const {
    const bool isMaster = !mMasterDataSetID.IsNull() && set.GetDataSetID() == mMasterDataSetID;
    QList<ZDataSet *> sources;
    for (const ZDataAssociation *association : mAssociations) {
        if (isMaster)
            sources += SourcesOf(*association, set.GetDataSetID(), true);
        else if (ZDataSet *source = association->GetDataSet(set.GetDataSetID()))
            sources << source;
    }
    return sources;
}

void ZIndependentMeasurement::UpdateDataSet(ZDataSet *set, ZDataValue &startValue) {
    if (!set)
        return;
    Lock lock(*this);
    if (DataSetCache *cache = GetDataSetCache(set->GetDataSetID()))
        cache->FlushCache();
    const bool isMaster = !mMasterDataSetID.IsNull() && set->GetDataSetID() == mMasterDataSetID;
    if (isMaster && !mParent)
        return;
    const bool markRebuilding = !IsReplaying();
    if (markRebuilding)
        set->SetSecondCollectionFlag(true);

    const QList<ZDataSet *> sources = MergedSourcesOf(*set);

    const bool manual = set->GetRecordingMode() == ZData::RecordingMode::Manual ||
                        (isMaster && sources.size() == 1 &&
                         sources.front()->GetRecordingMode() == ZData::RecordingMode::Manual) ||
                        set->GetDataGroup() == kPredictionGroup;
    if (manual) {
        for (const ZDataAssociation *association : mAssociations) {
            if (!association->GetLiveChangeFlag())
                continue;
            ZDataSet *driving = isMaster ? association->GetSpecificDataSet() : association->GetDataSet(set->GetDataSetID());
            if (driving && driving->GetDataSizeFullAccess() > 0)
                CopyOneSource(*set, *driving, ZDataValue());
            else if (driving)
                set->ClearAllData();
            break;
        }
    } else if (set->DependentDataHasRegularInterval()) {
        UpdateIntervalSet(*set, sources);
    } else {
        if (_IsSwitchingFromPreStartMode())
            set->ClearAllData();
        if (sources.size() == 1) {
            CopyOneSource(*set, *sources.front(), startValue);
        } else {
            MergeInto(*set, sources, startValue);
        }
    }

    if (markRebuilding)
        set->SetSecondCollectionFlag(false);
    if (DataSetCache *cache = GetDataSetCache(set->GetDataSetID()))
        cache->Initialize();
}

bool ZIndependentMeasurement::MergeInto(ZDataSet &set, const QList<ZDataSet *> &sources, ZDataValue &startValue) {
    const unsigned ownSize = set.GetDataSizeFullAccess();
    if (ownSize > 0) {
        ZDataValue last;
        if (set._GetIndependentValueAtIndex(ownSize - 1, last, true) != ZData::DataError::NoError) {
            qDebug() << "ZIndependentMeasurement::UpdateDataSet: Error getting my last independent value.";
            return false;
        }
        if (!startValue.IsEmpty()) {
            if (NumberOf(last) < NumberOf(startValue))
                startValue = last;
        } else {
            startValue = last;
            for (ZDataSet *source : sources) {
                const unsigned size = source->GetDataSizeFullAccess();
                if (size == 0)
                    continue;
                ZDataValue sourceLast;
                if (source->_GetIndependentValueAtIndex(size - 1, sourceLast, true) != ZData::DataError::NoError) {
                    qDebug() << "ZIndependentMeasurement::UpdateDataSet: Error getting work set last independent value.";
                    return false;
                }
                if (NumberOf(sourceLast) < NumberOf(startValue))
                    startValue = sourceLast;
            }
        }
    }

    std::vector<WorkBuffer> buffers;
    for (ZDataSet *source : sources) {
        WorkBuffer buffer;
        buffer.mSource = source;
        buffer.mSize = source->GetDataSizeFullAccess();
        if (buffer.mSize == 0)
            continue;
        if (!startValue.IsEmpty()) {
            const unsigned position = source->_GetIndexOfNearestIndependentValue(startValue, false, false, true);
            buffer.mPosition = position == kNoIndex ? 0 : position;
        }
        if (buffer.mPosition >= buffer.mSize)
            continue;
        const ZData::DataError::Enum error = buffer.Load();
        if (error != ZData::DataError::NoError || buffer.mBlock.isEmpty()) {
            Log(QStringLiteral("ZIndependentMeasurement::FillDataSet: Error loading first block of data into work "
                               "buffer, error = %1(%2)"),
                error);
            continue;
        }
        buffers.push_back(std::move(buffer));
    }

    QVector<ZDataValue> output;
    unsigned writeIndex = 0;
    bool writeIndexKnown = ownSize == 0;
    ZDataValue lastKept;
    const auto write = [&](bool truncate) {
        if (output.isEmpty())
            return true;
        const ZData::DataError::Enum error = set._ModifyDataRangeAtIndex(writeIndex, output, output, truncate, true);
        if (error != ZData::DataError::NoError) {
            Log(QStringLiteral("ZIndependentMeasurement::FillDataSet: Error modifying data in my data set, error = "
                               "%1(%2)"),
                error);
            return false;
        }
        writeIndex += static_cast<unsigned>(output.size());
        output.clear();
        return true;
    };

    // The sources' current values side by side, a used-up source at +infinity, which no value
    // equals: each step looks them over in one pass for the smallest and one for those that move on.
    constexpr double kUsedUp = std::numeric_limits<double>::infinity();
    std::vector<double> current(buffers.size(), kUsedUp);
    // Settles a source on its next usable value, reading the next block where the last one is
    // used up (a source that fails is done). A time that is no finite number has no place among
    // the merged times: it is passed over at once, or it would hold its source back until the
    // others ran out and its later values would land out of order.
    const auto settle = [&](std::size_t i) {
        WorkBuffer &buffer = buffers[i];
        current[i] = kUsedUp;
        for (; buffer.HasCurrent(); ++buffer.mPosition) {
            if (buffer.mPosition >= buffer.mBlockStart + static_cast<unsigned>(buffer.mBlock.size())) {
                const ZData::DataError::Enum error = buffer.Load();
                if (error != ZData::DataError::NoError || buffer.mBlock.isEmpty()) {
                    Log(QStringLiteral("ZIndependentMeasurement::UpdateDataSet: Error loading subsequent block of "
                                       "data into work buffer, error = %1(%2)"),
                        error);
                    buffer.mPosition = buffer.mSize;
                    return;
                }
            }
            const double value = NumberOf(buffer.Current());
            if (std::isfinite(value)) {
                current[i] = value;
                return;
            }
        }
    };
    for (std::size_t i = 0; i < buffers.size(); ++i)
        settle(i);

    // The smallest value; among equal ones the earliest source's.
    const auto indexOfSmallest = [&current] {
        std::size_t smallest = 0;
        for (std::size_t i = 1; i < current.size(); ++i) {
            if (current[i] < current[smallest])
                smallest = i;
        }
        return smallest;
    };
    std::size_t smallest = indexOfSmallest();
    for (;;) {
        if (current.empty() || current[smallest] == kUsedUp)
            return write(true);
        if (static_cast<unsigned>(output.size()) >= sBlockSize && !write(false))
            return false;

        const ZDataValue candidate = buffers[smallest].Current();
        if (!writeIndexKnown) {
            // The merge rewrites the own set from the first value it produces on.
            const unsigned index = set._GetIndexOfNearestIndependentValue(candidate, true, false, true);
            writeIndex = index == kNoIndex ? 0 : index;
            writeIndexKnown = true;
            if (writeIndex > 0 && set._GetIndependentValueAtIndex(writeIndex - 1, lastKept, true) != ZData::DataError::NoError)
                lastKept.SetEmpty();
        }
        // A value is kept when it lies at least the tolerance above the last one kept; every
        // source at a value within the tolerance of it moves on.
        const bool keep = lastKept.IsEmpty() || ZDoubleHelper::Compare(current[smallest], NumberOf(lastKept), mTolerance) != 0;
        const double reference = keep ? current[smallest] : NumberOf(lastKept);
        if (keep) {
            output.append(candidate);
            lastKept = candidate;
        }
        // One pass moves on the sources and finds the next smallest among the values they settle on
        // (the tolerance test is ZDoubleHelper::Compare's, written out for this innermost loop).
        bool smallestMoved = false;
        std::size_t next = 0;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (std::fabs(reference - current[i]) < mTolerance) {
                smallestMoved = smallestMoved || i == smallest;
                ++buffers[i].mPosition;
                settle(i);
            }
            if (current[i] < current[next])
                next = i;
        }
        if (!smallestMoved) {
            // every step uses up a value, so the merge ends
            ++buffers[smallest].mPosition;
            settle(smallest);
            next = indexOfSmallest();
        }
        smallest = next;
    }
}

// ---- merging appended values ----

void ZIndependentMeasurement::InsertDataIntoDataSet(ZDataSet &ownSet, ZDataSet &changedSet, unsigned begin,
                                                    unsigned end) {
    if (end < begin || begin == kNoIndex)
        return;
    Lock lock(*this);
    const unsigned total = end - begin + 1;
    const unsigned blockSize = std::min(total, sBlockSize);
    const auto readBlock = [&](unsigned at, QVector<ZDataValue> &block) {
        unsigned count = std::min(blockSize, end - at + 1);
        block.clear();
        const ZData::DataError::Enum error = changedSet._GetIndependentDataRangeAtIndex(at, count, block, true);
        return error == ZData::DataError::NoError && !block.isEmpty();
    };

    if (IsManualSet(ownSet)) {
        DataSetCache *cache = TakeOrCreateCache(ownSet);
        for (unsigned at = begin; at <= end;) {
            QVector<ZDataValue> block;
            if (!readBlock(at, block))
                return;
            cache->AppendDataRange(block, block);
            at += static_cast<unsigned>(block.size());
        }
        cache->FlushCache();
        return;
    }

    if (ownSet.DependentDataHasRegularInterval()) {
        ZDataValue atBegin;
        ZDataValue atEnd;
        if (changedSet._GetIndependentValueAtIndex(begin, atBegin, true) != ZData::DataError::NoError ||
            changedSet._GetIndependentValueAtIndex(end, atEnd, true) != ZData::DataError::NoError)
            return;
        if (ownSet.GetDataSizeFullAccess() == 0) {
            ownSet._SetReceiverIntervalStorageEndValue(atBegin, atEnd, HasPreviewBit(atEnd), true);
            return;
        }
        ZDataValue ownFirst;
        ZDataValue ownCurrent;
        if (ownSet._GetDataAtIndex(0, ownFirst, true) != ZData::DataError::NoError ||
            ownSet._GetCurrentDataValue(ownCurrent, true) != ZData::DataError::NoError)
            return;
        const bool newFirst = ZDoubleHelper::Compare(NumberOf(atBegin), NumberOf(ownFirst), mTolerance) < 0;
        const bool newLast = ZDoubleHelper::Compare(NumberOf(atEnd), NumberOf(ownCurrent), mTolerance) > 0;
        if (newFirst) {
            const ZDataValue &last = newLast ? atEnd : ownCurrent;
            ownSet._SetReceiverIntervalStorageEndValue(atBegin, last, HasPreviewBit(last), true);
        } else if (newLast) {
            ownSet._SetReceiverIntervalStorageEndValue(atEnd, HasPreviewBit(atEnd), true);
        }
        return;
    }

    DataSetCache *cache = TakeOrCreateCache(ownSet);
    // Many values landing before the own set's end would each move the window's tail: merging the
    // sources again from the first of them costs once what the inserts cost per value.
    if (total > sBulkMergeSize && cache->GetSize() > 0) {
        ZDataValue first;
        if (changedSet._GetIndependentValueAtIndex(begin, first, true) != ZData::DataError::NoError)
            return;
        const ZDataValue &last = cache->GetLastValue();
        if (!last.IsEmpty() && ZDoubleHelper::Compare(NumberOf(first), NumberOf(last), mTolerance) <= 0) {
            UpdateDataSet(&ownSet, first);
            return;
        }
    }
    // One source's values are copied as they are; merged ones are spaced as the full merge spaces them.
    // Whether a second source feeds the set: counting stops there, as every block asks again.
    const bool isMaster = !mMasterDataSetID.IsNull() && ownSet.GetDataSetID() == mMasterDataSetID;
    int feeding = 0;
    for (const ZDataAssociation *association : mAssociations) {
        if (isMaster)
            feeding += SourcesOf(*association, ownSet.GetDataSetID(), true).size();
        else if (association->GetDataSet(ownSet.GetDataSetID()))
            ++feeding;
        if (feeding > 1)
            break;
    }
    const bool merged = feeding > 1;
    const auto space = [&](QVector<ZDataValue> &values, const ZDataValue &after) {
        if (merged)
            KeepSpacedValues(values, after, mTolerance);
    };
    for (unsigned at = begin; at <= end;) {
        QVector<ZDataValue> block;
        if (!readBlock(at, block))
            return;
        at += static_cast<unsigned>(block.size());
        if (cache->GetSize() == 0) {
            space(block, ZDataValue());
            cache->AppendDataRange(block, block);
            continue;
        }
        cache->SetSearchDistance(-1);
        unsigned hint = 0;
        for (int i = 0; i < block.size(); ++i) {
            // Once the first value has its place, those after it go in one pass where they can.
            if (i == 1 && TailMerge::Applies(*cache, hint, block.size())) {
                i = TailMerge(*cache, mTolerance).Run(block, i, hint);
                if (i == block.size())
                    break;
            }
            bool exists = false;
            bool atEnd = false;
            ZDataValue value = block[i];
            const unsigned result = FindInsertPoint(cache, value, hint, exists, atEnd);
            if (exists) {
                hint = result + 1;
            } else if (atEnd) {
                QVector<ZDataValue> rest = block.mid(i);
                space(rest, cache->GetLastValue());
                cache->AppendDataRange(rest, rest);
                break;
            } else if (result == kNoIndex) {
                continue;
            } else {
                if (cache->InsertDataAtIndex(result, value, value) != ZData::DataError::NoError)
                    break;
                hint = result + 1;
            }
        }
    }
    cache->FlushCache();
}

unsigned ZIndependentMeasurement::FindInsertPoint(DataSetCache *cache, ZDataValue &value, unsigned hint, bool &exists,
                                                  bool &atEnd) {
    exists = false;
    atEnd = false;
    if (!cache || cache->GetSize() == 0)
        return kNoIndex;
    const unsigned size = cache->GetSize();
    const double x = NumberOf(value);
    unsigned result = kNoIndex;
    const ZDataValue &last = cache->GetLastValue();
    const int againstLast = last.IsEmpty() ? 1 : ZDoubleHelper::Compare(x, NumberOf(last), mTolerance);
    if (againstLast > 0) {
        atEnd = true;
        result = size;
    } else if (againstLast == 0) {
        exists = true;
        result = size - 1;
    } else {
        bool found = false;
        if (static_cast<unsigned>(cache->GetSearchDistance()) < sLinearSearchLength &&
            hint <= kNoIndex - sLinearSearchLength) {
            for (unsigned i = hint; i < hint + sLinearSearchLength && !found; ++i) {
                ZDataValue stored;
                if (cache->GetDataAtIndex(i, stored) != ZData::DataError::NoError)
                    return kNoIndex;
                const int order = ZDoubleHelper::Compare(x, NumberOf(stored), mTolerance);
                if (order <= 0) {
                    exists = order == 0;
                    result = i;
                    found = true;
                }
            }
        }
        if (!found) {
            unsigned low = kNoIndex;
            unsigned high = kNoIndex;
            cache->CacheDataAroundDataValue(value, low, high);
            while (low < high) {
                const unsigned mid = low + (high - low) / 2;
                ZDataValue stored;
                if (cache->GetDataAtIndex(mid, stored) != ZData::DataError::NoError)
                    return kNoIndex;
                const int order = ZDoubleHelper::Compare(x, NumberOf(stored), mTolerance);
                if (order == 0) {
                    exists = true;
                    low = mid;
                    break;
                }
                if (order < 0)
                    high = mid;
                else
                    low = mid + 1;
            }
            result = low;
            if (!exists && result != kNoIndex) {
                // The window's last value may still lie below: the place is then just after it.
                ZDataValue stored;
                if (cache->GetDataAtIndex(result, stored) == ZData::DataError::NoError) {
                    const int order = ZDoubleHelper::Compare(x, NumberOf(stored), mTolerance);
                    if (order == 0)
                        exists = true;
                    else if (order > 0)
                        ++result;
                }
            }
        }
    }
    // A value within the tolerance of the one just below the place is that value: the search
    // from the hint does not look back.
    if (!exists && !atEnd && result != kNoIndex && result > 0) {
        ZDataValue below;
        if (cache->GetDataAtIndex(result - 1, below) == ZData::DataError::NoError &&
            ZDoubleHelper::Compare(x, NumberOf(below), mTolerance) == 0) {
            exists = true;
            --result;
        }
    }
    if (exists && result != kNoIndex && HasPreviewBit(value)) {
        ZDataValue stored;
        if (cache->GetDataAtIndex(result, stored) == ZData::DataError::NoError && !HasPreviewBit(stored))
            cache->ModifyDataAtIndex(result, value, value);
    }
    if (result != kNoIndex)
        cache->SetSearchDistance(static_cast<int>(result - hint));
    return result;
}
