/*
 * Searches histogram bundles with the same worker loop and request handling as the plain search,
 * but with its own pass and callback. In a stacked histogram a bar can offer two points, one per
 * series, and the pass notes which one won. The answer returns to
 * DoHistogramNearestDataPointFound, which replaces y by the bar's own count when the first series
 * won, then raises the event inherited from the plain search.
 */
#include "data/analysis/ZNearestDataPointHistogram.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundleHistogram.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZDataValue.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"

#include <cmath>

namespace {
constexpr unsigned sChunk = 10000;
}

ZNearestDataPointHistogramThread::~ZNearestDataPointHistogramThread() {
    // The thread must be gone before the callback it reports through.
    Stop();
    // Waits here although the base destructor waits too: by then this class's pass and callback
    // would be gone while run() could still be using them.
    wait();
    std::unique_lock lock(mHistogramCallbackMutex);
    delete mHistogramCallback;
    mHistogramCallback = nullptr;
}

void ZNearestDataPointHistogramThread::SetHistogramResultCallback(
    ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs> *callback) {
    // ReportHistogram invokes under the same mutex, so the old callback is not deleted in
    // mid-call. DeleteWorker clears only the base's callback; this one goes with the thread.
    std::unique_lock lock(mHistogramCallbackMutex);
    delete mHistogramCallback;
    mHistogramCallback = callback;
}

void ZNearestDataPointHistogramThread::ReportHistogram(bool found, bool stackedFirstSeries) {
    HistogramNearestDataPointFoundArgs args;
    // Three separately locked reads still give one point, since SetFound is called by the pass, on
    // this same thread. The spare values stay 0.
    args.mIndex = GetFoundIndex();
    args.mX = GetFoundX();
    args.mY = GetFoundY();
    args.mFound = found;
    args.mSkipped = GetSkip();
    args.mStackedFirstSeries = stackedFirstSeries;
    std::unique_lock lock(mHistogramCallbackMutex);
    if (mHistogramCallback)
        mHistogramCallback->Invoke(args);
}

void ZNearestDataPointHistogramThread::CalculateNearestDataPoint() {
    ZData::IDataBundle2D *bundle = GetBundle();
    // The cast of a null pointer is null as well, so a missing bundle and a bundle of another kind
    // are both answered with not found.
    const auto *histogram = dynamic_cast<const ZData::IDataBundleHistogram *>(bundle);
    if (!histogram) {
        ReportHistogram(false, false);
        return;
    }
    quint32 total = bundle->GetAlignedDataSize();
    if (total == 0xFFFFFFFFu)
        return;
    SetDataSize(total);
    if (GetSkip() || IsAbandoned())
        return;

    quint64 serial = GetRequestSerial();
    Request request = GetRequest();
    auto usable = [](const Request &r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.xScale) && std::isfinite(r.yScale);
    };
    bool comparable = usable(request);
    const bool stacked = histogram->GetHistogramMode() == ZData::IDataBundleHistogram::Stacked;

    double best = ZDoubleHelper::Max;
    bool found = false;
    bool fromSecond = false;
    int foundIndex = 0;
    double foundX = 0.0, foundY = 0.0;
    quint32 start = 0;
    QVector<ZDataValue> xs, ys, xs2, ys2;
    while (total > 0) {
        if (IsAbandoned())
            return;
        unsigned count = std::min<quint32>(total, sChunk);
        bool second = false;
        if (histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(start, count, xs, ys, second) !=
            ZData::DataError::NoError) {
            SetRetry(true);
            return;
        }
        bool withSecond = false;
        if (stacked) {
            // Asked again for each chunk, and only for stacked histograms; in other modes the
            // second pair of vectors stays empty and is not weighed.
            withSecond = histogram->GetNearestPointAtStackTop();
            if (withSecond) {
                unsigned count2 = count;
                bool flag = true;
                if (histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(start, count2, xs2, ys2, flag) !=
                    ZData::DataError::NoError) {
                    SetRetry(true);
                    return;
                }
            }
        }
        const int points = std::min(xs.size(), ys.size());
        for (int i = 0; i < points; ++i) {
            if (IsAbandoned())
                return;
            if (GetDataChanged()) {
                ReportHistogram(false, false);
                return;
            }
            if (IsRequestChanged(serial)) {
                serial = GetRequestSerial();
                request = GetRequest();
                comparable = usable(request);
            }
            if (!comparable)
                continue;
            // Compares one candidate with the best so far, by the same scaled squared distance as
            // the plain search but without a test for excluded points. The first series is offered
            // before the second, so it wins a tie, as d must be strictly smaller.
            auto weigh = [&](const ZDataValue &x, const ZDataValue &y, bool isSecond) {
                if (!x.IsComparable() || !y.IsComparable())
                    return;
                const double dx = (request.x - x.GetNumber()) * request.xScale;
                const double dy = (request.y - y.GetNumber()) * request.yScale;
                const double d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    found = true;
                    fromSecond = isSecond;
                    foundIndex = static_cast<int>(start) + i;
                    foundX = x.GetNumber();
                    foundY = y.GetNumber();
                }
            };
            bool firstOffers = true;
            if (stacked) {
                // A bar whose own count is 0 has no top of its own in the first series.
                ZDataValue bx, by;
                histogram->GetNonAdjustedDataPoint(start + static_cast<unsigned>(i), bx, by);
                // A count that is not comparable does not count as zero, so the first series is
                // still offered. With an own count of 0, only the second series' point is left to
                // weigh, and that only if withSecond is set.
                firstOffers = !(by.IsComparable() && by.GetNumber() == 0.0);
            }
            if (firstOffers)
                weigh(xs[i], ys[i], false);
            if (withSecond && i < xs2.size() && i < ys2.size())
                weigh(xs2[i], ys2[i], true);
        }
        if (points == 0)
            break;
        start += static_cast<quint32>(points);
        total -= std::min<quint32>(total, static_cast<quint32>(points));
        PauseAfterChunk();
    }
    if (found)
        SetFound(foundIndex, foundX, foundY);
    // The second argument is true only when the winner came from the first series of a stacked
    // histogram; otherwise the handler leaves y as it is.
    ReportHistogram(found, stacked && found && !fromSecond);
}

ZNearestDataPointHistogram::~ZNearestDataPointHistogram() {
    // Its thread reports to this class's handler: it must end while this part of the object lives.
    DeleteWorker();
}

void ZNearestDataPointHistogram::StartThread() {
    DeleteWorker();
    mWorkerStopped = false;
    auto worker = std::make_unique<ZNearestDataPointHistogramThread>();
    worker->start(QThread::InheritPriority);
    worker->SetHistogramResultCallback(new ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs>(
        new ZCallbackWithOutput1<ZNearestDataPointHistogram, ZNearestDataPointHistogram,
                                 HistogramNearestDataPointFoundArgs>(
            this, &ZNearestDataPointHistogram::OnHistogramNearestDataPointFound),
        new ZThreadMessenger(), false));
    mWorker = std::move(worker);
}

void ZNearestDataPointHistogram::OnHistogramNearestDataPointFound(HistogramNearestDataPointFoundArgs args) {
    DoHistogramNearestDataPointFound(args.mIndex, args.mX, args.mY, args.mSpare1, args.mSpare2, args.mFound,
                                     args.mSkipped, args.mStackedFirstSeries);
}

void ZNearestDataPointHistogram::DoHistogramNearestDataPointFound(int index, double x, double y, double spare1,
                                                                  double spare2, bool found, bool skipped,
                                                                  bool stackedFirstSeries) {
    // Example: a first-series point found at y = 7 with an own count of 4 gives firstY = 4, while
    // the 7 is still passed on as the later y. A count that is not comparable gives NaN.
    double firstY = y;
    const auto *histogram = dynamic_cast<const ZData::IDataBundleHistogram *>(mBundle);
    if (stackedFirstSeries && histogram) {
        // The first series' own count, not the top of the stack it is drawn in.
        ZDataValue bx, by;
        histogram->GetNonAdjustedDataPoint(static_cast<unsigned>(index), bx, by);
        firstY = by.IsComparable() ? by.GetNumber() : ZDoubleHelper::Nan;
    }
    // Before and after are fixed at false, because this search does not track the range of x.
    ZData::ZFindNearestPointEventArgs args(index, x, firstY, found, skipped, x, y, spare1, spare2, false, false);
    RaiseFound(args);
}
