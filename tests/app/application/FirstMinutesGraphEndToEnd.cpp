// What a new user meets on the graphs and in the dialogs in the first minutes, driven through the
// window on a real X server as the main road is: the program's own start-up without a spectrometer
// (a simulated one where a choice of measurements needs one), clicks and keys on the visible
// controls, and screenshots checked by Python against positions it computes from the axes' ranges
// and the geometry. Runs under xvfb-run with the xcb platform (see tests/app/CMakeLists.txt).
#include "app/application/ProgramSteps.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/graphtools/SpecIndependentEdit.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerPageToolsTabFrame.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTabbedPage.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZNumberedObjectID.h"

#include "app/dialogs/DialogTestSupport.h"
#include "base/PythonRunner.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QJsonArray Rect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Python's check of a read-out box before anything was typed: the prompt's ink at least four
// fifths as tall as ten points at the screen's resolution, and the unit's ink inside its own
// element with room to spare on the right (a cut glyph ends at the element's edge).
const char *const PromptCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dark = image.sum(axis=2) < 300
problems = []
ex, ey, ew, eh = info['editor']
rows = [y for y in range(int(ey) + 2, int(ey + eh) - 1) if dark[y, int(ex) + 2:int(ex + ew) - 2].any()]
tall = rows[-1] - rows[0] + 1 if rows else 0
want = 0.8 * 10 * info['dpi'] / 72
if tall < want:
    problems.append('prompt %d px tall, wanted %.1f' % (tall, want))
ux, uy, uw, uh = info['unit']
cols = [x for x in range(int(ux) - 2, int(ux + uw) + 3) if dark[int(uy) + 2:int(uy + uh) - 2, x].any()]
if not cols:
    problems.append('no unit ink')
elif cols[-1] > ux + uw - 2:
    problems.append('unit ink reaches %d, its element ends at %.1f' % (cols[-1], ux + uw))
bx, by, bw, bh = info['box']
if cols and cols[-1] > bx + bw - 4:
    problems.append('unit ink reaches %d, the box ends at %.1f' % (cols[-1], bx + bw))
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of the crosshair: the cursor box's black corners centred on the pixel of the
// point the tool reports (the typed wavelength, the box's height), and dashed light grey lines
// through that pixel, none a few pixels beside it.
const char *const CrosshairCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['data']
xmin, xmax = info['x']; ymin, ymax = info['y']
px = dx + (info['point'][0] - xmin) * dw / (xmax - xmin)
py = dy + dh - (info['point'][1] - ymin) * dh / (ymax - ymin)
s = info['size']
boxes = [info['readout'], [px - s, py - s, 2 * s, 2 * s]]
def covered(x, y):
    return any(b[0] - 3 <= x <= b[0] + b[2] + 3 and b[1] - 3 <= y <= b[1] + b[3] + 3 for b in boxes)
grey = (np.abs(image - np.array([192, 192, 192])).sum(axis=2) <= 20)
def dashed(points):
    pts = [(x, y) for x, y in points if dx + 2 <= x < dx + dw - 2 and dy + 2 <= y < dy + dh - 2 and not covered(x, y)]
    if len(pts) < 60:
        return None
    share = sum(1 for x, y in pts if grey[y, x]) / len(pts)
    return 0.25 <= share <= 0.85
problems = []
column = [c for c in range(int(px) - 1, int(px) + 2) if dashed([(c, y) for y in range(int(dy), int(dy + dh))])]
row = [r for r in range(int(py) - 1, int(py) + 2) if dashed([(x, r) for x in range(int(dx), int(dx + dw))])]
if not column:
    problems.append('no dashed vertical line at x %.1f' % px)
if not row:
    problems.append('no dashed horizontal line at y %.1f' % py)
for off in list(range(-14, -3)) + list(range(4, 15)):
    if dashed([(int(px) + off, y) for y in range(int(dy), int(dy + dh))]):
        problems.append('a dashed vertical line %d px beside the point' % off)
        break
black = image.sum(axis=2) < 60
ys, xs = np.nonzero(black[int(py - s):int(py + s) + 1, int(px - s):int(px + s) + 1])
if not len(xs):
    problems.append('no cursor box near %.1f,%.1f' % (px, py))
else:
    cx = int(px - s) + (xs.min() + xs.max() + 1) / 2
    cy = int(py - s) + (ys.min() + ys.max() + 1) / 2
    if abs(cx - px) > 1.5 or abs(cy - py) > 1.5:
        problems.append('cursor box centred at %.1f,%.1f, the point at %.1f,%.1f' % (cx, cy, px, py))
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of an axis' scale values: the labels are found as runs of ink along the axis,
// each centred on a tick it maps from the range (an end label may stand inside the ruler), and no
// two neighbours closer than half the gap labels ordinarily leave.
const char *const AxisLabelCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dark = image.sum(axis=2) < 350
rx, ry, rw, rh = info['ruler']
lo, hi = info['range']
first, size, count = info['first'], info['size'], info['count']
horizontal = info['horizontal']
def pixel(v):
    return rx + (v - lo) * rw / (hi - lo) if horizontal else ry + rh - (v - lo) * rh / (hi - lo)
ticks = [pixel(first + i * size) for i in range(int(count))]
ticks = [t for t in ticks if (rx - 1 <= t <= rx + rw + 1) if horizontal] if horizontal else \
        [t for t in ticks if ry - 1 <= t <= ry + rh + 1]
a, b = info['band']
if horizontal:
    ink = dark[int(a):int(b), int(rx) - 2:int(rx + rw) + 3].any(axis=0)
    start = int(rx) - 2
else:
    ink = dark[int(ry) - 2:int(ry + rh) + 3, int(a):int(b)].any(axis=1)
    start = int(ry) - 2
runs = []
gap = info['join']
for i, on in enumerate(ink):
    if not on:
        continue
    if runs and i - runs[-1][1] <= gap:
        runs[-1][1] = i
    else:
        runs.append([i, i])
# A run a pixel or two deep is a line or a tick mark, no label.
labels = [(start + r0, start + r1 + 1) for r0, r1 in runs if r1 - r0 >= 3]
problems = []
if len(labels) < 3:
    problems.append('%d labels' % len(labels))
end = rx + rw if horizontal else ry + rh
begin = rx if horizontal else ry
for l0, l1 in labels:
    centre = (l0 + l1) / 2
    near = min(abs(centre - t) for t in ticks) if ticks else 99
    at_end = l0 <= begin + 12 or l1 >= end - 12
    if near > (1.5 if horizontal else 2.5) and not at_end:
        problems.append('label %d..%d not under a tick' % (l0, l1))
gaps = [labels[i + 1][0] - labels[i][1] for i in range(len(labels) - 1)]
if gaps:
    ordinary = sorted(gaps)[len(gaps) // 2]
    for i, g in enumerate(gaps):
        if g < max(6, ordinary / 2):
            problems.append('labels %d..%d and %d..%d only %d px apart (ordinarily %d)' % (
                labels[i][0], labels[i][1], labels[i + 1][0], labels[i + 1][1], g, ordinary))
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of a dialog's title band: the white title ink vertically well inside the band
// (room above it, some below), at least 18 px clear of the close button (the frame asks for 20
// between their boxes); for the about box every bar of the logo
// stands out from what surrounds the logo (the bars and their colours read from the logo's file).
const char *const DialogCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
px, py, pw, ph = info['panel']
band = info['band']
cx, cy, cw, ch = info['close']
white = (image > 200).all(axis=2)
problems = []
region = white[int(py):int(py + band), int(px) + 2:int(cx) - 1]
ys, xs = np.nonzero(region)
if not len(ys):
    problems.append('no title ink')
else:
    top, bottom = ys.min(), band - 1 - ys.max()
    if top < 6 or bottom < 4:
        problems.append('title ink from %d to %d in a band of %d' % (ys.min(), ys.max(), band))
    right = int(px) + 2 + xs.max()
    if right > cx - 18:
        problems.append('title ends at %d, the close button starts at %.1f' % (right, cx))
if 'logo' in info:
    lx, ly, lw, lh = info['logo']
    logo = np.asarray(Image.open(info['logoFile']).convert('RGBA')).astype(int)
    around = image[int(ly) - 2, int(lx):int(lx + lw)].mean(axis=0)
    colours = {tuple(c[:3]) for c in logo.reshape(-1, 4) if c[3] == 255}
    for colour in sorted(colours):
        mask = (logo[:, :, 3] == 255) & (np.abs(logo[:, :, :3] - np.array(colour)).sum(axis=2) == 0)
        yy, xx = np.nonzero(mask)
        shown = image[int(ly) + yy, int(lx) + xx].mean(axis=0)
        if np.abs(shown - around).sum() < 40:
            problems.append('logo bar %s shows as %s on %s' % (colour, shown.round().tolist(), around.round().tolist()))
if 'legal' in info:
    # The legal line whole inside the panel, with room below it.
    lx, ly, lw, lh = info['legal']
    rows = np.nonzero(white[int(ly):int(py + ph) + 2, int(lx):int(lx + lw)].any(axis=1))[0]
    if not len(rows):
        problems.append('no legal line ink')
    elif int(ly) + rows.max() > py + ph - 10:
        problems.append('legal line ink down to %d, the panel ends at %.1f' % (int(ly) + rows.max(), py + ph))
if 'pageIcon' in info:
    # The page's icon is a vessel with its liquid: the lower middle of it is light, not the panel.
    ix, iy, iw, ih = info['pageIcon']
    inner = image[int(iy + 0.55 * ih):int(iy + 0.8 * ih), int(ix + 0.4 * iw):int(ix + 0.6 * iw)]
    light = (inner.min(axis=2) >= 160).mean()
    if light < 0.8:
        problems.append('the page icon is hollow: %.2f of its lower middle light' % light)
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of an axis title: an inert one is grey ink only, no highlight around it and
// nothing as dark as the titles that act; one that acts has dark ink.
const char *const TitleCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
x, y, w, h = info['title']
part = image[int(y) + 1:int(y + h) - 1, int(x) + 1:int(x + w) - 1]
level = part.sum(axis=2) / 3
ink = level < 200
problems = []
if ink.sum() < 20:
    problems.append('no title ink')
if info['inert']:
    coloured = (part.max(axis=2) - part.min(axis=2) > 12).sum()
    if coloured:
        problems.append('%d coloured pixels (a highlight) around an inert title' % coloured)
    if level.min() < 110:
        problems.append('ink as dark as %d in an inert title' % level.min())
    if not ((level > 120) & (level < 160)).any():
        problems.append('no grey ink')
elif level.min() > 60:
    problems.append('the darkest ink is %d in a title that acts' % level.min())
print('ok' if not problems else '; '.join(problems))
)";

// Python's check of the inset's axis titles: each one's ink spans about the width of the text it
// should show (a placeholder of another length spans another width).
const char *const InsetTitlesCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
problems = []
for name in ('x', 'y'):
    x, y, w, h = info[name]['rect']
    part = image[int(y) + 1:int(y + h) - 1, int(x) + 1:int(x + w) - 1].sum(axis=2) < 450
    along = part.any(axis=0) if name == 'x' else part.any(axis=1)
    where = np.nonzero(along)[0]
    span = where.max() - where.min() + 1 if len(where) else 0
    if abs(span - info[name]['advance']) > 6:
        problems.append('%s title ink spans %d px, its text %.1f' % (name, span, info[name]['advance']))
print('ok' if not problems else '; '.join(problems))
)";

class FirstMinutesGraph : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // Dialogs are answered here unless a test lets the real ones show.
        MainWindow::sShowConnectionWarning = [](bool, const QString &) { return -1; };
        SpectrometerSaveWarningBox::sShow = [] { return 0; };
        SpectrometerPageWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return -1;
        };
        SpectrometerWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return 1;
        };
    }

    // The program's shutdown, as main runs it, and the simulated bus with it.
    void Stop() {
        ProgramFixture::Stop();
        mBus.reset();
        Namespaces::ZNumberedObjectID::Reset();
    }

    // The program's start-up, as main runs it; with `plug` a simulated spectrometer on the USB
    // seam that the hardware layer finds.
    void Start(bool plug) {
        std::vector<SimulatedSpectrometerBus::Model> models;
        if (plug)
            models.push_back({0x1022, false, false});
        mBus = std::make_unique<SimulatedSpectrometerBus>(models);
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::Start());
        // A dialog the start-up opens itself (the real "Sensor Not Found") may take the focus
        // before the window has it; the window then stays inactive until the dialog is answered.
        if (!mStartupDialog) {
            Window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(Window(), 30000));
        }
        if (plug) {
            SimulatedSpectrometerBus::Poll();
            QTRY_VERIFY_WITH_TIMEOUT(Window()->GetMainTools()->GetConnectedButton()->isVisible(), 30000);
        }
    }

    // The page's button on the main tool bar, then the tab's on a tabbed page.
    void ShowPage(int page, int tab) {
        QTest::mouseClick(Window()->GetMainTools()->GetPageButton(page), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Window()->GetPageManager()->currentIndex(), page, 30000);
        if (auto *tabbed = dynamic_cast<SpectrometerTabbedPage *>(Window()->GetPageManager()->GetPage(page))) {
            QTabBar *bar = tabbed->GetTabWidget()->tabBar();
            if (bar->currentIndex() != tab)
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
            QTRY_COMPARE_WITH_TIMEOUT(bar->currentIndex(), tab, 30000);
        }
    }
    static ISpectrometerPage *CurrentPage() {
        ISpectrometerPage *page = Window()->GetPageManager()->GetCurrentPage();
        if (auto *tabbed = dynamic_cast<SpectrometerTabbedPage *>(page))
            page = tabbed->GetTabPage(tabbed->GetTabWidget()->currentIndex());
        return page;
    }
    static SpectrometerView *CurrentView() {
        ISpectrometerPage *page = CurrentPage();
        if (auto *plain = dynamic_cast<SpectrometerPage *>(page))
            return plain->GetView();
        if (auto *tab = dynamic_cast<SpectrometerTabPage *>(page))
            return tab->GetView();
        return nullptr;
    }
    static SpectrometerPageTools *CurrentPageTools() {
        ISpectrometerPage *page = CurrentPage();
        if (auto *plain = dynamic_cast<SpectrometerPage *>(page))
            return plain->GetPageTools();
        if (auto *tab = dynamic_cast<SpectrometerTabPage *>(page))
            return tab->GetPageTools();
        return nullptr;
    }
    // Closes or opens the page's Tools panel with a click on its tab, as a person does.
    void SetToolsPanelOpen(bool open) {
        SpectrometerPageTools *tools = CurrentPageTools();
        ASSERT_NE(tools, nullptr);
        if (tools->IsExpanded() == open)
            return;
        QTest::mouseClick(tools->GetTabFrame(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(tools->IsExpanded() == open && (!tools->GetAnimation() ||
                                                                 tools->GetAnimation()->state() == QAbstractAnimation::Stopped),
                                 30000);
    }

    // A rectangle of a scene item in the main window's pixels.
    static QRectF InWindow(QGraphicsItem *item, const QRectF &local) {
        SpectrometerView *view = CurrentView();
        const QRectF inView = view->mapFromScene(item->mapToScene(local)).boundingRect();
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }
    static QRectF InWindow(QGraphicsWidget *item) { return InWindow(item, item->rect()); }
    static QPoint InViewport(QGraphicsItem *item, const QPointF &local) {
        return CurrentView()->mapFromScene(item->mapToScene(local));
    }
    static void ClickItem(QGraphicsItem *item) {
        QTest::mouseMove(CurrentView()->viewport(), InViewport(item, item->boundingRect().center()));
        QTest::mouseClick(CurrentView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          InViewport(item, item->boundingRect().center()));
    }

    // The main window as it paints itself, saved under its name.
    QString Grab(const QString &name) {
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(Window()->grab().save(path));
        return path;
    }
    // Python's verdict on a screenshot: "ok" or what is wrong.
    static std::string Check(const char *script, const QString &screenshot, const QJsonObject &info) {
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(script), &out,
                              {screenshot, QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))}))
            << out.constData();
        std::printf("%s: %s", qPrintable(QFileInfo(screenshot).fileName()), out.constData());
        return out.trimmed().toStdString();
    }
    // What Python needs of an axis to find and check its scale values in a screenshot.
    static QJsonObject AxisInfo(ZLinearAxis *axis) {
        QVector<QLineF> major, minor;
        axis->GetTickLocations(major, minor);
        const bool horizontal = axis->IsHorizontal();
        const QRectF ruler = InWindow(axis, axis->GetRulerRect());
        // The band the labels stand in, across the axis: where the axis put its label boxes, so
        // that its title beside them stays out.
        QRectF labels;
        for (const QRectF &box : axis->GetLabelRects())
            labels |= InWindow(axis, box);
        const QJsonArray band = horizontal ? QJsonArray{labels.top() - 1, labels.bottom() + 1}
                                           : QJsonArray{labels.left() - 2, labels.right() + 2};
        return {{"ruler", Rect(ruler)},
                {"range", QJsonArray{axis->GetUnitMinimum(), axis->GetUnitMaximum()}},
                {"first", axis->GetScaleValues().GetFirstMajorDivisionValue()},
                {"size", axis->GetScaleValues().GetMajorDivisionSize()},
                {"count", major.size()},
                {"horizontal", horizontal},
                {"band", band},
                // Ink closer than this belongs to one label: the gap between a label's characters.
                {"join", horizontal ? 5 : 2}};
    }

    QStringList mWarnings;
    bool mStartupDialog = false;
};

// The coordinates tool on every graph that takes one without a spectrometer: its prompt readable
// and its unit whole, the crosshair through the point it reports after a typed wavelength, and
// then "---" with the symbol of the graph's own quantity and the page's unit; the page's
// wavelength axis with labels that never crowd, with the Tools panel open and closed.
TEST_F(FirstMinutesGraph, CoordinatesToolWithoutData) {
    Start(false);
    struct Row {
        const char *name;
        int page, tab;
        bool toolsOpen;
        const char *symbol;
    } rows[] = {
        {"light", 0, 0, true, "I"},
        {"light-tools-closed", 0, 0, false, "I"},
        {"solution", 1, 0, true, "A"},
        {"solution-tools-closed", 1, 0, false, "A"},
        {"fluorescence-405", 1, 1, true, "F"},
        {"fluorescence-500", 1, 2, true, "F"},
    };
    constexpr double Wavelength = 537;  // on no gridline, so the dashes show
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        ShowPage(row.page, row.tab);
        SetToolsPanelOpen(row.toolsOpen);
        SpectrometerView *view = CurrentView();
        ASSERT_NE(view, nullptr);
        SpectrometerLineGraph *graph = view->GetMainGraph();
        const int before = graph->GetToolCount();
        ZToolButton *button = Window()->GetDisplayTools()->GetToolButton(SpectrometerTypes::CoordinatesDisplayTool);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(graph->GetToolCount(), before + 1);
        auto *tool = dynamic_cast<SpecCoordinatesTool *>(graph->GetLastTool());
        ASSERT_NE(tool, nullptr);
        SpecCoordinatesToolWavelengthLineRenderer *line = tool->GetWavelengthEditor();
        ASSERT_NE(line, nullptr);
        SpecIndependentEdit *editor = line->GetEditor();
        const QString symbol = QString::fromLatin1(row.symbol);
        EXPECT_EQ(tool->GetReadoutLines().value(1).trimmed(), symbol + QStringLiteral(": ---"));

        // The prompt before anything is typed, and the axis below the graph.
        QString shot = Grab(QStringLiteral("first-minutes-prompt-%1.png").arg(name));
        EXPECT_EQ(Check(PromptCheck, shot,
                        {{"editor", Rect(InWindow(editor, editor->boundingRect()))},
                         {"unit", Rect(InWindow(line->GetUnitLabel()))},
                         {"box", Rect(InWindow(tool->GetReadoutBox()))},
                         {"dpi", Window()->logicalDpiY()}}),
                  "ok");
        EXPECT_EQ(Check(AxisLabelCheck, shot, AxisInfo(graph->GetXAxis())), "ok");

        // A wavelength typed into the editor: the crosshair while the tool has the focus.
        ClickItem(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), 30000);
        QTest::keyClicks(view->viewport(), QString::number(Wavelength));
        QTest::keyClick(view->viewport(), Qt::Key_Return);
        ASSERT_TRUE(tool->AreHairLinesVisible());
        const QPointF centre = tool->GetAnnotation()->GetBoxPositionInUnitSpaceCenter();
        EXPECT_NEAR(centre.x(), Wavelength, 1e-9);
        shot = Grab(QStringLiteral("first-minutes-crosshair-%1.png").arg(name));
        ZLinearAxis *x = graph->GetXAxis(), *y = graph->GetYAxis();
        EXPECT_EQ(Check(CrosshairCheck, shot,
                        {{"data", Rect(InWindow(graph->GetPlotArea()->GetDataArea()))},
                         {"x", QJsonArray{x->GetUnitMinimum(), x->GetUnitMaximum()}},
                         {"y", QJsonArray{y->GetUnitMinimum(), y->GetUnitMaximum()}},
                         {"point", QJsonArray{centre.x(), centre.y()}},
                         {"size", tool->GetCursorBox()->size().width() / 2},
                         {"readout", Rect(InWindow(tool->GetReadoutBox()))}}),
                  "ok");

        // Focus elsewhere: the compact line with the page's unit, and no value without data.
        ZDataArea *area = graph->GetPlotArea()->GetDataArea();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          InViewport(area, QPointF(20, area->size().height() - 20)));
        QTRY_COMPARE_WITH_TIMEOUT(tool->GetReadoutLines().value(0).trimmed(), QStringLiteral("λ: 537 nm"), 30000);
        EXPECT_EQ(tool->GetReadoutLines().value(1).trimmed(), symbol + QStringLiteral(": ---"));
        Grab(QStringLiteral("first-minutes-readout-%1.png").arg(name));
    }
}

// The title of the vertical axis on the pages that offer a choice of measurements: without a
// spectrometer there is none, so a click changes nothing; with one, a click switches the axis to
// the next measurement the page offers. With both on the graph, the right axis' labels do not crowd.
TEST_F(FirstMinutesGraph, AxisMeasurementSwitch) {
    struct Row {
        const char *name;
        bool plug;
        int page;
        bool switches;
    } rows[] = {
        {"solution", false, 1, false},
        {"solution", true, 1, true},
        {"concentration", true, 2, true},
        {"time", true, 3, true},
    };
    bool started = false, plugged = false;
    for (const Row &row : rows) {
        const QString name = QStringLiteral("%1-%2").arg(QLatin1String(row.name),
                                                         row.plug ? QStringLiteral("spectrometer") : QStringLiteral("none"));
        SCOPED_TRACE(qPrintable(name));
        if (!started || plugged != row.plug) {
            Stop();
            Start(row.plug);
            started = true;
            plugged = row.plug;
        }
        ShowPage(row.page, 0);
        SpectrometerLineGraph *graph = CurrentView()->GetMainGraph();
        auto *selector = dynamic_cast<SpectrometerDataSelector *>(graph->GetAxisDataSelector(true));
        ASSERT_NE(selector, nullptr);
        ASSERT_TRUE(selector->isVisible());
        const QString shown = selector->GetText();
        ZLinearAxis *y = graph->GetYAxis();
        const double maximum = y->GetUnitMaximum();
        EXPECT_EQ(selector->IsInert(), !row.switches);
        ClickItem(selector);  // the pointer stays over the title: a title that acts shows its highlight
        const QString shot = Grab(QStringLiteral("first-minutes-selector-%1.png").arg(name));
        EXPECT_EQ(Check(TitleCheck, shot, {{"title", Rect(InWindow(selector))}, {"inert", !row.switches}}), "ok");
        if (!row.switches) {
            QCoreApplication::processEvents();
            EXPECT_EQ(selector->GetText(), shown);
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(selector->GetText().startsWith(QStringLiteral("Transmittance")), 30000);
        EXPECT_NE(y->GetUnitMaximum(), maximum) << "the axis shows the new measurement's range";
    }

    // Both measurements on the Analyze Solution graph: the second axis on the right.
    ASSERT_TRUE(plugged);
    ShowPage(1, 0);
    ZToolButton *dual = Window()->GetDisplayTools()->GetToolButton(SpectrometerTypes::DualAxesDisplayTool);
    ASSERT_TRUE(dual->isVisible() && dual->isEnabled());
    QTest::mouseClick(dual, Qt::LeftButton);
    SpectrometerLineGraph *graph = CurrentView()->GetMainGraph();
    QTRY_VERIFY_WITH_TIMEOUT(graph->GetSecondAxis() && graph->GetSecondAxis()->isVisible(), 30000);
    const QString shot = Grab(QStringLiteral("first-minutes-second-axis.png"));
    EXPECT_EQ(Check(AxisLabelCheck, shot, AxisInfo(graph->GetSecondAxis())), "ok");
    EXPECT_EQ(Check(AxisLabelCheck, shot, AxisInfo(graph->GetYAxis())), "ok");
}

// The Time page without data: the axis title's quick calculation refits the axes to no data; the
// time axis keeps its range instead of a tenth of a default one (4.0 to 5.0 s).
TEST_F(FirstMinutesGraph, TimeAxisWithoutData) {
    Start(false);
    ShowPage(3, 0);
    SpectrometerLineGraph *graph = CurrentView()->GetMainGraph();
    auto *y = qobject_cast<SpectrometerLinearAxis *>(graph->GetYAxis());
    ASSERT_NE(y, nullptr);
    SpectrometerQuickCalcButtonWidget *quickCalc = y->GetQuickCalcButton();
    ASSERT_NE(quickCalc, nullptr);
    ASSERT_TRUE(quickCalc->isVisible());
    ZLinearAxis *x = graph->GetXAxis();
    const double minimum = x->GetUnitMinimum(), maximum = x->GetUnitMaximum();
    const int before = y->GetQuickCalcType();
    ClickItem(quickCalc);
    QTRY_VERIFY_WITH_TIMEOUT(y->GetQuickCalcType() != before, 30000);
    EXPECT_EQ(x->GetUnitMinimum(), minimum);
    EXPECT_EQ(x->GetUnitMaximum(), maximum);
    const QString shot = Grab(QStringLiteral("first-minutes-time-axis.png"));
    EXPECT_EQ(Check(AxisLabelCheck, shot, AxisInfo(x)), "ok");
}

// The live-scan inset of the Concentration and Time pages before any measurement: its axes are
// titled with the spectrum it shows and the wavelength, not the library's bare placeholder.
TEST_F(FirstMinutesGraph, InsetTitlesWithoutData) {
    Start(false);
    for (int page : {2, 3}) {
        SCOPED_TRACE(page);
        ShowPage(page, 0);
        SpectrometerLineGraph *inset = CurrentView()->GetLiveScanGraph();
        ASSERT_NE(inset, nullptr);
        ASSERT_TRUE(inset->isVisible());
        const double scale = CurrentView()->transform().m11();
        QJsonObject info;
        const struct {
            const char *name;
            ZDataSelectorGraphicsItem *selector;
            QString text;
        } titles[] = {{"x", inset->GetXSelector(), QStringLiteral("Wavelength (nm)")},
                      {"y", inset->GetYSelector(), QStringLiteral("Absorbance")}};
        for (const auto &title : titles) {
            ASSERT_NE(title.selector, nullptr);
            EXPECT_EQ(title.selector->GetText(), title.text);
            info.insert(QLatin1String(title.name),
                        QJsonObject{{"rect", Rect(InWindow(title.selector))},
                                    {"advance", QFontMetricsF(title.selector->font()).horizontalAdvance(title.text) * scale}});
        }
        const QString shot = Grab(QStringLiteral("first-minutes-inset-%1.png").arg(page == 2 ? "concentration" : "time"));
        EXPECT_EQ(Check(InsetTitlesCheck, shot, info), "ok");
    }
}

// The real dialogs of the first minutes, each grabbed from the screen once it has opened: the
// title with room above it and clear of the close button, and the about box's logo whole.
TEST_F(FirstMinutesGraph, DialogTitles) {
    using namespace DialogTest;
    MainWindow::sShowConnectionWarning = nullptr;  // the real "Sensor Not Found" at start-up
    SpectrometerPageWarningBox::sShow = nullptr;
    struct Seen {
        QString title, shot;
        QJsonObject info;
    };
    QList<Seen> seen;
    // Each dialog is answered once it has opened and a frame of it is on the screen: the
    // connection warning leads on to the wireless chooser, every other one is closed.
    QPointer<QQuickView> current;
    int framesAtOpen = -1, frames = 0;
    QRectF settled;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        if (!current) {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                auto *view = qobject_cast<ZAppDialog *>(window);
                if (view && view->isVisible() && IsOpened(*view)) {
                    current = view;
                    framesAtOpen = frames;
                    QObject::connect(view, &QQuickWindow::frameSwapped, &answer, [&frames] { ++frames; });
                    view->update();
                    return;
                }
            }
            return;
        }
        // The panel as the screen shows it: the same geometry before and after a new frame.
        auto *panel = qobject_cast<QQuickItem *>(Panel(*current));
        if (frames <= framesAtOpen)
            return;
        if (SceneRect(panel) != settled) {
            settled = SceneRect(panel);
            framesAtOpen = frames;
            current->update();
            return;
        }
        QQuickView *view = current;
        current = nullptr;
        settled = QRectF();
        const QString title = panel->property("title").toString();
        const QString shot = PrismTest::ScreenshotPath(
            QStringLiteral("first-minutes-dialog-%1.png").arg(title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'))));
        EXPECT_TRUE(view->screen()->grabWindow(0).save(shot));
        const QPoint origin = view->position();
        QJsonObject info{{"panel", Rect(SceneRect(panel).translated(origin))},
                         {"band", panel->property("titleBandHeight").toInt()},
                         {"close", Rect(SceneRect(Item(*view, "closeButton")).translated(origin))}};
        if (QQuickItem *logo = Item(*view, "logo")) {
            info.insert(QStringLiteral("logo"), Rect(SceneRect(logo).translated(origin)));
            info.insert(QStringLiteral("logoFile"), PrismTest::SourcePath(QStringLiteral("/resources/Images/ORVEKLogo.png")));
        }
        if (QQuickItem *legal = Item(*view, "copyrightText"))
            info.insert(QStringLiteral("legal"), Rect(SceneRect(legal).translated(origin)));
        if (QQuickItem *icon = Item(*view, "pageIcon"))
            info.insert(QStringLiteral("pageIcon"), Rect(SceneRect(icon).translated(origin)));
        seen.append({title, shot, info});
        Click(*view, Item(*view, "chooseButton") && Item(*view, "chooseButton")->isVisible() ? "chooseButton"
                                                                                              : "closeButton");
    });
    answer.start(20);
    mStartupDialog = true;
    Start(false);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 60000);  // the warning, then the chooser
    Window()->GetMainTools()->GetAboutAction()->trigger();
    Window()->GetMainTools()->GetLanguageAction()->trigger();
    QTest::mouseClick(Window()->GetMainTools()->GetPageButton(2), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 5, 60000);
    answer.stop();
    QStringList titles;
    for (const Seen &dialog : std::as_const(seen))
        titles << dialog.title;
    EXPECT_EQ(titles, QStringList({QStringLiteral("Sensor Not Found"), QStringLiteral("Select Wireless Interface"),
                                   QStringLiteral("About Prismalytica"), QStringLiteral("Select Language"),
                                   QStringLiteral("Experiment Warning")}));
    for (const Seen &dialog : std::as_const(seen)) {
        SCOPED_TRACE(qPrintable(dialog.title));
        EXPECT_EQ(Check(DialogCheck, dialog.shot, dialog.info), "ok");
    }
    EXPECT_TRUE(seen.value(2).info.contains(QStringLiteral("legal")));
    EXPECT_TRUE(seen.value(4).info.contains(QStringLiteral("pageIcon")));
}

}  // namespace
