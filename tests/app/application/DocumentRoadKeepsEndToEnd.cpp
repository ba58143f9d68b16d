// What an opened experiment keeps, driven through the window on a real X server: the demo document
// opened without a spectrometer and saved again under another name keeps every element and data
// entry it held, the stored calibration of the device that is not connected included, and so does
// each copy opened and saved again, three times over, for the demo and the roads' recorded
// documents alike; the window keeps naming the file, also when the open file is opened again; the
// exported tables name each column once; and a quit asked by a signal, with changes unsaved and a
// dialog open, asks nothing and ends.
#include "app/application/DemoDocument.h"
#include "app/application/KeptDocument.h"
#include "app/application/ProgramSteps.h"
#include "app/application/SolutionRoadSteps.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/shell/MainWindow.h"
#include "app/shell/QuitSignalNotifier.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZToolButton.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/PythonRunner.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class DocumentRoadKeeps : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        MainWindow::sChooseFile = [this](MainWindow::FileChoice, QWidget *, const QString &, const QString &,
                                         const QString &) { return mChosenFile; };
        // No spectrometer: the start's connection warning is closed as the user closes it.
        MainWindow::sShowConnectionWarning = [](bool, const QString &) { return -1; };
        SpectrometerSaveWarningBox::sShow = [this] {
            ++mSaveQuestions;
            return 0;
        };
    }

    static QString CurrentFile() { return App()->GetDocumentManager()->GetCurrentFilePath(); }
    // The title the window system shows.
    static QString ShownTitle() { return Window()->windowHandle() ? Window()->windowHandle()->title() : QString(); }

    // An entry of the document menu (0 New, 1 Open, 2 Save, 3 Save As), the file dialog answered
    // with `path`; an Open waits until the saved page is back.
    void Document(int index, const QString &path) {
        mChosenFile = path;
        QAction *action = Window()->GetMainTools()->GetDocumentActions().value(index);
        ASSERT_NE(action, nullptr);
        action->trigger();
        if (index == 1) {
            ASSERT_TRUE(WaitFor([] { return !App()->IsOpeningDocument() && !Window()->IsPageRestorePending(); }));
        }
    }

    QString mChosenFile;
    int mSaveQuestions = 0;
};

}  // namespace

// The comparison itself, on small documents Python's zipfile writes: a scope and a curve element
// more is growth (when counted), an element or a data entry fewer is a loss, a curve fewer and a
// read-out box elsewhere are neither, a monitor shown that comes back hidden is a loss.
TEST(KeptDocumentCheck, TellsLossAndGrowth) {
    QTemporaryDir folder;
    const QString write = QStringLiteral(R"(
import sys, zipfile
def doc(name, scopes, curves, show, data):
    tools = ('<SmartToolOwner><PlotArea><CoordinatesTool ActsAsMonitorTool="TRUE" MonitorToolVisible="%s" ZTDDRUniqueId="{%d}">'
             '<SmartToolBaseElement SmartToolBaseShow="%s"/></CoordinatesTool></PlotArea></SmartToolOwner>' % (show, len(name), show))
    xml = ('<E><SelectionManager>%s</SelectionManager><ZRenderSet>%s</ZRenderSet>%s<DataSource DataMeasSourceType="1012"/></E>'
           % ('<SelectionScope/>' * scopes, '<ZRSIndividualRenederer/>' * curves, tools))
    with zipfile.ZipFile(sys.argv[1] + '/' + name + '.pr', 'w') as z:
        z.writestr('main.xml', xml)
        for i, d in enumerate(data):
            z.writestr('data/Z_%x_%d.tmp' % (0x60f0 + len(name), i), d)
doc('first', 1, 2, 'TRUE', [b'a', b'b'])
doc('grown', 2, 3, 'TRUE', [b'b', b'a'])
doc('fewer', 1, 1, 'TRUE', [b'a', b'b'])
doc('scope-lost', 0, 2, 'TRUE', [b'a', b'b'])
doc('data-lost', 1, 2, 'TRUE', [b'a', b'a'])
doc('hidden', 1, 2, 'FALSE', [b'a', b'b'])
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(write, &out, {folder.path()})) << out.constData();
    const auto verdict = [&folder](const char *second, KeptDocument::Growth growth) {
        const QByteArray said = KeptDocument::Verdict(folder.filePath(QStringLiteral("first.pr")),
                                                      folder.filePath(QString::fromLatin1(second) + QStringLiteral(".pr")), growth);
        return said.left(said.indexOf(':') < 0 ? said.size() : said.indexOf(':')).split('\n').first().toStdString();
    };
    using KeptDocument::Growth;
    EXPECT_EQ(verdict("first", Growth::Counted), "ok");
    EXPECT_EQ(verdict("grown", Growth::Counted), "grown");
    EXPECT_EQ(verdict("grown", Growth::NotCounted), "ok");
    EXPECT_EQ(verdict("fewer", Growth::Counted), "ok");
    EXPECT_EQ(verdict("scope-lost", Growth::Counted), "lost");
    EXPECT_EQ(verdict("data-lost", Growth::Counted), "lost");
    EXPECT_EQ(verdict("hidden", Growth::Counted), "lost");
}

// What a Concentration or Time page sets up when it first shows a solution run is left aside only
// where it is that: a page saved before it had a solution run may come back reading other sets and
// naming the run in its legend, a page saved with one may not; a bandwidth never stored may come
// back as the 1.0 the pages store, a stored one may not change; the live-scan inset's colour band
// may follow the Analyze Solution graph's, another graph's may not.
TEST(KeptDocumentCheck, LeavesAsidePagesFirstShown) {
    QTemporaryDir folder;
    const QString write = QStringLiteral(R"(
import sys, zipfile
NULL, ONE, TWO = 'AAAAAAE=', 'AAAABgA/8AAAAAAAAA==', 'AAAABgBAAAAAAAAAAA=='
def doc(name, run, input, legend, bandwidth, bands):
    page = ('<Page PageType="3" TabType="0"%s><PageDisplay PageDisplayType="0"><LineGraph DrawVisibileSpectrum="%s"/>'
            '<Table><DataBundle><BundleInput BundleIndex="0" BundleDataSetID="{%s}"/></DataBundle></Table></PageDisplay>'
            '<PageDisplay PageDisplayType="3"><LineGraph DrawVisibileSpectrum="%s"/></PageDisplay>'
            '<RunLegend SolutionRunNumber="%d"/></Page>' % (' SolutionRunNumber="%d"' % run if run else '', bands[0], input, bands[1], legend))
    xml = ('<E><RunParameters><RunParameterDefinition RunParameterID="{b}" RunParameterName="Bandwidth"/>'
           '<RunParameterDefinition RunParameterID="{w}" RunParameterName="Wavelength"/><RunParameterSet>'
           '<ParameterValue ID="{b}" Value="%s"/><ParameterValue ID="{w}" Value="%s"/></RunParameterSet></RunParameters>'
           '<PageManager>%s</PageManager></E>' % (bandwidth[0], bandwidth[1], page))
    with zipfile.ZipFile(sys.argv[1] + '/' + name + '.pr', 'w') as z:
        z.writestr('main.xml', xml)
doc('unshown', 0, 1, 0, (NULL, NULL), ('FALSE', 'FALSE'))
doc('shown', 1, 2, 1, (ONE, NULL), ('FALSE', 'TRUE'))
doc('shown-moved', 1, 3, 1, (ONE, NULL), ('FALSE', 'TRUE'))
doc('shown-legend', 1, 2, 2, (ONE, NULL), ('FALSE', 'TRUE'))
doc('bandwidth-lost', 1, 2, 1, (NULL, NULL), ('FALSE', 'TRUE'))
doc('bandwidth-two', 1, 2, 1, (TWO, NULL), ('FALSE', 'TRUE'))
doc('unshown-two', 1, 2, 1, (TWO, NULL), ('FALSE', 'TRUE'))
doc('wavelength-one', 1, 2, 1, (ONE, ONE), ('FALSE', 'TRUE'))
doc('graph-band', 1, 2, 1, (ONE, NULL), ('TRUE', 'FALSE'))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(write, &out, {folder.path()})) << out.constData();
    const struct {
        const char *first, *second, *verdict;
    } cases[] = {
        {"unshown", "shown", "ok"},           // set up when first shown
        {"shown", "shown-moved", "lost"},     // an input of a page that had its run
        {"shown", "shown-legend", "lost"},    // the legend's run of such a page
        {"shown", "bandwidth-lost", "lost"},  // a stored bandwidth
        {"shown", "bandwidth-two", "lost"},
        {"unshown", "unshown-two", "lost"},   // only the 1.0 the pages store
        {"unshown", "wavelength-one", "lost"},  // only the bandwidth
        {"shown", "graph-band", "lost"},      // only the inset's colour band follows
        {"graph-band", "shown", "lost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
        const QByteArray said =
            KeptDocument::Verdict(folder.filePath(QString::fromLatin1(c.first) + QStringLiteral(".pr")),
                                  folder.filePath(QString::fromLatin1(c.second) + QStringLiteral(".pr")));
        EXPECT_EQ(said.split('\n').first().split(':').first().toStdString(), c.verdict) << said.constData();
    }
}

// What the check leaves aside is only what the window sets again from its pixels: a read-out
// whose wavelength, run or place in the graph's units changes is a loss, and so is an axis range,
// a run's symbol or the inset's place; a read-out box elsewhere in pixels, its curve's new id, an
// axis' divisions, a number computed again within a millionth and the page manager's run are not.
TEST(KeptDocumentCheck, ReportsEachKindOfLoss) {
    QTemporaryDir folder;
    const QString write = QStringLiteral(R"(
import sys, zipfile
BASE = dict(text='520', associated='TRUE', index='491', x='520', y='0.5', unitsX='804.66', minimum='400', maximum='700',
            first='400', size='50', colour='16776960', shape='3', inset='0.539,0.3', left='155.1', id='{a}', run='1')
def doc(name, **change):
    v = dict(BASE, **change)
    tool = ('<CoordinatesTool CoordinatesToolAssociatedWithData="{associated}" CoordinatesToolAssociatedDataBundleIndexPoint="{index}"'
            ' SavedIndependentText="{text}" TargetYValue="{y}" ZTDDRUniqueId="{id}"><SmartTool>'
            '<SmartToolMainBox><SmartToolBoxElement><SmartToolBoxGeom Left="{left}" Top="26" Width="25" Height="25"/>'
            '</SmartToolBoxElement></SmartToolMainBox>'
            '<SmartToolBoxOriginInUnits X="{x}" Y="{y}"/><AnchorOriginInUnits X="{unitsX}" Y="3.6"/></SmartTool></CoordinatesTool>')
    axis = ('<ZLinearAxis><ZLinearAxisScaleValueController ZLASVCMinimumUnitValue="{minimum}" ZLASVCMaximumUnitValue="{maximum}"'
            ' ZLASVCFirstMajorDivisionValue="{first}" ZLASVCMajorDivisionSize="{size}"/></ZLinearAxis>')
    xml = ('<E><DataRepository><MasterTimeMeasurement><DataSetAttributes DataGroupNumber="1" DataGroup="1">'
           '<DataSymbol RGBColor="{colour}" Shape="{shape}"/></DataSetAttributes></MasterTimeMeasurement></DataRepository>'
           '<Workspace><PageManager SolutionRunNumber="{run}"><Page PageType="2" TabType="1" SolutionRunNumber="1" LiveScanPos="{inset}">'
           '<PageDisplay><LineGraph>' + axis + '<SmartToolOwner><PlotArea>' + tool + '</PlotArea></SmartToolOwner>'
           '</LineGraph></PageDisplay></Page></PageManager></Workspace></E>').format(**v)
    with zipfile.ZipFile(sys.argv[1] + '/' + name + '.pr', 'w') as z:
        z.writestr('main.xml', xml)
doc('first')
doc('volatile', left='398.0', id='{b}', first='450', size='100', run='2', x='520.0000000001', inset='0.5390000000000001,0.3')
doc('wavelength', text='0')
doc('association', associated='FALSE')
doc('point', index='12')
doc('cursor', x='0')
doc('box', unitsX='600')
doc('range', minimum='-1', maximum='1')
doc('symbol', colour='16711680', shape='0')
doc('inset', inset='0.381,0.3')
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(write, &out, {folder.path()})) << out.constData();
    const struct {
        const char *second, *verdict;
    } cases[] = {
        {"volatile", "ok"},      {"wavelength", "lost"}, {"association", "lost"}, {"point", "lost"}, {"cursor", "lost"},
        {"box", "lost"},         {"range", "lost"},      {"symbol", "lost"},      {"inset", "lost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        const QByteArray said = KeptDocument::Verdict(folder.filePath(QStringLiteral("first.pr")),
                                                      folder.filePath(QString::fromLatin1(c.second) + QStringLiteral(".pr")));
        EXPECT_EQ(said.split('\n').first().split(':').first().toStdString(), c.verdict) << said.constData();
    }
}

// The demo opened without a spectrometer and saved under another name keeps all it held: the
// interface's stored calibration and its data entry included. Then three times the copy is opened
// and saved once more: nothing drifts and nothing grows (each opening and saving used to add an
// empty selection scope per graph and a curve of nothing per render set, and to hand the runs'
// symbols out again, fit the Concentration axes anew and move the insets). Opening the open file
// again keeps its name in the title.
TEST_F(DocumentRoadKeeps, DemoSavedAgainKeepsEverything) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Start();
    Document(1, demo);
    ASSERT_EQ(CurrentFile(), demo);
    EXPECT_TRUE(ShownTitle().startsWith(QStringLiteral("demo.pr"))) << qPrintable(ShownTitle());

    QString previous = demo;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        const QString copy = mEnvironment.File(QStringLiteral("cycle%1.pr").arg(cycle));
        Document(3, copy);
        ASSERT_EQ(CurrentFile(), copy);
        EXPECT_TRUE(ShownTitle().startsWith(QFileInfo(copy).fileName())) << qPrintable(ShownTitle());
        // prdoc writes the pages it fills, the window one per tab it built: the counts start after it.
        const QByteArray verdict = KeptDocument::Verdict(
            previous, copy, cycle == 1 ? KeptDocument::Growth::NotCounted : KeptDocument::Growth::Counted);
        EXPECT_TRUE(verdict.startsWith("ok")) << verdict.constData();
        // The open file opened again.
        Document(1, copy);
        ASSERT_EQ(CurrentFile(), copy);
        EXPECT_TRUE(ShownTitle().startsWith(QFileInfo(copy).fileName())) << qPrintable(ShownTitle());
        previous = copy;
    }
    EXPECT_EQ(mSaveQuestions, 0);
}

namespace {

// The roads' own documents, recorded with the simulated spectrometer: saved, opened by a fresh
// start with the device plugged, looked at and saved again.
class RecordedKeeps : public SolutionRoad::Fixture {
protected:
    // What a user looks at in an opened experiment: each page in turn, back to the one it opened on.
    // The Concentration and Time pages analyse the recorded solution, whichever page the document
    // was saved on, as they did before it was saved.
    void Walk() {
        const int shown = Window()->GetPageManager()->currentIndex();
        for (const int page : {0, 1, 2, 3, shown}) {
            ClickPage(page);
            if (page >= 2) {
                EXPECT_TRUE(WaitFor([this] { return DisplayTools()->GetRunPicker()->GetRun() == mSolution; }))
                    << "page " << page << " analyses run " << DisplayTools()->GetRunPicker()->GetRun();
            }
        }
    }
    // What was recorded saved as `name`.pr; opened by a new start, its pages looked at and saved
    // under another name, it keeps all it held; opened, looked at and saved twice more, nothing
    // drifts and nothing grows.
    void ExpectKeptWhenSavedAgain(const QString &name) {
        const QString document = mEnvironment.File(name + QStringLiteral(".pr"));
        Save(document);
        ASSERT_TRUE(QFileInfo::exists(document));
        Restart();
        ASSERT_TRUE(WaitForConnection());
        QString previous = document;
        for (int cycle = 1; cycle <= 3; ++cycle) {
            SCOPED_TRACE(testing::Message() << "cycle " << cycle);
            Open(previous);
            Walk();
            const QString copy = mEnvironment.File(name + QStringLiteral("-cycle%1.pr").arg(cycle));
            DocumentMenu(3, copy);
            ASSERT_TRUE(QFileInfo::exists(copy));
            // The device plugged adds its data sources and interface to what the recording one left.
            const QByteArray verdict = KeptDocument::Verdict(
                previous, copy, cycle == 1 ? KeptDocument::Growth::NotCounted : KeptDocument::Growth::Counted);
            EXPECT_TRUE(verdict.startsWith("ok")) << verdict.constData();
            previous = copy;
        }
        EXPECT_EQ(mSaveQuestions, 0);
    }

    unsigned mSolution = 0;
};

}  // namespace

// A solution recorded and given its wavelength, saved before the Concentration and Time pages ever
// showed it: what those pages set up when they first show the run is left aside, nothing else
// changes.
TEST_F(RecordedKeeps, SolutionRoadDocumentSavedAgainKeepsEverything) {
    mSolution = ReachRecordedSolution();
    ASSERT_NE(mSolution, 0u);
    ExpectKeptWhenSavedAgain(QStringLiteral("solution"));
}

// A concentration run of the solution with two standards kept.
TEST_F(RecordedKeeps, ConcentrationRoadDocumentSavedAgainKeepsEverything) {
    mSolution = ReachRecordedSolution();
    ASSERT_NE(mSolution, 0u);
    ClickPage(2);
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    KeepStandard(0);
    KeepStandard(1);
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    ExpectKeptWhenSavedAgain(QStringLiteral("concentration"));
}

// A time run of the solution, a few seconds long.
TEST_F(RecordedKeeps, TimeRoadDocumentSavedAgainKeepsEverything) {
    mSolution = ReachRecordedSolution();
    ASSERT_NE(mSolution, 0u);
    ClickPage(3);
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    StopAfterSpectra(4);
    ASSERT_FALSE(IsRecording());
    ExpectKeptWhenSavedAgain(QStringLiteral("time"));
}

// Python's reading of an exported page (argv[1]) with the csv module and pandas: the data columns
// stand left of the first empty header cell, one title each, read by pandas as numbers; the notes
// and the runs' settings stand to their right where the export puts them. Per page: transmittance
// is 100 x 10^-absorbance, the standards' concentrations are the table's, the time run's
// concentration is (absorbance - b) / m with the solution's line (argv[2], argv[3]), whose slope
// and intercept the settings show with 3 decimals. Prints "ok" or what differs.
const char *const ExportedPageCheck = R"PY(
import csv, sys
import numpy as np
import pandas
path, m, b, page = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rows = list(csv.reader(open(path, encoding='utf-8', newline=''), strict=True))
titles = rows[0][:rows[0].index('')]
problems = []
if len(set(titles)) != len(titles) or '' in titles:
    problems.append('titles %s' % titles)
frame = pandas.read_csv(path, usecols=range(len(titles)))
frame = frame.dropna(how='all')
numbers = {t: frame[t].dropna().to_numpy(dtype=float) for t in frame.columns}
def column(start):
    found = [t for t in titles if t.startswith(start)]
    return numbers[found[0]] if found else None
notes = [r[len(titles) + 1] if len(r) > len(titles) + 1 else '' for r in rows]
if not notes[0].endswith('.pr'):
    problems.append('the first note %r' % notes[0])
context = {r[len(titles) + 3]: r[len(titles) + 4] for r in rows[1:] if len(r) > len(titles) + 4}
absorbance, transmittance = column('Absorbance'), column('Transmittance (%)')
if absorbance is None or transmittance is None or len(absorbance) != len(transmittance) or len(absorbance) == 0:
    problems.append('no absorbance and transmittance in %s' % titles)
elif np.abs(transmittance - 100 * 10 ** -absorbance).max() > 0.0005 + 100 * np.log(10) * 10 ** -absorbance.min() * 0.0005:
    problems.append('transmittance %s for absorbance %s' % (transmittance[:4], absorbance[:4]))
if page in ('concentration', 'time'):
    if context.get('slope (m)') != '%.3f' % m or context.get('y-intercept (b)') != '%.3f' % b:
        problems.append('line %s %s for %r %r' % (context.get('slope (m)'), context.get('y-intercept (b)'), m, b))
if page == 'concentration' and list(column('Concentration')) != [0.2, 0.4, 0.6, 0.8]:
    problems.append('standards %s' % column('Concentration'))
if page == 'time':
    concentration = column('Concentration')
    if concentration is None or np.abs(concentration - (absorbance - b) / m).max() > 0.0005 + 0.0005 / abs(m):
        problems.append('concentrations %s' % (concentration if concentration is None else concentration[:4]))
print('ok' if not problems else '; '.join(problems))
)PY";

// Export Data of the demo's pages, as the share menu writes them: on each, every data column has a
// title of its own (on Concentration both tables have a concentration column), and Python finds
// the values, the notes and the settings where the export puts them.
TEST_F(DocumentRoadKeeps, ExportedPagesNameEachColumnOnce) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    Start();
    Document(1, demo);
    ASSERT_EQ(CurrentFile(), demo);
    double m = 0.0, b = 0.0;
    int source = -1;
    ASSERT_TRUE(Window()->GetController()->GetSolutionRunSlopeAndIntercept(2, m, b, source));
    QString target;
    MainWindow::sChooseExportFile = [&target](QWidget *, const QString &, const QString &, const QString &,
                                              QString *selected) {
        *selected = QStringLiteral("*.csv");
        return target;
    };
    const struct {
        const char *name;
        int page, tab;
    } pages[] = {{"solution", 1, 0}, {"concentration", 2, 0}, {"time", 3, 0}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        Window()->GetPageManager()->SelectPageAndTab(p.page, p.tab);
        ASSERT_TRUE(WaitFor([&] { return Window()->GetPageManager()->currentIndex() == p.page; }));
        target = mEnvironment.File(QString::fromLatin1(p.name));
        Window()->GetMainTools()->GetExportDataAction()->trigger();
        const QString written = target + QStringLiteral(".csv");
        ASSERT_TRUE(QFileInfo::exists(written));
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(ExportedPageCheck), &out,
                              {written, QString::number(m, 'g', 17), QString::number(b, 'g', 17), QString::fromLatin1(p.name)}))
            << out.constData();
        EXPECT_EQ(out.trimmed().toStdString(), "ok");
    }
    MainWindow::sChooseExportFile = nullptr;
}

// A signal that asks the program to end (a logout, Ctrl+C, a closed terminal) with a modified
// experiment and the journal dialog open: the program asks nothing, ends within the ceiling with
// exit code 0, its staging folder gone, and its log says the unsaved changes were discarded. The
// program runs in a process of its own (this executable, as the next test), started as main
// starts it, its quit signals wired as main wires them.
TEST_F(DocumentRoadKeeps, QuitBySignalAsksNothing) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PRISM_QUIT_CHILD"), QStringLiteral("1"));
        // What lives as long as the process is the test executable's, not the program's.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(" detect_leaks=0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DocumentRoadKeepsChild.DISABLED_ModifiedUnderADialog")});
        ASSERT_TRUE(child.waitForStarted(60000));
        QByteArray said, log;
        const auto line = [&](const char *start) {
            for (const QByteArray &text : said.split('\n'))
                if (text.startsWith(start))
                    return text.mid(int(qstrlen(start))).trimmed();
            return QByteArray();
        };
        // A ceiling for the start under the sanitizers on a busy machine; the child says when the
        // dialog is up.
        const bool ready = WaitFor(
            [&] {
                said += child.readAllStandardOutput();
                log += child.readAllStandardError();
                return !line("ready ").isEmpty() || child.state() == QProcess::NotRunning;
            },
            300000);
        ASSERT_TRUE(ready && !line("ready ").isEmpty()) << said.constData() << log.constData();
        const QString staging = QString::fromUtf8(line("ready "));
        ASSERT_TRUE(QFileInfo(staging).isDir()) << qPrintable(staging);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(child.processId()), number);
        // Without an answer to the dialog: a program that waits on it never ends.
        const bool ended = child.waitForFinished(120000);
        const qint64 took = clock.elapsed();
        said += child.readAllStandardOutput();
        log += child.readAllStandardError();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        std::printf("signal %d: %s after %lld ms, exit %d\n", number, ended ? "ended" : "still running", took,
                    child.exitCode());
        EXPECT_TRUE(ended) << log.right(3000).constData();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << said.right(3000).constData();
        EXPECT_FALSE(line("loop ended ").isEmpty()) << said.constData();
        EXPECT_FALSE(QFileInfo::exists(staging)) << qPrintable(staging);
        const QByteArray expected = "quit by signal " + QByteArray::number(number) +
                                    " without saving: the unsaved changes of the untitled experiment are discarded";
        EXPECT_TRUE(log.contains(expected)) << log.right(3000).constData();
        EXPECT_FALSE(said.contains("save prompt shown")) << said.constData();
    }
}

// The program of the test above, run only in the process it starts: the experiment modified by a
// snapshot, whose journal dialog stays open; then the program's own event loop until a signal ends
// it. Prints "ready <staging folder>" once the dialog is up and "loop ended <code>" after.
TEST(DocumentRoadKeepsChild, DISABLED_ModifiedUnderADialog) {
    if (!qEnvironmentVariableIsSet("PRISM_QUIT_CHILD"))
        GTEST_SKIP() << "run by DocumentRoadKeeps.QuitBySignalAsksNothing";
    static const bool resources = (ZAppDialog::InitResources(), true);
    (void)resources;
    StagingEnvironment environment(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    MainWindow::sShowConnectionWarning = [](bool, const QString &) { return -1; };
    // The save prompt is the program's own: were it shown, nobody would answer it.
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerSaveWarningBox::sShow = [app] {
        std::printf("save prompt shown\n");
        std::fflush(stdout);
        SpectrometerSaveWarningBox box(app->GetQmlEngine(), app->GetMainWindow());
        return box.exec();
    };
    SpectrometerApp::sStepHook = RunProgramStep;
    ASSERT_EQ(app->Initialize(), 0);
    SpectrometerApp::sStepHook = nullptr;
    auto *window = qobject_cast<MainWindow *>(app->GetMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    // As main wires them.
    QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &QuitSignalNotifier::SignalQuitRequested, app, &SpectrometerApp::SlotQuitRequested);
    QTimer::singleShot(0, &quitSignals, [&quitSignals] { quitSignals.SetEnabled(true); });
    // A snapshot marks the experiment modified and opens the journal, whose loop runs until the end.
    QTimer::singleShot(0, window, [window] { QTest::mouseClick(window->GetMainTools()->GetSnapshotButton(), Qt::LeftButton); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        auto *dialog = qobject_cast<ZAppDialog *>(QGuiApplication::modalWindow());
        if (!dialog || !dialog->isExposed() || !window->GetController()->IsExperimentChanged())
            return;
        watch.stop();
        std::printf("ready %s\n", qPrintable(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Root).absolutePath()));
        std::fflush(stdout);
    });
    watch.start(20);
    const int code = app->exec();
    std::printf("loop ended %d\n", code);
    std::fflush(stdout);
    SpectrometerApp::sStepHook = RunProgramStep;
    app->Shutdown();
    SpectrometerApp::sStepHook = nullptr;
    MainWindow::sShowConnectionWarning = nullptr;
    SpectrometerSaveWarningBox::sShow = nullptr;
    EXPECT_EQ(code, 0);
}
