#include "data/bundles/ZInterpolationController.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZInterpolationHelper.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallback.h"
#include "base/threads/ZCallback1V.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "base/timers/ZSystemUtility.h"
#include "base/timers/ZTimer.h"

#include <algorithm>
#include <cmath>

namespace {

using IdleDelegate = ZTwoArgDelegate<ZInterpolationController, ZInterpolationController, ZTimer &, ZTimerElapsedEventArgs &>;
constexpr unsigned NoRow = 0xFFFFFFFFu;
constexpr unsigned LargestUsableFlags = 0x0FFFFFFFu;

// Both numbers, so that the point can bracket a value.
inline bool IsPoint(const ZDataValue &x, const ZDataValue &y) {
    return !x.IsEmpty() && !y.IsEmpty() && !std::isnan(ZData::RealNumber(x)) && !std::isnan(ZData::RealNumber(y));
}

// ZDoubleHelper::Compare, inline: the scan compares every point.
inline int CompareWithin(double a, double b, double tolerance) {
    if (std::fabs(b - a) < tolerance)
        return 0;
    return a < b ? -1 : 1;
}

int CompareToValue(const ZDataValue &x, double value) {
    return CompareWithin(ZData::RealNumber(x), value, ZInterpolationHelper::sEpsilon);
}

// A point is two numbers: an empty value, an imaginary one (no real number) or NaN is none.
inline bool IsScannedNumber(const ZDataValue &v) {
    const unsigned kind = v.GetKind();
    return kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary && !std::isnan(v.GetNumber());
}

// The y values the crossing scan looks at, read a few rows at a time around the rows asked for:
// only the rows next to a change of side matter, so the y column is not read whole.
class YRows {
public:
    explicit YRows(const ZDataInput &input)
        : mInput(input) {}

    // The value of y at row, or null when the read fails (error tells why).
    const ZDataValue *At(unsigned row, ZData::DataError::Enum &error) {
        if (row - mFirst >= unsigned(mValues.size())) {
            // Both sides of a change of side, the rows before it and those after.
            const unsigned first = row > sReach ? row - sReach : 0;
            unsigned count = 2 * sReach;
            error = mInput.GetDataRangeAtIndex(first, count, mValues);
            if (error != ZData::DataError::NoError) {
                mValues.clear();
                return nullptr;
            }
            mValues.resize(int(std::min(count, unsigned(mValues.size()))));
            mFirst = first;
            if (row - mFirst >= unsigned(mValues.size())) {
                error = ZData::DataError::InvalidIndex;
                return nullptr;
            }
        }
        return mValues.constData() + (row - mFirst);
    }

private:
    static constexpr unsigned sReach = 32;
    const ZDataInput &mInput;
    QVector<ZDataValue> mValues;
    unsigned mFirst = 0;
};

// What the crossing scan carries from one block to the next: the last point (both numbers) and
// its side of the value.
struct CrossingScan {
    bool havePrevious = false;
    int previousSide = 0;
    ZDataValue px, py;
    bool before = false, after = false;
};

// The next point of the scan, in row order: a passage through the value from the previous point
// is listed, and a point at the value once, as itself.
void TakePoint(const ZDataValue &x, const ZDataValue &y, int side, const ZDataValue &target,
               ZData::InterpolationMethod::Enum method, CrossingScan &scan, QVector<ZDataValue> &found) {
    if (!(side == scan.previousSide && side != 0 && scan.havePrevious)) {
        scan.before |= side < 0;
        scan.after |= side > 0;
        if (scan.havePrevious && scan.previousSide == 0) {
            found.append(scan.py);
            scan.havePrevious = false;
        }
        // The segment crosses the value when its ends lie on either side of it.
        if (scan.havePrevious && scan.previousSide * side < 0)
            found.append(ZInterpolationHelper::Interpolate(method, target, scan.px, x, scan.py, y));
        scan.previousSide = side;
        scan.havePrevious = true;
    }
    scan.px = x;
    scan.py = y;
}

// Rows first..last of a block whose x numbers all lie on one side of the value (x that is no
// number aside). Off the value, only the first and the last point of the run can change what is
// found: the first meets the previous point, the last becomes it; the points between stay on the
// same side. At the value, every point counts.
// The y of the point whose x is x, at row; null when the row holds no point or y cannot be read.
const ZDataValue *PointAt(const ZDataValue &x, unsigned row, YRows &ys, ZData::DataError::Enum &error) {
    if (!IsScannedNumber(x))
        return nullptr;
    const ZDataValue *y = ys.At(row, error);
    return y && IsScannedNumber(*y) ? y : nullptr;
}

ZData::DataError::Enum TakeRun(const ZDataValue *x, unsigned firstRow, int first, int last, int side,
                               const ZDataValue &target, ZData::InterpolationMethod::Enum method, YRows &ys,
                               CrossingScan &scan, QVector<ZDataValue> &found) {
    ZData::DataError::Enum error = ZData::DataError::NoError;
    auto pointAt = [&](int i) { return PointAt(x[i], firstRow + unsigned(i), ys, error); };
    int i = first;
    for (; i <= last; ++i) {
        if (const ZDataValue *y = pointAt(i)) {
            TakePoint(x[i], *y, side, target, method, scan, found);
            if (side != 0)
                break;
        } else if (error != ZData::DataError::NoError) {
            return error;
        }
    }
    if (side == 0 || i > last)
        return error;
    for (int k = last; k > i; --k) {
        if (const ZDataValue *y = pointAt(k)) {
            scan.px = x[k];
            scan.py = *y;
            break;
        }
        if (error != ZData::DataError::NoError)
            return error;
    }
    return error;
}

// The first row from i on whose x is a number off the run's side (Below: the side under the value)
// of a finite value, rows when there is none. With d = value - x, the same difference
// CompareWithin takes, a number is off the side under the value exactly when d < epsilon and off
// the side over it exactly when d > -epsilon; NaN is off neither. Four rows are tested at once
// without a branch each: runs are long, and the loop is the whole scan.
template <bool Below>
int RunEnd(const ZDataValue *x, int i, int rows, double value, double epsilon) {
    auto leaves = [&](const ZDataValue &v) {
        const unsigned kind = v.GetKind();
        const double d = value - v.GetNumber();
        return (kind != ZData::DataValueKind::Empty) & (kind != ZData::DataValueKind::Imaginary) &
               (Below ? d < epsilon : d > -epsilon);
    };
    for (; i + 4 <= rows; i += 4) {
        if (leaves(x[i]) | leaves(x[i + 1]) | leaves(x[i + 2]) | leaves(x[i + 3]))
            break;
    }
    for (; i < rows; ++i) {
        if (leaves(x[i]))
            return i;
    }
    return rows;
}

// One block of the scan for every passage of x through the value, x in rows firstRow on. The
// block is cut into runs of x on one side; only the rows where a run ends are looked at one by
// one. Kept out of line: inlined into the job, whose state lives across the block reads, every
// point's flags went through memory.
[[gnu::noinline]] ZData::DataError::Enum ScanBlock(const ZDataValue *x, unsigned firstRow, int rows,
                                                   const ZDataValue &target,
                                                   ZData::InterpolationMethod::Enum method, YRows &ys,
                                                   CrossingScan &scan, QVector<ZDataValue> &found) {
    const double value = ZData::RealNumber(target);
    const double epsilon = ZInterpolationHelper::sEpsilon;
    // An infinite value or a tolerance of 0 or less falls outside the rule RunEnd relies on.
    const bool skipRuns = std::isfinite(value) && epsilon > 0.0;
    int runFirst = -1, runSide = 0;
    for (int i = 0; i < rows; ++i) {
        if (skipRuns && runFirst >= 0 && runSide != 0) {
            i = runSide < 0 ? RunEnd<true>(x, i, rows, value, epsilon) : RunEnd<false>(x, i, rows, value, epsilon);
            if (i == rows)
                break;
        }
        const unsigned kind = x[i].GetKind();
        const double xi = x[i].GetNumber();
        if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary || std::isnan(xi))
            continue;
        const int side = CompareWithin(xi, value, epsilon);
        if (side == runSide && side != 0 && runFirst >= 0)
            continue; // still on the same side: the usual case
        if (runFirst >= 0) {
            const ZData::DataError::Enum error =
                TakeRun(x, firstRow, runFirst, i - 1, runSide, target, method, ys, scan, found);
            if (error != ZData::DataError::NoError)
                return error;
        }
        runFirst = i;
        runSide = side;
    }
    if (runFirst >= 0)
        return TakeRun(x, firstRow, runFirst, rows - 1, runSide, target, method, ys, scan, found);
    return ZData::DataError::NoError;
}

// The runs of one block of x as ScanBlock cuts it, found where the values are stored: the scan
// runs under the x set's lock, during which no y may be read. Every row of a run at the value or
// of a short run is copied; of a long run off the value only its first and last sKeep rows, where
// ScanBlock looks for the run's first and last points. Runs carry over from one call to the next
// (a block across segments); Finish closes the last.
class CrossingRuns : public ZData::IRangeScan {
public:
    static constexpr unsigned sKeep = 8;

    struct Run {
        unsigned first = 0, last = 0; // rows of the block
        int side = 0;
        int head = 0, headRows = 0; // copies of rows first on, from mKept[head]
        int tail = 0, tailRows = 0; // copies of the rows through last, from mKept[tail]; none when
                                    // the head holds the whole run
    };

    CrossingRuns(double value, double epsilon)
        : mValue(value)
        , mEpsilon(epsilon)
        , mSkipRuns(std::isfinite(value) && epsilon > 0.0) {} // as in ScanBlock

    // Ready for the next block, keeping the room the lists took.
    void Reset() {
        mRuns.resize(0);
        mKept.resize(0);
        mPending.resize(0);
        mIncomplete = false;
        mOpen = false;
    }

    void Scan(std::size_t position, const ZDataValue *x, std::size_t n) override {
        const unsigned start = unsigned(position);
        const int rows = int(n);
        for (int i = 0; i < rows; ++i) {
            if (mSkipRuns && mOpen && mRuns.last().side != 0 && unsigned(mRuns.last().headRows) >= sKeep) {
                i = mRuns.last().side < 0 ? RunEnd<true>(x, i, rows, mValue, mEpsilon)
                                          : RunEnd<false>(x, i, rows, mValue, mEpsilon);
                if (i == rows)
                    break;
            }
            const unsigned kind = x[i].GetKind();
            const double xi = x[i].GetNumber();
            if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary || std::isnan(xi)) {
                Keep(x[i]);
                continue;
            }
            const int side = CompareWithin(xi, mValue, mEpsilon);
            if (mOpen && side == mRuns.last().side && side != 0) {
                Keep(x[i]);
                continue;
            }
            if (mOpen)
                Close(start + unsigned(i), start, x);
            Run run;
            run.first = start + unsigned(i);
            run.side = side;
            run.head = mKept.size();
            mRuns.append(run);
            mOpen = true;
            Keep(x[i]);
        }
        // The open run's last rows here, in case the block ends with it.
        mPending.resize(0);
        if (mOpen) {
            const Run &run = mRuns.last();
            const unsigned end = start + unsigned(rows);
            mPendingFirst = std::max({run.first + unsigned(run.headRows), end > sKeep ? end - sKeep : 0u, start});
            for (unsigned row = mPendingFirst; row < end; ++row)
                mPending.append(x[row - start]);
        }
    }

    // Closes the last run at the block's end, rows rows in all.
    void Finish(unsigned rows) {
        if (!mOpen)
            return;
        Run &run = mRuns.last();
        run.last = rows - 1;
        const unsigned headEnd = run.first + unsigned(run.headRows);
        if (headEnd > run.last)
            return;
        if (mPendingFirst + unsigned(mPending.size()) != rows) {
            mIncomplete = true;
            return;
        }
        AddTail(run, headEnd, mPendingFirst, mPending.constData(), mPending.size());
    }

    QVector<Run> mRuns;
    QVector<ZDataValue> mKept;
    bool mIncomplete = false; // a run's last rows were seen in an earlier call and not kept

private:
    // Rows of the open run are kept while it is at the value or its head is short.
    void Keep(const ZDataValue &x) {
        if (!mOpen)
            return;
        Run &run = mRuns.last();
        if (run.side == 0 || unsigned(run.headRows) < sKeep) {
            mKept.append(x);
            ++run.headRows;
        }
    }

    // The open run ends before row end; its last rows are copied from x (rows from start).
    void Close(unsigned end, unsigned start, const ZDataValue *x) {
        Run &run = mRuns.last();
        run.last = end - 1;
        const unsigned headEnd = run.first + unsigned(run.headRows);
        if (headEnd > run.last)
            return;
        const unsigned tailFirst = std::max(headEnd, end - sKeep);
        if (tailFirst < start) {
            mIncomplete = true;
            return;
        }
        AddTail(run, headEnd, tailFirst, x + (tailFirst - start), int(end - tailFirst));
    }

    void AddTail(Run &run, unsigned headEnd, unsigned tailFirst, const ZDataValue *x, int n) {
        // Right after the head: nothing lies between, the head grows.
        const int at = mKept.size();
        for (int k = 0; k < n; ++k)
            mKept.append(x[k]);
        if (tailFirst == headEnd) {
            run.headRows += n;
        } else {
            run.tail = at;
            run.tailRows = n;
        }
    }

    double mValue, mEpsilon;
    bool mSkipRuns;
    bool mOpen = false;
    QVector<ZDataValue> mPending;
    unsigned mPendingFirst = 0;
};

// The runs of a block, firstRow its first row, taken in order as ScanBlock takes them. False when
// a long run's first or last point lies in rows not kept: the block is then scanned whole.
bool TakeRuns(const CrossingRuns &runs, unsigned firstRow, const ZDataValue &target,
              ZData::InterpolationMethod::Enum method, YRows &ys, CrossingScan &scan, QVector<ZDataValue> &found,
              ZData::DataError::Enum &error) {
    for (const CrossingRuns::Run &run : runs.mRuns) {
        const ZDataValue *head = runs.mKept.constData() + run.head;
        const unsigned row = firstRow + run.first;
        if (run.tailRows == 0) {
            error = TakeRun(head, row, 0, run.headRows - 1, run.side, target, method, ys, scan, found);
            if (error != ZData::DataError::NoError)
                return true;
            continue;
        }
        // A run off the value: its first point meets the previous point, its last becomes it.
        int i = 0;
        for (; i < run.headRows; ++i) {
            if (const ZDataValue *y = PointAt(head[i], row + unsigned(i), ys, error)) {
                TakePoint(head[i], *y, run.side, target, method, scan, found);
                break;
            }
            if (error != ZData::DataError::NoError)
                return true;
        }
        if (i == run.headRows)
            return false;
        const ZDataValue *tail = runs.mKept.constData() + run.tail;
        const unsigned tailRow = firstRow + run.last + 1 - unsigned(run.tailRows);
        int k = run.tailRows - 1;
        for (; k >= 0; --k) {
            if (const ZDataValue *y = PointAt(tail[k], tailRow + unsigned(k), ys, error)) {
                scan.px = tail[k];
                scan.py = *y;
                break;
            }
            if (error != ZData::DataError::NoError)
                return true;
        }
        if (k < 0)
            return false;
    }
    return true;
}

} // namespace

// ---- worker ----

ZInterpolationWorker::ZInterpolationWorker(ZThreadCompletionCallback<InterpolationThreadCompletionArgs> *callback,
                                           const std::atomic<quint64> *generation)
    : mCallback(callback)
    , mGeneration(generation) {}

ZInterpolationWorker::~ZInterpolationWorker() {
    std::scoped_lock job(mJobMutex); // the thread that ran the jobs has ended
    RemoveCompletionCallback();
}

void ZInterpolationWorker::RemoveCompletionCallback() {
    std::scoped_lock lock(mCallbackMutex);
    delete mCallback;
    mCallback = nullptr;
}

void ZInterpolationWorker::Reset() {
    std::scoped_lock lock(mResultMutex);
    mResults.clear();
}

bool ZInterpolationWorker::IsSuperseded(const InterpolationParameters &parameters) const {
    return mGeneration->load(std::memory_order_acquire) != parameters.mGeneration;
}

void ZInterpolationWorker::StartProcessing(InterpolationParameters parameters) {
    std::scoped_lock job(mJobMutex);
    Reset();
    if (IsSuperseded(parameters))
        return;
    InterpolationThreadCompletionArgs result;
    result.mValue = parameters.mValue;
    result.mMethod = parameters.mMethod;
    result.mGeneration = parameters.mGeneration;
    result.mStatus = ZInterpolationController::CheckRequest(parameters.mMethod, parameters.mY, parameters.mValue);
    if (result.mStatus == ZData::DataError::NoError && (!parameters.mX || !parameters.mX->IsConnectedToData()))
        result.mStatus = ZData::DataError::NoDataConnection;

    QVector<ZDataValue> found;
    if (result.mStatus == ZData::DataError::NoError) {
        const unsigned size = std::min(parameters.mX->GetDataSize(), parameters.mY->GetDataSize());
        QVector<ZDataValue> xs;
        YRows ys(*parameters.mY);
        CrossingScan scan;
        CrossingRuns runs(ZData::RealNumber(parameters.mValue), ZInterpolationHelper::sEpsilon);
        for (unsigned start = 0; start < size;) {
            // The only place a job stops: before each block, once a newer request or a cancel came.
            if (IsSuperseded(parameters))
                return;
            unsigned count = std::min(size - start, sBlockSize);
            // The block's runs where x is stored; y is read after, outside the x set's lock.
            runs.Reset();
            ZData::DataError::Enum read = parameters.mX->ScanDataRangeAtIndex(start, count, runs);
            int rows = int(count);
            if (read == ZData::DataError::NoError && rows > 0) {
                runs.Finish(count);
                const CrossingScan before = scan;
                const int foundBefore = found.size();
                if (runs.mIncomplete ||
                    !TakeRuns(runs, start, parameters.mValue, parameters.mMethod, ys, scan, found, read)) {
                    // A point in rows not kept: the block again, copied whole.
                    scan = before;
                    found.resize(foundBefore);
                    read = parameters.mX->GetDataRangeAtIndex(start, count, xs);
                    rows = int(std::min(count, unsigned(xs.size())));
                    if (read == ZData::DataError::NoError && rows > 0)
                        read = ScanBlock(xs.constData(), start, rows, parameters.mValue, parameters.mMethod, ys,
                                         scan, found);
                }
            }
            if (read != ZData::DataError::NoError) {
                result.mStatus = read;
                break;
            }
            if (rows == 0)
                break;
            mBlocksRead.fetch_add(1, std::memory_order_relaxed);
            start += unsigned(rows);
        }
        result.mHasBefore = scan.before;
        result.mHasAfter = scan.after;
        if (result.mStatus == ZData::DataError::NoError) {
            // The last point never meets a successor that would add it.
            if (scan.havePrevious && scan.previousSide == 0)
                found.append(scan.py);
            result.mStatus = found.isEmpty() ? ZData::DataError::ValueNotFound : ZData::DataError::NoError;
        }
    }
    if (IsSuperseded(parameters))
        return;
    {
        std::scoped_lock lock(mResultMutex);
        mResults = found;
    }
    result.mValues = found;
    std::scoped_lock lock(mCallbackMutex);
    if (mCallback)
        mCallback->Invoke(result);
}

// ---- controller ----

ZInterpolationController::ZInterpolationController()
    : mIdleTimer(std::make_unique<ZTimer>(TimerRepeat::Enum(0))) {
    mIdleTimer->SetInterval(1000);
    mIdleTimer->Elapsed.AddDelegate(IdleDelegate(this, &ZInterpolationController::OnTimerElapsed));
    mIdleDeadline = quint64(ZSystemUtility::GetTickCountMilliseconds() + sIdleTimeoutMs);
    mIdleTimer->Start();
}

ZInterpolationController::~ZInterpolationController() {
    mPending.reset();
    mIdleTimer->Stop();
    mIdleTimer->Elapsed.RemoveDelegate(IdleDelegate(this, &ZInterpolationController::OnTimerElapsed));
    if (mThread) {
        mGeneration.fetch_add(1, std::memory_order_acq_rel); // the running job stops at its next block
        mWorker->RemoveCompletionCallback();                  // and nothing it found can arrive any more
        mThread.reset();                                      // quits the thread's loop and waits for it
    }
    mWorker.reset();
}

ZData::DataError::Enum ZInterpolationController::CheckRequest(ZData::InterpolationMethod::Enum method,
                                                              const ZDataInput *y, const ZDataValue &value) {
    if (value.IsEmpty() || value.IsImaginary() || std::isnan(value.GetNumber()) ||
        value.GetFlags() > LargestUsableFlags || method < ZData::InterpolationMethod::Linear ||
        method > ZData::InterpolationMethod::Nearest)
        return ZData::DataError::InvalidValue;
    if (!y || !y->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    return ZData::DataError::NoError;
}

void ZInterpolationController::StartThread() {
    mThread = std::make_unique<_ThreadWithMessageQueueQT>();
    mThread->start(QThread::InheritPriority);
    auto *callback = new ZThreadCompletionCallback<InterpolationThreadCompletionArgs>(
        new ZCallbackWithOutput1<ZInterpolationController, ZInterpolationController, InterpolationThreadCompletionArgs>(
            this, &ZInterpolationController::OnDoneProcessing),
        new ZThreadMessenger(), false);
    mWorker = std::make_unique<ZInterpolationWorker>(callback, &mGeneration);
}

void ZInterpolationController::RequestListOfInterpolatedValues(ZData::InterpolationMethod::Enum method, ZDataInput *y,
                                                               ZDataInput *x, const ZDataValue &value) {
    mIdleDeadline = sNoDeadline;
    mIdleTimer->Stop();
    // Whatever was asked before is answered no more.
    const quint64 generation = mGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
    mPending.reset();

    ZData::ZInterpolatedValuesResultArgs result;
    const ZData::DataError::Enum check = CheckRequest(method, y, value);
    if (check != ZData::DataError::NoError) {
        result = ZData::ZInterpolatedValuesResultArgs(check, {}, value, method, false, false, false);
    } else if (x && x->IsConnectedToData() && !x->HasBufferedStorage() && x->GetDataSetInfo() &&
               x->GetDataSetInfo()->IsDependentDataSortedAscending()) {
        AnswerFromSortedData(result, method, y, x, value);
    } else {
        if (!mThread)
            StartThread();
        mPending = std::make_unique<InterpolationParameters>();
        mPending->mMethod = method;
        mPending->mY = y;
        mPending->mX = x;
        mPending->mValue = value;
        mPending->mGeneration = generation;
        using Job = ZCallback1V<ZInterpolationWorker, ZInterpolationWorker, InterpolationParameters>;
        ZCallback work(new Job(mWorker.get(), &ZInterpolationWorker::StartProcessing, *mPending));
        mThread->PostWork(work);
        return;
    }
    Raise(result);
    StartIdleTimer();
}

void ZInterpolationController::AnswerFromSortedData(ZData::ZInterpolatedValuesResultArgs &result,
                                                    ZData::InterpolationMethod::Enum method, ZDataInput *y,
                                                    ZDataInput *x, const ZDataValue &value) const {
    const double v = ZData::RealNumber(value);
    auto notFound = [&] {
        result = ZData::ZInterpolatedValuesResultArgs(ZData::DataError::ValueNotFound, {}, value, method, false,
                                                      false, false);
    };
    // The last row whose x is not above the value, by bisection over the ascending x values.
    const unsigned xSize = x->GetDataSize();
    unsigned low = 0, high = xSize; // answer: high - 1 after the loop
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        ZDataValue at;
        if (x->GetDataAtIndex(middle, at) != ZData::DataError::NoError)
            return notFound();
        if (CompareToValue(at, v) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return notFound();
    const unsigned i = low - 1;
    const unsigned limit = std::min(xSize, y->GetDataSize());

    // Backwards from i for the last row where both are numbers.
    unsigned r = NoRow;
    ZDataValue x0, y0;
    QVector<ZDataValue> xs, ys;
    for (unsigned end = std::min(i + 1, limit); end > 0 && r == NoRow;) {
        const unsigned start = end > ZInterpolationWorker::sBlockSize ? end - ZInterpolationWorker::sBlockSize : 0;
        unsigned count = end - start, yCount = count;
        if (x->GetDataRangeAtIndex(start, count, xs) != ZData::DataError::NoError ||
            y->GetDataRangeAtIndex(start, yCount, ys) != ZData::DataError::NoError)
            return notFound();
        for (int k = int(std::min({count, yCount, unsigned(xs.size()), unsigned(ys.size())})) - 1; k >= 0; --k) {
            if (IsPoint(xs[k], ys[k])) {
                r = start + unsigned(k);
                x0 = xs[k];
                y0 = ys[k];
                break;
            }
        }
        end = start;
    }
    if (r == NoRow)
        return notFound();
    if (CompareToValue(x0, v) == 0) {
        result = ZData::ZInterpolatedValuesResultArgs(ZData::DataError::NoError, {y0}, value, method, false, r > 0,
                                                      r < xSize - 1);
        return;
    }
    // Forwards from i + 1 for the first row where both are numbers.
    for (unsigned start = i + 1; start < limit;) {
        unsigned count = std::min(limit - start, ZInterpolationWorker::sBlockSize), yCount = count;
        if (x->GetDataRangeAtIndex(start, count, xs) != ZData::DataError::NoError ||
            y->GetDataRangeAtIndex(start, yCount, ys) != ZData::DataError::NoError || count == 0)
            return notFound();
        const int rows = int(std::min({count, yCount, unsigned(xs.size()), unsigned(ys.size())}));
        for (int k = 0; k < rows; ++k) {
            if (IsPoint(xs[k], ys[k])) {
                const ZDataValue answer = ZInterpolationHelper::Interpolate(method, value, x0, xs[k], y0, ys[k]);
                result = ZData::ZInterpolatedValuesResultArgs(ZData::DataError::NoError, {answer}, value, method,
                                                              false, r > 0, true);
                return;
            }
        }
        start += unsigned(rows);
    }
    notFound();
}

void ZInterpolationController::CancelInterpolation() {
    mPending.reset();
    mGeneration.fetch_add(1, std::memory_order_acq_rel);
    StartIdleTimer();
}

bool ZInterpolationController::GetInterpolationParameters(InterpolationParameters &parameters) const {
    if (!mPending)
        return false;
    parameters = *mPending;
    return true;
}

void ZInterpolationController::OnDoneProcessing(InterpolationThreadCompletionArgs args) {
    // A result overtaken by a newer request or a cancel on its way here is not news any more.
    if (args.mGeneration != mGeneration.load(std::memory_order_acquire))
        return;
    mPending.reset();
    ZData::ZInterpolatedValuesResultArgs result(args.mStatus, args.mValues, args.mValue, args.mMethod, true,
                                                args.mHasBefore, args.mHasAfter);
    Raise(result);
    StartIdleTimer();
}

void ZInterpolationController::Raise(ZData::ZInterpolatedValuesResultArgs &result) {
    if (InterpolationCompleted.GetDelegateCount() > 0)
        InterpolationCompleted.Raise(*this, result);
}

void ZInterpolationController::StartIdleTimer() {
    mIdleDeadline = quint64(ZSystemUtility::GetTickCountMilliseconds() + sIdleTimeoutMs);
    mIdleTimer->Start();
}

void ZInterpolationController::OnTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    if (quint64(ZSystemUtility::GetTickCountMilliseconds()) < mIdleDeadline)
        return;
    mIdleDeadline = sNoDeadline;
    mIdleTimer->Stop();
    if (RequestDeletion.GetDelegateCount() > 0)
        RequestDeletion.Raise(*this);
}
