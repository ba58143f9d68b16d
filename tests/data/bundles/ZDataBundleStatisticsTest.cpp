#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataStatsEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>

using namespace BundleSeries;

namespace {

class StatisticsEvents : public ZEventHandlerHost {
public:
    void Listen(ZData::IDataBundle &bundle) {
        bundle.StatisticsChanged.AddDelegate(
            ZTwoArgDelegate<StatisticsEvents, StatisticsEvents, ZData::IDataBundle &, ZData::ZDataStatsEventArgs &>(
                this, &StatisticsEvents::On));
    }
    void On(ZData::IDataBundle &, ZData::ZDataStatsEventArgs &args) { mInfos.push_back(args.GetStatisticsInfo()); }
    std::vector<ZStatisticsInfo> mInfos;
};

class ZDataBundleStatisticsTest : public BundleSeriesTest {};

} // namespace

// Each input's statistics come from its own worker: the first request starts it, the result comes
// as StatisticsChanged naming the input, and later requests answer the complete record at once.
// A bad index or disabled statistics give the default record.
TEST_F(ZDataBundleStatisticsTest, StatisticsOfEachInput) {
    QVector<double> t, x, y;
    for (int i = 0; i < 5000; ++i) {
        t << i;
        x << 0.5 * i - 100.0;
        y << 3.0 * std::sin(i * 0.01) - 1.0;
    }
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    pair->ConnectInputToData(1, AddSeries(t, y));
    pair->CompleteAlignment();
    StatisticsEvents events;
    events.Listen(*pair);

    const ZStatisticsInfo bad = pair->GetStatistics(7);
    EXPECT_FALSE(bad.mComplete);
    EXPECT_EQ(bad.mInputIndex, 7);
    EXPECT_FALSE(bad.mStatistics[0].IsValid());

    EXPECT_EQ(pair->GetStatistics(1).mInputIndex, 1);
    EXPECT_EQ(pair->GetStatistics(0).mInputIndex, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetStatistics(0).mComplete && pair->GetStatistics(1).mComplete; },
                                   20000));
    ASSERT_FALSE(events.mInfos.empty());
    bool saw[2] = {false, false};
    for (const ZStatisticsInfo &info : events.mInfos) {
        ASSERT_TRUE(info.mInputIndex == 0 || info.mInputIndex == 1);
        saw[info.mInputIndex] = true;
    }
    EXPECT_TRUE(saw[0] && saw[1]);
    const ZStatisticsInfo ys = pair->GetStatistics(1), xs = pair->GetStatistics(0);
    EXPECT_EQ(xs.mStatistics[0].GetNumber(), -100.0);
    EXPECT_EQ(xs.mStatistics[1].GetNumber(), 0.5 * 4999 - 100.0);
    EXPECT_EQ(ys.mStatistics[0].GetNumber(), *std::min_element(y.begin(), y.end()));
    EXPECT_EQ(ys.mStatistics[1].GetNumber(), *std::max_element(y.begin(), y.end()));

    pair->DisableBundleStatistics();
    EXPECT_FALSE(pair->GetStatistics(1).mComplete);
    const std::size_t before = events.mInfos.size();
    ProcessEventsFor(100);
    EXPECT_EQ(events.mInfos.size(), before);
}
