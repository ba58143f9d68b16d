// The views follow the data, driven through the window on a real X server as a person drives it,
// on documents recorded here as the solution, concentration and time roads record theirs: a
// solution at 520 nm, a reaction followed at 10 Hz with a typed line (the time road's), then a
// concentration run with four standards and its fit (the concentration road's). Every switch of the
// Y quantity in every order on each page that offers one, with the read-out tools on: at each stop
// Python reads the page's exported values and finds the axis spanning the values shown and no more
// than a few times their range, and the monitor and the coordinates tool reading the new quantity.
// Scale to Fit clicked while the concentrations are recomputed takes the values they end with.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/SampleRateTool.h"
#include "gui/graphtools/ZAttachableAnnotation.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace SolutionRoad;

namespace {

// The reaction in the holder: the sample's absorbance times a strength that decays from 0.36 to
// 0.06 by a first-order law over the run's own schedule.
double Strength(double seconds) {
    return 0.3 * std::exp(-0.5 * seconds) + 0.06;
}
constexpr int TimePoints = 60;
constexpr double Hertz = 10.0;

// A stop's check against the page's export (argv[1], the csv module's reading) and what the window
// showed (argv[2], JSON): the column of the quantity the Y title names (its title followed by the
// run's name; the time and wavelength columns come first), read where the X axis shows them, must
// lie within the Y axis, allowing half the export's last digit, and the axis may reach no more
// than `factor` times their range. Each read-out ("read-outs": its second line and the row of the
// export it reads, -1 for the last, or the drawn curve's value where the page smooths the curve)
// must name the quantity by its symbol and read that value, to the digits either shows. Prints
// what it found and "ok" or what is wrong.
const char *const StopCheck = R"PY(
import sys, csv, json, re
info = json.loads(sys.argv[2])
rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline=''), strict=True))
header = rows[0]
title = info['title']
columns = [i for i, h in enumerate(header) if h == title or h.startswith(title + ' ')]
problems = []
if len(columns) != 1:
    print('bad: columns %s for %r in %s' % (columns, title, header))
    sys.exit()
c = columns[0]
def number(text):
    try:
        return float(text)
    except ValueError:
        return None
def digit(text):
    return 0.5 * 10 ** -len(text.split('.')[1]) if '.' in text else 0.5
points = [(number(r[0]), number(r[c]), r[c]) for r in rows[1:] if len(r) > c and number(r[c]) is not None]
xmin, xmax = info['x']
shown = [p for p in points if p[0] is not None and xmin <= p[0] <= xmax]
if not shown:
    print('bad: no values shown in %r' % header[c])
    sys.exit()
values = [p[1] for p in shown]
low, high = min(values), max(values)
tolerance = max(digit(p[2]) for p in shown)
ymin, ymax = info['y']
spread = max(high - low, 2 * tolerance)
print('%s: %d values %g..%g, the axis %g..%g (%.2f times their range)' % (
    header[c], len(values), low, high, ymin, ymax, (ymax - ymin) / spread))
if ymin > low + tolerance or ymax < high - tolerance:
    problems.append('the axis %g..%g leaves out values of %g..%g' % (ymin, ymax, low, high))
if ymax - ymin > info['factor'] * spread:
    problems.append('the axis spans %.1f times the values\' range' % ((ymax - ymin) / spread))
for name, readout in info['readouts'].items():
    line = readout['line']
    m = re.match(r'^\s*(\S+): (\S+)', line)
    if not m:
        problems.append('%s reads %r' % (name, line))
        continue
    symbol, text = m.group(1), m.group(2)
    value = number(text)
    # its row of the export, or where the curve is drawn smoothed, the curve's value there
    if 'row' in readout:
        expected = points[readout['row']]
        where = 'row %d of the export' % readout['row']
    else:
        expected = (None, readout['curve'], repr(readout['curve']))
        where = 'the smoothed curve'
    print('%s: %r, %s %s' % (name, line, where, expected[2]))
    if symbol != info['symbol']:
        problems.append('%s names %s for %s' % (name, symbol, info['symbol']))
    if value is None or abs(value - expected[1]) > digit(text) + digit(expected[2]):
        problems.append('%s reads %s where %s holds %s' % (name, text, where, expected[2]))
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)PY";

// A state of the Y axis: the measurement the title shows (0 absorbance, 1 transmittance, 2
// concentration, as the Time page's title cycles them) and the quick calculation (0 none, then ln
// and 1/x, as the button cycles them).
struct YState {
    int measurement = 0, calculation = 0;
};

class ViewsRoad : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        CollectPageWarnings();
    }

    // ---- the documents ----

    struct Documents {
        QByteArray time, concentration;
        unsigned solution = 0, timeRun = 0, concentrationRun = 0;
    };
    // The roads' documents, recorded once a process: the first test that asks records them with
    // the simulated spectrometer and saves them; each test opens them after a fresh start.
    Documents &Recorded() {
        static Documents documents;
        if (documents.time.isEmpty()) {
            Record(documents);
            Restart();
            EXPECT_TRUE(WaitForConnection());
        } else {
            Start();
            EXPECT_TRUE(WaitForConnection());
        }
        return documents;
    }
    void Record(Documents &documents) {
        documents.solution = ReachRecordedSolution();
        ASSERT_NE(documents.solution, 0u);

        // The time road: the Time page's solution, 10 Hz, a reaction of TimePoints values or more, and
        // a line typed whose intercept lies below every absorbance recorded.
        ClickPage(3);
        ChooseSolution(QStringLiteral("Solution #1"));
        SampleRateTool *rate = TimeTools()->GetSampleRateTool();
        while (rate->GetIncrementButton()->isEnabled() && rate->GetRateButton()->text() != QStringLiteral("10.00 Hz"))
            Click(rate->GetIncrementButton());
        ASSERT_EQ(rate->GetRateButton()->text(), QStringLiteral("10.00 Hz"));
        mBus->Change(0, [](SpectrometerSimulator::Device &d) {
            d.optics.reaction = Strength;
            d.optics.reactionPeriod = 1.0 / Hertz;
            d.optics.sampleIn = true;
        });
        ClickRecord();
        documents.timeRun = Control()->GetCurrentRunNumber();
        ASSERT_TRUE(WaitFor([&] {
            ZDataSet *set = TimeAbsorbance(documents.timeRun);
            return set && set->GetDataSize() >= TimePoints;
        }));
        ClickRecord();
        ASSERT_FALSE(IsRecording());
        const QVector<double> absorbances = DemoDocument::KeptValues(TimeAbsorbance(documents.timeRun));
        ASSERT_GE(absorbances.size(), TimePoints);
        const double lowest = *std::min_element(absorbances.begin(), absorbances.end());
        TypeLine(TimeTools()->GetLineFitTool()->GetSlopeEdit(), QStringLiteral("2.5"));
        TypeLine(TimeTools()->GetLineFitTool()->GetInterceptEdit(), QString::number(lowest - 0.002, 'f', 4));
        ASSERT_TRUE(WaitFor([&] { return Concentration(documents) && !Concentration(documents)->GetSecondCollectionFlag(); }));
        const QString time = mEnvironment.File(QStringLiteral("time.pr"));
        Save(time);
        documents.time = Bytes(time);

        // The concentration road: four standards of the solution at their prefilled concentrations,
        // kept while the run records, and the linear fit shown.
        mBus->Change(0, [](SpectrometerSimulator::Device &d) { d.optics.reaction = nullptr; });
        ClickPage(2);
        ChooseSolution(QStringLiteral("Solution #1"));
        ClickRecord();
        documents.concentrationRun = Control()->GetCurrentRunNumber();
        const QVector<double> strengths = DemoDocument::StandardConcentrations();
        for (int row = 0; row < strengths.size(); ++row) {
            const double strength = strengths[row];
            mBus->Change(0, [strength](SpectrometerSimulator::Device &d) {
                d.optics.sample = [strength](double nm) { return std::pow(10.0, -strength * SampleAbsorbance(nm)); };
            });
            // The reading settles within a few spectra of the new sample.
            const int before = Reads();
            ASSERT_TRUE(WaitFor([&] { return Reads() >= before + 6; }));
            KeepStandard(row);
        }
        ClickRecord();
        ASSERT_FALSE(IsRecording());
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
        const QString concentration = mEnvironment.File(QStringLiteral("concentration.pr"));
        DocumentMenu(3, concentration);  // Save As
        documents.concentration = Bytes(concentration);
    }
    static QByteArray Bytes(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A recorded document written into the test's folder and opened.
    void OpenRecorded(const QByteArray &bytes, const QString &name) {
        ASSERT_FALSE(bytes.isEmpty());
        const QString path = mEnvironment.File(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        Open(path);
    }

    // ---- the pages ----

    static SpectrometerLineGraph *GraphOf(int page) { return ViewOf(page)->GetMainGraph(); }
    static SpectrometerPageTools *TimeTools() { return TabPage(3)->GetPageTools(); }
    static ZDataSet *TimeAbsorbance(unsigned run) { return RunSet(Controller::WavelengthAbsorbance, run); }
    static ZDataSet *Concentration(const Documents &documents) {
        return dynamic_cast<ZDataSet *>(Control()->GetConcentrationCalculationInfo(documents.solution, documents.timeRun));
    }
    static SpectrometerLinearAxis *YAxisOf(int page) {
        return dynamic_cast<SpectrometerLinearAxis *>(GraphOf(page)->GetYAxis());
    }
    // Types a number into one of the line tool's edits as a person does: a click, the text
    // selected, the digits, Enter.
    static void TypeLine(QWidget *edit, const QString &text) {
        Click(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // ---- the read-out tools ----

    // The coordinates tool of the page's graph that is not the monitor.
    static SpecCoordinatesTool *ToolOf(int page) {
        for (ZGraphTool *each : GraphOf(page)->GetTools())
            if (auto *tool = dynamic_cast<SpecCoordinatesTool *>(each); tool && !tool->IsMonitorTool())
                return tool;
        return nullptr;
    }
    // "Show Coordinates Tool", and its cursor dragged onto point `row` of the set's curve as a
    // person drags it: pressed, moved there (a pixel or two beside the point, where a hand ends)
    // and let go once it has snapped on.
    void PlaceToolOnRow(int page, ZDataSet *set, int row) {
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::CoordinatesDisplayTool));
        SpecCoordinatesTool *tool = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            tool = ToolOf(page);
            return tool && tool->GetCursorBox() && tool->GetCursorBox()->isVisible();
        }));
        SpectrometerLineGraph *graph = GraphOf(page);
        ZTwoDimensionDataRender *curve = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            curve = graph->GetRendererForDataSet(set->GetDataSetID());
            return curve && curve->GetDataBundle() && curve->isVisible() &&
                   curve->GetDataBundle()->GetAlignedDataSize() > unsigned(row) && IsDrawn(graph);
        })) << "the curve to place the tool on";
        ZDataValue x, y;
        ASSERT_EQ(curve->GetDataBundle()->GetDataPoint(unsigned(row), x, y), ZData::DataError::NoError);
        ZSmartToolBox *cursor = tool->GetCursorBox();
        const QPointF point(graph->GetXAxis()->ValueToPixel(x.GetNumber()) + 2,
                            graph->GetYAxis()->ValueToPixel(y.GetNumber()) + 1);
        QGraphicsView *view = ViewOf(page);
        QWidget *port = view->viewport();
        const QPoint from = view->mapFromScene(cursor->mapToScene(cursor->boundingRect().center()));
        const QPoint to = view->mapFromScene(cursor->parentItem()->mapToScene(point));
        QMouseEvent hover(QEvent::MouseMove, from, port->mapToGlobal(from), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &hover);
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        EXPECT_TRUE(WaitFor([&] { return tool->IsAssociatedWithData(); })) << "the cursor snapped onto the curve";
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
        ASSERT_EQ(tool->GetDataIndex(), row);
    }
    // "Show Monitor Tool" where the page has it.
    static void ShowMonitor(int page) {
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::MonitorDisplayTool));
        ASSERT_TRUE(WaitFor([page] {
            SpecCoordinatesTool *monitor = GraphOf(page)->GetMonitorTool();
            return monitor && monitor->IsMonitorToolShown() && monitor->GetReadoutBox()->isVisible();
        }));
    }
    // The run's set that the Time page's title shows in a state.
    static ZDataSet *ShownSet(const YState &state, const Documents &documents) {
        switch (state.measurement) {
        case 0:
            return TimeAbsorbance(documents.timeRun);
        case 1:
            return RunSet(Controller::WavelengthTransmittance, documents.timeRun);
        default:
            return Concentration(documents);
        }
    }
    // The graph's curve of that set holds every value of the run through the state's quick
    // calculation, and is drawn.
    static bool CurveShowsTheRun(SpectrometerLineGraph *graph, const YState &state, const Documents &documents) {
        ZDataSet *set = ShownSet(state, documents);
        ZTwoDimensionDataRender *curve = set ? graph->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        if (!bundle || !curve->isVisible() || !curve->IsDrawingComplete() || set->GetDataSize() == 0 ||
            bundle->GetAlignedDataSize() != set->GetDataSize())
            return false;
        for (unsigned i : {0u, unsigned(set->GetDataSize() - 1)}) {
            ZDataValue x, y, raw;
            if (bundle->GetDataPoint(i, x, y) != ZData::DataError::NoError ||
                set->GetDataAtIndex(i, raw) != ZData::DataError::NoError)
                return false;
            const double v = raw.GetNumber();
            const double shown = state.calculation == 1 ? std::log(v) : state.calculation == 2 ? 1 / v : v;
            if (std::abs(y.GetNumber() - shown) > 1e-9 * std::max(1.0, std::abs(shown)))
                return false;
        }
        return true;
    }
    static QString SecondLine(SpecCoordinatesTool *tool) { return tool->GetReadoutLines().value(1).trimmed(); }

    // ---- a stop ----

    // What the page shows now, checked against its export: the axis against the values of the
    // shown quantity, and each read-out against its row (-1 the last; on the smoothed spectrum
    // of Analyze Solution, against the drawn curve's value at its point). `symbol` is what the
    // read-outs must call the quantity.
    void CheckStop(const QString &name, int page, const QString &symbol,
                   const QList<QPair<SpecCoordinatesTool *, int>> &readouts) {
        SCOPED_TRACE(qPrintable(name));
        SpectrometerLineGraph *graph = GraphOf(page);
        const GraphGeometry g = Screenshot(QStringLiteral("views-road-%1.png").arg(name), graph);
        const QString target = mEnvironment.File(name);
        MainWindow::sChooseExportFile = [target](QWidget *, const QString &, const QString &, const QString &,
                                                 QString *selected) {
            *selected = QStringLiteral("*.csv");
            return target;
        };
        Window()->GetMainTools()->GetExportDataAction()->trigger();
        MainWindow::sChooseExportFile = nullptr;
        const QString csv = target + QStringLiteral(".csv");
        ASSERT_TRUE(QFileInfo::exists(csv));
        QJsonObject tools;
        for (const auto &readout : readouts) {
            // A vanished read-out is a fault of its own; the axis is checked all the same.
            if (!readout.first->GetReadoutBox()->isVisible()) {
                ADD_FAILURE() << (readout.first->IsMonitorTool() ? "the monitor" : "the coordinates tool") << " vanished";
                continue;
            }
            QJsonObject entry{{"line", SecondLine(readout.first)}};
            if (page == 1)
                entry.insert(QStringLiteral("curve"), readout.first->GetPoint().y());
            else
                entry.insert(QStringLiteral("row"), readout.second);
            tools.insert(readout.first->IsMonitorTool() ? QStringLiteral("monitor") : QStringLiteral("tool"), entry);
        }
        const QJsonObject info{{"title", graph->GetYAxis()->GetMeasurementSelector()->GetText()},
                               {"x", QJsonArray{g.xMin, g.xMax}},
                               {"y", QJsonArray{g.yMin, g.yMax}},
                               {"factor", 3},
                               {"symbol", symbol},
                               {"readouts", tools}};
        EXPECT_EQ(Python(StopCheck, {csv, QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))})
                      .toStdString(),
                  "ok");
    }
};

// The Time page's quantities: the title cycles absorbance, transmittance and the concentration;
// the quick calculation none, ln and 1/x.
const char *const TimeSymbols[3] = {"A", "%T", "C"};
QString TimeSymbol(const YState &s) {
    const QString symbol = QString::fromLatin1(TimeSymbols[s.measurement]);
    return s.calculation == 0 ? symbol : s.calculation == 1 ? QStringLiteral("ln(%1)").arg(symbol) : QStringLiteral("1/%1").arg(symbol);
}

}  // namespace

// The time road's document: the Time page with the monitor on and the coordinates tool on a point
// of the run. Every switch of the title and of the quick calculation from every one of the nine
// states, in one walk that takes each once (the states form a circuit of 18 steps); at each stop
// the axis spans the shown values and the read-outs read them.
TEST_F(ViewsRoad, TimePageSwitchesInEveryOrder) {
    Documents &documents = Recorded();
    ASSERT_FALSE(documents.time.isEmpty());
    OpenRecorded(documents.time, QStringLiteral("time.pr"));
    ClickPage(3);
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == documents.solution; }));
    SpectrometerLineGraph *graph = GraphOf(3);
    SpectrometerLinearAxis *axis = YAxisOf(3);
    ASSERT_NE(axis, nullptr);
    ZDataSelectorGraphicsItem *title = axis->GetMeasurementSelector();
    ASSERT_EQ(title->GetText(), QStringLiteral("Absorbance"));
    ASSERT_EQ(int(axis->GetQuickCalcType()), 0);
    ZDataSet *absorbance = TimeAbsorbance(documents.timeRun);
    ASSERT_NE(absorbance, nullptr);
    YState state;
    ASSERT_TRUE(WaitFor([&] { return IsDrawn(graph) && CurveShowsTheRun(graph, state, documents); }));
    ASSERT_NO_FATAL_FAILURE(ShowMonitor(3));
    ASSERT_NO_FATAL_FAILURE(PlaceToolOnRow(3, absorbance, 20));
    SpecCoordinatesTool *monitor = graph->GetMonitorTool();
    SpecCoordinatesTool *tool = ToolOf(3);

    // The walk: from each state a title click (t) and a quick-calculation click (q), each taken
    // once; the concentration's first showing asks nothing (the line was typed). The quick
    // calculations come first, while both read-outs stand on the absorbance.
    const QString walk = QStringLiteral("qqqtqqqtqtttqtttqt");
    int step = 0;
    for (const QChar click : walk) {
        ++step;
        if (click == QLatin1Char('t')) {
            ClickGraphicsItem(ViewOf(3), title);
            state.measurement = (state.measurement + 1) % 3;
        } else {
            ClickGraphicsItem(ViewOf(3), axis->GetQuickCalcButton());
            state.calculation = (state.calculation + 1) % 3;
        }
        const QString name = QStringLiteral("time-%1-%2").arg(step, 2, 10, QLatin1Char('0')).arg(TimeSymbol(state).replace('/', "inv").replace('%', "pc").replace('(', '-').remove(')'));
        const int types[3] = {0, ZData::QuickCalcType::NaturalLog, ZData::QuickCalcType::Inverse};
        ASSERT_EQ(int(axis->GetQuickCalcType()), types[state.calculation]) << qPrintable(name);
        // The stop, once the run's curve shows the state's values.
        ASSERT_TRUE(WaitFor([&] { return IsDrawn(graph) && CurveShowsTheRun(graph, state, documents); })) << qPrintable(name);
        CheckStop(name, 3, TimeSymbol(state), {{monitor, -1}, {tool, 20}});
    }
    EXPECT_EQ(state.measurement, 0);
    EXPECT_EQ(state.calculation, 0);
}

// The time road's document, the Time page showing the concentration: a slope typed and Scale to
// Fit clicked at once, while the concentrations are being computed again. Once they are, the axis
// spans the values they end with (the fit took the range of the moment and was not redone).
TEST_F(ViewsRoad, ScaleToFitDuringARecompute) {
    Documents &documents = Recorded();
    ASSERT_FALSE(documents.time.isEmpty());
    OpenRecorded(documents.time, QStringLiteral("time.pr"));
    ClickPage(3);
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == documents.solution; }));
    SpectrometerLineGraph *graph = GraphOf(3);
    ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
    ClickGraphicsItem(ViewOf(3), title);  // transmittance
    ClickGraphicsItem(ViewOf(3), title);  // the concentration
    YState state;
    state.measurement = 2;
    ASSERT_TRUE(WaitFor([&] { return IsDrawn(graph) && CurveShowsTheRun(graph, state, documents); }));
    ZDataSet *concentration = Concentration(documents);
    ASSERT_NE(concentration, nullptr);

    // A fifth of the slope: every concentration five times what it was.
    TypeLine(TimeTools()->GetLineFitTool()->GetSlopeEdit(), QStringLiteral("0.5"));
    const bool computing = concentration->GetSecondCollectionFlag();
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool));
    std::printf("Scale to Fit clicked %s the concentrations were computed again\n", computing ? "while" : "after");
    ASSERT_TRUE(WaitFor([&] {
        double slope = 0, intercept = 0;
        int source = 0;
        return Control()->GetSolutionRunSlopeAndIntercept(documents.solution, slope, intercept, source) && slope == 0.5 &&
               !concentration->GetSecondCollectionFlag() && IsDrawn(graph) && CurveShowsTheRun(graph, state, documents);
    }));
    // The fit follows the computation's end: the axis holds the values it ends with and a like
    // margin each side of them, as a fit of these values leaves it. The axis only widened to the
    // new values (a fit of the provisional range, never redone) has its old minimum and ends at the
    // largest value.
    const QVector<double> values = DemoDocument::KeptValues(concentration);
    ASSERT_FALSE(values.isEmpty());
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    ZLinearAxis *y = graph->GetYAxis();
    const auto fitted = [&] {
        const double below = low - y->GetUnitMinimum(), above = y->GetUnitMaximum() - high;
        return below > 0 && above > 0 && std::abs(below - above) <= 1e-6 * (high - low);
    };
    EXPECT_TRUE(WaitFor(fitted)) << "the axis " << y->GetUnitMinimum() << ".." << y->GetUnitMaximum()
                                 << " for values " << low << ".." << high;
    CheckStop(QStringLiteral("recomputed-fit"), 3, QStringLiteral("C"), {});
}

// The concentration road's document: on the Concentration page the standards' absorbance and
// transmittance, and on Analyze Solution the solution's spectrum, each way and back, with the
// coordinates tool on a standard and on the spectrum at the analysis wavelength.
TEST_F(ViewsRoad, ConcentrationAndSolutionSwitchBothWays) {
    Documents &documents = Recorded();
    ASSERT_FALSE(documents.concentration.isEmpty());
    OpenRecorded(documents.concentration, QStringLiteral("concentration.pr"));
    const struct {
        const char *name;
        int page;
    } pages[] = {{"concentration", 2}, {"solution", 1}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        ClickPage(p.page);
        SpectrometerLineGraph *graph = GraphOf(p.page);
        ZDataSet *shown = p.page == 2 ? RunSet(Controller::WavelengthAbsorbance, documents.concentrationRun)
                                      : AbsorbanceSet(documents.solution);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(WaitFor([&] { return IsDrawn(graph) && graph->GetRendererForDataSet(shown->GetDataSetID()); }));
        // The Concentration page's tool goes onto the second standard; Analyze Solution's stands at
        // the analysis wavelength, typed when the solution was recorded.
        if (p.page == 2) {
            ASSERT_NO_FATAL_FAILURE(PlaceToolOnRow(p.page, shown, 1));
        }
        SpecCoordinatesTool *tool = p.page == 2 ? ToolOf(p.page) : CoordinatesTool();
        ASSERT_TRUE(tool && tool->IsAssociatedWithData());
        ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
        for (const char *symbol : {"%T", "A"}) {
            ClickGraphicsItem(ViewOf(p.page), title);
            ASSERT_TRUE(WaitFor([&] {
                return IsDrawn(graph) && tool->GetReadoutBox()->isVisible() &&
                       SecondLine(tool).startsWith(QLatin1String(symbol) + QLatin1Char(':'));
            })) << qPrintable(SecondLine(tool));
            CheckStop(QStringLiteral("%1-%2").arg(p.name, symbol[0] == '%' ? "T" : "A"), p.page, QString::fromLatin1(symbol),
                      {{tool, tool->GetDataIndex()}});
        }
    }
}

// The concentration road's document emptied: its solution deleted, with the runs that analyse it,
// while the Time page shows ln of the concentration with the monitor on and the Concentration page
// a standard under the coordinates tool. Both graphs return to what they show in a new experiment:
// its ranges and titles, no quick calculation, and the monitor reading nothing, in the quantity
// the title names (it kept the ln(C) range under an "Absorbance" title, reading "ln(C): ---").
TEST_F(ViewsRoad, EmptiedGraphsReturnToTheirEmptyRanges) {
    Documents &documents = Recorded();
    ASSERT_FALSE(documents.concentration.isEmpty());
    struct View {
        QString title;
        int calculation = -1;
        double x[2] = {0, 0}, y[2] = {0, 0};
        bool operator==(const View &o) const {
            return title == o.title && calculation == o.calculation && x[0] == o.x[0] && x[1] == o.x[1] &&
                   y[0] == o.y[0] && y[1] == o.y[1];
        }
        std::string Text() const {
            return QStringLiteral("%1 (quick calculation %2), x %3..%4, y %5..%6")
                .arg(title).arg(calculation).arg(x[0]).arg(x[1]).arg(y[0]).arg(y[1]).toStdString();
        }
    };
    const auto view = [](int page) {
        SpectrometerLineGraph *graph = GraphOf(page);
        View v;
        v.title = graph->GetYAxis()->GetMeasurementSelector()->GetText();
        v.calculation = int(YAxisOf(page)->GetQuickCalcType());
        v.x[0] = graph->GetXAxis()->GetUnitMinimum();
        v.x[1] = graph->GetXAxis()->GetUnitMaximum();
        v.y[0] = graph->GetYAxis()->GetUnitMinimum();
        v.y[1] = graph->GetYAxis()->GetUnitMaximum();
        return v;
    };
    // What a new experiment shows on both pages.
    View fresh[4];
    for (int page : {2, 3}) {
        ClickPage(page);
        fresh[page] = view(page);
    }

    OpenRecorded(documents.concentration, QStringLiteral("concentration.pr"));
    ClickPage(3);
    YState state;
    ASSERT_TRUE(WaitFor([&] { return IsDrawn(GraphOf(3)) && CurveShowsTheRun(GraphOf(3), state, documents); }));
    ZDataSelectorGraphicsItem *title = GraphOf(3)->GetYAxis()->GetMeasurementSelector();
    ClickGraphicsItem(ViewOf(3), title);  // transmittance
    ClickGraphicsItem(ViewOf(3), title);  // the concentration
    ClickGraphicsItem(ViewOf(3), YAxisOf(3)->GetQuickCalcButton());  // ln
    state = {2, 1};
    ASSERT_TRUE(WaitFor([&] { return IsDrawn(GraphOf(3)) && CurveShowsTheRun(GraphOf(3), state, documents); }));
    ASSERT_NO_FATAL_FAILURE(ShowMonitor(3));
    SpecCoordinatesTool *monitor = GraphOf(3)->GetMonitorTool();
    ClickPage(2);
    ASSERT_NO_FATAL_FAILURE(PlaceToolOnRow(2, RunSet(Controller::WavelengthAbsorbance, documents.concentrationRun), 1));

    ClickPage(1);
    SpectrometerWarningBox::sShow = nullptr;  // the deletion's question shows, and Return answers it
    EXPECT_EQ(DeleteThroughLegend(1, 0),
              QStringLiteral("Are you sure you want to delete Solution #1 and any associated analysis runs?"));
    for (int page : {3, 2}) {
        SCOPED_TRACE(page);
        ClickPage(page);
        EXPECT_TRUE(WaitFor([&] { return view(page) == fresh[page]; }))
            << view(page).Text() << " where a new experiment shows " << fresh[page].Text();
        Screenshot(QStringLiteral("views-road-emptied-%1.png").arg(page == 3 ? "time" : "concentration"), GraphOf(page));
    }
    ClickPage(3);
    ASSERT_TRUE(monitor->GetReadoutBox()->isVisible()) << "the monitor stays on";
    EXPECT_EQ(SecondLine(monitor), QStringLiteral("A: ---"));
}
