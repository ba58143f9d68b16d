// Rows stay whole, driven through the window on a real X server (xvfb-run, xcb): on a recorded
// document (two solutions; the first's concentration run with four standards and four unknowns,
// the second's time run with a typed line) and on the demo, a person removes unknowns, retypes and
// clears standards' concentrations and types the line's slope and intercept, in either view of
// the Concentration page. After each case Python reads the saved document (zipfile, ElementTree and
// the data entries) and the exported table (csv): every set holds one value a row, absorbance and
// transmittance kept at the same times, T = 10^-A x 100; and the page shows the same numbers.
#include "app/application/ConcentrationPageChecks.h"
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/pages/LineFitTool.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace SolutionRoad;

namespace {

// Python's reading of a saved document (argv[1]) for one concentration run (argv[2]) of the
// solution argv[4] with concentration group argv[3], and of the table Export Data wrote of its
// Concentration page (argv[5], or "-"). The data entries main.xml names: numbers as 12-byte
// records (a 32-bit flag word whose low byte 1 marks a number, a little-endian double), texts
// (typed concentrations) as a flag word, a byte count and UTF-16. Checked:
// - standards and unknowns: the run's absorbances and transmittances kept at the same times,
//   T = 10^-A x 100 row by row (the band's averages of T and of A differ by up to half a percent;
//   a row shifted onto its neighbour's is off by a third or more);
// - unknowns: one typed concentration a kept unknown;
// - the solution's line, when it is the fit's: scipy's linregress of the complete standards;
// - the export's six columns (standards' concentration, A, T; unknowns' the same) are the sets'
//   values row by row, to the three decimals written.
// Prints one JSON object: the sets, the line, each unknown's grade as the page colours it from the
// line, and the problems found.
const char *const RowsCheck = R"PY(
import csv, json, struct, sys, zipfile, xml.etree.ElementTree as ET
import numpy as np
from scipy import stats
path, run, group, solution, exported = sys.argv[1:6]
with zipfile.ZipFile(path) as z:
    assert z.testzip() is None, 'a damaged entry'
    entries = {n: z.read(n) for n in z.namelist() if not n.endswith('/')}
root = ET.fromstring(entries['main.xml'])
controller = root.find('.//Controller')
sources = {s.get('EUID'): s for s in root.iter('DataSource') if s.get('EUID')}
def values(element):
    if element is None or not element.get('FileName'):
        return []
    n, data = int(element.get('DataCacheDataSize', '0')), entries[element.get('FileName')]
    out, at = [], 0
    if element.get('StorageType') == '7':
        for _ in range(n):
            flags, length = struct.unpack_from('<Ii', data, at)
            text = data[at + 8:at + 8 + length].decode('utf-16-le').strip()
            at += 8 + length
            out.append(float(text) if text else None)
        return out
    records = np.frombuffer(data[:12 * n], np.dtype([('flags', '<u4'), ('value', '<f8')]))
    return [float(v) if f & 0xFF == 1 else None for f, v in zip(records['flags'], records['value'])]
def dataset(source, kind, number):
    for s in source.findall('DataSet') if source is not None else []:
        if s.get('DataGroup') == kind and s.get('DataGroupNumber') == number:
            segment = s.find('DataSegmentElement')
            if segment is None:
                return [], []
            return values(segment.find('IndependentStorageElement')), values(segment.find('DependentStorageElement'))
    return [], []
def standard(name):
    for s in root.iter('DataSource'):
        if s.get('LongName') == name and s.get('DataMeasExpectsFramedData') == 'FALSE' and dataset(s, '1', run)[1]:
            return s
    return None
problems = []
result = {}
for kind, c, a, t in (('standards', controller.get('ConcentrationID'), standard('Absorbance'), standard('Transmittance')),
                      ('unknowns', controller.get('UnknownConcentrationID'), sources.get(controller.get('UnknownAbsorbanceID')),
                       sources.get(controller.get('UnknownTransmittanceID')))):
    x = dataset(sources.get(c), '2', group)[1]
    ta, av = dataset(a, '1', run)
    tt, tv = dataset(t, '1', run)
    if ta != tt or len(av) != len(tv):
        problems.append('%s: %d absorbances at %s, %d transmittances at %s' % (kind, len(av), ta, len(tv), tt))
    for i, (A, T) in enumerate(zip(av, tv)):
        if A is None or T is None or abs(T / (100 * 10 ** -A) - 1) > 0.02:
            problems.append('%s row %d: A %s with T %s (10^-A x 100 = %s)' % (kind, i, A, T, None if A is None else 100 * 10 ** -A))
    if kind == 'unknowns' and (len(x) < len(av) or any(v is not None for v in x[len(av):])):
        problems.append('unknowns: concentrations %s for %d kept values' % (x, len(av)))
    result[kind] = {'x': x[:max(len(av), 4)] if kind == 'standards' else x, 'a': av, 't': tv, 'times': ta}
s = result['standards']
complete = [(X, A) for X, A in zip(s['x'], s['a']) if X is not None and A is not None]
fit = stats.linregress(*zip(*complete)) if len(complete) >= 2 else None
result['fit'] = [fit.slope, fit.intercept] if fit else None
line = None
for info in root.iter('SolutionRunInfo'):
    if info.get('RunNumber') == solution:
        line = [float(info.get('Slope')), float(info.get('Intercept')), int(info.get('Source'))]
result['line'] = line
if fit and line and line[2] == 0 and (abs(line[0] - fit.slope) > 1e-9 * abs(fit.slope) or abs(line[1] - fit.intercept) > 1e-9 * max(abs(fit.intercept), 1e-3)):
    problems.append('the line %s is not the fit of the standards %s' % (line, [fit.slope, fit.intercept]))
grades = []
if line:
    for X, A in zip(result['unknowns']['x'], result['unknowns']['a']):
        if X is None or A is None:
            grades.append('none')
            continue
        c = (A - line[1]) / line[0]
        e = abs(c - X) / c * 100
        grades.append('circle' if e <= 5 else 'square' if e <= 10 else 'x')
result['grades'] = grades
if exported != '-':
    rows = list(csv.reader(open(exported, encoding='utf-8', newline=''), strict=True))
    titles = rows[0][:rows[0].index('')] if '' in rows[0] else rows[0]
    if len(titles) != 6:
        problems.append('the export\'s columns %s' % titles)
    else:
        def number(text):
            try:
                return float(text.replace(',', '')) if text.strip() else None
            except ValueError:
                return text
        columns = [[number(r[k]) if k < len(r) else None for r in rows[1:]] for k in range(6)]
        wanted = [result['standards']['x'], result['standards']['a'], result['standards']['t'],
                  result['unknowns']['x'], result['unknowns']['a'], result['unknowns']['t']]
        for k in range(6):
            got, want = columns[k][:], wanted[k][:]
            for column in (got, want):
                while column and column[-1] is None:
                    column.pop()
            if k == 0:
                want = want[:len(got)]
            same = len(got) == len(want) and all(
                (g is None and w is None) or (isinstance(g, float) and w is not None and abs(g - w) <= 0.0005 + 1e-9 * abs(w))
                for g, w in zip(got, want))
            if not same:
                problems.append('the export\'s column %r: %s for %s' % (titles[k], got, want))
result['problems'] = problems
print(json.dumps(result))
)PY";

// Python's reading of the Time page's export (argv[1]) against the line the saved document holds
// for the solution (argv[2], in argv[3]): the settings give slope and intercept to three decimals;
// every concentration of the time run is (A - b) / m of its absorbance, to the decimals written.
const char *const TimeExportCheck = R"PY(
import csv, sys, zipfile, xml.etree.ElementTree as ET
exported, solution, document = sys.argv[1:4]
with zipfile.ZipFile(document) as z:
    root = ET.fromstring(z.read('main.xml'))
line = [(float(i.get('Slope')), float(i.get('Intercept'))) for i in root.iter('SolutionRunInfo') if i.get('RunNumber') == solution]
rows = list(csv.reader(open(exported, encoding='utf-8', newline=''), strict=True))
titles = rows[0][:rows[0].index('')]
context = {r[len(titles) + 3]: r[len(titles) + 4] for r in rows[1:] if len(r) > len(titles) + 4}
problems = []
if len(line) != 1:
    problems.append('no line for the solution: %s' % line)
else:
    m, b = line[0]
    def near(text, value):
        try:
            return abs(float(text) - value) <= 0.0005 + 1e-12
        except (TypeError, ValueError):
            return False
    if not near(context.get('slope (m)'), m) or not near(context.get('y-intercept (b)'), b):
        problems.append('the export says m %s b %s, the document %r %r' % (context.get('slope (m)'), context.get('y-intercept (b)'), m, b))
    column = lambda start: [k for k, t in enumerate(titles) if t.startswith(start)]
    a, c = column('Absorbance'), column('Concentration')
    pairs = [(float(r[a[0]]), float(r[c[0]])) for r in rows[1:] if a and c and len(r) > max(a[0], c[0]) and r[a[0]] and r[c[0]]]
    if not pairs:
        problems.append('no absorbance and concentration in %s' % titles)
    for A, C in pairs:
        if abs(C - (A - b) / m) > 0.0005 + 0.0005 / abs(m):
            problems.append('concentration %s for absorbance %s: (A - b) / m = %s' % (C, A, (A - b) / m))
            break
print('ok' if not problems else '; '.join(problems))
)PY";

class RowsRoad : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        CollectPageWarnings();
        MainWindow::sChooseExportFile = [this](QWidget *, const QString &, const QString &, const QString &,
                                               QString *selected) {
            *selected = QStringLiteral("*.csv");
            return mExportTarget;
        };
    }

    // What the recorded document holds, by run number.
    struct Recorded {
        unsigned solution = 0, concentrationRun = 0, group = 0, timeSolution = 0, timeRun = 0;
    };
    static Recorded &Numbers() {
        static Recorded numbers;
        return numbers;
    }
    static SpectrometerView *ConcentrationView() { return TabPage(2)->GetView(); }
    static SpectrometerView *TimeView() { return TabPage(3)->GetView(); }

    // The recorded document written to `path` and the program started: recorded once a process,
    // as the concentration road records its own, and kept in memory.
    void StartWithRecorded(const QString &path) {
        static QByteArray bytes;
        if (bytes.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(Record(path));
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::ReadOnly));
            bytes = made.readAll();
            return;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        Start();
        Open(path);
    }
    // Two solutions at 520 nm; on the Concentration page the first's concentration run: four
    // standards of the prefilled concentrations, kept while the sample shows their strengths, and
    // four unknowns, each kept and its concentration typed off the standards' line by a planned
    // percentage (graded circle, square, x and circle); on the Time page a run of the second
    // solution. Saved to `path`; the program stays with it open.
    void Record(const QString &path) {
        Recorded &numbers = Numbers();
        numbers.solution = ReachRecordedSolution();
        ASSERT_NE(numbers.solution, 0u);
        numbers.timeSolution = RecordSolution(3);
        ClickPage(2);
        ChooseSolution(QStringLiteral("Solution #1"));
        ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == numbers.solution; }));
        SetStrength(0.2);
        ClickRecord();
        ASSERT_TRUE(IsRecording());
        numbers.concentrationRun = Control()->GetCurrentRunNumber();
        numbers.group = RunParameter(numbers.solution, Controller::ConcGroupNum).toUInt();
        for (int row = 0; row < 4; ++row) {
            ASSERT_NO_FATAL_FAILURE(SetStrength(DemoDocument::StandardConcentrations()[row]));
            ASSERT_NO_FATAL_FAILURE(KeepStandard(row));
        }
        // "Show Linear Fit": the standards' line, once the fit of all four has handed it to the
        // controller (its least squares slope, to waiting's precision).
        const QVector<double> x = DemoDocument::StandardConcentrations();
        const QVector<double> y = DemoDocument::KeptValues(RunSet(Controller::WavelengthAbsorbance, numbers.concentrationRun));
        ASSERT_EQ(y.size(), 4);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int i = 0; i < 4; ++i) {
            sx += x[i];
            sy += y[i];
            sxx += x[i] * x[i];
            sxy += x[i] * y[i];
        }
        const double slope = (4 * sxy - sx * sy) / (4 * sxx - sx * sx);
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
        double m = 0, b = 0;
        int source = -1;
        ASSERT_TRUE(WaitFor([&] {
            return Control()->GetSolutionRunSlopeAndIntercept(numbers.solution, m, b, source) && source == 0 &&
                   std::abs(m - slope) < 1e-6 * std::abs(slope);
        })) << "the standards' line " << m << " for " << slope;
        SpectrometerView *view = ConcentrationView();
        SpectrometerTable *unknowns = view->GetUnknownsTable();
        const struct {
            double strength, percent;
        } planned[4] = {{0.3, 2}, {0.45, 7.5}, {0.6, 20}, {0.7, -3}};
        for (int row = 0; row < 4; ++row) {
            if (row > 0) {
                SpectrometerTableAddUnknown *add = view->GetTableButtons()->GetAddButton();
                ASSERT_TRUE(WaitFor([&] { return add->isVisible() && !add->IsHidden(); })) << row;
                ClickGraphicsItem(view, add, add->GetIconRect().center());
                ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == row + 1; })) << row;
            }
            ASSERT_NO_FATAL_FAILURE(SetStrength(planned[row].strength, true));
            ASSERT_NO_FATAL_FAILURE(KeepUnknown(row));
            const QVector<double> kept =
                DemoDocument::KeptValues(RunSet(Controller::UnknownAbsorbance, numbers.concentrationRun));
            ASSERT_EQ(kept.size(), row + 1);
            const QString text = QString::number((kept[row] - b) / m * (1 + planned[row].percent / 100), 'f', 3);
            TypeConcentration(view, unknowns, row, text);
            ASSERT_TRUE(WaitFor([&] { return unknowns->GetSpectrometerContent()->GetCellText(row, 0) == text; })) << row;
        }
        ClickRecord();
        ASSERT_FALSE(IsRecording());
        // The Time page: a run of the second solution, a few points at the page's rate.
        ClickPage(3);
        ChooseSolution(QStringLiteral("Solution #2"));
        ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == numbers.timeSolution; }));
        ClickRecord();
        ASSERT_TRUE(IsRecording());
        numbers.timeRun = Control()->GetCurrentRunNumber();
        ASSERT_TRUE(WaitFor([&] {
            ZDataSet *set = RunSet(Controller::WavelengthAbsorbance, numbers.timeRun);
            return set && set->GetNonPreviewDataSize() >= 4;
        })) << "four points of the time run";
        ClickRecord();
        ASSERT_FALSE(IsRecording());
        ClickPage(2);
        Save(path);
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(path) && !Control()->IsExperimentChanged(); }));
    }

    // The Concentration page showing `solution` (the recorded document's first when 0) and
    // absorbance (or transmittance) in its graph and tables.
    void ShowView(bool transmittance, unsigned solution = 0) {
        if (Window()->GetPageManager()->currentIndex() != 2)
            ClickPage(2);
        if (solution == 0)
            solution = Numbers().solution;
        if (DisplayTools()->GetRunPicker()->GetRun() != solution) {
            ChooseSolution(RunName(solution));
            ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
        }
        SpectrometerView *view = ConcentrationView();
        ZDataSelectorGraphicsItem *title = view->GetMainGraph()->GetYSelector();
        ASSERT_NE(title, nullptr);
        const QString wanted = transmittance ? QStringLiteral("Transmittance") : QStringLiteral("Absorbance");
        for (int clicks = 0; clicks < 3 && !title->GetText().startsWith(wanted); ++clicks)
            ClickGraphicsItem(view, title);
        ASSERT_TRUE(WaitFor([&] { return title->GetText().startsWith(wanted); })) << qPrintable(title->GetText());
    }
    static QString RunName(unsigned solution) {
        QString name;
        Control()->GetRunName(solution, SpectrometerTypes::MeasurementType(1), 2, name);
        return name;
    }
    // A concentration emptied as a person empties it: a click on the cell and Delete, or its
    // editor opened with a double click, the text taken out with Backspace and Return.
    static void ClearConcentration(SpectrometerTable *table, int row, bool deleteKey) {
        SpectrometerView *view = ConcentrationView();
        QRectF cell, whole;
        ASSERT_TRUE(table->GetCellRect(row, cell));
        ASSERT_TRUE(table->GetRowRect(row, whole));
        const QPointF at((whole.left() + cell.left()) / 2, cell.center().y());
        const QPointF scene = table->parentItem() ? table->parentItem()->mapToScene(at) : at;
        ClickScenePoint(view, scene);
        if (deleteKey) {
            QTest::keyClick(view->viewport(), Qt::Key_Delete);
            return;
        }
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scene));
        QTest::keyClick(view->viewport(), Qt::Key_Backspace);
        QTest::keyClick(view->viewport(), Qt::Key_Return);
    }
    // Export Data of the page shown; the table's path.
    QString Export(const QString &name) {
        mExportTarget = mEnvironment.File(name);
        Window()->GetMainTools()->GetExportDataAction()->trigger();
        const QString written = mExportTarget + QStringLiteral(".csv");
        EXPECT_TRUE(QFileInfo::exists(written)) << qPrintable(written);
        return written;
    }
    // Saved as `name` (Save As: the document opened stays as it was), read by RowsCheck with the
    // Concentration page's export; the reading, after the problems it found failed the test.
    QJsonObject SaveAndRead(const QString &name, unsigned run, unsigned group, unsigned solution) {
        const QString document = mEnvironment.File(name + QStringLiteral(".pr"));
        DocumentMenu(3, document);
        EXPECT_TRUE(WaitFor([&] { return Window()->windowFilePath() == document && QFileInfo::exists(document); }));
        const QString exported = Export(name);
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(RowsCheck), &out,
                              {document, QString::number(run), QString::number(group), QString::number(solution),
                               exported}))
            << out.constData();
        const QJsonObject read = QJsonDocument::fromJson(out).object();
        EXPECT_FALSE(read.isEmpty()) << out.constData();
        for (const QJsonValue &problem : read.value(QStringLiteral("problems")).toArray())
            ADD_FAILURE() << qPrintable(name) << ": " << qPrintable(problem.toString());
        mLastDocument = document;
        return read;
    }
    static QVector<double> Values(const QJsonArray &array) {
        QVector<double> out;
        for (const QJsonValue &v : array)
            out << (v.isNull() ? std::nan("") : v.toDouble());
        return out;
    }
    // The tables show what the document holds: each row's concentration and the value of the
    // view's measurement, to the three decimals shown; the unknowns table has a row per unknown.
    static void ExpectTablesShow(const QJsonObject &read, bool transmittance) {
        SpectrometerView *view = ConcentrationView();
        for (const char *kind : {"standards", "unknowns"}) {
            SCOPED_TRACE(kind);
            const QJsonObject sets = read.value(QLatin1String(kind)).toObject();
            const QVector<double> x = Values(sets.value(QStringLiteral("x")).toArray());
            const QVector<double> y = Values(sets.value(transmittance ? QStringLiteral("t") : QStringLiteral("a")).toArray());
            SpectrometerTable *table = QLatin1String(kind) == QLatin1String("unknowns") ? view->GetUnknownsTable()
                                                                                         : view->GetStandardsTable();
            SpectrometerContentTable *content = table->GetSpectrometerContent();
            if (table == view->GetUnknownsTable()) {
                EXPECT_EQ(table->GetUnknownRowCount(), std::max(1, y.size()));  // never fewer than one
            }
            for (int row = 0; row < y.size(); ++row) {
                const QString concentration = content->GetCellText(row, 0);
                if (std::isnan(x.value(row, std::nan("")))) {
                    EXPECT_TRUE(concentration.isEmpty()) << row << " " << qPrintable(concentration);
                } else {
                    EXPECT_EQ(concentration.toDouble(), x[row]) << row;
                }
                EXPECT_EQ(content->GetCellText(row, 1), QString::number(y[row], 'f', 3)) << row;
            }
        }
    }
    // The graph's unknowns are the document's: each concentration with the view's measurement.
    static void ExpectUnknownPoints(const QJsonObject &read, bool transmittance) {
        SpectrometerView *view = ConcentrationView();
        const QJsonObject unknowns = read.value(QStringLiteral("unknowns")).toObject();
        const QVector<double> x = Values(unknowns.value(QStringLiteral("x")).toArray());
        const QVector<double> y = Values(unknowns.value(transmittance ? QStringLiteral("t") : QStringLiteral("a")).toArray());
        auto *plot = dynamic_cast<SpectrometerPlotArea *>(view->GetMainGraph()->GetPlotArea());
        SpecMultiValueRenderer *points = plot ? plot->GetOverlay() : nullptr;
        ASSERT_NE(points, nullptr);
        QVector<double> shownX, shownY;
        ASSERT_TRUE(WaitFor([&] {
            return points->isVisible() && points->GetValues(shownX, shownY) == x.size() && shownY == y;
        })) << "the unknowns' points";
        EXPECT_EQ(shownX, x);
        EXPECT_EQ(shownY, y);
    }
    // Each symbol in a screenshot of the absorbance view is the one Python grades from the line,
    // at the pixel Python maps it to.
    void ExpectUnknownSymbols(const QJsonObject &read, const QString &screenshot) {
        SpectrometerView *view = ConcentrationView();
        ASSERT_NO_FATAL_FAILURE(ExpectUnknownPoints(read, false));
        const QJsonObject unknowns = read.value(QStringLiteral("unknowns")).toObject();
        const QVector<double> x = Values(unknowns.value(QStringLiteral("x")).toArray());
        const QVector<double> a = Values(unknowns.value(QStringLiteral("a")).toArray());
        const QJsonArray line = read.value(QStringLiteral("line")).toArray();
        ASSERT_EQ(line.size(), 3);
        const GraphGeometry geometry = Screenshot(screenshot, view->GetMainGraph());
        QStringList grades;
        for (const QJsonValue &grade : read.value(QStringLiteral("grades")).toArray())
            grades << grade.toString();
        EXPECT_EQ(ConcentrationPage::ExpectSymbolsShown(mLastScreenshot, geometry, x, a, line[0].toDouble(),
                                                        line[1].toDouble()),
                  grades);
    }

    QString mExportTarget, mLastDocument;
};

// ---- unknowns ----

// An unknown removed in either view, first, middle or last: it goes from every set it was kept in,
// the rows after it move up whole, and the table, the graph's symbols and their grades, the export
// and the saved document agree, also once that document is opened again.
TEST_F(RowsRoad, RemovingAnUnknownKeepsEveryRowWhole) {
    const QString recorded = mEnvironment.File(QStringLiteral("recorded.pr"));
    ASSERT_NO_FATAL_FAILURE(StartWithRecorded(recorded));
    const Recorded numbers = Numbers();
    const struct {
        const char *name;
        bool transmittance;
        int row;
    } cases[] = {{"absorbance-middle", false, 1}, {"transmittance-first", true, 0}, {"absorbance-last", false, 3},
                 {"transmittance-last", true, 3}};
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first)
            Open(recorded);
        first = false;
        ASSERT_NO_FATAL_FAILURE(ShowView(c.transmittance));
        ASSERT_EQ(ConcentrationView()->GetUnknownsTable()->GetUnknownRowCount(), 4);
        ASSERT_NO_FATAL_FAILURE(RemoveUnknownRow(c.row));
        const QJsonObject read = SaveAndRead(QString::fromLatin1(c.name), numbers.concentrationRun, numbers.group,
                                             numbers.solution);
        ASSERT_EQ(read.value(QStringLiteral("unknowns")).toObject().value(QStringLiteral("a")).toArray().size(), 3);
        ExpectTablesShow(read, c.transmittance);
        ExpectUnknownPoints(read, c.transmittance);
        // Back to absorbance, where the grades are drawn.
        ASSERT_NO_FATAL_FAILURE(ShowView(false));
        ExpectTablesShow(read, false);
        ExpectUnknownSymbols(read, QStringLiteral("rows-road-%1.png").arg(QLatin1String(c.name)));
        // Opened again: the same rows.
        Open(mLastDocument);
        ASSERT_NO_FATAL_FAILURE(ShowView(false));
        ASSERT_TRUE(WaitFor([] { return ConcentrationView()->GetUnknownsTable()->GetUnknownRowCount() == 3; }));
        ExpectTablesShow(read, false);
        ExpectUnknownSymbols(read, QStringLiteral("rows-road-%1-reopened.png").arg(QLatin1String(c.name)));
    }
}

// ---- standards ----

// A standard's concentration retyped, cleared (with Delete on the cell, or emptied in its editor)
// and typed back, in either view, first, middle and last: after each step its concentration,
// absorbance and transmittance stay one row in the document and the export, the tables show them,
// and the fit and its box are scipy's linregress of the complete rows.
TEST_F(RowsRoad, StandardsRetypedAndClearedKeepTheirRows) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Start();
    Open(demo);
    const unsigned run = DemoDocument::Written::Read(DemoDocument::Said()).concentrationRun;
    ASSERT_NE(run, 0u);
    const unsigned solution = RunParameter(run, Controller::SolnRunNum).toUInt();
    const unsigned group = RunParameter(solution, Controller::ConcGroupNum).toUInt();
    ASSERT_NO_FATAL_FAILURE(ShowView(false, solution));
    SpectrometerView *view = ConcentrationView();
    if (!view->IsLinearFitShown())
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    ZDataSet *absorbances = RunSet(Controller::WavelengthAbsorbance, run);
    SpectrometerTable *standards = view->GetStandardsTable();
    const auto fit = [&] { return ConcentrationPage::StandardsFit(view, absorbances); };
    ASSERT_TRUE(WaitFor([&] { return fit() && fit()->GetCurveFitSuccesful() && !fit()->GetFitInProgress(); }));
    const struct {
        const char *name;
        bool transmittance;
        int row;
        const char *retyped;
        bool deleteKey;
    } cases[] = {{"standard-absorbance-first", false, 0, "0.25", true},
                 {"standard-transmittance-middle", true, 1, "0.45", false},
                 {"standard-absorbance-last", false, 3, "0.75", false},
                 {"standard-transmittance-first", true, 0, "0.15", false},
                 {"standard-absorbance-middle", false, 2, "0.65", false},
                 {"standard-transmittance-last", true, 3, "0.85", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ShowView(c.transmittance, solution));
        const QString original = standards->GetSpectrometerContent()->GetCellText(c.row, 0);
        ASSERT_FALSE(original.isEmpty());
        const struct {
            const char *step;
            QString text;
        } steps[] = {{"retyped", QString::fromLatin1(c.retyped)}, {"cleared", QString()}, {"typed back", original}};
        for (const auto &step : steps) {
            SCOPED_TRACE(step.step);
            ASSERT_NO_FATAL_FAILURE(ShowView(c.transmittance, solution));
            double m = 0, b = 0;
            int source = -1;
            ASSERT_TRUE(Control()->GetSolutionRunSlopeAndIntercept(solution, m, b, source));
            const double before = m;
            if (!step.text.isEmpty()) {
                TypeConcentration(view, standards, c.row, step.text);
            } else {
                ASSERT_NO_FATAL_FAILURE(ClearConcentration(standards, c.row, c.deleteKey));
            }
            ASSERT_TRUE(WaitFor([&] {
                const QString shown = standards->GetSpectrometerContent()->GetCellText(c.row, 0);
                return step.text.isEmpty() ? shown.isEmpty() : !shown.isEmpty() && shown.toDouble() == step.text.toDouble();
            })) << qPrintable(standards->GetSpectrometerContent()->GetCellText(c.row, 0));
            // The line of the new rows, as the standards' fit hands it to the controller.
            ASSERT_TRUE(WaitFor([&] {
                return Control()->GetSolutionRunSlopeAndIntercept(solution, m, b, source) && source == 0 && m != before;
            })) << "the line after the change";
            const QJsonObject read =
                SaveAndRead(QStringLiteral("%1-%2").arg(QLatin1String(c.name), QString::fromLatin1(step.step).replace(' ', '-')),
                            run, group, solution);
            ExpectTablesShow(read, c.transmittance);
            const QJsonObject sets = read.value(QStringLiteral("standards")).toObject();
            const QVector<double> x = Values(sets.value(QStringLiteral("x")).toArray());
            EXPECT_EQ(std::isnan(x.value(c.row, std::nan(""))), step.text.isEmpty()) << "the concentration of the row";
            EXPECT_EQ(Values(sets.value(QStringLiteral("a")).toArray()), DemoDocument::KeptValues(absorbances))
                << "every absorbance in its row";
            const QVector<double> line = Values(read.value(QStringLiteral("fit")).toArray());
            ASSERT_EQ(line.size(), 2);
            // The graph's fit and its box, where the absorbance view shows them.
            ASSERT_NO_FATAL_FAILURE(ShowView(false, solution));
            ASSERT_TRUE(WaitFor([&] {
                SpecLinearCurveFit *f = fit();
                return f && f->GetCurveFitSuccesful() && !f->GetFitInProgress() &&
                       std::abs(f->GetParameterValue(0) - line[0]) <= 1e-9 * std::abs(line[0]);
            })) << "the graph's fit";
            const ConcentrationPage::FitSeen seen = ConcentrationPage::ReadFit(fit());
            EXPECT_NEAR(seen.m, line[0], 1e-9 * std::abs(line[0]));
            EXPECT_NEAR(seen.b, line[1], 1e-9 * std::max(std::abs(line[1]), 1e-3));
            ASSERT_GE(seen.values.size(), 2);
            EXPECT_TRUE(ConcentrationPage::ShowsToItsDigits(seen.values[0], line[0])) << qPrintable(seen.values[0]);
            EXPECT_TRUE(ConcentrationPage::ShowsToItsDigits(seen.values[1], line[1])) << qPrintable(seen.values[1]);
        }
        Screenshot(QStringLiteral("rows-road-%1.png").arg(QLatin1String(c.name)), view->GetMainGraph());
    }
}

// ---- the line ----

// The Time page's slope and intercept for the recorded document's second solution, typed and
// stored with Return, Tab or the two-second commit; a text refused (nothing, or a slope of 0 as
// written in any way) gives way to the value stored last, whichever way it was stored, says that
// value and why, and stores nothing. After each step the field, the controller, the run's
// concentrations ((A - b) / m), the saved document and the export hold one line.
TEST_F(RowsRoad, RefusedLineKeepsTheStoredOne) {
    const QString recorded = mEnvironment.File(QStringLiteral("recorded.pr"));
    ASSERT_NO_FATAL_FAILURE(StartWithRecorded(recorded));
    const Recorded numbers = Numbers();
    ClickPage(3);
    if (DisplayTools()->GetRunPicker()->GetRun() != numbers.timeSolution) {
        ChooseSolution(RunName(numbers.timeSolution));
        ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == numbers.timeSolution; }));
    }
    LineFitTool *line = TabPage(3)->GetPageTools()->GetLineFitTool();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(WaitFor([&] { return line->GetSlopeEdit()->isEnabled() && line->GetInterceptEdit()->isEnabled(); }));
    WindowManagerFocus();
    ZDataSet *absorbances = RunSet(Controller::WavelengthAbsorbance, numbers.timeRun);
    ASSERT_NE(absorbances, nullptr);
    const auto stored = [&] {
        double m = 0, b = 0;
        int source = -1;
        Control()->GetSolutionRunSlopeAndIntercept(numbers.timeSolution, m, b, source);
        return qMakePair(m, b);
    };
    enum Commit { Return, Tab, Wait };
    const unsigned NotANumber = 11285, FlatLine = 11290;
    const struct {
        const char *name;
        bool slope;
        const char *typed;
        Commit commit;
        unsigned refusal;  // 0: stored
    } steps[] = {{"slope-return", true, "1.5", Return, 0},
                 {"slope-emptied", true, "", Return, NotANumber},
                 {"slope-timed", true, "2", Wait, 0},
                 {"slope-timed-then-emptied", true, "", Return, NotANumber},
                 {"slope-zero", true, "0", Return, FlatLine},
                 {"slope-zero-tab", true, "0.000", Tab, FlatLine},
                 {"intercept-timed", false, "0.05", Wait, 0},
                 {"intercept-timed-then-emptied", false, "", Tab, NotANumber},
                 {"intercept-zero", false, "0", Return, 0}};
    QString keptSlope = line->GetSlopeEdit()->text(), keptIntercept = line->GetInterceptEdit()->text();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        FocusNumberEdit *edit = step.slope ? line->GetSlopeEdit() : line->GetInterceptEdit();
        QString &kept = step.slope ? keptSlope : keptIntercept;
        const QString typed = QString::fromLatin1(step.typed);
        WindowManagerFocus();
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
        if (step.commit != Wait)
            QTest::keyClick(edit, step.commit == Return ? Qt::Key_Return : Qt::Key_Tab);
        if (step.refusal == 0)
            kept = typed;
        const double m = keptSlope.toDouble(), b = keptIntercept.toDouble();
        ASSERT_TRUE(WaitFor([&] { return stored() == qMakePair(m, b); }))
            << "stored " << stored().first << " " << stored().second << " for " << m << " " << b;
        EXPECT_EQ(edit->text(), kept);
        const QString refusal = step.refusal ? Text(step.refusal).arg(typed, kept) : QString();
        EXPECT_EQ((line->GetRefusalLabel()->isVisible() ? line->GetRefusalLabel()->text() : QString()).toStdString(),
                  refusal.toStdString());
        // The run's concentrations, computed again with the line.
        ZDataSet *concentrations = dynamic_cast<ZDataSet *>(
            Control()->GetConcentrationCalculationInfo(numbers.timeSolution, numbers.timeRun));
        ASSERT_NE(concentrations, nullptr);
        const QVector<double> a = DemoDocument::KeptValues(absorbances);
        EXPECT_TRUE(WaitFor([&] {
            const QVector<double> c = DemoDocument::KeptValues(concentrations);
            if (c.size() != a.size() || c.isEmpty())
                return false;
            for (int i = 0; i < c.size(); ++i)
                if (std::abs(c[i] - (a[i] - b) / m) > 1e-9 * std::abs(c[i]))
                    return false;
            return true;
        })) << "the concentrations of (A - " << b << ") / " << m;
        if (step.commit == Wait || step.refusal) {
            Screenshot(QStringLiteral("rows-road-line-%1.png").arg(QLatin1String(step.name)), TimeView()->GetMainGraph());
        }
        // The document and the export hold the same line.
        const QString document = mEnvironment.File(QLatin1String(step.name) + QStringLiteral(".pr"));
        DocumentMenu(3, document);
        ASSERT_TRUE(WaitFor([&] { return Window()->windowFilePath() == document && QFileInfo::exists(document); }));
        const QString exported = Export(QLatin1String(step.name));
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(TimeExportCheck), &out,
                              {exported, QString::number(numbers.timeSolution), document}))
            << out.constData();
        EXPECT_EQ(out.trimmed().toStdString(), "ok");
    }
}

}  // namespace
