// The spectrum line graph over a repository measurement with three runs: its structure and
// defaults, the operations pages call (tables), the renderer look-ups through the run legend, and
// its "LineGraph" element as Python reads it and as hostile documents open.
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/pages/ISpectrometerRunLegendListener.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "support/TestPaths.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The page display's run legend: the active run, its key and the selected runs' two lists, as set.
class FakeRunLegend : public ISpectrometerRunLegendListener {
public:
    void RunActivated(unsigned) override {}
    void RunSelectionChanged(const ExperimentUID &, const ExperimentUID &, unsigned, bool, bool) override {}
    void RunRenamed(const ExperimentUID &, const ExperimentUID &, unsigned) override {}
    void RunAdded(const ExperimentUID &, unsigned, const ExperimentUID &, unsigned) override {}
    bool GetActiveRunNumber(unsigned &run) override {
        run = mActiveRun;
        return mActiveRun != 0;
    }
    bool GetActiveRunKey(ExperimentUID &setId) override {
        setId = mSelected;
        return !mSelected.IsNull();
    }
    bool GetSelectedRuns(QList<ExperimentUID> &sourceIds, QList<ExperimentUID> &setIds) override {
        sourceIds = mSources;
        setIds = mSets;
        return mAnswer;
    }
    ExperimentUID mSelected;
    unsigned mActiveRun = 0;
    QList<ExperimentUID> mSources, mSets;
    bool mAnswer = true;
};

class FakePageInfo : public ISpectrometerPageInfo {
public:
    int GetPageType() override { return 1; }
    int GetTabType() override { return 2; }
    bool GetTitles(QString &page, QString &tab) override {
        page = QStringLiteral("Analyze Solution");
        tab = QStringLiteral("Fluorescence (500 nm)");
        return true;
    }
};

// Tokens the selector signals carried, in order.
QVector<ZDataToken> Tokens(const QSignalSpy &spy) {
    QVector<ZDataToken> out;
    for (const QList<QVariant> &call : spy)
        out << *static_cast<const ZDataToken *>(call.at(1).constData());
    return out;
}

class LineGraphFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        qRegisterMetaType<IDataSelector *>("IDataSelector*");
        qRegisterMetaType<ZDataToken>("ZDataToken&");
        ASSERT_TRUE(LoadProgramStrings());
    }
    void TearDown() override {
        mGraph.reset();
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // A page's main graph (axes shown, tab 0's Y range) or the small graph without axes.
    SpectrometerLineGraph *MakeGraph(bool showAxes = true, bool quickCalc = false,
                                     ISpectrometerPageInfo *info = nullptr) {
        mGraph.reset();
        mGraph = std::make_unique<SpectrometerLineGraph>(nullptr, &mLegend, info, showAxes, false, -0.1, 4.2,
                                                         quickCalc, 0);
        mGraph->resize(800, 500);
        return mGraph.get();
    }
    // A measurement with three runs (numbers 1, 2, 3) of three points each; the runs' tokens.
    QVector<ZDataToken> ThreeRuns() {
        const ZDataToken first = AddSeries({1, 2, 3}, {1, 2, 3});
        QVector<ZDataToken> runs{first};
        auto *owner = dynamic_cast<TestMeasurement *>(mRepository->GetDataMeasurement(first.GetDataSourceID()));
        for (int n = 2; owner && n <= 3; ++n) {
            const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            ZDataParameterManager::Instance()->CreateRunParameterSet(run);
            auto *set = new ZDataSet(run, unsigned(n), ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Cache(), Cache(), owner);
            owner->AddDataSetToList(set);
            Append(set, {1, 2, 3}, {n * 1.0, n * 2.0, n * 3.0});
            mSets.push_back(set);
            runs << ZDataToken(first.GetDataSourceID(), run, first.GetDataSourceType(), first.GetUnit());
        }
        for (int n = 0; n < runs.size(); ++n) {
            // Numbered and named as the recording names them, so a run is found by either.
            QVariant number(unsigned(n + 1)), name(QStringLiteral("Run %1").arg(n + 1));
            ZDataParameterManager *parameters = ZDataParameterManager::Instance();
            parameters->_SetRunParameterValue(runs[n].GetDataSetID(), ZData::DataParameter::RunNumber, number, true);
            parameters->_SetRunParameterValue(runs[n].GetDataSetID(), ZData::DataParameter::RunName, name, true);
        }
        return runs;
    }
    // The three runs on the graph, every one with its curve, as a page display puts them there.
    QVector<ZDataToken> ShowThreeRuns() {
        const QVector<ZDataToken> runs = ThreeRuns();
        mGraph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(2);
        mGraph->SetChangingMeasurements(true);
        mGraph->SetMeasurementPair(mRepository->GetTimeDataToken(), runs[0].ToGeneralToken());
        mGraph->SetChangingMeasurements(false);
        // The legend's choice: every run shown.
        for (const ZDataToken &run : runs)
            mGraph->SetDataSetVisible(run.GetDataSourceID(), run.GetDataSetID(), true);
        return runs;
    }
    QVector<ZTwoDimensionDataRender *> Curves() const {
        QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
        mGraph->GetPlotArea()->GetCurrentDataRenderers(sets, false);
        QVector<ZTwoDimensionDataRender *> out;
        for (const auto &set : sets)
            for (const auto &entry : set)
                out << entry.GetDataRenderer();
        return out;
    }

    FakeRunLegend mLegend;
    std::unique_ptr<SpectrometerLineGraph> mGraph;
};

} // namespace

// A new graph: tab's Y range and the default X range (no spectrometer here), selectors that pick
// no measurement, the second axis absent, and a graph without axes locked against the mouse.
TEST_F(LineGraphFixture, StructureAndDefaults) {
    struct Case {
        bool showAxes;
        bool quickCalc;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "axes " << c.showAxes << " quick calculation " << c.quickCalc);
        SpectrometerLineGraph *graph = MakeGraph(c.showAxes, c.quickCalc);
        ASSERT_NE(graph->GetPlotArea(), nullptr);
        ASSERT_NE(graph->GetXAxis(), nullptr);
        ASSERT_NE(graph->GetYAxis(), nullptr);
        EXPECT_EQ(graph->GetPlotArea()->GetOwner(), graph);
        EXPECT_EQ(graph->GetPlotArea()->GetOwningGraph(), graph);
        EXPECT_EQ(graph->GetPlotArea()->GetShowAxes(), c.showAxes);
        EXPECT_EQ(graph->GetXAxis(), graph->GetPlotArea()->GetIndependentAxis());
        EXPECT_EQ(graph->GetYAxis(), graph->GetPlotArea()->GetDependentAxis(ZAxisUsage::NearSide, 0));
        EXPECT_EQ(graph->GetSecondAxis(), nullptr);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMinimum(), 350.0);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMaximum(), 1000.0);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMinimum(), -0.1);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMaximum(), 4.2);
        for (ZDataSelectorGraphicsItem *selector : {graph->GetXSelector(), graph->GetYSelector()}) {
            ASSERT_NE(selector, nullptr);
            EXPECT_TRUE(selector->GetUnitPickerEnabled());
            EXPECT_FALSE(selector->GetChannelPickerEnabled());
            EXPECT_TRUE(selector->GetPickingDisabled());
        }
        auto *plotArea = graph->GetPlotArea();
        for (auto axes : {IPlotAreaBehaviorControl::Dependent, IPlotAreaBehaviorControl::Independent}) {
            EXPECT_EQ(plotArea->GetTranslationLocked(axes), !c.showAxes);
            EXPECT_EQ(plotArea->GetScalingLocked(axes), !c.showAxes);
        }
        EXPECT_EQ(plotArea->GetDataArea()->GetScalingLockedForAxes(true, true), !c.showAxes);
        auto *yAxis = dynamic_cast<SpectrometerLinearAxis *>(graph->GetYAxis());
        ASSERT_NE(yAxis, nullptr);
        EXPECT_EQ(yAxis->GetQuickCalcButton() != nullptr, c.quickCalc);
        // The plot area fills the graph; the data area lies inside it.
        EXPECT_EQ(plotArea->geometry(), QRectF(0, 0, 800, 500));
        EXPECT_TRUE(QRectF(0, 0, 800, 500).contains(plotArea->GetDataArea()->geometry()));
        EXPECT_FALSE(graph->GetUniqueID().IsNull());
        EXPECT_EQ(graph->GetSelectionScopeIdentifier(), graph->GetUniqueID());
        EXPECT_FALSE(graph->IsShown());
        graph->SetHidden(false);
        EXPECT_TRUE(graph->IsOwnerShown());
    }
    // Two graphs never share an id; the page information is the page display's.
    const ExperimentUID first = mGraph->GetUniqueID();
    FakePageInfo info;
    MakeGraph(true, false, &info);
    EXPECT_NE(mGraph->GetUniqueID(), first);
    QString page, tab;
    EXPECT_EQ(mGraph->GetPageType(), 1);
    EXPECT_EQ(mGraph->GetTabType(), 2);
    EXPECT_TRUE(mGraph->GetTitles(page, tab));
    EXPECT_EQ(tab, QStringLiteral("Fluorescence (500 nm)"));
    // The plot area answers with its graph's page information.
    ISpectrometerPageInfo *plotAreaInfo = mGraph->GetPlotArea()->GetPageInfo();
    ASSERT_NE(plotAreaInfo, nullptr);
    EXPECT_EQ(plotAreaInfo->GetTabType(), 2);
    SpectrometerPlotArea alone(nullptr, nullptr, false);
    EXPECT_EQ(alone.GetPageInfo(), nullptr);
    MakeGraph();
    EXPECT_EQ(mGraph->GetPageType(), -1);
    EXPECT_EQ(mGraph->GetTabType(), -1);
    EXPECT_FALSE(mGraph->GetTitles(page, tab));
}

// Picking on the axes' selectors: each call changes only a selector whose state differs, and the
// menu indicator follows the measurement menu. On screen the indicator is a dark triangle where
// Python puts it from the selector's place, size and rotation, and nothing is there while unset.
TEST_F(LineGraphFixture, PickingDisabledShowsTheMenuIndicator) {
    SpectrometerLineGraph *graph = MakeGraph();
    ZDataSelectorGraphicsItem *x = graph->GetXSelector();
    ZDataSelectorGraphicsItem *y = graph->GetYSelector();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    const double plainWidth = y->size().width();
    struct Case {
        bool xDisabled, yDisabled;
        bool xIndicator, yIndicator;
    } cases[] = {{true, false, false, true}, {true, false, false, true}, {false, true, true, false},
                 {true, true, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.xDisabled << " y " << c.yDisabled);
        graph->SetAxisMeasurementPickingDisabled(c.xDisabled, c.yDisabled);
        EXPECT_EQ(x->GetPickingDisabled(), c.xDisabled);
        EXPECT_EQ(y->GetPickingDisabled(), c.yDisabled);
        EXPECT_EQ(x->GetChannelPickerEnabled(), !c.xDisabled);
        EXPECT_EQ(y->GetChannelPickerEnabled(), !c.yDisabled);
        EXPECT_EQ(x->GetMenuIndicatorVisible(), c.xIndicator);
        EXPECT_EQ(y->GetMenuIndicatorVisible(), c.yIndicator);
        EXPECT_EQ(y->GetMenuIndicatorRect().isEmpty(), !c.yIndicator);
    }
    // The time page's choice: the Y label grows by the indicator's room.
    graph->SetAxisMeasurementPickingDisabled(true, false);
    EXPECT_DOUBLE_EQ(y->size().width(), plainWidth + ZDataSelectorGraphicsItem::MenuIndicatorRoom);

    QGraphicsScene scene(0, 0, 800, 500);
    scene.addItem(graph);
    graph->SetYAxisCustomName(QStringLiteral("Absorbance"));
    // Two measurements to switch between: a title that acts, whose triangle is dark (one with
    // nothing to switch to is drawn greyed).
    graph->GetAxisDataSelector(true)->SetTokenPair(AddSeries({1, 2, 3}, {1, 2, 3}), AddSeries({1, 2, 3}, {2, 3, 4}));
    const auto render = [&](const QString &name) {
        QImage image(800, 500, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    // The Y selector's origin in the scene, its size and rotation; Python places the triangle.
    const QPointF origin = y->mapToScene(QPointF(0, 0));
    const QString place = QStringLiteral("%1,%2,%3,%4,%5")
                              .arg(origin.x(), 0, 'g', 17)
                              .arg(origin.y(), 0, 'g', 17)
                              .arg(y->size().width(), 0, 'g', 17)
                              .arg(y->size().height(), 0, 'g', 17)
                              .arg(y->rotation(), 0, 'g', 17);
    const QString with = render(QStringLiteral("selector_menu_indicator.png"));
    graph->SetAxisMeasurementPickingDisabled(true, true);
    const QString without = render(QStringLiteral("selector_menu_indicator_off.png"));
    scene.removeItem(graph);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, math
import numpy as np
from PIL import Image
ox, oy, w, h, r = [float(v) for v in sys.argv[3].split(',')]
a = math.radians(r)
# The triangle, 6 wide and 4 high with its top 2 above the label's middle, starts 1 into the
# label's last 10; a point inside it near the top, in scene pixels.
lx, ly = w - 10 + 1 + 3, h / 2 - 1
cx, cy = ox + lx * math.cos(a) - ly * math.sin(a), oy + lx * math.sin(a) + ly * math.cos(a)
def grey(path):
    return np.asarray(Image.open(path).convert('L')).astype(int)[int(math.floor(cy)), int(math.floor(cx))]
on, off = grey(sys.argv[1]), grey(sys.argv[2])
print('ok' if on < 100 and off > 200 else 'bad %d %d at %.1f %.1f' % (on, off, cx, cy))
)"),
                          &out, {with, without, place}));
    EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
}

// Y-axis measurements: what the selector is asked to remove and add, and which token stays the
// graph's dependent one.
TEST_F(LineGraphFixture, YAxisMeasurementsTable) {
    MakeGraph();
    const QVector<ZDataToken> runs = ThreeRuns();
    const ZDataToken a = runs[0], b = runs[1], c = runs[2];
    struct Case {
        const char *what;
        ZDataToken before;
        QVector<ZDataToken> tokens;
        bool replace;
        QVector<ZDataToken> removed, added;
        ZDataToken after;
    } cases[] = {
        {"empty with replace: removed, kept", a, {}, true, {a}, {}, a},
        {"empty without replace: nothing", a, {}, false, {}, {}, a},
        {"dependent among the new: kept", b, {a, b}, false, {}, {a, b}, b},
        {"dependent not among the new: the first", c, {a, b}, true, {c}, {a, b}, a},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        mGraph->OnDependentMeasurementRestored(k.before);
        QSignalSpy removed(mGraph->GetYSelector(), &ZDataSelectorGraphicsItem::UserRequestRemoveMeasurement);
        QSignalSpy added(mGraph->GetYSelector(), &ZDataSelectorGraphicsItem::UserRequestAddMeasurement);
        mGraph->SetYAxisMeasurements(k.tokens, k.replace);
        EXPECT_EQ(Tokens(removed), k.removed);
        EXPECT_EQ(Tokens(added), k.added);
        EXPECT_EQ(mGraph->GetDependentToken(), k.after);
    }
    // One measurement: the empty token is never removed, anything else is replaced.
    mGraph->OnDependentMeasurementRestored(ZDataToken::EMPTY_TOKEN);
    QSignalSpy removed(mGraph->GetYSelector(), &ZDataSelectorGraphicsItem::UserRequestRemoveMeasurement);
    QSignalSpy added(mGraph->GetYSelector(), &ZDataSelectorGraphicsItem::UserRequestAddMeasurement);
    mGraph->SetYAxisMeasurement(a);
    mGraph->SetYAxisMeasurement(b);
    EXPECT_EQ(Tokens(removed), QVector<ZDataToken>{a});
    EXPECT_EQ(Tokens(added), (QVector<ZDataToken>{a, b}));
    EXPECT_EQ(mGraph->GetDependentToken(), b);
    // The page display's replacement goes through only while the graph changes its measurements.
    mGraph->SetDependentMeasurement(c);
    EXPECT_EQ(mGraph->GetDependentToken(), b);
    mGraph->SetChangingMeasurements(true);
    mGraph->SetDependentMeasurement(c);
    EXPECT_EQ(mGraph->GetDependentToken(), c);
}

// Scale to fit: every request reaches the plot area's aggregator, whose combined range comes back
// to the graph, until the graph is made an inset; from then on no operation asks, also after
// inset mode is switched off again.
TEST_F(LineGraphFixture, SpectrumGraphModeSuppressesRangeRequestsForGood) {
    class CountingGraph : public SpectrometerLineGraph {
    public:
        using SpectrometerLineGraph::SpectrometerLineGraph;
        void PlotAreaDataRangeAvailable(bool, QList<ZPhysicalQuantity> &, QList<ZPhysicalQuantity> &, bool,
                                        int rationale) override {
            mRanges << rationale;
        }
        QVector<int> mRanges;
    };
    const QVector<ZDataToken> runs = ThreeRuns();
    using Operation = std::function<void(SpectrometerLineGraph &)>;
    const struct {
        const char *what;
        Operation operation;
    } operations[] = {{"scale to fit", [](SpectrometerLineGraph &g) { g.RequestScaleToFitData(); }},
                      {"measurements", [&](SpectrometerLineGraph &g) { g.SetYAxisMeasurements({runs[0]}, false); }},
                      {"one measurement", [&](SpectrometerLineGraph &g) { g.SetYAxisMeasurement(runs[1]); }}};
    for (const auto &o : operations) {
        for (bool inset : {false, true}) {
            SCOPED_TRACE(testing::Message() << o.what << (inset ? " after inset mode" : ""));
            CountingGraph graph(nullptr, &mLegend, nullptr, true, false, -0.1, 4.2, false, 0);
            if (inset) {
                graph.SetSpectrumGraphMode(true);
                EXPECT_TRUE(graph.IsInsetMode());
                graph.SetSpectrumGraphMode(false);
                EXPECT_FALSE(graph.IsInsetMode());
                EXPECT_TRUE(graph.IsScaleToFitSuppressed());
                EXPECT_TRUE(graph.flags() & QGraphicsItem::ItemIsMovable);
            }
            ZRenderSetAggregator *aggregator = graph.GetPlotArea()->GetRenderSetAggregator();
            ASSERT_NE(aggregator, nullptr);
            ASSERT_EQ(aggregator->GetOutstandingStatistics(), 0);
            o.operation(graph);
            // A request waits for every render set's answer, or has come back to the graph.
            const bool requested = aggregator->GetOutstandingStatistics() == aggregator->GetEntryCount() ||
                                   !graph.mRanges.isEmpty();
            EXPECT_EQ(requested, !inset);
            EXPECT_GT(aggregator->GetEntryCount(), 0);
        }
    }
}

// The Concentration graph fits its axes to what it draws with a border of ten pixels, so a fit at
// another width gives another range. Opened from a document at another width (as a page not shown
// yet is), it keeps the range it was saved with while that shows its data; Scale to Fit fits anew.
TEST_F(LineGraphFixture, OpenedConcentrationGraphKeepsItsRange) {
    class AnsweringGraph : public SpectrometerLineGraph {
    public:
        using SpectrometerLineGraph::SpectrometerLineGraph;
        void PlotAreaDataRangeAvailable(bool available, QList<ZPhysicalQuantity> &independent,
                                        QList<ZPhysicalQuantity> &dependent, bool complete, int rationale) override {
            SpectrometerLineGraph::PlotAreaDataRangeAvailable(available, independent, dependent, complete, rationale);
            mAnswers += complete ? 1 : 0;
        }
        int mAnswers = 0;
    };
    const auto make = [this](double width) {
        mGraph.reset();
        auto *graph = new AnsweringGraph(nullptr, &mLegend, nullptr, true, true, -0.1, 4.2, false, 0);
        mGraph.reset(graph);
        graph->resize(width, 500);
        return graph;
    };
    // Asks for the data's range and waits for the answer.
    const auto fitted = [this](AnsweringGraph *graph, bool asked) {
        const int before = graph->mAnswers;
        if (asked)
            graph->ScaleToFitAsked();
        else
            graph->RequestScaleToFitData();
        return ProcessEventsUntil([&] { return graph->mAnswers > before; });
    };
    const auto range = [this] {
        return QVector<double>{mGraph->GetXAxis()->GetUnitMinimum(), mGraph->GetXAxis()->GetUnitMaximum(),
                               mGraph->GetYAxis()->GetUnitMinimum(), mGraph->GetYAxis()->GetUnitMaximum()};
    };
    AnsweringGraph *graph = make(800);
    ShowThreeRuns();
    ASSERT_TRUE(fitted(graph, false));
    const QVector<double> saved = range();
    // The three runs' points, 1 to 3 across and 1 to 9 up, with room round them.
    ASSERT_LT(saved[0], 1.0);
    ASSERT_GT(saved[1], 3.0);
    ASSERT_LT(saved[1] - saved[0], 3.0);
    QDomDocument document;
    QDomElement display = document.createElement(QStringLiteral("PageDisplay"));
    document.appendChild(display);
    mGraph->Save(display);

    // The page builds its graph and shows the runs; then the document opens.
    graph = make(600);
    ShowThreeRuns();
    ASSERT_TRUE(fitted(graph, false));
    mGraph->Open(display);
    ASSERT_TRUE(fitted(graph, false));
    EXPECT_EQ(range(), saved);
    ASSERT_TRUE(fitted(graph, true));
    EXPECT_NE(range()[0], saved[0]) << "Scale to Fit fits at the graph's own width";
    EXPECT_LT(range()[0], 1.0);
}

// The second axis: made once however often it is enabled, named "Transmittance" while no
// measurement is kept for it, gone when disabled; a kept measurement is requested instead.
TEST_F(LineGraphFixture, SecondAxisOnceAndItsName) {
    MakeGraph();
    const QVector<ZDataToken> runs = ThreeRuns();
    mGraph->SetSecondAxisEnabled(true);
    ZLinearAxis *second = mGraph->GetSecondAxis();
    ASSERT_NE(second, nullptr);
    mGraph->SetSecondAxisEnabled(true);
    EXPECT_EQ(mGraph->GetSecondAxis(), second);
    EXPECT_TRUE(mGraph->IsSecondAxisEnabled());
    EXPECT_EQ(mGraph->GetPlotArea()->GetFarSideDependentAxes().size(), 1);
    EXPECT_EQ(mGraph->GetPlotArea()->GetDependentAxis(ZAxisUsage::FarSide, 0), second);
    ZDataSelectorGraphicsItem *selector = second->GetMeasurementSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->GetNamingConvention(), ZData::NamingConventionID::Enum(5));
    EXPECT_EQ(selector->GetCustomName(), QStringLiteral("Transmittance"));
    EXPECT_TRUE(selector->GetPickingDisabled());
    // Its curves are drawn thin; it starts at 0 to 100.
    EXPECT_DOUBLE_EQ(second->GetUnitMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(second->GetUnitMaximum(), 100.0);
    ASSERT_EQ(mGraph->GetPlotArea()->GetRenderSets().size(), 2);
    auto *secondSet = dynamic_cast<SpectrometerRenderSet *>(mGraph->GetPlotArea()->GetRenderSets().last());
    ASSERT_NE(secondSet, nullptr);
    EXPECT_EQ(secondSet->GetDependentAxis(), second);
    EXPECT_TRUE(secondSet->GetThinLines());
    auto *firstSet = dynamic_cast<SpectrometerRenderSet *>(mGraph->GetPlotArea()->GetRenderSets().first());
    ASSERT_NE(firstSet, nullptr);
    EXPECT_FALSE(firstSet->GetThinLines());
    // The second axis takes room on the far side of the data area.
    const QRectF dataArea = mGraph->GetPlotArea()->GetDataArea()->geometry();
    EXPECT_GE(second->geometry().left(), dataArea.right());

    mGraph->SetSecondAxisEnabled(false);
    EXPECT_EQ(mGraph->GetSecondAxis(), nullptr);
    EXPECT_TRUE(mGraph->GetPlotArea()->GetFarSideDependentAxes().isEmpty());
    EXPECT_EQ(mGraph->GetPlotArea()->GetRenderSets().size(), 1);
    mGraph->SetSecondAxisEnabled(false);  // nothing left to remove

    // Kept while the axis is away; requested when it comes.
    mGraph->SetSecondAxisMeasurement(runs[1].ToGeneralToken());
    EXPECT_EQ(mGraph->GetSecondAxisToken(), runs[1].ToGeneralToken());
    mGraph->SetSecondAxisEnabled(true);
    ASSERT_NE(mGraph->GetSecondAxis(), nullptr);
    EXPECT_NE(mGraph->GetSecondAxis()->GetMeasurementSelector()->GetNamingConvention(),
              ZData::NamingConventionID::Enum(5));
    EXPECT_EQ(mGraph->GetSecondAxis()->GetDataToken().GetDataSourceID(), runs[1].GetDataSourceID());
}

// The reference spectrum reaches the plot area only when it changes; clearing a graph that has
// none leaves the plot area alone.
TEST_F(LineGraphFixture, ReferenceSpectrumOnlyOnChange) {
    MakeGraph();
    const QVector<ZDataToken> runs = ThreeRuns();
    mGraph->ClearReferenceSpectrum();
    EXPECT_EQ(mGraph->GetPlotArea()->GetOverlay(), nullptr);
    mGraph->SetReferenceSpectrum(runs[2]);
    SpecMultiValueRenderer *overlay = mGraph->GetPlotArea()->GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(mGraph->GetReferenceSpectrumToken(), runs[2]);
    mGraph->ClearReferenceSpectrum();
    EXPECT_EQ(mGraph->GetReferenceSpectrumToken(), ZDataToken::EMPTY_TOKEN);
    EXPECT_FALSE(overlay->isVisible());
}

// The Y axis's quick calculation: true for 1..7, the type given back in any case; a reapplied
// choice goes through the axis again.
TEST_F(LineGraphFixture, QuickCalculationOnTheYAxis) {
    MakeGraph(true, true);
    auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mGraph->GetYAxis());
    ASSERT_NE(axis, nullptr);
    struct Case {
        int type;
        bool answer;
    } cases[] = {{0, false}, {4, true}, {7, true}, {8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        axis->SlotChooseQuickCalc(ZData::QuickCalcType::Enum(c.type));
        unsigned type = 99;
        EXPECT_EQ(mGraph->GetYAxisQuickCalcType(type), c.answer);
        EXPECT_EQ(type, unsigned(c.type));
        QSignalSpy chosen(axis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis);
        mGraph->ReapplyYAxisQuickCalc();
        EXPECT_EQ(chosen.count(), c.type > 0 ? 1 : 0);
    }
}

// Showing data sets and finding curves: a null id refreshes the tools and answers false; curves by
// data set, the first shown one, and the legend's selected run.
TEST_F(LineGraphFixture, ShowDataSetAndRendererLookups) {
    MakeGraph();
    EXPECT_FALSE(mGraph->ShowDataSet(ExperimentUID()));
    const QVector<ZDataToken> runs = ShowThreeRuns();
    const QVector<ZTwoDimensionDataRender *> curves = Curves();
    ASSERT_EQ(curves.size(), 3);
    ExperimentUID source;
    ASSERT_TRUE(mGraph->GetAxisMeasurementID(true, source));
    EXPECT_EQ(source, runs[0].GetDataSourceID());
    EXPECT_EQ(mGraph->GetAxisDataToken(true).GetDataSourceID(), source);
    EXPECT_NE(mGraph->GetAxisDataSelector(true), nullptr);

    struct Case {
        const char *what;
        ExperimentUID id;
        int curve;  // index into curves; -1 none
    } cases[] = {
        {"run 2 by its id", runs[1].GetDataSetID(), 1},
        {"run 3 by its id", runs[2].GetDataSetID(), 2},
        {"null id: the first shown", ExperimentUID(), 0},
        {"an id of no run", ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mGraph->GetRendererForDataSet(c.id), c.curve < 0 ? nullptr : curves[c.curve]);
    }
    curves[0]->SetShowRenderer(false);
    EXPECT_EQ(mGraph->GetRendererForDataSet(ExperimentUID()), curves[1]) << "a hidden curve is passed over";

    mLegend.mSelected = ExperimentUID();
    EXPECT_EQ(mGraph->GetCurrentRunRenderer(), nullptr) << "nothing selected";
    mLegend.mSelected = runs[2].GetDataSetID();
    EXPECT_EQ(mGraph->GetCurrentRunRenderer(), curves[2]);
    EXPECT_EQ(mGraph->GetCurrentRunRendererAt(1), nullptr) << "one curve per run";
    mGraph->SetRendererSmoothingSpan(9);
    EXPECT_EQ(curves[2]->GetDataSmoothingSpan(), 9);
    EXPECT_NE(curves[1]->GetDataSmoothingSpan(), 9);

    // A run the plot area shows itself: false; a null id: the tools are refreshed, false.
    EXPECT_FALSE(mGraph->ShowDataSet(runs[0].GetDataSetID()));
    EXPECT_TRUE(curves[0]->GetShowRenderer());
    EXPECT_FALSE(mGraph->ShowDataSet(ExperimentUID()));
}

// The legend's selected runs as list items; lists of different lengths give the pairs both hold,
// unknown measurements and data sets are passed over, a legend that cannot answer gives false.
TEST_F(LineGraphFixture, AvailableDataSetsFromTheLegend) {
    MakeGraph();
    const QVector<ZDataToken> runs = ThreeRuns();
    const ExperimentUID source = runs[0].GetDataSourceID();
    const ExperimentUID stranger = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    struct Case {
        const char *what;
        QList<ExperimentUID> sources, sets;
        bool answer;
        QVector<int> runNumbers;
        bool result;
    } cases[] = {
        {"three runs", {source, source, source}, {runs[0].GetDataSetID(), runs[1].GetDataSetID(), runs[2].GetDataSetID()}, true, {1, 2, 3}, true},
        {"more sources than sets", {source, source, source}, {runs[2].GetDataSetID(), runs[0].GetDataSetID()}, true, {3, 1}, true},
        {"more sets than sources", {source}, {runs[1].GetDataSetID(), runs[2].GetDataSetID()}, true, {2}, true},
        {"unknown measurement and set", {stranger, source}, {runs[0].GetDataSetID(), stranger}, true, {}, false},
        {"the legend cannot answer", {source}, {runs[0].GetDataSetID()}, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mLegend.mSources = c.sources;
        mLegend.mSets = c.sets;
        mLegend.mAnswer = c.answer;
        QVector<ZAvailableDataSetListItem> items;
        EXPECT_EQ(mGraph->GetAvailableDataSets(items), c.result);
        QVector<int> numbers;
        for (const ZAvailableDataSetListItem &item : items) {
            numbers << item.GetGroupNumber();
            EXPECT_EQ(item.GetDataGroup(), 1);
        }
        EXPECT_EQ(numbers, c.runNumbers);
        // The plot area asks its graph, starting from an empty list.
        QVector<ZAvailableDataSetListItem> fromPlotArea{ZAvailableDataSetListItem(1, 99, ExperimentUID(), QString())};
        EXPECT_EQ(mGraph->GetPlotArea()->GetAvailableDataSets(fromPlotArea), c.result);
        EXPECT_EQ(fromPlotArea.size(), items.size());
        for (int i = 0; i < std::min(items.size(), fromPlotArea.size()); ++i)
            EXPECT_EQ(fromPlotArea[i].GetGroupNumber(), items[i].GetGroupNumber());
    }
    SpectrometerPlotArea alone(nullptr, nullptr, false);
    QVector<ZAvailableDataSetListItem> left{ZAvailableDataSetListItem(1, 99, ExperimentUID(), QString())};
    EXPECT_FALSE(alone.GetAvailableDataSets(left)) << "a plot area without a graph";
    EXPECT_TRUE(left.isEmpty());
    SpectrometerLineGraph orphan(nullptr, nullptr, nullptr, true, false, -0.1, 4.2, false, 0);
    QVector<ZAvailableDataSetListItem> items;
    EXPECT_FALSE(orphan.GetAvailableDataSets(items)) << "no legend";
}

// A render set's new dependent measurement first takes the run the legend has active: that run's
// curves are the active ones. A legend that names no run, or no key for it, changes nothing.
TEST_F(LineGraphFixture, MeasurementChangeTakesTheLegendsActiveRun) {
    MakeGraph();
    const QVector<ZDataToken> runs = ShowThreeRuns();
    SpectrometerPlotArea *plotArea = mGraph->GetPlotArea();
    ASSERT_FALSE(plotArea->GetRenderSets().isEmpty());
    ZRenderSet *set = plotArea->GetRenderSets().first();
    ASSERT_EQ(Curves().size(), 3);
    struct Case {
        const char *what;
        unsigned activeRun;
        int key;  // index of the run whose set id the legend gives; -1 none
        QVector<bool> active;
    } cases[] = {
        {"run 2 active", 2, 1, {false, true, false}},
        {"run 3 active", 3, 2, {false, false, true}},
        {"no active run", 0, 1, {true, true, true}},
        {"a run without its key", 2, -1, {true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plotArea->SetAllRenderersActive(true);
        mLegend.mActiveRun = c.activeRun;
        mLegend.mSelected = c.key < 0 ? ExperimentUID() : runs[c.key].GetDataSetID();
        plotArea->RenderSetHasChangeDependentAxisMeasurement(*set, runs[0].ToGeneralToken());
        QVector<bool> active(3, false);
        for (ZTwoDimensionDataRender *curve : Curves())
            for (int n = 0; n < 3; ++n)
                if (curve->GetDataTokenForDisplayedDataSource().GetDataSetID() == runs[n].GetDataSetID())
                    active[n] = curve->GetActive();
        EXPECT_EQ(active, c.active);
    }
}

// The "LineGraph" element as Python's xml.etree reads it: the two flags, the plot area's element,
// and "SupportsInvisibleCurveFits" on the page display's element only when set.
TEST_F(LineGraphFixture, SavedElementReadByPython) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // inset: an inset graph with a wavelength marker at 520, which the plot area keeps in its element.
    struct Case {
        bool second, spectrum, fits, inset;
    } cases[] = {{true, true, true, false}, {false, false, false, false}, {false, true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.second << c.spectrum << c.fits << c.inset);
        MakeGraph();
        if (c.inset) {
            mGraph->SetSpectrumGraphMode(true);
            mGraph->SetWavelengthMarker(520.0);
        }
        mGraph->SetSecondAxisEnabled(c.second);
        mGraph->SetDrawVisibleSpectrum(c.spectrum);
        mGraph->SetSupportsInvisibleCurveFits(c.fits);
        QDomDocument document;
        QDomElement display = document.createElement(QStringLiteral("PageDisplay"));
        document.appendChild(display);
        mGraph->Save(display);
        const QString path = dir.filePath(QStringLiteral("graph.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
        file.close();
        QByteArray output;
        const bool ran = RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
graphs = root.findall('LineGraph')
assert len(graphs) == 1, graphs
g = graphs[0]
p = g.find('LineGraphPlotAreaElement')
print(root.tag, root.get('SupportsInvisibleCurveFits'), g.get('SecondAxisEnabled'), g.get('DrawVisibileSpectrum'),
      [child.tag for child in g], g.get('SupportsInvisibleCurveFits'),
      p.find('ZPlotArea/ZTwoDimensionDataRenderBasicProperties') is not None,
      p.get('SpecSingleValueRendererVisible'), float(p.get('RendererWaveLengthValue', 'nan')))
)"),
                                   &output, {path});
        ASSERT_TRUE(ran) << output.toStdString();
        const QString want = QStringLiteral("PageDisplay %1 %2 %3 ['LineGraphPlotAreaElement'] None True %4")
                                 .arg(c.fits ? "TRUE" : "None", c.second ? "TRUE" : "FALSE",
                                      c.spectrum ? "TRUE" : "FALSE", c.inset ? "TRUE 520.0" : "None nan");
        EXPECT_EQ(QString::fromUtf8(output).trimmed(), want);

        // And back: a fresh graph takes the flags and makes the second axis; an inset its marker.
        MakeGraph();
        if (c.inset)
            mGraph->SetSpectrumGraphMode(true);
        mGraph->Open(display);
        SpecSingleValueRenderer *marker = mGraph->GetPlotArea()->GetWavelengthMarker();
        EXPECT_EQ(marker != nullptr, c.inset);
        if (marker) {
            EXPECT_DOUBLE_EQ(ZData::RealNumber(marker->GetMarkerValue()), 520.0);
        }
        EXPECT_EQ(mGraph->IsSecondAxisEnabled(), c.second);
        EXPECT_EQ(mGraph->GetSecondAxis() != nullptr, c.second);
        EXPECT_EQ(mGraph->GetDrawVisibleSpectrum(), c.spectrum);
        EXPECT_EQ(mGraph->GetSupportsInvisibleCurveFits(), c.fits);
    }
}

// Hostile "LineGraph" elements open to a defined state: flags read only when they are booleans we
// write, the second axis exactly when the flag is set, unknown children ignored.
TEST_F(LineGraphFixture, HostileElementsOpenToADefinedState) {
    struct Case {
        const char *what;
        const char *xml;
        bool secondBefore;  // the graph's flag before opening
        bool second, spectrum;
    } cases[] = {
        {"no plot-area element", R"(<LineGraph SecondAxisEnabled="TRUE" DrawVisibileSpectrum="1"/>)", false, true, true},
        {"flag spelled yes", R"(<LineGraph SecondAxisEnabled="yes"><LineGraphPlotAreaElement/></LineGraph>)", true, false, false},
        {"flag missing keeps it (on)", R"(<LineGraph><LineGraphPlotAreaElement/></LineGraph>)", true, true, false},
        {"flag missing keeps it (off)", R"(<LineGraph/>)", false, false, false},
        {"unknown child", R"(<LineGraph SecondAxisEnabled="FALSE"><Stranger a="b"><LineGraph/></Stranger></LineGraph>)", true, false, false},
        {"no LineGraph at all", R"(<Other SecondAxisEnabled="TRUE"/>)", false, false, false},
        {"empty attribute", R"(<LineGraph SecondAxisEnabled="" DrawVisibileSpectrum=""/>)", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeGraph();
        mGraph->SetSecondAxisEnabled(c.secondBefore);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<PageDisplay>%1</PageDisplay>").arg(c.xml)));
        QDomElement display = document.documentElement();
        MessageCapture quiet;
        mGraph->Open(display);
        EXPECT_EQ(mGraph->IsSecondAxisEnabled(), c.second);
        EXPECT_EQ(mGraph->GetSecondAxis() != nullptr, c.second);
        EXPECT_EQ(mGraph->GetPlotArea()->GetFarSideDependentAxes().size(), c.second ? 1 : 0);
        EXPECT_EQ(mGraph->GetDrawVisibleSpectrum(), c.spectrum);
        EXPECT_FALSE(mGraph->GetSupportsInvisibleCurveFits());
        // Still a working graph.
        mGraph->resize(640, 400);
        EXPECT_EQ(mGraph->GetPlotArea()->geometry(), QRectF(0, 0, 640, 400));
    }
}
