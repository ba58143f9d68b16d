// The views road's boxes, on a real X server, driven through the window as a person drives it,
// on the documents the solution, concentration and time roads record: every box the program
// places (read-outs, the monitor, fit boxes) and the live-scan inset stand clear of the drawn
// data, the standards and unknowns, the marker labels and each other in every Y view, before and
// after a camera snapshot and in the snapshot's own layout; a box the user drags stays where it
// was dropped; the locked fit's r is the points' correlation as numpy has it; and the small
// sights of the same walk (the wavelength outside the data, the label after a cancelled change).
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/graphtools/CurveFitParameterWidget.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpecSelectionTool.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SampleRateTool.h"
#include "gui/foundation/ZGraphicsButton.h"
#include "gui/foundation/ZSnapshotManager.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>
#include <optional>

using namespace SolutionRoad;

namespace {

// Python's look at one graph: argv[1] a file of JSON of the data area in the scene, the X range, every
// curve's points with its Y range, the fitted lines, the unknowns, the boxes the program or the
// user placed, the inset and the marker labels (rectangles [x, y, width, height] in the scene).
// The data are mapped to pixels from the ranges alone, the curves followed between their points.
// No box or inset may cover a drawn point or line, a standard's or unknown's symbol, a label or
// another box. Prints "ok" or the problems.
const char *const ClearCheck = R"(
import json, sys
d = json.load(open(sys.argv[1]))
px, py, pw, ph = d['plot']
x0, x1 = d['x']
def X(x): return px + (x - x0) / (x1 - x0) * pw
def Y(y, r): return py + ph - (y - r[0]) / (r[1] - r[0]) * ph
def inside(r, p, grow=0.0): return r[0] - grow <= p[0] <= r[0] + r[2] + grow and r[1] - grow <= p[1] <= r[1] + r[3] + grow
def meets(a, b): return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]
def follow(pts, what, out):
    for p, q in zip(pts, pts[1:]):
        n = max(1, int(max(abs(q[0] - p[0]), abs(q[1] - p[1])) / 2))
        for i in range(n + 1):
            out.append(((p[0] + (q[0] - p[0]) * i / n, p[1] + (q[1] - p[1]) * i / n), what))
    if len(pts) == 1: out.append((pts[0], what))
drawn, symbols = [], []
for c in d['curves']:
    pts = [(X(x), Y(y, c['y'])) for x, y in c['points']]
    follow(pts, c['name'], drawn)
    if len(pts) <= 200: symbols += [(p, c['name'] + ' point') for p in pts]
for f in d['fits']:
    follow([(X(x), Y(f['m'] * x + f['b'], f['y'])) for x in (x0 + (x1 - x0) * k / 64 for k in range(65))], 'fitted line', drawn)
symbols += [((X(x), Y(y, d['unknownsY'])), 'unknown') for x, y in d['unknowns']]
plot = d['plot']
drawn = [(p, w) for p, w in drawn if inside(plot, p)]
symbols = [(p, w) for p, w in symbols if inside(plot, p)]
items = list(d['boxes'])
if d.get('inset'): items.append({'name': 'inset', 'rect': d['inset']})
problems = []
for k, b in enumerate(items):
    r = b['rect']
    if not (plot[0] - 1 <= r[0] and r[0] + r[2] <= plot[0] + plot[2] + 1 and plot[1] - 1 <= r[1] and r[1] + r[3] <= plot[1] + plot[3] + 1):
        problems.append('%s %s reaches out of the plot %s' % (b['name'], r, plot))
    core = [r[0] + 1, r[1] + 1, r[2] - 2, r[3] - 2]
    hit = [(p, w) for p, w in drawn if inside(core, p)]
    if hit: problems.append('%s %s covers the %s at %.0f,%.0f' % (b['name'], r, hit[0][1], hit[0][0][0], hit[0][0][1]))
    hit = [(p, w) for p, w in symbols if inside(r, p, 3)]
    if hit: problems.append('%s %s covers a %s at %.0f,%.0f' % (b['name'], r, hit[0][1], hit[0][0][0], hit[0][0][1]))
    for l in d['labels']:
        if meets(r, l): problems.append('%s %s covers the label %s' % (b['name'], r, l))
    for o in items[k + 1:]:
        if meets(r, o['rect']): problems.append('%s %s and %s %s overlap' % (b['name'], r, o['name'], o['rect']))
print('ok' if not problems else '; '.join(problems))
)";

// numpy's correlation of the points of argv[1] (the x then the y doubles of WritePoints) between
// argv[2] and argv[3] in x, shown through 1/y, against argv[4] (the fit's r) and argv[5] (the
// box's text of it).
const char *const CorrelationCheck = R"(
import sys
import numpy as np
raw = np.fromfile(sys.argv[1], dtype='<f8'); n = raw.size // 2
t, c = raw[:n], raw[n:]
lo, hi = float(sys.argv[2]), float(sys.argv[3])
keep = (t >= lo) & (t <= hi)
r = np.corrcoef(t[keep], 1 / c[keep])[0, 1]
problems = []
if keep.sum() < 10: problems.append('only %d points selected' % keep.sum())
if not 0.5 < r < 1: problems.append('the points are no rising cloud: r %r' % r)
if abs(float(sys.argv[4]) - r) > 1e-9: problems.append('the fit keeps r = %s, numpy %r' % (sys.argv[4], r))
shown = sys.argv[5]
decimals = len(shown.split('.')[1]) if '.' in shown else 0
if abs(float(shown) - r) > 0.5 * 10 ** -decimals + 1e-12: problems.append('the box shows r = %s, numpy %r' % (shown, r))
print('ok' if not problems else '; '.join(problems))
)";

QJsonArray RectJson(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

} // namespace

class ViewsRoadBoxes : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        CollectPageWarnings();
        // The journal a snapshot opens is its own dialog, walked by the document roads.
        SpectrometerMainTools::sShowJournal = [](SpectrometerMainTools *) {};
    }
    void TearDown() override {
        SpectrometerMainTools::sShowJournal = nullptr;
        Fixture::TearDown();
    }

    static SpectrometerView *ConcentrationView() { return TabPage(2)->GetView(); }
    static SpectrometerView *TimeView() { return TabPage(3)->GetView(); }
    static SpectrometerPageTools *TimeTools() { return TabPage(3)->GetPageTools(); }

    // The sample at `strength` times the solution's absorbance. While a run records, waits until
    // the program has been handed spectra read after the change (and one more: the unknowns'
    // measurement follows a step later), however far the polls fall behind on a busy machine: a
    // value kept then is the new strength's.
    void SetStrength(double strength) {
        mBus->Change(0, [strength](SpectrometerSimulator::Device &d) {
            d.optics.sample = [strength](double nm) { return std::pow(10.0, -strength * SampleAbsorbance(nm)); };
            d.optics.sampleIn = true;
        });
        if (!IsRecording())
            return;
        ASSERT_NE(mHandOvers, nullptr);
        // A read under way at the change can have begun before it: the next one has not.
        const int after = HistorySize() + 1;
        ASSERT_TRUE(WaitFor([&] { return mHandOvers->HandedOver(after); }))
            << "no hand-over of read " << after;
        const int notes = mHandOvers->Notes().size();
        ASSERT_TRUE(WaitFor([&] { return mHandOvers->Notes().size() >= notes + 2; }));
    }
    HandOverLog *mHandOvers = nullptr;

    // What the graph of `view` shows and where its boxes stand, as ClearCheck reads it.
    static QString Layout(SpectrometerView *view) {
        SpectrometerLineGraph *graph = view->GetMainGraph();
        SpectrometerPlotArea *plot = graph->GetPlotArea();
        ZDataArea *area = plot->GetDataArea();
        QJsonObject o;
        o[QStringLiteral("plot")] = RectJson(area->mapRectToScene(area->rect()));
        o[QStringLiteral("x")] = QJsonArray{graph->GetXAxis()->GetUnitMinimum(), graph->GetXAxis()->GetUnitMaximum()};
        QJsonArray curves, fits;
        QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
        plot->GetVisibleDataRenderers(sets);
        for (const auto &set : std::as_const(sets))
            for (const ZTwoDimensionDataRendererInputDefinition &entry : set) {
                ZTwoDimensionDataRender *curve = entry.GetDataRenderer();
                ZData::IDataBundle2D *bundle = curve && curve->GetShowRenderer() && curve->isVisible()
                                                   ? curve->GetDataBundle()
                                                   : nullptr;
                ZLinearAxis *y = curve ? curve->GetDependentAxis() : nullptr;
                if (!bundle || !y)
                    continue;
                const QJsonArray range{y->GetUnitMinimum(), y->GetUnitMaximum()};
                QJsonArray points;
                for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
                    ZDataValue xv, yv;
                    if (bundle->GetDataPoint(i, xv, yv) == ZData::DataError::NoError && !xv.IsEmpty() &&
                        !yv.IsEmpty() && std::isfinite(xv.GetNumber()) && std::isfinite(yv.GetNumber()))
                        points.append(QJsonArray{xv.GetNumber(), yv.GetNumber()});
                }
                curves.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("curve")},
                                          {QStringLiteral("y"), range},
                                          {QStringLiteral("points"), points}});
                for (ZCurveFitDisplayItem *item : curve->GetCurveFits()) {
                    auto *fit = dynamic_cast<SpecLinearCurveFit *>(item);
                    if (!fit || !fit->isVisible() || !fit->GetEnableCurveFit() || !fit->GetCurveFitSuccesful())
                        continue;
                    fits.append(QJsonObject{{QStringLiteral("m"), fit->GetParameterValue(0)},
                                            {QStringLiteral("b"), fit->GetParameterValue(1)},
                                            {QStringLiteral("y"), range}});
                }
            }
        o[QStringLiteral("curves")] = curves;
        o[QStringLiteral("fits")] = fits;
        QJsonArray unknowns;
        if (SpecMultiValueRenderer *overlay = plot->GetOverlay(); overlay && overlay->isVisible()) {
            QVector<double> xs, ys;
            overlay->GetValues(xs, ys);
            for (int i = 0; i < std::min(xs.size(), ys.size()); ++i)
                unknowns.append(QJsonArray{xs[i], ys[i]});
        }
        o[QStringLiteral("unknowns")] = unknowns;
        o[QStringLiteral("unknownsY")] = QJsonArray{graph->GetYAxis()->GetUnitMinimum(), graph->GetYAxis()->GetUnitMaximum()};
        QJsonArray boxes;
        for (const SpectrometerLineGraph::PlacedBox &placed : graph->GetPlacedBoxes()) {
            ZSmartToolBox *box = placed.anchor ? placed.annotation->GetAnchorBox() : placed.annotation->GetMainBox();
            if (!box || !box->isVisible())
                continue;
            boxes.append(QJsonObject{{QStringLiteral("name"), placed.anchor ? QStringLiteral("read-out") : QStringLiteral("box")},
                                     {QStringLiteral("rect"), RectJson(box->mapRectToScene(box->rect()))}});
        }
        o[QStringLiteral("boxes")] = boxes;
        if (SpectrometerLineGraph *inset = view->GetLiveScanGraph(); inset && inset->isVisible())
            o[QStringLiteral("inset")] = RectJson(inset->mapRectToScene(inset->rect()));
        QJsonArray labels;
        for (QGraphicsItem *item : view->scene()->items()) {
            auto *marker = dynamic_cast<SpecSingleValueRenderer *>(item);
            // The inset's own marker is the inset's business.
            const SpectrometerLineGraph *inset = view->GetLiveScanGraph();
            if (marker && !dynamic_cast<SpecMultiValueRenderer *>(marker) && marker->isVisible() &&
                area->isAncestorOf(marker) && !(inset && inset->isAncestorOf(marker)) &&
                !marker->GetLabelRect().isEmpty())
                labels.append(RectJson(marker->mapRectToScene(marker->GetLabelRect())));
        }
        o[QStringLiteral("labels")] = labels;
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    QByteArray ClearResult(SpectrometerView *view) {
        const QString path = mEnvironment.File(QStringLiteral("layout.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Layout(view).toUtf8()) < 0)
            return "cannot write the layout";
        file.close();
        QByteArray out;
        if (!RunPython(QString::fromLatin1(ClearCheck), &out, {path}))
            return "python failed: " + out;
        return out.trimmed();
    }
    // Waits until the boxes and the inset stand clear (each is placed once its size and the axes
    // are known), then looks at them: a screenshot named views-road-boxes-`name`.png.
    void ExpectClear(SpectrometerView *view, const QString &name) {
        QByteArray result;
        const bool clear = WaitFor([&] {
            result = ClearResult(view);
            return result == "ok";
        });
        EXPECT_TRUE(clear) << qPrintable(name) << ": " << result.constData();
        // What Python read, beside the screenshot, for whoever looks into a failure.
        if (!clear)
            QFile::copy(mEnvironment.File(QStringLiteral("layout.json")),
                        PrismTest::ScreenshotPath(QStringLiteral("views-road-boxes-%1-layout.json").arg(name)));
        Look(view, name);
    }
    // For the eye, views-road-boxes-`name`.png, once the graph has drawn and stays as it is.
    void Look(SpectrometerView *view, const QString &name) {
        Screenshot(QStringLiteral("views-road-boxes-%1.png").arg(name), view->GetMainGraph());
    }
    // Every box's and the inset's top-left corner in the scene.
    static QVector<QPointF> Places(SpectrometerView *view) {
        QVector<QPointF> places;
        for (const SpectrometerLineGraph::PlacedBox &placed : view->GetMainGraph()->GetPlacedBoxes())
            if (ZSmartToolBox *box = placed.anchor ? placed.annotation->GetAnchorBox() : placed.annotation->GetMainBox())
                places << box->scenePos();
        if (SpectrometerLineGraph *inset = view->GetLiveScanGraph())
            places << inset->scenePos();
        return places;
    }
    // A camera snapshot: nothing moves on the screen, and in the snapshot's own layout (the page
    // laid out at the journal's size, as the snapshot is taken) the boxes stand clear too. The
    // journal's picture is kept as views-road-boxes-`name`-snapshot.png, for the eye.
    void SnapshotKeepsBoxes(SpectrometerView *view, const QString &name) {
        const QVector<QPointF> before = Places(view);
        const int snapshots = ZSnapshotManager::Instance()->GetSnapshotCount();
        Click(Window()->GetMainTools()->GetSnapshotButton());
        ASSERT_TRUE(WaitFor([&] { return ZSnapshotManager::Instance()->GetSnapshotCount() == snapshots + 1; }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(Places(view), before) << qPrintable(name) << ": the snapshot moved a box or the inset";
        ExpectClear(view, name + QStringLiteral("-after-snapshot"));
        QPixmap picture;
        if (ZSnapshotManager::Instance()->GetSnapshotPixmap(snapshots, QSize(1024, 768), picture))
            picture.save(PrismTest::ScreenshotPath(QStringLiteral("views-road-boxes-%1-snapshot.png").arg(name)));
        // The snapshot's layout, as the camera makes it: laid out at its size, looked at, laid back.
        const QSizeF saved = view->GetSceneRect().size();
        view->BeginSnapshotLayout();
        view->UpdateLayout(QSizeF(SpectrometerMainTools::SnapshotWidth, SpectrometerMainTools::SnapshotHeight), true);
        const QByteArray inSnapshot = ClearResult(view);
        view->UpdateLayout(saved, true);
        view->EndSnapshotLayout();
        EXPECT_TRUE(inSnapshot == "ok") << qPrintable(name) << " in the snapshot's layout: " << inSnapshot.constData();
        EXPECT_EQ(Places(view), before) << qPrintable(name) << ": the snapshot's layout moved a box or the inset";
    }
    // A drag with the mouse, as a person drags: a press, steps, a release.
    static void Drag(QGraphicsView *view, QPointF fromScene, QPointF toScene) {
        const QPoint from = view->mapFromScene(fromScene), to = view->mapFromScene(toScene);
        ASSERT_TRUE(view->viewport()->rect().contains(from) && view->viewport()->rect().contains(to));
        QWidget *port = view->viewport();
        QMouseEvent hover(QEvent::MouseMove, from, port->mapToGlobal(from), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &hover);
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) {
            const QPoint at = from + (to - from) * i / 10;
            QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
        }
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Scale to Fit, and the placements it asks for run.
    static void ScaleToFitAndSettle(SpectrometerLineGraph *graph) {
        bool rescaled = false;
        QMetaObject::Connection seen =
            QObject::connect(graph, &SpectrometerLineGraph::SignalAxesRescaled, [&rescaled] { rescaled = true; });
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool));
        // Axes already fitted rescale nothing: the wait then ends at its ceiling, no failure.
        WaitFor([&] { return rescaled; });
        QObject::disconnect(seen);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    static SpecCoordinatesTool *LastCoordinatesTool(SpectrometerLineGraph *graph) {
        SpecCoordinatesTool *last = nullptr;
        for (ZGraphTool *tool : graph->GetTools())
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool); coordinates && !coordinates->IsMonitorTool())
                last = coordinates;
        return last;
    }
    static SpecLinearCurveFit *FitOf(SpectrometerLineGraph *graph, ZDataSet *set) {
        return set ? dynamic_cast<SpecLinearCurveFit *>(graph->GetCurveFitForDataSet(set->GetDataSetID())) : nullptr;
    }
};

// The solution and concentration roads' document: the Analyze Solution read-out beside the
// "520 nm" label after Scale to Fit; on the Concentration page the fit box, a read-out and the
// inset clear of the standards, the unknown and the line in the absorbance and transmittance
// views and through a snapshot; a read-out dragged onto the inset stays there, also after the
// document is saved and opened; and the small sights of the way.
TEST_F(ViewsRoadBoxes, SolutionAndConcentrationBoxes) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);

    // 1. Analyze Solution: Scale to Fit puts the marker's "520 nm" label near the top, where the
    // read-out stood; the read-out moves off it and off the spectrum.
    ScaleToFitAndSettle(SolutionGraph());
    ExpectClear(SolutionView(), QStringLiteral("solution"));

    // A wavelength outside the data: the cursor goes to the first one, and the tool says why.
    {
        ZDataSet *spectrum = AbsorbanceSet(solution);
        ASSERT_NE(spectrum, nullptr);
        ZDataValue first, last;
        ASSERT_EQ(spectrum->GetDataRead()->GetIndependentValueAtIndex(0, first), ZData::DataError::NoError);
        ASSERT_EQ(spectrum->GetDataRead()->GetIndependentValueAtIndex(spectrum->GetDataSize() - 1, last),
                  ZData::DataError::NoError);
        TypeWavelength(QStringLiteral("200"));
        SpecCoordinatesToolWavelengthLineRenderer *editor = CoordinatesTool()->GetWavelengthEditor();
        const QString said = Text(11297).arg(QStringLiteral("200"), QString::number(first.GetNumber(), 'f', 1),
                                            QString::number(last.GetNumber(), 'f', 1), QStringLiteral("nm"));
        EXPECT_TRUE(WaitFor([&] { return editor->GetRefusal() == said; }))
            << qPrintable(editor->GetRefusal()) << " for " << qPrintable(said);
        EXPECT_EQ(CoordinatesTool()->GetDataIndex(), 0);
        TypeWavelength(QStringLiteral("520"));
        EXPECT_TRUE(WaitFor([&] { return editor->GetRefusal().isEmpty(); }));
    }

    // 2. The Concentration page: three standards kept, the fit shown, an unknown kept in the run
    // resumed, a read-out added; the inset shows the live spectrum.
    ClickPage(2);
    ChooseSolution(QStringLiteral("Solution #1"));
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
    std::optional<HandOverLog> handOvers(std::in_place, *mBus);
    mHandOvers = &*handOvers;
    SetStrength(0.2);
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Control()->GetCurrentRunNumber();
    const double strengths[] = {0.2, 0.4, 0.8};
    for (int row = 0; row < 3; ++row) {
        ASSERT_NO_FATAL_FAILURE(SetStrength(strengths[row]));
        ASSERT_NO_FATAL_FAILURE(KeepStandard(row));
    }
    SpectrometerView *view = ConcentrationView();
    SpectrometerLineGraph *graph = view->GetMainGraph();
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    SpecLinearCurveFit *fit = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        fit = FitOf(graph, RunSet(Controller::WavelengthAbsorbance, run));
        return fit && !fit->GetFitInProgress() && fit->GetCurveFitSuccesful() && fit->GetAnnotation()->isVisible();
    })) << "the standards' fit";
    ExpectClear(view, QStringLiteral("concentration-fit"));

    // The unknown's concentration is the user's to determine (the program colours its marker by
    // how well it agrees with the line): here the unknown is made so that its marker falls under
    // the fit box, which must then move beside it. While the run records again, the live point of
    // its next standard stretches the axes and the box moves with them; stopped, the axes are the
    // standards' again and the box stands where it stood. So the sample's strength is aimed at the
    // box's middle as it stands stopped, read off the kept standards (the absorbance is nearly in
    // proportion to the strength); a value kept outside the box is kept again, aimed anew.
    const QVector<double> standards = DemoDocument::KeptValues(RunSet(Controller::WavelengthAbsorbance, run));
    ASSERT_EQ(standards.size(), 3);
    ASSERT_TRUE(standards[0] < standards[1] && standards[1] < standards[2])
        << standards[0] << " " << standards[2];
    // Between the standards' absorbances, the strengths between theirs; past them, the nearest two's.
    const auto strengthFor = [&](double absorbance) {
        const int i = absorbance < standards[1] ? 0 : 1;
        return strengths[i] + (absorbance - standards[i]) * (strengths[i + 1] - strengths[i]) /
                                  (standards[i + 1] - standards[i]);
    };
    ZSmartToolBox *fitBox = fit->GetAnnotation()->GetAnnotation()->GetMainBox();
    ZDataArea *area = graph->GetPlotArea()->GetDataArea();
    ZLinearAxis *xAxis = graph->GetXAxis(), *yAxis = graph->GetYAxis();
    const auto boxRect = [&] { return fitBox->mapRectToScene(fitBox->rect()); };
    const auto plotRect = [&] { return area->mapRectToScene(area->rect()); };
    const auto sceneY = [&](double absorbance) {
        return plotRect().bottom() - (absorbance - yAxis->GetUnitMinimum()) /
                                         (yAxis->GetUnitMaximum() - yAxis->GetUnitMinimum()) *
                                         plotRect().height();
    };
    const auto absorbanceAt = [&](double y) {
        return yAxis->GetUnitMinimum() + (plotRect().bottom() - y) / plotRect().height() *
                                             (yAxis->GetUnitMaximum() - yAxis->GetUnitMinimum());
    };
    QVector<double> kept;
    double markerY = std::nan("");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const double aim = absorbanceAt(boxRect().center().y());
        const double strength = strengthFor(aim);
        std::printf(
            "unknown, attempt %d: the fit box at y %.1f..%.1f, aimed at absorbance %.4f, strength %.4f\n",
            attempt, boxRect().top(), boxRect().bottom(), aim, strength);
        ClickRecord();
        ASSERT_TRUE(IsRecording());
        ASSERT_EQ(Control()->GetCurrentRunNumber(), run) << "Record resumes the run";
        ASSERT_NO_FATAL_FAILURE(SetStrength(strength));
        if (attempt == 1) {
            ASSERT_NO_FATAL_FAILURE(KeepUnknown(0));
        } else {
            // Kept again in its row: the value kept is the new one.
            const double before = kept[0];
            ASSERT_NO_FATAL_FAILURE(KeepValue(true, 0, false));
            ASSERT_TRUE(WaitFor([&] {
                const QVector<double> now =
                    DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run));
                return now.size() == 1 && now[0] != before;
            })) << "the unknown kept again";
        }
        ClickRecord();
        ASSERT_FALSE(IsRecording());
        // Stopped: the placement runs, and the boxes stand clear where they go.
        ExpectClear(view, QStringLiteral("concentration-unknown-kept"));
        kept = DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run));
        ASSERT_EQ(kept.size(), 1);
        markerY = sceneY(kept[0]);
        std::printf("unknown, attempt %d: kept absorbance %.4f at y %.1f, the fit box at y %.1f..%.1f\n",
                    attempt, kept[0], markerY, boxRect().top(), boxRect().bottom());
        if (boxRect().top() < markerY && markerY < boxRect().bottom())
            break;
    }
    QString unknownText;
    {
        const QRectF at = boxRect();
        ASSERT_TRUE(at.top() < markerY && markerY < at.bottom())
            << "the unknown's absorbance " << kept[0] << " at y " << markerY << " beside the fit box's "
            << at.top() << ".." << at.bottom() << ": the marker would not fall under the box";
        const double concentration =
            xAxis->GetUnitMinimum() + (at.center().x() - plotRect().left()) / plotRect().width() *
                                          (xAxis->GetUnitMaximum() - xAxis->GetUnitMinimum());
        unknownText = QString::number(concentration, 'f', 3);
    }
    TypeConcentration(view, view->GetUnknownsTable(), 0, unknownText);
    ASSERT_TRUE(WaitFor([&] { return view->GetUnknownsTable()->GetSpectrometerContent()->GetCellText(0, 0) == unknownText; }))
        << qPrintable(view->GetUnknownsTable()->GetSpectrometerContent()->GetCellText(0, 0));
    // The marker: the typed concentration and the kept absorbance, coloured by the line.
    {
        auto *points = dynamic_cast<SpecColorCodedPointsRenderer *>(graph->GetPlotArea()->GetOverlay());
        QVector<double> xs, ys;
        EXPECT_TRUE(WaitFor([&] {
            return points && points->isVisible() && points->GetValues(xs, ys) == 1 && xs[0] == unknownText.toDouble() &&
                   ys[0] == kept[0] && points->GetColorCodingEnabled() && points->GetErrors().size() == 1;
        })) << "the unknown's marker: " << (points ? points->GetValues(xs, ys) : -1) << " points, coloured "
            << (points && points->GetColorCodingEnabled());
    }
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::CoordinatesDisplayTool));
    SpecCoordinatesTool *readout = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        readout = LastCoordinatesTool(graph);
        return readout && readout->GetReadoutBox() && readout->GetReadoutBox()->isVisible();
    }));
    ASSERT_NE(view->GetLiveScanGraph(), nullptr);
    ASSERT_TRUE(view->GetLiveScanGraph()->isVisible()) << "the live-scan inset";
    ExpectClear(view, QStringLiteral("concentration"));

    // 3. The transmittance view, by the Y title: the same boxes and the inset, clear of what it
    // shows now.
    ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
    ASSERT_NE(title, nullptr);
    const QString absorbanceTitle = title->GetText();
    ClickGraphicsItem(view, title);
    ASSERT_TRUE(WaitFor([&] { return title->GetText() != absorbanceTitle; }));
    ScaleToFitAndSettle(graph);
    ExpectClear(view, QStringLiteral("concentration-transmittance"));
    ClickGraphicsItem(view, title);
    ASSERT_TRUE(WaitFor([&] { return title->GetText() == absorbanceTitle; }));
    ScaleToFitAndSettle(graph);
    ExpectClear(view, QStringLiteral("concentration-absorbance"));

    // 4. A camera snapshot moves nothing, and its own layout keeps the boxes clear.
    SnapshotKeepsBoxes(view, QStringLiteral("concentration"));

    // 5. The read-out dragged next to the inset, half onto it: it stays where it was dropped,
    // through the placements that Scale to Fit asks for.
    {
        ZSmartToolBox *box = readout->GetReadoutBox();
        const QRectF inset = view->GetLiveScanGraph()->mapRectToScene(view->GetLiveScanGraph()->rect());
        const QRectF at = box->mapRectToScene(box->rect());
        const QPointF grip = at.topLeft() + QPointF(std::min(12.0, at.width() / 2), std::min(12.0, at.height() / 2));
        const QPointF drop = QPointF(inset.left() - at.width() / 2, inset.center().y()) + (grip - at.topLeft());
        Drag(view, grip, drop);
        const QPointF dropped = box->scenePos();
        EXPECT_LT((dropped - (drop - (grip - at.topLeft()))).manhattanLength(), 3.0) << "the box followed the drag";
        ScaleToFitAndSettle(graph);
        EXPECT_EQ(box->scenePos(), dropped) << "the dragged read-out moved by itself";
        Look(view, QStringLiteral("dropped"));
    }

    // 6. Analyze Solution: a new wavelength, then Cancel in the question whether the
    // concentration run's wavelength may change: the label reads "520 nm" as it did.
    ClickPage(1);
    SpectrometerPageTools *tools = SolutionTools();
    ASSERT_NE(tools->GetAnalysisWavelengthTool(), nullptr);
    const QString label = tools->GetAnalysisWavelengthTool()->GetValueLabel()->text();
    EXPECT_EQ(label, QStringLiteral("520 nm"));
    TypeWavelength(QStringLiteral("530"));
    QStringList asked;
    SpectrometerWarningBox::sShow = [&asked](const QString &message) {
        asked << message;
        return 0;  // Cancel
    };
    ClickAcceptWavelength();
    EXPECT_TRUE(WaitFor([&] { return !asked.isEmpty(); })) << "no question whether the wavelength may change";
    CollectPageWarnings();
    EXPECT_EQ(tools->GetAnalysisWavelengthTool()->GetValueLabel()->text(), label);
    EXPECT_EQ(RunParameter(solution, Controller::WavelengthStr).toString(), QStringLiteral("520"));

    // 7. Saved and opened: the dropped box is still the user's, and no placement moves it.
    const QString document = mEnvironment.File(QStringLiteral("views-boxes.pr"));
    Save(document);
    mHandOvers = nullptr;
    handOvers.reset();
    Restart();
    Open(document);
    ClickPage(2);
    SpectrometerView *reopened = ConcentrationView();
    SpecCoordinatesTool *again = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        again = LastCoordinatesTool(reopened->GetMainGraph());
        return again && again->GetReadoutBox() && again->GetReadoutBox()->isVisible();
    }));
    // The document says the user placed it: what asks for placement leaves it where it opened.
    EXPECT_TRUE(again->GetReadoutBox()->mPlacedByUser);
    // (Placed at once, with no event between: the opened tools still find their data meanwhile.)
    const QPointF opened = again->GetReadoutBox()->scenePos();
    reopened->GetMainGraph()->PlaceFitBoxesClear();
    EXPECT_EQ(again->GetReadoutBox()->scenePos(), opened) << "the placement moved the opened user's read-out";
}

// The time road's document: the monitor's box and the inset clear of the reaction's curve in the
// absorbance, transmittance and 1/A views; the 1/C view's fit over a selection of t = 1 to 7 s
// with the intercept locked reads the points' correlation as numpy has it.
TEST_F(ViewsRoadBoxes, TimeBoxesAndLockedFit) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);
    // A second solution takes the first one's read-out at its wavelength; in comparison mode both
    // show, the new one beside the first, not over it.
    const unsigned second = RecordSolution(3);
    ASSERT_NE(second, solution);
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::ComparisonDisplayTool));
    ASSERT_TRUE(WaitFor([] {
        int shown = 0;
        for (ZGraphTool *tool : SolutionGraph()->GetTools())
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
                shown += coordinates->GetReadoutBox() && coordinates->GetReadoutBox()->isVisible() ? 1 : 0;
        return shown == 2;
    })) << "both runs' read-outs";
    ExpectClear(SolutionView(), QStringLiteral("solution-comparison"));
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::ComparisonDisplayTool));

    ClickPage(3);
    ChooseSolution(QStringLiteral("Solution #1"));
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
    SampleRateTool *rate = TimeTools()->GetSampleRateTool();
    ASSERT_NE(rate, nullptr);
    const auto hertzOf = [](SamplingRate r) { return r.ConvertTo(ZData::UnitType::Hertz) ? r.GetNumber() : 0.0; };
    while (hertzOf(rate->GetRate()) < 10.0 && rate->GetIncrementButton()->isEnabled())
        Click(rate->GetIncrementButton());
    const double hertz = hertzOf(rate->GetRate());
    ASSERT_EQ(hertz, 10.0);
    // The reaction: a decay to a floor, scattered so that 1/C is a rising cloud, not a line.
    mBus->Change(0, [hertz](SpectrometerSimulator::Device &d) {
        d.optics.reaction = [](double t) {
            return 0.3 * std::exp(-0.35 * t) + 0.08 + 0.012 * std::sin(7.3 * t) * std::sin(2.1 * t + 0.4);
        };
        d.optics.reactionPeriod = 1.0 / hertz;
        d.optics.sampleIn = true;
    });
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Control()->GetCurrentRunNumber();
    ZDataSet *values = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        values = RunSet(Controller::WavelengthAbsorbance, run);
        return values && values->GetDataSize() >= unsigned(8.5 * hertz);
    })) << "eight and a half seconds of the reaction";
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    SpectrometerView *view = TimeView();
    SpectrometerLineGraph *graph = view->GetMainGraph();

    // The inset draws the spectrum over its height, as the Concentration page's does: its peak
    // above the middle of the inset's axis (the defaults, up to 4.2, kept it in the lowest eighth).
    {
        SpectrometerLineGraph *inset = view->GetLiveScanGraph();
        ASSERT_TRUE(inset && inset->isVisible());
        const auto peak = [inset] {
            double highest = -1e300;
            QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
            inset->GetPlotArea()->GetVisibleDataRenderers(sets);
            for (const auto &set : std::as_const(sets))
                for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
                    if (ZData::IDataBundle2D *bundle = entry.GetDataRenderer() ? entry.GetDataRenderer()->GetDataBundle() : nullptr)
                        for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
                            ZDataValue x, y;
                            if (bundle->GetDataPoint(i, x, y) == ZData::DataError::NoError && !y.IsEmpty())
                                highest = std::max(highest, y.GetNumber());
                        }
            return highest;
        };
        ZLinearAxis *y = inset->GetYAxis();
        EXPECT_TRUE(WaitFor([&] {
            const double p = peak();
            return p > y->GetUnitMinimum() + 0.5 * (y->GetUnitMaximum() - y->GetUnitMinimum()) && p <= y->GetUnitMaximum();
        })) << "the inset's peak " << peak() << " on " << y->GetUnitMinimum() << ".." << y->GetUnitMaximum();
    }

    // The monitor and the inset, in the absorbance, transmittance and 1/A views.
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::MonitorDisplayTool));
    ASSERT_TRUE(WaitFor([&] { return graph->GetMonitorTool() && graph->GetMonitorTool()->isVisible(); }));
    ASSERT_TRUE(view->GetLiveScanGraph() && view->GetLiveScanGraph()->isVisible()) << "the live-scan inset";
    ScaleToFitAndSettle(graph);
    ExpectClear(view, QStringLiteral("time-absorbance"));
    ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
    ClickGraphicsItem(view, title);
    ASSERT_TRUE(WaitFor([&] { return title->GetText().startsWith(QStringLiteral("Transmittance")); }))
        << qPrintable(title->GetText());
    ScaleToFitAndSettle(graph);
    ExpectClear(view, QStringLiteral("time-transmittance"));
    auto *yAxis = dynamic_cast<SpectrometerLinearAxis *>(graph->GetYAxis());
    ASSERT_NE(yAxis, nullptr);
    SpectrometerQuickCalcButtonWidget *quick = yAxis->GetQuickCalcButton();
    ASSERT_TRUE(quick && quick->isVisible());

    // The concentration, from the default line (its warning answered), then 1/C.
    const int warnings = mWarnings.size();
    ClickGraphicsItem(view, title);
    EXPECT_TRUE(WaitFor([&] { return mWarnings.size() > warnings; })) << "the default line's warning";
    ZDataSet *concentration = dynamic_cast<ZDataSet *>(Control()->GetConcentrationCalculationInfo(solution, run));
    ASSERT_NE(concentration, nullptr);
    ASSERT_TRUE(WaitFor([&] { return concentration->GetDataSize() == values->GetDataSize(); }));
    while (int(yAxis->GetQuickCalcType()) != int(ZData::QuickCalcType::Inverse)) {
        const int before = int(yAxis->GetQuickCalcType());
        ClickGraphicsItem(view, quick);
        ASSERT_TRUE(WaitFor([&] { return int(yAxis->GetQuickCalcType()) != before; }));
    }
    // Once the concentrations are computed and drawn, as a person sees them.
    ASSERT_TRUE(WaitFor([&] { return !concentration->GetSecondCollectionFlag(); }));
    ScaleToFitAndSettle(graph);
    ExpectClear(view, QStringLiteral("time-inverse"));

    // A selection over t = 1 to 7 s: the selection box dragged onto the curve, its ends set.
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::SelectionDisplayTool));
    SpecSelectionTool *selection = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (ZGraphTool *tool : graph->GetTools())
            if (auto *found = dynamic_cast<SpecSelectionTool *>(tool))
                selection = found;
        return selection && selection->GetAnnotation() && selection->GetAnnotation()->GetMainBox() &&
               selection->GetAnnotation()->GetMainBox()->isVisible();
    })) << "the selection box";
    {
        // Its ends at 1 and 7 s, the whole height: the box as its corner handles leave it.
        ZSmartToolBox *box = selection->GetAnnotation()->GetMainBox();
        auto *parent = dynamic_cast<QGraphicsWidget *>(box->parentItem());
        ASSERT_NE(parent, nullptr);
        ZLinearAxis *x = graph->GetXAxis();
        box->setGeometry(QRectF(QPointF(x->ValueToPixel(1.0), 1.0), QPointF(x->ValueToPixel(7.0), parent->size().height() - 1)));
        ASSERT_TRUE(WaitFor([&] {
            return std::abs(selection->GetIndependentBegin() - 1.0) < 0.05 && std::abs(selection->GetIndependentEnd() - 7.0) < 0.05;
        })) << selection->GetIndependentBegin() << ".." << selection->GetIndependentEnd();
    }
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    SpecLinearCurveFit *fit = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        fit = FitOf(graph, concentration);
        return fit && !fit->GetFitInProgress() && fit->GetCurveFitSuccesful();
    })) << "the fit on the selection";
    // The intercept locked at 0, by the lock in the box, once the box stands where it is placed:
    // a person reaches for the lock in a box that has come to rest, not for one still placed over
    // another read-out.
    const auto rows = [fit] { return fit->GetAnnotation()->GetContent()->GetParameterWidget(); };
    ASSERT_TRUE(WaitFor([&] { return rows() && rows()->GetLockButton() && rows()->GetLockButton()->isVisible(); }));
    ExpectClear(view, QStringLiteral("time-fit"));
    ClickGraphicsItem(view, rows()->GetLockButton());
    ASSERT_TRUE(WaitFor([&] {
        return fit->GetParameterLocked(1) && !fit->GetFitInProgress() && fit->GetCurveFitSuccesful() &&
               rows() && rows()->GetResultRows().size() == 1 && rows()->GetResultRows()[0].value;
    })) << "the locked fit";
    const QString points = mEnvironment.File(QStringLiteral("time-concentration.bin"));
    ASSERT_TRUE(WritePoints(concentration, points));
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    QByteArray result;
    EXPECT_TRUE(WaitFor([&] {
        result = Python(CorrelationCheck, {points, number(selection->GetIndependentBegin()),
                                           number(selection->GetIndependentEnd()),
                                           number(fit->GetGoodnessOfFitResultsValue(0)),
                                           rows()->GetResultRows()[0].value->GetText()});
        return result == "ok";
    })) << result.constData();
    ExpectClear(view, QStringLiteral("time-locked-fit"));
}

