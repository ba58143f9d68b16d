// The page display: its contents and layout per page and size, the inset's rectangle and position,
// what it does for its run legend, its page state and its "PageDisplay" elements.
#include "app/pages/PageDisplayTestSupport.h"

#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/IExtendedDataSelector.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/pages/SpectrometerTable.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "data/bundles/IDataBundle2D.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QDomDocument>
#include <QGraphicsTextItem>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

using PageDisplay = PageDisplayFixture;

// Lays each page out from the view's size, the scale factor and the legend height, and compares
// the view's rectangles (scene coordinates) with it.
const char *const LayoutCheck = R"(
import json, sys
cases = json.load(open(sys.argv[1]))
problems = []
def near(a, b):
    return all(abs(x - y) <= 0.5 for x, y in zip(a, b))
def check(case, name, want):
    got = case[name]
    if not near(got, want):
        problems.append('page %d %gx%g %s: %s, want %s' % (case['page'], case['W'], case['H'], name, got, want))
def inside(rect, bounds):
    x, y, w, h = rect
    bx, by, bw, bh = bounds
    if x < bx: x = bx
    if x + w > bx + bw:
        x = bx + bw - w
        if x < bx: w -= bx - x; x = bx
    if y < by: y = by
    if y + h > by + bh:
        y = by + bh - h
        if y < by: h -= by - y; y = by
    return [x, y, max(w, 0), max(h, 0)]
for case in cases:
    W, H = case['W'], case['H']
    want = (800 if case['widgetW'] < 200 else case['widgetW'], 600 if case['widgetH'] < 100 else case['widgetH'])
    if (W, H) != want: problems.append('view size %s, want %s' % ((W, H), want))
    s, L = case['scale'], case['legend']
    x0, y0, w0, h0 = case['layout'][0]
    check(case, 'main', [x0 * W, y0 * H + L, w0 * W, h0 * H - L])
    if L > 0:
        check(case, 'runLegend', [x0 * W, y0 * H, w0 * W, L])
    if 'inset' in case:
        dx, dy, dw, dh = case['dataArea']
        if 'before' in case:
            # Resized: the inset keeps its place in the graph holding it (fractions of the graph's
            # size, as the document keeps it) and its size in the scene, inside the graph.
            bx, by, bw, bh = case['before']
            px, py = case['place']
            check(case, 'inset', inside([dx + px * dw, dy + py * dh, bw * W, bh * H], case['dataArea']))
        else:
            fx, fy, fw, fh = case['liveScan']
            check(case, 'inset', inside([dx + fx * dw, dy + fy * dh, fw * dw, fh * dh], case['dataArea']))
    if 'unknowns' in case:
        M, Lb, G = 32 * s, 22 * s, 15 * s
        x1, y1, w1, h1 = [v * f for v, f in zip(case['layout'][1], (W, H, W, H))]
        x2, y2, w2, h2 = [v * f for v, f in zip(case['layout'][2], (W, H, W, H))]
        T = case['unknownsHeight']
        top = y2 + h2 - T - G
        label = top - Lb
        if label < H / 2:
            label, top = H / 2, H / 2 + Lb
            T = H - top
        check(case, 'unknownsLabelPos', [x2 + M, label])
        check(case, 'unknowns', [x2 + M, top, w2 - 2 * M, T])
        stop = int(y1)
        check(case, 'standardsLabelPos', [x1 + M, stop])
        check(case, 'standards', [x1 + M, stop + Lb, w1 - 2 * M, label - stop - Lb - G])
print('\n'.join(problems) if problems else 'ok %d' % len(cases))
)";

}  // namespace

// A small widget counts as 800 × 600; a held size stands in for the widget's while it is held.
TEST_F(PageDisplay, ViewSize) {
    struct Case { QSize widget; QSizeF want; };
    const Case cases[] = {{{1024, 768}, {1024, 768}}, {{150, 80}, {800, 600}}, {{199, 700}, {800, 700}},
                          {{640, 99}, {640, 600}}, {{200, 100}, {200, 100}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.widget.width() << "x" << c.widget.height());
        ApplicationView view(nullptr);
        view.resize(c.widget);
        EXPECT_EQ(view.GetViewSize(), c.want);
    }
    SpectrometerView *view = MakeView(0, 3, QSize(1024, 768));
    view->UpdateLayout(QSizeF(500, 300), true);
    EXPECT_EQ(view->GetMainGraph()->geometry(), QRectF(0, 40, 500, 260));
    EXPECT_EQ(view->GetViewSize(), QSizeF(1024, 768));  // released after the layout
    EXPECT_EQ(view->GetSceneRect(), QRectF(0, 0, 500, 300));
}

// The Analyze Light page's display: a legend listening to the view above one main graph, nothing
// else, placeholders in the page's terms and the page information of the view.
TEST_F(PageDisplay, AnalyzeLightContents) {
    SpectrometerView *view = MakeView(0, 3);
    ASSERT_NE(view->GetMainGraph(), nullptr);
    ASSERT_NE(view->GetRunLegend(), nullptr);
    EXPECT_EQ(view->GetLiveScanGraph(), nullptr);
    EXPECT_EQ(view->GetStandardsTable(), nullptr);
    EXPECT_EQ(view->GetUnknownsTable(), nullptr);
    EXPECT_EQ(view->GetPageType(), 0);
    EXPECT_EQ(view->GetTabType(), 3);
    EXPECT_EQ(view->GetMainGraph()->GetPageType(), 0);
    EXPECT_EQ(view->GetRunLegend()->geometry(), QRectF(0, 0, 1024, 40));
    EXPECT_EQ(view->GetMainGraph()->geometry(), QRectF(0, 40, 1024, 728));
    EXPECT_EQ(view->GetMainGraph()->scene(), view->GetScene());
    EXPECT_TRUE(view->GetMainGraph()->flags() & QGraphicsItem::ItemClipsChildrenToShape);
    EXPECT_TRUE(view->GetMainGraph()->GetDrawVisibleSpectrum());
    EXPECT_FALSE(view->IsLiveScanShown());
    // Tab 3's range and no quick calculation on a wavelength page.
    EXPECT_DOUBLE_EQ(view->GetMainGraph()->GetYAxis()->GetUnitMinimum(), -1.0);
    EXPECT_DOUBLE_EQ(view->GetMainGraph()->GetYAxis()->GetUnitMaximum(), 101.0);
    EXPECT_EQ(view->GetScene()->items().count(view->GetMainGraph()), 1);
    EXPECT_EQ(view->GetScene()->backgroundBrush().color(), QColor(230, 231, 232));
    // The tab's default Y ranges and the companion measurements the pages share.
    double low = 0, high = 0;
    EXPECT_TRUE(SpectrometerView::GetDefaultYRange(0, low, high));
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(-0.1, 4.2));
    EXPECT_TRUE(SpectrometerView::GetDefaultYRange(2, low, high));
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(-1.0, 101.0));
    EXPECT_FALSE(SpectrometerView::GetDefaultYRange(4, low, high));
    const int companions[][2] = {{1, 6}, {6, 1}, {2, 7}, {7, 2}, {3, 8}, {8, 3}, {4, 9}, {9, 4}, {5, 0}, {0, 5}, {12, 5}};
    for (const auto &pair : companions)
        EXPECT_EQ(SpectrometerView::GetCompanionMeasurementType(SpectrometerTypes::MeasurementType(pair[0])), pair[1])
            << pair[0];
}

// Every page at four sizes, and a resize afterwards: the view's rectangles against the layout
// Python computes from the size, the scale factor and the legend height.
TEST_F(PageDisplay, LayoutMatchesTheFormulas) {
    QJsonArray cases;
    const QSize sizes[] = {{1024, 768}, {1920, 1080}, {150, 80}, {640, 900}};
    const auto record = [&](SpectrometerView *view, int page, QSize widget, const QRectF &liveScan) {
        const QSizeF size = view->GetViewSize();
        QJsonObject c{{"page", page}, {"W", size.width()}, {"H", size.height()}, {"widgetW", widget.width()},
                      {"widgetH", widget.height()}, {"scale", mShell.mScale}, {"legend", view->GetLegendHeight()}};
        QJsonArray layout;
        for (const QRectF &r : view->GetLayout())
            layout.append(Rect(r));
        c["layout"] = layout;
        c["main"] = Rect(view->GetMainGraph()->geometry());
        if (view->GetRunLegend())
            c["runLegend"] = Rect(view->GetRunLegend()->geometry());
        if (view->GetUnknownsTable()) {
            double height = 0;
            view->GetUnknownsTable()->GetTableHeight(height);
            c["unknownsHeight"] = height;
            c["unknowns"] = Rect(view->GetUnknownsTable()->geometry());
            c["standards"] = Rect(view->GetStandardsTable()->geometry());
            c["unknownsLabelPos"] = QJsonArray{view->GetUnknownsLabel()->pos().x(), view->GetUnknownsLabel()->pos().y()};
            c["standardsLabelPos"] = QJsonArray{view->GetStandardsLabel()->pos().x(), view->GetStandardsLabel()->pos().y()};
        }
        if (view->GetLiveScanGraph()) {
            c["inset"] = Rect(SceneRect(view->GetLiveScanGraph()));
            c["dataArea"] = Rect(DataAreaRect(view->GetMainGraph()));
            c["liveScan"] = Rect(liveScan);
        }
        cases.append(c);
    };
    for (int scale : {1, 2}) {
        mShell.mScale = scale;
        for (int page : {0, 1, 2, 3}) {
            for (const QSize &size : sizes) {
                SCOPED_TRACE(testing::Message() << "page " << page << " " << size.width() << "x" << size.height());
                SpectrometerView *view = MakeView(page, page == 0 ? 3 : 0, size);
                ASSERT_EQ(view->GetViewSize(), QSizeF(size.width() < 200 || size.height() < 100 ? QSize(800, 600) : size));
                record(view, page, size, LayoutOf(page).liveScan);
                // Resized: the inset keeps its place in the graph as far as the graph allows.
                const QRectF before = view->GetLiveScanRect();
                const QStringList place = view->GetLiveScanPosition().split(QLatin1Char(','));
                view->resize(size.height(), size.width());
                QCoreApplication::processEvents();
                record(view, page, QSize(size.height(), size.width()), QRectF());
                if (view->GetLiveScanGraph()) {
                    QJsonObject last = cases.last().toObject();
                    last["before"] = Rect(before);
                    last["place"] = QJsonArray{place.value(0).toDouble(), place.value(1).toDouble()};
                    cases.replace(cases.size() - 1, last);
                }
            }
        }
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("page-display-layout.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(cases).toJson());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(LayoutCheck), &out, {path})) << out.toStdString();
    EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
}

// The inset's position as fractions of the graph holding it, as Python's float reads them; empty
// without inset. Positions the page manager reads from a document
// move it, never outside, each non-finite part ignored.
TEST_F(PageDisplay, LiveScanPosition) {
    EXPECT_EQ(MakeView(0, 3)->GetLiveScanPosition(), QString());
    SpectrometerView *view = MakeView(3, 0);
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    ASSERT_NE(inset, nullptr);
    QGraphicsWidget *holder = inset->parentWidget();
    ASSERT_NE(holder, nullptr);
    const QSizeF area = holder->size();
    QStringList lines;
    for (const QPointF &p : {QPointF(10, 20), QPointF(0, 0), QPointF(area.width() / 3, area.height() / 7)}) {
        inset->setPos(p);
        lines << QStringLiteral("%1;%2;%3;%4;%5")
                     .arg(view->GetLiveScanPosition())
                     .arg(p.x(), 0, 'g', 17).arg(area.width(), 0, 'g', 17)
                     .arg(p.y(), 0, 'g', 17).arg(area.height(), 0, 'g', 17);
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
bad = []
for line in sys.argv[1:]:
    text, px, w, py, h = line.split(';')
    x, y = text.split(',')
    if abs(float(x) - float(px) / float(w)) > 1e-12 or abs(float(y) - float(py) / float(h)) > 1e-12:
        bad.append(line)
print('bad %s' % bad if bad else 'ok')
)"), &out, lines)) << out.toStdString();
    EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();

    // Hostile positions: each part that is a finite number moves the inset; it stays inside.
    struct Case { const char *text; bool movesX, movesY; double x, y; };
    const Case cases[] = {{"0.5,0.25", true, true, 0.5, 0.25}, {"nan,0.2", false, true, 0, 0.2},
                          {"inf,0", false, true, 0, 0}, {"0.5", false, false, 0, 0}, {"1,2,3", false, false, 0, 0},
                          {"1e308,1e308", true, true, 1, 1}, {"-4,0.1", true, true, 0, 0.1}, {"x,y", false, false, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QPointF start(7, 9);
        inset->setPos(start);
        view->SetLiveScanPosition(QString::fromLatin1(c.text));
        const QRectF got = inset->geometry();
        const double wantX = c.movesX ? std::clamp(c.x * area.width(), 0.0, area.width() - got.width()) : start.x();
        const double wantY = c.movesY ? std::clamp(c.y * area.height(), 0.0, area.height() - got.height()) : start.y();
        EXPECT_NEAR(got.x(), wantX, 1e-9);
        EXPECT_NEAR(got.y(), wantY, 1e-9);
        EXPECT_GE(got.left(), -1e-9);
        EXPECT_GE(got.top(), -1e-9);
        EXPECT_LE(got.right(), area.width() + 1e-9);
        EXPECT_LE(got.bottom(), area.height() + 1e-9);
    }
    // An inset larger than its graph shrinks to it.
    view->SetLiveScanRect(QRectF(-1, -1, 5, 5));
    EXPECT_EQ(inset->geometry(), QRectF(QPointF(0, 0), area));

    // A place read from a document before the view has its size (a tab never shown) stays the
    // inset's place: the graph laid out at another size holds the inset there, a graph too small
    // for it holds it as far in as it can, and the place saved again is the one read.
    inset->resize(area.width() / 4, area.height() / 4);
    view->SetLiveScanPosition(QStringLiteral("0.539,0.3"));
    for (const QSize size : {QSize(1280, 900), QSize(400, 300), QSize(1024, 768)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        view->resize(size);
        QCoreApplication::processEvents();
        const QSizeF held = holder->size();
        EXPECT_NEAR(inset->pos().x(), std::min(0.539 * held.width(), held.width() - inset->size().width()), 1e-9);
        EXPECT_NEAR(inset->pos().y(), std::min(0.3 * held.height(), held.height() - inset->size().height()), 1e-9);
        EXPECT_EQ(view->GetLiveScanPosition().toStdString(), "0.539,0.3");
    }
    // Nor does a graph of no size lose it.
    holder->resize(0, 0);
    EXPECT_EQ(view->GetLiveScanPosition().toStdString(), "0.539,0.3");
}

// The display tools the view handles itself, and the state tools that do nothing twice.
TEST_F(PageDisplay, ToggledTools) {
    using namespace SpectrometerTypes;
    SpectrometerView *view = MakeView(3, 0);
    EXPECT_TRUE(view->IsDisplayToolToggled(3, LiveScanDisplayTool));
    view->SetDisplayToolToggled(3, LiveScanDisplayTool, true);  // unchanged
    EXPECT_TRUE(view->GetLiveScanGraph()->isVisible());
    view->SetDisplayToolToggled(3, LiveScanDisplayTool, false);
    EXPECT_FALSE(view->GetLiveScanGraph()->isVisible());
    EXPECT_FALSE(view->IsDisplayToolToggled(3, LiveScanDisplayTool));
    view->SetDisplayToolToggled(0, ComparisonDisplayTool, true);
    EXPECT_TRUE(view->GetRunLegend()->IsComparisonMode());
    EXPECT_TRUE(view->IsDisplayToolToggled(2, ComparisonDisplayTool));
    view->SetDisplayToolToggled(0, ColorSpectrumDisplayTool, true);
    EXPECT_TRUE(view->IsDisplayToolToggled(0, ColorSpectrumDisplayTool));
    view->SetDisplayToolToggled(0, ColorSpectrumDisplayTool, false);
    EXPECT_FALSE(view->IsDisplayToolToggled(0, ColorSpectrumDisplayTool));
    view->SetDisplayToolToggled(0, DualAxesDisplayTool, true);
    EXPECT_TRUE(view->IsDisplayToolToggled(0, DualAxesDisplayTool));
    EXPECT_FALSE(view->IsDisplayToolToggled(3, DualAxesDisplayTool));
    // Without an inset, the live-scan tool is never on.
    view = MakeView(0, 3);
    view->SetDisplayToolToggled(3, LiveScanDisplayTool, true);
    EXPECT_FALSE(view->IsDisplayToolToggled(3, LiveScanDisplayTool));
}

// Activation shows the graphs, deactivation hides them; the appearance's background only when the
// view uses it; recording repaints the legend and is kept.
TEST_F(PageDisplay, ActivationAndBackground) {
    SpectrometerView *view = MakeView(3, 0);
    view->Deactivate();
    EXPECT_FALSE(view->GetMainGraph()->IsShown());
    EXPECT_FALSE(view->GetLiveScanGraph()->IsShown());
    view->Activate(false);
    EXPECT_TRUE(view->GetMainGraph()->IsShown());
    EXPECT_TRUE(view->GetLiveScanGraph()->IsShown());
    EXPECT_EQ(view->GetScene()->backgroundBrush().color(), QColor(230, 231, 232));
    view->Activate(true);
    EXPECT_TRUE(view->UsesAppearanceBackground());
    EXPECT_EQ(view->GetScene()->backgroundBrush(), mAppearance->GetBackgroundBrush());
    view->SlotUpdateColorAppearance(false);
    EXPECT_EQ(view->GetScene()->backgroundBrush(), mAppearance->GetBackgroundBrush());
    view->Activate(false);
    view->SlotUpdateColorAppearance(true);  // printer friendly: the appearance's in any case
    EXPECT_EQ(view->GetScene()->backgroundBrush(), mAppearance->GetBackgroundBrush());
    view->SlotUpdateColorAppearance(false);
    EXPECT_EQ(view->GetScene()->backgroundBrush().color(), QColor(230, 231, 232));
    view->SetRecording(true);
    EXPECT_TRUE(view->IsRecording());
}

// What the view does on its run legend's reports, and what it answers for the legend and graphs.
TEST_F(PageDisplay, RunLegendReports) {
    SpectrometerView *view = MakeView(1, 0);
    QSignalSpy activated(view, &SpectrometerView::SignalRunActivated);
    QSignalSpy renamed(view, &SpectrometerView::SignalRunRenamed);
    view->RunActivated(2);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toUInt(), 2u);
    view->RunRenamed(ExperimentUID(), ExperimentUID(), 1);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(0).toUInt(), 1u);

    // Only a selected, active run other than 0 becomes the page's solution run.
    struct Case { unsigned run; bool selected, active; bool told; };
    const Case cases[] = {{2, true, true, true}, {2, true, false, false}, {2, false, true, false}, {0, true, true, false}};
    for (const Case &c : cases) {
        mDisplayOwner.mLog.clear();
        view->RunSelectionChanged(ExperimentUID(), ExperimentUID(), c.run, c.selected, c.active);
        EXPECT_EQ(mDisplayOwner.mLog, c.told ? QStringList{QStringLiteral("solution run 1 0 2")} : QStringList())
            << c.run << c.selected << c.active;
    }

    // On the Analyze Light page nothing goes to the page manager; the legend, listening to the
    // view, lists the page's new runs and answers for the active one.
    view = MakeView(0, 3);
    mDisplayOwner.mLog.clear();
    view->RunSelectionChanged(ExperimentUID(), ExperimentUID(), 2, true, true);
    EXPECT_TRUE(mDisplayOwner.mLog.isEmpty());
    ExperimentUID key;
    unsigned run = 0;
    EXPECT_FALSE(view->GetActiveRunKey(key));
    EXPECT_TRUE(view->SetContentDependentToken(0, ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(),
                                                             ZData::DataSourceType::SensorMeasurement,
                                                             ZData::UnitType::None)));
    EXPECT_EQ(view->GetRunLegend()->GetMeasurementID(), mMeasurement->GetDataSourceID());
    RecordRun(1, QStringLiteral("Run 1"));
    view->grab();
    const ExperimentUID second = RecordRun(2, QStringLiteral("Run 2"));
    view->grab();
    ASSERT_EQ(view->GetRunLegend()->GetItemCount(), 2);
    EXPECT_TRUE(view->GetActiveRunKey(key));
    EXPECT_EQ(key, second);
    EXPECT_TRUE(view->GetActiveRunNumber(run));
    EXPECT_EQ(run, 2u);
    QList<ExperimentUID> sources, sets;
    EXPECT_TRUE(view->GetSelectedRuns(sources, sets));
    EXPECT_TRUE(sets.contains(second));
    view->ActivateLegendRun(1);
    EXPECT_TRUE(view->GetActiveRunNumber(run));
    EXPECT_EQ(run, 1u);
}

// The Concentration page answers from its concentration run where other pages ask their legend.
TEST_F(PageDisplay, ConcentrationPageRunAnswers) {
    using namespace SpectrometerTypes;
    const ExperimentUID source = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ExperimentUID set = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const ZDataToken standard(source, set, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    mDisplayController.mRunTokens[qMakePair(int(TimeAbsorbanceMeasurement), 5u)] = standard;
    SpectrometerView *view = MakeView(2, 0);
    ASSERT_EQ(view->GetRunLegend(), nullptr);
    ExperimentUID key;
    unsigned run = 0;
    QList<ExperimentUID> sources, sets;
    EXPECT_FALSE(view->GetActiveRunKey(key));
    EXPECT_FALSE(view->GetActiveRunNumber(run));
    EXPECT_FALSE(view->GetSelectedRuns(sources, sets));
    view->SetConcentrationRun(0, 5);  // the display's solution run is 0
    EXPECT_TRUE(view->GetActiveRunKey(key));
    EXPECT_EQ(key, set);
    EXPECT_TRUE(view->GetActiveRunNumber(run));
    EXPECT_EQ(run, 5u);
    sources = {source};
    EXPECT_TRUE(view->GetSelectedRuns(sources, sets));
    EXPECT_EQ(sources, QList<ExperimentUID>{source});  // appended once
    EXPECT_EQ(sets, QList<ExperimentUID>{set});
    view->SetConcentrationRun(9, 6);  // another solution run's: ignored
    EXPECT_EQ(view->GetConcentrationRun(), 5u);
}

// A Time-page display whose graph shows a calculated concentration warns once when the new
// solution run has no slope and intercept, and takes the run all the same.
TEST_F(PageDisplay, TimePageWarnsOfMissingSlopeAndIntercept) {
    QStringList shown;
    SpectrometerWarningBox::sShow = [&](const QString &message) {
        shown << message;
        return 1;
    };
    SpectrometerView *view = MakeView(3, 0);
    // The page's concentration token, a calculated measurement.
    view->SetContentDependentToken(0, ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(),
                                                 ZData::DataSourceType::Calculation, ZData::UnitType::None));
    ASSERT_EQ(view->GetMainGraph()->GetDependentToken().GetDataSourceType(), ZData::DataSourceType::Calculation);
    mDisplayController.mSlopeSources[3] = 0;
    mDisplayController.mSlopeSources[4] = -1;
    struct Case { unsigned run; int warnings; };
    const Case cases[] = {{3, 0}, {3, 0}, {4, 1}, {4, 1}, {5, 2}, {3, 2}};
    for (const Case &c : cases) {
        view->SetSolutionRun(c.run, 0, false, true);
        EXPECT_EQ(view->GetSolutionRun(), c.run);
        EXPECT_EQ(shown.size(), c.warnings) << c.run;
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("The calculation used to derive the Concentration")));
    // A measured (not calculated) dependent axis never warns.
    view = MakeView(3, 0);
    view->SetSolutionRun(5, 0, false, true);
    EXPECT_EQ(shown.size(), 2);
    SpectrometerWarningBox::sShow = nullptr;

}

// The solution run's deletion: only the display's own run, back to 0 with the marker hidden.
TEST_F(PageDisplay, SolutionRunDeleted) {
    SpectrometerView *view = MakeView(3, 0);
    view->SetSolutionRun(4, 0, false, false);
    view->OnSolutionRunDeleted(5, false, true);
    EXPECT_EQ(view->GetSolutionRun(), 4u);
    view->OnSolutionRunDeleted(4, false, true);
    EXPECT_EQ(view->GetSolutionRun(), 0u);
}

// "PageDisplay" elements as Python reads them, and documents Python writes, each hostile element
// skipped and the rest opened.
TEST_F(PageDisplay, SaveAndOpenContents) {
    SpectrometerView *view = MakeView(1, 0);
    view->SlotWavelengthSpecified(QStringLiteral("532.5"));
    EXPECT_EQ(view->GetPresetWavelength(), QStringLiteral("532.5"));
    QDomDocument document;
    QDomElement page = document.createElement(QStringLiteral("Page"));
    document.appendChild(page);
    view->SaveContents(page);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
page = ET.fromstring(sys.argv[1])
displays = page.findall('PageDisplay')
print([d.get('PageDisplayType') for d in displays], [c.tag for c in displays[0]], page.get('PresetWavelength'))
)"), &out, {document.toString()})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("['0'] ['LineGraph'] 532.5"));

    // A Time page saves its inset after its main graph; no preset wavelength off the Solution page.
    view = MakeView(3, 0);
    view->SlotWavelengthSpecified(QStringLiteral("400"));
    QDomDocument time;
    QDomElement timePage = time.createElement(QStringLiteral("Page"));
    time.appendChild(timePage);
    view->SaveContents(timePage);
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
page = ET.fromstring(sys.argv[1])
print([d.get('PageDisplayType') for d in page.findall('PageDisplay')], page.get('PresetWavelength'))
)"), &out, {time.toString()})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("['0', '3'] None"));

    // Hostile pages: unknown types skipped, a content named twice opened once, a 1 MB preset kept.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as ET
page = ET.Element('Page', PresetWavelength='9' * (1 << 20))
for t in ['7', '-1', 'x', '', '0', '0', '3']:
    d = ET.SubElement(page, 'PageDisplay', PageDisplayType=t)
    g = ET.SubElement(d, 'LineGraph', SecondAxisEnabled='TRUE' if t == '0' and len(page) == 5 else 'FALSE',
                      DrawVisibileSpectrum='FALSE')
ET.SubElement(page, 'PageDisplay')
print(ET.tostring(page).decode())
)"), &out)) << out.toStdString();
    QDomDocument hostile;
    ASSERT_TRUE(hostile.setContent(out));
    view = MakeView(1, 0);
    ASSERT_TRUE(view->GetMainGraph()->GetDrawVisibleSpectrum());
    view->OpenContents(hostile.documentElement());
    EXPECT_EQ(view->GetPresetWavelength().size(), 1 << 20);
    // The first "0" opened (second axis on, spectrum off); the second "0" did not undo it.
    EXPECT_TRUE(view->GetMainGraph()->IsSecondAxisEnabled());
    EXPECT_FALSE(view->GetMainGraph()->GetDrawVisibleSpectrum());
    EXPECT_EQ(view->GetLiveScanGraph(), nullptr);
}

// After ClearDisplay the view holds nothing, and reports that arrive later touch nothing.
TEST_F(PageDisplay, ClearDisplay) {
    SpectrometerView *view = MakeView(3, 0);
    view->SetSolutionRun(4, 0, false, false);
    view->SlotWavelengthSpecified(QStringLiteral("500"));
    view->SetRecording(true);
    view->ClearDisplay();
    EXPECT_EQ(view->GetMainGraph(), nullptr);
    EXPECT_EQ(view->GetLiveScanGraph(), nullptr);
    EXPECT_EQ(view->GetRunLegend(), nullptr);
    EXPECT_EQ(view->GetSolutionRun(), 0u);
    EXPECT_TRUE(view->GetPresetWavelength().isEmpty());
    EXPECT_FALSE(view->IsRecording());
    EXPECT_FALSE(view->IsLiveScanShown());
    EXPECT_TRUE(view->UsesAppearanceBackground());
    EXPECT_TRUE(view->GetScene()->items().isEmpty());
    view->RunActivated(1);
    view->RunSelectionChanged(ExperimentUID(), ExperimentUID(), 1, true, true);
    view->SetSolutionRun(2, 1, true, true);
    view->TriggerDisplayTool(0, SpectrometerTypes::ScaleToFitDisplayTool);
    view->SetLiveScanPosition(QStringLiteral("0.5,0.5"));
    EXPECT_EQ(view->GetLiveScanPosition(), QString());
    view->Relayout(QSizeF(900, 700));
    ExperimentUID key;
    EXPECT_FALSE(view->GetActiveRunKey(key));
}

// The display tools on the main graph's active run: each adds its tool or toggles its state, and
// the three states the tool bar asks for follow. Tables and the inset take no graph tools.
TEST_F(PageDisplay, GraphToolsOnTheActiveRun) {
    using namespace SpectrometerTypes;
    SpectrometerView *view = MakeView(0, 3);
    ASSERT_TRUE(view->SetContentDependentToken(0, ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(),
                                                             ZData::DataSourceType::SensorMeasurement,
                                                             ZData::UnitType::None)));
    RecordRun(1, QStringLiteral("Run 1"));
    view->grab();
    SpectrometerLineGraph *graph = view->GetMainGraph();
    ExperimentUID key;
    ASSERT_TRUE(view->GetActiveRunKey(key));
    ASSERT_NE(graph->GetRendererForDataSet(key), nullptr);
    const auto states = [view] {
        bool fit = false, selection = false, monitor = false;
        EXPECT_TRUE(view->GetToolStates(fit, selection, monitor));
        return std::make_tuple(fit, selection, monitor);
    };
    EXPECT_EQ(states(), std::make_tuple(false, false, false));

    const auto count = [graph](auto *sample) {
        int n = 0;
        for (ZGraphTool *tool : graph->GetTools())
            n += dynamic_cast<decltype(sample)>(tool) != nullptr;
        return n;
    };
    // Contents without graph tools: nothing happens.
    for (int content : {1, 2, 3})
        for (DisplayToolsType tool : {CoordinatesDisplayTool, AnnotationDisplayTool, LinearFitDisplayTool,
                                      SelectionDisplayTool, MonitorDisplayTool})
            view->TriggerDisplayTool(content, tool);
    EXPECT_EQ(graph->GetToolCount(), 0);

    view->TriggerDisplayTool(0, AnnotationDisplayTool);
    EXPECT_EQ(count(static_cast<SpecTextAnnotationTool *>(nullptr)), 1);
    view->TriggerDisplayTool(0, CoordinatesDisplayTool);
    ASSERT_EQ(count(static_cast<SpecCoordinatesTool *>(nullptr)), 1);
    // The coordinates tool's wavelength reaches the view's signal.
    auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(graph->GetLastTool());
    ASSERT_NE(coordinates, nullptr);
    QSignalSpy changed(view, &SpectrometerView::SignalCoordinateWavelengthChanged);
    emit coordinates->SignalWavelengthChanged(QStringLiteral("512.3"), nullptr);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("512.3"));

    view->TriggerDisplayTool(0, SelectionDisplayTool);
    EXPECT_EQ(states(), std::make_tuple(false, true, false));
    view->TriggerDisplayTool(0, MonitorDisplayTool);
    EXPECT_EQ(states(), std::make_tuple(false, true, true));
    view->TriggerDisplayTool(0, SelectionDisplayTool);
    view->TriggerDisplayTool(0, MonitorDisplayTool);
    EXPECT_EQ(states(), std::make_tuple(false, false, false));
    // The active run's fit, shown and hidden, is what the fit state reads.
    ASSERT_TRUE(graph->AddLinearFitToDataSet(key, true));
    EXPECT_EQ(states(), std::make_tuple(true, false, false));
    bool visible = true;
    ASSERT_TRUE(graph->ToggleLinearFitForDataSet(key, visible));
    EXPECT_FALSE(visible);
    EXPECT_EQ(states(), std::make_tuple(false, false, false));
    view->TriggerDisplayTool(0, LinearFitDisplayTool);  // off the Concentration page: the plot area's command
    // Not the Concentration page: no observer comes with a fit.
    EXPECT_EQ(view->GetObserverCount(), 0);
}

// Off the Concentration page the linear-fit tool goes through the plot area's undoable request:
// the active run's renderer gets one linear fit, shown; the tool again adds no second one and does
// not hide it; undoing that second request keeps the fit, undoing the first takes it away and
// redo brings one back.
TEST_F(PageDisplay, LinearFitToolOffTheConcentrationPage) {
    using namespace SpectrometerTypes;
    struct UndoService {
        UndoService() { ZUndoStack::InitInstance(true); }
        ~UndoService() { ZUndoStack::ExitInstance(); }
    } undo;
    const int pages[][2] = {{PageType::AnalyzeLightPage, TabType::LightTab},
                            {PageType::AnalyzeSolutionPage, TabType::AbsorbanceTransmittanceTab},
                            {PageType::TimePage, TabType::AbsorbanceTransmittanceTab}};
    for (const auto &page : pages) {
        SCOPED_TRACE(testing::Message() << "page " << page[0]);
        ZUndoStack::Instance()->Clear();
        // Runs recorded as the page's legend lists them.
        mType = LayoutOf(page[0]).type;
        mKind = LayoutOf(page[0]).legendKind;
        SpectrometerView *view = MakeView(page[0], page[1]);
        ASSERT_TRUE(view->SetContentDependentToken(0, ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(),
                                                                 ZData::DataSourceType::SensorMeasurement,
                                                                 ZData::UnitType::None)));
        RecordRun(page[0] + 1, QStringLiteral("Run %1").arg(page[0] + 1));
        view->grab();
        SpectrometerLineGraph *graph = view->GetMainGraph();
        ExperimentUID key;
        ASSERT_TRUE(view->GetActiveRunKey(key));
        ZTwoDimensionDataRender *renderer = graph->GetRendererForDataSet(key);
        ASSERT_NE(renderer, nullptr);
        const auto linearFits = [renderer] {
            int n = 0;
            for (const ZCurveFitDisplayItem *fit : renderer->GetCurveFits())
                n += fit->GetCurveFitType() == LinearFit;
            return n;
        };
        ASSERT_EQ(linearFits(), 0);
        ASSERT_FALSE(view->IsLinearFitShown());

        view->TriggerDisplayTool(0, LinearFitDisplayTool);
        EXPECT_EQ(linearFits(), 1);
        EXPECT_NE(graph->GetCurveFitForDataSet(key), nullptr);
        EXPECT_TRUE(view->IsLinearFitShown());
        view->TriggerDisplayTool(0, LinearFitDisplayTool);
        EXPECT_EQ(linearFits(), 1);
        EXPECT_TRUE(view->IsLinearFitShown());

        ZUndoStack::Instance()->Undo();  // the second request: it added nothing, so takes nothing
        EXPECT_EQ(linearFits(), 1);
        ZUndoStack::Instance()->Undo();
        EXPECT_EQ(linearFits(), 0);
        EXPECT_FALSE(view->IsLinearFitShown());
        ZUndoStack::Instance()->Redo();
        EXPECT_EQ(linearFits(), 1);
        EXPECT_TRUE(view->IsLinearFitShown());
        EXPECT_EQ(view->GetObserverCount(), 0);  // observers are the Concentration page's
        ZUndoStack::Instance()->Clear();
    }
}


// A run added to Analyze Solution starts with the previous run's coordinates tools: each copied
// onto the new run at the new run's own wavelength nearest the old tool's point (numpy's argmin
// over the new run's wavelengths), with the old tool's text; the page's preset wavelength is
// announced for the new run. Other pages copy nothing.
TEST_F(PageDisplay, CoordinatesToolsCarriedToANewRun) {
    using namespace SpectrometerTypes;
    qRegisterMetaType<SpectrometerTwoDimensionDataRender *>();
    // Run a every 2 nm from 400, run b every 3 nm from 402: a wavelength of one falls between
    // points of the other.
    const auto grid = [](double first, double step, QVector<double> &x, QVector<double> &y) {
        for (int i = 0; i < 120; ++i) {
            x << first + step * i;
            y << 0.2 + 0.5 * std::exp(-std::pow((x.back() - 520) / 40, 2));
        }
    };
    QVector<double> x1, y1, x2, y2;
    grid(400, 2, x1, y1);
    grid(402, 3, x2, y2);
    struct Case { int page, tab; bool copies; };
    const Case cases[] = {{PageType::AnalyzeSolutionPage, TabType::AbsorbanceTransmittanceTab, true},
                          {PageType::AnalyzeLightPage, TabType::LightTab, false}};
    unsigned number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page);
        mType = LayoutOf(c.page).type;
        mKind = LayoutOf(c.page).legendKind;
        SpectrometerView *view = MakeView(c.page, c.tab);
        ASSERT_TRUE(view->SetContentDataTokens(
            0, mRepository->GetWavelengthDataToken(),
            ZDataToken(mMeasurement->GetDataSourceID(), ExperimentUID(), ZData::DataSourceType::SensorMeasurement,
                       ZData::UnitType::None)));
        ++number;  // names unique across the cases: the graph finds runs by name
        const ExperimentUID first = RecordSpectrum(number, QStringLiteral("Run %1").arg(number), x1, y1);
        view->grab();
        SpectrometerLineGraph *graph = view->GetMainGraph();
        ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(first);
        ASSERT_NE(curve, nullptr);
        QTest::qWaitFor([curve] { return curve->GetDataBundle()->GetAlignedDataSize() == 120; }, 30000);
        view->TriggerDisplayTool(0, CoordinatesDisplayTool);
        auto *tool = dynamic_cast<SpecCoordinatesTool *>(graph->GetLastTool());
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), first, false, QString(), 523.4));
        double placed = 0;
        QString text;
        ASSERT_TRUE(tool->GetWavelengthForDataSet(first, &placed, &text));
        EXPECT_EQ(placed, 524.0);
        if (c.copies) {
            QDomDocument document;
            QDomElement page = document.createElement(QStringLiteral("Page"));
            page.setAttribute(QStringLiteral("PresetWavelength"), QStringLiteral("600.5"));
            view->OpenContents(page);
        }
        QSignalSpy announced(view, &SpectrometerView::SignalCoordinateWavelengthChanged);
        const int tools = graph->GetToolCount();

        ++number;
        const ExperimentUID second = RecordSpectrum(number, QStringLiteral("Run %1").arg(number), x2, y2);
        view->grab();
        ASSERT_NE(graph->GetRendererForDataSet(second), nullptr);
        ASSERT_EQ(graph->GetToolCount(), tools + (c.copies ? 1 : 0));
        QStringList texts;
        for (const QList<QVariant> &arguments : std::as_const(announced))
            texts << arguments.at(0).toString();
        EXPECT_EQ(texts.contains(QStringLiteral("600.5")), c.copies) << texts.join(QLatin1Char(' ')).toStdString();
        if (!c.copies)
            continue;
        auto *copy = dynamic_cast<SpecCoordinatesTool *>(graph->GetLastTool());
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, tool);
        double carried = 0;
        QString carriedText;
        // The new run's points arrive after it is announced: the copy waits for them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return copy->GetWavelengthForDataSet(second, &carried, &carriedText); },
                                    30000));
        EXPECT_EQ(carriedText, text);
        // The old tool stays on its run.
        EXPECT_TRUE(tool->GetWavelengthForDataSet(first, &placed, nullptr));
        EXPECT_EQ(placed, 524.0);
        QStringList wavelengths;
        for (double w : std::as_const(x2))
            wavelengths << QString::number(w, 'g', 17);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                             "x = np.array([float(v) for v in sys.argv[2].split(',')])\n"
                                             "print(repr(float(x[np.argmin(np.abs(x - float(sys.argv[1])))])))\n"),
                              &out, {QString::number(placed, 'g', 17), wavelengths.join(QLatin1Char(','))}))
            << out.toStdString();
        EXPECT_EQ(carried, out.trimmed().toDouble()) << out.toStdString();
    }
}

// The Time page's inset: shown with a spectrum and no range of its own, fitted from 0 to the peak;
// opened with the range a document saved, it keeps that range when it is shown again and its page
// visited; a recording that ends fits it anew.
TEST_F(PageDisplay, TimeInsetFitsOnceAndKeepsTheDocumentsRange) {
    using namespace SpectrometerTypes;
    mType = LayoutOf(PageType::TimePage).type;
    mKind = LayoutOf(PageType::TimePage).legendKind;
    const ZDataToken spectrum(mMeasurement->GetDataSourceID(), ExperimentUID(), ZData::DataSourceType::SensorMeasurement,
                              ZData::UnitType::None);
    QVector<double> x, y;  // from 0.02 to a 0.5 peak
    for (int i = 0; i < 120; ++i) {
        x << 400 + 2.0 * i;
        y << 0.02 + 0.48 * std::exp(-std::pow((x.back() - 520) / 40, 2));
    }
    ExperimentUID run;
    // A Time page view showing run 1's spectrum in its inset, opened from `page` when given; the
    // inset's Y axis.
    const auto showSpectrum = [&](const QDomElement &page) -> ZLinearAxis * {
        SpectrometerView *view = MakeView(PageType::TimePage, 0);
        SpectrometerLineGraph *inset = view->GetLiveScanGraph();
        if (!inset || !view->SetContentDataTokens(SpectrometerView::LiveScanGraph,
                                                  mRepository->GetWavelengthDataToken(), spectrum))
            return nullptr;
        if (!page.isNull())
            view->OpenContents(page);
        view->SetSolutionRun(1, 0, false, false);
        if (run.IsNull())
            run = RecordSpectrum(1, QStringLiteral("Run 1"), x, y);
        inset->ShowDataSet(run);
        view->grab();
        ZTwoDimensionDataRender *curve = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    curve = inset->GetRendererForDataSet(ExperimentUID());
                    return curve && curve->GetDataBundle() && curve->GetDataBundle()->GetAlignedDataSize() == 120;
                },
                30000))
            return nullptr;
        return curve->GetDependentAxis();
    };
    const auto range = [](const ZLinearAxis *axis) { return std::make_pair(axis->GetUnitMinimum(), axis->GetUnitMaximum()); };
    // The curve draws the points smoothed: its peak a little under the data's.
    const double peak = *std::max_element(y.cbegin(), y.cend());
    const auto expectFitted = [&](const ZLinearAxis *axis) {
        EXPECT_NEAR(axis->GetUnitMinimum(), -0.05 * peak, 0.005 * peak);
        EXPECT_NEAR(axis->GetUnitMaximum(), 1.05 * peak, 0.005 * peak);
    };

    ZLinearAxis *axis = showSpectrum(QDomElement());
    ASSERT_NE(axis, nullptr);
    mView->ApplyLiveScanAxisScales();  // shown again, with its spectrum now
    expectFitted(axis);

    // Saved with another range, then opened: shown again and visited, it keeps that range.
    const std::pair<double, double> saved(-0.095, 1.99);
    axis->SetUnitMinimumAndMaximumValues(saved.first, saved.second);
    QDomDocument document;
    QDomElement page = document.createElement(QStringLiteral("Page"));
    document.appendChild(page);
    mView->SaveContents(page);
    axis = showSpectrum(page);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(range(axis), saved);
    mView->ApplyLiveScanAxisScales();
    mView->Activate(false);
    EXPECT_EQ(range(axis), saved);

    // A recording that ends fits it to its spectrum.
    mView->SetRecording(true);
    mView->SetRecording(false);
    expectFitted(axis);
}
