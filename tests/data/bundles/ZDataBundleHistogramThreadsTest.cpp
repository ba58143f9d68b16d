#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataBundleHistogram.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace BundleSeries;

namespace {

class HistogramBundleThreads : public BundleSeriesTest {};

struct Answers : ZEventHandlerHost {
    int count = 0;
    int bad = 0;
    ZDataBundleHistogram *histogram = nullptr;
    void On(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &args) {
        ++count;
        if (args.GetIndex() < 0)
            return;
        // Bars of width 1 from -0.5: the answer is a bar's centre and its index a bin.
        const double centre = args.GetFoundX();
        if (std::abs(centre - std::round(centre)) > 1e-9 || args.GetIndex() > 1000)
            ++bad;
    }
};

} // namespace

// Nearest-bar searches and a reader thread run while the GUI thread grows the source run and
// bins it again after each block: every block read is one binning's (edges one width apart, counts
// whole and no more than the values), and every answer is a bar of the histogram.
TEST_F(HistogramBundleThreads, SearchesWhileTheSourceGrowsAndRebins) {
    auto *histogram = dynamic_cast<ZDataBundleHistogram *>(mRepository->CreateDataBundleHistogram(&mOwner));
    ASSERT_NE(histogram, nullptr);
    mBundles.push_back(histogram);
    mBundles.push_back(histogram->GetSourceBundle());
    histogram->ConnectInputToData(0, AddSeries({0.0}, {0.0}));
    ZDataSet *set = mSets.back();
    Answers answers;
    answers.histogram = histogram;
    histogram->FindNearestPointComplete.AddDelegate(
        ZTwoArgDelegate<Answers, Answers, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>(&answers,
                                                                                                      &Answers::On));

    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0}, reads{0};
    std::thread reader([&] {
        QVector<ZDataValue> xs, ys;
        while (!stop) {
            unsigned count = 100000;
            bool atTop = false;
            if (histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, atTop) !=
                ZData::DataError::NoError)
                continue;
            ++reads;
            for (int i = 1; i < xs.size(); ++i)
                if (xs[i].GetNumber() - xs[i - 1].GetNumber() != 1.0)
                    ++inconsistent;
            for (const ZDataValue &y : std::as_const(ys))
                if (y.GetNumber() != std::floor(y.GetNumber()) || y.GetNumber() > 2000)
                    ++inconsistent;
            ZDataValue x, y;
            histogram->GetNonAdjustedDataPoint(0, x, y);
        }
    });
    for (int block = 0; block < 100; ++block) {
        QVector<ZDataValue> ts, vs;
        for (int i = 0; i < 10; ++i) {
            const int row = block * 10 + i + 1;
            ts << ZDataValue(double(row));
            vs << ZDataValue(double((row * 37) % (block + 5)));
        }
        ASSERT_EQ(set->AppendDataRange(ts, vs), ZData::DataError::NoError);
        histogram->RequestBinData();
        histogram->StartFindNearestDataPoint(2.0, 3.0, 1.0, 1.0, false);
        ProcessEventsFor(1); // a turn of the churn; nothing asserted on it
    }
    ProcessEventsUntil([&] { return answers.count > 0; });
    stop = true;
    reader.join();
    histogram->StopFindNearestDataPoint();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(answers.count, 0);
    EXPECT_EQ(answers.bad, 0);
    EXPECT_EQ(histogram->GetStatistics(0).mStatistics[4].GetNumber(), 1001.0);
}
