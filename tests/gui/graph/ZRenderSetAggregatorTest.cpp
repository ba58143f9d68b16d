#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle2D.h"

#include <QStringList>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace BundleSeries;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Receives the render-set aggregator's answers.
class Requester : public IRenderSetAggregatorOwner {
public:
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *, ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override {
        ++mNearestAnswers;
        mRenderer = renderer;
        mIndex = answer.GetIndex();
        mDistance = distance;
    }
    void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *, QList<ZPhysicalQuantity> &independent,
                                                 QList<ZPhysicalQuantity> &dependent, bool complete,
                                                 RequestDataRangeRationale rationale) override {
        ++mStatisticsAnswers;
        mIndependent = independent;
        mDependent = dependent;
        mComplete = complete;
        mRationale = rationale;
    }
    int mNearestAnswers = 0, mStatisticsAnswers = 0;
    ZTwoDimensionDataRender *mRenderer = nullptr;
    int mIndex = -2, mDistance = -1;
    QList<ZPhysicalQuantity> mIndependent, mDependent;
    bool mComplete = false;
    int mRationale = -1;
};

// A render set as its renderer aggregator sees it: counts the new-data fits.
class RenderSet : public IRenderSetScaling {
public:
    void ScaleToFitNewDataStatisticsAvailable(QList<ZPhysicalQuantity> &independent,
                                              QList<ZPhysicalQuantity> &dependent) override {
        ++mFits;
        mIndependent = independent;
        mDependent = dependent;
    }
    int mFits = 0;
    QList<ZPhysicalQuantity> mIndependent, mDependent;
};

QList<ZPhysicalQuantity> Pair(double low, double high) {
    return {ZPhysicalQuantity(low, ZData::UnitType::Unitless), ZPhysicalQuantity(high, ZData::UnitType::Unitless)};
}

class AggregatorTest : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        mX = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, true, true);
        mX->ConstructionCompleteInitialization();
        mX->resize(QSizeF(600, 30));
        mY = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, false, true);
        mY->ConstructionCompleteInitialization();
        mY->resize(QSizeF(30, 400));
    }
    void TearDown() override {
        mRenderers.clear();
        mX.reset();
        mY.reset();
        BundleSeriesTest::TearDown();
    }
    // A renderer over a real two-dimensional bundle of the run (x[i], y[i]).
    ZTwoDimensionDataRender *AddRenderer(const QVector<double> &x, const QVector<double> &y) {
        QVector<double> t(x.size());
        for (int i = 0; i < t.size(); ++i)
            t[i] = i;
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        EXPECT_NE(pair, nullptr);
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, AddSeries(t, x));
        pair->ConnectInputToData(1, AddSeries(t, y));
        pair->CompleteAlignment();
        EXPECT_EQ(pair->GetAlignedDataSize(), quint32(x.size()));
        mBundles.pop_back(); // the renderer releases it
        mRenderers.push_back(std::make_unique<ZTwoDimensionDataRender>(nullptr, pair, nullptr, nullptr, mX.get(),
                                                                       mY.get(), nullptr, false, true));
        mRenderers.back()->resize(600, 400);
        return mRenderers.back().get();
    }
    static QVector<double> Wave(int n, double scale, double shift) {
        QVector<double> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = scale * std::sin(i * 0.013) + shift + 0.1 * std::cos(i * 1.7);
        return v;
    }
    static QVector<double> Ramp(int n, double first, double step) {
        QVector<double> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = first + i * step;
        return v;
    }

    std::unique_ptr<ZLinearAxis> mX, mY;
    std::vector<std::unique_ptr<ZTwoDimensionDataRender>> mRenderers;
};

} // namespace

// Two render sets with three shown renderers of real runs: once the bundles' statistics arrive the
// requester gets the smallest minimum and largest maximum of x and of y, as numpy finds them; a
// second request, with every record complete, is answered inside the request.
TEST_F(AggregatorTest, DataRangeOfAllRenderSetsAgreesWithNumpy) {
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    RenderSet setA, setB;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &setA), b(&aggregator, &setB);
    EXPECT_EQ(aggregator.GetEntryCount(), 2);

    const QVector<double> x1 = Ramp(3000, -4.0, 0.01), y1 = Wave(3000, 20.0, 3.0);
    const QVector<double> x2 = Ramp(2000, 2.5, 0.02), y2 = Wave(2000, 5.0, -30.0);
    const QVector<double> x3 = Ramp(500, 10.0, 0.5), y3 = Wave(500, 50.0, 1.0);
    ZTwoDimensionDataRender *r1 = AddRenderer(x1, y1), *r2 = AddRenderer(x2, y2), *r3 = AddRenderer(x3, y3);
    r1->SetDataRenderAggregator(&a);
    r2->SetDataRenderAggregator(&a);
    r3->SetDataRenderAggregator(&b);
    EXPECT_EQ(a.GetActiveCount(), 2);

    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    EXPECT_EQ(requester.mStatisticsAnswers, 0) << "the statistics come from the workers";
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mStatisticsAnswers > 0; }));
    // Every worker has answered: a second answer would be queued here by now.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return aggregator.GetOutstandingStatistics() == 0 && a.GetOutstandingStatistics() == 0 &&
               b.GetOutstandingStatistics() == 0;
    }));
    ProcessPostedEvents();
    EXPECT_EQ(requester.mStatisticsAnswers, 1);
    EXPECT_TRUE(requester.mComplete);
    EXPECT_EQ(requester.mRationale, 1);

    const QVector<double> allX = x1 + x2 + x3, allY = y1 + y2 + y3;
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
print(repr(float(x.min())), repr(float(x.max())), repr(float(y.min())), repr(float(y.max())))
)",
                          &out, {WriteDoubles("x", allX), WriteDoubles("y", allY)}))
        << out.constData();
    const QList<QByteArray> e = out.trimmed().split(' ');
    ASSERT_EQ(e.size(), 4);
    ASSERT_GE(requester.mIndependent.size(), 9);
    ASSERT_GE(requester.mDependent.size(), 9);
    EXPECT_EQ(requester.mIndependent[0].GetNumber(), e[0].toDouble());
    EXPECT_EQ(requester.mIndependent[1].GetNumber(), e[1].toDouble());
    EXPECT_EQ(requester.mDependent[0].GetNumber(), e[2].toDouble());
    EXPECT_EQ(requester.mDependent[1].GetNumber(), e[3].toDouble());
    for (int i = 2; i < 9; ++i) {
        EXPECT_TRUE(requester.mIndependent[i].IsEmpty()) << i;
        EXPECT_TRUE(requester.mDependent[i].IsEmpty()) << i;
    }
    EXPECT_EQ(aggregator.GetCummulativeDependentStatistics()[1].GetNumber(), e[3].toDouble());

    // Everything computed: answered at once, the same numbers.
    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    EXPECT_EQ(requester.mStatisticsAnswers, 2);
    EXPECT_EQ(requester.mDependent[0].GetNumber(), e[2].toDouble());
    EXPECT_EQ(setA.mFits + setB.mFits, 0) << "rationale 1 is the requester's";

    // Rationale 2: each render set gets its own range; the requester hears nothing.
    aggregator.RequestDataUnitMinimumsAndMaximums(2, &requester);
    EXPECT_EQ(requester.mStatisticsAnswers, 2);
    EXPECT_EQ(setA.mFits, 1);
    EXPECT_EQ(setB.mFits, 1);
    ASSERT_GE(setB.mDependent.size(), 2);
    EXPECT_EQ(setB.mIndependent[0].GetNumber(), 10.0);
    EXPECT_EQ(setB.mIndependent[1].GetNumber(), x3.last());
}

// A run still being computed (a calculation rewriting its data set) gives statistics that will
// change: the requester's answer says it is incomplete, so that nobody fits axes to it for good.
// Once the set is done the same request answers complete.
TEST_F(AggregatorTest, DataBeingComputedAnswersIncomplete) {
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    RenderSet set;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &set);
    ZTwoDimensionDataRender *settled = AddRenderer(Ramp(200, 0.0, 1.0), Ramp(200, 5.0, 0.5));
    ZTwoDimensionDataRender *rewritten = AddRenderer(Ramp(200, 0.0, 1.0), Ramp(200, -3.0, 0.25));
    ZDataSet *values = mSets.back();
    settled->SetDataRenderAggregator(&a);
    rewritten->SetDataRenderAggregator(&a);
    for (const bool computing : {true, false}) {
        SCOPED_TRACE(computing ? "being computed" : "done");
        values->SetSecondCollectionFlag(computing);
        const int before = requester.mStatisticsAnswers;
        aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
        ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mStatisticsAnswers > before; }));
        EXPECT_EQ(requester.mComplete, !computing);
    }
    ASSERT_GE(requester.mDependent.size(), 2);
    EXPECT_EQ(requester.mDependent[0].GetNumber(), -3.0);
    EXPECT_EQ(requester.mDependent[1].GetNumber(), 199 * 0.5 + 5.0);
}

// A hidden renderer is parked (the same managed renderer comes back when it is shown), is not
// waited for, and a renderer deleted while its statistics are outstanding no longer holds the
// request up: the answer comes with the other renderers' range.
TEST_F(AggregatorTest, HiddenAndDeletedRenderersAreNotWaitedFor) {
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    RenderSet set;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &set);
    ZTwoDimensionDataRender *kept = AddRenderer(Ramp(400, 0.0, 1.0), Ramp(400, -5.0, 0.01));
    ZTwoDimensionDataRender *hidden = AddRenderer(Ramp(400, -100.0, 1.0), Ramp(400, 100.0, 1.0));
    ZTwoDimensionDataRender *doomed = AddRenderer(Ramp(400, 500.0, 1.0), Ramp(400, 900.0, 1.0));
    for (ZTwoDimensionDataRender *r : {kept, hidden, doomed})
        r->SetDataRenderAggregator(&a);
    ZManagedDataRenderer *managed = a.FindActive(hidden);
    ASSERT_NE(managed, nullptr);
    hidden->SetShowRenderer(false);
    EXPECT_EQ(a.GetActiveCount(), 2);
    EXPECT_EQ(a.GetParkedCount(), 1);
    EXPECT_FALSE(hidden->isVisible());

    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    EXPECT_EQ(a.GetOutstandingStatistics(), 2);
    // The doomed renderer goes before its statistics are in.
    mRenderers.erase(mRenderers.begin() + 2);
    EXPECT_EQ(a.GetActiveCount(), 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mStatisticsAnswers > 0; }));
    ASSERT_GE(requester.mDependent.size(), 2);
    EXPECT_EQ(requester.mIndependent[0].GetNumber(), 0.0);
    EXPECT_EQ(requester.mIndependent[1].GetNumber(), 399.0);
    EXPECT_DOUBLE_EQ(requester.mDependent[0].GetNumber(), -5.0);
    EXPECT_DOUBLE_EQ(requester.mDependent[1].GetNumber(), -5.0 + 399 * 0.01);

    hidden->SetShowRenderer(true);
    EXPECT_EQ(a.FindActive(hidden), managed) << "the parked managed renderer is reused";
    EXPECT_EQ(a.GetParkedCount(), 0);
    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mStatisticsAnswers > 1; }));
    EXPECT_EQ(requester.mIndependent[0].GetNumber(), -100.0);
    EXPECT_EQ(requester.mDependent[1].GetNumber(), 499.0);

    // Hidden, then destroyed: taken from the parked list.
    hidden->SetShowRenderer(false);
    EXPECT_EQ(a.GetParkedCount(), 1);
    mRenderers.erase(mRenderers.begin() + 1);
    EXPECT_EQ(a.GetParkedCount(), 0);
}

// An answer carries its request's tag: one of an earlier request is neither counted nor folded in,
// and the new request still answers when its own renderer finishes.
TEST_F(AggregatorTest, LateAnswerOfAnEarlierRequestIsIgnored) {
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    RenderSet set;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &set);
    ZTwoDimensionDataRender *r = AddRenderer(Ramp(300, 1.0, 1.0), Ramp(300, 2.0, 1.0));
    r->SetDataRenderAggregator(&a);
    ZManagedDataRenderer *managed = a.FindActive(r);
    const int first = a.RequestDataUnitMinimumsAndMaximums(3);
    const int second = a.RequestDataUnitMinimumsAndMaximums(3);
    ASSERT_NE(first, second);
    EXPECT_EQ(managed->GetStatisticsTag(), second);
    QList<ZPhysicalQuantity> stale = Pair(-1e6, 1e6), staleY = Pair(-1e6, 1e6);
    a.ZManagedDataRendererStatisticsCompleted(managed, stale, staleY, first);
    EXPECT_EQ(a.GetOutstandingStatistics(), 1);
    EXPECT_TRUE(a.GetDependentResult().isEmpty());

    // The plot area's request: the renderer aggregator's answer of another tag is not its answer.
    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mStatisticsAnswers > 0; }));
    EXPECT_EQ(requester.mDependent[0].GetNumber(), 2.0);
    EXPECT_EQ(requester.mDependent[1].GetNumber(), 301.0);
    EXPECT_EQ(requester.mStatisticsAnswers, 1);
}

// The corrections of a renderer's statistics: infinite and largest values become the fixed ones,
// a maximum not above the minimum becomes minimum + 10, NaN takes no part, short lists are left.
TEST_F(AggregatorTest, RangeCorrectionsOfOneRenderer) {
    ZRenderSetAggregator aggregator(nullptr);
    ZTwoDimensionDataRenderAggregator a(&aggregator, nullptr);
    ZTwoDimensionDataRender *r = AddRenderer(Ramp(10, 0.0, 1.0), Ramp(10, 0.0, 1.0));
    r->SetDataRenderAggregator(&a);
    ZManagedDataRenderer *managed = a.FindActive(r);
    ASSERT_NE(managed, nullptr);
    const double nan = std::nan("");
    struct Case {
        const char *name;
        double low, high;
        bool lowValid, highValid; // expected
        double independentLow, independentHigh, dependentLow, dependentHigh;
    };
    const Case cases[] = {
        {"+inf, -inf", kInf, -kInf, true, true, -1, 9, -10, 0},
        {"-inf, +inf", -kInf, kInf, true, true, -1, 9, -10, 0},
        {"largest both", kLargest, -kLargest, true, true, -1, 9, -10, 0},
        {"equal", 4.0, 4.0, true, true, 4, 14, 4, 14},
        {"inverted", 7.0, 3.0, true, true, 7, 17, 7, 17},
        {"ordinary", -2.0, 8.0, true, true, -2, 8, -2, 8},
        {"NaN minimum", nan, 5.0, false, true, 0, 5, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        managed->IndependentStatistics().mStatistics = Pair(c.low, c.high);
        managed->DependentStatistics().mStatistics = Pair(c.low, c.high);
        managed->UpdateRangesForInfiniteOrNan();
        const QList<ZPhysicalQuantity> &x = managed->IndependentStatistics().mStatistics;
        const QList<ZPhysicalQuantity> &y = managed->DependentStatistics().mStatistics;
        EXPECT_EQ(x[0].IsValid(), c.lowValid);
        EXPECT_EQ(x[1].IsValid(), c.highValid);
        if (c.lowValid) {
            EXPECT_EQ(x[0].GetNumber(), c.independentLow);
            EXPECT_EQ(y[0].GetNumber(), c.dependentLow);
        }
        EXPECT_EQ(x[1].GetNumber(), c.independentHigh);
        EXPECT_EQ(y[1].GetNumber(), c.dependentHigh);
    }
    // A list of one entry has no minimum and maximum to correct, and folds nothing.
    managed->IndependentStatistics().mStatistics = {ZPhysicalQuantity(kInf, ZData::UnitType::Unitless)};
    managed->UpdateRangesForInfiniteOrNan();
    EXPECT_EQ(managed->IndependentStatistics().mStatistics.size(), 1);
    QList<ZPhysicalQuantity> result, resultY;
    ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(result, resultY,
                                                                       managed->IndependentStatistics().mStatistics, {});
    EXPECT_TRUE(result.isEmpty());

    // Adornment and uncertainty ranges only widen.
    managed->IndependentStatistics().mStatistics = Pair(0.0, 10.0);
    managed->DependentStatistics().mStatistics = Pair(0.0, 10.0);
    managed->UpdateRanges(ZPointEx<double>(2.0, -3.0), ZPointEx<double>(8.0, kInf));
    EXPECT_EQ(managed->IndependentStatistics().mStatistics[0].GetNumber(), 0.0);
    EXPECT_EQ(managed->IndependentStatistics().mStatistics[1].GetNumber(), 10.0);
    EXPECT_EQ(managed->DependentStatistics().mStatistics[0].GetNumber(), -3.0);
    EXPECT_EQ(managed->DependentStatistics().mStatistics[1].GetNumber(), 10.0) << "infinity is no widening";
}

// The fold: an empty cumulative minimum takes the first answer even when a later one is smaller,
// which then replaces it; invalid entries take no part.
TEST_F(AggregatorTest, CumulativeFold) {
    QList<ZPhysicalQuantity> x, y;
    ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(x, y, Pair(5, 6), Pair(50, 60));
    EXPECT_EQ(x[0].GetNumber(), 5.0);
    EXPECT_EQ(y[1].GetNumber(), 60.0);
    ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(x, y, Pair(1, 3), Pair(55, 70));
    EXPECT_EQ(x[0].GetNumber(), 1.0);
    EXPECT_EQ(x[1].GetNumber(), 6.0);
    EXPECT_EQ(y[0].GetNumber(), 50.0);
    EXPECT_EQ(y[1].GetNumber(), 70.0);
    QList<ZPhysicalQuantity> invalid = Pair(-100, 100);
    invalid[0].SetValid(false);
    ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(x, y, invalid, {});
    EXPECT_EQ(x[0].GetNumber(), 1.0);
    EXPECT_EQ(x[1].GetNumber(), 100.0);
    EXPECT_EQ(x[1].GetUnits(), ZData::UnitType::Enum(0));
}

// Without render sets a data-range request answers at once with empty lists; without shown
// renderers a render set answers at once too, and a nearest-point request gets no renderer.
TEST_F(AggregatorTest, NothingToAskAnswersAtOnce) {
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    EXPECT_EQ(requester.mStatisticsAnswers, 1);
    EXPECT_TRUE(requester.mIndependent.isEmpty());
    EXPECT_TRUE(requester.mDependent.isEmpty());
    aggregator.RequestFindNearestPoint(QPointF(3, 4), &requester, nullptr);
    EXPECT_EQ(requester.mNearestAnswers, 1);
    EXPECT_EQ(requester.mRenderer, nullptr);

    RenderSet set;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &set);
    ZTwoDimensionDataRender *r = AddRenderer(Ramp(10, 0, 1), Ramp(10, 0, 1));
    r->SetShowRenderer(false);
    r->SetDataRenderAggregator(&a);
    EXPECT_EQ(a.GetActiveCount(), 0);
    aggregator.RequestDataUnitMinimumsAndMaximums(1, &requester);
    EXPECT_EQ(requester.mStatisticsAnswers, 2);
    aggregator.RequestFindNearestPoint(QPointF(3, 4), &requester, r);
    EXPECT_EQ(requester.mNearestAnswers, 2);
    EXPECT_EQ(requester.mRenderer, nullptr);
    mRenderers.clear(); // renderers go before their aggregator, as in a render set
}

// Nearest point over two render sets: each bundle searches on its thread; the renderer whose found
// point is nearest in city-block pixels wins, and its index is numpy's argmin of the same weighted
// distance. Equal distances keep the first answer.
TEST_F(AggregatorTest, NearestPointOverRenderSets) {
    mX->SetUnitMinimumAndMaximumValues(0, 100);
    mY->SetUnitMinimumAndMaximumValues(-10, 10);
    Requester requester;
    ZRenderSetAggregator aggregator(&requester);
    RenderSet setA, setB;
    ZTwoDimensionDataRenderAggregator a(&aggregator, &setA), b(&aggregator, &setB);
    const QVector<double> x = Ramp(1000, 0.0, 0.1), y1 = Wave(1000, 8.0, 0.0), y2 = Wave(1000, 3.0, -5.0);
    ZTwoDimensionDataRender *r1 = AddRenderer(x, y1), *r2 = AddRenderer(x, y2);
    r1->SetDataRenderAggregator(&a);
    r2->SetDataRenderAggregator(&b);

    const QPointF scene(mX->ValueToPixel(40.0), mY->ValueToPixel(-4.0));
    aggregator.RequestFindNearestPoint(scene, &requester, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mNearestAnswers > 0; }));
    ZManagedDataRenderer *m2 = b.FindActive(r2);
    const double sx = m2->GetSearchValue().x, sy = m2->GetSearchValue().y, scale = m2->GetSearchScales().y;

    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], '<f8')
sx, sy, s = map(float, sys.argv[4:7])
for f in sys.argv[2:4]:
    y = np.fromfile(f, '<f8')
    print(int(np.argmin((x - sx) ** 2 + ((y - sy) * s) ** 2)))
)",
                          &out,
                          {WriteDoubles("x", x), WriteDoubles("y1", y1), WriteDoubles("y2", y2),
                           QString::number(sx, 'g', 17), QString::number(sy, 'g', 17),
                           QString::number(scale, 'g', 17)}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const auto cityBlock = [&](const QVector<double> &y, int i) {
        return int(std::abs(m2->GetSearchPoint().x() - mX->ValueToPixel(x[i])) +
                   std::abs(m2->GetSearchPoint().y() - mY->ValueToPixel(y[i])));
    };
    const int d1 = cityBlock(y1, lines[0].toInt()), d2 = cityBlock(y2, lines[1].toInt());
    ASSERT_NE(d1, d2);
    EXPECT_EQ(requester.mRenderer, d1 < d2 ? r1 : r2);
    EXPECT_EQ(requester.mIndex, d1 < d2 ? lines[0].toInt() : lines[1].toInt());
    EXPECT_EQ(requester.mDistance, std::min(d1, d2));

    // The same curve twice: equal distances, the first answer stays.
    ZTwoDimensionDataRender *twin = AddRenderer(x, y2);
    twin->SetDataRenderAggregator(&a);
    r1->SetShowRenderer(false);
    requester.mNearestAnswers = 0;
    aggregator.RequestFindNearestPoint(scene, &requester, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mNearestAnswers > 0; }));
    EXPECT_EQ(requester.mDistance, d2);
    EXPECT_TRUE(requester.mRenderer == r2 || requester.mRenderer == twin);
    // Restricted to one renderer, only that one is asked.
    requester.mNearestAnswers = 0;
    aggregator.RequestFindNearestPoint(scene, &requester, twin);
    ASSERT_TRUE(ProcessEventsUntil([&] { return requester.mNearestAnswers > 0; }));
    EXPECT_EQ(requester.mRenderer, twin);
}

namespace {

class RangeOwner : public IPlotAreaOwner {
public:
    bool GetAutoScaleFromZero() override { return mFromZero; }
    void PlotAreaDataRangeAvailable(bool available, QList<ZPhysicalQuantity> &independent,
                                    QList<ZPhysicalQuantity> &dependent, bool, int rationale) override {
        ++mRanges;
        mAvailable = available;
        mIndependent = independent;
        mDependent = dependent;
        mRationale = rationale;
    }
    bool mFromZero = false;
    int mRanges = 0, mRationale = -1;
    bool mAvailable = false;
    QList<ZPhysicalQuantity> mIndependent, mDependent;
};

class HighlightingPlotArea : public ZPlotArea {
public:
    using ZPlotArea::ZPlotArea;
    void OnNearestPointFound(int kind, ZTwoDimensionDataRender *renderer, const ZData::ZFindNearestPointEventArgs &,
                             int) override {
        mKinds << kind;
        mRenderer = renderer;
    }
    QList<int> mKinds;
    ZTwoDimensionDataRender *mRenderer = nullptr;
};

} // namespace

// The plot area's own aggregator: a plot area without render sets answers its owner at once with
// empty lists (rationale 1 only); the independent fit reads the last combined range and is one
// undo step; without a range it takes -6.6..66.6, or 0..66.6 from zero.
TEST_F(AggregatorTest, PlotAreaAnswersAndFitsItsIndependentAxis) {
    ZUndoStack::InitInstance(true);
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    RangeOwner owner;
    {
        ZPlotArea plotArea(nullptr, &owner);
        plotArea.resize(700, 450);
        ZRenderSetAggregator *aggregator = plotArea.GetRenderSetAggregator();
        ASSERT_NE(aggregator, nullptr);
        aggregator->RequestDataUnitMinimumsAndMaximums(3, &plotArea);
        EXPECT_EQ(owner.mRanges, 0) << "rationale 3 is not the owner's";
        aggregator->RequestDataUnitMinimumsAndMaximums(1, &plotArea);
        EXPECT_EQ(owner.mRanges, 1);
        EXPECT_TRUE(owner.mAvailable);
        EXPECT_TRUE(owner.mIndependent.isEmpty());

        ZLinearAxis *x = plotArea.GetIndependentAxis();
        x->SetUnitMinimumAndMaximumValues(1, 2);
        plotArea.UICommandToAdjustScalesToFitData(false, true);
        EXPECT_DOUBLE_EQ(x->GetUnitMinimum(), -6.6);
        EXPECT_DOUBLE_EQ(x->GetUnitMaximum(), 66.6);
        EXPECT_EQ(stack->count(), 1);
        owner.mFromZero = true;
        plotArea.UICommandToAdjustScalesToFitData(false, true);
        EXPECT_EQ(x->GetUnitMinimum(), 0.0);
        EXPECT_DOUBLE_EQ(x->GetUnitMaximum(), 66.6);
        owner.mFromZero = false;

        // A render set whose renderer spans 2.5..40 in x.
        RenderSet set;
        {
            ZTwoDimensionDataRenderAggregator a(aggregator, &set);
            ZTwoDimensionDataRender *r = AddRenderer(Ramp(76, 2.5, 0.5), Ramp(76, 0, 1));
            r->SetDataRenderAggregator(&a);
            aggregator->RequestDataUnitMinimumsAndMaximums(1, &plotArea);
            ASSERT_TRUE(ProcessEventsUntil([&] { return owner.mRanges > 1; }));
            EXPECT_EQ(owner.mIndependent[1].GetNumber(), 40.0);
            plotArea.UICommandToAdjustScalesToFitData(false, true);
            EXPECT_EQ(x->GetUnitMinimum(), 2.5);
            EXPECT_EQ(x->GetUnitMaximum(), 40.0);
            EXPECT_EQ(stack->count(), 3);
            stack->undo();
            EXPECT_EQ(x->GetUnitMinimum(), 0.0);
            EXPECT_DOUBLE_EQ(x->GetUnitMaximum(), 66.6);
            stack->redo();
            EXPECT_EQ(x->GetUnitMaximum(), 40.0);
            mRenderers.clear();
        }
        EXPECT_EQ(aggregator->GetEntryCount(), 0) << "a renderer aggregator that goes unregisters";
        stack->clear();
    }
    ZUndoStack::ExitInstance();

    double low = -3, high = -1;
    ZPlotArea::GetMinAndMaxForAutoScaleFromZero(low, high);
    EXPECT_EQ(high, 0.0);
    low = 2, high = 5;
    ZPlotArea::GetMinAndMaxForAutoScaleFromZero(low, high);
    EXPECT_EQ(low, 0.0);
    low = -2, high = 5;
    ZPlotArea::GetMinAndMaxForAutoScaleFromZero(low, high);
    EXPECT_EQ(low, -2.0);
    EXPECT_EQ(high, 5.0);
}

// The nearest-point answer highlights the renderer: over the point (kind 1) when the pointer is
// within 10 pixels of it, none (kind 0) farther away; the previously current renderer is reset.
TEST_F(AggregatorTest, NearestPointAnswerHighlightsTheRenderer) {
    mX->SetUnitMinimumAndMaximumValues(0, 100);
    mY->SetUnitMinimumAndMaximumValues(-10, 10);
    HighlightingPlotArea plotArea;
    RenderSet set;
    ZTwoDimensionDataRenderAggregator a(plotArea.GetRenderSetAggregator(), &set);
    ZTwoDimensionDataRender *first = AddRenderer({10, 20, 30}, {1, 2, 3});
    ZTwoDimensionDataRender *second = AddRenderer({10, 20, 30}, {-1, -2, -3});
    first->SetDataRenderAggregator(&a);
    second->SetDataRenderAggregator(&a);

    const QPointF near(mX->ValueToPixel(20) + 3, mY->ValueToPixel(2) - 2);
    plotArea.SetLastPointerPosition(near);
    plotArea.GetRenderSetAggregator()->RequestFindNearestPoint(near, &plotArea, first);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !plotArea.mKinds.isEmpty(); }));
    EXPECT_EQ(plotArea.GetCurrentRenderer(), first);
    EXPECT_EQ(plotArea.mKinds, QList<int>{1});
    EXPECT_EQ(first->GetHighlightMode(), 1);
    EXPECT_EQ(first->GetHighlightPixel(), QPointF(mX->ValueToPixel(20), mY->ValueToPixel(2)));

    const QPointF far(mX->ValueToPixel(20) + 40, mY->ValueToPixel(-2));
    plotArea.SetLastPointerPosition(far);
    plotArea.GetRenderSetAggregator()->RequestFindNearestPoint(far, &plotArea, second);
    ASSERT_TRUE(ProcessEventsUntil([&] { return plotArea.mKinds.size() > 1; }));
    EXPECT_EQ(plotArea.GetCurrentRenderer(), second);
    EXPECT_EQ(plotArea.mKinds.last(), 0);
    EXPECT_EQ(first->GetHighlightMode(), 0);
    EXPECT_EQ(second->GetHighlightMode(), 0);
    mRenderers.clear();
    EXPECT_EQ(plotArea.GetCurrentRenderer(), nullptr);
}
