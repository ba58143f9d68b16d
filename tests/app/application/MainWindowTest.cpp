#include "app/shell/MainWindow.h"

#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerDataSelector.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerSnapshotDialog.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZSnapshotManager.h"
#include "gui/foundation/ZToolButton.h"

#include "firmware/OrvekFirmwareEventArgs.h"
#include "firmware/OrvekFirmwareMgr.h"

#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"
#include "data/core/ZNumberedObjectID.h"

#include "app/shell/FakePageDisplay.h"
#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"
#include "app/dialogs/DialogTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPropertyAnimation>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Every start-up step but the style sheet and the fonts, and the window with them.
bool RunWindowStep(const QString &step) {
    static bool adopted = false;
    if (step == QLatin1String("AdoptGuiThread")) {
        const bool first = !adopted;
        adopted = true;
        return first;
    }
    return step != QLatin1String("LoadStyleSheet") && step != QLatin1String("SetApplicationFont") &&
           step != QLatin1String("DeleteQmlEngine");
}

// A page or one tab of a page, as far as the page manager drives it: it logs what it is told
// into one shared log and answers what the test sets.
class FakePage : public QWidget, public ISpectrometerPage {
public:
    FakePage(int page, int tab, QStringList &log, QWidget *parent, bool tabbed = false)
        : QWidget(parent), mPage(page), mTab(tab), mLog(log) {
        if (!tabbed)
            return;
        auto *layout = new QVBoxLayout(this);
        mTabs = new QTabWidget(this);
        layout->addWidget(mTabs);
        for (int t = 0; t <= 2; ++t) {
            auto *tabPage = new FakePage(page, t, log, nullptr);
            mTabPages[t] = tabPage;
            mTabs->addTab(tabPage, QString::number(t));
        }
    }
    QString Name() const { return QStringLiteral("(%1,%2)").arg(mPage).arg(mTab); }
    void Log(const QString &what) { mLog << Name() + QLatin1Char(' ') + what; }

    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }
    void UpdateLanguage() override { Log(QStringLiteral("language")); }
    bool IsPageToolsShown() override { return mToolsShown; }
    void SetPageToolsShown(bool shown) override { mToolsShown = shown; }
    int GetDisplayToolsMask() override { return 0; }
    bool SetContentMeasurement(MeasurementType, int, const ZDataToken &, const ZDataToken &) override { return false; }
    bool SetContentSecondMeasurement(MeasurementType, int, const ZDataToken &) override { return false; }
    void SetMeasurementPair(int, int, const ZDataToken &, const ZDataToken &) override {}
    void SetMeasurementChoices(int, int, const QList<ZDataToken> &) override {}
    bool HasSolutionRuns() override { return mSolutionRun != 0; }
    bool GetSelectedRun(ZRunNumber &run) override {
        run = mSolutionRun;
        return run != 0;
    }
    bool GetSolutionRun(ZRunNumber &run) override { return GetSelectedRun(run); }
    bool GetActiveRun(ZRunNumber &run) override { return GetSelectedRun(run); }
    void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) override {
        Log(QStringLiteral("recording %1 %2 %3").arg(recording).arg(run).arg(allTabs));
    }
    void SelectSolutionRun(ZRunNumber) override {}
    void SetPendingSolutionRun(ZRunNumber run) override { Log(QStringLiteral("pending %1").arg(run)); }
    bool OnSolutionRunDeleted(ZRunNumber) override { return false; }
    void OnSourceRunDeleted(ZRunNumber) override {}
    void OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber, SpectrometerTypes::SolutionRunNumber) override {}
    void ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber) override {}
    void OnConcentrationCalculationAdded(const ZDataToken &, ZRunNumber, SpectrometerTypes::SolutionRunNumber) override {}
    void OnSolutionRunWavelengthModified(ZRunNumber) override {}
    void OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber) override {}
    void Activate(bool) override { Log(QStringLiteral("activate")); }
    void Deactivate() override {}
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override { return mDisplay; }
    ISpectrometerTable *GetSpectrometerTable() override { return nullptr; }
    bool IsTabbed() override { return mTabs != nullptr; }
    ISpectrometerPage *GetTab(int tab) override { return tab >= 0 && tab <= 2 && mTabs ? mTabPages[tab] : nullptr; }
    ISpectrometerPage *SetCurrentTab(int tab) override {
        if (!mTabs)
            return nullptr;
        mTabs->setCurrentIndex(tab);
        return GetTab(tab);
    }
    void SetTabsEnabled(int keptTab, bool all) override {
        for (int t = 0; t <= 2 && mTabs; ++t)
            mTabs->setTabEnabled(t, all || t == keptTab);
    }
    void SetFluorescenceTabsShown(bool) override {}
    void ResetRunTools() override {}
    void SavePageTools(QDomElement &element, int mask) override {
        element.setAttribute(QStringLiteral("Tools"), QString::number(mask, 16));
    }
    void OpenPageTools(const QDomElement &, int mask) override { Log(QStringLiteral("tools %1").arg(mask, 0, 16)); }
    void RestoreRun(ZRunNumber run) override {
        Log(QStringLiteral("restore %1").arg(run));
        mSolutionRun = run;
    }
    void ApplyRunSmoothingSpan(int, int, ZRunNumber) override {}
    void Clear() override {}
    void RebuildDisplay() override {}
    void AddCoordinatesTool() override {}
    bool GetExportElements(ZData::ZAlignmentMode::Enum &, int &, ZDataExportElements &) override { return false; }

    int mPage, mTab;
    QStringList &mLog;
    QTabWidget *mTabs = nullptr;
    FakePage *mTabPages[3] = {nullptr, nullptr, nullptr};
    bool mToolsShown = true;
    ZRunNumber mSolutionRun = 0;
    ISpectrometerPageDisplayContainer *mDisplay = nullptr;  // looks only
};

// A page display whose main graph has only its dependent measurement selector.
class SelectorDisplay : public FakePageDisplay {
public:
    ZDataSelectorGraphicsItem *GetDependentAxisSelector() override { return &mSelector; }
    SpectrometerDataSelector mSelector{nullptr, ZDataSelectorGraphicsItem::NoCategory};
};

// The running application with its window, document manager and services; fake pages in the stack.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerPageManager::sPageFactory = [this](int kind, QWidget *parent) {
            auto *page = new FakePage(kind, kind == 0 ? 3 : 0, mLog, parent, kind != 0);
            mPages[kind] = page;
            return page;
        };
        // No device here: every connection check would open the warning.
        MainWindow::sShowConnectionWarning = [this](bool choose, const QString &message) {
            mWarnings << QStringLiteral("%1 %2").arg(choose).arg(message);
            return -1;
        };
        SpectrometerApp::sStepHook = RunWindowStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        ASSERT_NE(Window(), nullptr);
    }
    void TearDown() override {
        MessageCapture quiet;
        SpectrometerApp::sStepHook = RunWindowStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        SpectrometerPageManager::sPageFactory = nullptr;
        MainWindow::sShowConnectionWarning = nullptr;
        MainWindow::sChooseFile = nullptr;
        SpectrometerSaveWarningBox::sShow = nullptr;
        SpectrometerPageWarningBox::sShow = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    static MainWindow *Window() { return qobject_cast<MainWindow *>(App()->GetMainWindow()); }
    static QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }

    StagingEnvironment mEnvironment{QStringLiteral("Prismalytica")};
    QString mCommonResources;
    QStringList mLog;
    QStringList mWarnings;
    FakePage *mPages[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The window a user sees at start: pages between the two bars, Analyze Light shown and checked.
TEST_F(MainWindowTest, StartsOnAnalyzeLight) {
    MainWindow *window = Window();
    EXPECT_EQ(IWorkspace::sInstance, window);
    EXPECT_EQ(App()->GetController(), window->GetController());
    EXPECT_EQ(App()->GetPageOwner(), window->GetPageOwner());
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->GetPageManager()->currentIndex(), 0);
    EXPECT_TRUE(window->GetMainTools()->GetPageButton(0)->isChecked());
    EXPECT_TRUE(window->GetMainTools()->GetWarningButton()->isVisibleTo(window));
    EXPECT_FALSE(window->GetMainTools()->GetConnectedButton()->isVisibleTo(window));
    EXPECT_EQ(window->windowTitle(), Text(11002));
    // The document menu holds its five commands in order.
    QStringList texts;
    for (QAction *action : window->GetMainTools()->GetDocumentActions())
        texts << action->text();
    EXPECT_EQ(texts, QStringList({"New", "Open", "Save", "Save As", "Quit"}));
}

// The save prompt: asked only for a modified experiment; Cancel stops, Discard goes on, Save goes
// on only when the save succeeds; a chosen name gets ".pr" unless it has it in any case.
TEST_F(MainWindowTest, SavePromptAndNames) {
    MessageCapture quiet;
    MainWindow *window = Window();
    // File errors come in message boxes: each is answered as it appears.
    int errorBoxes = 0;
    QTimer answerBoxes;
    QObject::connect(&answerBoxes, &QTimer::timeout, window, [&errorBoxes] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++errorBoxes;
            box->done(QMessageBox::Ok);
        }
    });
    answerBoxes.start(50);
    int asked = 0;
    int answer = -1;
    SpectrometerSaveWarningBox::sShow = [&] {
        ++asked;
        return answer;
    };
    QStringList chosen;
    QString choice;
    MainWindow::sChooseFile = [&](MainWindow::FileChoice which, QWidget *, const QString &caption, const QString &,
                                  const QString &filter) {
        chosen << QStringLiteral("%1 %2 %3").arg(which == MainWindow::FileChoice::Open ? "open" : "save", caption, filter);
        return choice;
    };
    // Unmodified: New, Open and Quit ask nothing.
    window->GetController()->ClearExperimentChanged();
    window->SlotNewExperiment();
    window->SlotOpenExperiment();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(chosen, QStringList({"open Open Experiment Prismalytica Files (*.pr)"}));

    struct Case {
        int answer;
        QString choice;
        bool goesOn;
    };
    const QString folder = mEnvironment.File(QString());
    const Case cases[] = {{-1, QString(), false}, {0, QString(), true}, {1, QString(), false},
                          {1, QStringLiteral("/nonexistent-folder/x"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        window->GetController()->SetExperimentChanged();
        answer = c.answer;
        choice = c.choice;
        EXPECT_EQ(window->AskToSave(), c.goesOn);
        EXPECT_EQ(errorBoxes, c.choice.isEmpty() ? 0 : 1);
        errorBoxes = 0;
        // Nothing saved: the experiment stays modified.
        EXPECT_TRUE(window->GetController()->IsExperimentChanged());
    }

    struct Name {
        const char *chosen;
        const char *saved;
    };
    for (const Name &n : {Name{"a", "a.pr"}, Name{"b.PR", "b.PR"}}) {
        choice = folder + QString::fromLatin1(n.chosen);
        EXPECT_TRUE(window->SlotSaveAsExperiment());
        EXPECT_TRUE(QFileInfo::exists(folder + QString::fromLatin1(n.saved))) << n.saved;
        EXPECT_EQ(window->windowFilePath(), folder + QString::fromLatin1(n.saved));
        EXPECT_EQ(App()->GetDocumentManager()->GetCurrentFilePath(), folder + QString::fromLatin1(n.saved));
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("b.PR.pr")));
    choice.clear();
    EXPECT_FALSE(window->SlotSaveAsExperiment());

    // A failed open keeps the title and path of the experiment on screen.
    window->GetController()->ClearExperimentChanged();
    const QString before = window->windowFilePath();
    choice = folder + QStringLiteral("missing.pr");
    window->SlotOpenExperiment();
    EXPECT_EQ(window->windowFilePath(), before);

    // Closing: Cancel keeps the window; once agreed, a second close is accepted without asking.
    window->GetController()->SetExperimentChanged();
    asked = 0;
    answer = -1;
    QCloseEvent first;
    QApplication::sendEvent(window, &first);
    EXPECT_FALSE(first.isAccepted());
    answer = 0;
    QCloseEvent second;
    QApplication::sendEvent(window, &second);
    EXPECT_TRUE(second.isAccepted());
    QCloseEvent third;
    QApplication::sendEvent(window, &third);
    EXPECT_TRUE(third.isAccepted());
    EXPECT_EQ(asked, 2);
}

// Saving the workspace: Python's zipfile and ElementTree read "Controller" then "PageManager" with
// the ten pages in order; opening and saving again gives the same canonical XML.
TEST_F(MainWindowTest, WorkspaceRoundTrip) {
    MessageCapture quiet;
    MainWindow *window = Window();
    const QString first = mEnvironment.File(QStringLiteral("first.pr"));
    const QString second = mEnvironment.File(QStringLiteral("second.pr"));
    mPages[2]->mTabPages[1]->mSolutionRun = 7;
    mPages[3]->mTabPages[0]->mSolutionRun = 4;
    QString choice = first;
    MainWindow::sChooseFile = [&](MainWindow::FileChoice, QWidget *, const QString &, const QString &, const QString &) {
        return choice;
    };
    ASSERT_TRUE(window->SlotSaveAsExperiment());
    mPages[2]->mTabPages[1]->mSolutionRun = 0;
    ASSERT_TRUE(window->SlotSaveAsExperiment());  // into the same file: nothing lost by saving twice
    mPages[2]->mTabPages[1]->mSolutionRun = 7;
    ASSERT_TRUE(window->SlotSaveAsExperiment());
    window->GetController()->ClearExperimentChanged();
    window->SlotOpenExperiment();
    EXPECT_EQ(window->windowFilePath(), first);
    EXPECT_EQ(mPages[2]->mTabPages[1]->mSolutionRun, 7u);
    choice = second;
    ASSERT_TRUE(window->SlotSaveAsExperiment());

    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
def main(path):
    with zipfile.ZipFile(path) as z:
        return z.read("main.xml")
a, b = main(sys.argv[1]), main(sys.argv[2])
root = ET.fromstring(a)
ws = root.find(".//Workspace")
print([c.tag for c in ws])
pm = ws.find("PageManager")
print([(p.get("PageType"), p.get("TabType")) for p in pm.findall("Page")])
print([p.get("PageToolsShown") for p in pm.findall("Page")])
print([p.get("SolutionRunNumber") for p in pm.findall("Page")])
canon = lambda x: ET.canonicalize(ET.tostring(ET.fromstring(x).find(".//Workspace")))
print(canon(a) == canon(b))
)"), &out, {first, second}));
    const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
    std::printf("%s\n", out.constData());
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "['Controller', 'PageManager']");
    EXPECT_EQ(lines[1], "[('0', '3'), ('1', '0'), ('1', '1'), ('1', '2'), ('2', '0'), ('2', '1'), ('2', '2'), ('3', "
                        "'0'), ('3', '1'), ('3', '2')]");
    EXPECT_EQ(lines[2], "['TRUE', 'TRUE', 'TRUE', 'TRUE', None, None, None, 'TRUE', 'TRUE', 'TRUE']");
    EXPECT_EQ(lines[3], "[None, None, None, None, None, '7', None, '4', None, None]");
    EXPECT_EQ(lines[4], "True");
}

// Hostile "PageManager" elements: invalid pairs are skipped, numbers that are not numbers read 0.
TEST_F(MainWindowTest, HostilePageManagerElements) {
    SpectrometerPageManager *manager = Window()->GetPageManager();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as ET
ws = ET.Element("Workspace")
pm = ET.SubElement(ws, "PageManager", SolutionRunNumber="4294967296")
for page, tab in [("x", "0"), ("0", "0"), ("2", "3"), ("4", "0"), ("1", "x")]:
    ET.SubElement(pm, "Page", PageType=page, TabType=tab, SelectedRunNumber="5")
for run in ["-1", "x", "4294967296", "9"]:
    ET.SubElement(pm, "Page", PageType="3", TabType="1", SolutionRunNumber=run, LiveScanPos="nan,0.5")
for i in range(10000):
    ET.SubElement(pm, "Page", PageType="1", TabType="2", PageToolsShown="FALSE")
print(ET.tostring(ws).decode())
)"), &out));
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(out));
    QDomElement workspace = dom.documentElement();
    mLog.clear();
    manager->Open(workspace);
    EXPECT_EQ(manager->GetSolutionRunNumber(), 0u);
    EXPECT_EQ(mLog.filter(QStringLiteral("restore 5")), QStringList());
    EXPECT_EQ(mLog.filter(QStringLiteral("(3,1) restore")),
              QStringList({"(3,1) restore 0", "(3,1) restore 0", "(3,1) restore 0", "(3,1) restore 9"}));
    EXPECT_FALSE(mPages[1]->mTabPages[2]->mToolsShown);
    EXPECT_TRUE(mPages[1]->mTabPages[1]->mToolsShown);

    // "RefSpectrum" outside 0..9 leaves the reference-spectrum tool alone; unreadable reads as 0.
    SpectrometerDisplayTools *tools = Window()->GetDisplayTools();
    tools->SetReferenceSpectrum(3);
    ASSERT_EQ(tools->GetReferenceSpectrum(), 3);
    struct Case {
        const char *value;
        int expected;
    };
    for (const Case &c : {Case{"10", 3}, Case{"-1", 3}, Case{"x", 0}}) {
        QDomDocument single;
        QDomElement root = single.createElement(QStringLiteral("Workspace"));
        QDomElement pageManager = single.createElement(QStringLiteral("PageManager"));
        QDomElement page = single.createElement(QStringLiteral("Page"));
        page.setAttribute(QStringLiteral("PageType"), 0);
        page.setAttribute(QStringLiteral("TabType"), 3);
        page.setAttribute(QStringLiteral("RefSpectrum"), QString::fromLatin1(c.value));
        pageManager.appendChild(page);
        root.appendChild(pageManager);
        single.appendChild(root);
        manager->Open(root);
        EXPECT_EQ(tools->GetReferenceSpectrum(), c.expected) << c.value;
    }
}

// Who placed the inset, as an opened document says: a document from before the program kept it
// leaves the place to the program, which moved the inset off the data wherever it stood; only one
// that names the user holds the inset where the user put it.
TEST_F(MainWindowTest, OpenedInsetPlacedByUserOnlyWhereTheDocumentSaysSo) {
    class InsetDisplay : public FakePageDisplay {
    public:
        void SetLiveScanPosition(const QString &position) override { mLog << QStringLiteral("at ") + position; }
        void SetLiveScanPlacedByUser(bool byUser) override { mLog << QStringLiteral("by user %1").arg(byUser); }
    };
    SpectrometerPageManager *manager = Window()->GetPageManager();
    struct Case {
        const char *placedByUser;  // nullptr: no attribute
        bool expected;
    };
    for (const Case &c : {Case{nullptr, false}, Case{"TRUE", true}, Case{"FALSE", false}}) {
        InsetDisplay display;
        mPages[2]->mTabPages[0]->mDisplay = &display;
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Workspace"));
        QDomElement pageManager = document.createElement(QStringLiteral("PageManager"));
        QDomElement page = document.createElement(QStringLiteral("Page"));
        page.setAttribute(QStringLiteral("PageType"), 2);
        page.setAttribute(QStringLiteral("TabType"), 0);
        page.setAttribute(QStringLiteral("LiveScanPos"), QStringLiteral("0.6,0.2"));
        if (c.placedByUser)
            page.setAttribute(QStringLiteral("LiveScanPlacedByUser"), QString::fromLatin1(c.placedByUser));
        pageManager.appendChild(page);
        root.appendChild(pageManager);
        document.appendChild(root);
        manager->Open(root);
        mPages[2]->mTabPages[0]->mDisplay = nullptr;
        EXPECT_EQ(display.mLog.filter(QStringLiteral("at ")), QStringList({"at 0.6,0.2"}));
        EXPECT_EQ(display.mLog.filter(QStringLiteral("by user")), QStringList({QStringLiteral("by user %1").arg(c.expected)}))
            << (c.placedByUser ? c.placedByUser : "no attribute");
    }
}

// Concentration without a solution run warns 11093; the go-to-page answer shows Analyze Solution
// on the same tab. Time after tab 1 on Concentration shows tab 1 and warns 11094. Resetting the
// tabs warns nothing.
TEST_F(MainWindowTest, PageWarningsAndRememberedTab) {
    MainWindow *window = Window();
    SpectrometerPageManager *manager = window->GetPageManager();
    QStringList shown;
    int answer = 1;
    SpectrometerPageWarningBox::sShow = [&](const QString &message) {
        shown << message;
        return answer;
    };
    QSignalSpy triggered(manager, &SpectrometerPageManager::SignalPageTriggered);
    window->GetMainTools()->GetPageButton(2)->click();
    EXPECT_EQ(shown, QStringList({Text(11093)}));
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered[0][0].toInt(), 1);
    EXPECT_EQ(manager->currentIndex(), 1);
    EXPECT_TRUE(window->GetMainTools()->GetPageButton(1)->isChecked());

    shown.clear();
    answer = -1;
    mPages[2]->mTabPages[1]->mSolutionRun = 3;
    mPages[3]->mTabPages[0]->mSolutionRun = 3;  // another tab of Time has a run
    window->GetMainTools()->GetPageButton(2)->click();
    mPages[2]->mTabs->setCurrentIndex(1);
    window->GetMainTools()->GetPageButton(3)->click();
    EXPECT_EQ(manager->currentIndex(), 3);
    EXPECT_EQ(mPages[3]->mTabs->currentIndex(), 1);
    EXPECT_EQ(shown.last(), Text(11094));

    shown.clear();
    manager->ResetTabbedPages(true);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(mPages[3]->mTabs->currentIndex(), 0);
}

// Recording started reaches the shown page only, stopped reaches all four; meanwhile only the
// current tab and page button stay usable.
TEST_F(MainWindowTest, RecordingState) {
    MainWindow *window = Window();
    SpectrometerPageManager *manager = window->GetPageManager();
    SpectrometerPageWarningBox::sShow = [](const QString &) { return -1; };
    manager->SelectPageAndTab(3, 1);
    mLog.clear();
    window->SlotRecordingStarted(6);
    EXPECT_EQ(mLog, QStringList({"(3,0) recording 1 6 0"}));
    SpectrometerMainTools *tools = window->GetMainTools();
    EXPECT_FALSE(tools->GetDocumentButton()->isEnabled());
    EXPECT_FALSE(window->GetDisplayTools()->GetToolButton(SpectrometerTypes::ComparisonDisplayTool)->isEnabled());
    EXPECT_FALSE(tools->GetShareButton()->isEnabled());
    for (int page = 0; page <= 3; ++page)
        EXPECT_EQ(tools->GetPageButton(page)->isEnabled(), tools->GetPageButton(page)->isChecked()) << page;
    for (int tab = 0; tab <= 2; ++tab)
        EXPECT_EQ(mPages[3]->mTabs->isTabEnabled(tab), tab == 1) << tab;
    mLog.clear();
    window->SlotRecordingStopped(6);
    EXPECT_EQ(mLog.size(), 4);
    for (int tab = 0; tab <= 2; ++tab)
        EXPECT_TRUE(mPages[3]->mTabs->isTabEnabled(tab));
    EXPECT_TRUE(tools->GetDocumentButton()->isEnabled());
    for (int page = 0; page <= 3; ++page)
        EXPECT_TRUE(tools->GetPageButton(page)->isEnabled());
}

// The connection check: two quick requests give one check; the check waits while a document
// opens; a slide takes 250 ms and a connect during it is cut at 249 ms.
TEST_F(MainWindowTest, ConnectionChecksAndStatusSlide) {
    MainWindow *window = Window();
    QTRY_COMPARE_WITH_TIMEOUT(mWarnings.size(), 1, 30000);  // the check at start, no device
    EXPECT_TRUE(mWarnings[0].startsWith(QStringLiteral("1 ") + Text(11142) + QLatin1Char(' ') + Text(11143)));
    EXPECT_FALSE(window->IsConnectionCheckPending());
    window->SlotShowConnectionWarning();
    window->SlotShowConnectionWarning();
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsConnectionCheckPending(), 30000);
    EXPECT_EQ(mWarnings.size(), 2);

    SpectrometerMainTools *tools = window->GetMainTools();
    QSignalSpy raised(tools, &SpectrometerMainTools::SignalShowConnectionWarning);
    tools->SlotSpectrometerDisconnected(true);
    ASSERT_NE(tools->GetSlideAnimation(), nullptr);
    EXPECT_EQ(tools->GetSlideAnimation()->duration(), 250);
    // 100 ms into the slide, on the animation's own clock: no event runs before the connect.
    tools->GetSlideAnimation()->setCurrentTime(100);
    ASSERT_EQ(tools->GetSlideAnimation()->state(), QAbstractAnimation::Running);
    tools->SlotSpectrometerConnected();  // cuts the running slide short
    QTRY_COMPARE_WITH_TIMEOUT(tools->GetSlideAnimation(), static_cast<QPropertyAnimation *>(nullptr), 30000);
    // No spectrometer in fact: the warning slides back and is raised once.
    EXPECT_TRUE(tools->GetWarningButton()->isVisibleTo(window));
    EXPECT_EQ(raised.count(), 1);
}

// The firmware question lists device and file versions as Python's major.minor of the packed
// value; a percent outside 0..100 is clamped; SlotHelp opens the fixed https address.
TEST_F(MainWindowTest, FirmwarePromptsAndHelp) {
    MainWindow *window = Window();
    QStringList asked;
    SpectrometerWarningBox::sShow = [&](const QString &message) {
        asked << message;
        return 1;
    };
    OrvekFirmwareUpgradeRequestEventArgs request;
    request.mProductId = 32;
    OrvekFirmwareInfo newer;
    newer.mName = QStringLiteral("Main");
    newer.mDeviceVersion = {2, 7, 0, 0};
    newer.mFileVersion = {3, 65535, 0, 0};
    OrvekFirmwareInfo same = newer;
    same.mName = QStringLiteral("Radio");
    same.mFileVersion = same.mDeviceVersion;
    request.mFirmwareInfo.mInfos = {newer, same};
    OrvekFirmwareMgr::Instance()->UpgradeRequest.Raise(request);
    EXPECT_TRUE(request.mAccepted);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
v = [2 * 65536 + 7, 3 * 65536 + 65535]
print(f"{v[0] >> 16}.{v[0] & 0xffff} {v[1] >> 16}.{v[1] & 0xffff}")
)"), &out));
    const QStringList versions = QString::fromUtf8(out).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], Text(10079) + QStringLiteral(" --> Main from version ") + versions[0] + QStringLiteral(" to ") +
                            versions[1] + QLatin1Char('?'));

    OrvekFirmwareUpgradeRequestEventArgs other;
    other.mProductId = 5;
    other.mFirmwareInfo.mInfos = {newer};
    OrvekFirmwareMgr::Instance()->UpgradeRequest.Raise(other);
    EXPECT_FALSE(other.mAccepted);

    OrvekFirmwareUpgradeStatusEventArgs status;
    status.mPercent = -1;
    OrvekFirmwareMgr::Instance()->UpgradeStatus.Raise(status);
    EXPECT_EQ(window->GetFirmwareProgressDialog(), nullptr);
    status.mPercent = 250;
    status.mFirmwareName = QStringLiteral("Main");
    OrvekFirmwareMgr::Instance()->UpgradeStatus.Raise(status);
    ASSERT_NE(window->GetFirmwareProgressDialog(), nullptr);
    EXPECT_EQ(window->GetFirmwareProgressDialog()->value(), 100);
    status.mCompleted = true;
    status.mPercent = 100;
    OrvekFirmwareMgr::Instance()->UpgradeStatus.Raise(status);
    EXPECT_EQ(window->GetFirmwareProgressDialog(), nullptr);

    // A text browser's setSource slot takes the address in place of the system's browser.
    QTextBrowser catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "setSource");
    window->GetMainTools()->GetHelpAction()->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.source(), QUrl(QString::fromLatin1(SpectrometerMainTools::HelpAddress)));
    EXPECT_EQ(catcher.source().scheme(), QStringLiteral("https"));
}

// About and language from the main tool bar, as a user gets there: a click on the information
// button drops its menu, a click on an entry opens the dialog over the window, a click on the
// dialog's button answers it; the answers land in the settings.
TEST_F(MainWindowTest, MainToolBarAboutAndLanguageByClicks) {
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    MainWindow *window = Window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    SpectrometerMainTools *tools = window->GetMainTools();
    QToolButton *info = nullptr;
    for (QToolButton *button : tools->findChildren<QToolButton *>())
        if (button->menu() && button->menu()->actions().contains(tools->GetAboutAction()))
            info = button;
    ASSERT_NE(info, nullptr);

    // Each step acts once its `ready` answers, polled by a timer of its own: an action may open an
    // event loop (the menu's, the dialog's) in which only the next step's timer can still fire.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    auto done = std::make_shared<size_t>(0);
    QObject timers;  // a step still waiting when the test ends goes with it
    std::function<void(std::vector<Step>, size_t)> poll = [&poll, &timers, done](std::vector<Step> steps, size_t k) {
        if (k >= steps.size())
            return;
        auto *timer = new QTimer(&timers);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, k, waited, &poll, done] {
            if (waited->elapsed() > WaitCeilingMs) {
                timer->deleteLater();
                timer->stop();
                return;
            }
            if (!steps[k].ready())
                return;
            timer->stop();
            timer->deleteLater();
            *done = k + 1;
            poll(steps, k + 1);
            steps[k].act();
        });
        timer->start(20);
    };
    auto openMenu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    auto clickEntry = [openMenu](QAction *action) {
        QMenu *menu = openMenu();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    };
    auto openDialog = [] {
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (auto *view = qobject_cast<QQuickView *>(w); view && view->isVisible() && DialogTest::IsOpened(*view))
                return view;
        return static_cast<QQuickView *>(nullptr);
    };
    auto click = [openDialog](const char *name) {
        QQuickView *view = openDialog();
        ASSERT_NE(view, nullptr);
        DialogTest::Click(*view, name);
    };
    auto press = [info] { QTest::mouseClick(info, Qt::LeftButton, Qt::NoModifier, info->rect().center()); };

    ZSettings settings(QSettings::UserScope);
    settings.remove(QStringLiteral("ShowSmoothingWarning"));
    settings.remove(QStringLiteral("Language"));
    struct Path {
        QAction *entry;
        const char *button;
        const char *setting;
        QVariant written;  // null: nothing written
    };
    const Path paths[] = {
        {tools->GetAboutAction(), "applicationButton", "ShowSmoothingWarning", QVariant(true)},
        {tools->GetLanguageAction(), "cancelButton", "Language", QVariant()},
        {tools->GetLanguageAction(), "okButton", "Language", QVariant(QStringLiteral("enu"))},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.button);
        *done = 0;
        poll({{[&] { return openMenu() != nullptr; }, [&] { clickEntry(path.entry); }},
              {[&] { return openDialog() != nullptr; }, [&] { click(path.button); }}},
             0);
        press();
        // The dialog's exec() returned when the click above came back; its window is gone.
        EXPECT_TRUE(ProcessEventsUntil([&done] { return *done >= 2; }));
        EXPECT_EQ(*done, 2u);
        EXPECT_EQ(openMenu(), nullptr);
        EXPECT_TRUE(ProcessEventsUntil([&openDialog] { return openDialog() == nullptr; }));
        ZSettings read(QSettings::UserScope);
        EXPECT_EQ(read.value(QString::fromLatin1(path.setting)), path.written);
    }
}

// The window at start without a device, grabbed with the application's style sheet. Python reads
// the picture at the geometries printed here: the main tool bar on top and the display tool bar at
// the bottom in their sheet colour outside their buttons, the pages between them, the Analyze Light button with its checked
// (yellow) picture and the warning in the status place.
TEST_F(MainWindowTest, MainWindowScreenshot) {
    MainWindow *window = Window();
    App()->LoadStyleSheet();
    window->resize(1024, 768);
    // The first tab check of the tool bar runs 500 ms after it is built, which was earlier.
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(500));
    const QImage image = window->grab().toImage();
    App()->setStyleSheet(QString());
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("main-window-start.png"));
    ASSERT_TRUE(image.save(path));
    SpectrometerMainTools *tools = window->GetMainTools();
    const auto rectOf = [window](const QWidget *widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    const QRect bar = rectOf(tools);
    const QRect pages = rectOf(window->GetPageManager());
    const QRect document = rectOf(tools->GetDocumentButton());
    const QRect light = rectOf(tools->GetPageButton(0));
    const QRect solutionFrame = rectOf(tools->GetPageButton(1)->parentWidget());
    const QRect status = rectOf(tools->GetStatusPlace());
    const QRect bottom = rectOf(window->GetDisplayTools());
    QString geometry;
    for (const QRect &r : {bar, pages, document, light, solutionFrame, status, bottom})
        geometry += QStringLiteral("%1 %2 %3 %4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    std::printf("%s", qPrintable(geometry));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
rects = [tuple(map(int, l.split())) for l in sys.argv[2].strip().split("\n")]
bar, pages, doc, light, solution, status, bottom = rects
w, h = img.size
assert (w, h) == (1024, 768), (w, h)
assert bar[0] == 0 and bar[1] == 0 and bar[2] == w, bar
assert pages[1] == bar[1] + bar[3] and pages[1] + pages[3] == bottom[1], (bar, pages, bottom)
assert bottom[0] == 0 and bottom[2] == w and bottom[1] + bottom[3] == h and bottom[3] > 0, bottom
# Both bars show their sheet colour in their left margins.
for r in (bar, bottom):
    assert img.getpixel((1, r[1] + r[3] // 2)) == (0x00, 0x55, 0x96), (r, img.getpixel((1, r[1] + r[3] // 2)))
# Sheet colour of the bar between the document button and the Analyze Solution frame.
x = (doc[0] + doc[2] + solution[0]) // 2
y = bar[1] + bar[3] // 2
assert img.getpixel((x, y)) == (0x00, 0x55, 0x96), img.getpixel((x, y))
# The checked picture: yellow inside the Analyze Light button only.
def yellow(r):
    return sum(1 for i in range(r[0], r[0] + r[2]) for j in range(r[1], r[1] + r[3])
               if (lambda p: p[0] > 230 and 190 < p[1] < 230 and p[2] < 40)(img.getpixel((i, j))))
assert yellow(light) > 100, yellow(light)
assert yellow(solution) == 0
# The warning picture is in the status place (its own yellow-orange or red, not the bar colour).
others = sum(1 for i in range(status[0], status[0] + status[2]) for j in range(status[1], status[1] + status[3])
             if img.getpixel((i, j)) != (0x00, 0x55, 0x96))
assert others > 50, others
print("ok")
)"), &out, {path, geometry})) << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.constData();
}

// The share menu's Export Data asks for a file in the remembered folder; a cancelled choice changes
// nothing, a chosen one becomes the remembered folder even when the page has nothing to export.
TEST_F(MainWindowTest, ExportDataCommand) {
    MainWindow *window = Window();
    QStringList asked;
    QString choice, filter;
    MainWindow::sChooseExportFile = [&](QWidget *, const QString &caption, const QString &, const QString &offered,
                                        QString *selected) {
        asked << caption + QLatin1Char(' ') + offered;
        *selected = filter;
        return choice;
    };
    ZSettings(QSettings::UserScope).setValue(QStringLiteral("ExportDataFolder"), QStringLiteral("/before"));
    EXPECT_FALSE(window->SlotExportExperimentData());
    EXPECT_EQ(ZSettings(QSettings::UserScope).value(QStringLiteral("ExportDataFolder")).toString(), QStringLiteral("/before"));
    choice = mEnvironment.File(QStringLiteral("data"));
    filter = QStringLiteral("*.csv");
    window->GetMainTools()->GetExportDataAction()->trigger();
    EXPECT_EQ(asked, QStringList({"Export Data *.csv", "Export Data *.csv"}));
    EXPECT_EQ(ZSettings(QSettings::UserScope).value(QStringLiteral("ExportDataFolder")).toString(),
              QFileInfo(choice).absolutePath());
    EXPECT_FALSE(QFile::exists(choice + QStringLiteral(".csv")));  // the fake pages export nothing
    MainWindow::sChooseExportFile = nullptr;
}

// The journal dialog's export runs the window's journal export: nothing asked for an empty
// journal, the file written for a snapshot.
TEST_F(MainWindowTest, JournalExportFromTheDialog) {
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    journal->ClearSnapshots();
    int asked = 0;
    const QString target = mEnvironment.File(QStringLiteral("journal.html"));
    SpectrometerMainTools::sChooseHtmlFile = [&](const QString &, const QString &, const QString &) {
        ++asked;
        return target;
    };
    SpectrometerSnapshotDialogData data;
    data.ExportJournalToHtml();
    EXPECT_EQ(asked, 0);
    QPixmap picture(1024, 768);
    picture.fill(Qt::magenta);
    journal->AddSnapshot(picture, QString(), QDateTime::currentDateTime(), QStringLiteral("run"));
    data.ExportJournalToHtml();
    EXPECT_EQ(asked, 1);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE html>\n<html>"));
    EXPECT_TRUE(bytes.contains("<tr><td align=\"left\">run</td></tr>"));
    journal->ClearSnapshots();
    SpectrometerMainTools::sChooseHtmlFile = nullptr;
}

}  // namespace

// The last time run of a tab removed: that tab's concentration choice on the Time page (the third
// on tab 0, the second elsewhere, the page itself for tab 3) falls back to the known
// concentrations; nothing else changes, and a tab without a display is left alone.
TEST_F(MainWindowTest, TimeRunsRemovedFallBackToKnownConcentrations) {
    SpectrometerController *controller = Window()->GetController();
    ASSERT_NE(controller, nullptr);
    const ZDataToken known = controller->GetKnownConcentrationDataToken(0);
    ASSERT_FALSE(known.GetDataSourceID().IsNull());
    // Stand-ins for the tab's measurements and for the calculation of the removed runs.
    const auto measurement = [] {
        return ZDataToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                          ZData::DataSourceType::Enum(0), ZData::UnitType::Enum(0));
    };
    const ZDataToken absorbance = measurement(), intensity = measurement(), calculation = measurement();

    // What each selector offers: the tab's measurements, the removed runs' calculation last.
    SelectorDisplay tab0, tab1, page;
    tab0.mSelector.SetTokenList({absorbance, intensity, calculation});
    tab1.mSelector.SetTokenPair(intensity, calculation);
    page.mSelector.SetTokenPair(intensity, calculation);
    mPages[3]->mTabPages[0]->mDisplay = &tab0;
    mPages[3]->mTabPages[1]->mDisplay = &tab1;
    mPages[3]->mDisplay = &page;
    SpectrometerPageManager *manager = Window()->GetPageManager();

    manager->OnTimeRunsOfTabRemoved(0);
    EXPECT_EQ(tab0.mSelector.GetTokens(), QVector<ZDataToken>({absorbance, intensity, known}));
    EXPECT_EQ(tab1.mSelector.GetTokens(), QVector<ZDataToken>({intensity, calculation}));
    EXPECT_EQ(page.mSelector.GetTokens(), QVector<ZDataToken>({intensity, calculation}));

    manager->OnTimeRunsOfTabRemoved(1);
    EXPECT_EQ(tab1.mSelector.GetTokens(), QVector<ZDataToken>({intensity, known}));
    EXPECT_EQ(tab1.mSelector.GetMode(), SpectrometerDataSelector::PairMode);
    EXPECT_EQ(page.mSelector.GetTokens(), QVector<ZDataToken>({intensity, calculation}));

    manager->OnTimeRunsOfTabRemoved(2);  // no display on tab 2
    manager->OnTimeRunsOfTabRemoved(3);
    EXPECT_EQ(page.mSelector.GetTokens(), QVector<ZDataToken>({intensity, known}));
    EXPECT_EQ(tab0.mSelector.GetTokens(), QVector<ZDataToken>({absorbance, intensity, known}));

    // A selector offering fewer choices than the tab's position is not written past its end.
    SelectorDisplay shortList;
    shortList.mSelector.SetTokenList({absorbance});
    mPages[3]->mTabPages[2]->mDisplay = &shortList;
    manager->OnTimeRunsOfTabRemoved(2);
    EXPECT_EQ(shortList.mSelector.GetTokens(), QVector<ZDataToken>({absorbance}));
    for (int tab = 0; tab <= 2; ++tab)
        mPages[3]->mTabPages[tab]->mDisplay = nullptr;
    mPages[3]->mDisplay = nullptr;
}
