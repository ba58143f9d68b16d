#include "BundleSeriesSupport.h"

#include "data/analysis/ZDataStatsCalculation.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataStatsEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QStringList>

#include <cmath>
#include <random>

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
                                   WaitCeilingMs));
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
    ProcessEventsFor(100); // a check that nothing comes: nothing would come after it to wait for
    EXPECT_EQ(events.mInfos.size(), before);
}

// A batch delete and its reversal raise a change event a range; the statistics follow the whole
// batch: right after it they are no finished result, then they come complete for the values left
// (and for all of them after the reversal), as numpy reckons them. A single delete after the
// batches is still followed.
TEST_F(ZDataBundleStatisticsTest, StatisticsFollowBatchDeleteAndReversal) {
    QVector<double> t, x, y;
    for (int i = 0; i < 5000; ++i) {
        t << i;
        x << 0.5 * i;
        y << 3.0 * std::sin(i * 0.01) - 1.0 + 0.001 * (i % 7);
    }
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    pair->ConnectInputToData(1, AddSeries(t, y));
    ZDataSet *ys = mSets.back();
    pair->CompleteAlignment();
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetStatistics(1).mComplete; }));
    // Realigning would raise the bundle's own change later and restart the statistics from there:
    // paused, only the statistics' following of the edits themselves is seen.
    pair->PauseAlignment();

    // The peak and the trough go, with scattered ranges, two of them overlapping, in random order.
    QVector<QPair<unsigned, unsigned>> ranges{{140, 175}, {455, 490}, {3000, 3010}, {3005, 3020}};
    std::mt19937 random(12);
    for (int i = 0; i < 40; ++i) {
        const unsigned begin = 600 + unsigned(i) * 100 + random() % 50;
        ranges.append({begin, begin + random() % 30});
    }
    std::shuffle(ranges.begin(), ranges.end(), random);
    QList<ZData::ZInputBatchInfo> batch;
    QStringList text;
    for (const auto &[begin, end] : std::as_const(ranges)) {
        batch.append(ZData::ZInputBatchInfo(1, begin, end, false));
        text << QStringLiteral("%1:%2").arg(begin).arg(end);
    }
    const QString values = WriteDoubles(QStringLiteral("y"), y);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy as np
y = np.fromfile(sys.argv[1], '<f8')
idx = np.unique(np.concatenate([np.arange(int(a), int(b) + 1)
                                for a, b in (p.split(':') for p in sys.argv[2].split(','))]))
for v in (np.delete(y, idx), y):
    print(repr(v.min()), repr(v.max()), repr(v.mean()), repr(v.std(ddof=1)), v.size)
)"),
                          &out, {values, text.join(QLatin1Char(','))}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);

    // Waits for a finished result over count values; it must equal numpy's line.
    auto expectStatistics = [&](const QByteArray &line, const char *step) {
        const QList<QByteArray> numpy = line.split(' ');
        ASSERT_EQ(numpy.size(), 5) << step;
        const double count = numpy[4].toDouble();
        EXPECT_FALSE(pair->GetStatistics(1).mComplete) << step;
        ASSERT_TRUE(ProcessEventsUntil(
            [&]() -> bool {
                const ZStatisticsInfo info = pair->GetStatistics(1);
                return info.mComplete && info.mStatistics[ZData::Statistic::Count].GetNumber() == count;
            },
            WaitCeilingMs))
            << step;
        const QList<ZPhysicalQuantity> s = pair->GetStatistics(1).mStatistics;
        EXPECT_EQ(s[ZData::Statistic::Minimum].GetNumber(), numpy[0].toDouble()) << step;
        EXPECT_EQ(s[ZData::Statistic::Maximum].GetNumber(), numpy[1].toDouble()) << step;
        EXPECT_NEAR(s[ZData::Statistic::Mean].GetNumber(), numpy[2].toDouble(), 1e-12) << step;
        EXPECT_NEAR(s[ZData::Statistic::StandardDeviation].GetNumber(), numpy[3].toDouble(), 1e-12) << step;
    };

    ASSERT_EQ(pair->DeleteData(batch), ZData::DataError::NoError);
    expectStatistics(lines[0], "batch delete");
    ASSERT_EQ(pair->ReverseLastDeleteData(), ZData::DataError::NoError);
    ASSERT_EQ(ys->GetDataSize(), 5000u);
    expectStatistics(lines[1], "reversal");
    ASSERT_EQ(pair->DeleteData(batch), ZData::DataError::NoError);
    expectStatistics(lines[0], "second batch delete");
    ASSERT_EQ(pair->ReverseLastDeleteData(), ZData::DataError::NoError);
    expectStatistics(lines[1], "second reversal");

    // Outside a batch each change is followed as before.
    ASSERT_EQ(pair->DeleteDataRangeAtIndexForInput(1, 4990, 4999), ZData::DataError::NoError);
    const ZStatisticsInfo stale = pair->GetStatistics(1);
    EXPECT_FALSE(stale.mComplete);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const ZStatisticsInfo info = pair->GetStatistics(1);
            return info.mComplete && info.mStatistics[ZData::Statistic::Count].GetNumber() == 4990.0;
        },
        WaitCeilingMs));
    EXPECT_EQ(pair->GetStatistics(1).mStatistics[ZData::Statistic::Maximum].GetNumber(),
              *std::max_element(y.begin(), y.end() - 10));
}
