// The runs road on a real X server, driven through the window as a person drives it (steps in
// SolutionRoadSteps.h): runs deleted, renamed, hidden and shown through the run legend above each
// graph, on the demo document that prdoc records and on an experiment recorded here with two runs
// of each kind. After each step the repository, the controller's records, the pages (titles,
// legends, tables, graphs) and the screen (Python reads the screenshots) say what happened; Save
// As writes a document that Python's zipfile and ElementTree read: nothing of a deleted run is
// left, everything else is, byte for byte; reopened, it shows the same again. Runs under xvfb-run
// with the xcb platform; screenshots go to build/test/screenshots/runs-road-*.png.
#include "app/application/DemoDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/SpectrometerPage.h"

#include "gui/foundation/ZColorHelper.h"

#include "data/core/IRepositoryRunControl.h"
#include "data/measurements/IDataMeasurement.h"

#include "support/FilePermissionsApply.h"

#include <QMessageBox>

using namespace SolutionRoad;

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *os) {
    *os << '"' << texts.join(QStringLiteral("\", \"")).toStdString() << '"';
}

namespace {

constexpr unsigned LightSourceTitle = 11041;  // "Light Source Name"
constexpr unsigned SolutionTitle = 11042;     // "Solution Name"
constexpr unsigned PickerPrompt = 11023;      // the run picker without a run
constexpr unsigned NothingToAnalyseConcentration = 11093;  // the Concentration page's warning
constexpr unsigned NothingToAnalyseTime = 11094;           // the Time page's warning
constexpr unsigned NotSavedFormat = 11243;     // "The experiment could not be saved as "%1": %2"
constexpr unsigned NotWritableReason = 11257;  // "you are not allowed to write it."

// Python's count of a run's ink on a graph: the pixels of each colour (within 40 of it) inside the
// data area, from the wavelength "fromX" on when given (the visible-spectrum background ends at
// 700 nm) and outside the live-scan inset; a run drawn shows 30 at least, a hidden one 3 at most.
const char *const InkCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
left = dx if info.get('fromX') is None else dx + (info['fromX'] - xmin) * dw / (xmax - xmin)
region = np.zeros(image.shape[:2], bool)
# Every row of the data area: a flat run at the lowest or highest value of the graph lies on its
# top or bottom edge, in sight there.
region[int(np.floor(dy)):int(np.ceil(dy + dh)), int(np.ceil(left)) + 2:int(dx + dw) - 2] = True
ix, iy, iw, ih = info['inset']
if iw > 0:
    region[max(0, int(iy) - 4):int(iy + ih) + 5, max(0, int(ix) - 4):int(ix + iw) + 5] = False
problems, counts = [], []
for run in info['runs']:
    n = int(((np.abs(image - np.array(run['rgb'])).sum(axis=2) <= 40) & region).sum())
    counts.append('%s %d' % (run['name'], n))
    if run['shown'] and n < 30:
        problems.append('%s drawn with %d pixels' % (run['name'], n))
    if not run['shown'] and n > 3:
        problems.append('%s hidden with %d pixels' % (run['name'], n))
print(', '.join(counts))
print('ok' if not problems else '; '.join(problems))
)";

// Python's reading of two saved experiments, the one before the deletions and the one after:
// nothing may name a deleted run (its texts, its data-set and calculation ids anywhere; its number
// where the document names runs); every data source, data set (its attributes, its segments and
// the bytes of their storage files), run parameter set and solution record of the other runs is
// there unchanged; every file of the archive is one that main.xml names.
const char *const DocumentCheck = R"(
import sys, json, zipfile
import xml.etree.ElementTree as ET
before, after = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
spec = json.loads(sys.argv[3])
runs = set(str(r) for r in spec['runs'])
ids = set(i.lower() for i in spec['ids'])
rb, ra = ET.fromstring(before.read('main.xml')), ET.fromstring(after.read('main.xml'))
text = after.read('main.xml').decode('utf-8')
problems = []
for t in spec['texts']:
    if t in text:
        problems.append('"%s" is still written' % t)
for i in ids:
    if i in text.lower():
        problems.append('%s is still written' % i)
naming = {('SolutionRunInfo', 'RunNumber'), ('Entry', 'RunNumber'), ('GraphAxisScalesMapElement', 'GraphAxisScalesRunNumber'),
          ('Page', 'SelectedRunNumber'), ('Page', 'SolutionRunNumber'), ('RunLegend', 'SolutionRunNumber'),
          ('PlaybackRuns', 'Value'), ('PlaybackRun', 'Id'), ('Runs', 'CurrentRunId'), ('ParameterValue', 'RunNumber')}
for e in ra.iter():
    for k, v in e.attrib.items():
        if v in runs and ((e.tag, k) in naming or (k == 'DataGroupNumber' and e.get('DataGroup') == '1')):
            problems.append('%s %s="%s"' % (e.tag, k, v))
for ns in ra.iter('namespace'):
    if ns.get('name') == 'Run':
        for n in ns.iter('nameID'):
            if n.get('value') in runs:
                problems.append('run %s still numbered' % n.get('value'))
referenced = set(e.get('FileName') for e in ra.iter() if e.get('FileName'))
for name in after.namelist():
    if name != 'main.xml' and name not in referenced:
        problems.append('%s is no file of the experiment' % name)
def gone(e):
    return (e.get('DataSetID') or '').lower() in ids or (e.get('DataGroup') == '1' and e.get('DataGroupNumber') in runs)
def storage(z, e):
    out = []
    for s in e.iter():
        if s is e or not s.tag.endswith(('StorageElement', 'SegmentElement')):
            continue
        attrs = tuple(sorted((k, v) for k, v in s.attrib.items() if k != 'FileName'))
        out.append((s.tag, attrs, z.read(s.get('FileName')) if s.get('FileName') else b''))
    return out
def sources(r):
    return {(e.get('EUID') or '').lower(): e for e in r.iter() if e.get('EUID') and e.find('DataSet') is not None}
sb, sa = sources(rb), sources(ra)
kept_sets = 0
for euid, source in sb.items():
    if euid in ids:
        continue
    if euid not in sa:
        problems.append('the measurement %s went' % euid)
        continue
    later = {(d.get('DataSetID') or '').lower(): d for d in sa[euid].findall('DataSet')}
    for d in source.findall('DataSet'):
        if gone(d):
            continue
        key = (d.get('DataSetID') or '').lower()
        if key not in later:
            problems.append('the data set %s of %s went' % (key, euid))
        elif dict(d.attrib) != dict(later[key].attrib) or storage(before, d) != storage(after, later[key]):
            problems.append('the data set %s of %s changed' % (key, euid))
        else:
            kept_sets += 1
def parameter_sets(r):
    return {e.get('RunParameterID').lower(): sorted(tuple(sorted(v.attrib.items())) for v in e)
            for e in r.iter('RunParameterSet')}
pb, pa = parameter_sets(rb), parameter_sets(ra)
kept_parameters = 0
for key, values in pb.items():
    if key in ids:
        continue
    if pa.get(key) != values:
        problems.append('the run parameters %s changed or went' % key)
    else:
        kept_parameters += 1
def solution_records(r):
    return {e.get('RunNumber'): (dict(e.attrib), sorted(tuple(sorted(x.attrib.items())) for x in e))
            for e in r.iter('SolutionRunInfo')}
for run, record in solution_records(rb).items():
    if run in runs:
        continue
    attrs, entries = record
    entries = [x for x in entries if dict(x).get('RunNumber') not in runs and dict(x).get('ID', '').lower() not in ids]
    if solution_records(ra).get(run) != (attrs, entries):
        problems.append('the record of solution run %s changed' % run)
print('%d data sets and %d run parameter sets kept byte for byte, %d entries' % (kept_sets, kept_parameters, len(after.namelist())))
print('ok' if not problems else '; '.join(problems[:12]))
)";

// A run of the road: its number, the ids a saved document names it by, and its colour.
struct RoadRun {
    unsigned number = 0;
    ExperimentUID group;  // the run's data sets' id
    QColor colour;
};

class RunsRoad : public Fixture {
protected:
    // ---- the pages ----

    static QStringList Names(int page) {
        SpectrometerRunLegend *legend = LegendOf(page);
        QStringList names;
        ZData::IDataMeasurement *measurement = ZDataRepository::Instance()->GetDataMeasurement(legend->GetMeasurementID());
        for (int i = 0; measurement && i < legend->GetItemCount(); ++i) {
            QString name;
            legend->GetItem(i).GetRunName(measurement, name);
            names << name;
        }
        return names;
    }
    // The title of a page's tools panel: the run it looks at, or what the panel is for.
    static QString Title(int page) {
        SpectrometerPageTools *tools = page == 0 ? dynamic_cast<SpectrometerPage *>(
                                                       Window()->GetPageManager()->GetPage(0))->GetPageTools()
                                                 : TabPage(page)->GetPageTools();
        return tools && tools->GetRunNameTool() ? tools->GetRunNameTool()->GetLabel()->text() : QString();
    }
    static QString Picker() { return DisplayTools()->GetRunPicker()->GetButton()->text(); }
    static bool HasData(unsigned run) {
        ZData::IRepositoryRunControl *runs = ZData::RepositoryRunControl();
        return runs && runs->DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum(1), run);
    }
    static QString NameOf(unsigned run) {
        QVariant value;
        ZData::IDataParameterControl *control = ZData::RunParameterControl();
        return control && control->GetRunParameterValue(value, run, ZData::DataParameter::RunName) == 0
                   ? value.toString()
                   : QString();
    }
    static ExperimentUID Group(unsigned run) { return ZData::RunParameterControl()->GetUniqueRunGroupID(run); }
    // The known or unknown concentrations of a solution run's group, when it has them.
    static ExperimentUID ConcentrationSet(bool known, unsigned solution) {
        const int group = RunParameter(solution, Controller::ConcGroupNum).toInt();
        const ExperimentUID id = known ? Control()->GetKnownConcentrationID() : Control()->GetUnknownConcentrationID();
        ZData::IDataMeasurement *measurement = ZDataRepository::Instance()->GetDataMeasurement(id);
        ZData::IDataInfo *info =
            measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Enum(2), unsigned(group)) : nullptr;
        return info ? info->GetDataSetID() : ExperimentUID();
    }
    static QList<unsigned> SolutionRecords() { return Control()->SolutionRunInfoMap().keys(); }
    // A run as the road knows it; its colour is that of its data set in the measurement.
    static RoadRun Recorded(unsigned number, Controller::StandardMeasurement which) {
        RoadRun run;
        run.number = number;
        run.group = Group(number);
        if (ZDataSet *set = RunSet(which, number))
            run.colour = OpaqueColor(set->GetDataSetColor());
        return run;
    }

    // ---- the legend ----

    // A page button that brings the page warning (no solution to analyse): the warning is closed
    // as a person closes it, with Escape; its message.
    QString ClickPageWarned(int page) {
        QString message;
        ModalScript script({[&] {
            auto *box = OpenDialog<SpectrometerPageWarningBox>();
            if (!box)
                return false;
            message = DialogPanel(box)->property("message").toString();
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        }});
        ClickPage(page);
        EXPECT_TRUE(WaitFor([&] { return script.Done() && !OpenDialog<ZAppDialog>(); }));
        WindowManagerFocus();
        return message;
    }
    static void ClickComparison() { Click(DisplayTools()->GetToolButton(SpectrometerTypes::ComparisonDisplayTool)); }

    // ---- recording ----

    // A time run of the selected solution, Record to Stop, with `points` readings at least.
    unsigned RecordTimeRun(int points) {
        ClickRecord();
        EXPECT_TRUE(IsRecording());
        const unsigned run = Control()->GetCurrentRunNumber();
        EXPECT_TRUE(WaitFor([&] {
            ZDataSet *set = RunSet(Controller::WavelengthAbsorbance, run);
            return set && int(set->GetDataSize()) >= points;
        })) << points << " points";
        ClickRecord();
        EXPECT_FALSE(IsRecording());
        return run;
    }
    // A concentration run of that solution with one standard kept.
    unsigned RecordConcentrationRun(const QString &solution) {
        ChooseSolution(solution);
        ClickRecord();
        EXPECT_TRUE(IsRecording());
        const unsigned run = Control()->GetCurrentRunNumber();
        KeepStandard(0);
        ClickRecord();
        EXPECT_FALSE(IsRecording());
        return run;
    }

    // ---- what Python reads ----

    // A screenshot of a page's graph, and Python's count of each run's ink on it: `shown` says which
    // runs are drawn. Spectra are counted above 710 nm, where the visible-spectrum background ends.
    void CheckInk(const QString &name, int page, const QList<QPair<RoadRun, bool>> &runs, bool spectrum) {
        SCOPED_TRACE(qPrintable(name));
        SpectrometerView *view = ViewOf(page);
        const GraphGeometry geometry = Screenshot(QStringLiteral("runs-road-%1.png").arg(name), view->GetMainGraph());
        QRectF inset;
        if (SpectrometerLineGraph *live = view->GetLiveScanGraph(); live && live->isVisible())
            inset = view->viewportTransform()
                        .mapRect(live->mapRectToScene(live->rect()))
                        .translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
        QStringList entries;
        for (const auto &run : runs)
            entries << QStringLiteral("{\"name\":\"run %1\",\"rgb\":[%2,%3,%4],\"shown\":%5}")
                           .arg(run.first.number)
                           .arg(run.first.colour.red())
                           .arg(run.first.colour.green())
                           .arg(run.first.colour.blue())
                           .arg(run.second ? "true" : "false");
        const QString info = QStringLiteral("{%1,\"fromX\":%2,\"inset\":[%3,%4,%5,%6],\"runs\":[%7]}")
                                 .arg(geometry.Json(), spectrum ? QStringLiteral("710") : QStringLiteral("null"))
                                 .arg(inset.x())
                                 .arg(inset.y())
                                 .arg(inset.width())
                                 .arg(inset.height())
                                 .arg(entries.join(','));
        EXPECT_EQ(Python(InkCheck, {mLastScreenshot, info}), QByteArray("ok"));
    }
    // Python's reading of a saved experiment against the one saved before the deletions.
    void CheckDocument(const QString &before, const QString &after, const QList<RoadRun> &gone,
                       const QList<ExperimentUID> &ids, const QStringList &texts) {
        QStringList numbers, uids, quoted;
        for (const RoadRun &run : gone) {
            numbers << QString::number(run.number);
            uids << QStringLiteral("\"%1\"").arg(run.group.GetUuid().toString());
        }
        for (const ExperimentUID &id : ids)
            uids << QStringLiteral("\"%1\"").arg(id.GetUuid().toString());
        for (const QString &text : texts)
            quoted << QStringLiteral("\"%1\"").arg(text);
        const QString spec = QStringLiteral("{\"runs\":[%1],\"ids\":[%2],\"texts\":[%3]}")
                                 .arg(numbers.join(','), uids.join(','), quoted.join(','));
        EXPECT_EQ(Python(DocumentCheck, {before, after, spec}), QByteArray("ok")) << qPrintable(after);
    }
    void SaveAs(const QString &path) {
        DocumentMenu(3, path);
        ASSERT_TRUE(WaitFor([&] { return Window()->windowFilePath() == path; })) << qPrintable(path);
    }
};

}  // namespace

// The demo document: its solution, renamed and then deleted through the legend, takes its
// concentration run, its standards, its time run and that run's concentration with it, from the
// pages, the controller and the saved document; its source stays byte for byte. Reopened, the
// document shows the same; its light source deleted, the Analyze Light title no longer names it;
// a Save over the document made read-only names the file and the reason and leaves it as it was.
TEST_F(RunsRoad, DemoSolutionGoesWithItsAnalysisRuns) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Start();
    ASSERT_TRUE(WaitForConnection());
    Open(demo);
    const QString before = mEnvironment.File(QStringLiteral("demo-before.pr"));
    SaveAs(before);

    // The demo's runs as prdoc made them.
    ClickPage(1);
    const RoadRun source = Recorded(1, Controller::SpectrumIntensity);
    const RoadRun solution = Recorded(2, Controller::SpectrumAbsorbance);
    const RoadRun time = Recorded(3, Controller::WavelengthAbsorbance);
    const RoadRun concentration = Recorded(4, Controller::WavelengthAbsorbance);
    ASSERT_EQ(Names(1), QStringList{"Solution #1"});
    ASSERT_EQ(NameOf(concentration.number), QStringLiteral("ConcRun4 for Solution 1"));
    ASSERT_TRUE(HasData(time.number) && HasData(concentration.number));
    const ExperimentUID known = ConcentrationSet(true, solution.number);
    const ExperimentUID unknown = ConcentrationSet(false, solution.number);
    ASSERT_FALSE(known.IsNull());
    ASSERT_FALSE(unknown.IsNull());
    ASSERT_EQ(SolutionRecords(), QList<unsigned>{solution.number});
    const ExperimentUID calculation = Control()->SolutionRunInfoMap()[solution.number].mEntries.value(time.number);
    ASSERT_FALSE(calculation.IsNull());
    ASSERT_TRUE(solution.colour.isValid());
    CheckInk(QStringLiteral("demo-solution"), 1, {{solution, true}}, true);

    // Renamed "Sample A": the legend, the panel's title and the "Active Solution" button follow.
    // The concentration run keeps "ConcRun4 for Solution 1": its name gives the solution's
    // number, which a rename does not change.
    RenameThroughLegend(1, 0, QStringLiteral("Sample A"));
    EXPECT_EQ(Names(1), QStringList{"Sample A"});
    EXPECT_EQ(Title(1), QStringLiteral("Sample A"));
    EXPECT_EQ(NameOf(concentration.number), QStringLiteral("ConcRun4 for Solution 1"));
    ClickPage(3);
    EXPECT_EQ(Picker(), QStringLiteral("Sample A"));
    EXPECT_EQ(Names(3), QStringList{"Run #1"});
    CheckInk(QStringLiteral("demo-time"), 3, {{time, true}}, false);
    ClickPage(2);
    EXPECT_EQ(Picker(), QStringLiteral("Sample A"));
    CheckInk(QStringLiteral("demo-concentration"), 2, {{concentration, true}}, false);

    // Deleted through its legend, the question answered with Return.
    ClickPage(1);
    EXPECT_EQ(DeleteThroughLegend(1, 0),
              QStringLiteral("Are you sure you want to delete Sample A and any associated analysis runs?"));
    const auto checkGone = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const RoadRun &run : {solution, time, concentration})
            EXPECT_FALSE(HasData(run.number)) << run.number;
        EXPECT_TRUE(HasData(source.number));
        EXPECT_TRUE(ConcentrationSet(true, solution.number).IsNull());
        EXPECT_EQ(ZDataRepository::Instance()->GetDataSource(calculation), nullptr);
        EXPECT_TRUE(SolutionRecords().isEmpty());
        EXPECT_FALSE(Control()->HasSolutionRunDeletionRecord(solution.number));
        EXPECT_TRUE(Names(1).isEmpty());
        EXPECT_TRUE(Names(3).isEmpty());
        EXPECT_EQ(Names(0), QStringList{"Source #1"});
        EXPECT_EQ(Title(1), Text(SolutionTitle));
    };
    checkGone("deleted");
    CheckInk(QStringLiteral("demo-solution-deleted"), 1, {{solution, false}}, true);
    EXPECT_EQ(ClickPageWarned(3), Text(NothingToAnalyseTime));
    EXPECT_EQ(Picker(), Text(PickerPrompt));
    EXPECT_EQ(TabPage(3)->GetView()->GetRunLegend()->GetSolutionRunNumber(), 0u);
    CheckInk(QStringLiteral("demo-time-deleted"), 3, {{time, false}}, false);
    EXPECT_EQ(ClickPageWarned(2), Text(NothingToAnalyseConcentration));
    EXPECT_EQ(Picker(), Text(PickerPrompt));
    SpectrometerTable *standards = ViewOf(2)->GetStandardsTable();
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(standards->GetSpectrometerContent()->GetCellText(row, 1).isEmpty()) << row;
    CheckInk(QStringLiteral("demo-concentration-deleted"), 2, {{concentration, false}}, false);

    // The saved document holds nothing of them, and the source as it was. (Saved on the Analyze
    // Solution page, where it opens again without the warning of a page with nothing to analyse.)
    ClickPage(1);
    const QString after = mEnvironment.File(QStringLiteral("demo-after.pr"));
    SaveAs(after);
    const QStringList texts{"Sample A", "Run #1", "ConcRun4", "ConcCalcFor"};
    CheckDocument(before, after, {solution, time, concentration}, {known, unknown, calculation}, texts);

    // Reopened: the same, and saved again the same.
    Restart();
    ASSERT_TRUE(WaitForConnection());
    Open(after);
    checkGone("reopened");
    EXPECT_EQ(ClickPageWarned(3), Text(NothingToAnalyseTime));
    EXPECT_EQ(Picker(), Text(PickerPrompt));
    EXPECT_FALSE(DisplayTools()->GetRunPicker()->isEnabled()) << "no solution to choose";
    const QString again = mEnvironment.File(QStringLiteral("demo-again.pr"));
    SaveAs(again);
    CheckDocument(before, again, {solution, time, concentration}, {known, unknown, calculation}, texts);

    // The light source deleted: the panel's title no longer names it, the graph no longer draws it.
    ClickPage(0);
    EXPECT_EQ(Title(0), QStringLiteral("Source #1"));
    CheckInk(QStringLiteral("demo-light"), 0, {{source, true}}, true);
    EXPECT_EQ(DeleteThroughLegend(0, 0), QStringLiteral("Are you sure you want to delete Source #1?"));
    EXPECT_FALSE(HasData(source.number));
    EXPECT_EQ(Title(0), Text(LightSourceTitle));
    CheckInk(QStringLiteral("demo-light-deleted"), 0, {{source, false}}, true);

    // Saved over the document made read-only: refused, the file named with the reason, kept.
    const QByteArray kept = [&] {
        QFile file(again);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_TRUE(QFile::setPermissions(again, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QString error;
    {
        FilePermissionsApply permissions;
        ASSERT_TRUE(permissions.Applies()) << "root's capability to write over files could not be lowered";
        ModalScript script({[&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return false;
            error = box->text();
            box->done(QMessageBox::Ok);
            return true;
        }});
        DocumentMenu(2, again);  // Save
        EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
    }
    WindowManagerFocus();
    EXPECT_EQ(error, Text(NotSavedFormat).arg(QDir::toNativeSeparators(again), Text(NotWritableReason)));
    std::printf("%s\n", qPrintable(error));
    QFile file(again);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kept);
    EXPECT_TRUE(Control()->IsExperimentChanged()) << "the deletion is still to be saved";
}

// Recorded here, two runs of each kind: two light sources, two solutions at 520 nm with a
// concentration run each, and two time runs of the second solution, which is recorded after the
// first was saved and opened again (every Record on the Concentration page resumes its run until
// then). The legend shows one run and hides the other until the comparison tool shows both, the
// live-scan inset keeping the active run's spectrum. Deleting a light source, a time run (with its
// concentration) and the solution recorded in this start (with its concentration run, the other
// time run and that run's concentration) leaves the first solution, renamed, with its
// concentration run and the second source, byte for byte, on the pages, in the saved document and
// in the document reopened.
TEST_F(RunsRoad, TwoRunsOfEachKind) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    ClickPage(0);
    InsertSample(true);
    const unsigned source1 = RecordSolution(3);
    InsertSample(false);
    const unsigned source2 = RecordSolution(3);
    ASSERT_TRUE(WaitFor([&] { return Names(0) == QStringList({"Source #1", "Source #2"}); }));

    const auto calibrate = [this] {
        ClickPage(1);
        InsertSample(false);
        CalibrateOnToolBar(false);
        CalibrateOnToolBar(true);
        ASSERT_TRUE(Control()->GetCalibrationFlag(2));
        InsertSample(true);
    };
    ASSERT_NO_FATAL_FAILURE(calibrate());
    const unsigned solution1 = RecordSolution(4);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(AbsorbanceSet(solution1)); }));
    TypeWavelength(QStringLiteral("520"));
    ClickAcceptWavelength();
    ASSERT_TRUE(WaitFor([&] { return RunParameter(solution1, Controller::WavelengthStr).toString() == "520"; }));
    ClickPage(2);
    const unsigned concentration1 = RecordConcentrationRun(QStringLiteral("Solution #1"));

    // Saved and opened again; the spectrometer calibrated again, as an opened experiment asks.
    ClickPage(1);
    const QString middle = mEnvironment.File(QStringLiteral("two-middle.pr"));
    SaveAs(middle);
    Open(middle);
    ASSERT_NO_FATAL_FAILURE(calibrate());
    const unsigned solution2 = RecordSolution(4);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(AbsorbanceSet(solution2)); }));
    ASSERT_TRUE(WaitFor([&] { return RunParameter(solution2, Controller::WavelengthStr).toString() == "520"; }))
        << "a new solution starts at the analysis wavelength of the one before";
    ASSERT_EQ(Names(1), QStringList({"Solution #1", "Solution #2"}));
    ClickPage(2);
    const unsigned concentration2 = RecordConcentrationRun(QStringLiteral("Solution #2"));
    ASSERT_NE(concentration1, concentration2);
    ClickPage(3);
    ChooseSolution(QStringLiteral("Solution #2"));
    const unsigned time1 = RecordTimeRun(3);
    // The second run follows a sample half as strong: its level line lies apart from the first
    // run's, so that each shows beside the other whatever number of points each took (at one
    // height the longer line hid the shorter, and which was longer was the machine's doing).
    mBus->Change(0, [](SpectrometerSimulator::Device &d) {
        d.optics.sample = [](double nm) { return std::sqrt(SampleTransmittance(nm)); };
    });
    const unsigned time2 = RecordTimeRun(3);
    ASSERT_EQ(Names(3), QStringList({"Run #1", "Run #2"}));

    const RoadRun s1 = Recorded(source1, Controller::SpectrumIntensity), s2 = Recorded(source2, Controller::SpectrumIntensity);
    const RoadRun a1 = Recorded(solution1, Controller::SpectrumAbsorbance), a2 = Recorded(solution2, Controller::SpectrumAbsorbance);
    const RoadRun c1 = Recorded(concentration1, Controller::WavelengthAbsorbance),
                  c2 = Recorded(concentration2, Controller::WavelengthAbsorbance);
    const RoadRun t1 = Recorded(time1, Controller::WavelengthAbsorbance), t2 = Recorded(time2, Controller::WavelengthAbsorbance);
    ASSERT_EQ(SolutionRecords(), QList<unsigned>{solution2});
    const QMap<unsigned, ExperimentUID> calculations = Control()->SolutionRunInfoMap()[solution2].mEntries;
    ASSERT_EQ(calculations.keys(), QList<unsigned>({time1, time2}));

    // Shown and hidden through the legend, on the Time page: the active run alone, then the other,
    // both with the comparison tool, the active run alone again without it. The inset shows the
    // active run's spectrum throughout.
    SpectrometerView *time = ViewOf(3);
    const auto inset = [&](const RoadRun &run) {
        ZDataSet *spectrum = RunSet(Controller::SpectrumAbsorbance, run.number);
        ZTwoDimensionDataRender *curve =
            spectrum ? time->GetLiveScanGraph()->GetRendererForDataSet(spectrum->GetDataSetID()) : nullptr;
        return curve && curve->GetShowRenderer();
    };
    CheckInk(QStringLiteral("time-latest"), 3, {{t1, false}, {t2, true}}, false);
    EXPECT_TRUE(inset(t2) && !inset(t1));
    ActivateThroughLegend(3, 0);
    CheckInk(QStringLiteral("time-first"), 3, {{t1, true}, {t2, false}}, false);
    EXPECT_TRUE(inset(t1) && !inset(t2));
    ClickComparison();
    CheckInk(QStringLiteral("time-compared"), 3, {{t1, true}, {t2, true}}, false);
    EXPECT_TRUE(inset(t1) && !inset(t2)) << "the inset keeps the active run";
    ClickComparison();
    CheckInk(QStringLiteral("time-first-again"), 3, {{t1, true}, {t2, false}}, false);
    EXPECT_TRUE(inset(t1) && !inset(t2)) << "the inset shows the active run again";

    // The Concentration page follows the solution the Time page chose.
    ClickPage(2);
    EXPECT_EQ(Picker(), QStringLiteral("Solution #2"));
    CheckInk(QStringLiteral("concentration-second"), 2, {{c1, false}, {c2, true}}, false);

    // The first solution renamed: the pages follow, and it becomes the analysis pages' solution;
    // its concentration run keeps the solution's number in its name.
    ClickPage(1);
    RenameThroughLegend(1, 0, QStringLiteral("Sample A"));
    EXPECT_EQ(Names(1), QStringList({"Sample A", "Solution #2"}));
    EXPECT_EQ(Title(1), QStringLiteral("Sample A"));
    EXPECT_EQ(NameOf(concentration1), QStringLiteral("ConcRun%1 for Solution 1").arg(concentration1));
    ClickPage(2);
    EXPECT_EQ(Picker(), QStringLiteral("Sample A"));
    EXPECT_TRUE(RunPickerEntries().contains(qMakePair(QStringLiteral("Sample A"), true)));

    const QList<ExperimentUID> concentrationSets{ConcentrationSet(true, solution2), ConcentrationSet(false, solution2)};
    ASSERT_FALSE(concentrationSets[0].IsNull() || concentrationSets[1].IsNull());
    const QString before = mEnvironment.File(QStringLiteral("two-before.pr"));
    ClickPage(1);
    SaveAs(before);

    // A light source: the other stays, and becomes the panel's run.
    ClickPage(0);
    EXPECT_EQ(DeleteThroughLegend(0, 0), QStringLiteral("Are you sure you want to delete Source #1?"));
    EXPECT_EQ(Names(0), QStringList{"Source #2"});
    EXPECT_EQ(Title(0), QStringLiteral("Source #2"));
    EXPECT_FALSE(HasData(source1));
    EXPECT_TRUE(HasData(source2));
    CheckInk(QStringLiteral("source-first-deleted"), 0, {{s1, false}, {s2, true}}, true);

    // A time run of the second solution (chosen again on the Time page): its concentration goes
    // with it, the other time run keeps its own.
    ClickPage(3);
    ChooseSolution(QStringLiteral("Solution #2"));
    ASSERT_TRUE(WaitFor([] { return Names(3) == QStringList({"Run #1", "Run #2"}); }));
    EXPECT_EQ(DeleteThroughLegend(3, 0), QStringLiteral("Are you sure you want to delete Run #1?"));
    EXPECT_EQ(Names(3), QStringList{"Run #2"});
    EXPECT_FALSE(HasData(time1));
    EXPECT_EQ(ZDataRepository::Instance()->GetDataSource(calculations[time1]), nullptr);
    EXPECT_EQ(Control()->SolutionRunInfoMap()[solution2].mEntries.keys(), QList<unsigned>{time2});
    CheckInk(QStringLiteral("time-one-deleted"), 3, {{t1, false}, {t2, true}}, false);

    // The second solution, recorded in this start: its concentration run, its time run and that
    // run's concentration go; the first solution and its concentration run stay, and the analysis
    // pages take it.
    ClickPage(1);
    EXPECT_EQ(DeleteThroughLegend(1, 1),
              QStringLiteral("Are you sure you want to delete Solution #2 and any associated analysis runs?"));
    const auto checkDeleted = [&](const char *when) {
        SCOPED_TRACE(when);
        for (unsigned run : {source1, solution2, concentration2, time1, time2})
            EXPECT_FALSE(HasData(run)) << run;
        for (unsigned run : {source2, solution1, concentration1})
            EXPECT_TRUE(HasData(run)) << run;
        for (const ExperimentUID &id : calculations)
            EXPECT_EQ(ZDataRepository::Instance()->GetDataSource(id), nullptr);
        EXPECT_TRUE(ConcentrationSet(true, solution2).IsNull());
        EXPECT_FALSE(ConcentrationSet(true, solution1).IsNull());
        EXPECT_TRUE(SolutionRecords().isEmpty());
        EXPECT_EQ(Names(0), QStringList{"Source #2"});
        EXPECT_EQ(Names(1), QStringList{"Sample A"});
        EXPECT_EQ(Names(3), QStringList{});
        EXPECT_EQ(NameOf(solution1), QStringLiteral("Sample A"));
    };
    checkDeleted("deleted");
    EXPECT_EQ(Title(1), QStringLiteral("Sample A"));
    CheckInk(QStringLiteral("solution-second-deleted"), 1, {{a1, true}, {a2, false}}, true);
    ClickPage(2);
    EXPECT_EQ(Picker(), QStringLiteral("Sample A"));
    CheckInk(QStringLiteral("concentration-second-deleted"), 2, {{c1, true}, {c2, false}}, false);

    ClickPage(1);
    const QString after = mEnvironment.File(QStringLiteral("two-after.pr"));
    SaveAs(after);
    const QList<RoadRun> gone{s1, a2, c2, t1, t2};
    const QList<ExperimentUID> ids = calculations.values() + concentrationSets;
    const QStringList texts{"Source #1", "Solution #2", "Run #1", "Run #2", QStringLiteral("ConcRun%1").arg(concentration2),
                            "ConcCalcFor"};
    CheckDocument(before, after, gone, ids, texts);

    Restart();
    ASSERT_TRUE(WaitForConnection());
    Open(after);
    checkDeleted("reopened");
    const QString again = mEnvironment.File(QStringLiteral("two-again.pr"));
    SaveAs(again);
    CheckDocument(before, again, gone, ids, texts);
}
