// What a user reads off the graphs of an opened experiment, driven through the window on a real X
// server: the demo document opened without a spectrometer, a wavelength typed into the Analyze
// Solution page's coordinates tool reads the run's own value there, and its cursor and crosshair
// stand where Python maps that value, also after every page and tab was visited and the page shown
// again; Scale to Fit spans the plotted data; and looking at pages and tabs changes nothing, so
// New asks nothing.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/SpectrometerPage.h"

#include "gui/graphtools/ZAttachableAnnotation.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>

namespace {

using namespace SolutionRoad;

// Python's check of a read-out typed at a wavelength: the value the read-out shows is numpy's
// interpolation of the exported run at that wavelength (the curve's points lie about 0.4 nm apart
// and are written with three decimals), and the crosshair's dashed lines, which run through the
// cursor box's centre, cross at the pixel Python maps the wavelength and that value to.
const char *const ReadOutCheck = R"(
import sys, json, csv
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
with open(info['csv'], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
header = rows[0]
xcol = next(i for i, h in enumerate(header) if h.startswith('Wavelength'))
ycol = next(i for i, h in enumerate(header) if h.startswith('Absorbance'))
pts = [(float(r[xcol]), float(r[ycol])) for r in rows[1:] if len(r) > max(xcol, ycol) and r[xcol] and r[ycol]]
wl = np.array([p[0] for p in pts]); ab = np.array([p[1] for p in pts])
order = np.argsort(wl)
w = info['wavelength']
value = float(np.interp(w, wl[order], ab[order]))
problems = []
if info['readout'] is None or abs(info['readout'] - value) > 0.004:
    problems.append('read-out %s at %g nm, the run has %.4f' % (info['readout'], w, value))
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['data']
xmin, xmax = info['x']; ymin, ymax = info['y']
px = dx + (w - xmin) * dw / (xmax - xmin)
py = dy + dh - (value - ymin) * dh / (ymax - ymin)
s = info['size']
boxes = [info['box'], [px - s, py - s, 2 * s, 2 * s]]
def covered(x, y):
    return any(b[0] - 3 <= x <= b[0] + b[2] + 3 and b[1] - 3 <= y <= b[1] + b[3] + 3 for b in boxes)
grey = (np.abs(image - np.array([192, 192, 192])).sum(axis=2) <= 20)
def dashed(points):
    pts = [(x, y) for x, y in points if dx + 2 <= x < dx + dw - 2 and dy + 2 <= y < dy + dh - 2 and not covered(x, y)]
    if len(pts) < 60:
        return None
    share = sum(1 for x, y in pts if grey[y, x]) / len(pts)
    return 0.25 <= share <= 0.85
if not (dy <= py <= dy + dh):
    problems.append('the value %.3f lies off the axis %g..%g' % (value, ymin, ymax))
else:
    if not [c for c in range(int(px) - 1, int(px) + 2) if dashed([(c, y) for y in range(int(dy), int(dy + dh))])]:
        problems.append('no dashed vertical line at x %.1f' % px)
    if not [r for r in range(int(py) - 1, int(py) + 2) if dashed([(x, r) for x in range(int(dx), int(dx + dw))])]:
        problems.append('no dashed horizontal line at y %.1f' % py)
print('%g nm: run %.4f, read %s' % (w, value, info['readout']))
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of a fitted vertical axis: the exported run's smallest and largest value lie
// inside the axis, each no farther from its end than the autoscale's border of 20 pixels and the
// curve's own line.
const char *const FitCheck = R"(
import sys, json, csv
import numpy as np
info = json.loads(sys.argv[1])
with open(info['csv'], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
header = rows[0]
ycol = next(i for i, h in enumerate(header) if h.startswith(info['column']))
values = np.array([float(r[ycol]) for r in rows[1:] if len(r) > ycol and r[ycol]])
lo, hi = float(values.min()), float(values.max())
ymin, ymax = info['y']
h = info['height']
def pixels(v):
    return (v - ymin) * h / (ymax - ymin)
below, above = pixels(lo), h - pixels(hi)
print('data %.4f..%.4f, axis %.4f..%.4f: %.1f px below, %.1f px above' % (lo, hi, ymin, ymax, below, above))
problems = []
for name, gap in (('below', below), ('above', above)):
    if gap < 0:
        problems.append('the data run %.1f px past the axis %s' % (-gap, name))
    elif gap > 20 + info['slack']:
        problems.append('%.1f px of empty axis %s the data' % (gap, name))
print('ok' if not problems else '; '.join(problems))
)";

class DocumentRoadReadOuts : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // No spectrometer: the documents are read, not recorded.
        mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
        MainWindow::sChooseExportFile = [this](QWidget *, const QString &, const QString &, const QString &,
                                               QString *selected) {
            *selected = QStringLiteral("*.csv");
            return mExportTarget;
        };
        CollectPageWarnings();
    }
    void TearDown() override {
        Fixture::TearDown();
        MainWindow::sChooseExportFile = nullptr;
    }

    void OpenDemo() {
        const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(demo));
        Start();
        Open(demo);
        WindowManagerFocus();  // the menu's popup had the keyboard
    }
    static bool Modified() { return Control()->IsExperimentChanged(); }

    // A page's button, then a tab's on a tabbed page, as a person clicks them.
    void Visit(int page, int tab) {
        ClickPage(page);
        if (SpectrometerTabbedPage *tabbed = TabbedPage(page)) {
            QTabBar *bar = tabbed->GetTabWidget()->tabBar();
            if (!bar->isTabEnabled(tab))
                return;  // a device without that light offers no such tab
            if (tab < bar->count() && bar->currentIndex() != tab)
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
            ASSERT_TRUE(WaitFor([&] { return bar->currentIndex() == tab; }));
        }
        QApplication::processEvents();
    }
    // Every page and each of its tabs, in turn; the experiment is not modified at any stop.
    void VisitEverything(const char *what) {
        const struct {
            int page, tab;
        } stops[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}, {1, 0}};
        for (const auto &stop : stops) {
            SCOPED_TRACE(testing::Message() << what << ", page " << stop.page << ", tab " << stop.tab);
            ASSERT_NO_FATAL_FAILURE(Visit(stop.page, stop.tab));
            // A warning a page shows on the way (no solution run yet) is closed by the test's hook.
            EXPECT_FALSE(Modified()) << what << ": modified after looking at page " << stop.page << ", tab "
                                     << stop.tab;
        }
    }

    // The shown page's Export Data, to a CSV file; its path.
    QString ExportShownPage(const QString &name) {
        mExportTarget = mEnvironment.File(name);
        QAction *entry = Window()->GetMainTools()->GetExportDataAction();
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
        const QString written = mExportTarget + QStringLiteral(".csv");
        EXPECT_TRUE(QFileInfo::exists(written));
        return written;
    }

    // The absorbance the read-out shows; NaN when no line shows one.
    static double ReadOutValue(SpecCoordinatesTool *tool) {
        static const QRegularExpression number(QStringLiteral("^\\s*A\\s*:\\s*(-?[0-9]+\\.[0-9]+)"));
        for (const QString &line : tool->GetReadoutLines())
            if (const QRegularExpressionMatch match = number.match(line); match.hasMatch())
                return match.captured(1).toDouble();
        return std::nan("");
    }
    // A scene item's rectangle in the main window's pixels.
    static QRectF InWindow(QGraphicsView *view, QGraphicsItem *item) {
        const QRectF inView = view->mapFromScene(item->mapToScene(item->boundingRect())).boundingRect();
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }
    static QJsonArray Rect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

    // Types each wavelength into the Analyze Solution tool and has Python check the read-out and
    // the cursor against the exported run.
    void CheckReadOuts(const QString &csv, const QString &stage) {
        for (const int wavelength : {450, 480, 520}) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1, %2 nm").arg(stage).arg(wavelength)));
            ASSERT_NO_FATAL_FAILURE(TypeWavelength(QString::number(wavelength)));
            SpecCoordinatesTool *tool = CoordinatesTool();
            ASSERT_NE(tool, nullptr);
            ASSERT_TRUE(WaitFor([&] { return std::abs(tool->GetAnnotation()->GetBoxPositionInUnitSpaceCenter().x() -
                                                      wavelength) < 1; }));
            const double read = ReadOutValue(tool);
            const GraphGeometry g =
                Screenshot(QStringLiteral("document-road-readout-%1-%2.png").arg(stage).arg(wavelength));
            QJsonObject info{{"csv", csv},
                             {"wavelength", wavelength},
                             {"readout", std::isnan(read) ? QJsonValue() : QJsonValue(read)},
                             {"data", Rect(g.dataArea)},
                             {"x", QJsonArray{g.xMin, g.xMax}},
                             {"y", QJsonArray{g.yMin, g.yMax}},
                             {"size", tool->GetCursorBox()->size().width() / 2},
                             {"box", Rect(InWindow(SolutionView(), tool->GetReadoutBox()))}};
            EXPECT_EQ(Python(ReadOutCheck, {mLastScreenshot, QString::fromUtf8(QJsonDocument(info).toJson(
                                                                 QJsonDocument::Compact))}),
                      "ok")
                << qPrintable(tool->GetReadoutLines().join(QStringLiteral(" | ")));
        }
    }

    QString mExportTarget;
};

}  // namespace

// The demo opened: the Analyze Solution page's coordinates tool reads the shown run at each typed
// wavelength, right after Open and again after every page and tab was looked at.
TEST_F(DocumentRoadReadOuts, SolutionReadOutIsTheRunsValue) {
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    ASSERT_NO_FATAL_FAILURE(Visit(1, 0));
    ASSERT_TRUE(WaitFor([&] {
        SpectrometerTwoDimensionDataRender *curve = SolutionGraph()->GetCurrentRunRenderer();
        return curve && curve->IsDrawingComplete();
    }));
    const QString csv = ExportShownPage(QStringLiteral("solution"));
    ASSERT_NO_FATAL_FAILURE(CheckReadOuts(csv, QStringLiteral("opened")));
    ASSERT_NO_FATAL_FAILURE(VisitEverything("the demo"));
    ASSERT_NO_FATAL_FAILURE(CheckReadOuts(csv, QStringLiteral("revisited")));
}

// Scale to Fit on the opened demo's Analyze Solution and Analyze Light pages: the vertical axis
// spans the run's values with the autoscale's border, not the default range of its measurement
// (absorbance -0.1..4.2, intensity 0..100: nothing keeps those once the user asks for the fit).
TEST_F(DocumentRoadReadOuts, ScaleToFitSpansTheData) {
    ASSERT_NO_FATAL_FAILURE(OpenDemo());
    const struct {
        const char *name;
        int page;
        const char *column;
    } rows[] = {{"solution", 1, "Absorbance"}, {"light", 0, "Intensity"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Visit(row.page, 0));
        ISpectrometerPage *page = Window()->GetPageManager()->GetPage(row.page);
        SpectrometerView *view = row.page == 0 ? dynamic_cast<SpectrometerPage *>(page)->GetView() : SolutionView();
        SpectrometerLineGraph *graph = view->GetMainGraph();
        ASSERT_TRUE(WaitFor([&] { return IsDrawn(graph) && graph->GetCurrentRunRenderer(); }));
        const QString csv = ExportShownPage(QStringLiteral("fit-%1").arg(QLatin1String(row.name)));
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool));
        const GraphGeometry g =
            Screenshot(QStringLiteral("document-road-scale-to-fit-%1.png").arg(QLatin1String(row.name)), graph);
        const QJsonObject info{{"csv", csv},
                               {"column", row.column},
                               {"y", QJsonArray{g.yMin, g.yMax}},
                               {"height", g.dataArea.height()},
                               {"slack", 8}};
        EXPECT_EQ(Python(FitCheck, {QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))}), "ok");
    }
}

// Looking marks nothing: an empty experiment after its Concentration page and every other page
// and tab, then the opened demo after the same walk; New asks nothing either time.
TEST_F(DocumentRoadReadOuts, LookingLeavesTheExperimentUnmodified) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Visit(2, 0));
    EXPECT_FALSE(Modified()) << "an empty experiment after Concentration";
    ASSERT_NO_FATAL_FAILURE(VisitEverything("an empty experiment"));
    DocumentMenu(0, QString());  // New
    EXPECT_EQ(mSaveQuestions, 0);

    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Open(demo);
    EXPECT_FALSE(Modified()) << "the demo, opened";
    ASSERT_NO_FATAL_FAILURE(Visit(3, 0));
    EXPECT_FALSE(Modified()) << "the demo after Time";
    ASSERT_NO_FATAL_FAILURE(VisitEverything("the demo"));
    ASSERT_NO_FATAL_FAILURE(VisitEverything("the demo, again"));
    DocumentMenu(0, QString());  // New
    EXPECT_EQ(mSaveQuestions, 0);
    EXPECT_FALSE(Modified());
}

// The same walk with a spectrometer connected, whose live spectra the pages show: looking is still
// no change.
TEST_F(DocumentRoadReadOuts, LookingWithASpectrometerLeavesTheExperimentUnmodified) {
    mBus.reset();  // one bus at a time on the USB seam
    PlugSpectrometer();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitForConnection());
    ASSERT_NO_FATAL_FAILURE(VisitEverything("a connected spectrometer"));
    DocumentMenu(0, QString());  // New
    EXPECT_EQ(mSaveQuestions, 0);
}
