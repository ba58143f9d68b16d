// The tabs of an opened experiment, driven through the window on a real X server: each tab of the
// Concentration and Time pages names its own measurements after an Open; the Y title's switch to
// transmittance renames the tables' columns and the live-scan inset with the values; the inset
// draws the spectrum of the run it shows, also while a time run records; the inset moves off the
// standards when the axes refit; and the coordinates read-out keeps off the inset.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graphtools/SpecCoordinatesTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/tables/ZDataHeaderTable.h"

#include "data/bundles/IDataBundlenD.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabBar>

namespace {

using namespace SolutionRoad;

constexpr unsigned AbsorbanceText = 11011;
constexpr unsigned TransmittanceText = 11012;

QJsonArray Rect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Python's check of a curve in the inset: the spectrum's points, smoothed over 29 as the inset
// smooths them, mapped through the inset's axes (those inside its data area, a step apart), each
// with a pixel of the curve's colour within 3 px; the same points moved 12 px down mostly without,
// so that the colour band behind the curve does not pass for it.
const char *const InsetCurveCheck = R"(
import sys, json
import numpy as np
from PIL import Image
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
info = json.loads(sys.argv[2])
raw = np.fromfile(sys.argv[3], dtype='<f8')
xs, ys = raw[:len(raw) // 2], raw[len(raw) // 2:]
ys = np.convolve(ys, np.ones(29) / 29, 'same')
xs, ys = xs[14:-14], ys[14:-14]
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']; ymin, ymax = info['y']
px = dx + (xs - xmin) * dw / (xmax - xmin)
py = dy + dh - (ys - ymin) * dh / (ymax - ymin)
inside = (px > dx + 3) & (px < dx + dw - 3) & (py > dy + 3) & (py < dy + dh - 3) & np.isfinite(py)
px, py = px[inside], py[inside]
step = max(1, len(px) // 150)
px, py = px[::step], py[::step]
near = np.abs(image - np.array(info['colour'])).sum(axis=2) < 90
def hits(shift):
    n = 0
    for x, y in zip(px, py + shift):
        x0, y0 = int(round(x)), int(round(y))
        if near[max(y0 - 3, 0):y0 + 4, max(x0 - 3, 0):x0 + 4].any():
            n += 1
    return n / max(len(px), 1)
on, off = hits(0), hits(12)
print('inset %s, %d points inside, on the curve %.2f, 12 px below %.2f' % (info['dataArea'], len(px), on, off))
print('ok' if len(px) >= 20 and on >= 0.9 and off < 0.5 else 'bad')
)";

class DocumentRoadTabs : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // A tab without a solution run warns; the warning is answered as a person closes it.
        CollectPageWarnings();
    }

    // The demo document opened from the document menu.
    void OpenDemo() {
        const QString path = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(path));
        Open(path);
    }
    // The page's button, then the tab's on the tab bar, as a person clicks them.
    void ShowTab(int page, int tab) {
        ClickPage(page);
        SpectrometerTabbedPage *tabbed = TabbedPage(page);
        ASSERT_NE(tabbed, nullptr);
        QTabBar *bar = tabbed->GetTabWidget()->tabBar();
        ASSERT_GT(bar->count(), tab);
        if (bar->currentIndex() != tab)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        ASSERT_TRUE(WaitFor([&] { return bar->currentIndex() == tab; }));
    }
    static SpectrometerView *View(int page, int tab) { return TabPage(page, tab)->GetView(); }
    // The texts of a graph's axis titles: X, then Y.
    static QStringList Titles(SpectrometerLineGraph *graph) {
        QStringList titles;
        for (ZDataSelectorGraphicsItem *selector : {graph->GetXSelector(), graph->GetYSelector()})
            titles << (selector ? selector->GetText() : QString());
        return titles;
    }
    // The title of a table's column.
    static QString ColumnTitle(SpectrometerTable *table, int column) {
        auto *header = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
        ZDataSelectorGraphicsItem *picker = header ? header->GetColumnMeasurementPicker(column) : nullptr;
        return picker ? picker->GetText() : QString();
    }
    // A screenshot of the view, and Python's verdict on whether its live-scan inset draws the
    // spectrum `set` holds.
    QByteArray InsetDrawsSpectrum(const QString &name, SpectrometerView *view, ZDataSet *set) {
        SpectrometerLineGraph *inset = view->GetLiveScanGraph();
        if (!inset || !inset->isVisible())
            return "no inset shown";
        ZTwoDimensionDataRender *curve = set ? inset->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        if (!curve || !curve->isVisible() || !curve->GetShowRenderer())
            return "the inset has no curve of the spectrum";
        if (!WaitFor([&] { return curve->GetDataBundle() && curve->GetDataBundle()->GetAlignedDataSize() > 100; }))
            return "the inset's curve has no points";
        Screenshot(name, view->GetMainGraph());
        // What the inset drew: its axes at the grab, the spectrum it holds then.
        const GraphGeometry g = Geometry(inset);
        const QColor colour = curve->GetBaseColor();
        const QString points = mEnvironment.File(name + QStringLiteral(".bin"));
        if (!WritePoints(set, points))
            return "no points";
        const QString info = QStringLiteral("{%1,\"colour\":[%2,%3,%4]}")
                                 .arg(g.Json()).arg(colour.red()).arg(colour.green()).arg(colour.blue());
        return Python(InsetCurveCheck, {mLastScreenshot, info, points});
    }
    // A scene item's rectangle in the main window's pixels.
    static QRectF InWindow(QGraphicsView *view, QGraphicsItem *item, const QRectF &local) {
        const QRectF inView = view->viewportTransform().mapRect(item->mapRectToScene(local));
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }
};

// After an Open each tab of the Concentration and Time pages names its own measurements on its
// axes, as the same tab does when no document was opened: a fluorescence tab's concentration
// graph reads concentration, not time.
TEST_F(DocumentRoadTabs, EachTabNamesItsMeasurementsAfterOpen) {
    // No spectrometer: one without fluorescence would hide the fluorescence tabs.
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    const QList<QPair<int, int>> tabs = {{2, 0}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    QList<QStringList> fresh;
    for (const auto &[page, tab] : tabs) {
        ShowTab(page, tab);
        fresh << Titles(View(page, tab)->GetMainGraph());
    }
    OpenDemo();
    for (int i = 0; i < tabs.size(); ++i) {
        const auto &[page, tab] = tabs[i];
        SCOPED_TRACE(QStringLiteral("page %1 tab %2").arg(page).arg(tab).toStdString());
        ShowTab(page, tab);
        // The measurement's unit may follow its name once a document brought the measurement.
        const QStringList opened = Titles(View(page, tab)->GetMainGraph());
        EXPECT_EQ(opened.value(0).toStdString(), fresh[i].value(0).toStdString());
        EXPECT_TRUE(opened.value(1).startsWith(fresh[i].value(1)))
            << qPrintable(opened.value(1)) << " after " << qPrintable(fresh[i].value(1));
        if (page == 2) {
            EXPECT_TRUE(opened.value(0).startsWith(Text(11007))) << qPrintable(opened.value(0));
        }
        if (page == 2 && tab == 1) {
            Screenshot(QStringLiteral("document-road-fluorescence-tab.png"), View(page, tab)->GetMainGraph());
        }
    }
}

// The Y title's switch to transmittance on the Concentration page of the demo: the values of both
// tables become numpy's 10^-A x 100 of the absorbances they showed, and every title says so: the
// main graph's, both tables' value columns and the live-scan inset's.
TEST_F(DocumentRoadTabs, TransmittanceSwitchRenamesEveryTitle) {
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    OpenDemo();
    ShowTab(2, 0);
    SpectrometerView *view = View(2, 0);
    SpectrometerTable *standards = view->GetStandardsTable();
    SpectrometerTable *unknowns = view->GetUnknownsTable();
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    ASSERT_TRUE(standards && unknowns && inset);
    const auto values = [standards] {
        QStringList texts;
        int rows = 0;
        standards->CountCompleteRows(rows);
        for (int row = 0; row < rows; ++row) {
            ZDataValue value;
            if (standards->GetDataBundle()->GetDataFromInput(1, unsigned(row), value) == ZData::DataError::NoError)
                texts << QString::number(value.GetNumber(), 'g', 17);
        }
        return texts;
    };
    const QStringList absorbances = values();
    ASSERT_EQ(absorbances.size(), 4);
    const QString absorbance = Text(AbsorbanceText), transmittance = Text(TransmittanceText);
    EXPECT_TRUE(ColumnTitle(standards, 1).startsWith(absorbance)) << qPrintable(ColumnTitle(standards, 1));
    EXPECT_TRUE(inset->GetYSelector()->GetText().startsWith(absorbance)) << qPrintable(inset->GetYSelector()->GetText());

    ZDataSelectorGraphicsItem *title = view->GetMainGraph()->GetYSelector();
    ASSERT_TRUE(title->GetText().startsWith(absorbance)) << qPrintable(title->GetText());
    ClickGraphicsItem(view, title);
    ASSERT_TRUE(WaitFor([&] { return title->GetText().startsWith(transmittance); })) << qPrintable(title->GetText());
    ASSERT_TRUE(WaitFor([&] { return values() != absorbances; }));
    Screenshot(QStringLiteral("document-road-transmittance.png"), view->GetMainGraph());
    const QList<QPair<const char *, QString>> titles = {{"standards' values", ColumnTitle(standards, 1)},
                                                        {"unknowns' values", ColumnTitle(unknowns, 1)},
                                                        {"inset", inset->GetYSelector()->GetText()}};
    for (const auto &[what, text] : titles) {
        EXPECT_TRUE(text.startsWith(transmittance)) << what << ": " << qPrintable(text);
        EXPECT_FALSE(text.contains(absorbance)) << what << ": " << qPrintable(text);
    }
    // The longer name is whole: the column's title is as wide as the word.
    for (SpectrometerTable *table : {standards, unknowns}) {
        auto *header = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
        ZDataSelectorGraphicsItem *picker = header->GetColumnMeasurementPicker(1);
        EXPECT_GE(picker->size().width(), QFontMetricsF(picker->font()).horizontalAdvance(transmittance));
    }
    QStringList shown;
    for (int row = 0; row < absorbances.size(); ++row)
        shown << standards->GetSpectrometerContent()->GetCellText(row, 1);
    EXPECT_EQ(Python(R"(
import sys
import numpy as np
a = np.array([float(v) for v in sys.argv[1].split(',')])
shown = np.array([float(v) for v in sys.argv[2].split(',')])
want = 10 ** -a * 100
print('%T', want, 'shown', shown)
print('ok' if np.all(np.abs(shown - want) <= 0.0005 + 1e-9) else 'bad')
)",
                     {absorbances.join(','), shown.join(',')}),
              QByteArray("ok"));
}

// The demo opened again: the Concentration page's inset draws the concentration run's last
// spectrum, which the document kept.
TEST_F(DocumentRoadTabs, InsetDrawsTheRunsSpectrum) {
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    OpenDemo();
    ShowTab(2, 0);
    ZData::ZRunNumber run = 0;
    ASSERT_TRUE(TabPage(2, 0)->GetActiveRun(run));
    ZDataSet *spectrum = AbsorbanceSet(unsigned(run));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_GT(spectrum->GetDataSize(), 100u) << "the concentration run's spectrum";
    EXPECT_EQ(InsetDrawsSpectrum(QStringLiteral("document-road-inset-concentration.png"), View(2, 0), spectrum),
              QByteArray("ok"));
}

// While a time run records, the Time page's inset draws the run's live spectrum; with the
// sample's absorbance held, the spectrum of one read is that of the next.
TEST_F(DocumentRoadTabs, InsetDrawsTheRecordingSpectrum) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);
    ClickPage(3);
    ChooseSolution(QStringLiteral("Solution #1"));
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Control()->GetCurrentRunNumber();
    ZDataSet *spectrum = AbsorbanceSet(run);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_TRUE(WaitFor([&] { return spectrum->GetDataSize() > 100; })) << "the run's live spectrum";
    EXPECT_EQ(InsetDrawsSpectrum(QStringLiteral("document-road-inset-time-recording.png"), View(3, 0), spectrum),
              QByteArray("ok"));
    ClickRecord();
    ASSERT_FALSE(IsRecording());
}

// Python's check that no standard hides behind the inset: each point mapped through the main
// graph's axes, with its symbol's reach, outside the inset's rectangle.
const char *const PointsClearOfInsetCheck = R"(
import sys, json
info = json.loads(sys.argv[1])
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']; ymin, ymax = info['y']
ix, iy, iw, ih = info['inset']
reach = 5
problems = []
for x, y in info['points']:
    px = dx + (x - xmin) * dw / (xmax - xmin)
    py = dy + dh - (y - ymin) * dh / (ymax - ymin)
    inside = dx <= px <= dx + dw and dy <= py <= dy + dh
    under = ix - reach < px < ix + iw + reach and iy - reach < py < iy + ih + reach
    print('point (%.3f, %.3f) at (%.1f, %.1f)%s' % (x, y, px, py, ' under the inset' if under else ''))
    if not inside:
        problems.append('(%.3f, %.3f) off the graph' % (x, y))
    if under:
        problems.append('(%.3f, %.3f) under the inset %s' % (x, y, info['inset']))
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// The demo's Concentration page with its fit shown and the first concentration typed as 0: the
// axes refit to the standards, and the inset moves off any standard it would hide.
TEST_F(DocumentRoadTabs, InsetKeepsOffTheStandards) {
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    OpenDemo();
    ShowTab(2, 0);
    SpectrometerView *view = View(2, 0);
    SpectrometerTable *standards = view->GetStandardsTable();
    SpectrometerLineGraph *graph = view->GetMainGraph();
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    ASSERT_TRUE(standards && graph && inset && inset->isVisible());
    ZToolButton *fit = DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool);
    if (!view->IsLinearFitShown())
        Click(fit);
    ASSERT_TRUE(WaitFor([&] { return view->IsLinearFitShown(); }));
    TypeConcentration(view, standards, 0, QStringLiteral("0"));
    ASSERT_TRUE(WaitFor([&] { return standards->GetSpectrometerContent()->GetCellText(0, 0).toDouble() == 0.0; }));
    ASSERT_TRUE(WaitFor([&] { return graph->GetXAxis()->GetUnitMinimum() <= 0.0; }))
        << "the axes refit to the standard at 0: " << graph->GetXAxis()->GetUnitMinimum();
    const GraphGeometry g = Screenshot(QStringLiteral("document-road-inset-clear.png"), graph);
    const QRectF insetRect = InWindow(view, inset, inset->rect());
    QJsonArray points;
    int rows = 0;
    standards->CountCompleteRows(rows);
    for (int row = 0; row < rows; ++row) {
        ZDataValue x, y;
        ASSERT_EQ(standards->GetDataBundle()->GetDataFromInput(0, unsigned(row), x), ZData::DataError::NoError);
        ASSERT_EQ(standards->GetDataBundle()->GetDataFromInput(1, unsigned(row), y), ZData::DataError::NoError);
        points.append(QJsonArray{x.GetNumber(), y.GetNumber()});
    }
    ASSERT_EQ(points.size(), 4);
    const QString info = QStringLiteral("{%1,\"inset\":%2,\"points\":%3}")
                             .arg(g.Json(), QString::fromUtf8(QJsonDocument(Rect(insetRect)).toJson(QJsonDocument::Compact)),
                                  QString::fromUtf8(QJsonDocument(points).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(Python(PointsClearOfInsetCheck, {info}), QByteArray("ok"));
}

// Python's check that a read-out keeps off the inset: its box does not overlap it and its leader,
// from the box's centre to the cursor's, does not cross it.
const char *const ReadoutClearOfInsetCheck = R"(
import sys, json
info = json.loads(sys.argv[1])
ix, iy, iw, ih = info['inset']
bx, by, bw, bh = info['box']
cx, cy, cw, ch = info['cursor']
def inside(x, y):
    return ix < x < ix + iw and iy < y < iy + ih
overlap = bx < ix + iw and ix < bx + bw and by < iy + ih and iy < by + bh
a = (bx + bw / 2, by + bh / 2)
b = (cx + cw / 2, cy + ch / 2)
crossed = any(inside(a[0] + (b[0] - a[0]) * t / 200, a[1] + (b[1] - a[1]) * t / 200) for t in range(201))
print('box', info['box'], 'cursor', info['cursor'], 'inset', info['inset'])
problems = (['the box covers the inset'] if overlap else []) + (['the leader crosses the inset'] if crossed else [])
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// The demo's Time page: the coordinates button's read-out box and its leader keep off the inset.
TEST_F(DocumentRoadTabs, ReadoutKeepsOffTheInset) {
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    OpenDemo();
    ShowTab(3, 0);
    SpectrometerView *view = View(3, 0);
    SpectrometerLineGraph *graph = view->GetMainGraph();
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    ASSERT_TRUE(inset && inset->isVisible());
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::CoordinatesDisplayTool));
    SpecCoordinatesTool *tool = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (ZGraphTool *each : graph->GetTools())
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(each))
                tool = coordinates;
        return tool && tool->GetReadoutBox() && tool->GetReadoutBox()->isVisible();
    }));
    ZSmartToolBox *box = tool->GetReadoutBox();
    ZSmartToolBox *cursor = tool->GetAnnotation()->GetMainBox();
    // The box grows to its text after it shows, and moves off the inset after that: the wait is
    // for a box with its text clear of the inset; Python judges the screenshot either way.
    const auto insetRect = [&] { return inset->mapRectToScene(inset->rect()); };
    WaitFor([&] { return box->sceneBoundingRect().width() > 60 && !box->sceneBoundingRect().intersects(insetRect()); });
    Screenshot(QStringLiteral("document-road-time-readout.png"), graph);
    QJsonObject info{{"inset", Rect(InWindow(view, inset, inset->rect()))},
                     {"box", Rect(InWindow(view, box, box->rect()))},
                     {"cursor", Rect(InWindow(view, cursor, cursor->rect()))}};
    EXPECT_EQ(Python(ReadoutClearOfInsetCheck, {QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))}),
              QByteArray("ok"));
}

}  // namespace
