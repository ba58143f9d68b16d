/*
 * Computes minimum, maximum, mean, deviation, count and area of a reader's values on a worker
 * thread that can pause, resume and start over. The owner hands over readers, bundle and result
 * list, then calls RunStatFunction, which only raises flags and wakes the thread. Each turn of
 * run() makes one pass with CalculateStats and then decides by the flags whether to reset, sleep,
 * go on or poll. A pass loads the saved state into a Running, adds one block, and writes sums,
 * processed index and list back under mLock, from where Deliver sends copies to the callback.
 * SetInputs has to precede SetCalculationBundle, which looks up the selections of the input index
 * stored by then.
 */
#include "data/analysis/ZDataStatsCalculation.h"

#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataInput.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/timers/ZSystemUtility.h"

#include <QDebug>

#include <chrono>
#include <cmath>
#include <functional>

namespace {

// Points read per call. This is also the most counting an interrupted pass throws away, because
// progress is saved only at the end of a block: stopped at point 12000, a pass leaves the
// processed index at 10000 and the next one reads on from there.
constexpr unsigned sBlock = 10000;
// Upper bound on how long a request holds up its caller while a running pass winds down. When it
// runs out, the request still stands, as its flag is already set.
constexpr unsigned long sBusyWaitMs = 500;
constexpr unsigned long sStopWaitMs = 5000;
constexpr unsigned sPollMs = 200;
constexpr quint32 sNone = 0xFFFFFFFFu;

// Runs read with the reader's data info while the reader cannot drop it. A bundle input lets go of
// its data set (which its owner then deletes) on the GUI thread at any time; under the input's
// lock the info either is still its own or is already gone from it.
void ReadDataInfo(ZData::IDataRead *reader, const std::function<void(ZData::IDataInfo *)> &read) {
    // A missing reader is passed on as a null info, so every function given here has to cope with
    // null.
    if (!reader) {
        read(nullptr);
        return;
    }
    if (auto *input = dynamic_cast<ZDataInput *>(reader)) {
        input->ReadChainLocked([input, &read] { read(input->GetDataInfo()); });
        return;
    }
    read(reader->GetDataInfo());
}

// The kind of the reader's source, or 0 without a data set.
int SourceTypeOf(ZData::IDataRead *reader) {
    int type = 0;
    ReadDataInfo(reader, [&type](ZData::IDataInfo *info) {
        ZData::IDataMeasurement *source = info ? info->GetDataSource() : nullptr;
        type = source ? int(source->GetDataSourceType()) : 0;
    });
    return type;
}

bool IsTimeOrIndex(ZData::IDataRead *reader) {
    const int type = SourceTypeOf(reader);
    return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
}

bool IsIndex(ZData::IDataRead *reader) {
    return SourceTypeOf(reader) == ZData::DataSourceType::Index;
}

// Lists cross between the worker and its owner as copies of their own: with Qt's implicit sharing
// one side writes in place once the other has let go, an ordering the thread checker cannot see.
QList<ZPhysicalQuantity> Unshared(const QList<ZPhysicalQuantity> &list) {
    QList<ZPhysicalQuantity> copy;
    copy.reserve(list.size());
    for (const ZPhysicalQuantity &quantity : list)
        copy.append(quantity);
    return copy;
}

} // namespace

ZDataStatsCalculation::ZDataStatsCalculation(const QString &name)
    : mThreadName(name) {
    setObjectName(name);
}

ZDataStatsCalculation::~ZDataStatsCalculation() {
    {
        std::unique_lock lock(mLock);
        mExit.store(true, std::memory_order_release);
    }
    if (isRunning()) {
        WakeWorker();
        if (!wait(sStopWaitMs)) {
            // Every point tests the exit flag, so only a read that hangs keeps the thread; deleting
            // a running QThread would take the process down with it.
            qWarning() << "ZDataStatsCalculation: thread" << mThreadName << "still busy after" << sStopWaitMs
                       << "ms; waiting on";
            wait();
        }
    }
    { std::scoped_lock ended(mEndedMutex); }
    std::unique_lock lock(mCallbackMutex);
    delete mCallback;
    mCallback = nullptr;
}

// Swaps the pointers only. The sums of the former readers stay until a full request resets them,
// and a pass under way goes on with the readers it copied at its start, so those must stay alive
// until that pass has ended.
void ZDataStatsCalculation::SetInputs(ZData::IDataRead *reader, unsigned int inputIndex,
                                      ZData::IDataRead *secondReader) {
    std::unique_lock lock(mLock);
    mReader = reader;
    mInputIndex = inputIndex;
    mSecondReader = secondReader;
}

void ZDataStatsCalculation::SetCalculationBundle(ZData::IDataBundle *bundle) {
    unsigned input;
    {
        // The index is copied and the lock released before the bundle is asked, so no bundle code
        // runs under mLock. Without a bundle, all the flags below end up false.
        std::shared_lock lock(mLock);
        input = mInputIndex;
    }
    // Asked here, never by the worker: the bundle's list of inputs is not guarded against it.
    // Every change of selections asks for a new pass, which reads them again.
    const auto indexOrTime = [bundle](unsigned i) {
        ZData::IDataSource *source = bundle->GetDataSourceAccess(i);
        const ZData::DataSourceType::Enum type = source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
        return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
    };
    const bool own = bundle && bundle->IsInputUsingSelections(input);
    const bool selections[2] = {bundle && bundle->IsInputUsingSelections(0), bundle && bundle->IsInputUsingSelections(1)};
    const bool timeOrIndex[2] = {bundle && indexOrTime(0), bundle && indexOrTime(1)};
    std::unique_lock lock(mLock);
    mBundle = bundle;
    mOwnSelections = own;
    for (int i = 0; i < 2; ++i) {
        mInputSelections[i] = selections[i];
        mInputIndexOrTime[i] = timeOrIndex[i];
    }
}

// The size of this list decides what is kept. With an empty list SetAllStatistics and SetStatValue
// drop their values, and ResetList leaves a list of fewer than Number entries as it is.
void ZDataStatsCalculation::BuildStats(const QList<ZPhysicalQuantity> &statistics) {
    std::unique_lock lock(mLock);
    mStatistics = Unshared(statistics);
}

QList<ZPhysicalQuantity> ZDataStatsCalculation::GetStatistics() const {
    std::shared_lock lock(mLock);
    return Unshared(mStatistics);
}

// A pass reads this once at its start. Points already summed are not counted again under the new
// setting; that takes a full request.
void ZDataStatsCalculation::SetUsePreviewData(bool use) {
    std::unique_lock lock(mLock);
    mUsePreview.store(use, std::memory_order_release);
}

void ZDataStatsCalculation::ClearStopFlag() {
    std::unique_lock lock(mLock);
    mStop.store(false, std::memory_order_release);
}

// Deliver holds the same mutex while it invokes the callback, so the old one is never deleted in
// the middle of a call. For the same reason a callback must not call this from inside Invoke: the
// mutex is not recursive.
void ZDataStatsCalculation::SetCallback(ZThreadCompletionCallback<ZDataStatsCompleteArgs> *callback) {
    std::unique_lock lock(mCallbackMutex);
    delete mCallback;
    mCallback = callback;
}

// Callers set their flag first and then come here. The worker tests the flags while holding
// mWorkMutex, so it either sees the new flag or is already waiting when the notification arrives;
// without the lock a wake-up could fall between its test and its wait.
void ZDataStatsCalculation::WakeWorker() {
    std::unique_lock lock(mWorkMutex);
    mWorkCondition.notify_all();
}

// The exit flag is never cleared once set, so a thread that gave up on its reader is not started
// again.
void ZDataStatsCalculation::StartOrWake() {
    if (isRunning())
        WakeWorker();
    else if (!IsExitRequested())
        start(QThread::InheritPriority);
}

void ZDataStatsCalculation::RunStatFunction() {
    const int mode = GetMode();
    if (mode == 0 || mode == 1) {
        // A stop blocks new requests until it is lifted. The exception is a reset still pending:
        // ResetStats clears the stop flag itself, so the request may join it.
        if (mStop.load(std::memory_order_acquire) && !mResetPending.load(std::memory_order_acquire))
            return;
        // Counted before the pending flag is tested. If a reset is still pending, the worker reads
        // this count only after clearing that flag, so the one reset covers this request too and
        // nothing more has to be raised.
        mRequested.fetch_add(1, std::memory_order_acq_rel);
        if (mResetPending.load(std::memory_order_acquire)) {
            StartOrWake();
            return;
        }
        StartOrWake();
        {
            std::unique_lock lock(mLock);
            mResetPending.store(true, std::memory_order_release);
            mIdle.store(false, std::memory_order_release);
        }
        if (mBusy.load(std::memory_order_acquire)) {
            // Give the running pass a moment to notice, so the reset follows at once.
            std::unique_lock done(mDoneMutex);
            WakeWorker();
            mDoneCondition.wait_for(done, std::chrono::milliseconds(sBusyWaitMs));
        } else {
            WakeWorker();
        }
    } else if (mode == 3) {
        // An appending request leaves mRequested alone: its results add to the same sums and so
        // carry the generation of the last full request. Modes other than 0, 1 and 3 do nothing.
        if (mStop.load(std::memory_order_acquire))
            return;
        StartOrWake();
        {
            std::unique_lock lock(mLock);
            mMoreData.store(true, std::memory_order_release);
            mIdle.store(false, std::memory_order_release);
        }
        WakeWorker();
    }
}

void ZDataStatsCalculation::SetStopRecordingStats(bool stop) {
    if (stop && mBusy.load(std::memory_order_acquire)) {
        // mDoneMutex is taken before the flag is set. The worker needs it to announce the end of a
        // pass, so a pass that ends because of this flag cannot announce it before the wait below
        // has begun. Where locks nest, mDoneMutex is the outer one, with mLock or mWorkMutex
        // inside it.
        std::unique_lock done(mDoneMutex);
        {
            std::unique_lock lock(mLock);
            mStop.store(true, std::memory_order_release);
        }
        WakeWorker();
        mDoneCondition.wait_for(done, std::chrono::milliseconds(sBusyWaitMs));
        return;
    }
    std::unique_lock lock(mLock);
    mStop.store(stop, std::memory_order_release);
}

void ZDataStatsCalculation::run() {
    while (!IsExitRequested()) {
        bool hasReader;
        {
            std::shared_lock lock(mLock);
            hasReader = mReader != nullptr;
        }
        if (hasReader)
            CalculateStats();
        {
            // Announced after each turn, even when there was no reader or the pass broke off
            // early, because the waiting side wants to know that the worker has let go, not that a
            // result exists.
            std::unique_lock done(mDoneMutex);
            mDoneCondition.notify_all();
        }
        if (mResetPending.load(std::memory_order_acquire)) {
            {
                // Cleared before the reset, not after it. A full request arriving in between
                // raises the flag again and gets a reset of its own; cleared afterwards, that
                // request could be wiped out unseen.
                std::unique_lock lock(mLock);
                mResetPending.store(false, std::memory_order_release);
            }
            ResetStats();
        } else if (mIdle.load(std::memory_order_acquire)) {
            // The flags are tested under the work mutex: a request that clears idle wakes us after.
            std::unique_lock work(mWorkMutex);
            while (mIdle.load(std::memory_order_acquire) && !IsExitRequested() &&
                   !mResetPending.load(std::memory_order_acquire))
                mWorkCondition.wait(work);
        } else if (mMoreData.load(std::memory_order_acquire)) {
            std::unique_lock lock(mLock);
            mMoreData.store(false, std::memory_order_release);
        } else if (ContinueCalculatingStats()) {
            // Polls a growing data set; a request or the end cuts the pause short.
            std::unique_lock work(mWorkMutex);
            if (!IsExitRequested() && !mResetPending.load(std::memory_order_acquire) &&
                !mMoreData.load(std::memory_order_acquire))
                mWorkCondition.wait_for(work, std::chrono::milliseconds(sPollMs));
        } else {
            // Idle takes effect only after one more pass, since the loop returns to CalculateStats
            // before it reaches the wait. Points appended just before this, or a data set that
            // stopped growing since the last pass, are therefore still picked up.
            std::unique_lock lock(mLock);
            mMoreData.store(false, std::memory_order_release);
            mIdle.store(true, std::memory_order_release);
        }
    }
    // Whoever waits for a pass must not wait on a thread that ended.
    {
        std::unique_lock done(mDoneMutex);
        mDoneCondition.notify_all();
    }
    // The last step under the lock the destructor takes after the wait: everything above is
    // ordered before the teardown, as the thread checker sees it (QThread::wait is not visible to it).
    std::scoped_lock ended(mEndedMutex);
}

bool ZDataStatsCalculation::IsGrowing(ZData::IDataRead *reader) const {
    bool growing = false;
    ReadDataInfo(reader, [&growing](ZData::IDataInfo *info) {
        growing = info && (info->GetFirstCollectionFlag() || info->GetSecondCollectionFlag());
    });
    return growing;
}

// An unfinished pass counts as a reason to go on, so after a failed read that left mFinished clear
// the loop tries again after the poll pause. A stop overrides both reasons.
bool ZDataStatsCalculation::ContinueCalculatingStats() const {
    if (mStop.load(std::memory_order_acquire))
        return false;
    if (!mFinished.load(std::memory_order_acquire))
        return true;
    ZData::IDataRead *reader;
    {
        std::shared_lock lock(mLock);
        reader = mReader;
    }
    return IsGrowing(reader);
}

void ZDataStatsCalculation::ClearSums() {
    mSums = Sums();
    mProcessedIndex = 0;
    mCounted = 0;
    mTotal = 0;
    mPreviousX.SetEmpty();
    mPreviousY.SetEmpty();
}

// Returns the entries to their starting numbers and marks the whole list invalid. Spare and
// Examined keep their numbers and lose only their validity.
void ZDataStatsCalculation::ResetList() {
    if (mStatistics.size() < ZData::Statistic::Number)
        return;
    mStatistics[ZData::Statistic::Minimum] = ZPhysicalQuantity(ZDoubleHelper::Max, ZData::UnitType::Unitless);
    mStatistics[ZData::Statistic::Maximum] = ZPhysicalQuantity(-ZDoubleHelper::Max, ZData::UnitType::Unitless);
    for (int index : {ZData::Statistic::Mean, ZData::Statistic::Count, ZData::Statistic::StandardDeviation,
                      ZData::Statistic::Mode, ZData::Statistic::Area})
        mStatistics[index] = ZPhysicalQuantity(0.0, ZData::UnitType::Unitless);
    for (ZPhysicalQuantity &statistic : mStatistics)
        statistic.SetValid(false);
}

// Carries out a full request between two passes, on the worker itself, so no block is being added
// up meanwhile. Taking over the request count here is what ties all later results to that request.
void ZDataStatsCalculation::ResetStats() {
    std::unique_lock lock(mLock);
    mApplied.store(mRequested.load(std::memory_order_acquire), std::memory_order_release);
    ResetList();
    ClearSums();
    mMoreData.store(false, std::memory_order_release);
    mFinished.store(false, std::memory_order_release);
    mStop.store(false, std::memory_order_release);
    mIdle.store(false, std::memory_order_release);
}

// Unlike ResetStats, this leaves the request counts and the flags for stop and more data alone:
// the retry still answers the same request.
void ZDataStatsCalculation::StartOverAfterFailedRead() {
    {
        std::unique_lock lock(mLock);
        ResetList();
        ClearSums();
    }
    EndPass(false);
}

// Always yields Number entries, and the order of the appends matters: the first is Minimum, the
// second Maximum. Load and Store index the list without checking its size and rely on this.
QList<ZPhysicalQuantity> ZDataStatsCalculation::CreateIntermediateStats() {
    QList<ZPhysicalQuantity> list;
    list.reserve(ZData::Statistic::Number);
    list.append(ZPhysicalQuantity(ZDoubleHelper::Max, ZData::UnitType::Unitless));
    list.append(ZPhysicalQuantity(-ZDoubleHelper::Max, ZData::UnitType::Unitless));
    while (list.size() < ZData::Statistic::Number)
        list.append(ZPhysicalQuantity(0.0, ZData::UnitType::Unitless));
    for (ZPhysicalQuantity &statistic : list)
        statistic.SetValid(false);
    return list;
}

// A list of another size is not taken over, which keeps the pass's own list at Number entries for
// Load and Store.
void ZDataStatsCalculation::CopyIntermediateStats(QList<ZPhysicalQuantity> &local) const {
    std::shared_lock lock(mLock);
    if (mStatistics.size() == local.size())
        local = mStatistics;
}

void ZDataStatsCalculation::SetAllStatistics(const QList<ZPhysicalQuantity> &local) {
    std::unique_lock lock(mLock);
    if (mStatistics.isEmpty() || local.isEmpty())
        return;
    for (int i = 0; i < ZData::Statistic::Number && i < mStatistics.size() && i < local.size(); ++i) {
        const bool valid = local[i].IsValid();
        mStatistics[i] = local[i];
        mStatistics[i].SetValid(valid);
    }
}

void ZDataStatsCalculation::SetStatValue(int index, double value) {
    std::unique_lock lock(mLock);
    if (mStatistics.isEmpty() || index >= mStatistics.size())
        return;
    mStatistics[index] = ZPhysicalQuantity(value, ZData::UnitType::Unitless);
}

// Minimum, maximum and area travel from block to block through the list, while mean and deviation
// are rebuilt from the sums. An imaginary area is taken as NaN, which then persists through every
// later addition. Setting start to the same count lets Store tell whether the block counted
// anything.
void ZDataStatsCalculation::Running::Load(const QList<ZPhysicalQuantity> &list, quint32 counted) {
    using namespace ZData::Statistic;
    hasLow = list[Minimum].IsValid();
    low = list[Minimum].GetNumber();
    hasHigh = list[Maximum].IsValid();
    high = list[Maximum].GetNumber();
    area = list[Area].IsImaginary() ? ZDoubleHelper::Nan : list[Area].GetNumber();
    areaValid = list[Area].IsValid();
    count = counted;
    start = counted;
}

void ZDataStatsCalculation::Running::Store(QList<ZPhysicalQuantity> &list) const {
    using namespace ZData::Statistic;
    auto set = [&list](int index, double value, bool valid) {
        list[index] = ZPhysicalQuantity(value, ZData::UnitType::Unitless);
        list[index].SetValid(valid);
    };
    if (areaValid)
        set(Area, area, true);
    if (count == start)
        return; // nothing counted in this block: the entries stand
    set(Minimum, low, true);
    set(Maximum, high, true);
    set(Count, count, true);
    // At least one value was counted here, so n is not zero. For 1001, 1003 and 1005 the shift is
    // 1001, the sum 0 + 2 + 4 = 6 and the sum of squares 20. The mean is 1001 + 6 / 3 = 1003, t is
    // 20 - 36 / 3 = 8, and the deviation is the root of 8 / 2, which is 2.
    const double n = count;
    set(Mean, sums.shift + sums.sum / n, true);
    const double t = n > 1.0 ? sums.sumOfSquares - sums.sum * sums.sum / n : -1.0;
    // One value alone has no deviation, and rounding can push t slightly below zero; in both cases
    // the entry is marked invalid instead of taking the root of a negative number.
    if (n > 1.0 && t >= 0.0)
        set(StandardDeviation, std::sqrt(t / (n - 1.0)), true);
    else
        set(StandardDeviation, 0.0, false);
}

void ZDataStatsCalculation::CalculateCurrentBlock(Running &running, double value) {
    ++running.count;
    // The flag decides, not the placeholder number, so the first value becomes both minimum and
    // maximum whatever its size.
    if (!running.hasLow || value < running.low) {
        running.low = value;
        running.hasLow = true;
    }
    if (!running.hasHigh || value > running.high) {
        running.high = value;
        running.hasHigh = true;
    }
    if (running.count == 1) {
        // The first value counted is the origin of the sums: deviations from it stay small even
        // when the values themselves are large, so no digits cancel.
        running.sums = Sums();
        running.sums.shift = value;
    }
    const double d = value - running.sums.shift;
    running.sums.sum += d;
    running.sums.sumOfSquares += d * d;
}

void ZDataStatsCalculation::CalculateArea(double &area, const ZDataValue &y, const ZDataValue &previousY,
                                          const ZDataValue &x, const ZDataValue &previousX) {
    // A point that cannot be compared adds nothing, so there is no segment until both ends hold
    // usable numbers.
    if (!x.IsComparable() || !previousX.IsComparable() || !y.IsComparable() || !previousY.IsComparable())
        return;
    const double a = x.GetNumber(), b = previousX.GetNumber();
    const double c = y.GetNumber(), d = previousY.GetNumber();
    const double dx = a - b;
    // Both ends lie on the same side of zero, with zero itself counted as positive, so one
    // trapezoid covers the segment and an area below the axis comes out negative when x rises.
    if ((c < 0.0 && d < 0.0) || (c >= 0.0 && d >= 0.0)) {
        area += dx * (c + d) * 0.5;
        return;
    }
    if (dx == 0.0)
        return;
    // The segment crosses zero, so it is split at the crossing x0 into two triangles, the one
    // below the axis subtracted. From (0, -1) to (4, 3) the slope is 1 and x0 is 1; the triangles
    // are 0.5 and 4.5, and the area grows by 4. The signs of c and d differ here, so m is not
    // zero.
    const double m = (c - d) / dx;
    const double x0 = b - d / m;
    const double previousTriangle = std::fabs(d * 0.5 * (x0 - b));
    const double currentTriangle = std::fabs(c * 0.5 * (x0 - a));
    if (d < 0.0)
        area += currentTriangle - previousTriangle;
    else
        area += previousTriangle - currentTriangle;
}

// The reader's own input can have any index and is answered from its own flag. Of the others only
// inputs 0 and 1 were recorded; any further one counts as not using selections.
bool ZDataStatsCalculation::IsUsingSelections(unsigned int input) const {
    std::shared_lock lock(mLock);
    if (input == mInputIndex)
        return mOwnSelections;
    return input < 2 && mInputSelections[input];
}

bool ZDataStatsCalculation::IsInputIndexOrTime(unsigned int input) const {
    std::shared_lock lock(mLock);
    return input < 2 && mInputIndexOrTime[input];
}

// Resets happen only between passes on this same thread, so mApplied still is the request that the
// pass began with.
void ZDataStatsCalculation::Deliver(ZDataStatsCompleteArgs args) {
    args.mGeneration = mApplied.load(std::memory_order_acquire);
    args.mGrowing = mGrowingLastPass;
    std::unique_lock lock(mCallbackMutex);
    if (mCallback)
        mCallback->Invoke(args);
}

void ZDataStatsCalculation::StatsComplete(bool complete, int progress) {
    mFinished.store(complete, std::memory_order_release);
    Deliver(ZDataStatsCompleteArgs(GetStatistics(), complete, progress));
}

bool ZDataStatsCalculation::IsInterrupted() const {
    return IsExitRequested() || mResetPending.load(std::memory_order_acquire) || mStop.load(std::memory_order_acquire);
}

// With false, mFinished keeps the value it had; it is not cleared.
void ZDataStatsCalculation::EndPass(bool finished) {
    mBusy.store(false, std::memory_order_release);
    if (finished)
        mFinished.store(true, std::memory_order_release);
}

void ZDataStatsCalculation::CalculateStats() {
    using namespace ZData::Statistic;
    if (mBusy.load(std::memory_order_acquire))
        return;
    if (IsInterrupted()) {
        EndPass(true);
        return;
    }
    mBusy.store(true, std::memory_order_release);

    ZData::IDataRead *reader, *secondReader;
    unsigned int input;
    {
        std::shared_lock lock(mLock);
        reader = mReader;
        secondReader = mSecondReader;
        input = mInputIndex;
    }
    if (!reader) {
        EndPass(true);
        return;
    }

    bool usingSelections = IsUsingSelections(input);
    // Growth is asked before the size. If the set is completed in between, this pass still treats
    // it as growing and a later one looks again; in the other order an outdated size could be
    // reported as complete.
    const bool growing = IsGrowing(reader);
    const bool grewBefore = mGrowingLastPass;
    mGrowingLastPass = growing;
    quint32 n = reader->GetDataSize();
    const bool usePreview = mUsePreview.load(std::memory_order_acquire);
    const bool yIsTimeOrIndex = IsTimeOrIndex(reader);

    Layout layout = Layout::Single;
    bool needX = false;
    // The second reader matters in two ways. If the first reads time or the index, its values
    // stand alone and the second serves for its selections and exclusions; own selections then
    // count only for an index. Otherwise the two form x and y pairs, which are needed for the
    // area, and a selection in either input picks the point unless the other input is time or
    // index.
    if (secondReader && secondReader->GetDataInfo()) {
        if (yIsTimeOrIndex) {
            layout = Layout::Independent;
            needX = IsUsingSelections(1);
            usingSelections = IsIndex(reader) ? (usingSelections || needX) : needX;
        } else {
            layout = Layout::Pair;
            needX = true;
            // The test keeps the marker visible: the smaller of sNone and a second size of 500
            // would be 500, and the check below would miss it.
            if (n != sNone)
                n = std::min(n, secondReader->GetDataSize());
            const unsigned other = input != 0 ? 0 : 1;
            if (!IsInputIndexOrTime(other))
                usingSelections = usingSelections || IsUsingSelections(other);
        }
    }
    if (n == sNone) {
        // A reader in this state has no size to trust: the thread gives up for good.
        std::unique_lock lock(mLock);
        mExit.store(true, std::memory_order_release);
        mBusy.store(false, std::memory_order_release);
        return;
    }

    quint32 processed, counted;
    {
        std::unique_lock lock(mLock);
        mTotal = n;
        processed = mProcessedIndex;
        counted = mCounted;
    }
    if ((processed != 0 || grewBefore) && processed == n && !growing) {
        // The set stopped growing with nothing new since the last pass: what was last reported
        // came while it grew (a computed set reports busy then), so the finished statistics go out
        // once more; otherwise a listener would never see them complete. An empty set too.
        if (grewBefore)
            StatsComplete(true, 100);
        EndPass(true);
        return;
    }

    QList<ZPhysicalQuantity> local = CreateIntermediateStats();
    // If the set shrank below the processed index, nothing remains; the plain unsigned difference
    // would wrap to a huge number.
    quint32 remaining = n > processed ? n - processed : 0;
    quint32 count = counted;
    QVector<ZDataValue> ys, xs;
    while (remaining != 0) {
        const quint32 start = processed;
        unsigned blockSize = std::min<quint32>(remaining, sBlock);
        if (n <= start || IsInterrupted()) {
            EndPass(true);
            return;
        }
        if (reader->GetDataRangeAtIndex(start, blockSize, ys) != ZData::DataError::NoError) {
            // The reader failed mid-way: start over from the first point on the next pass, so
            // that no point is counted twice.
            StartOverAfterFailedRead();
            return;
        }
        int points = ys.size();
        if (layout != Layout::Single) {
            unsigned xCount = static_cast<unsigned>(points);
            if (secondReader->GetDataRangeAtIndex(start, xCount, xs) != ZData::DataError::NoError) {
                StartOverAfterFailedRead();
                return;
            }
            points = std::min(points, xs.size());
        }
        if (points == 0) {
            // Fewer points than the reader said: the pass ends with what it has counted, and the
            // thread rests unless the data still grows.
            EndPass(true);
            return;
        }
        mFinished.store(false, std::memory_order_release);
        CopyIntermediateStats(local);
        Running running;
        ZDataValue previousX, previousY;
        {
            // The pass works on copies. Leaving the loop early discards them, so the saved sums,
            // previous point and processed index still match each other and the block can be read
            // again.
            std::shared_lock lock(mLock);
            running.sums = mSums;
            previousX = mPreviousX;
            previousY = mPreviousY;
        }
        running.Load(local, count);
        for (int i = 0; i < points; ++i) {
            if (IsInterrupted()) {
                EndPass(true);
                return;
            }
            if (mMoreData.load(std::memory_order_acquire) && !growing) {
                // The run loop takes the request and the next pass redoes this block with the new size.
                mBusy.store(false, std::memory_order_release);
                mFinished.store(false, std::memory_order_release);
                return;
            }
            const ZDataValue &y = ys[i];
            const ZDataValue x = layout != Layout::Single ? xs[i] : ZDataValue();
            bool excluded = y.HasAttributes(ZData::DataValueAttribute::Excluded);
            if (!excluded) {
                if (layout == Layout::Independent && x.HasAttributes(ZData::DataValueAttribute::Excluded))
                    excluded = true;
                else if (!usePreview && y.HasAttributes(ZData::DataValueAttribute::Preview))
                    excluded = true;
            }
            if (excluded || !y.IsComparable())
                continue;
            if (usingSelections && !y.HasAttributes(ZData::DataValueAttribute::Selected) &&
                !(needX && x.HasAttributes(ZData::DataValueAttribute::Selected)))
                continue;
            CalculateCurrentBlock(running, y.GetNumber());
            if (needX) {
                // With selections in use, a segment counts only if the point it starts from is
                // marked as selected in either reader.
                const bool runArea = !usingSelections ||
                                     previousY.HasAttributes(ZData::DataValueAttribute::Selected) ||
                                     previousX.HasAttributes(ZData::DataValueAttribute::Selected);
                if (runArea) {
                    CalculateArea(running.area, y, previousY, x, previousX);
                    running.areaValid = true;
                }
                // Only counted points become the previous one. A point skipped above is bridged:
                // the next segment runs straight from the last counted point to the next.
                previousY = y;
                previousX = x;
            }
        }
        running.Store(local);
        count = running.count;
        // Advances by the points received, not by the block size asked for, so after a short read
        // the next block starts right behind them.
        processed = start + static_cast<quint32>(points);
        {
            // Index, sums, previous point and count are saved under one lock because they describe
            // the same stretch of points; saved apart, a later pass could add points twice or
            // leave some out.
            std::unique_lock lock(mLock);
            mProcessedIndex = processed;
            mSums = running.sums;
            mPreviousX = previousX;
            mPreviousY = previousY;
            mCounted = count;
        }
        SetAllStatistics(local);
        // Store writes no count for a block in which every point was skipped, so it is written
        // here in any case, also when it is 0.
        SetStatValue(Count, count);
        if (growing) {
            // Multiplied in 64 bits, since processed * 100 exceeds 32 bits from about 43 million
            // points on. With 10000 of 25000 points done the progress is 40.
            const int progress = n == 0 ? 0 : static_cast<int>(quint64(processed) * 100u / n);
            Deliver(ZDataStatsCompleteArgs(GetStatistics(), false, progress));
        }
        remaining -= std::min<quint32>(remaining, static_cast<quint32>(points));
    }

    // An empty set that is not growing also arrives here, without having read a block: after a
    // reset mFinished is clear, so its result is reported once, and later passes find the flag set
    // and stay silent.
    if (processed == n && !mFinished.load(std::memory_order_acquire)) {
        {
            std::unique_lock lock(mLock);
            if (mStatistics.size() >= Number) {
                if (usingSelections && count == 0)
                    for (ZPhysicalQuantity &statistic : mStatistics)
                        statistic.SetValid(false);
            }
        }
        SetStatValue(Examined, processed);
        quint32 total;
        {
            std::shared_lock lock(mLock);
            total = mTotal;
        }
        StatsComplete(total == processed, 100);
    }
    mBusy.store(false, std::memory_order_release);
}
