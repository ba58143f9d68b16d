// An opened experiment walked as a user wanders, on a real X server: every page and every tab,
// forward, back and again, after a snapshot, after Scale to Fit and after the vertical axis is
// switched to transmittance. At every stop Python checks what the screenshot and the data say
// rather than a script: the axes' ticks stand where the data area maps their values (as the grid
// lines and the data do), every curve is drawn where its points map, the coordinates tool reads the
// run's value at its wavelength as numpy reads it from the exported table, every title names the
// measurement the tab shows, the inset draws its run's spectrum, and looking marks nothing
// modified. Then the document is saved under another name, opened again, and Python finds nothing
// of it lost. Walked on the demo document and on a document recorded here with the simulated
// spectrometer.
#include "app/application/DemoDocument.h"
#include "app/application/KeptDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerTypes.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/tables/ZDataHeaderTable.h"
#include "gui/tables/ZTableSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTabBar>

namespace {

using namespace SolutionRoad;

// Python's check of one stop (argv[1] the screenshot, argv[2] what the program shows, as JSON).
// - ticks: each major tick of the horizontal and the vertical axis is ink where the data area maps
//   its value, across the band the axis' ticks take; so are the grid lines inside the data area
//   when the graph draws them;
// - curves: a sample of each curve's points has ink within 2.5 px of where the data area maps it
//   (points under a box drawn over the graph left aside);
// - the read-out: the coordinates tool's value is numpy's interpolation, at the tool's wavelength,
//   of the exported table's column smoothed as the run is (scipy's savgol_filter with its span);
//   the curve is drawn through that value and the cursor box is centred where it maps.
const char *const StopCheck = R"PY(
import sys, json, csv
import numpy as np
from scipy.signal import savgol_filter
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
H, W = image.shape[:2]
problems = []
def mapper(g):
    dx, dy, dw, dh = g['data']
    (x0, x1), (y0, y1) = g['x'], g['y']
    return (lambda v: dx + (v - x0) * dw / (x1 - x0)), (lambda v: dy + dh - (v - y0) * dh / (y1 - y0))
def covered(x, y, covers):
    return any(c[0] - 2 <= x <= c[0] + c[2] + 2 and c[1] - 2 <= y <= c[1] + c[3] + 2 for c in covers)
def ink(x, y, r=2.5):
    # Anything that is not the white of the data area near (x, y).
    xs = slice(max(0, int(np.floor(x - r))), min(W, int(np.ceil(x + r)) + 1))
    ys = slice(max(0, int(np.floor(y - r))), min(H, int(np.ceil(y + r)) + 1))
    part = image[ys, xs]
    return bool((part.sum(axis=2) < 3 * 235).any())
def line_ink(x, y, r=2.5):
    # Over the inset's colour band, whose stripes run up and down: a curve is what differs from
    # the pixels 4 px above and below it, or is dark.
    for yy in range(max(4, int(np.floor(y - r))), min(H - 4, int(np.ceil(y + r)) + 1)):
        for xx in range(max(0, int(np.floor(x - r))), min(W, int(np.ceil(x + r)) + 1)):
            p = image[yy, xx]
            if p.sum() < 250 or (np.abs(p - image[yy - 4, xx]).sum() > 90 and np.abs(p - image[yy + 4, xx]).sum() > 90):
                return True
    return False
def check_graph(name, g):
    mx, my = mapper(g)
    dx, dy, dw, dh = g['data']
    covers = g.get('covers', [])
    for axis, values, band in (('x', g['ticksX'], g['bandX']), ('y', g['ticksY'], g['bandY'])):
        a, b = int(round(band[0])), int(round(band[1]))
        if b <= a:
            continue
        for v in values:
            p = mx(v) if axis == 'x' else my(v)
            lo, hi = int(np.floor(p - 1.5)), int(np.ceil(p + 1.5))
            if axis == 'x':
                strip = image[a:b, max(lo, 0):hi + 1]
                dark = (strip.sum(axis=2) < 3 * 200).mean(axis=0)
            else:
                strip = image[max(lo, 0):hi + 1, a:b]
                dark = (strip.sum(axis=2) < 3 * 200).mean(axis=1)
            if not len(dark) or dark.max() < 0.6:
                problems.append('%s: no %s tick at %g (pixel %.1f)' % (name, axis, v, p))
    if g.get('fitted') and 'extent' in g:
        # Scale to Fit: each axis spans the data drawn, with no more room than a margin.
        ex0, ex1, ey0, ey1 = g['extent']
        for axis, (lo, hi), (d0, d1) in (('x', g['x'], (ex0, ex1)), ('y', g['y'], (ey0, ey1))):
            span = max(d1 - d0, 1e-9)
            if lo > d0 + 1e-9 * span or hi < d1 - 1e-9 * span or (hi - lo) > 1.35 * span:
                problems.append('%s: %s axis %g..%g after Scale to Fit, the data %g..%g' % (name, axis, lo, hi, d0, d1))
    found = ink if not g.get('overBand') else line_ink
    share = 0.1 if not g.get('overBand') else 0.35
    if g.get('mustDraw') and sum(len(c['points']) for c in g['curves']) < 10:
        problems.append('%s: no curve with points (%s)' % (name, [len(c['points']) for c in g['curves']]))
    for curve in g['curves']:
        pts = [(mx(x), my(y)) for x, y in curve['points']]
        pts = [(x, y) for x, y in pts if dx + 1 <= x <= dx + dw - 1 and dy + 1 <= y <= dy + dh - 1 and not covered(x, y, covers)]
        if not pts:
            continue
        missed = [(x, y) for x, y in pts if not found(x, y)]
        if len(missed) > max(1, share * len(pts)):
            problems.append('%s: %s: %d of %d points without ink, first at %.1f,%.1f' % (
                name, curve['name'], len(missed), len(pts), missed[0][0], missed[0][1]))
for name, g in info['graphs'].items():
    check_graph(name, g)
r = info.get('readout')
if r:
    rows = list(csv.reader(open(r['csv'], encoding='utf-8', newline='')))
    titles = rows[0]
    xi = next(i for i, t in enumerate(titles) if t.startswith(r['xTitle']))
    yi = next(i for i, t in enumerate(titles) if t.startswith(r['yTitle']))
    xs, ys = [], []
    for row in rows[1:]:
        try:
            xs.append(float(row[xi])); ys.append(float(row[yi]))
        except (ValueError, IndexError):
            pass
    order = np.argsort(xs)
    xs, ys = np.array(xs)[order], np.array(ys)[order]
    if r['span'] >= 5:
        ys = savgol_filter(ys, r['span'], 4)
    want = float(np.interp(r['at'], xs, ys))
    if abs(r['value'] - want) > 0.5 * 10 ** -r['decimals'] + 1e-9:
        problems.append('read-out %s at %g, the table gives %.6f (span %d)' % (r['text'], r['at'], want, r['span']))
    if r['curve']:
        both = np.fromfile(r['curve'], dtype='<f8')
        cx_, cy_ = both[:len(both) // 2], both[len(both) // 2:]
        o = np.argsort(cx_)
        drawn = float(np.interp(r['at'], cx_[o], cy_[o]))
        if abs(drawn - want) > 0.5 * 10 ** -r['decimals'] + 1e-9:
            problems.append('the curve is drawn through %.6f at %g, the table gives %.6f' % (drawn, r['at'], want))
    mx, my = mapper(info['graphs']['main'])
    px, py = mx(r['at']), my(want)
    bx, by, bw, bh = r['cursor']
    cx, cy = bx + bw / 2, by + bh / 2
    if abs(cx - px) > 1.5 or abs(cy - py) > 1.5:
        problems.append('the cursor box centred at %.1f,%.1f, the value maps to %.1f,%.1f' % (cx, cy, px, py))
print('ok' if not problems else '; '.join(problems))
)PY";

QJsonArray Rect(const QRectF &r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

class DocumentRoad : public Fixture {
protected:
    struct Place {
        int page, tab;
    };

    // The page's button, then the tab's on a tabbed page, as a person clicks them.
    void Show(const Place &place) {
        Click(Window()->GetMainTools()->GetPageButton(place.page));
        ASSERT_TRUE(WaitFor([&] { return Window()->GetPageManager()->currentIndex() == place.page; }));
        if (SpectrometerTabbedPage *tabbed = TabbedPage(place.page)) {
            QTabBar *bar = tabbed->GetTabWidget()->tabBar();
            if (bar->currentIndex() != place.tab) {
                ASSERT_TRUE(bar->isTabEnabled(place.tab));
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(place.tab).center());
            }
            ASSERT_TRUE(WaitFor([&] { return bar->currentIndex() == place.tab; }));
        }
        ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    }
    static SpectrometerView *ViewOf(const Place &place) {
        if (place.page == 0)
            return dynamic_cast<SpectrometerPage *>(Window()->GetPageManager()->GetPage(0))->GetView();
        SpectrometerTabPage *tab = TabPage(place.page, place.tab);
        return tab ? tab->GetView() : nullptr;
    }
    static QList<Place> Places() {
        QList<Place> places{{0, 0}};
        for (int page = 1; page <= 3; ++page) {
            QTabBar *bar = TabbedPage(page)->GetTabWidget()->tabBar();
            for (int tab = 0; tab < bar->count(); ++tab)
                if (bar->isTabVisible(tab) && bar->isTabEnabled(tab))
                    places << Place{page, tab};
        }
        return places;
    }
    static QString TabTitle(const Place &place) {
        SpectrometerTabbedPage *tabbed = TabbedPage(place.page);
        return tabbed ? tabbed->GetTabWidget()->tabBar()->tabText(place.tab) : QString();
    }

    // A rectangle of a scene item in the window's pixels.
    static QRectF InWindow(QGraphicsView *view, QGraphicsItem *item, const QRectF &local) {
        const QRectF inView = view->viewportTransform().mapRect(item->mapRectToScene(local));
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }

    // The live-scan inset of the view that shows `graph`.
    static SpectrometerLineGraph *InsetOf(SpectrometerLineGraph *graph) {
        auto *view = dynamic_cast<SpectrometerView *>(graph->scene()->views().value(0));
        return view ? view->GetLiveScanGraph() : nullptr;
    }

    // What Python needs of a graph: its data area and ranges, the axes' major tick values with the
    // band across each axis their marks take, its curves' points, and the boxes over it.
    static QJsonObject GraphInfo(QGraphicsView *view, SpectrometerLineGraph *graph, const QList<QRectF> &covers) {
        const GraphGeometry g = Geometry(graph);
        QJsonObject info{{"data", Rect(g.dataArea)},
                         {"x", QJsonArray{g.xMin, g.xMax}},
                         {"y", QJsonArray{g.yMin, g.yMax}}};
        for (ZLinearAxis *axis : {graph->GetXAxis(), graph->GetYAxis()}) {
            const bool horizontal = axis == graph->GetXAxis();
            QVector<QLineF> major, minor;
            axis->GetTickLocations(major, minor);
            QJsonArray values;
            const double first = axis->GetScaleValues().GetFirstMajorDivisionValue();
            const double size = axis->GetScaleValues().GetMajorDivisionSize();
            const double low = std::min(axis->GetUnitMinimum(), axis->GetUnitMaximum());
            const double high = std::max(axis->GetUnitMinimum(), axis->GetUnitMaximum());
            for (int i = 0; size > 0 && i < major.size() + 2; ++i) {
                const double v = first + i * size;
                // The ends of the ruler meet the frame: a tick there is not told from it.
                if (v > low + 0.02 * (high - low) && v < high - 0.02 * (high - low))
                    values << v;
            }
            // Across the axis, the extent of its major marks (short of the ruler line itself).
            double a = 1e9, b = -1e9;
            for (const QLineF &line : major) {
                const QRectF r = InWindow(view, axis, QRectF(line.p1(), line.p2()).normalized());
                a = std::min(a, horizontal ? r.top() : r.left());
                b = std::max(b, horizontal ? r.bottom() : r.right());
            }
            const QRectF area = g.dataArea;
            if (horizontal) {
                a = std::max(a, area.bottom() + 1.5);
            } else {
                b = std::min(b, area.left() - 1.5);
            }
            info.insert(horizontal ? "ticksX" : "ticksY", values);
            info.insert(horizontal ? "bandX" : "bandY", QJsonArray{a, b});
        }
        QJsonArray curves;
        double extent[4] = {1e300, -1e300, 1e300, -1e300};  // of every point drawn
        for (QGraphicsItem *item : graph->scene()->items()) {
            auto *curve = dynamic_cast<ZTwoDimensionDataRender *>(item);
            if (!curve || !graph->isAncestorOf(curve) || !curve->GetShowRenderer() || !curve->isVisible())
                continue;
            // The inset stands inside the main graph: its curves are its own.
            if (SpectrometerLineGraph *inset = graph->scene()->views().isEmpty() ? nullptr : InsetOf(graph);
                inset && inset != graph && inset->isAncestorOf(curve))
                continue;
            ZData::IDataBundle2D *bundle = curve->GetDataBundle();
            const unsigned n = bundle ? bundle->GetAlignedDataSize() : 0;
            QJsonArray points;
            const unsigned step = std::max(1u, n / 60);
            for (unsigned i = 0; i < n; ++i) {
                ZDataValue x, y;
                if (bundle->GetDataPoint(i, x, y) != ZData::DataError::NoError || x.IsEmpty() || y.IsEmpty())
                    continue;
                if (i % step == 0)
                    points << QJsonArray{x.GetNumber(), y.GetNumber()};
                extent[0] = std::min(extent[0], x.GetNumber());
                extent[1] = std::max(extent[1], x.GetNumber());
                extent[2] = std::min(extent[2], y.GetNumber());
                extent[3] = std::max(extent[3], y.GetNumber());
            }
            curves << QJsonObject{{"name", QStringLiteral("curve %1").arg(curves.size())}, {"points", points}};
        }
        info.insert("curves", curves);
        if (extent[0] <= extent[1])
            info.insert("extent", QJsonArray{extent[0], extent[1], extent[2], extent[3]});
        QJsonArray boxes;
        for (const QRectF &c : covers)
            boxes << Rect(c);
        info.insert("covers", boxes);
        return info;
    }

    // The boxes a page draws over its graph: the tools' boxes, the fit box, the inset.
    static QList<QRectF> Covers(SpectrometerView *view, SpectrometerLineGraph *graph) {
        QList<QRectF> covers;
        for (QGraphicsItem *item : view->scene()->items()) {
            auto *box = dynamic_cast<ZSmartToolBox *>(item);
            if (box && box->isVisible())
                covers << InWindow(view, box, box->boundingRect());
        }
        if (SpectrometerLineGraph *inset = view->GetLiveScanGraph(); inset && inset->isVisible() && inset != graph)
            covers << InWindow(view, inset, inset->boundingRect());
        return covers;
    }

    // The solution Analyze Solution shows.
    static unsigned SolutionRun() {
        unsigned run = 0;
        return SolutionView()->GetActiveRunNumber(run) ? run : 0;
    }
    // Every point a curve draws, as two little-endian double arrays, for numpy.
    static bool WriteCurve(ZTwoDimensionDataRender *curve, const QString &path) {
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        QByteArray xs, ys;
        for (unsigned i = 0; bundle && i < bundle->GetAlignedDataSize(); ++i) {
            ZDataValue x, y;
            if (bundle->GetDataPoint(i, x, y) != ZData::DataError::NoError || x.IsEmpty() || y.IsEmpty())
                continue;
            const double a = x.GetNumber(), b = y.GetNumber();
            xs.append(reinterpret_cast<const char *>(&a), 8);
            ys.append(reinterpret_cast<const char *>(&b), 8);
        }
        QFile file(path);
        return !xs.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(xs + ys) == xs.size() + ys.size();
    }

    // The checks of the place shown now; `name` names its screenshot.
    void CheckStop(const Place &place, const QString &name, bool transmittance = false, bool fitted = false) {
        SCOPED_TRACE(qPrintable(name));
        SpectrometerView *view = ViewOf(place);
        ASSERT_NE(view, nullptr);
        SpectrometerLineGraph *graph = view->GetMainGraph();
        ASSERT_NE(graph, nullptr);
        const QString shot = PrismTest::ScreenshotPath(QStringLiteral("document-road-%1.png").arg(name));
        Screenshot(shot, graph, true);

        // Looking marks nothing modified.
        EXPECT_FALSE(Control()->IsExperimentChanged()) << "looking marked the experiment modified";
        EXPECT_FALSE(Window()->isWindowModified());

        // Titles: the axes name what the page plots against and the tab's measurement.
        const QString x = graph->GetXSelector() ? graph->GetXSelector()->GetText() : QString();
        const QString y = graph->GetYSelector() ? graph->GetYSelector()->GetText() : QString();
        const char *xWord = place.page <= 1 ? "Wavelength" : place.page == 2 ? "Concentration" : "Time";
        EXPECT_TRUE(x.startsWith(QLatin1String(xWord))) << "X axis titled " << qPrintable(x);
        QString measurement;
        if (place.page >= 2) {
            // "Absorbance/Transmittance" shows absorbance until switched; "Fluorescence (405 nm)".
            measurement = TabTitle(place).section(QRegularExpression(QStringLiteral("[ /]")), 0, 0);
            if (transmittance)
                measurement = QStringLiteral("Transmittance");
            EXPECT_TRUE(y.contains(measurement)) << "Y axis titled " << qPrintable(y) << " on the tab "
                                                 << qPrintable(TabTitle(place));
            for (SpectrometerTable *table : {view->GetStandardsTable(), view->GetUnknownsTable()}) {
                if (!table || !table->isVisible() || !table->GetHeaderSection())
                    continue;
                QStringList headers;
                auto *header = dynamic_cast<ZDataHeaderTable *>(table->GetHeaderSection());
                for (int c = 0; header && c < header->GetColumnCount(); ++c)
                    if (ZDataSelectorGraphicsItem *picker = header->GetColumnMeasurementPicker(c))
                        headers << picker->GetText();
                // Each table has a column of the measurement and none of another spectrum.
                EXPECT_TRUE(headers.join('|').contains(measurement)) << qPrintable(headers.join('|'));
                if (transmittance) {
                    EXPECT_FALSE(headers.join('|').contains(QLatin1String("Absorbance"))) << qPrintable(headers.join('|'));
                }
            }
        }

        QJsonObject mainInfo = GraphInfo(view, graph, Covers(view, graph));
        mainInfo.insert("fitted", fitted);
        QJsonObject graphs{{"main", mainInfo}};
        // The inset of the absorbance tabs draws its run's spectrum and names what it shows.
        SpectrometerLineGraph *inset = view->GetLiveScanGraph();
        if (mInsetRuns && place.page >= 2 && place.tab == 0 && inset && inset->isVisible()) {
            QJsonObject insetInfo = GraphInfo(view, inset, {});
            // Its small axes mark their ticks at the frame, inside: the main graph's checks them.
            insetInfo.insert("ticksX", QJsonArray());
            insetInfo.insert("ticksY", QJsonArray());
            insetInfo.insert("overBand", true);
            insetInfo.insert("mustDraw", true);
            graphs.insert("inset", insetInfo);
            const QString insetY = inset->GetYSelector() ? inset->GetYSelector()->GetText() : QString();
            EXPECT_TRUE(insetY.startsWith(transmittance ? QLatin1String("Transmittance") : QLatin1String("Absorbance")))
                << "inset titled " << qPrintable(insetY);
        }
        QJsonObject info{{"graphs", graphs}};

        // The coordinates tool of Analyze Solution reads the run at its wavelength.
        if (place.page == 1 && !mSolutionTable.isEmpty()) {
            SpecCoordinatesTool *tool = CoordinatesTool();
            const QStringList lines = tool ? tool->GetReadoutLines() : QStringList();
            // A tool not placed yet reads nothing: "λ: / A: ---".
            const bool placed = lines.value(0).contains(QRegularExpression(QStringLiteral("[0-9]")));
            if (tool && placed && tool->GetReadoutBox() && tool->GetReadoutBox()->isVisible()) {
                const QString value = lines.value(1).section(QLatin1Char(':'), 1).trimmed();
                bool number = false;
                const double read = value.toDouble(&number);
                EXPECT_TRUE(number) << "read-out " << qPrintable(lines.join(" / "));
                if (number) {
                    const QPointF centre = tool->GetAnnotation()->GetBoxPositionInUnitSpaceCenter();
                    const int decimals = value.contains('.') ? value.size() - value.indexOf('.') - 1 : 0;
                    // The run is read and drawn smoothed by its Savitzky-Golay span; the exported
                    // table holds it unsmoothed.
                    const int span = RunParameter(SolutionRun(), Controller::SGSmoothing).toInt();
                    const QString curve = mEnvironment.File(QStringLiteral("curve.bin"));
                    ZTwoDimensionDataRender *drawn = Curve(transmittance ? nullptr : AbsorbanceSet(SolutionRun()));
                    EXPECT_TRUE(transmittance || (drawn && WriteCurve(drawn, curve)));
                    info.insert("readout", QJsonObject{{"csv", mSolutionTable},
                                                       {"span", span},
                                                       {"curve", transmittance ? QString() : curve},
                                                       {"xTitle", "Wavelength"},
                                                       {"yTitle", transmittance ? "Transmittance" : "Absorbance"},
                                                       {"at", centre.x()},
                                                       {"value", read},
                                                       {"decimals", decimals},
                                                       {"text", lines.join(" / ")},
                                                       {"cursor", Rect(InWindow(view, tool->GetCursorBox(),
                                                                                tool->GetCursorBox()->boundingRect()))}});
                }
            }
        }
        const QByteArray verdict =
            Python(QString::fromLatin1(StopCheck),
                   {shot, QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))});
        EXPECT_EQ(verdict.toStdString(), "ok");
    }

    // Analyze Solution's Export Data: the table numpy reads the read-outs from.
    void ExportSolution() {
        Show({1, 0});
        const QString target = mEnvironment.File(QStringLiteral("solution"));
        MainWindow::sChooseExportFile = [target](QWidget *, const QString &, const QString &, const QString &,
                                                 QString *selected) {
            *selected = QStringLiteral("*.csv");
            return target;
        };
        Window()->GetMainTools()->GetExportDataAction()->trigger();
        MainWindow::sChooseExportFile = nullptr;
        mSolutionTable = target + QStringLiteral(".csv");
        ASSERT_TRUE(QFileInfo::exists(mSolutionTable));
    }

    // A wavelength typed into Analyze Solution's coordinates tool, accepted with Return only (the
    // analysis wavelength stays): the read-out is checked at the stop that follows.
    void ReadAt(const QString &wavelength) {
        Show({1, 0});
        // The window has the keyboard: a person's click on it gives it, as a window manager does.
        WindowManagerFocus();
        TypeWavelength(wavelength);
        ASSERT_TRUE(WaitFor([&] {
            SpecCoordinatesTool *tool = CoordinatesTool();
            // The cursor goes onto the run's nearest point: pixels lie a third of a nanometre apart.
            return tool && std::abs(tool->GetAnnotation()->GetBoxPositionInUnitSpaceCenter().x() - wavelength.toDouble()) < 1;
        }));
        // Focus elsewhere, as a person clicks on the graph's empty corner.
        ZDataArea *area = SolutionGraph()->GetPlotArea()->GetDataArea();
        ClickScenePoint(SolutionView(), area->mapToScene(QPointF(area->size().width() - 20, 20)));
        AcceptChange();
    }

    // What the user just did is a change of the experiment (a placed tool, a fitted axis, a
    // snapshot): the walk goes on from there as from a saved state.
    static void AcceptChange() {
        Control()->ClearExperimentChanged();
        Window()->setWindowModified(false);
    }

    // Scale to Fit on the display tool bar.
    void ScaleToFit() {
        ZToolButton *button = DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool);
        ASSERT_NE(button, nullptr);
        Click(button);
        AcceptChange();
    }

    // The vertical axis' title clicked: the next measurement the page offers.
    void SwitchY(const Place &place, const QString &to) {
        SpectrometerView *view = ViewOf(place);
        ZDataSelectorGraphicsItem *selector = view->GetMainGraph()->GetYSelector();
        ASSERT_NE(selector, nullptr);
        ClickGraphicsItem(view, selector);
        ASSERT_TRUE(WaitFor([&] { return selector->GetText().startsWith(to); })) << qPrintable(selector->GetText());
        AcceptChange();
    }

    // A camera snapshot, and the journal it opens closed with Escape.
    void SnapshotAndCloseJournal() {
        ASSERT_NO_FATAL_FAILURE(Fixture::SnapshotAndCloseJournal());
        // The snapshot is the user's: the journal keeps it, and the experiment is modified by it.
        EXPECT_TRUE(Control()->IsExperimentChanged());
        AcceptChange();
    }

    // The walk itself, looking only, on the document open now; `tag` starts the screenshots' names.
    void Walk(const QString &tag) {
        // A tab with no solution of its own warns that it has none; the user closes the warning.
        SpectrometerPageWarningBox::sShow = [this](const QString &message) {
            mPageWarnings << message;
            return -1;
        };
        ASSERT_NO_FATAL_FAILURE(ExportSolution());
        const QList<Place> places = Places();
        const auto stopName = [&](const QString &when, const Place &place) {
            return QStringLiteral("%1-%2-p%3t%4").arg(tag, when).arg(place.page).arg(place.tab);
        };
        // Forward, back and forward again.
        QList<Place> order = places;
        for (int i = places.size() - 2; i >= 0; --i)
            order << places[i];
        for (int i = 1; i < places.size(); ++i)
            order << places[i];
        for (int i = 0; i < order.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(Show(order[i]));
            const QString when = i < places.size() ? QStringLiteral("there") : i < 2 * places.size() - 1 ? QStringLiteral("back") : QStringLiteral("again");
            // Every stop is checked the first time; after that the first tab of each page.
            if (i < places.size() || order[i].tab == 0)
                CheckStop(order[i], stopName(when, order[i]));
        }
    }

    // What a user does on the way, each checked where it shows and after the pages around it.
    void Act(const QString &tag) {
        const auto stopName = [&](const QString &when, const Place &place) {
            return QStringLiteral("%1-%2-p%3t%4").arg(tag, when).arg(place.page).arg(place.tab);
        };
        // The coordinates tool read at other wavelengths, then checked after the pages around it.
        for (const char *wavelength : {"450", "480", "520"}) {
            ASSERT_NO_FATAL_FAILURE(ReadAt(QString::fromLatin1(wavelength)));
            CheckStop({1, 0}, stopName(QStringLiteral("read%1").arg(wavelength), {1, 0}));
        }
        for (const Place &place : {Place{3, 0}, Place{2, 0}, Place{1, 0}}) {
            ASSERT_NO_FATAL_FAILURE(Show(place));
            CheckStop(place, stopName(QStringLiteral("revisit"), place));
        }
        // Scale to Fit on each page.
        for (const Place &place : {Place{0, 0}, Place{1, 0}, Place{2, 0}, Place{3, 0}}) {
            ASSERT_NO_FATAL_FAILURE(Show(place));
            ASSERT_NO_FATAL_FAILURE(ScaleToFit());
            CheckStop(place, stopName(QStringLiteral("fit"), place), false, true);
        }
        // A snapshot on Concentration, the journal closed; then Analyze Solution and back.
        ASSERT_NO_FATAL_FAILURE(Show({2, 0}));
        ASSERT_NO_FATAL_FAILURE(SnapshotAndCloseJournal());
        CheckStop({2, 0}, stopName(QStringLiteral("snapshot"), {2, 0}));
        ASSERT_NO_FATAL_FAILURE(Show({1, 0}));
        ASSERT_NO_FATAL_FAILURE(Show({2, 0}));
        CheckStop({2, 0}, stopName(QStringLiteral("after-snapshot"), {2, 0}));
        // The Y title switched to transmittance on Concentration: the titles follow; then back.
        ASSERT_NO_FATAL_FAILURE(SwitchY({2, 0}, QStringLiteral("Transmittance")));
        CheckStop({2, 0}, stopName(QStringLiteral("transmittance"), {2, 0}), true);
        ASSERT_NO_FATAL_FAILURE(Show({3, 0}));
        ASSERT_NO_FATAL_FAILURE(Show({2, 0}));
        CheckStop({2, 0}, stopName(QStringLiteral("transmittance-revisit"), {2, 0}), true);
        ASSERT_NO_FATAL_FAILURE(SwitchY({2, 0}, QStringLiteral("Absorbance")));
        CheckStop({2, 0}, stopName(QStringLiteral("absorbance"), {2, 0}));
    }

    // Save As, the copy opened, and Python's comparison of the two: nothing lost.
    void SaveAsAndReopen(const QString &from, const QString &tag) {
        // The page the document was saved on is the user's to change: it is shown again first.
        ASSERT_NO_FATAL_FAILURE(Show({mOpenedOnPage, 0}));
        const QString copy = mEnvironment.File(tag + QStringLiteral("-again.pr"));
        ASSERT_NO_FATAL_FAILURE(DocumentMenu(3, copy));
        ASSERT_TRUE(WaitFor([&] { return Window()->windowFilePath() == copy; }));
        const QByteArray verdict = KeptDocument::Verdict(from, copy, KeptDocument::Growth::NotCounted);
        EXPECT_TRUE(verdict.startsWith("ok")) << verdict.constData();
        ASSERT_NO_FATAL_FAILURE(Open(copy));
        for (const Place &place : {Place{1, 0}, Place{2, 0}, Place{3, 0}}) {
            ASSERT_NO_FATAL_FAILURE(Show(place));
            CheckStop(place, QStringLiteral("%1-reopened-p%2t0").arg(tag).arg(place.page));
        }
        EXPECT_EQ(mSaveQuestions, 0) << "nothing changed, nothing to ask";
        mSolutionTable.clear();
        ASSERT_NO_FATAL_FAILURE(ExportSolution());
    }

    // Open, and the page the document shows first.
    void OpenDocument(const QString &path) {
        ASSERT_NO_FATAL_FAILURE(Open(path));
        mOpenedOnPage = Window()->GetPageManager()->currentIndex();
        EXPECT_FALSE(Control()->IsExperimentChanged()) << "opened, and marked modified";
    }

    void TearDown() override {
        SpectrometerPageWarningBox::sShow = nullptr;
        Fixture::TearDown();
    }

    QString mSolutionTable;
    QStringList mPageWarnings;
    int mOpenedOnPage = 0;
    bool mInsetRuns = true;  // the document has a concentration and a time run for the insets
};

// The demo document: a source, a solution read at 520 nm, a time run and four standards. Without a
// spectrometer, as a teacher prepares a lesson: every tab can be shown.
TEST_F(DocumentRoad, DemoWalked) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    mBus.reset();
    Start();
    ASSERT_NO_FATAL_FAILURE(OpenDocument(demo));
    Walk(QStringLiteral("demo"));
    SaveAsAndReopen(demo, QStringLiteral("demo"));
    Act(QStringLiteral("demo"));
}

// A document recorded here as the solution road records it, saved, and opened after a restart.
TEST_F(DocumentRoad, RecordedDocumentWalked) {
    // A solution alone: the insets of Concentration and Time have no run of theirs to draw.
    mInsetRuns = false;
    ASSERT_NE(ReachRecordedSolution(), 0u);
    const QString recorded = mEnvironment.File(QStringLiteral("recorded.pr"));
    ASSERT_NO_FATAL_FAILURE(Save(recorded));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(recorded) && !Control()->IsExperimentChanged(); }));
    Restart();
    ASSERT_TRUE(WaitForConnection());
    ASSERT_NO_FATAL_FAILURE(OpenDocument(recorded));
    Walk(QStringLiteral("recorded"));
    SaveAsAndReopen(recorded, QStringLiteral("recorded"));
    Act(QStringLiteral("recorded"));
}

} // namespace
