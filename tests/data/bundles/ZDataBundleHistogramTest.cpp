/*
 * Checks a histogram bundle that bins the values of a source bundle, with bins centred on
 * multiples of the bin width. Data goes in through a series connected to input 0, which reaches
 * the source; the results come out as lower edges on input 0 and counts on input 1. The helpers
 * set up that path and read both inputs back, and many expected numbers come from numpy or
 * Python's own XML and math modules run as a separate process, so the code under test is not its
 * own judge. Order matters throughout: a width set after connecting takes effect at the next
 * RequestBinData, and a change of mode drops the offsets.
 */
#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataBundleHistogram.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <random>

using namespace BundleSeries;

namespace {

// Fixture helpers: one builds and connects a histogram, two read back what it holds, and one has
// numpy work out the expected answer from the same numbers.
class HistogramBundle : public BundleSeriesTest {
protected:
    // Returns null if the repository gives no histogram of this type, so callers assert on the
    // result before using it. The source bundle is a bundle of its own and goes into mBundles
    // beside the histogram.
    ZDataBundleHistogram *CreateHistogram() {
        auto *histogram = dynamic_cast<ZDataBundleHistogram *>(mRepository->CreateDataBundleHistogram(&mOwner));
        if (histogram) {
            mBundles.push_back(histogram);
            if (histogram->GetSourceBundle())
                mBundles.push_back(histogram->GetSourceBundle());
        }
        return histogram;
    }
    // A histogram of the values at the width given.
    ZDataBundleHistogram *Histogram(const QVector<double> &values, double width) {
        // The width is set before the connection because connecting already bins the data: callers
        // read the result without calling RequestBinData. The times are just the indices 0, 1, 2
        // and so on; the counts depend on the values alone.
        ZDataBundleHistogram *histogram = CreateHistogram();
        if (!histogram)
            return nullptr;
        histogram->SetBinSize(width);
        QVector<double> times;
        for (int i = 0; i < values.size(); ++i)
            times << i;
        histogram->ConnectInputToData(0, AddSeries(times, values));
        return histogram;
    }
    // What the inputs hold: lower edges and counts.
    static void ReadInputs(ZDataBundleHistogram &histogram, QVector<double> &edges, QVector<double> &counts) {
        // Results go out through parameters because ASSERT_EQ needs a function that returns void.
        // A failed assertion leaves this helper but not the calling test, so the caller must check
        // for itself that something was read.
        edges.clear();
        counts.clear();
        for (unsigned input = 0; input < 2; ++input) {
            ZDataInput *in = histogram.GetInput(input);
            // An input without data is not read at all and leaves its vector empty.
            unsigned count = in->GetDataSize();
            QVector<ZDataValue> values;
            if (count > 0) {
                ASSERT_EQ(in->GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
            }
            for (const ZDataValue &v : values)
                (input == 0 ? edges : counts) << v.GetNumber();
        }
    }
    // The source values the last binning read, as numbers.
    static QVector<double> Read(const ZDataBundleHistogram &histogram) {
        // NaN values may be among these; the numpy script drops them before it computes anything.
        QVector<double> out;
        for (const ZDataValue &v : histogram.GetSourceValues())
            out << v.GetNumber();
        return out;
    }
    // numpy's counts over the bin input's edges (plus the last upper edge), and numpy's mean, root
    // mean square and standard deviation of the finite values, one per line.
    QStringList Numpy(const QVector<double> &values, const QVector<double> &edges) {
        // Gives four lines: the counts, the mean, the root mean square and the sample deviation
        // (ddof=1 divides by n - 1). np.histogram takes bins as closed below and open above,
        // except the last, which is closed at both ends. The values travel as raw doubles and
        // return through repr, so text loses no digits.
        const QString script = QStringLiteral(
            "import sys, numpy as np\n"
            "v = np.fromfile(sys.argv[1]); e = np.fromfile(sys.argv[2])\n"
            "v = v[np.isfinite(v)]\n"
            "print(' '.join(str(int(c)) for c in np.histogram(v, bins=e)[0]))\n"
            "print(repr(float(np.mean(v))))\n"
            "print(repr(float(np.sqrt(np.mean(v**2)))))\n"
            "print(repr(float(np.std(v, ddof=1))) if len(v) > 1 else 'nan')\n");
        QByteArray out;
        // A failed run is recorded here but does not stop the test. The list returned is then
        // short, which is why callers compare its size with 4 before indexing it.
        const bool ran = RunPython(script, &out, {WriteDoubles("v.bin", values), WriteDoubles("e.bin", edges)});
        EXPECT_TRUE(ran) << out.constData();
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Names the vector type in the table of cases, where the list is one member of a struct.
QVector<double> Seq(std::initializer_list<double> values) {
    return QVector<double>(values);
}

} // namespace

// Counts in the inputs equal numpy.histogram's over the same edges, and the statistics numpy's,
// on a table of data sets: the worked example, values on edges (the upper edge of the last bin
// included), uniform, normal and integer-valued data, NaN among them.
TEST_F(HistogramBundle, CountsAndStatisticsMatchNumpy) {
    // The seed is fixed, so the engine yields the same sequence on each run. The three
    // distributions draw from it in turn inside one loop; adding, removing or reordering a draw
    // changes the data of the others as well.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-3.0, 5.0);
    std::normal_distribution<double> normal(10.0, 2.5);
    std::uniform_int_distribution<int> integer(-4, 9);
    QVector<double> uniformValues, normalValues, integerValues;
    for (int i = 0; i < 2000; ++i) {
        uniformValues << uniform(random);
        normalValues << normal(random);
        integerValues << integer(random);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row of the table: the name shows in failure messages, and bins is the number of bins
    // worked out by hand, or -1.
    struct Case {
        const char *name;
        QVector<double> values;
        double width;
        int bins; // -1: not checked here
    };
    // Edges lie at odd halves of the width. "On the edges" at width 1 has bins from -0.5 to 2.5:
    // 0.5 and 1.5 open the bin above them, while 2.5 stays in the last bin, giving counts 3, 1, 3.
    // Likewise 0.5 in "last upper edge" makes no second bin. "Integers" has 14 bins, one for each
    // whole number from -4 to 9, which relies on both ends turning up among 2000 draws.
    const Case cases[] = {
        {"worked example", Seq({0.2, 0.7, 1.4}), 1.0, 2},
        {"on the edges", Seq({-0.5, 0.5, 0.25, 1.5, 2.5, -0.5, 2.5}), 1.0, 3},
        {"last upper edge", Seq({0.0, 0.5}), 1.0, 1},
        {"quarter edges", Seq({-0.125, 0.125, 0.375, 0.625, 0.875, 0.875, 0.3}), 0.25, 4},
        {"with NaN", Seq({1.0, nan, 2.0, 2.0, nan, 3.75}), 0.5, -1},
        {"uniform", uniformValues, 0.25, -1},
        {"normal", normalValues, 0.5, -1},
        {"integers", integerValues, 1.0, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new histogram for each case, since a bin range that has widened would otherwise carry
        // over into the next one.
        ZDataBundleHistogram *histogram = Histogram(c.values, c.width);
        ASSERT_NE(histogram, nullptr);
        QVector<double> edges, counts;
        ReadInputs(*histogram, edges, counts);
        // Guards edges.last() below, as a failure inside ReadInputs does not end this test.
        ASSERT_FALSE(edges.isEmpty());
        ASSERT_EQ(edges.size(), counts.size());
        if (c.bins >= 0) {
            EXPECT_EQ(edges.size(), c.bins);
        }
        EXPECT_EQ(histogram->GetAlignedDataSize(), unsigned(edges.size()));
        // n bins need n + 1 edges for numpy, but the input holds lower edges only. For the worked
        // example -0.5 and 0.5 become -0.5, 0.5, 1.5.
        QVector<double> allEdges = edges;
        allEdges << edges.last() + c.width;
        // numpy is given the values the histogram reports having read, so a difference in the
        // results comes from the binning or the statistics.
        const QStringList numpy = Numpy(Read(*histogram), allEdges);
        ASSERT_EQ(numpy.size(), 4);
        const QStringList expected = numpy[0].split(QLatin1Char(' '));
        ASSERT_EQ(expected.size(), counts.size());
        double total = 0;
        for (int i = 0; i < counts.size(); ++i) {
            // Counts are whole numbers, so they are compared exactly, without a tolerance.
            EXPECT_EQ(counts[i], expected[i].toDouble()) << "bin " << i;
            total += counts[i];
        }
        // Input 0 describes the source values. As the comparisons below show, entry 4 is the
        // number of values binned, 2 the mean, 7 the root mean square and 3 the sample deviation.
        const ZStatisticsInfo stats = histogram->GetStatistics(0);
        EXPECT_EQ(stats.mStatistics[4].GetNumber(), total);
        // A relative tolerance. If numpy's number is 0 the two must be equal, and a NaN on either
        // side fails, because comparisons with NaN are false.
        auto near = [](double ours, double theirs, double tolerance) {
            return std::abs(ours - theirs) <= tolerance * std::abs(theirs);
        };
        EXPECT_TRUE(near(stats.mStatistics[2].GetNumber(), numpy[1].toDouble(), 1e-12))
            << stats.mStatistics[2].GetNumber() << " " << numpy[1].toStdString();
        EXPECT_TRUE(near(stats.mStatistics[7].GetNumber(), numpy[2].toDouble(), 1e-12));
        EXPECT_TRUE(near(stats.mStatistics[3].GetNumber(), numpy[3].toDouble(), 1e-12))
            << stats.mStatistics[3].GetNumber() << " " << numpy[3].toStdString();
        // The modes are the centres of the bins with the largest count.
        const double highest = *std::max_element(counts.begin(), counts.end());
        // Bins that tie for the largest count are all modes, in ascending order: counts 3, 1, 3
        // from -0.5 at width 1 give 0 and 2.
        QVector<double> modes;
        for (int i = 0; i < counts.size(); ++i)
            if (counts[i] == highest)
                modes << edges[i] + c.width / 2;
        EXPECT_EQ(stats.mModeValues, modes);
        // For the count input, entry 1 is the height of the tallest bin.
        EXPECT_EQ(histogram->GetStatistics(1).mStatistics[1].GetNumber(), highest);
    }
}

// The worked example in detail: range, modes, the data minimum lowered to 0, bin centres and the
// non-adjusted point one unit right of the edge.
TEST_F(HistogramBundle, WorkedExample) {
    ZDataBundleHistogram *histogram = Histogram(Seq({0.2, 0.7, 1.4}), 1.0);
    ASSERT_NE(histogram, nullptr);
    // 0.2 falls in the bin from -0.5 to 0.5 and 1.4 in the one from 0.5 to 1.5. The minimum bin
    // value is a bin edge, but the maximum bin value is the largest data value, 1.4; the upper
    // edge, 1.5, has its own getter.
    EXPECT_EQ(histogram->GetMinimumBinValue(), -0.5);
    EXPECT_EQ(histogram->GetMaximumBinValue(), 1.4);
    EXPECT_EQ(histogram->GetMaximumBinEdge(), 1.5);
    EXPECT_EQ(histogram->GetMinimumDataPointValue(), 0.0);
    EXPECT_EQ(histogram->GetMaximumDataPointValue(), 1.4);
    // The second bin holds 0.7 and 1.4, so the mode is its centre, 1.0.
    EXPECT_EQ(histogram->GetStatistics(0).mModeValues, QVector<double>{1.0});
    ZDataValue x, y;
    // x is the centre of the bin: lower edge 0.5 plus half the width.
    ASSERT_EQ(histogram->GetDataPoint(1, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 1.0);
    EXPECT_EQ(y.GetNumber(), 2.0);
    // Here x is the lower edge -0.5 plus 1, not the centre 0.
    ASSERT_EQ(histogram->GetNonAdjustedDataPoint(0, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 0.5);
    EXPECT_EQ(y.GetNumber(), 1.0);
    // With two bins, index 2 is the first one past the end.
    EXPECT_EQ(histogram->GetDataPoint(2, x, y), ZData::DataError::InvalidIndex);
    EXPECT_EQ(histogram->GetBundleType(), 5);
    EXPECT_EQ(histogram->GetCurrentUnitForInput(1), ZData::UnitType::None);
    EXPECT_EQ(histogram->AppendPredictionData(ZDataValue(1.0), ZDataValue(1.0)), ZData::DataError::InvalidOperation);
}

// The source's input events reach the histogram's listeners: a new connection as the source's,
// its data set as the count input's.
TEST_F(HistogramBundle, PassesOnTheSourcesInputEvents) {
    ZDataBundleHistogram *histogram = CreateHistogram();
    ASSERT_NE(histogram, nullptr);
    struct Listener : ZEventHandlerHost {
        int sources = 0;
        QList<unsigned> setInputs;
        void OnSource(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &) { ++sources; }
        void OnSet(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) { setInputs << args.GetInputIndex(); }
    } listener;
    // Both delegates are added before the connection, because it is the connection that raises the
    // events.
    histogram->InputDataSourceChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>(
            &listener, &Listener::OnSource));
    histogram->InputDataSetChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
            &listener, &Listener::OnSet));
    histogram->ConnectInputToData(0, AddSeries({0, 1}, {1.0, 2.0}));
    // One event of either kind is enough. Where data set events come, they must name input 1: the
    // source's own input 0 is reported as the count input.
    EXPECT_GT(listener.sources + listener.setInputs.size(), 0);
    for (unsigned input : std::as_const(listener.setInputs))
        EXPECT_EQ(input, 1u);
}

// The deviation of values near 1e9 spread by 1e-3 stays numpy's, where a sum of squares cancels.
TEST_F(HistogramBundle, DeviationAtALargeMean) {
    // The deviation is about 0.002, so its square is about 4e-6, while the squares of the values
    // are near 1e18, where neighbouring doubles are 128 apart. The difference between a mean of
    // squares and a squared mean would be lost in rounding; the deviation has to be built from
    // differences to the mean.
    QVector<double> values;
    for (int i = 0; i < 200; ++i)
        values << 1e9 + (i % 7) * 1e-3;
    ZDataBundleHistogram *histogram = Histogram(values, 1.0);
    ASSERT_NE(histogram, nullptr);
    // At width 1 the values share a single bin, and these are its two edges. Only the deviation,
    // the fourth line, is used here.
    const QStringList numpy = Numpy(Read(*histogram), {1e9 - 0.5, 1e9 + 0.5});
    ASSERT_EQ(numpy.size(), 4);
    const ZPhysicalQuantity deviation = histogram->GetStatistics(0).mStatistics[3];
    EXPECT_TRUE(deviation.IsValid());
    EXPECT_NEAR(deviation.GetNumber(), numpy[3].toDouble(), 1e-9 * numpy[3].toDouble());
}

// Normalisation, modes and side-by-side shifts: single-mode fractions sum to 1 (math.fsum); compare
// count 3 and index 2 shifts lower edges by two thirds of a bin, count 0 not at all; stacked mode
// divides by its total and adds offsets; a new mode drops the offsets.
TEST_F(HistogramBundle, ModesNormalisationAndOffsets) {
    // Bins centred on 0 to 4 with counts 2, 1, 3, 0, 1. The numbers below follow from these: 7
    // values in total and 3 in the tallest bin, at index 2.
    ZDataBundleHistogram *histogram = Histogram(Seq({0.1, 0.2, 1.1, 2.3, 2.4, 2.2, 4.0}), 1.0);
    ASSERT_NE(histogram, nullptr);
    const unsigned bins = histogram->GetAlignedDataSize();
    ASSERT_EQ(bins, 5u);
    int raised = 0;
    // Counts data change events and checks that each covers the whole histogram, rows 0 to 4. It
    // stays attached to the end of the test, so the row check also holds for events raised by the
    // later changes of mode and offset.
    struct Counter : ZEventHandlerHost {
        explicit Counter(int *c) : count(c) {}
        int *count;
        void On(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
            ++*count;
            EXPECT_EQ(args.GetFirstRow(), 0u);
            EXPECT_EQ(args.GetLastRow(), 4u);
        }
    } counter(&raised);
    // Added after the data was connected, so the first binning is not counted and raised starts at
    // 0.
    histogram->BundleDataChanged.AddDelegate(
        ZTwoArgDelegate<Counter, Counter, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(&counter,
                                                                                                      &Counter::On));
    histogram->SetNormalization(true);
    EXPECT_EQ(raised, 1);
    unsigned count = bins;
    QVector<ZDataValue> xs, ys;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::NoError);
    QStringList fractions;
    // 17 significant digits are enough to bring a double back unchanged. math.fsum adds without
    // accumulating rounding errors, so what is left comes from rounding the fractions themselves,
    // such as 2/7, and EXPECT_DOUBLE_EQ allows for that.
    for (const ZDataValue &y : std::as_const(ys))
        fractions << QString::number(y.GetNumber(), 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, math\nprint(repr(math.fsum(float(a) for a in sys.argv[1:])))"),
                          &out, fractions))
        << out.constData();
    EXPECT_DOUBLE_EQ(QString::fromUtf8(out).trimmed().toDouble(), 1.0);
    // The statistics of the count input follow the normalisation: the tallest bin is 3 of 7
    // values.
    EXPECT_EQ(histogram->GetStatistics(1).mStatistics[1].GetNumber(), 3.0 / 7.0);

    histogram->SetNormalization(false);
    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Compare);
    struct Shift {
        unsigned compareCount, index;
        double shift;
    };
    // The shift is index / compareCount of a bin, and the width is 1, so 2 of 3 moves the first x
    // from -0.5 to about 0.167. A compare count of 0 must give no shift rather than a division by
    // zero.
    for (const Shift &s : {Shift{3, 2, 2.0 / 3.0}, Shift{0, 2, 0.0}, Shift{2, 1, 0.5}}) {
        histogram->SetCompareModeCountAndIndex(s.compareCount, s.index);
        count = bins;
        ASSERT_EQ(histogram->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::NoError);
        for (unsigned i = 0; i < bins; ++i)
            EXPECT_DOUBLE_EQ(xs[int(i)].GetNumber(), -0.5 + i + s.shift) << s.compareCount << " " << i;
    }

    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Stacked);
    // One offset per bin, set after the mode, because a change of mode clears them.
    histogram->SetOffset({ZDataValue(10.0), ZDataValue(20.0), ZDataValue(30.0), ZDataValue(40.0), ZDataValue(50.0)});
    histogram->SetNormalization(true);
    histogram->SetStackedNormalizationTotal(4.0);
    ZDataValue x, y;
    ASSERT_EQ(histogram->GetDataPoint(2, x, y), ZData::DataError::NoError);
    // The offset is added before the division: (3 + 30) / 4 = 8.25.
    EXPECT_EQ(y.GetNumber(), (3 + 30.0) / 4.0);
    count = bins;
    // This flag picks the height reported for the nearest-point search: true gives the top of the
    // bar, 33 / 4 = 8.25, and false the middle of the bar's own part, (1.5 + 30) / 4 = 7.875. The
    // offset counts in full in both cases, and x is the bin centre.
    bool atTop = true;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, atTop),
              ZData::DataError::NoError);
    EXPECT_EQ(ys[2].GetNumber(), 33.0 / 4.0);
    EXPECT_EQ(xs[2].GetNumber(), 2.0);
    atTop = false;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, atTop),
              ZData::DataError::NoError);
    EXPECT_EQ(ys[2].GetNumber(), (1.5 + 30.0) / 4.0);
    // This range is not normalised even though normalisation is on: bin 4 gives 1 + 50 = 51, with
    // x at the lower edge, 3.5.
    ASSERT_EQ(histogram->GetDataPointRangeAtIndexForHistogramStackedMode(0, count, xs, ys), ZData::DataError::NoError);
    EXPECT_EQ(ys[4].GetNumber(), 51.0);
    EXPECT_EQ(xs[4].GetNumber(), 3.5);
    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Single);
    histogram->SetNormalization(false);
    ASSERT_EQ(histogram->GetDataPoint(2, x, y), ZData::DataError::NoError);
    EXPECT_EQ(y.GetNumber(), 3.0) << "the offsets went with the mode";
}

// The range only widens, until a new width starts it afresh; an unusable width is refused; too
// many bins keep the last binning; do-not-bin keeps the bins through a data change.
TEST_F(HistogramBundle, RangeWidthAndRefusals) {
    QVector<double> times{0, 1, 2}, values{5.2, 6.7, 7.1};
    ZDataBundleHistogram *histogram = CreateHistogram();
    ASSERT_NE(histogram, nullptr);
    histogram->ConnectInputToData(0, AddSeries(times, values));
    // At the starting width of 1, 5.2 belongs to the bin centred on 5 and 7.1 to the one centred
    // on 7, so three bins run from 4.5 to 7.5.
    EXPECT_EQ(histogram->GetMinimumBinValue(), 4.5);
    EXPECT_EQ(histogram->GetAlignedDataSize(), 3u);
    // Lower data: the range reaches down; back to the old data, it stays down.
    histogram->SetMinimumBinValue(0.5);
    // The data is unchanged here; the lower end was set directly, and binning again must keep it
    // although the smallest value is 5.2. From 0.5 to 7.5 makes 7 bins.
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetMinimumBinValue(), 0.5);
    EXPECT_EQ(histogram->GetAlignedDataSize(), 7u);
    // Setting the width to the value it already has must not count as a new width, or the widened
    // range would be lost.
    histogram->SetBinSize(1.0);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetMinimumBinValue(), 0.5) << "the same width keeps the range";
    histogram->SetBinSize(0.5);
    histogram->RequestBinData();
    // With width 0.5 the value 5.2 lies in the bin centred on 5.0, whose lower edge is 4.75.
    EXPECT_EQ(histogram->GetMinimumBinValue(), 4.75) << "a new width shrinks the range to the data";

    // The earlier width of 0.5 stays in force. NaN and infinity are listed because neither is
    // caught by a plain test for a width of zero or less.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        histogram->SetBinSize(bad);
        EXPECT_EQ(histogram->GetBinSize(), 0.5) << bad;
    }
    const unsigned before = histogram->GetAlignedDataSize();
    // The data spans 1.9, which at this width would take about 1.9 billion bins. Both the aligned
    // size and the count input must still show the last binning.
    histogram->SetBinSize(1e-9);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetAlignedDataSize(), before) << "billions of bins are not made";
    EXPECT_EQ(histogram->GetInput(1)->GetDataSize(), before);

    histogram->SetBinSize(1.0);
    histogram->RequestBinData();
    const unsigned bins = histogram->GetAlignedDataSize();
    histogram->SetDoNotBinData(true);
    // 40 lies far above the other values, so it cannot be binned without adding bins. An unchanged
    // bin count therefore shows that do-not-bin held, and a larger one that the value was taken in
    // once the flag was cleared.
    QVector<ZDataValue> t{ZDataValue(3.0)}, v{ZDataValue(40.0)};
    ASSERT_EQ(mSets.back()->AppendDataRange(t, v), ZData::DataError::NoError);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetAlignedDataSize(), bins);
    histogram->SetDoNotBinData(false);
    histogram->RequestBinData();
    EXPECT_GT(histogram->GetAlignedDataSize(), bins);
}

// Saved settings as Python's xml.etree reads them, and back through Open; damaged attributes
// (a zero width, an unknown mode, empty booleans) give the safe values.
TEST_F(HistogramBundle, SaveAndOpen) {
    ZDataBundleHistogram *histogram = Histogram(Seq({0.2, 0.7, 1.4, 3.0}), 0.5);
    ASSERT_NE(histogram, nullptr);
    // The width, mode and normalisation differ from those of a new histogram, so the comparison
    // after Open shows that they were really read.
    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Stacked);
    histogram->SetNormalization(true);
    histogram->SetDoNotBinData(true);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Bundle"));
    document.appendChild(root);
    histogram->Save(root);
    const QString path = mStaging.path() + QStringLiteral("/histogram.xml");
    {
        // The inner block closes the file, and so writes out its buffer, before Python opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
    // Prints six name=value lines and then the number of attributes with the common prefix, which
    // reveals an extra one. A missing attribute makes e.get return None, and adding that to a
    // string stops the script with an error.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "e = ET.parse(sys.argv[1]).getroot().find('BundleHistogramProperties')\n"
                                         "for k in ['BundleHistogramBinWidth', 'BundleHistogramMinimumBinValue',\n"
                                         "          'BundleHistogramMaximumBinValue', 'BundleHistogramBinMode',\n"
                                         "          'BundleHistogramNormalization', 'BundleHistogramDoNOTBinData']:\n"
                                         "    print(k + '=' + e.get(k))\n"
                                         "print(len([k for k in e.attrib if k.startswith('BundleHistogram')]))\n"),
                          &out, {path}))
        << out.constData();
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("BundleHistogramBinWidth=0.5"));
    // At width 0.5 the value 0.2 lies in the bin centred on 0, hence the edge -0.25. The maximum
    // saved is the largest value, 3, not the upper edge 3.25.
    EXPECT_EQ(lines[1], QStringLiteral("BundleHistogramMinimumBinValue=-0.25"));
    EXPECT_EQ(lines[2], QStringLiteral("BundleHistogramMaximumBinValue=3"));
    EXPECT_EQ(lines[3], QStringLiteral("BundleHistogramBinMode=2"));
    // Booleans are compared in lower case, so the capitals used in the file do not matter.
    EXPECT_EQ(lines[4].section(QLatin1Char('='), 1).toLower(), QStringLiteral("true"));
    EXPECT_EQ(lines[5].section(QLatin1Char('='), 1).toLower(), QStringLiteral("true"));
    EXPECT_EQ(lines[6], QStringLiteral("6"));

    // This histogram is not connected to data, so its settings can come only from the XML. Open
    // takes the same parent element that Save was given.
    ZDataBundleHistogram *opened = CreateHistogram();
    ASSERT_NE(opened, nullptr);
    opened->Open(root);
    EXPECT_EQ(opened->GetBinSize(), 0.5);
    EXPECT_EQ(opened->GetHistogramMode(), ZData::IDataBundleHistogram::Stacked);
    EXPECT_TRUE(opened->GetNormalization());
    EXPECT_TRUE(opened->GetDoNotBinData());

    // A QDomElement refers to a shared node, so these changes show in root too. They must come
    // after the intact settings have been opened above.
    QDomElement properties = root.firstChildElement(QStringLiteral("BundleHistogramProperties"));
    properties.setAttribute(QStringLiteral("BundleHistogramBinWidth"), QStringLiteral("0"));
    properties.setAttribute(QStringLiteral("BundleHistogramBinMode"), QStringLiteral("7"));
    properties.setAttribute(QStringLiteral("BundleHistogramNormalization"), QString());
    properties.setAttribute(QStringLiteral("BundleHistogramDoNOTBinData"), QString());
    ZDataBundleHistogram *damaged = CreateHistogram();
    ASSERT_NE(damaged, nullptr);
    // Set to true first, so that a flag left alone can be told from one reset to false.
    damaged->SetDoNotBinData(true);
    damaged->Open(root);
    EXPECT_EQ(damaged->GetBinSize(), 1.0);
    EXPECT_EQ(damaged->GetHistogramMode(), ZData::IDataBundleHistogram::Single);
    EXPECT_FALSE(damaged->GetNormalization());
    EXPECT_TRUE(damaged->GetDoNotBinData()) << "an unreadable flag leaves it as it was";
}

// A snapshot keeps the bins as drawn: a run of bin centres and a run of counts under the source
// measurement's histogram snapshot measurements, checked against numpy; without a source there is
// nothing to keep.
TEST_F(HistogramBundle, SnapshotKeepsCentresAndCounts) {
    ZDataBundleHistogram *unconnected = CreateHistogram();
    ASSERT_NE(unconnected, nullptr);
    ExperimentUID run;
    // Without a connection the snapshot fails with its own error code.
    EXPECT_EQ(unconnected->SnapshotData(run, 1, QStringLiteral("Snap %1")), ZData::DataError::NoDataConnection);

    std::mt19937 random(3);
    std::normal_distribution<double> normal(4.0, 1.5);
    QVector<double> values, times;
    for (int i = 0; i < 500; ++i) {
        values << normal(random);
        times << i;
    }
    ZDataBundleHistogram *histogram = CreateHistogram();
    ASSERT_NE(histogram, nullptr);
    histogram->SetBinSize(0.5);
    const ZDataToken token = AddSeries(times, values);
    histogram->ConnectInputToData(0, token);
    // The snapshot measurements are found through the source measurement. Its long name must be
    // set before the snapshot is taken, since their names are built from it.
    auto *source = dynamic_cast<ZDataSource *>(mRepository->GetDataSource(token.GetDataSourceID()));
    ASSERT_NE(source, nullptr);
    source->SetLongName(QStringLiteral("Drop Height"));
    ASSERT_EQ(histogram->SnapshotData(run, 1, QStringLiteral("Snap %1")), ZData::DataError::NoError);

    QVector<double> centres, counts;
    // Relation 0 leads to the bin centres and 1 to the counts. Exactly one measurement of each
    // kind must exist, and both keep their data under the same run.
    for (int related : {0, 1}) {
        const QVector<ExperimentUID> ids = source->GetRelatedDataSourceIDs(ZDataRelationshipType::Enum(0),
                                                                         ZRelatedDataSourceType::Enum(related));
        ASSERT_EQ(ids.size(), 1);
        ZDataMeasurement *measurement = mRepository->GetActualDataMeasurement(ids.front());
        ASSERT_NE(measurement, nullptr);
        EXPECT_EQ(measurement->GetLongName(),
                  related == 0 ? QStringLiteral("!Drop Height Bins!") : QStringLiteral("!Drop Height Counts!"));
        ZDataSet *set = measurement->GetDataSet(run);
        ASSERT_NE(set, nullptr);
        // The snapshot number, 1, replaces %1 in the name pattern.
        EXPECT_EQ(set->GetName(), QStringLiteral("Snap 1"));
        unsigned size = set->GetDataSize();
        QVector<ZDataValue> block;
        ASSERT_EQ(set->GetDataRangeAtIndex(0, size, block), ZData::DataError::NoError);
        for (const ZDataValue &v : std::as_const(block))
            (related == 0 ? centres : counts) << v.GetNumber();
    }
    QByteArray out;
    // Rebuilds the edges from the centres, half a width (0.25) to either side, and counts the
    // original values again. "1 1 500" means that the centres are 0.5 apart, that the counts agree
    // with numpy's, and that none of the 500 values fell outside the bins.
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "import sys, numpy as np\n"
                              "v, c, n = (np.fromfile(p) for p in sys.argv[1:4])\n"
                              "e = np.append(c - 0.25, c[-1] + 0.25)\n"
                              "print(int(np.allclose(np.diff(c), 0.5, rtol=0, atol=1e-12)),\n"
                              "      int(np.array_equal(np.histogram(v, bins=e)[0], n)), int(n.sum()))\n"),
                          &out, {WriteDoubles("v.bin", values), WriteDoubles("c.bin", centres),
                                 WriteDoubles("n.bin", counts)}))
        << out.constData();
    EXPECT_EQ(QString::fromUtf8(out).trimmed(), QStringLiteral("1 1 500"));
    EXPECT_EQ(double(centres.size()), double(histogram->GetAlignedDataSize()));
}

// What the histogram answers from its source bundle: the bin input as the source's only input,
// the count input with the source's data, and the operations that do not apply to fixed bins.
TEST_F(HistogramBundle, AnswersFromItsSource) {
    ZDataBundleHistogram *histogram = Histogram(Seq({0.2, 0.7, 1.4}), 1.0);
    ASSERT_NE(histogram, nullptr);
    ZDataBundle1D *source = histogram->GetSourceBundle();
    ASSERT_NE(source, nullptr);

    // Both inputs answer with the measurement behind the source's single input; index 2 is past
    // the two inputs and gives null.
    EXPECT_EQ(histogram->GetDataMeasurementAccess(0), source->GetDataMeasurementAccess(0));
    EXPECT_EQ(histogram->GetDataMeasurementAccess(1), source->GetDataMeasurementAccess(0));
    EXPECT_NE(histogram->GetDataMeasurementAccess(0), nullptr);
    EXPECT_EQ(histogram->GetDataMeasurementAccess(2), nullptr);
    // The bins have no stored data of their own to describe, so input 0 gives null, while input 1
    // passes on the source's information.
    EXPECT_EQ(histogram->GetInputDataInfo(0), nullptr);
    EXPECT_EQ(histogram->GetInputDataInfo(1), source->GetInputDataInfo(0));
    EXPECT_EQ(histogram->GetSourceTypeOfInput(0), source->GetSourceTypeOfInput(0));
    EXPECT_EQ(histogram->GetSourceTypeOfInput(1), ZData::DataSourceType::ClockTimer);
    EXPECT_EQ(histogram->GetDataTokenForInput(1, true).GetDataSourceID(),
              source->GetDataTokenForInput(0).GetDataSourceID());
    EXPECT_EQ(histogram->GetPersistableDataTokenForInput(0).GetDataSourceID(),
              source->GetPersistableDataTokenForInput(0u).GetDataSourceID());

    // Number formats of the bins are the source's; the counts keep their own.
    ZNumberFormatter fixed = histogram->GetCurrentNumberFormatterForInput(0);
    // This changes a local copy; it takes effect when it is set on the input again.
    fixed.SetNumericOutputFormatMode(NumericOutputFormatMode::EngineeringNotation);
    histogram->SetNumberFormatterForInput(0, fixed);
    for (const ZNumberFormatter &shown :
         {source->GetCurrentNumberFormatterForInput(0), histogram->GetCurrentNumberFormatterForInput(0)}) {
        EXPECT_EQ(shown.GetNumericOutputFormatMode(), NumericOutputFormatMode::EngineeringNotation);
    }
    // The new format must not spread to the counts. The next check differs on purpose: whether
    // input 1 uses the default format is answered from the source's input, which has just been
    // given its own.
    EXPECT_NE(histogram->GetCurrentNumberFormatterForInput(1).GetNumericOutputFormatMode(),
              NumericOutputFormatMode::EngineeringNotation);
    EXPECT_FALSE(histogram->IsInputUsingDefaultFormatter(1)) << "the count input asks the source too";
    histogram->SetDefaultNumberFormatterForInput(0);
    EXPECT_TRUE(source->IsInputUsingDefaultFormatter(0));

    // Tracking and frames are the source's.
    histogram->SetLatestDataSetTrackingModeForInput(0, 1);
    // Set through the histogram and read from the source, which shows that the value is passed on
    // and not just kept in the histogram.
    EXPECT_EQ(source->GetLatestDataSetTrackingModeForInput(0), 1);
    EXPECT_EQ(histogram->GetLatestDataSetTrackingModeForInput(0), 1);
    histogram->SetAllInputsTrackingModeForLatestDataSet(1);
    EXPECT_EQ(source->GetAllInputsTrackingModeForLatestDataSet(), 1);
    histogram->SetFrameMode(ZData::FrameMode::Enum(1));
    EXPECT_EQ(source->GetFrameMode(), ZData::FrameMode::Enum(1));
    EXPECT_EQ(histogram->GetFrameMode(), ZData::FrameMode::Enum(1));

    // Fixed inputs, no selections, no interpolation.
    EXPECT_EQ(histogram->AddDataInput(ZDataToken()), 0xFFFFFFFFu);
    EXPECT_EQ(histogram->GetNumberOfInputs(), 2u);
    EXPECT_EQ(histogram->GetNumberOfSelections(0), 0u);
    EXPECT_TRUE(histogram->GetSelectionList(0).isEmpty());
    // True even though there are no selections, so this answer does not tell whether any exist.
    EXPECT_TRUE(histogram->IsInputUsingSelections(1));
    EXPECT_FALSE(histogram->IsActivelyCollectingData());
    // A selection tool's pair given through the two-dimensional interface makes nothing.
    ZData::IDataBundle2D &pair = *histogram;
    pair.SetSelectionScope(ExperimentUID(QUuid::createUuid()));
    ZDataValue low(0.0), high(2.0);
    ZSelection first, second;
    // Both forms of the call, by value range and by ready selections, must leave the two
    // selections empty and add none to the source.
    pair.AddSelections(0, low, high, first, 1, low, high, second);
    pair.AddSelections(first, second);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_FALSE(source->AnyInputHasSelections());

    ZStringValue x, y;
    // The text form gives the lower edge, 0.5, for x, where the numeric form of the same call
    // gives the bin centre, 1.0.
    ASSERT_EQ(histogram->GetDataPoint(1, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetString().toDouble(), 0.5);
    EXPECT_EQ(y.GetString().toDouble(), 2.0);
    EXPECT_EQ(histogram->GetDataPoint(2, x, y), ZData::DataError::InvalidIndex);
    // x still held the text of the previous call, so the failed call must have cleared it.
    EXPECT_TRUE(x.GetString().isEmpty());
}

// Once connected, the source run's deletion and recovery reach the histogram's listeners as the
// count input's.
TEST_F(HistogramBundle, RunDeletionAndRecoveryReachTheCountInput) {
    ZDataBundleHistogram *histogram = CreateHistogram();
    ASSERT_NE(histogram, nullptr);
    // Keeps the input index of each event in order of arrival, so that both the number of events
    // and the input they name can be compared at once.
    struct Listener : ZEventHandlerHost {
        QList<unsigned> deleted, recovered;
        void OnDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &args) {
            deleted << args.GetInputIndex();
        }
        void OnRecovered(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
            recovered << args.GetInputIndex();
        }
    } listener;
    histogram->InputDataSetDeleted.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &>(
            &listener, &Listener::OnDeleted));
    histogram->InputDataSetRecovered.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
            &listener, &Listener::OnRecovered));
    const ZDataToken token = AddSeries({0, 1, 2}, {1.0, 2.0, 2.5});
    histogram->ConnectInputToData(0, token);
    histogram->ConnectInputToData(0, token); // a second connection subscribes once
    // 1.0 falls in the bin from 0.5 to 1.5; 2.0 and 2.5 share the one up to 2.5, as the last upper
    // edge belongs to its bin.
    ASSERT_EQ(histogram->GetAlignedDataSize(), 2u);

    ZDataMeasurement *measurement = mRepository->GetActualDataMeasurement(token.GetDataSourceID());
    ASSERT_NE(measurement, nullptr);
    // The run has to be deleted before it can be recovered; both calls go to the measurement, not
    // to the histogram.
    measurement->DeleteDataSet(token.GetDataSetID(), true, ZData::DeleteRunReason::Enum(0));
    measurement->RecoverDataSet(token.GetDataSetID());
    // Exactly one event of each kind, with the source's input 0 reported as 1. Had the second
    // connection subscribed again, the lists would hold 1 twice.
    EXPECT_EQ(listener.deleted, QList<unsigned>{1u});
    EXPECT_EQ(listener.recovered, QList<unsigned>{1u});

}
