/*
 * Finds the bundle point nearest to a target on a worker thread and raises the answer as an event.
 * StartFindNearestDataPoint hands bundle and request to the worker and wakes it; run() then makes
 * a pass over the points in chunks and sends the result through a callback that leads back to
 * OnNearestDataPointFound. Request and last found point are shared between the threads under
 * mLock, with atomics for what the pass tests per point. A stopped worker is not reused: the next
 * search deletes it and starts another.
 */
#include "data/analysis/ZNearestDataPoint.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZDataValue.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"
#include "base/timers/ZSystemUtility.h"

#include <QDebug>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

constexpr unsigned sChunk = 10000;
constexpr unsigned long sStopWaitMs = 5000;
constexpr unsigned sPauseMs = 10;

using DataChangedDelegate = ZTwoArgDelegate<ZNearestDataPoint, ZNearestDataPoint, ZData::IDataBundle &,
                                            ZData::ZBundleDataChangedEventArgs &>;

} // namespace

// ---------------------------------------------------------------------------------------------
// The thread

ZNearestDataPointThread::ZNearestDataPointThread() = default;

ZNearestDataPointThread::~ZNearestDataPointThread() {
    Stop();
    if (!wait(sStopWaitMs)) {
        // Every point tests the stop flag, so only a bundle read that hangs keeps the thread;
        // deleting a running QThread would take the process down with it.
        qWarning() << "ZNearestDataPointThread: still searching after" << sStopWaitMs << "ms; waiting on";
        wait();
    }
    { std::scoped_lock ended(mEndedMutex); }
    std::unique_lock lock(mCallbackMutex);
    delete mCallback;
    mCallback = nullptr;
}

void ZNearestDataPointThread::SetBundle(ZData::IDataBundle2D *bundle) {
    std::unique_lock lock(mLock);
    mBundle = bundle;
}

ZData::IDataBundle2D *ZNearestDataPointThread::GetBundle() const {
    std::shared_lock lock(mLock);
    return mBundle;
}

// Clears the stop and data-changed flags left by earlier calls, so that they don't end the pass
// made for this request. The wake comes last, when both the pending flag and the target are in
// place.
void ZNearestDataPointThread::DoFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) {
    {
        std::unique_lock lock(mLock);
        mSkip.store(skip, std::memory_order_release);
        mDataChanged.store(false, std::memory_order_release);
        mStopRequested.store(false, std::memory_order_release);
        mRequestPending = true;
    }
    SetPointToFind(x, y, xScale, yScale);
    WakeThread();
}

void ZNearestDataPointThread::SetPointToFind(double x, double y, double xScale, double yScale) {
    std::unique_lock lock(mLock);
    mRequest = Request{x, y, xScale, yScale};
    mRequestSerial.fetch_add(1, std::memory_order_acq_rel);
}

ZNearestDataPointThread::Request ZNearestDataPointThread::GetRequest() const {
    std::shared_lock lock(mLock);
    return mRequest;
}

void ZNearestDataPointThread::StopNearestDataPointThread() { Stop(); }

void ZNearestDataPointThread::Stop() {
    {
        std::unique_lock lock(mLock);
        mStopRequested.store(true, std::memory_order_release);
    }
    WakeThread();
}

void ZNearestDataPointThread::WakeThread() {
    std::unique_lock lock(mWaitMutex);
    mWaitCondition.notify_all();
}

double ZNearestDataPointThread::GetDataPointDistanceAtIndex(quint32) const {
    return std::numeric_limits<double>::max();
}

// Report invokes the callback under the same mutex, so the old one is not deleted in mid-call.
// With null, later reports go nowhere.
void ZNearestDataPointThread::SetResultCallback(ZThreadCompletionCallback<NearestDataPointFoundArgs> *callback) {
    std::unique_lock lock(mCallbackMutex);
    delete mCallback;
    mCallback = callback;
}

void ZNearestDataPointThread::SetRetry(bool retry) {
    std::unique_lock lock(mLock);
    mRetry.store(retry, std::memory_order_release);
}

void ZNearestDataPointThread::SetDataChanged(bool changed) {
    std::unique_lock lock(mLock);
    mDataChanged.store(changed, std::memory_order_release);
}

quint32 ZNearestDataPointThread::GetDataSize() const {
    std::shared_lock lock(mLock);
    return mDataSize;
}

void ZNearestDataPointThread::SetDataSize(quint32 size) {
    std::unique_lock lock(mLock);
    mDataSize = size;
}

int ZNearestDataPointThread::GetFoundIndex() const {
    std::shared_lock lock(mLock);
    return mFoundIndex;
}

double ZNearestDataPointThread::GetFoundX() const {
    std::shared_lock lock(mLock);
    return mFoundX;
}

double ZNearestDataPointThread::GetFoundY() const {
    std::shared_lock lock(mLock);
    return mFoundY;
}

void ZNearestDataPointThread::SetFound(int index, double x, double y) {
    std::unique_lock lock(mLock);
    mFoundIndex = index;
    mFoundX = x;
    mFoundY = y;
}

// When found is false, index, x and y are still those of the last successful pass, or 0 before
// one, because only SetFound writes them; a receiver must test mFound first. The fields are copied
// under mLock, which is released again before the callback runs.
void ZNearestDataPointThread::Report(bool found, bool before, bool after) {
    NearestDataPointFoundArgs args;
    {
        std::shared_lock lock(mLock);
        args.mIndex = mFoundIndex;
        args.mX = mFoundX;
        args.mY = mFoundY;
        args.mSpare1 = mSpare1;
        args.mSpare2 = mSpare2;
    }
    args.mFound = found;
    args.mSkipped = GetSkip();
    args.mBefore = before;
    args.mAfter = after;
    std::unique_lock lock(mCallbackMutex);
    if (mCallback)
        mCallback->Invoke(args);
}

void ZNearestDataPointThread::PauseAfterChunk() { ZSystemUtility::SleepMilliseconds(sPauseMs); }

// Waits for a request or a stop, under the wait mutex so that a wake given meanwhile is not lost;
// false on a stop.
bool ZNearestDataPointThread::WaitForRequest() {
    std::unique_lock wait(mWaitMutex);
    for (;;) {
        if (IsStopRequested())
            return false;
        {
            std::unique_lock lock(mLock);
            // Pending is a flag, not a count: several requests made while a pass runs are served
            // by a single following pass, with the latest target.
            if (mRequestPending) {
                mRequestPending = false;
                return true;
            }
        }
        mWaitCondition.wait(wait);
    }
}

void ZNearestDataPointThread::run() {
    while (WaitForRequest()) {
        CalculateNearestDataPoint();
        // Retry has to be cleared before the next pass, since IsAbandoned counts it and would end
        // that pass at its start.
        if (GetRetry() && !IsStopRequested()) {
            // A failed read: the whole pass again a little later, unless a request comes first.
            SetRetry(false);
            ZSystemUtility::SleepMilliseconds(sPauseMs);
            std::unique_lock lock(mLock);
            mRequestPending = true;
        }
    }
    // The last step under the lock the destructor takes after the wait: everything above is
    // ordered before the teardown, as the thread checker sees it (QThread::wait is not visible to it).
    std::scoped_lock ended(mEndedMutex);
}

// A pass that runs to its end reports its result. With no bundle, or when the data changes on the
// way, it reports not found. On a stop, a failed read, a skip or the size value tested below, it
// returns without a report.
void ZNearestDataPointThread::CalculateNearestDataPoint() {
    ZData::IDataBundle2D *bundle = GetBundle();
    if (!bundle) {
        Report(false, false, false);
        return;
    }
    quint32 total = bundle->GetAlignedDataSize();
    if (total == 0xFFFFFFFFu)
        return;
    SetDataSize(total);
    if (GetSkip() || IsAbandoned())
        return;

    // The serial is read before the request. If a new request lands between the two lines, the
    // pass holds the new target with an old serial and merely copies it again at the next point;
    // in the reverse order it would keep the old target unnoticed.
    quint64 serial = GetRequestSerial();
    Request request = GetRequest();
    // A target or scale that is not a finite number compares with nothing: the pass finds nothing.
    auto usable = [](const Request &r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.xScale) && std::isfinite(r.yScale);
    };
    bool comparable = usable(request);

    double best = ZDoubleHelper::Max;
    double smallestX = ZDoubleHelper::Max;
    // lowest() and not min(): for a double, min() is the smallest positive normal value, so with x
    // values of -5 and -2 the maximum would never move.
    double largestX = std::numeric_limits<double>::lowest();
    bool found = false;
    int foundIndex = 0;
    double foundX = 0.0, foundY = 0.0;
    quint32 start = 0;
    QVector<ZDataValue> xs, ys;
    while (total > 0) {
        if (IsAbandoned())
            return;
        unsigned count = std::min<quint32>(total, sChunk);
        if (bundle->GetDataPointRangeAtIndex(start, count, xs, ys) != ZData::DataError::NoError) {
            SetRetry(true);
            return;
        }
        const int points = std::min(xs.size(), ys.size());
        for (int i = 0; i < points; ++i) {
            if (IsAbandoned())
                return;
            if (GetDataChanged()) {
                Report(false, false, false);
                return;
            }
            if (IsRequestChanged(serial)) {
                serial = GetRequestSerial();
                request = GetRequest();
                comparable = usable(request);
            }
            const ZDataValue &x = xs[i];
            const ZDataValue &y = ys[i];
            if (x.IsComparable()) {
                // Excluded points widen the range too: they decide whether data lies beyond.
                const double v = x.GetNumber();
                if (ZDoubleHelper::Compare(v, smallestX, ZData::MaxMeasurementEpsilon) < 0)
                    smallestX = v;
                if (ZDoubleHelper::Compare(v, largestX, ZData::MaxMeasurementEpsilon) > 0)
                    largestX = v;
            }
            if (!comparable || !x.IsComparable() || !y.IsComparable() ||
                x.HasAttributes(ZData::DataValueAttribute::Excluded) ||
                y.HasAttributes(ZData::DataValueAttribute::Excluded))
                continue;
            // Squared distance is enough, as the root would not change which point is nearest.
            // Target (2, 3) with scales 1 and 10 against the point (5, 4): dx = -3, dy = -10, d =
            // 109. The strict comparison keeps the earlier point when two are equally far.
            const double dx = (request.x - x.GetNumber()) * request.xScale;
            const double dy = (request.y - y.GetNumber()) * request.yScale;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = true;
                foundIndex = static_cast<int>(start) + i;
                foundX = x.GetNumber();
                foundY = y.GetNumber();
            }
        }
        if (points == 0)
            break; // the bundle has fewer rows than it said: the pass ends with what it read
        // Advances by the rows read, not the rows asked for, so a short read leaves no gap. With
        // 25000 rows and full reads, start goes 0, 10000, 20000 and total 25000, 15000, 5000, 0.
        // The min keeps the unsigned total from wrapping below zero.
        start += static_cast<quint32>(points);
        total -= std::min<quint32>(total, static_cast<quint32>(points));
        PauseAfterChunk();
    }
    if (found)
        SetFound(foundIndex, foundX, foundY);
    // Example: x values 1, 2 and 3 with the found point at 3 give before true and after false.
    // Without a found point both are false, whatever range was seen.
    const bool before = found && smallestX != ZDoubleHelper::Max &&
                        ZDoubleHelper::Compare(smallestX, foundX, ZData::MaxMeasurementEpsilon) < 0;
    const bool after = found && largestX != std::numeric_limits<double>::lowest() &&
                       ZDoubleHelper::Compare(largestX, foundX, ZData::MaxMeasurementEpsilon) > 0;
    Report(found, before, after);
}

// ---------------------------------------------------------------------------------------------
// The search object

ZNearestDataPoint::ZNearestDataPoint() = default;

ZNearestDataPoint::~ZNearestDataPoint() {
    if (mBundle)
        mBundle->BundleDataChanged.RemoveDelegate(DataChangedDelegate(this, &ZNearestDataPoint::OnBundleDataChanged));
    DeleteWorker();
}

// Blocks until the thread has ended, because reset() runs its destructor. Without a worker it does
// nothing, so it can be called again.
void ZNearestDataPoint::DeleteWorker() {
    if (!mWorker)
        return;
    mWorker->SetResultCallback(nullptr); // answers still on their way are dropped
    mWorker.reset();
}

// Leaves the old bundle's event and stores the pointer, no more. The worker gets the new bundle,
// and its event is subscribed to, in SendBundleDataToThread at the next search; a pass already
// running goes on with the bundle it began with.
void ZNearestDataPoint::SetSearchBundle(ZData::IDataBundle2D *bundle) {
    if (mBundle && mBundle != bundle)
        mBundle->BundleDataChanged.RemoveDelegate(DataChangedDelegate(this, &ZNearestDataPoint::OnBundleDataChanged));
    mBundle = bundle;
}

// The bundle is sent before the request, since the request wakes the thread and the pass fetches
// the bundle as its first step.
void ZNearestDataPoint::StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) {
    if (!mWorker || mWorkerStopped)
        StartThread();
    SendBundleDataToThread();
    mWorker->DoFindNearestDataPoint(x, y, xScale, yScale, skip);
}

void ZNearestDataPoint::StopFindNearestDatapoint() {
    if (!mWorker)
        return;
    mWorker->StopNearestDataPointThread();
    mWorkerStopped = true;
}

// Other actions let a running pass go on. The flag stays set until the next request clears it.
void ZNearestDataPoint::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
    const ZData::BundleDataChangeAction::Enum action = args.GetBundleAction();
    if (mWorker && (action == ZData::BundleDataChangeAction::InputAddedRemoved ||
                    action == ZData::BundleDataChangeAction::UserRequested))
        mWorker->SetDataChanged(true);
}

void ZNearestDataPoint::SendBundleDataToThread() {
    mWorker->SetBundle(mBundle);
    if (mBundle)
        mBundle->BundleDataChanged.AddDelegate(DataChangedDelegate(this, &ZNearestDataPoint::OnBundleDataChanged));
}

void ZNearestDataPoint::StartThread() {
    DeleteWorker(); // one that was stopped
    mWorkerStopped = false;
    mWorker = std::make_unique<ZNearestDataPointThread>();
    // Starting the thread before its callback is set loses no answer: no request is pending yet,
    // so the thread sleeps until StartFindNearestDataPoint goes on to make one.
    mWorker->start(QThread::InheritPriority);
    mWorker->SetResultCallback(new ZThreadCompletionCallback<NearestDataPointFoundArgs>(
        new ZCallbackWithOutput1<ZNearestDataPoint, ZNearestDataPoint, NearestDataPointFoundArgs>(
            this, &ZNearestDataPoint::OnNearestDataPointFound),
        new ZThreadMessenger(), false));
}

void ZNearestDataPoint::OnNearestDataPointFound(NearestDataPointFoundArgs args) {
    DoNearestDataPointFound(args.mIndex, args.mX, args.mY, args.mSpare1, args.mSpare2, args.mFound, args.mSkipped,
                            args.mBefore, args.mAfter);
}

void ZNearestDataPoint::DoNearestDataPointFound(int index, double x, double y, double spare1, double spare2,
                                                bool found, bool skipped, bool before, bool after) {
    // x and y go in twice: here both pairs are equal, while the histogram search can put a
    // different y in the first.
    ZData::ZFindNearestPointEventArgs args(index, x, y, found, skipped, x, y, spare1, spare2, before, after);
    RaiseFound(args);
}

// The event passes the bundle by reference, so an answer that arrives with no bundle set is
// dropped.
void ZNearestDataPoint::RaiseFound(ZData::ZFindNearestPointEventArgs &args) {
    if (mBundle && NearestPointFound.GetDelegateCount() > 0)
        NearestPointFound.Raise(*mBundle, args);
}
