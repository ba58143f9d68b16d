/*
 * Supports tests of the nearest-point search with a listener and two special bundles. The listener
 * attaches to a bundle's completion event and keeps each answer with the thread it arrived on. One
 * bundle guards its rows with a mutex so that they can be swapped during a search; the other
 * answers the histogram reads from two series of bars. Data is set first, then the listener
 * attached and the search started, and the answers are inspected once they have arrived.
 */
#pragma once

#include "FakeBundle2D.h"

#include "data/bundles/IDataBundleHistogram.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QThread>

#include <mutex>
#include <vector>

// Collects a bundle's nearest-point answers and the threads they came on.
class NearestListener : public ZEventHandlerHost {
public:
    // OnFound fills this by position, so the order of the fields must match the order there;
    // swapping two of the same type would still compile.
    struct Answer {
        int index;
        double x, y, foundX, foundY;
        bool found, skipped, before, after;
        QThread *thread;
    };
    void Listen(ZData::IDataBundle &bundle) { ListenTo(bundle.FindNearestPointComplete); }
    // Takes the event itself, so that a search object's own NearestPointFound, which accepts the
    // same kind of delegate, can be listened to without a bundle.
    void ListenTo(ZEvent<ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &> &event) {
        event.AddDelegate(
            ZTwoArgDelegate<NearestListener, NearestListener, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>(
                this, &NearestListener::OnFound));
    }
    // Appends without a lock, so mAnswers should be read on the thread the answers arrive on, or
    // after they have stopped coming.
    void OnFound(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &a) {
        mAnswers.push_back({a.GetIndex(), a.GetX(), a.GetY(), a.GetFoundX(), a.GetFoundY(), a.IsFound(),
                            a.IsSkipped(), a.HasPointsBefore(), a.HasPointsAfter(), QThread::currentThread()});
    }
    std::vector<Answer> mAnswers;
};

// A two-input bundle whose rows may be replaced on one thread while a search reads them on another.
class LockedBundle2D : public FakeBundle2D {
public:
    // The search calls this class's reads: it ends before this part of the bundle goes.
    ~LockedBundle2D() override { StopNearestPointSearch(); }
    // The lock spans both vectors, so a reader gets the old rows or the new ones and never new x
    // values with old y values.
    void Replace(const std::vector<double> &x, const std::vector<double> &y) {
        std::scoped_lock lock(mMutex);
        SetPoints(x, y);
    }
    // The lock is released on return, so the rows may change before the next read. If 10 rows are
    // reported and 4 replace them, a read of 10 from row 0 gives 4, and one starting at row 8 gets
    // an error.
    quint32 GetAlignedDataSize() const override {
        std::scoped_lock lock(mMutex);
        return FakeBundle2D::GetAlignedDataSize();
    }
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                                    QVector<ZDataValue> &y) const override {
        // The mutex is not recursive. This works because the base read takes the vector sizes
        // directly; calling the virtual GetAlignedDataSize from there would lock the mutex a
        // second time on the same thread.
        std::scoped_lock lock(mMutex);
        return FakeBundle2D::GetDataPointRangeAtIndex(start, count, x, y);
    }

private:
    mutable std::mutex mMutex;
};

// A histogram over two series of bars: the first series' tops as drawn (stacked on nothing) and
// the second's, stacked on the first in stacked mode.
class FakeHistogramBundle : public FakeBundle2D, public ZData::IDataBundleHistogram {
public:
    // first and second need at least as many elements as x. The ordinary rows of the base bundle
    // become the first series' tops, so plain range reads see that series only.
    void SetBars(const std::vector<double> &x, const std::vector<double> &first, const std::vector<double> &second) {
        mBarX = x;
        mFirst = first;
        mSecond = second;
        std::vector<double> tops;
        for (std::size_t i = 0; i < x.size(); ++i)
            tops.push_back(first[i]);
        SetPoints(x, tops);
    }
    // Sets the same two fields as SetHistogramMode and SetNearestPointAtStackTop, in one call.
    void SetMode(HistogramBiningMode mode, bool secondSeries) {
        mBinningMode = mode;
        mUseSecondSeries = secondSeries;
    }
    HistogramBiningMode GetHistogramMode() const override { return mBinningMode; }
    bool GetNearestPointAtStackTop() const override { return mUseSecondSeries; }
    // The rest of the histogram's settings play no part in the search.
    double GetBinSize() const override { return 1.0; }
    void SetBinSize(double) override {}
    void SetHistogramMode(HistogramBiningMode mode) override { mBinningMode = mode; }
    void SetOffset(const QVector<ZDataValue> &) override {}
    void SetCompareModeCountAndIndex(unsigned, unsigned) override {}
    void ClearOffset() override {}
    void SetMinimumBinFixedValue(bool) override {}
    void SetMinimumBinValue(double) override {}
    void SetMaximumBinValue(double) override {}
    double GetMaximumBinEdge() const override { return 0.0; }
    double GetMaximumBinValue() const override { return 0.0; }
    double GetMinimumBinValue() const override { return 0.0; }
    double GetMaximumDataPointValue() const override { return 0.0; }
    double GetMinimumDataPointValue() const override { return 0.0; }
    void SetDoNotBinData(bool) override {}
    bool GetDoNotBinData() const override { return false; }
    void SetStackedNormalizationTotal(double) override {}
    double GetStackedNormalizationTotal() const override { return 1.0; }
    bool HasDataMinimumBinValue() const override { return false; }
    double GetDataMinimumBinValue() const override { return 0.0; }
    bool IsMaximumBinValueSet() const override { return false; }
    void RequestBinData() override {}
    void SetNearestPointAtStackTop(bool atTop) override { mUseSecondSeries = atTop; }
    // Refuses with a count of 0 and leaves the vectors as they were; the bars are served by the
    // nearest-point read below.
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramStackedMode(unsigned, unsigned &count,
                                                                           QVector<ZDataValue> &,
                                                                           QVector<ZDataValue> &) const override {
        count = 0;
        return ZData::DataError::InvalidOperation;
    }
    void SetNormalization(bool) override {}
    bool GetNormalization() const override { return false; }
    // The series is chosen by the argument, which is read but not changed, and not by
    // mUseSecondSeries. The base bundle's faults and read counters play no part here.
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y,
                                                                           bool &secondSeries) const override {
        x.clear();
        y.clear();
        const unsigned size = static_cast<unsigned>(mBarX.size());
        // Stricter than the ordinary range read: a start equal to the number of bars is
        // InvalidIndex, unless there are no bars at all, which is a valid empty answer. Past this
        // check size - start cannot wrap.
        if (start >= size) {
            count = 0;
            return size == 0 ? ZData::DataError::NoError : ZData::DataError::InvalidIndex;
        }
        count = std::min(count, size - start);
        for (unsigned i = start; i < start + count; ++i) {
            x << ZDataValue(mBarX[i]);
            // Stacked, the second series is drawn on top of the first.
            const double top = secondSeries ? mSecond[i] + (mBinningMode == Stacked ? mFirst[i] : 0.0) : mFirst[i];
            y << ZDataValue(top);
        }
        return ZData::DataError::NoError;
    }
    // Gives the first series' value whatever the mode or chosen series, with nothing stacked. x
    // and y are untouched when the index is out of range.
    ZData::DataError::Enum GetNonAdjustedDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const override {
        if (index >= mBarX.size())
            return ZData::DataError::InvalidIndex;
        x = ZDataValue(mBarX[index]);
        y = ZDataValue(mFirst[index]);
        return ZData::DataError::NoError;
    }

private:
    // Parallel vectors, one element per bar. They are kept beside the base rows because those hold
    // only the first series.
    std::vector<double> mBarX, mFirst, mSecond;
    // Set before the bundle is searched; the search thread reads them between passes.
    HistogramBiningMode mBinningMode = Compare;
    bool mUseSecondSeries = false;
};
