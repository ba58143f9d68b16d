/*
 * Checks statistics and nearest-point search over a bundle of two growing data sets against numpy
 * and scipy. Series makes the samples; the test feeds them to the data sets in blocks while a
 * worker calculates, and keeps its own copy in allX and allY, which becomes the input of the
 * Python script. The collection flags have to be set before the calculation starts and cleared
 * after the last block, and the final comparison waits until the count covers every point. The
 * nearest-point part reuses the same bundle and expects the row that the script printed for each
 * target.
 */
#include "NearestPointTestSupport.h"
#include "StatsTestSupport.h"
#include "data/bundles/BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"

#include <cmath>

using namespace BundleSeries;
using namespace ZData::Statistic;

namespace {

class StatisticsEndToEnd : public BundleSeriesTest {};

// Sample i depends on i alone, so a call that starts where the last one ended continues the same
// curve: 0 to 7999 first, then 8000 to 11999 and so on up to 19999. The vectors are emptied first
// and hold just the new block.
void Series(int first, int count, QVector<double> &t, QVector<double> &x, QVector<double> &y) {
    t.clear();
    x.clear();
    y.clear();
    for (int i = first; i < first + count; ++i) {
        t << i * 0.01;
        // Each step adds 0.01 and the sine term changes by less than 0.0014 between neighbours, so
        // x never falls.
        x << i * 0.01 + 0.002 * std::sin(i * 0.7); // rising
        y << 20.0 * std::sin(i * 0.0021) + 0.5 * std::cos(i * 1.3);
    }
}

} // namespace

// Two repository runs, recorded and growing in blocks, read through a real two-dimensional
// bundle: statistics connected by hand to its y input (x from its x input) follow the growth and
// end equal to numpy's and scipy's over every point; the bundle's own nearest-point search agrees
// with a brute-force numpy argmin.
TEST_F(StatisticsEndToEnd, GrowingRunsThroughTwoDimensionalBundle) {
    QVector<double> t, x, y, allX, allY;
    Series(0, 8000, t, x, y);
    allX = x;
    allY = y;
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, x));
    ZDataSet *xSet = mSets.back();
    pair->ConnectInputToData(1, AddSeries(t, y));
    ZDataSet *ySet = mSets.back();
    pair->CompleteAlignment();
    ASSERT_EQ(pair->GetAlignedDataSize(), 8000u);

    ZDataInput *yInput = pair->GetInput(1);
    StatsListener listener;
    listener.Listen(*yInput);
    ZDataStats stats;
    stats.SetInputs(yInput, 1, pair->GetInput(0));
    stats.SetBundle(pair);
    xSet->SetFirstCollectionFlag(true);
    ySet->SetFirstCollectionFlag(true);
    stats.CalculateStatistics(1, QStringLiteral("end to end"));
    for (int block = 0; block < 3; ++block) {
        ProcessEventsFor(60); // the run grows while the worker reads: a pace, not a wait for a result
        Series(8000 + block * 4000, 4000, t, x, y);
        Append(xSet, t, x);
        Append(ySet, t, y);
        allX += x;
        allY += y;
        pair->CompleteAlignment();
    }
    ProcessEventsFor(300); // the worker polls the growing run: a pace; the result is waited for below
    xSet->SetFirstCollectionFlag(false);
    ySet->SetFirstCollectionFlag(false);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            // Completion alone does not say how many rows the pass covered, so the count must also
            // reach 8000 + 3 * 4000 = 20000.
            return stats.IsComplete() && stats.GetStatistics()[Examined].IsValid() &&
                   stats.GetStatistics()[Count].GetNumber() == double(allY.size());
        }))
        << stats.GetStatistics()[Count].GetNumber();
    EXPECT_TRUE(std::any_of(listener.mResults.begin(), listener.mResults.end(),
                            [](const StatsListener::Result &r) { return !r.info.mComplete; }))
        << "progress while the run grew";

    const QString xPath = WriteDoubles("x", allX), yPath = WriteDoubles("y", allY);
    const std::vector<std::array<double, 4>> targets = {{10.0, 5.0, 1.0, 1.0}, {150.0, -20.0, 0.5, 2.0},
                                                        {-3.0, 0.0, 1.0, 1.0}};
    QStringList arguments{xPath, yPath};
    // Seventeen significant digits carry a double through text unchanged, so the script searches
    // with the same targets as the bundle.
    for (const auto &target : targets)
        for (double v : target)
            arguments << QString::number(v, 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
from scipy.integrate import trapezoid
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
print(repr(y.min()), repr(y.max()), repr(y.mean()), repr(y.std(ddof=1)), y.size, repr(trapezoid(y, x)),
      repr(trapezoid(np.abs(y), x)))
a = sys.argv[3:]
for j in range(0, len(a), 4):
    tx, ty, sx, sy = map(float, a[j:j + 4])
    print(int(np.argmin(((tx - x) * sx) ** 2 + ((ty - y) * sy) ** 2)))
)",
                          &out, arguments))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + int(targets.size()));
    const QList<QByteArray> e = lines[0].split(' ');
    const QList<ZPhysicalQuantity> list = stats.GetStatistics();
    EXPECT_EQ(list[Minimum].GetNumber(), e[0].toDouble());
    EXPECT_EQ(list[Maximum].GetNumber(), e[1].toDouble());
    EXPECT_NEAR(list[Mean].GetNumber(), e[2].toDouble(), 1e-11);
    EXPECT_NEAR(list[StandardDeviation].GetNumber(), e[3].toDouble(), 1e-10 * e[3].toDouble());
    EXPECT_EQ(list[Count].GetNumber(), e[4].toDouble());
    // The curve swings about zero and its positive and negative areas cancel, so the tolerance
    // scales with the integral of the absolute value, e[6], rather than with the net area.
    EXPECT_NEAR(list[Area].GetNumber(), e[5].toDouble(), 1e-10 * e[6].toDouble());

    NearestListener nearest;
    nearest.Listen(*pair);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "target " << i);
        // Answers pile up in one list, so the wait is for growth past this size; otherwise the
        // second target would be satisfied by the first one's answer.
        const std::size_t before = nearest.mAnswers.size();
        pair->StartFindNearestDataPoint(targets[i][0], targets[i][1], targets[i][2], targets[i][3], false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return nearest.mAnswers.size() > before; }));
        const NearestListener::Answer &answer = nearest.mAnswers.back();
        EXPECT_TRUE(answer.found);
        EXPECT_EQ(answer.index, lines[1 + int(i)].toInt());
        EXPECT_EQ(answer.foundX, allX[answer.index]);
        EXPECT_EQ(answer.foundY, allY[answer.index]);
        EXPECT_EQ(answer.thread, QThread::currentThread());
    }
}
