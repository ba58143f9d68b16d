// The demo document walked through the window on a real X server, looking at what the axes show:
// after it is opened, after every page left and come back to, after a journal snapshot and after
// the open file is opened again, the Concentration graph's X axis ticks fall on its vertical grid
// lines and its standards sit where Python maps their concentrations from the axis' range and the
// data area's geometry; the tool bars keep their marks whole (the connection mark inside the
// window, the "Active Solution" button wide enough for the solution's name). Runs under xvfb-run
// with the xcb platform; screenshots go to build/test/screenshots/document-road-axes-*.png.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/dialogs/SpectrometerSnapshotDialog.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "gui/graph/ZLinearScaleValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFontMetrics>
#include <QTimer>

using namespace SolutionRoad;

namespace {

// Python's check of a graph's X axis against its data area: the tick marks found as dark columns
// in the band just below the data area, the vertical grid lines as columns mostly drawn inside it
// (the inset left out), each where the axis' division values map from the range onto the data
// area; and the points given (a value pair each) centred where they map, unless the inset covers
// them.
const char *const AxisGridCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
ymin, ymax = info['y']
def px(v):
    return dx + (v - xmin) * dw / (xmax - xmin)
def py(v):
    return dy + dh - (v - ymin) * dh / (ymax - ymin)
first, size = info['first'], info['size']
values = [first + i * size for i in range(200) if first + i * size <= xmax + 1e-9 * abs(size)]
expected = [px(v) for v in values if v >= xmin - 1e-9 * abs(size)]
inner = [e for e in expected if dx + 4 <= e <= dx + dw - 4]
ix, iy, iw, ih = info['inset']
def runs(flags, start):
    found, run = [], None
    for i, on in enumerate(flags):
        if on and run is None:
            run = i
        if not on and run is not None:
            found.append(start + (run + i - 1) / 2)
            run = None
    if run is not None:
        found.append(start + (run + len(flags) - 1) / 2)
    return found
# Grey ink: the ticks (dark) and the grid lines (light grey), not the visible-spectrum background,
# the points nor the black line that marks the analysis wavelength.
grey = (image.max(axis=2) - image.min(axis=2)) < 40
dark = grey & (image.sum(axis=2) < 650)
light = grey & (image.sum(axis=2) > 360) & (image.sum(axis=2) < 690)
x0, x1 = int(np.floor(dx)) - 6, int(np.ceil(dx + dw)) + 7
# The tick marks hang from the axis' top edge, two pixels below the data area, 7 px long.
top = int(np.ceil(dy + dh)) + 3
ticks = runs(dark[top:top + 3, x0:x1].all(axis=0), x0)
rows = [y for y in range(int(np.ceil(dy)) + 3, int(dy + dh) - 3) if not (iy - 2 <= y <= iy + ih + 2)]
share = light[rows, x0:x1].mean(axis=0) if rows else np.zeros(x1 - x0)
grid = runs(share > 0.6, x0)
# Where the visible-spectrum background fills a column no grid line shows through it.
part = image[rows, x0:x1]
background = ((part.max(axis=2) - part.min(axis=2)) > 60).mean(axis=0) > 0.3
def hidden(e):
    i = int(round(e)) - x0
    return 0 <= i < len(background) and background[max(0, i - 2):i + 3].any()
problems = []
def match(name, found):
    for e in inner:
        if name == 'grid line' and hidden(e):
            continue
        near = min([abs(f - e) for f in found] or [99])
        if near > 1.5:
            problems.append('no %s at %.1f (nearest %s)' % (name, e, '%.1f px off' % near if near < 99 else 'none'))
    for f in found:
        if dx + 4 <= f <= dx + dw - 4 and min([abs(f - e) for e in expected] or [99]) > 1.5:
            problems.append('a %s at %.1f where no division maps' % (name, f))
match('tick', ticks)
match('grid line', grid)
for vx, vy in info['points']:
    cx, cy = px(vx), py(vy)
    if ix - 8 <= cx <= ix + iw + 8 and iy - 8 <= cy <= iy + ih + 8:
        continue
    win = image[int(cy) - 9:int(cy) + 10, int(cx) - 9:int(cx) + 10]
    coloured = (win.max(axis=2) - win.min(axis=2)) > 60
    ys, xs = np.nonzero(coloured)
    if len(xs) < 6:
        problems.append('no point at %.1f,%.1f for (%g, %g)' % (cx, cy, vx, vy))
        continue
    mx = int(cx) - 9 + (xs.min() + xs.max()) / 2
    my = int(cy) - 9 + (ys.min() + ys.max()) / 2
    if abs(mx - cx) > 2 or abs(my - cy) > 2:
        problems.append('point (%g, %g) drawn at %.1f,%.1f, maps to %.1f,%.1f' % (vx, vy, mx, my, cx, cy))
print('ticks', ' '.join('%.1f' % t for t in ticks))
print('grid', ' '.join('%.1f' % g for g in grid))
print('ok' if not problems else '; '.join(problems))
)";

QJsonArray Rect(const QRectF &r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

class DocumentRoadAxes : public Fixture {
protected:
    static SpectrometerLineGraph *ConcentrationGraph() { return TabPage(2)->GetView()->GetMainGraph(); }

    // A rectangle of a graphics item of a graph's scene in the main window's pixels.
    static QRectF InWindow(SpectrometerLineGraph *graph, QGraphicsItem *item, const QRectF &local) {
        auto *view = qobject_cast<QGraphicsView *>(graph->scene()->views().value(0));
        const QRectF inView = view->viewportTransform().mapRect(item->mapRectToScene(local));
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }

    // The graph's screenshot and Python's check of its X axis, grid and `points`: "ok" or what is
    // wrong.
    std::string CheckAxes(const QString &name, SpectrometerLineGraph *graph, const QList<QPointF> &points = {}) {
        const GraphGeometry geometry = Screenshot(QStringLiteral("document-road-axes-%1.png").arg(name), graph);
        ZLinearAxis *x = graph->GetXAxis();
        QRectF inset;
        for (QGraphicsItem *item : graph->scene()->items())
            if (auto *other = dynamic_cast<SpectrometerLineGraph *>(item); other && other != graph && other->isVisible())
                inset = InWindow(graph, other, other->rect());
        QJsonArray pairs;
        for (const QPointF &p : points)
            pairs.append(QJsonArray{p.x(), p.y()});
        const QJsonObject info{
            {"dataArea", Rect(geometry.dataArea)},
            {"x", QJsonArray{geometry.xMin, geometry.xMax}},
            {"y", QJsonArray{geometry.yMin, geometry.yMax}},
            {"first", x->GetScaleValues().GetFirstMajorDivisionValue()},
            {"size", x->GetScaleValues().GetMajorDivisionSize()},
            {"axis", Rect(InWindow(graph, x, x->GetRulerRect()))},
            {"inset", Rect(inset)},
            {"points", pairs},
        };
        const QByteArray said =
            Python(AxisGridCheck, {mLastScreenshot, QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))});
        return said.trimmed().toStdString();
    }

    // The demo's standards as prdoc kept them: concentration and absorbance.
    static QList<QPointF> Standards() {
        QList<QPointF> points;
        const DemoDocument::Written written = DemoDocument::Written::Read(DemoDocument::Said());
        for (const DemoDocument::Written::Standard &s : written.standards)
            points << QPointF(s.concentration.toDouble(), s.absorbance);
        return points;
    }

    // The snapshot button, as a person clicks it: it takes a picture of the page and shows the
    // journal, which Escape closes.
    void TakeSnapshot() {
        ModalScript script({[] {
            auto *journal = OpenDialog<SpectrometerSnapshotDialog>();
            if (!journal)
                return false;
            QTest::keyClick(journal, Qt::Key_Escape);
            return true;
        }});
        Click(Window()->GetMainTools()->GetSnapshotButton());
        ASSERT_TRUE(WaitFor([&] { return script.Done() && !OpenDialog<SpectrometerSnapshotDialog>(); }));
    }
};

}  // namespace

// The Concentration graph of the demo: its X axis' ticks on its grid lines and its standards where
// they map, as opened, after each other page was shown and it was shown again, after a journal
// snapshot and after the open file was opened again; the Analyze Solution graph's ticks on its grid
// lines as well whenever it shows.
TEST_F(DocumentRoadAxes, TicksGridAndPointsShareOneMapping) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    const QList<QPointF> standards = Standards();
    ASSERT_EQ(standards.size(), 4) << DemoDocument::Said().constData();
    Start();
    ASSERT_TRUE(WaitForConnection());
    Open(demo);
    ClickPage(2);
    EXPECT_EQ(CheckAxes(QStringLiteral("opened"), ConcentrationGraph(), standards), "ok");
    for (int page : {1, 3, 0}) {
        SCOPED_TRACE(page);
        ClickPage(page);
        if (page == 1) {
            EXPECT_EQ(CheckAxes(QStringLiteral("solution"), SolutionGraph()), "ok");
        }
        ClickPage(2);
        EXPECT_EQ(CheckAxes(QStringLiteral("back-from-%1").arg(page), ConcentrationGraph(), standards), "ok");
    }
    TakeSnapshot();
    EXPECT_EQ(CheckAxes(QStringLiteral("snapshot"), ConcentrationGraph(), standards), "ok");
    Open(demo);
    ClickPage(2);
    EXPECT_EQ(CheckAxes(QStringLiteral("reopened"), ConcentrationGraph(), standards), "ok");
    ClickPage(1);
    EXPECT_EQ(CheckAxes(QStringLiteral("reopened-solution"), SolutionGraph()), "ok");
}

// The connection mark through two Opens of the demo with the spectrometer plugged all along: it
// stays whole in its place (reading a document lets go of the device and takes it up again, which
// slid the mark out of the window and back).
TEST_F(DocumentRoadAxes, ConnectionMarkStaysThroughOpen) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Start();
    ASSERT_TRUE(WaitForConnection());
    SpectrometerMainTools *tools = Window()->GetMainTools();
    QToolButton *mark = tools->GetConnectedButton();
    const auto settled = [tools] { return !Window()->IsConnectionCheckPending() && !tools->GetSlideAnimation(); };
    ASSERT_TRUE(WaitFor(settled));

    // Where the mark stands, looked at on every turn of the event loop while the Opens run.
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QRect inWindow(mark->mapTo(Window(), QPoint(0, 0)), mark->size());
        if (mark->isVisible() && (mark->y() != 0 || !Window()->rect().contains(inWindow)))
            seen << QStringLiteral("%1,%2 %3x%4").arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height());
    });
    watch.start(0);
    for (int i = 0; i < 2; ++i) {
        Open(demo);
        ASSERT_TRUE(WaitFor(settled));
        EXPECT_TRUE(mark->isVisible());
    }
    watch.stop();
    EXPECT_TRUE(seen.isEmpty()) << "the connection mark at " << qPrintable(seen.mid(0, 8).join(QStringLiteral("; ")));
}

// The "Active Solution" button of the demo's Time page, no spectrometer connected: as wide as
// "Solution #1" needs from the moment the page shows it (it kept the width of "Choose" until the
// tool bar's layout came round, and a paint meanwhile showed "olution #"), and after.
TEST_F(DocumentRoadAxes, ActiveSolutionButtonFitsTheName) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{});
    Start();
    Open(demo);
    ZToolButton *picker = DisplayTools()->GetRunPicker()->GetButton();
    const auto fits = [picker] {
        const int needed = QFontMetrics(picker->font()).horizontalAdvance(picker->text());
        return picker->isVisible() && needed <= picker->contentsRect().width();
    };
    Click(Window()->GetMainTools()->GetPageButton(3));
    EXPECT_EQ(picker->text(), QStringLiteral("Solution #1"));
    EXPECT_TRUE(fits()) << "as the page shows: " << picker->contentsRect().width() << " px for "
                        << qPrintable(picker->text());
    ClickPage(3);
    Screenshot(QStringLiteral("document-road-axes-time.png"), TabPage(3)->GetView()->GetMainGraph());
    EXPECT_TRUE(fits()) << picker->contentsRect().width() << " px for " << qPrintable(picker->text());
}
