// The concentration road on a real X server, driven through the window as a person drives it: from
// a recorded solution at 520 nm (SolutionRoadSteps.h), the Concentration page's "Active Solution"
// menu, a concentration run recorded and resumed, and standards kept while the simulator's sample
// changes strength, with a concentration typed where it differs from the prefilled one.
#include "app/application/ConcentrationPageChecks.h"
#include "app/application/DemoDocument.h"
#include "app/application/KeptDocument.h"
#include "app/application/SolutionRoadSteps.h"
#include "app/graphtools/FitLeaderCheck.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/storage/IDataRead.h"
#include "gui/graphtools/ZAttachableAnnotation.h"

#include <QFileInfo>

#include <sstream>

#include "gui/foundation/ZUndoStack.h"

using namespace SolutionRoad;
using namespace ConcentrationPage;

namespace {

// The saved document read with zipfile and ElementTree: the parameters linking the solution run
// (named argv[2]) and its concentration run (argv[3]), by the names the document's
// "RunParameterGroup" defines, each decoded from its QDataStream form (the type, the null flag,
// then the value big-endian).
const char *const RunLinksCheck = R"(
import sys, zipfile, base64, struct, xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        print('bad: a damaged entry')
        sys.exit()
    root = ET.fromstring(z.read('main.xml'))
group = root.find('.//RunParameterGroup')
ids = {d.get('RunParameterName'): d.get('RunParameterID') for d in group.iter('RunParameterDefinition')}
def decode(value):
    if value is None:
        return 'missing'
    raw = base64.b64decode(value.get('Value'))
    kind, null = struct.unpack('>IB', raw[:5])
    if null:
        return 'null'
    if kind in (2, 3):
        return '%d' % struct.unpack('>i' if kind == 2 else '>I', raw[5:9])
    return '?%d' % kind
runs = {}
for parameters in group.iter('RunParameterSet'):
    values = {v.get('ID'): v for v in parameters.iter('ParameterValue')}
    name = values.get(ids['!Name!'])
    if name is not None:
        runs[name.get('RunName')] = values
def show(run, names):
    values = runs.get(run, {})
    return ' '.join('%s=%s' % (n, decode(values.get(ids.get(n)))) for n in names)
print(show(sys.argv[2], ['ConcRunNum', 'ConcGroupNum']), '|', show(sys.argv[3], ['SolnRunNum', 'SpecRunType', 'SpecMeasType']))
)";

class ConcentrationRoadEndToEnd : public Fixture {
protected:
    static SpectrometerView *ConcentrationView() { return TabPage(2)->GetView(); }
    // Types a concentration into a row's first cell of the Concentration page's table.
    static void TypeConcentration(SpectrometerTable *table, int row, const QString &text) {
        Fixture::TypeConcentration(ConcentrationView(), table, row, text);
    }
    // The linear fit on the curve of the concentration run's standards.
    static SpecLinearCurveFit *StandardsFit(unsigned run) {
        return ConcentrationPage::StandardsFit(ConcentrationView(), RunSet(Controller::WavelengthAbsorbance, run));
    }
    static std::string DescribeFit(unsigned run) {
        ZDataSet *set = RunSet(Controller::WavelengthAbsorbance, run);
        SpectrometerLineGraph *graph = ConcentrationView()->GetMainGraph();
        ZTwoDimensionDataRender *curve = set ? graph->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        std::string text = std::string("set ") + (set ? "yes" : "no") + " curve " + (curve ? "yes" : "no");
        if (curve) {
            ZData::IDataBundle2D *bundle = curve->GetDataBundle();
            for (unsigned i = 0; bundle && i < 4; ++i) {
                ZDataValue x, y;
                const int read = int(bundle->GetDataPoint(i, x, y));
                text += " (" + std::to_string(read) + ": " + std::to_string(x.GetNumber()) + ", " + std::to_string(y.GetNumber()) + ")";
            }
            if (bundle)
                text += " x set " + bundle->GetDataTokenForInput(0).GetDataSetID().ToString().toStdString() + " known " +
                        Control()->GetCurrentKnownConcentrationDataToken().GetDataSetID().ToString().toStdString() +
                        " x source type " + std::to_string(int(bundle->GetDataTokenForInput(0).GetDataSourceType()));
            text += " fits " + std::to_string(curve->GetCurveFits().size());
            for (ZCurveFitDisplayItem *item : curve->GetCurveFits())
                text += " ok " + std::to_string(item->GetCurveFitSuccesful()) + " busy " + std::to_string(item->GetFitInProgress());
        }
        text += " observers " + std::to_string(ConcentrationView()->GetObserverCount());
        text += " shown " + std::to_string(ConcentrationView()->IsLinearFitShown());
        return text;
    }
    // A table cell's rectangle in window pixels, its border left out.
    static QRect WindowRect(SpectrometerTable *table, int row, int column) {
        QRectF cell;
        if (column == 1) {
            table->GetCellRect(row, cell);
        } else {
            QRectF value, whole;
            table->GetCellRect(row, value);
            table->GetRowRect(row, whole);
            cell = QRectF(whole.left(), value.top(), value.left() - whole.left(), value.height());
        }
        SpectrometerView *view = ConcentrationView();
        const QRectF scene = table->parentItem() ? table->parentItem()->mapRectToScene(cell) : cell;
        const QRect inView = view->mapFromScene(scene).boundingRect();
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0))).adjusted(3, 3, -3, -3);
    }
    // Every pixel of the rectangle is the cell's fill (white, or Qt's gray where the cell takes no
    // typing): no text drawn there.
    static bool IsBlank(const QImage &image, const QRect &rect, const QColor &fill = Qt::white) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) != fill)
                    return false;
        return !rect.isEmpty();
    }
    // A graphics item's bounding rectangle in window pixels.
    static QRect WindowRect(QGraphicsItem *item) {
        SpectrometerView *view = ConcentrationView();
        const QRect inView = view->mapFromScene(item->mapRectToScene(item->boundingRect())).boundingRect();
        return inView.translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    }
    // At the pixel Python maps each (x, y) to from the axes' ranges and the data area, the
    // screenshot shows the colour (within a pixel), and none of them lies inside `box`.
    static void ExpectPointsShown(const QString &screenshot, const GraphGeometry &g, const QVector<double> &xs,
                                  const QVector<double> &ys, const QColor &colour, const QRect &box) {
        QStringList x, y;
        for (int i = 0; i < xs.size(); ++i) {
            x << QString::number(xs[i], 'g', 17);
            y << QString::number(ys[i], 'g', 17);
        }
        const QString json = QStringLiteral("{%1,\"xs\":[%2],\"ys\":[%3],\"colour\":[%4,%5,%6],\"box\":[%7,%8,%9,%10]}")
                                 .arg(g.Json(), x.join(','), y.join(','))
                                 .arg(colour.red()).arg(colour.green()).arg(colour.blue())
                                 .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(
            "import sys, json\n"
            "import numpy as np\n"
            "from PIL import Image\n"
            "g = json.loads(sys.argv[2])\n"
            "image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
            "left, top, width, height = g['dataArea']\n"
            "bx, by, bw, bh = g['box']\n"
            "for x, y in zip(g['xs'], g['ys']):\n"
            "    px = left + (x - g['x'][0]) / (g['x'][1] - g['x'][0]) * width\n"
            "    py = top + (g['y'][1] - y) / (g['y'][1] - g['y'][0]) * height\n"
            "    patch = image[int(round(py)) - 1:int(round(py)) + 2, int(round(px)) - 1:int(round(px)) + 2]\n"
            "    near = np.abs(patch - np.array(g['colour'])).sum(axis=2).min()\n"
            "    covered = bx <= px <= bx + bw and by <= py <= by + bh\n"
            "    print('%.1f %.1f %d %d' % (px, py, near, covered))\n"),
            &out, {screenshot, json})) << out.constData();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), xs.size()) << out.constData();
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(' ');
            ASSERT_EQ(f.size(), 4) << lines[i].constData();
            EXPECT_LT(f[2].toInt(), 60) << "point " << i << " at " << f[0].constData() << "," << f[1].constData()
                                         << " not in its colour";
            EXPECT_EQ(f[3].toInt(), 0) << "point " << i << " under the box";
        }
    }
    // The axes fit the points: Python maps each (x, y) from the axes' ranges into the data area,
    // and the outermost points lie a border's width (the axes' 10 pixels and a symbol's half)
    // inside its four edges, neither cut off nor lost in an empty range.
    static void ExpectAxesFit(const GraphGeometry &g, const QVector<double> &xs, const QVector<double> &ys) {
        QStringList x, y;
        for (int i = 0; i < xs.size(); ++i) {
            x << QString::number(xs[i], 'g', 17);
            y << QString::number(ys[i], 'g', 17);
        }
        const QString json =
            QStringLiteral("{%1,\"xs\":[%2],\"ys\":[%3]}").arg(g.Json(), x.join(','), y.join(','));
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(
            "import sys, json\n"
            "g = json.loads(sys.argv[1])\n"
            "left, top, width, height = g['dataArea']\n"
            "px = [left + (x - g['x'][0]) / (g['x'][1] - g['x'][0]) * width for x in g['xs']]\n"
            "py = [top + (g['y'][1] - y) / (g['y'][1] - g['y'][0]) * height for y in g['ys']]\n"
            "print('%.1f %.1f %.1f %.1f' % (min(px) - left, left + width - max(px), min(py) - top,\n"
            "                               top + height - max(py)))\n"),
            &out, {json})) << out.constData();
        const QList<QByteArray> gaps = out.trimmed().split(' ');
        ASSERT_EQ(gaps.size(), 4) << out.constData();
        const char *edges[4] = {"left", "right", "top", "bottom"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(gaps[i].toDouble(), 3) << edges[i] << " edge: " << out.constData() << " " << qPrintable(g.Json());
            EXPECT_LE(gaps[i].toDouble(), 40) << edges[i] << " edge: " << out.constData() << " " << qPrintable(g.Json());
        }
    }
    // The fit's box stands clear of the live-scan inset, and its leader (box centre to anchor
    // centre) does not cross it, as Python reads the three rectangles in window pixels; the
    // leader's ink is in the screenshot along its way.
    void ExpectBoxAndLeaderOffInset(SpecLinearCurveFit *fit) {
        SpectrometerLineGraph *inset = ConcentrationView()->GetLiveScanGraph();
        ASSERT_NE(inset, nullptr);
        ASSERT_TRUE(inset->isVisible());
        ZAttachableAnnotation *annotation = fit->GetAnnotation()->GetAnnotation();
        const auto json = [](const QRect &r) {
            return QStringLiteral("[%1,%2,%3,%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        const QString info = QStringLiteral("{\"box\":%1,\"anchor\":%2,\"inset\":%3}")
                                 .arg(json(WindowRect(annotation->GetMainBox())), json(WindowRect(annotation->GetAnchorBox())),
                                      json(WindowRect(inset)));
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(kFitLeaderPython) + QStringLiteral(R"(
print('ok' if not problems else '; '.join(problems))
)"),
                              &out, {mLastScreenshot, info}))
            << out.constData();
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << info.toStdString();
    }
    // The live-scan inset covers part of the plot; a person drags it aside into the graph's
    // lower right corner, which a rising calibration leaves empty.
    static void DragInsetAside(SpectrometerView *view) {
        SpectrometerLineGraph *inset = view->GetLiveScanGraph();
        ASSERT_NE(inset, nullptr);
        ASSERT_TRUE(inset->isVisible());
        const QPoint press = view->mapFromScene(inset->mapToScene(inset->rect().center()));
        QMouseEvent hover(QEvent::MouseMove, press, view->viewport()->mapToGlobal(press), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &hover);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        const QPoint to = press + QPoint(2000, 2000);
        QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        const QSizeF area = view->GetMainGraph()->GetPlotArea()->GetDataArea()->size();
        EXPECT_NEAR(inset->pos().x(), area.width() - inset->size().width(), 1);
        EXPECT_NEAR(inset->pos().y(), area.height() - inset->size().height(), 1);
    }
    // The fit's box shows its texts one below the other, inside the box: title, formula, the
    // parameter rows.
    static bool IsBoxLaidOut(SpecLinearCurveFit *fit) {
        SpectrometerLinearFitContentWidget *content = fit->GetAnnotation()->GetContent();
        QList<QGraphicsItem *> column = {content->GetTitleLabel(), content->GetExpressionLabel()};
        for (const CurveFitParameterWidget::ParameterRow &row : content->GetParameterWidget()->GetParameterRows())
            column << row.value;
        const QRectF box = fit->GetAnnotation()->GetAnnotation()->GetMainBox()->sceneBoundingRect();
        for (int i = 0; i < column.size(); ++i) {
            if (!column[i] || !column[i]->isVisible() || !box.contains(column[i]->sceneBoundingRect().center()))
                return false;
            if (i > 0 && column[i]->sceneBoundingRect().center().y() <= column[i - 1]->sceneBoundingRect().bottom())
                return false;
        }
        return column.size() >= 4;
    }
    // Every set the unknowns are kept in holds the same rows, not the shown one only: the typed
    // concentrations (the unknowns table's first column reads them), the absorbances and the
    // transmittances, these two kept at the same times.
    static void ExpectUnknownSets(unsigned run, SpectrometerTable *unknowns, const QVector<double> &x,
                                  const QVector<double> &a, const QVector<double> &t, const QVector<double> &times) {
        EXPECT_EQ(DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run)), a);
        EXPECT_EQ(DemoDocument::KeptValues(RunSet(Controller::UnknownTransmittance, run)), t);
        EXPECT_EQ(DemoDocument::KeptTimes(RunSet(Controller::UnknownAbsorbance, run)), times);
        EXPECT_EQ(DemoDocument::KeptTimes(RunSet(Controller::UnknownTransmittance, run)), times);
        ZDataToken typed, measured;
        unknowns->GetDataTokens(typed, measured);
        ZData::IDataMeasurement *measurement = ZData::Repository()->GetDataMeasurement(typed.GetDataSourceID());
        ZData::IDataRead *read = measurement ? measurement->GetData(typed.GetDataSetID()) : nullptr;
        ASSERT_NE(read, nullptr);
        QVector<double> concentrations;
        for (unsigned i = 0; i < read->GetDataSize(); ++i) {
            ZDataValue value;
            read->GetDataAtIndex(i, value);
            concentrations << value.GetNumber();
        }
        EXPECT_EQ(concentrations, x);
    }
    static QString RunName(unsigned run, int runType) {
        QString name;
        Control()->GetRunName(run, SpectrometerTypes::MeasurementType(6), runType, name);
        return name;
    }
};

TEST_F(ConcentrationRoadEndToEnd, ChooseSolutionRecordKeepStandards) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);
    // A second solution, which the menu lists beside the first.
    const unsigned secondSolution = RecordSolution(3);
    ASSERT_NE(secondSolution, solution);

    // 2. The Concentration page; "Active Solution" lists the solution runs.
    ClickPage(2);
    const auto entries = ChooseSolution(QStringLiteral("Solution #1"));
    // A new solution starts with the first one's analysis wavelength: both are listed and enabled.
    EXPECT_EQ(RunParameter(secondSolution, Controller::WavelengthStr).toString(), QStringLiteral("520"));
    EXPECT_TRUE(entries.contains(qMakePair(QStringLiteral("Solution #1"), true)));
    EXPECT_TRUE(entries.contains(qMakePair(QStringLiteral("Solution #2"), true))) << entries.size();
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
    EXPECT_TRUE(DisplayTools()->GetRecordButton()->isEnabled());

    // 3. Record: the concentration run of that solution; a second Record resumes it.
    SetStrength(0.25);
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Control()->GetCurrentRunNumber();
    EXPECT_EQ(RunParameter(run, Controller::SpecRunType).toInt(), 3);
    EXPECT_EQ(RunParameter(run, Controller::SpecMeasType).toInt(), 6);
    EXPECT_EQ(RunParameter(run, Controller::SolnRunNum).toUInt(), solution);
    EXPECT_EQ(RunName(run, 3), QStringLiteral("ConcRun%1 for Solution 1").arg(run));
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    EXPECT_EQ(Control()->GetCurrentRunNumber(), run) << "Record resumes the concentration run";

    // 4. Standards: four strengths in turn, each kept from its row; the third's concentration
    // differs from the prefilled 0.6 and is typed.
    SpectrometerView *view = ConcentrationView();
    SpectrometerTable *standards = view->GetStandardsTable();
    ASSERT_NE(standards, nullptr);
    const double concentrations[4] = {0.2, 0.4, 0.5, 0.8};
    for (int row = 0; row < 4; ++row) {
        SetStrength(concentrations[row]);
        KeepStandard(row);
    }
    TypeConcentration(standards, 2, QStringLiteral("0.5"));
    ASSERT_TRUE(WaitFor([&] { return standards->GetSpectrometerContent()->GetCellText(2, 0).toDouble() == 0.5; }))
        << qPrintable(standards->GetSpectrometerContent()->GetCellText(2, 0));
    // Undo and redo of the typed value: the program runs with its undo service off, which keeps no
    // history, so the keys leave the value as typed and nothing is lost.
    EXPECT_FALSE(ZUndoStack::Instance()->CanUndo());
    const QString nextRow = standards->GetSpectrometerContent()->GetCellText(3, 0);
    // Out of the cells first, as a person leaves a table: the keys then reach no cell's editor.
    if (standards->GetSpectrometerContent()->IsEditingCell())
        QTest::keyClick(view->viewport(), Qt::Key_Escape);
    ASSERT_FALSE(standards->GetSpectrometerContent()->IsEditingCell());
    // The keys as the X server gives them: a control character for text, not the letter.
    const auto control = [view](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::sendKeyEvent(QTest::Click, view->viewport(), key, QString(QChar(key - Qt::Key_A + 1)), modifiers);
    };
    control(Qt::Key_Z, Qt::ControlModifier);
    control(Qt::Key_Y, Qt::ControlModifier);
    control(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(2, 0).toDouble(), 0.5);
    EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(3, 0), nextRow);
    EXPECT_FALSE(standards->GetSpectrometerContent()->IsEditingCell());
    EXPECT_FALSE(ZUndoStack::Instance()->CanUndo());
    EXPECT_FALSE(ZUndoStack::Instance()->CanRedo());
    // No unknown was kept yet: the unknowns table reads the run's set of the unknown absorbance,
    // which holds no kept value (a standard's Keep reaches only the standards' measurements), and
    // its first row shows nothing.
    SpectrometerTable *unknowns = view->GetUnknownsTable();
    ASSERT_NE(unknowns, nullptr);
    ZDataToken unknownXToken, unknownYToken;
    unknowns->GetDataTokens(unknownXToken, unknownYToken);
    EXPECT_EQ(unknownYToken.GetDataSourceID(),
              Control()->GetMeasurementDataToken(SpectrometerTypes::MeasurementType(6), true).GetDataSourceID());
    EXPECT_EQ(unknownYToken.GetDataSetID(), RunSet(Controller::WavelengthAbsorbance, run)->GetDataSetID());
    EXPECT_EQ(DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run)).size(), 0);
    Screenshot(QStringLiteral("concentration-road-standards.png"), view->GetMainGraph());
    // Measured, it is grey as every cell that takes no typing.
    EXPECT_TRUE(IsBlank(QImage(mLastScreenshot), WindowRect(unknowns, 0, 1), Qt::gray)) << "the unknowns' first absorbance cell";
    const QVector<double> absorbances = DemoDocument::KeptValues(RunSet(Controller::WavelengthAbsorbance, run));
    ASSERT_EQ(absorbances.size(), 4);
    for (int row = 0; row < 4; ++row) {
        std::printf("standard %d: %g %g\n", row, concentrations[row], absorbances[row]);
        if (row > 0) {
            EXPECT_GT(absorbances[row], absorbances[row - 1]) << "absorbance follows the strength";
        }
        // The kept value reaches the standards table's "Absorbance" column, as the table shows it.
        EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(row, 1), QString::number(absorbances[row], 'f', 3))
            << row;
    }

    // 5. "Show Linear Fit": the line and its box over the standards, and the controller's line.
    // scipy's fit of the four standards, as the tables give them.
    const QVector<double> typed = {0.2, 0.4, 0.5, 0.8};
    QStringList xs, ys;
    for (int row = 0; row < 4; ++row) {
        xs << QString::number(typed[row], 'g', 17);
        ys << QString::number(absorbances[row], 'g', 17);
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(
        "import sys\n"
        "from scipy import stats\n"
        "x = [float(v) for v in sys.argv[1].split(',')]\n"
        "y = [float(v) for v in sys.argv[2].split(',')]\n"
        "r = stats.linregress(x, y)\n"
        "print(' '.join(repr(float(v)) for v in (r.slope, r.intercept, r.rvalue, r.stderr, r.intercept_stderr)))\n"),
        &out, {xs.join(','), ys.join(',')})) << out.constData();
    const QList<QByteArray> reference = out.trimmed().split(' ');
    ASSERT_EQ(reference.size(), 5);
    const double expected[5] = {reference[0].toDouble(), reference[1].toDouble(), reference[2].toDouble(),
                                reference[3].toDouble(), reference[4].toDouble()};
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(std::abs(b), 1e-300); };
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    // The graph's copy of the standards follows the tables: on a busy machine the first fit may
    // still hold three of them, and the fit is made again when the fourth arrives. Waited for: the
    // fit of all four, its box showing it.
    SpecLinearCurveFit *fit = nullptr;
    const auto fitOfAllFourShown = [&] {
        fit = StandardsFit(run);
        return fit && fit->GetCurveFitSuccesful() && !fit->GetFitInProgress() && fit->GetAnnotation() &&
               fit->GetAnnotation()->isVisible() && near(fit->GetParameterValue(0), expected[0]) &&
               near(fit->GetParameterValue(1), expected[1]) &&
               ShowsToItsDigits(ReadFit(fit).values.value(0), expected[0]);
    };
    const auto fitSeen = [&] {
        std::ostringstream out;
        out << DescribeFit(run) << " m " << (fit ? fit->GetParameterValue(0) : 0.0) << " b "
            << (fit ? fit->GetParameterValue(1) : 0.0) << " expected " << expected[0] << " " << expected[1];
        return out.str();
    };
    ASSERT_TRUE(WaitFor(fitOfAllFourShown)) << "the fit of the standards: " << fitSeen();
    // The page reports the fit shown and the controller remembers it for the run (the document
    // keeps that, and an opened one shows the fit again).
    EXPECT_TRUE(view->IsLinearFitShown());
    EXPECT_TRUE(Control()->IsLinearFitShown(run));
    FitSeen seen = ReadFit(fit);
    double slope = 0, intercept = 0;
    int source = -1;
    ASSERT_TRUE(Control()->GetSolutionRunSlopeAndIntercept(solution, slope, intercept, source));
    EXPECT_EQ(source, 0);
    const double got[5] = {seen.m, seen.b, seen.r, seen.mError, seen.bError};
    const char *names[5] = {"m", "b", "r", "m uncertainty", "b uncertainty"};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(near(got[i], expected[i])) << names[i] << " " << got[i] << " " << expected[i];
    EXPECT_TRUE(near(slope, expected[0])) << slope;
    EXPECT_TRUE(near(intercept, expected[1])) << intercept;
    // The box: "Linear", m and b each with "± ...", r; the texts give the values to their digits.
    EXPECT_EQ(seen.title, QStringLiteral("Linear"));
    ASSERT_EQ(seen.rows.size(), 3) << qPrintable(seen.rows.join('|'));
    EXPECT_TRUE(seen.rows[0].startsWith(QStringLiteral("m = "))) << qPrintable(seen.rows[0]);
    EXPECT_TRUE(seen.rows[1].startsWith(QStringLiteral("b = "))) << qPrintable(seen.rows[1]);
    EXPECT_TRUE(seen.rows[2].startsWith(QStringLiteral("r = "))) << qPrintable(seen.rows[2]);
    for (int i = 0; i < 3; ++i) {
        const double value = i == 2 ? expected[2] : expected[i];
        EXPECT_TRUE(ShowsToItsDigits(seen.values[i], value)) << qPrintable(seen.values[i]) << " " << value;
        if (i < 2) {
            EXPECT_TRUE(seen.errors[i].startsWith(QStringLiteral("± "))) << qPrintable(seen.errors[i]);
            EXPECT_TRUE(ShowsToItsDigits(seen.errors[i].mid(2), expected[3 + i])) << qPrintable(seen.errors[i]);
        }
    }
    std::printf("fit: %s\n", qPrintable(seen.rows.join(QStringLiteral(" | "))));
    const GraphGeometry fitGeometry = Screenshot(QStringLiteral("concentration-road-fit.png"), view->GetMainGraph());
    // The box hides no standard: at the pixel Python maps each to, the screenshot shows the
    // point's colour, and no point lies inside the box.
    ZTwoDimensionDataRender *curve = view->GetMainGraph()->GetRendererForDataSet(RunSet(Controller::WavelengthAbsorbance, run)->GetDataSetID());
    ASSERT_NE(curve, nullptr);
    const QColor pointColour = curve->GetBaseColor();
    const QRect box = WindowRect(fit->GetAnnotation()->GetAnnotation()->GetMainBox());
    std::printf("fit box %d,%d %dx%d\n", box.x(), box.y(), box.width(), box.height());
    ExpectPointsShown(mLastScreenshot, fitGeometry, typed, absorbances, pointColour, box);
    ExpectAxesFit(fitGeometry, typed, absorbances);
    ExpectBoxAndLeaderOffInset(fit);

    // 6. Unknowns: each kept in its row of "Determine Unknown Concentration" while the sample
    // shows its strength, its concentration typed off the line's by a planned percentage, a row
    // added for the next; then, stopped, the second row removed.
    struct Planned {
        double strength, percent;
    };
    const Planned planned[4] = {{0.3, 2}, {0.45, 3}, {0.6, 7.5}, {0.7, 20}};
    QVector<double> unknownX;
    for (int row = 0; row < 4; ++row) {
        if (row > 0) {
            // "Add Unknown Row" stands under the last complete row.
            SpectrometerTableAddUnknown *add = view->GetTableButtons()->GetAddButton();
            ASSERT_TRUE(WaitFor([&] { return add->isVisible() && !add->IsHidden(); })) << row;
            ClickGraphicsItem(view, add, add->GetIconRect().center());
            ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == row + 1; })) << row;
        }
        SetStrength(planned[row].strength, true);
        KeepUnknown(row);
        const QVector<double> kept = DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run));
        ASSERT_EQ(kept.size(), row + 1);
        const double c = (kept[row] - expected[1]) / expected[0];
        const QString text = QString::number(c * (1 + planned[row].percent / 100), 'f', 3);
        TypeConcentration(unknowns, row, text);
        ASSERT_TRUE(WaitFor([&] { return unknowns->GetSpectrometerContent()->GetCellText(row, 0) == text; }))
            << row << " " << qPrintable(unknowns->GetSpectrometerContent()->GetCellText(row, 0));
        unknownX << text.toDouble();
    }
    // The standards are untouched by the unknowns' Keeps.
    EXPECT_EQ(DemoDocument::KeptValues(RunSet(Controller::WavelengthAbsorbance, run)), absorbances);
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    // "Remove Unknown Row" beside the row a click selects; the rows below move up.
    const QVector<double> keptBefore = DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, run));
    const QVector<double> transmittancesBefore = DemoDocument::KeptValues(RunSet(Controller::UnknownTransmittance, run));
    const QVector<double> timesBefore = DemoDocument::KeptTimes(RunSet(Controller::UnknownAbsorbance, run));
    ASSERT_EQ(DemoDocument::KeptTimes(RunSet(Controller::UnknownTransmittance, run)), timesBefore);
    ASSERT_EQ(transmittancesBefore.size(), 4);
    QRectF secondRow;
    ASSERT_TRUE(unknowns->GetCellRect(1, secondRow));
    ClickScenePoint(view, unknowns->parentItem() ? unknowns->parentItem()->mapToScene(secondRow.center())
                                                 : secondRow.center());
    SpectrometerTableRemoveUnknown *remove = view->GetTableButtons()->GetRemoveButton();
    ASSERT_TRUE(WaitFor([&] { return remove->isVisible() && !remove->IsHidden(); }));
    ClickGraphicsItem(view, remove, remove->GetIconRect().center());
    ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == 3; }));
    unknownX.removeAt(1);
    QVector<double> unknownA = keptBefore, unknownT = transmittancesBefore, unknownTimes = timesBefore;
    unknownA.removeAt(1);
    unknownT.removeAt(1);
    unknownTimes.removeAt(1);
    ExpectUnknownSets(run, unknowns, unknownX, unknownA, unknownT, unknownTimes);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(unknowns->GetSpectrometerContent()->GetCellText(row, 0).toDouble(), unknownX[row]) << row;
    // The graph's points are the three unknowns, coloured by the controller's line.
    auto *plot = dynamic_cast<SpectrometerPlotArea *>(view->GetMainGraph()->GetPlotArea());
    SpecMultiValueRenderer *points = plot ? plot->GetOverlay() : nullptr;
    ASSERT_NE(points, nullptr);
    ASSERT_TRUE(points->isVisible());
    QVector<double> shownX, shownY;
    ASSERT_EQ(points->GetValues(shownX, shownY), 3);
    EXPECT_EQ(shownX, unknownX);
    EXPECT_EQ(shownY, unknownA);
    DragInsetAside(view);
    const GraphGeometry unknownGeometry = Screenshot(QStringLiteral("concentration-road-unknowns.png"), view->GetMainGraph());
    EXPECT_EQ(ExpectSymbolsShown(mLastScreenshot, unknownGeometry, unknownX, unknownA, expected[0], expected[1]),
              QStringList({"circle", "square", "x"}));
    // The axes take in the unknowns beside the standards.
    ExpectAxesFit(unknownGeometry, typed + unknownX, absorbances + unknownA);
    ExpectBoxAndLeaderOffInset(fit);

    // 7. Stopped already; Save, quit, start with the device plugged afresh, Open. The document
    // links the runs as the program does (read with zipfile and ElementTree); the reopened page
    // shows the standards, the unknowns, the fit and the unknowns' symbols as before.
    const QColor standardsColour = curve->GetBaseColor();
    const QString document = mEnvironment.File(QStringLiteral("concentration.pr"));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    const unsigned group = RunParameter(solution, Controller::ConcGroupNum).toUInt();
    EXPECT_EQ(group, solution + Controller::FirstConcentrationSetNumber);
    {
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(RunLinksCheck), &out,
                              {document, QStringLiteral("Solution #1"), RunName(run, 3)}))
            << out.constData();
        EXPECT_EQ(out.trimmed(), QStringLiteral("ConcRunNum=%1 ConcGroupNum=%2 | SolnRunNum=%3 SpecRunType=3 SpecMeasType=6")
                                     .arg(run).arg(group).arg(solution).toUtf8());
    }
    Restart();
    ASSERT_TRUE(WaitForConnection());
    Open(document);
    ClickPage(2);
    view = ConcentrationView();
    standards = view->GetStandardsTable();
    unknowns = view->GetUnknownsTable();
    ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == 3; })) << unknowns->GetUnknownRowCount();
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(row, 0).toDouble(), typed[row]) << row;
        EXPECT_EQ(standards->GetSpectrometerContent()->GetCellText(row, 1), QString::number(absorbances[row], 'f', 3))
            << row;
    }
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(unknowns->GetSpectrometerContent()->GetCellText(row, 0).toDouble(), unknownX[row]) << row;
        EXPECT_EQ(unknowns->GetSpectrometerContent()->GetCellText(row, 1), QString::number(unknownA[row], 'f', 3))
            << row;
    }
    EXPECT_EQ(DemoDocument::KeptValues(RunSet(Controller::WavelengthAbsorbance, run)), absorbances);
    ExpectUnknownSets(run, unknowns, unknownX, unknownA, unknownT, unknownTimes);
    // The opened fit is made again as the runs' rows come back: waited for, as above.
    ASSERT_TRUE(WaitFor(fitOfAllFourShown)) << "the reopened fit: " << fitSeen();
    seen = ReadFit(fit);
    EXPECT_TRUE(near(seen.m, expected[0])) << seen.m;
    EXPECT_TRUE(near(seen.b, expected[1])) << seen.b;
    EXPECT_TRUE(near(seen.r, expected[2])) << seen.r;
    ASSERT_TRUE(Control()->GetSolutionRunSlopeAndIntercept(solution, slope, intercept, source));
    EXPECT_TRUE(near(slope, expected[0])) << slope;
    EXPECT_TRUE(near(intercept, expected[1])) << intercept;
    curve = view->GetMainGraph()->GetRendererForDataSet(RunSet(Controller::WavelengthAbsorbance, run)->GetDataSetID());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetBaseColor(), standardsColour);
    plot = dynamic_cast<SpectrometerPlotArea *>(view->GetMainGraph()->GetPlotArea());
    points = plot ? plot->GetOverlay() : nullptr;
    ASSERT_TRUE(WaitFor([&] { return points && points->isVisible(); })) << "the unknowns' points";
    shownX.clear();
    shownY.clear();
    ASSERT_EQ(points->GetValues(shownX, shownY), 3);
    EXPECT_EQ(shownX, unknownX);
    EXPECT_EQ(shownY, unknownA);
    // The box has laid out its rows: title, formula, then m, b and r below one another.
    EXPECT_TRUE(WaitFor([&] { return IsBoxLaidOut(fit); })) << "the reopened fit's box";
    const GraphGeometry reopened = Screenshot(QStringLiteral("concentration-road-reopened.png"), view->GetMainGraph());
    EXPECT_EQ(ExpectSymbolsShown(mLastScreenshot, reopened, unknownX, unknownA, expected[0], expected[1]),
              QStringList({"circle", "square", "x"}));
    ExpectPointsShown(mLastScreenshot, reopened, typed, absorbances, standardsColour,
                      WindowRect(fit->GetAnnotation()->GetAnnotation()->GetMainBox()));
    ExpectAxesFit(reopened, typed + unknownX, absorbances + unknownA);
    ExpectBoxAndLeaderOffInset(fit);

    // Saved again under another name, the reopened document keeps all it held and grows by nothing.
    const QString again = mEnvironment.File(QStringLiteral("concentration-again.pr"));
    DocumentMenu(3, again);  // Save As
    ASSERT_TRUE(QFileInfo::exists(again));
    const QByteArray kept = KeptDocument::Verdict(document, again);
    EXPECT_TRUE(kept.startsWith("ok")) << kept.constData();
}

} // namespace
