#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle1D.h"
#include "data/bundles/ZDataBundleHistogram.h"
#include "data/bundles/ZDataInput.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <random>

using namespace BundleSeries;

namespace {

class HistogramBundle : public BundleSeriesTest {
protected:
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
        edges.clear();
        counts.clear();
        for (unsigned input = 0; input < 2; ++input) {
            ZDataInput *in = histogram.GetInput(input);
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
        QVector<double> out;
        for (const ZDataValue &v : histogram.GetSourceValues())
            out << v.GetNumber();
        return out;
    }
    // numpy's counts over the bin input's edges (plus the last upper edge), and numpy's mean, root
    // mean square and standard deviation of the finite values, one per line.
    QStringList Numpy(const QVector<double> &values, const QVector<double> &edges) {
        const QString script = QStringLiteral(
            "import sys, numpy as np\n"
            "v = np.fromfile(sys.argv[1]); e = np.fromfile(sys.argv[2])\n"
            "v = v[np.isfinite(v)]\n"
            "print(' '.join(str(int(c)) for c in np.histogram(v, bins=e)[0]))\n"
            "print(repr(float(np.mean(v))))\n"
            "print(repr(float(np.sqrt(np.mean(v**2)))))\n"
            "print(repr(float(np.std(v, ddof=1))) if len(v) > 1 else 'nan')\n");
        QByteArray out;
        const bool ran = RunPython(script, &out, {WriteDoubles("v.bin", values), WriteDoubles("e.bin", edges)});
        EXPECT_TRUE(ran) << out.constData();
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

QVector<double> Seq(std::initializer_list<double> values) {
    return QVector<double>(values);
}

} // namespace

// Counts in the inputs equal numpy.histogram's over the same edges, and the statistics numpy's,
// on a table of data sets: the worked example, values on edges (the upper edge of the last bin
// included), uniform, normal and integer-valued data, NaN among them.
TEST_F(HistogramBundle, CountsAndStatisticsMatchNumpy) {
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
    struct Case {
        const char *name;
        QVector<double> values;
        double width;
        int bins; // -1: not checked here
    };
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
        ZDataBundleHistogram *histogram = Histogram(c.values, c.width);
        ASSERT_NE(histogram, nullptr);
        QVector<double> edges, counts;
        ReadInputs(*histogram, edges, counts);
        ASSERT_FALSE(edges.isEmpty());
        ASSERT_EQ(edges.size(), counts.size());
        if (c.bins >= 0) {
            EXPECT_EQ(edges.size(), c.bins);
        }
        EXPECT_EQ(histogram->GetAlignedDataSize(), unsigned(edges.size()));
        QVector<double> allEdges = edges;
        allEdges << edges.last() + c.width;
        const QStringList numpy = Numpy(Read(*histogram), allEdges);
        ASSERT_EQ(numpy.size(), 4);
        const QStringList expected = numpy[0].split(QLatin1Char(' '));
        ASSERT_EQ(expected.size(), counts.size());
        double total = 0;
        for (int i = 0; i < counts.size(); ++i) {
            EXPECT_EQ(counts[i], expected[i].toDouble()) << "bin " << i;
            total += counts[i];
        }
        const ZStatisticsInfo stats = histogram->GetStatistics(0);
        EXPECT_EQ(stats.mStatistics[4].GetNumber(), total);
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
        QVector<double> modes;
        for (int i = 0; i < counts.size(); ++i)
            if (counts[i] == highest)
                modes << edges[i] + c.width / 2;
        EXPECT_EQ(stats.mModeValues, modes);
        EXPECT_EQ(histogram->GetStatistics(1).mStatistics[1].GetNumber(), highest);
    }
}

// The worked example in detail: range, modes, the data minimum lowered to 0, bin centres and the
// non-adjusted point one unit right of the edge.
TEST_F(HistogramBundle, WorkedExample) {
    ZDataBundleHistogram *histogram = Histogram(Seq({0.2, 0.7, 1.4}), 1.0);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->GetMinimumBinValue(), -0.5);
    EXPECT_EQ(histogram->GetMaximumBinValue(), 1.4);
    EXPECT_EQ(histogram->GetMaximumBinEdge(), 1.5);
    EXPECT_EQ(histogram->GetMinimumDataPointValue(), 0.0);
    EXPECT_EQ(histogram->GetMaximumDataPointValue(), 1.4);
    EXPECT_EQ(histogram->GetStatistics(0).mModeValues, QVector<double>{1.0});
    ZDataValue x, y;
    ASSERT_EQ(histogram->GetDataPoint(1, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 1.0);
    EXPECT_EQ(y.GetNumber(), 2.0);
    ASSERT_EQ(histogram->GetNonAdjustedDataPoint(0, x, y), ZData::DataError::NoError);
    EXPECT_EQ(x.GetNumber(), 0.5);
    EXPECT_EQ(y.GetNumber(), 1.0);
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
    histogram->InputDataSourceChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>(
            &listener, &Listener::OnSource));
    histogram->InputDataSetChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
            &listener, &Listener::OnSet));
    histogram->ConnectInputToData(0, AddSeries({0, 1}, {1.0, 2.0}));
    EXPECT_GT(listener.sources + listener.setInputs.size(), 0);
    for (unsigned input : std::as_const(listener.setInputs))
        EXPECT_EQ(input, 1u);
}

// The deviation of values near 1e9 spread by 1e-3 stays numpy's, where a sum of squares cancels.
TEST_F(HistogramBundle, DeviationAtALargeMean) {
    QVector<double> values;
    for (int i = 0; i < 200; ++i)
        values << 1e9 + (i % 7) * 1e-3;
    ZDataBundleHistogram *histogram = Histogram(values, 1.0);
    ASSERT_NE(histogram, nullptr);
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
    ZDataBundleHistogram *histogram = Histogram(Seq({0.1, 0.2, 1.1, 2.3, 2.4, 2.2, 4.0}), 1.0);
    ASSERT_NE(histogram, nullptr);
    const unsigned bins = histogram->GetAlignedDataSize();
    ASSERT_EQ(bins, 5u);
    int raised = 0;
    struct Counter : ZEventHandlerHost {
        explicit Counter(int *c) : count(c) {}
        int *count;
        void On(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
            ++*count;
            EXPECT_EQ(args.GetFirstRow(), 0u);
            EXPECT_EQ(args.GetLastRow(), 4u);
        }
    } counter(&raised);
    histogram->BundleDataChanged.AddDelegate(
        ZTwoArgDelegate<Counter, Counter, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(&counter,
                                                                                                      &Counter::On));
    histogram->SetNormalization(true);
    EXPECT_EQ(raised, 1);
    unsigned count = bins;
    QVector<ZDataValue> xs, ys;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::NoError);
    QStringList fractions;
    for (const ZDataValue &y : std::as_const(ys))
        fractions << QString::number(y.GetNumber(), 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, math\nprint(repr(math.fsum(float(a) for a in sys.argv[1:])))"),
                          &out, fractions))
        << out.constData();
    EXPECT_DOUBLE_EQ(QString::fromUtf8(out).trimmed().toDouble(), 1.0);
    EXPECT_EQ(histogram->GetStatistics(1).mStatistics[1].GetNumber(), 3.0 / 7.0);

    histogram->SetNormalization(false);
    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Compare);
    struct Shift {
        unsigned compareCount, index;
        double shift;
    };
    for (const Shift &s : {Shift{3, 2, 2.0 / 3.0}, Shift{0, 2, 0.0}, Shift{2, 1, 0.5}}) {
        histogram->SetCompareModeCountAndIndex(s.compareCount, s.index);
        count = bins;
        ASSERT_EQ(histogram->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::NoError);
        for (unsigned i = 0; i < bins; ++i)
            EXPECT_DOUBLE_EQ(xs[int(i)].GetNumber(), -0.5 + i + s.shift) << s.compareCount << " " << i;
    }

    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Stacked);
    histogram->SetOffset({ZDataValue(10.0), ZDataValue(20.0), ZDataValue(30.0), ZDataValue(40.0), ZDataValue(50.0)});
    histogram->SetNormalization(true);
    histogram->SetStackedNormalizationTotal(4.0);
    ZDataValue x, y;
    ASSERT_EQ(histogram->GetDataPoint(2, x, y), ZData::DataError::NoError);
    EXPECT_EQ(y.GetNumber(), (3 + 30.0) / 4.0);
    count = bins;
    bool atTop = true;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, atTop),
              ZData::DataError::NoError);
    EXPECT_EQ(ys[2].GetNumber(), 33.0 / 4.0);
    EXPECT_EQ(xs[2].GetNumber(), 2.0);
    atTop = false;
    ASSERT_EQ(histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, atTop),
              ZData::DataError::NoError);
    EXPECT_EQ(ys[2].GetNumber(), (1.5 + 30.0) / 4.0);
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
    EXPECT_EQ(histogram->GetMinimumBinValue(), 4.5);
    EXPECT_EQ(histogram->GetAlignedDataSize(), 3u);
    // Lower data: the range reaches down; back to the old data, it stays down.
    histogram->SetMinimumBinValue(0.5);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetMinimumBinValue(), 0.5);
    EXPECT_EQ(histogram->GetAlignedDataSize(), 7u);
    histogram->SetBinSize(1.0);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetMinimumBinValue(), 0.5) << "the same width keeps the range";
    histogram->SetBinSize(0.5);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetMinimumBinValue(), 4.75) << "a new width shrinks the range to the data";

    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        histogram->SetBinSize(bad);
        EXPECT_EQ(histogram->GetBinSize(), 0.5) << bad;
    }
    const unsigned before = histogram->GetAlignedDataSize();
    histogram->SetBinSize(1e-9);
    histogram->RequestBinData();
    EXPECT_EQ(histogram->GetAlignedDataSize(), before) << "billions of bins are not made";
    EXPECT_EQ(histogram->GetInput(1)->GetDataSize(), before);

    histogram->SetBinSize(1.0);
    histogram->RequestBinData();
    const unsigned bins = histogram->GetAlignedDataSize();
    histogram->SetDoNotBinData(true);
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
    histogram->SetHistogramMode(ZData::IDataBundleHistogram::Stacked);
    histogram->SetNormalization(true);
    histogram->SetDoNotBinData(true);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Bundle"));
    document.appendChild(root);
    histogram->Save(root);
    const QString path = mStaging.path() + QStringLiteral("/histogram.xml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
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
    EXPECT_EQ(lines[1], QStringLiteral("BundleHistogramMinimumBinValue=-0.25"));
    EXPECT_EQ(lines[2], QStringLiteral("BundleHistogramMaximumBinValue=3"));
    EXPECT_EQ(lines[3], QStringLiteral("BundleHistogramBinMode=2"));
    EXPECT_EQ(lines[4].section(QLatin1Char('='), 1).toLower(), QStringLiteral("true"));
    EXPECT_EQ(lines[5].section(QLatin1Char('='), 1).toLower(), QStringLiteral("true"));
    EXPECT_EQ(lines[6], QStringLiteral("6"));

    ZDataBundleHistogram *opened = CreateHistogram();
    ASSERT_NE(opened, nullptr);
    opened->Open(root);
    EXPECT_EQ(opened->GetBinSize(), 0.5);
    EXPECT_EQ(opened->GetHistogramMode(), ZData::IDataBundleHistogram::Stacked);
    EXPECT_TRUE(opened->GetNormalization());
    EXPECT_TRUE(opened->GetDoNotBinData());

    QDomElement properties = root.firstChildElement(QStringLiteral("BundleHistogramProperties"));
    properties.setAttribute(QStringLiteral("BundleHistogramBinWidth"), QStringLiteral("0"));
    properties.setAttribute(QStringLiteral("BundleHistogramBinMode"), QStringLiteral("7"));
    properties.setAttribute(QStringLiteral("BundleHistogramNormalization"), QString());
    properties.setAttribute(QStringLiteral("BundleHistogramDoNOTBinData"), QString());
    ZDataBundleHistogram *damaged = CreateHistogram();
    ASSERT_NE(damaged, nullptr);
    damaged->SetDoNotBinData(true);
    damaged->Open(root);
    EXPECT_EQ(damaged->GetBinSize(), 1.0);
    EXPECT_EQ(damaged->GetHistogramMode(), ZData::IDataBundleHistogram::Single);
    EXPECT_FALSE(damaged->GetNormalization());
    EXPECT_TRUE(damaged->GetDoNotBinData()) << "an unreadable flag leaves it as it was";
}
