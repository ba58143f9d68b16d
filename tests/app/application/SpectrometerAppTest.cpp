/*
 * Tests the application object at three levels. Pure helpers such as version parsing, command-line
 * parsing and style sheet editing are called directly with tables of cases. Start-up and shutdown
 * run inside the test process with a step hook that decides by name which steps really happen. The
 * built programs are started as child processes, mostly from embedded Python scripts whose printed
 * lines are compared with expected text. The in-process tests share one application object, the
 * static step hook and the static locale settings, so a test that changes one of them puts it back
 * before the next test runs.
 */
#include "app/shell/SpectrometerApp.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "app/document/SpectrometerDocumentManager.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "data/core/ZNumberedObjectID.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/locale/ZSystemLocaleProvider.h"
#include "base/module/ZModuleInstance.h"
#include "base/strings/QStringHelper.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Edits the sheet compiled into the Qt resources and returns the text without applying it. The
// open is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failed open the edit still runs, on a stream that yields nothing.
QString StyleSheetFor(double factor, bool rightToLeft) {
    QFile file(QStringLiteral(":/Resources/SpectrometerStyleSheet.css"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    // Without a codec, QTextStream decodes with the one of the current locale, and the result
    // could differ between machines.
    in.setCodec("UTF-8");
    return SpectrometerApp::EditStyleSheet(in, factor, rightToLeft);
}

// The line of the sheet that follows the first line containing `selector`, holding `key`.
QString LineAfter(const QString &sheet, const QString &selector, const QString &key) {
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    // Once set, the flag stays set to the end of the sheet. The search does not stop at the
    // closing brace, so a rule without the key would yield the line of a later rule.
    bool inside = false;
    for (const QString &line : lines) {
        if (line.contains(selector))
            inside = true;
        // The selector's own line is tested too, so a rule written on a single line is found.
        if (inside && line.contains(key))
            return line.trimmed();
    }
    // Nothing found gives a null string, which differs from each non-empty size the callers
    // expect, so a rule missing from the sheet fails the comparison.
    return QString();
}

}  // namespace

// Parsing fills four numbers from left to right and formatting writes four back, so the two are
// inverse only for texts that already have four parts.
TEST(SpectrometerApp, Versions) {
    struct Case {
        const char *text;
        SpectrometerApp::VersionInfo version;
        const char *full;
    };
    const Case cases[] = {{"2.4.0.5", {2, 4, 0, 5}, "2.4.0.5"}, {"2.4.0", {2, 4, 0, 0}, "2.4.0.0"},
                          {"3", {3, 0, 0, 0}, "3.0.0.0"},       {"", {0, 0, 0, 0}, "0.0.0.0"},
                          {"1..7", {1, 0, 7, 0}, "1.0.7.0"},    {"0.1.0", {0, 1, 0, 0}, "0.1.0.0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpectrometerApp::ParseVersion(QString::fromLatin1(c.text)), c.version);
        EXPECT_EQ(SpectrometerApp::FormatFullVersion(c.version), QString::fromLatin1(c.full));
    }
    // The short form has three parts. This literal is tied to the program's version and has to
    // change together with it.
    EXPECT_EQ(SpectrometerApp::GetVersionString(), QStringLiteral("2.4.0"));
    // The test process runs on a SpectrometerApp as its Qt application object, which is why later
    // tests can use Instance() without creating one.
    EXPECT_EQ(SpectrometerApp::Instance(), qApp);
}

TEST(SpectrometerApp, CommandLine) {
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("A.PR"));
    const QString b = folder.filePath(QStringLiteral("B.pr"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. The
    // files must exist because the parser treats a path that is missing differently from one that
    // is there.
    for (const QString &path : {a, b})
        QFile(path).open(QIODevice::WriteOnly);
    // A folder with a document's extension passes the parser like a file; turning it down is left
    // to the later opening.
    QDir(folder.path()).mkdir(QStringLiteral("sub.pr"));
    struct Case {
        const char *name;
        QStringList arguments;
        bool ids;
        QString language, file;
    };
    const QString program = QStringLiteral("/opt/prismalytica/bin/Prismalytica");
    // The first argument is the program path. A language code needs exactly three letters after
    // "lang-", so "lang-en" and "lang-enux" yield nothing. The text before "lang-" does not matter
    // ("xlang-fra" gives "fra"), whereas "-open:" must start its argument, in upper or lower case.
    // "StringID" is matched with its exact case.
    const Case cases[] = {
        {"lang-enu", {program, "lang-enu"}, false, "enu", ""},
        {"lang-en and lang-enux ignored", {program, "lang-en", "lang-enux"}, false, "", ""},
        {"the last lang- counts", {program, "xlang-fra"}, false, "fra", ""},
        {"stringid ignored", {program, "stringid"}, false, "", ""},
        {"StringID", {program, "StringID"}, true, "", ""},
        {"-open: any case", {program, "-open:" + a}, false, "", a},
        {"-OPEN:", {program, "-OPEN:" + b}, false, "", b},
        {"-Open: not at the start", {program, "x-open:" + a}, false, "", ""},
        {"missing file", {program, folder.filePath(QStringLiteral("missing.pr"))}, false, "", ""},
        {"a folder is opened, and refused there", {program, folder.path() + "/sub.pr"}, false, "", folder.path() + "/sub.pr"},
        {"two documents: the last wins", {program, a, "-Open:" + b}, false, "", b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpectrometerApp::CommandLine line = SpectrometerApp::ParseCommandLine(c.arguments);
        EXPECT_EQ(line.showStringIDs, c.ids);
        // QString treats null and empty as equal, so the empty expectations hold whether the
        // parser leaves the field unset or assigns an empty text.
        EXPECT_EQ(line.languageCode, c.language);
        EXPECT_EQ(line.fileToOpen, c.file);
    }
    // What is ignored is named, so that start-up can log it.
    const SpectrometerApp::CommandLine line = SpectrometerApp::ParseCommandLine(
        {program, folder.filePath(QStringLiteral("missing.pr")), folder.filePath(QStringLiteral("notes.pr.txt"))});
    // The list keeps the order of the arguments; neither of the two files was created in the
    // folder.
    EXPECT_EQ(line.ignoredFiles, QStringList({folder.filePath(QStringLiteral("missing.pr")),
                                              folder.filePath(QStringLiteral("notes.pr.txt"))}));
}

TEST(SpectrometerApp, StyleSheetSizesByLanguage) {
    // Three languages get the larger factor. Any other code tried here, the empty one included,
    // falls back to 1.333.
    EXPECT_DOUBLE_EQ(SpectrometerApp::StyleSheetFontFactor(QStringLiteral("jpn")), 1.5);
    EXPECT_DOUBLE_EQ(SpectrometerApp::StyleSheetFontFactor(QStringLiteral("chs")), 1.5);
    EXPECT_DOUBLE_EQ(SpectrometerApp::StyleSheetFontFactor(QStringLiteral("tha")), 1.5);
    for (const char *other : {"enu", "kor", "arx", ""})
        EXPECT_DOUBLE_EQ(SpectrometerApp::StyleSheetFontFactor(QString::fromLatin1(other)), 1.333) << other;

    struct Case {
        const char *language;
        double factor;
        bool rightToLeft;
        const char *twelve, *eighteen, *ten, *menu, *menuItem;
    };
    // Sizes are the base times the factor, cut down and not rounded: 12 * 1.333 = 15.996 gives 15,
    // 18 * 1.333 = 23.994 gives 23 and 10 * 1.333 = 13.33 gives 13. With 1.5 the same bases give
    // 18, 27 and 15.
    const Case cases[] = {
        {"jpn", 1.5, false, "font-size:18px;", "font-size:27px;", "font-size:15px;", "font-size:18px;", "font-size:18px;"},
        {"enu", 1.333, false, "font-size:15px;", "font-size:23px;", "font-size:13px;", "font-size:15px;", "font-size:15px;"},
        {"kor", 1.333, false, "font-size:15px;", "font-size:23px;", "font-size:13px;", "font-size:15px;", "font-size:15px;"},
        {"arx", 1.333, true, "font-size:15px;", "font-size:23px;", "font-size:13px;", "font-size:15px;", "font-size:15px;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        const QString sheet = StyleSheetFor(c.factor, c.rightToLeft);
        EXPECT_EQ(LineAfter(sheet, "QToolButton#MainToolBarTool", "font-size"), c.twelve);
        EXPECT_EQ(LineAfter(sheet, "QLabel#SolutionNameLabel", "font-size"), c.eighteen);
        EXPECT_EQ(LineAfter(sheet, "QLabel#PageSliderToolHintLabel", "font-size"), c.ten);
        // The brace belongs to the search text: "QMenu" alone would also match the "QMenu::item"
        // rule or any other line that mentions the name.
        EXPECT_EQ(LineAfter(sheet, "QMenu {", "font-size"), c.menu);
        EXPECT_EQ(LineAfter(sheet, "QMenu::item {", "font-size"), c.menuItem);
        // Only the value after "font-size:" changes.
        EXPECT_TRUE(LineAfter(sheet, "QLabel#SliderNumberDisplay", "font-size").endsWith(QLatin1String("width:120px;")));
        // Left to right, the marker and the right padding stay as they are. Right to left, the
        // marker is gone and the 50px padding is on the left side, so exactly one of the two
        // paddings is present in either direction.
        EXPECT_EQ(sheet.contains(QLatin1String("PAD_FIX")), !c.rightToLeft);
        EXPECT_EQ(sheet.contains(QLatin1String("padding-right:50px;")), !c.rightToLeft);
        EXPECT_EQ(sheet.contains(QLatin1String("padding-left:50px;")), c.rightToLeft);
    }
}

// Feeds the editor short sheets held in memory, which is possible because it takes a stream and
// not a file name.
TEST(SpectrometerApp, StyleSheetEdgeCases) {
    struct Case {
        const char *name;
        const char *in;
        double factor;
        bool rightToLeft;
        const char *out;
    };
    // The output ends with a newline even where the input does not. A size without a number is
    // left alone. From the first line that mentions QMenu, the size no longer depends on the
    // number found: 30pt with factor 1.5 becomes 12 * 1.5 = 18pt and not 45pt, and the rule for
    // "d" after it gets 18pt as well.
    const Case cases[] = {
        {"marker on the last line", "a { font-size:10px; }\n/* PAD_FIX */", 1.333, true, "a { font-size:13px; }\n"},
        {"marker kept left to right", "/* PAD_FIX */\nb { padding-right:5px; }", 1.333, false,
         "/* PAD_FIX */\nb { padding-right:5px; }\n"},
        {"no number", "c { font-size: large; }", 1.5, false, "c { font-size: large; }\n"},
        {"menu from its first mention", "QMenu { font-size:30pt; }\nd { font-size:30pt; }", 1.5, false,
         "QMenu { font-size:18pt; }\nd { font-size:18pt; }\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QString::fromLatin1(c.in);
        QTextStream in(&text);
        EXPECT_EQ(SpectrometerApp::EditStyleSheet(in, c.factor, c.rightToLeft), QString::fromLatin1(c.out));
    }
}

// Qt's own style engine applies the edited sheet: a widget named as in the sheet gets the size.
TEST(SpectrometerAppStartup, OrdersAndAppliedSizes) {
    QStringList log;
    // The hook receives the name of each step, and its answer decides whether the step really
    // runs. Returning false throughout records the complete sequence without starting hardware,
    // repository or windows.
    SpectrometerApp::sStepHook = [&log](const QString &step) {
        log << step;
        return false;  // a fake in place of the service
    };
    SpectrometerApp *app = SpectrometerApp::Instance();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->Initialize(), 0);
    // Copied and then cleared because the same hook goes on to record the shutdown into the same
    // list.
    const QStringList started = log;
    log.clear();
    app->Shutdown();
    const QStringList stopped = log;
    // The lambda holds a reference to the local list, so it must not stay installed after this
    // function returns.
    SpectrometerApp::sStepHook = nullptr;
    const QStringList startOrder = {
        "AdoptGuiThread", "ReadLanguageSetting", "ZLocaleSettings::Initialize", "DetermineScaleFactor", "LoadStyleSheet",
        "SetApplicationFont", "ZUndoStack::InitInstance", "setApplicationVersion",
        "SpectrometerNameSpaceFactory::CreateInstance", "DatasheetManager::SummarizeSensors", "OrvekHardware::Start",
        "ZData::StartRepository", "ZCalcParserLib::StartCalculationManager", "ZExperimentControl::Startup",
        "LoadLanguageResources", "SetDataSelectorTexts", "CreateMainWindow", "CreateDocumentManager", "ZAppDocumentManager::Initialize",
        "ShowMainWindow"};
    // Shutdown is not the start order reversed. The main window goes first, and the document
    // manager is deleted only after the repository has stopped.
    const QStringList stopOrder = {"DeleteMainWindow", "DeleteQmlEngine", "ZExperimentControl::StopActivity",
                                   "ZExperimentControl::Shutdown", "OrvekHardware::Stop", "OrvekFirmwareMgr::ExitInstance",
                                   "ZCalcParserLib::StopCalculationManager", "ZData::StopRepository",
                                   "DeleteDocumentManager", "ZUndoStack::ExitInstance"};
    // The whole lists are compared, so a step that is added, removed, renamed or moved has to be
    // changed here too.
    EXPECT_EQ(started, startOrder);
    EXPECT_EQ(stopped, stopOrder);
    // The selectors' three texts are set by their own step alone.
    ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString.clear();
    ZDataSelectorGraphicsItem::kDefualtRunPickerString.clear();
    ZDataSelectorGraphicsItem::kDelimitedUnitFormatString.clear();
    // Only this one step runs for real. The three texts were emptied just before, so a value left
    // by an earlier run cannot satisfy the check below.
    SpectrometerApp::sStepHook = [](const QString &step) { return step == QLatin1String("SetDataSelectorTexts"); };
    app->Initialize();
    app->Shutdown();
    SpectrometerApp::sStepHook = nullptr;
    for (const QString *text : {&ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString,
                                &ZDataSelectorGraphicsItem::kDefualtRunPickerString,
                                &ZDataSelectorGraphicsItem::kDelimitedUnitFormatString})
        EXPECT_EQ(*text, QStringLiteral("!Choose!"));
    std::printf("start: %s\nstop: %s\n", qPrintable(started.join(QStringLiteral(", "))), qPrintable(stopped.join(QStringLiteral(", "))));

    struct Case {
        const char *language;
        double factor;
        int title, menu;
    };
    // The expected pixels follow from the same truncation as in the edited text: 18 * 1.333 gives
    // 23 for the title and 12 * 1.333 gives 15 for the menu, while factor 1.5 gives 27 and 18.
    for (const Case &c : {Case{"enu", 1.333, 23, 15}, Case{"jpn", 1.5, 27, 18}}) {
        SCOPED_TRACE(c.language);
        app->setStyleSheet(StyleSheetFor(c.factor, false));
        QLabel title(QStringLiteral("Solution"));
        // The sheet selects this label by object name, so the name must be set before the widget
        // is polished.
        title.setObjectName(QStringLiteral("SolutionNameLabel"));
        // Qt applies a style sheet to a widget when it is polished, normally on first show. These
        // widgets are never shown, so without this call the font would still be the default one.
        title.ensurePolished();
        QMenu menu;
        menu.ensurePolished();
        // QFontInfo reports the font actually in use, while QFont reports only what was requested.
        EXPECT_EQ(QFontInfo(title.font()).pixelSize(), c.title);
        EXPECT_EQ(QFontInfo(menu.font()).pixelSize(), c.menu);
        std::printf("%s: SolutionNameLabel %d px, QMenu %d px\n", c.language, QFontInfo(title.font()).pixelSize(),
                    QFontInfo(menu.font()).pixelSize());
    }
    // The sheet belongs to the shared application object and would otherwise style widgets of
    // later tests.
    app->setStyleSheet(QString());
}

TEST(SpectrometerApp, DocumentsWithoutAManager) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    // The remaining checks make sense only while no document manager exists, so a leftover one
    // from another test ends this test here.
    ASSERT_EQ(app->GetDocumentManager(), nullptr);
    EXPECT_FALSE(app->OpenDocument(QStringLiteral("/tmp/x.pr")));
    EXPECT_FALSE(app->SaveDocument(QStringLiteral("/tmp/x.pr")));
    // There is no result to check; the call only has to return without a manager to work on.
    app->NewDocument();
    EXPECT_FALSE(app->IsOpeningDocument());
    EXPECT_EQ(app->GetPageOwner(), nullptr);
    EXPECT_EQ(app->GetMainWindow(), nullptr);
}

// Only the document manager's own steps run: a file that is no document shows the error box and
// leaves no current path; a save then writes the document.
TEST(SpectrometerApp, OpenAndSaveThroughTheManager) {
    StagingEnvironment environment(QStringLiteral("AppTest"));
    MessageCapture quiet;
    SpectrometerApp *app = SpectrometerApp::Instance();
    // Admits the creation, initialisation and deletion of the document manager and skips the other
    // steps, so no main window exists while documents are opened and saved.
    SpectrometerApp::sStepHook = [](const QString &step) {
        return step == QLatin1String("CreateDocumentManager") || step == QLatin1String("ZAppDocumentManager::Initialize") ||
               step == QLatin1String("DeleteDocumentManager");
    };
    app->Initialize();
    ASSERT_NE(app->GetDocumentManager(), nullptr);
    const QString broken = environment.File(QStringLiteral("broken.pr"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive");
    file.close();
    QString boxTitle;
    // Answers the box once it is up, however long the opening takes to show it.
    QTimer answer;
    // The error box is modal and holds OpenDocument in its own event loop, so code after that call
    // cannot close it. The timer keeps firing inside that loop, looks for the box every 20 ms,
    // notes its title and ends it; without this the test would wait forever.
    QObject::connect(&answer, &QTimer::timeout, app, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxTitle = box->windowTitle();
            box->done(QMessageBox::Ok);
            answer.stop();
        }
    });
    answer.start(20);
    EXPECT_FALSE(app->OpenDocument(broken));
    // Needed when no box came up: the timer would otherwise go on ticking and could answer a later
    // one.
    answer.stop();
    // The title is filled only by the timer's handler, so a non-empty one proves that the box was
    // shown.
    EXPECT_FALSE(boxTitle.isEmpty());
    EXPECT_TRUE(app->GetDocumentManager()->GetCurrentFilePath().isEmpty());
    const QString saved = environment.File(QStringLiteral("saved.pr"));
    // Saving right after the failed opening also shows that the manager is still usable, and a
    // successful save is what sets the current path.
    EXPECT_TRUE(app->SaveDocument(saved));
    EXPECT_EQ(app->GetDocumentManager()->GetCurrentFilePath(), saved);
    EXPECT_TRUE(QFileInfo(saved).size() > 0);
    // The hook is still installed here because it lets the manager's deletion run and holds back
    // the other stop steps.
    app->Shutdown();
    SpectrometerApp::sStepHook = nullptr;
    EXPECT_EQ(app->GetDocumentManager(), nullptr);
}

// The program itself, run offscreen under prlimit: Python reads its soft open-file limit from
// /proc while it runs (raised to the hard limit, at most 10240) and the first line of its log.
TEST(SpectrometerAppProgram, OpenFileLimitAndFirstLogLine) {
    // The path is relative to the folder of the test binary, so it depends on the layout of the
    // build tree.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/Prismalytica");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    // The scripts point the XDG data and config folders below this one, so the started program
    // does not touch the user's own log and settings.
    QTemporaryDir home;
    // For each hard limit the script polls the log for up to 600 * 0.1 = 60 seconds, until a late
    // start-up line shows that the limit has been set. In /proc the line "Max open files 4096 4096
    // files" splits into words whose index 3 is the soft limit. prlimit replaces itself with the
    // program, so the child's process ID is the program's own. The log is deleted after each run,
    // or the second poll would match the first run's text.
    const QString script = QStringLiteral(R"(
import os, resource, signal, subprocess, sys, time
program, home = sys.argv[1], sys.argv[2]
# A hard limit can only be lowered here: 65536 where the machine allows it, else its own.
ceiling = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
large = 65536 if ceiling == resource.RLIM_INFINITY else min(65536, ceiling)
log = os.path.join(home, 'data', 'ORVEK scientific', 'Prismalytica', 'Prismalytica.log')
out = []
for hard in (4096, large):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', XDG_DATA_HOME=home + '/data',
               XDG_CONFIG_HOME=home + '/config', ASAN_OPTIONS='detect_leaks=0')
    # prlimit sets the limits and then runs the program in its own process.
    p = subprocess.Popen(['prlimit', '--nofile=1024:%d' % hard, program], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    soft = None
    for _ in range(600):
        time.sleep(0.1)
        if os.path.exists(log) and 'Plug-in folder' in open(log, errors='replace').read():
            for line in open('/proc/%d/limits' % p.pid):
                if line.startswith('Max open files'):
                    soft = int(line.split()[3])
            break
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=60)
    first = open(log, errors='replace').readline()
    expected = min(hard, 10240)
    out.append('%s:%d:%d' % (soft, soft == expected, first.startswith('Debug: ORVEK Spectrometer Application Started ')))
    os.remove(log)
print(' '.join(out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {program, home.path()})) << out.constData();
    const QList<QByteArray> runs = out.trimmed().split(' ');
    ASSERT_EQ(runs.size(), 2) << out.constData();
    // A hard limit of 4096 lies below the cap, so min(4096, 10240) = 4096 is expected; the two
    // ones mean that the limit and the first log line were right.
    EXPECT_EQ(runs[0], QByteArray("4096:1:1"));
    // The second hard limit depends on the machine, so only the flags are compared. With 65536 the
    // whole entry would read "10240:1:1".
    EXPECT_TRUE(runs[1].endsWith(":1:1")) << runs[1].constData();
    std::printf("soft open-file limits: %s\n", out.trimmed().constData());
}

// The signals that end a session (SIGTERM at logout, SIGINT, SIGHUP) end the program as its Quit
// does: exit code 0 and its staging folder gone. At its start the program removes the staging
// folders of runs that no longer exist and keeps a running one's, keeps the previous log as ".1" in
// the one maker's folder, and logs a document named on the command line that does not exist.
TEST(SpectrometerAppProgram, QuitSignalsStagingFoldersAndLogs) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/Prismalytica");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir home;
    // The script plants an old log and two staging folders before the start. One carries the
    // process ID of a finished and reaped child, the other that of the Python process itself,
    // which is alive throughout. The program's own folder, named after its process ID, serves as
    // the sign that it has started; only then is the signal sent. An early exit shows as
    // "not-started", and a program that ignores the signal is killed after 300 seconds and
    // reported as "hung".
    const QString script = QStringLiteral(R"(
import os, signal, subprocess, sys, time
program, home = sys.argv[1], sys.argv[2]
data = os.path.join(home, 'data')
maker = os.path.join(data, 'ORVEK scientific')
log = os.path.join(maker, 'Prismalytica', 'Prismalytica.log')
staging = os.path.join(maker, 'Prismalytica', 'Prismalytica')
missing = os.path.join(home, 'missing.pr')
def ended_pid():
    p = subprocess.Popen(['true'])
    p.wait()
    return p.pid
for name in sys.argv[3:]:
    ended = os.path.join(staging, 'Prismalytica_%d' % ended_pid())
    running = os.path.join(staging, 'Prismalytica_%d' % os.getpid())
    for folder in (ended, running):
        os.makedirs(os.path.join(folder, 'data'), exist_ok=True)
    with open(log, 'w') as f:
        f.write('the run before\n')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', XDG_DATA_HOME=data,
               XDG_CONFIG_HOME=os.path.join(home, 'config'), ASAN_OPTIONS='detect_leaks=0')
    p = subprocess.Popen([program, missing], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    own = os.path.join(staging, 'Prismalytica_%d' % p.pid)
    started = False
    # Ceilings, not guesses: a start and an exit under the sanitizers take many seconds on a
    # machine loaded to several times its cores (an exit took over 25 s after its cleanup).
    deadline = time.monotonic() + 300
    # Its own staging folder appears once it has started; between looks, wait on the program itself,
    # which ends the wait at once if it exits.
    while time.monotonic() < deadline:
        if os.path.isdir(own):
            started = True
            break
        try:
            p.wait(timeout=0.05)
            break
        except subprocess.TimeoutExpired:
            pass
    p.send_signal(getattr(signal, name))
    try:
        code = p.wait(timeout=300)
    except subprocess.TimeoutExpired:
        p.kill()
        code = 'hung'
    text = open(log, errors='replace').read()
    previous = open(log + '.1', errors='replace').read()
    print(name, 'started' if started else 'not-started', 'exit', code,
          'own-gone' if not os.path.exists(own) else 'own-left',
          'ended-gone' if not os.path.exists(ended) else 'ended-left',
          'running-kept' if os.path.isdir(running) else 'running-gone',
          'previous-kept' if previous == 'the run before\n' else 'previous-lost',
          'missing-logged' if missing in text and 'does not exist' in text else 'missing-silent',
          'signal-logged' if 'quit requested by signal %d' % getattr(signal, name) in text else 'signal-silent')
print('vendor folders:', ' '.join(sorted(os.listdir(data))))
)");
    // One start per signal: each may take a while on a busy machine under the sanitizers.
    for (const char *name : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {program, home.path(), QString::fromLatin1(name)})) << name << out.constData();
        std::printf("%s", out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        // One line for the single signal passed in and one for the folder listing.
        ASSERT_EQ(lines.size(), 2) << out.constData();
        EXPECT_EQ(lines.value(0), QByteArray(name) + " started exit 0 own-gone ended-gone running-kept previous-kept "
                                                     "missing-logged signal-logged");
        // Exactly one folder may appear below the data folder, so log and staging folders share
        // it.
        EXPECT_EQ(lines.value(1), QByteArray("vendor folders: ORVEK scientific"));
    }
}

// The demo tool as the README has users run it, built with the sanitizers: with the leak checker on
// (suppressing only what the libraries we do not build keep), it writes the document and ends 0,
// and so does its open of what it wrote; Python's zipfile finds every entry whole.
TEST(SpectrometerAppProgram, DemoToolEndsCleanly) {
    QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("demo.pr"));
    // Starts from the inherited environment because setProcessEnvironment replaces the child's
    // whole environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // insert overwrites the variable, so the inherited options are read and put in front. The
    // sanitizer reads them from left to right, so the leak setting at the end wins over an earlier
    // one.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(" detect_leaks=1"));
    // Switching off print_suppressions keeps the list of matched suppressions out of standard
    // error, which is searched for a leak report below.
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=%1 print_suppressions=0")
                                                           .arg(PrismTest::SourcePath(QStringLiteral("/tests/lsan.supp"))));
    // The order matters: "open" reads the document that "demo" has just written.
    for (const char *command : {"demo", "open"}) {
        SCOPED_TRACE(command);
        QProcess prdoc;
        prdoc.setProcessEnvironment(environment);
        prdoc.start(PrismTest::PrdocPath(), {QString::fromLatin1(command), document});
        // A ceiling, not a guess: the recording takes half a minute under the sanitizers on a
        // quiet machine.
        ASSERT_TRUE(prdoc.waitForFinished(600000));
        const QByteArray said = prdoc.readAllStandardOutput(), errors = prdoc.readAllStandardError();
        std::printf("prdoc %s: exit %d\n%s", command, prdoc.exitCode(), said.constData());
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        EXPECT_EQ(prdoc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(prdoc.exitCode(), 0) << errors.constData();
        EXPECT_FALSE(errors.contains("LeakSanitizer")) << errors.constData();
        // Building a std::string makes this a comparison of text; two plain char pointers would be
        // compared by address.
        EXPECT_TRUE(said.contains(command == std::string("demo") ? "saved " : "opened ")) << said.constData();
    }
    QByteArray out;
    // testzip returns None when each entry matches its checksum, so the three values mean whole
    // entries, a main.xml and more than 100 entries under data/.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    print(z.testzip(), 'main.xml' in names, sum(n.startswith('data/') for n in names) > 100)
)"),
                          &out, {document}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("None True True"));
}

namespace {

// The test tables (dex, arx) as the language resources, settings in a temporary folder.
class LanguageTables {
public:
    // The old resource path is saved before it is replaced, so that the destructor can put it
    // back.
    LanguageTables() : mEnvironment(QStringLiteral("Prismalytica")) {
        mResourcePath = ZModuleInstance::GetResourcePath();
        ZModuleInstance::SetResourcePath(QDir(PrismTest::TestDataPath(QString())));
    }
    // Undoes the process-wide changes that the language tests make: resource path, locale
    // provider, layout direction and font. The application's style sheet is not among them; a test
    // that sets one clears it itself.
    ~LanguageTables() {
        ZModuleInstance::SetResourcePath(mResourcePath);
        ZLocaleSettings::sLocaleSettingsInstance.SetSystemLocaleProvider(std::make_unique<ZSystemLocaleProvider>());
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QApplication::setFont(mFont);
    }

private:
    StagingEnvironment mEnvironment;
    QDir mResourcePath;
    // Member initialisers run before the constructor's body and before the test switches
    // languages, so this holds the font as it was.
    QFont mFont = QApplication::font();
};

// A system whose locale writes Arabic-Indic digits.
class ArabicSystem : public ZSystemLocaleProvider {
public:
    // An empty list offers no language from the system; the test names its language itself and
    // takes only the digits from this provider.
    QStringList GetPreferredLanguages() const override { return {}; }
    QLocale GetSystemLocale() const override { return QLocale(QLocale::Arabic, QLocale::Egypt); }
};

}  // namespace

// Started in "dex", the namespace names come from that table; "arx" lays out right to left with
// DejaVu Sans without kerning and edits the applied sheet.
TEST(SpectrometerAppLanguage, StartsInTheLanguageOfItsTable) {
    LanguageTables tables;
    MessageCapture quiet;
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerNameSpaceFactory::CreateInstance();
    ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;

    locale.Initialize(QStringLiteral("dex"), true);
    ASSERT_EQ(locale.GetApplicationLanguageAbbreviation(), QStringLiteral("dex"));
    app->LoadLanguageResources();
    // The raw table entry still has its placeholder; the names below show it filled in, where
    // number 3 turns "Lauf #%1" into "Lauf #3".
    EXPECT_EQ(ZResourceManager::sInstance.LoadStringResource(10008), QStringLiteral("Lauf #%1"));
    const Namespaces::ZNamespaceFactory *factory = Namespaces::ZNamespaceFactory::Instance();
    EXPECT_EQ(factory->GetDefaultName(Namespaces::ZNumberedObjectID::FromValue(QStringLiteral("Run"), 3)), QStringLiteral("Lauf #3"));
    // The two escapes are the UTF-8 bytes of "ö". The second one ends by itself because the "s"
    // after it is not a hexadecimal digit.
    EXPECT_EQ(factory->GetDefaultName(Namespaces::ZNumberedObjectID::FromValue(QStringLiteral("SolutionRun"), 2)),
              QString::fromUtf8("L\xc3\xb6sung #2"));
    EXPECT_EQ(QStringHelper::mNameUnitsFormat, QStringLiteral("%1 (%2)"));

    // Initialising the locale again switches the language within the same process, and the font
    // and sheet are then set by calling their steps directly.
    locale.Initialize(QStringLiteral("arx"), true);
    ASSERT_TRUE(locale.GetApplicationUsesRightToLeftLayout());
    app->SetApplicationFont();
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(QApplication::font().kerning());
    app->LoadStyleSheet();
    EXPECT_FALSE(app->styleSheet().contains(QLatin1String("PAD_FIX")));
    EXPECT_TRUE(app->styleSheet().contains(QLatin1String("padding-left:50px;")));
    // The fixture does not reset the sheet, so the right-to-left one would stay on the shared
    // application object.
    app->setStyleSheet(QString());
}

// With a system that writes Arabic-Indic digits, four titles get them; Python's unicodedata names them.
TEST(SpectrometerAppLanguage, LocalisedDigits) {
    LanguageTables tables;
    SpectrometerApp *app = SpectrometerApp::Instance();
    ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // Replaces the test tables that the fixture has just selected with the built-in resources; the
    // fixture still restores the path from before both.
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    locale.Initialize(QStringLiteral("enu"), true);
    ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
    EXPECT_EQ(app->LoadLocalizedStringResource(11063), QStringLiteral("Fluorescence (405 nm)"));  // European digits

    locale.SetSystemLocaleProvider(std::make_unique<ArabicSystem>());
    // The language stays English, so only the digits may differ from the first reading. The
    // provider is exchanged first and the locale initialised again after it, because the numerals
    // are checked against the new system right below.
    locale.Initialize(QStringLiteral("enu"), true);
    ASSERT_FALSE(locale.GetApplicationUsesEuropeanNumerals());
    QStringList texts;
    // The last ID is the control: its text has no digits and must come back unchanged.
    for (unsigned id : {11063u, 11064u, 11067u, 11068u, 11062u})
        texts << app->LoadLocalizedStringResource(id);
    EXPECT_EQ(texts[4], QStringLiteral("Absorbance/Transmittance"));
    QByteArray out;
    // The script names only the non-ASCII characters, so the localised "405" prints as the names
    // for four, zero and five, and a digit left in European form would be missing from the line.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, unicodedata
for text in sys.argv[1:5]:
    print(' '.join(unicodedata.name(c) for c in text if not c.isascii()))
)"), &out, texts.mid(0, 4))) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    const QByteArray four = "ARABIC-INDIC DIGIT FOUR ARABIC-INDIC DIGIT ZERO ARABIC-INDIC DIGIT FIVE";
    const QByteArray five = "ARABIC-INDIC DIGIT FIVE ARABIC-INDIC DIGIT ZERO ARABIC-INDIC DIGIT ZERO";
    EXPECT_EQ(lines[0], four);  // 11063
    EXPECT_EQ(lines[1], five);  // 11064
    EXPECT_EQ(lines[2], five);  // 11067
    EXPECT_EQ(lines[3], four);  // 11068
    // The words around the number stay as they were.
    EXPECT_TRUE(texts[0].startsWith(QLatin1String("Fluorescence (")));
}

// Without a display the program says so in one line on standard error, names the headless way to
// run it and exits with a code of its own, not a Qt abort (the offscreen runs above need none).
TEST(SpectrometerAppProgram, NoDisplayIsOneLineAndAnExitCode) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/Prismalytica");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir home;
    QByteArray out;
    // Removes the display and platform variables and then tries three starts: nothing set, the xcb
    // plugin demanded, and an empty DISPLAY. A start that hangs for 60 seconds raises an exception
    // in Python, so the expected output does not appear.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import os, subprocess, sys
program, home = sys.argv[1], sys.argv[2]
base = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
base.update(XDG_DATA_HOME=home + '/data', XDG_CONFIG_HOME=home + '/config', ASAN_OPTIONS='detect_leaks=0')
for extra in ({}, {'QT_QPA_PLATFORM': 'xcb'}, {'DISPLAY': ''}):
    p = subprocess.run([program], env=dict(base, **extra), capture_output=True, timeout=60)
    lines = p.stderr.decode().splitlines()
    print(p.returncode, len(lines), 'xvfb-run ./run.sh' in p.stderr.decode(), len(p.stdout))
)"), &out, {program, home.path()})) << out.constData();
    // Each start must give exit code 3, one line on standard error with the hint, and nothing on
    // standard output. The output is compared untrimmed, so an extra line would fail too.
    EXPECT_EQ(out, QByteArray("3 1 True 0\n3 1 True 0\n3 1 True 0\n"));
}
