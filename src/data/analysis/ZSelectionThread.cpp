/*
 * Searches paired x and y data on a worker thread for the runs of consecutive indexes that lie
 * within both of two selections, then stores those runs in the selection sets. UpdateSelections
 * hands over a pair and wakes or starts the thread; run makes one pass per hand-over and sleeps in
 * between. A finished pass goes through Deliver and the callback to OnUpdateSelection and
 * DoUpdateSelection, which refill the sets and inform the manager. The pair, the flags and the
 * generation number are shared under mLock, and a result whose generation is no longer current is
 * dropped. mCallbackLock guards only the callback pointer.
 */
#include "data/analysis/ZSelectionThread.h"

#include "data/analysis/ZSelectionManager.h"
#include "data/analysis/ZSelectionSet.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include "base/core/ExperimentUIDBatch.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// Points asked of the readers at a time. Runs are not joined across blocks: with full blocks, a
// match over 9990 to 10020 is stored as 9990 to 9999 and 10000 to 10020.
constexpr unsigned BlockSize = 10000;
// Milliseconds. StopWorkerThread reports failure after this wait, while the destructor warns and
// keeps waiting.
constexpr unsigned long StopWaitMs = 5000;
// The token of a bundle input or reader's set whose runs are kept; a time or index source is
// named by the repository's token of that kind over the same set.
constexpr ZData::MatchCriteria::Enum InputMatch =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet);

// Swaps the source id for the repository's time or index source and keeps the data-set id. Other
// kinds, and a call without a repository, give back the token unchanged.
ZDataToken KindToken(const ZDataToken &token, ZData::DataSourceType::Enum type) {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return token;
    if (type == ZData::DataSourceType::Time)
        return repository->GetDataToken(repository->GetTimeDataToken().GetDataSourceID(), token.GetDataSetID());
    if (type == ZData::DataSourceType::Index)
        return repository->GetDataToken(repository->GetIndexDataToken().GetDataSourceID(), token.GetDataSetID());
    return token;
}

ZDataToken RunTokenOf(ZData::IDataInfo *info, const ZDataToken &fallback) {
    if (!info || !info->GetDataSource())
        return fallback;
    return KindToken(info->GetDataToken(), info->GetDataSource()->GetDataSourceType());
}

// A null source counts as neither.
bool IsTimeOrIndex(ZData::IDataSource *source) {
    if (!source)
        return false;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
}

// IsDataWithinSelectedDataRange for every point of a pass: a value range whose ends are numbers
// is tested on the doubles with the tolerance the value comparisons use, the same answers
// without their general case analysis at every point.
class RangeTest {
public:
    // Keeps a reference to the selection but copies its ends, so the selection must outlive the
    // test, and a test made before the selection changes still uses the old ends.
    explicit RangeTest(const ZSelection &selection)
        : mSelection(selection) {
        ZDataValue minimum, maximum;
        selection.GetOrderedDataRange(minimum, maximum);
        // Both ends must be comparable numbers for the quick path; any other selection type or end
        // goes through the selection's own test.
        mNumbers = selection.GetSelectionType() == ZData::SelectionType::DataRange && minimum.IsComparable() &&
                   maximum.IsComparable();
        mMinimum = minimum.GetNumber();
        mMaximum = maximum.GetNumber();
    }
    bool operator()(ZDataValue &value) const {
        if (!mNumbers)
            return mSelection.IsDataWithinSelectedDataRange(value);
        // Both ends belong to the range, within the tolerance. The comparable check comes first so
        // that an invalid value never reaches the numeric comparison.
        return value.IsComparable() &&
               ZDoubleHelper::Compare(mMinimum, value.GetNumber(), ZData::MaxMeasurementEpsilon) <= 0 &&
               ZDoubleHelper::Compare(value.GetNumber(), mMaximum, ZData::MaxMeasurementEpsilon) <= 0;
    }

private:
    const ZSelection &mSelection;
    bool mNumbers = false;
    double mMinimum = 0;
    double mMaximum = 0;
};

// Fresh ids for the runs, drawn a chunk at a time: one by one they cost more than the rest of a
// pass, and ids for all the runs at once would be megabytes of fresh memory.
class NewIDs {
public:
    ExperimentUID Next() {
        if (mNext == mIds.size()) {
            NewExperimentUIDs(mIds.data(), mIds.size());
            mNext = 0;
        }
        return mIds[mNext++];
    }

private:
    std::array<ExperimentUID, 512> mIds;
    // Starts at the end so that the first Next fills the array; the 513th call fills it again.
    std::size_t mNext = mIds.size();
};

// The selected point at position count / 2 among the runs, or none when they hold fewer.
bool MiddleOfRuns(const std::vector<ZSelectionThread::ZFoundRuns::Run> &runs, int count, unsigned &middle) {
    // Positions count from 0 over the runs laid end to end. For runs 10 to 12 and 20 to 24 with
    // count 8, half is 4: the first run covers positions 0 to 2, so the answer is 20 + (4 - 3) =
    // 21. Below three points it reports none, and callers keep the last point.
    if (count < 3)
        return false;
    const quint64 half = quint64(count / 2);
    quint64 sum = 0;
    for (const ZSelectionThread::ZFoundRuns::Run &run : runs) {
        // Widened before adding 1, since a run over the whole unsigned range would otherwise have
        // length 0.
        const quint64 length = quint64(run.end) - run.begin + 1;
        if (sum + length > half) {
            middle = unsigned(run.begin + (half - sum));
            return true;
        }
        sum += length;
    }
    return false;
}

// Into the data set's own rows, for an input whose rows refer to them.
void TranslateIndexes(ZSelection &selection, const ZDataInput &input) {
    // Changes the selection in place, so it must be applied once per copy: a second call would
    // treat translated rows as the input's own. All four indexes are read before SetIndexes
    // overwrites them.
    unsigned begin, end, minimum, maximum;
    selection.GetIndexRange(begin, end);
    selection.GetOrderedIndexRange(minimum, maximum);
    selection.SetIndexes(input.GetReferenceIndex(begin, true), input.GetReferenceIndex(end, false),
                         input.GetReferenceIndex(minimum, true), input.GetReferenceIndex(maximum, false));
    selection.SetReferenceIndexes(true);
}

} // namespace

// The runs move into one shared constant vector, so copies kept by the thread, the arguments and
// the delivered state cost no copy of the list. Only the parent's id and activation are taken, as
// they are at this moment.
ZSelectionThread::ZFoundRuns::ZFoundRuns(std::vector<Run> runs, const ZDataToken &token, const ZSelection &parent)
    : mRuns(std::make_shared<const std::vector<Run>>(std::move(runs)))
    , mToken(token)
    , mParentID(parent.GetSelectionID())
    , mActive(parent.IsActive()) {}

// A default-constructed object has no vector and reads as empty, so callers need no null check.
const std::vector<ZSelectionThread::ZFoundRuns::Run> &ZSelectionThread::ZFoundRuns::Runs() const {
    static const std::vector<Run> none;
    return mRuns ? *mRuns : none;
}

// Each call draws new ids, so two calls give lists that do not match by id; GetLastDeliveredRuns
// keeps one list for that reason.
ZSelectionList ZSelectionThread::ZFoundRuns::MakeSelections() const {
    ZSelectionList selections;
    selections.reserve(int(Runs().size()));
    NewIDs ids;
    for (const Run &r : Runs()) {
        ZSelection run(ids.Next(), mToken);
        run.SetIndexRange(r.begin, r.end);
        run.SetReferenceIndexes(true);
        run.SetInternal(true);
        run.SetParentID(mParentID);
        run.SetActive(mActive);
        run.SetExcludedData(r.excluded);
        selections.append(run);
    }
    return selections;
}

ZSelectionThread::ZUpdateSelectionArgs::~ZUpdateSelectionArgs() = default;

// Only the callback is set up here; the thread itself starts at the first UpdateSelections.
ZSelectionThread::ZSelectionThread() {
    mCallback = new ZThreadCompletionCallback<ZUpdateSelectionArgs>(
        new ZCallbackWithOutput1<ZSelectionThread, ZSelectionThread, ZUpdateSelectionArgs>(
            this, &ZSelectionThread::OnUpdateSelection),
        new ZThreadMessenger(), false);
}

ZSelectionThread::~ZSelectionThread() {
    if (isRunning()) {
        {
            // Held only while the flags change: run needs mLock to see them, so waiting with it
            // held would block both threads.
            std::scoped_lock lock(mLock);
            mStop = true;
            mCancel = false;
            UpdateAbandonLocked();
        }
        mWake.notify_all();
        if (!wait(StopWaitMs)) {
            qWarning() << "ZSelectionThread::~ZSelectionThread: the pass did not end in time; waiting";
            // Unbounded, because a QThread must not be destroyed while it is still running.
            wait();
        }
    }
    std::scoped_lock lock(mCallbackLock);
    delete mCallback; // results not yet delivered are dropped
    mCallback = nullptr;
}

// The selections are copied but the readers are kept as plain pointers and used outside mLock, so
// both must stay valid until the pass has ended or the thread is stopped.
void ZSelectionThread::UpdateSelections(const ZSelection &first, const ZSelection &second, ZData::IDataRead *firstData,
                                        ZData::IDataRead *secondData, unsigned firstNumber, unsigned secondNumber) {
    {
        std::scoped_lock lock(mLock);
        mFirst = first;
        mSecond = second;
        mFirstData = firstData;
        mSecondData = secondData;
        mFirstNumber = firstNumber;
        mSecondNumber = secondNumber;
        // Until the new pass finishes, FindSelectionMidpoint finds no runs and answers with the
        // last index.
        mRuns = ZFoundRuns();
        // Makes the result of any earlier pass stale, even one already on its way through the
        // callback.
        ++mGeneration;
        mNewWork = true;
        mStop = false;
        mCancel = false;
        UpdateAbandonLocked();
    }
    if (isRunning()) {
        // If run is in the middle of a pass the notification wakes nobody, but mNewWork makes it
        // loop again instead of sleeping.
        std::scoped_lock lock(mLock);
        mWake.notify_all();
    } else {
        if (isFinished())
            wait(); // a stopped thread has fully ended before it starts again
        start();
    }
}

// Returns whether the thread ended within StopWaitMs. mLock is released for the wait because run
// needs it to finish. The runs are dropped either way, and mStop stays set until the next
// UpdateSelections.
bool ZSelectionThread::StopWorkerThread() {
    {
        std::scoped_lock lock(mLock);
        mStop = true;
        UpdateAbandonLocked();
        mWake.notify_all();
    }
    const bool ended = wait(StopWaitMs);
    std::scoped_lock lock(mLock);
    mRuns = ZFoundRuns();
    return ended;
}

// Ends the current pass without a result but leaves the thread alive; run clears the flag before
// its next pass.
void ZSelectionThread::CancelPass() {
    std::scoped_lock lock(mLock);
    mCancel = true;
    UpdateAbandonLocked();
}

void ZSelectionThread::run() {
    {
        std::scoped_lock lock(mLock);
        // A stop asked for between start and this point ends the thread before any pass.
        if (mStop)
            return;
    }
    for (;;) {
        {
            // New work also ends the idle cancellation, else a pass asked for by a stale result
            // would end before it began.
            std::scoped_lock lock(mLock);
            // Cleared before the pass, not after it, so a hand-over arriving during the pass sets
            // it again and is not lost.
            mNewWork = false;
            mCancel = false;
            UpdateAbandonLocked();
        }
        CheckForSelections();
        std::unique_lock lock(mLock);
        // With new work already waiting the sleep is skipped and the loop starts the next pass at
        // once.
        if (!mNewWork) {
            if (mStop)
                return;
            mCancel = true;
            UpdateAbandonLocked();
            // The condition is tested under the lock before sleeping and after every wake, so
            // neither an early notification nor a spurious wake matters.
            mWake.wait(lock, [this] { return mNewWork || mStop; });
        }
        if (mStop)
            return;
    }
}

// One pass over the data, on copies of the pair so that the lock is not held while reading. Every
// early return leaves without delivering, so the sets keep what they had.
void ZSelectionThread::CheckForSelections() {
    ZSelection first, second;
    ZData::IDataRead *firstData = nullptr;
    ZData::IDataRead *secondData = nullptr;
    quint64 generation = 0;
    {
        std::scoped_lock lock(mLock);
        first = mFirst;
        second = mSecond;
        firstData = mFirstData;
        secondData = mSecondData;
        generation = mGeneration;
    }
    // The first selection must be an active value range. The second need only be active; RangeTest
    // falls back to the general test for its other types.
    if (first.GetSelectionType() != ZData::SelectionType::DataRange || !first.IsActive() || !second.IsActive())
        return;
    if (!firstData || !secondData)
        return;
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager || !manager->GetSelectionSet(first.GetSelectionID()) ||
        !manager->GetSelectionSet(second.GetSelectionID()))
        return;

    ZSelectionResult result;
    result.firstIndex = 0;
    result.lastIndex = 0;
    // Together with a maximum of 0 this is what the pair carries until the first match; std::min
    // needs it to be no smaller than any real index.
    unsigned minimumIndex = ZSelection::NoIndex;
    unsigned maximumIndex = 0;
    const ZDataToken token = RunTokenOf(secondData->GetDataInfo(), ZDataToken::EMPTY_TOKEN);
    std::vector<ZFoundRuns::Run> found;
    // Room for as many runs as the last pass found: a pass over grown data finds about as many,
    // and growing the list copies it and touches fresh memory at every step.
    found.reserve(mRunCountHint);

    // Only points present in both readers form pairs: sizes 1000 and 800 give 800.
    const unsigned total = std::min(firstData->GetDataSize(), secondData->GetDataSize());
    QVector<ZDataValue> xs, ys;
    unsigned offset = 0;
    unsigned remaining = total;
    while (remaining != 0) {
        if (ShouldAbandon())
            return;
        unsigned xCount = std::min(remaining, BlockSize);
        unsigned yCount = xCount;
        if (firstData->GetDataRangeAtIndex(offset, xCount, xs) != ZData::DataError::NoError)
            return;
        if (secondData->GetDataRangeAtIndex(offset, yCount, ys) != ZData::DataError::NoError)
            return;
        // The smallest of the reported counts and the delivered sizes. If x brings 10000 points
        // and y 6000, only 6000 pairs are tested and the next read starts 6000 further on.
        const unsigned n = std::min({xCount, yCount, unsigned(xs.size()), unsigned(ys.size())});
        if (n == 0) {
            // The readers claim points they do not deliver: no result from a pass that cannot end.
            qWarning() << "ZSelectionThread::CheckForSelections: an empty block at" << offset << "of" << total;
            return;
        }
        ZDataValue *x = xs.data();
        ZDataValue *y = ys.data();
        // Built anew for each block, because first and second are replaced at the end of the
        // block.
        const RangeTest inFirst(first), inSecond(second);
        for (unsigned i = 0; i < n; ++i) {
            if (ShouldAbandon())
                return;
            if (!inFirst(x[i]) || !inSecond(y[i]))
                continue;
            if (result.count == 0) {
                result.firstX = x[i];
                result.firstY = y[i];
                result.firstIndex = offset + i;
            }
            const unsigned start = offset + i;
            minimumIndex = std::min(minimumIndex, start);
            // One excluded point, in x or in y, marks the whole run as excluded.
            bool excluded = x[i].HasAttributes(ZData::DataValueAttribute::Excluded) ||
                            y[i].HasAttributes(ZData::DataValueAttribute::Excluded);
            // Moves i to the last point of the run. With matches at 3, 4 and 5 but not 6, the run
            // is 3 to 5, the count grows by 3, and the outer loop goes on at 6.
            while (i + 1 < n && inFirst(x[i + 1]) && inSecond(y[i + 1])) {
                ++i;
                excluded = excluded || x[i].HasAttributes(ZData::DataValueAttribute::Excluded) ||
                           y[i].HasAttributes(ZData::DataValueAttribute::Excluded);
            }
            const unsigned end = offset + i;
            maximumIndex = std::max(maximumIndex, end);
            result.lastIndex = end;
            result.lastX = x[i];
            result.lastY = y[i];
            found.push_back({start, end, excluded});
            result.count += int(end - start + 1);
        }
        {
            std::scoped_lock lock(mLock);
            // Tested under the same lock as the writes below, so an outdated pass cannot put its
            // indexes into a newly handed-over pair.
            if (generation != mGeneration || mNewWork || mStop || mCancel)
                return;
            for (ZSelection *copy : {&mFirst, &mSecond}) {
                unsigned begin, end;
                copy->GetIndexRange(begin, end);
                copy->SetIndexes(begin, end, minimumIndex, maximumIndex);
            }
            // The copies are refreshed to stay equal to the stored pair: DoUpdateSelection
            // compares them and would take a difference for a stale result, starting another pass.
            first = mFirst;
            second = mSecond;
        }
        offset += n;
        remaining -= n;
    }
    // Read before the move below empties the list.
    mRunCountHint = found.size();
    const ZFoundRuns runs(std::move(found), token, second);
    {
        std::scoped_lock lock(mLock);
        if (generation != mGeneration)
            return;
        mRuns = runs;
    }

    // The last point stands in for the middle when fewer than three points match.
    result.middleIndex = result.lastIndex;
    result.middleX = result.lastX;
    result.middleY = result.lastY;
    unsigned middle = 0;
    if (MiddleOfRuns(runs.Runs(), result.count, middle)) {
        result.middleIndex = middle;
        firstData->GetDataAtIndex(middle, result.middleX);
        secondData->GetDataAtIndex(middle, result.middleY);
    }
    // Delivered even when nothing matched, so that runs from an earlier pass are cleared from the
    // sets.
    ZUpdateSelectionArgs args(first, second, result, runs, generation);
    Deliver(args);
}

// Works from the runs of the last finished pass. The outputs start as the last point and stay so
// when the runs are empty or hold too few points for count. Copying the runs under the lock shares
// the vector, so the search and the reads happen outside it.
unsigned ZSelectionThread::FindSelectionMidpoint(int count, unsigned lastIndex, const ZDataValue &lastX,
                                                 const ZDataValue &lastY, ZDataValue &middleX, ZDataValue &middleY) {
    middleX = lastX;
    middleY = lastY;
    ZFoundRuns runs;
    ZData::IDataRead *firstData = nullptr;
    ZData::IDataRead *secondData = nullptr;
    {
        std::scoped_lock lock(mLock);
        runs = mRuns;
        firstData = mFirstData;
        secondData = mSecondData;
    }
    unsigned middle = 0;
    if (!MiddleOfRuns(runs.Runs(), count, middle))
        return lastIndex;
    if (firstData)
        firstData->GetDataAtIndex(middle, middleX);
    if (secondData)
        secondData->GetDataAtIndex(middle, middleY);
    return middle;
}

void ZSelectionThread::Deliver(ZUpdateSelectionArgs &args) {
    // Keeps the destructor from deleting the callback while it is being invoked.
    std::scoped_lock lock(mCallbackLock);
    if (mCallback)
        mCallback->Invoke(args);
}

// The delivered runs are stored before DoUpdateSelection, which adds them to the sets. mLock is
// released first because DoUpdateSelection takes it again.
void ZSelectionThread::OnUpdateSelection(ZUpdateSelectionArgs args) {
    {
        std::scoped_lock lock(mLock);
        if (args.mGeneration != mGeneration)
            return; // a later hand-over has its own pass coming
    }
    mDeliveredRuns = args.mRuns;
    mDeliveredSelections = ZSelectionList();
    mDeliveredSelectionsMade = false;
    mDeliveredGeneration = args.mGeneration;
    DoUpdateSelection(args.mFirst, args.mSecond, args.mResult);
}

// The selections are made on the first request after a delivery, and later calls return the same
// list with the same ids. It takes no lock, so it belongs on the thread that runs
// OnUpdateSelection.
const ZSelectionList &ZSelectionThread::GetLastDeliveredRuns() const {
    if (!mDeliveredSelectionsMade) {
        mDeliveredSelections = mDeliveredRuns.MakeSelections();
        mDeliveredSelectionsMade = true;
    }
    return mDeliveredSelections;
}

// Without a referencing input the list made for this delivery is added as it stands. With one,
// each run is rebuilt with a new id, the given parent and token, and its ends translated to the
// data set's rows.
void ZSelectionThread::AddDeliveredRuns(ZSelectionSet &set, const ZDataInput *referencing, const ZSelection &parent,
                                        const ZDataToken &token) {
    if (!referencing) {
        for (const ZSelection &run : GetLastDeliveredRuns())
            set.AddSelection(run, false);
        return;
    }
    NewIDs ids;
    for (const ZFoundRuns::Run &run : mDeliveredRuns.Runs()) {
        ZSelection copy(ids.Next(), token);
        copy.SetInternal(true);
        copy.SetParentID(parent.GetSelectionID());
        copy.SetActive(parent.IsActive());
        copy.SetExcludedData(run.excluded);
        copy.SetIndexRange(referencing->GetReferenceIndex(run.begin, true),
                           referencing->GetReferenceIndex(run.end, false));
        copy.SetReferenceIndexes(true);
        // Silent, since a notice per run would be costly and DoUpdateSelection informs the manager
        // once at the end.
        set.AddSelection(copy, false);
    }
}

// Takes copies because the indexes of first and second may be translated below; the manager then
// receives the translated versions.
void ZSelectionThread::DoUpdateSelection(ZSelection first, ZSelection second, ZSelectionResult result) {
    {
        std::scoped_lock lock(mLock);
        // The generation can still match here when the stored pair differs, so the selections
        // themselves are compared. A mismatch asks for another pass over the current pair and
        // leaves the sets alone.
        if (first != mFirst || second != mSecond) {
            mNewWork = true; // stale: the pair changed since the pass began
            UpdateAbandonLocked();
            mWake.notify_all();
            return;
        }
        if (mStop)
            return;
    }
    if (!isRunning())
        return;
    ++mDeliveredCount;
    ZSelectionManager *manager = ZSelectionManager::Instance();
    if (!manager)
        return;

    // Without an owning bundle no set is refilled, but the manager is still told at the end.
    if (ZDataBundle *bundle = second.GetOwningBundle()) {
        const ExperimentUID scope = bundle->GetSelectionScopeID();
        if (ZDataInput *input = bundle->FindMatchingInput(second.GetDataToken(), InputMatch)) {
            ZSelectionSet *set = manager->GetSelectionSetFromScopeAndSetReference(
                {scope, ZSelectionSetKey(bundle->GetPersistableDataTokenForInput(*input))});
            if (set) {
                // Removes the user's selection along with the old runs, which is why second is
                // added again before the new ones.
                set->DeleteAllSelectionsInSet();
                // An input with buffered storage numbers its own rows, so both the selection and
                // its runs are translated; otherwise the indexes are used as found.
                const bool referenced = input->HasBufferedStorage();
                if (referenced)
                    TranslateIndexes(second, *input);
                set->AddSelection(second, false);
                ZDataToken token;
                ZData::IDataSource *source = input->GetDataSource();
                if (input->GetDataSetInfo() && source)
                    token = KindToken(input->GetDataSetInfo()->GetDataToken(), source->GetDataSourceType());
                AddDeliveredRuns(*set, referenced ? input : nullptr, second, token);
            }
        }
        if (ZDataInput *input = bundle->FindMatchingInput(first.GetDataToken(), InputMatch)) {
            ZSelectionSet *set = manager->GetSelectionSetFromScopeAndSetReference(
                {scope, ZSelectionSetKey(bundle->GetPersistableDataTokenForInput(*input))});
            // A time or index source keeps its set untouched here.
            if (set && !IsTimeOrIndex(input->GetDataSource())) {
                set->DeleteAllSelectionsInSet();
                const bool referenced = input->HasBufferedStorage();
                if (referenced)
                    TranslateIndexes(first, *input);
                set->AddSelection(first, false);
                AddDeliveredRuns(*set, referenced ? input : nullptr, first, input->GetDataToken());
            }
        }
    }
    // The sets were refilled silently; these calls pass on the pair with the count and the first,
    // middle and last points, the second selection before the first.
    manager->UpdateSelection(second, !second.IsInternal(), true, result);
    manager->UpdateSelection(first, !first.IsInternal(), true, result);
}
