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

// What the crossing scan carries from one block to the next.
struct CrossingScan {
    bool havePrevious = false;
    int previousSide = 0; // of the previous point against the value
    ZDataValue px, py;    // the previous point
    bool before = false, after = false;
};

// One block of the scan for every passage of x through the value. Kept out of line: inlined into
// the job, whose state lives across the block reads, every point's flags and the previous point
// went through memory.
[[gnu::noinline]] void ScanBlock(const ZDataValue *x, const ZDataValue *y, int rows, const ZDataValue &target,
                                 ZData::InterpolationMethod::Enum method, CrossingScan &scan,
                                 QVector<ZDataValue> &found) {
    const double value = ZData::RealNumber(target);
    const double epsilon = ZInterpolationHelper::sEpsilon;
    // The previous point by reference: in this block, or the copy carried from the last one.
    const ZDataValue *previousX = &scan.px, *previousY = &scan.py;
    bool havePrevious = scan.havePrevious;
    int previousSide = scan.previousSide;
    bool before = false, after = false;
    for (int i = 0; i < rows; ++i) {
        // A point is two numbers: an empty value, an imaginary one (no real number) or NaN is none.
        const unsigned xKind = x[i].GetKind(), yKind = y[i].GetKind();
        const double xi = x[i].GetNumber();
        if (xKind == ZData::DataValueKind::Empty || xKind == ZData::DataValueKind::Imaginary ||
            yKind == ZData::DataValueKind::Empty || yKind == ZData::DataValueKind::Imaginary || std::isnan(xi) ||
            std::isnan(y[i].GetNumber()))
            continue;
        const int side = CompareWithin(xi, value, epsilon);
        if (side == previousSide && side != 0 && havePrevious) {
            // Still on the same side: the usual case, nothing found.
            previousX = x + i;
            previousY = y + i;
            continue;
        }
        before |= side < 0;
        after |= side > 0;
        if (havePrevious && previousSide == 0) {
            // A point at the value counts once, as itself.
            found.append(*previousY);
            havePrevious = false;
        }
        // The segment crosses the value when its ends lie on either side of it.
        if (havePrevious && previousSide * side < 0)
            found.append(ZInterpolationHelper::Interpolate(method, target, *previousX, x[i], *previousY, y[i]));
        previousX = x + i;
        previousY = y + i;
        previousSide = side;
        havePrevious = true;
    }
    scan.before |= before;
    scan.after |= after;
    scan.havePrevious = havePrevious;
    scan.previousSide = previousSide;
    scan.px = *previousX;
    scan.py = *previousY;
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
        QVector<ZDataValue> xs, ys;
        CrossingScan scan;
        for (unsigned start = 0; start < size;) {
            // The only place a job stops: before each block, once a newer request or a cancel came.
            if (IsSuperseded(parameters))
                return;
            unsigned count = std::min(size - start, sBlockSize);
            unsigned yCount = count;
            ZData::DataError::Enum read = parameters.mX->GetDataRangeAtIndex(start, count, xs);
            if (read == ZData::DataError::NoError)
                read = parameters.mY->GetDataRangeAtIndex(start, yCount, ys);
            if (read != ZData::DataError::NoError) {
                result.mStatus = read;
                break;
            }
            const int rows = int(std::min({count, yCount, unsigned(xs.size()), unsigned(ys.size())}));
            if (rows == 0)
                break;
            mBlocksRead.fetch_add(1, std::memory_order_relaxed);
            ScanBlock(xs.constData(), ys.constData(), rows, parameters.mValue, parameters.mMethod, scan, found);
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
