#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTabbedPage.h"

#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerView.h"

#include "app/pages/FakeRunServices.h"
#include "app/shell/FakePageDisplay.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using namespace SpectrometerTypes;

// Run parameters of solution runs: which tab each belongs to, its wavelength, concentration run and
// group; the first solution run with a wavelength per kind is the lowest such run.
class SolutionRunParameters : public FakeRunParameters {
public:
    struct Solution {
        int tab = 0;
        double wavelength = -1;
        int concentrationRun = 0;
        int group = -1;
        MeasurementType kind = AbsorbanceMeasurement;
    };
    std::map<unsigned, Solution> mSolutions;
    QStringList mLog;

    bool IsRunOnTab(unsigned run, int tab) override {
        auto found = mSolutions.find(run);
        return found != mSolutions.end() && found->second.tab == tab;
    }
    bool GetRunWavelength(unsigned run, double &wavelength) override {
        auto found = mSolutions.find(run);
        wavelength = found == mSolutions.end() ? -1 : found->second.wavelength;
        return wavelength != -1;
    }
    bool GetRunConcentrationGroup(unsigned run, int &group) override {
        auto found = mSolutions.find(run);
        if (found == mSolutions.end() || found->second.group < 0)
            return false;
        group = found->second.group;
        return true;
    }
    bool GetRunConcentrationRun(unsigned run, int &concentrationRun, int &type) override {
        auto found = mSolutions.find(run);
        if (found == mSolutions.end() || found->second.concentrationRun == 0)
            return false;
        concentrationRun = found->second.concentrationRun;
        type = 0;
        return true;
    }
    bool GetFirstSolutionRunWithWavelength(MeasurementType kind, int &run) override {
        for (const auto &[number, solution] : mSolutions) {
            if (solution.kind == kind && solution.wavelength != -1) {
                run = int(number);
                return true;
            }
        }
        return false;
    }
    bool ApplyRunIntegrationTime(unsigned run) override {
        mLog << QStringLiteral("integration time %1").arg(run);
        return true;
    }
};

// The controller's answers the pages act on, and what it is told.
class PagesController : public FakeDialogController {
public:
    QStringList mLog;
    void SetAnalysedSolutionRun(bool active, unsigned run) override {
        mLog << QStringLiteral("analysed %1 %2").arg(active).arg(run);
    }
    void SetSolutionRunSlopeAndIntercept(unsigned run, double slope, double intercept,
                                         SpectrometerTypes::SlopeInterceptSource source) override {
        mLog << QStringLiteral("slope %1 %2 %3 %4").arg(run).arg(slope).arg(intercept).arg(source);
    }
};

// The page manager as the pages tell it things.
class LoggingOwner : public FakeSpectrometerPageOwner {
public:
    QStringList mLog;
    void UpdateLinearFitButton(ZData::ZRunNumber removed, ZData::ZRunNumber remaining) override {
        mLog << QStringLiteral("linear fit button %1 %2").arg(removed).arg(remaining);
    }
    void SetSolutionRun(int page, int tab, SpectrometerTypes::SolutionRunNumber run) override {
        mLog << QStringLiteral("solution run %1 %2 %3").arg(page).arg(tab).arg(run);
    }
};

class Pages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadProgramStrings());
        PageToolServices::sControllerSource = [this] { return &mController; };
        PageToolServices::sParameterHelperSource = [this] { return &mParameters; };
        PageToolServices::sPageOwnerSource = [this] { return &mOwner; };
        mServices.mController = &mController;
        mServices.mHelper = &mParameters;
        mServices.mOwner = &mOwner;
    }
    void TearDown() override {
        PageToolServices::sControllerSource = nullptr;
        PageToolServices::sParameterHelperSource = nullptr;
        PageToolServices::sPageOwnerSource = nullptr;
        SpectrometerTabbedPage::sTabFactory = nullptr;
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    TestShellServices mServices;
    PagesController mController;
    SolutionRunParameters mParameters;
    LoggingOwner mOwner;
};

// A tab page standing in for the real ones, logging the calls the tabbed page passes on.
class LoggingTabPage : public QWidget, public DisplayedFakePage {
public:
    LoggingTabPage(int page, int tab, QStringList *log) : DisplayedFakePage(page, tab), mSharedLog(log) {}
    bool HasSolutionRuns() override { return mHasSolutionRuns; }
    void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) override {
        *mSharedLog << QStringLiteral("tab %1 recording %2 %3 %4").arg(mTab).arg(recording).arg(run).arg(allTabs);
    }
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override { return &mLoggedDisplay; }

    class Display : public FakePageDisplay {
    public:
        Display(QStringList *log, int tab) : mSharedLog(log), mTab(tab) {}
        void SetRecording(bool recording) override {
            *mSharedLog << QStringLiteral("tab %1 display %2").arg(mTab).arg(recording);
        }
        QStringList *mSharedLog;
        int mTab;
    };
    bool mHasSolutionRuns = false;
    QStringList *mSharedLog;
    Display mLoggedDisplay{mSharedLog, mTab};
};

}  // namespace

// The display tool-bar masks per page and tab, and the page kinds and tab types the pages answer.
TEST_F(Pages, DisplayToolsMasksPerPageAndTab) {
    SpectrometerPage light(0);
    EXPECT_EQ(light.GetDisplayToolsMask(), 2933);
    EXPECT_EQ(light.GetTabType(), 3);
    EXPECT_EQ(light.objectName(), QStringLiteral("SpectrometerPage"));
    EXPECT_NE(light.qt_metacast("ISpectrometerPage"), nullptr);
    const int masks[4][3] = {{0, 0, 0}, {1917, 885, 885}, {8438, 8438, 8438}, {29175, 29175, 29175}};
    for (int kind = 1; kind <= 3; ++kind) {
        SpectrometerTabbedPage page(kind);
        EXPECT_EQ(page.objectName(), QStringLiteral("SpectrometerTabbedPage"));
        EXPECT_TRUE(page.IsTabbed());
        EXPECT_NE(page.qt_metacast("ISpectrometerPage"), nullptr);
        ASSERT_EQ(page.GetTabWidget()->count(), 3);
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(testing::Message() << "page " << kind << " tab " << tab);
            ASSERT_EQ(page.SetCurrentTab(tab), page.GetTab(tab));
            EXPECT_EQ(page.GetDisplayToolsMask(), masks[kind][tab]);
            EXPECT_EQ(page.GetPageType(), kind);
            EXPECT_EQ(page.GetTabType(), tab);
            auto *widget = dynamic_cast<QWidget *>(page.GetTab(tab));
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->objectName(), QStringLiteral("SpectrometerPage"));
            EXPECT_EQ(widget->inherits("SpectrometerCommonMeasurementPage"), kind == 2 && tab == 0);
            auto *tabPage = static_cast<SpectrometerTabPage *>(widget);
            EXPECT_EQ(tabPage->GetPageTools() != nullptr, kind != 2);
            EXPECT_NE(tabPage->GetView(), nullptr);
        }
    }
    SpectrometerTabPage stray(7, 0);
    EXPECT_EQ(stray.GetDisplayToolsMask(), 373);
}

// Taking the fluorescence tabs off moves a shown fluorescence tab straight to tab 0 (one
// currentChanged), keeps their pages alive and hidden, twice keeps the same pages, and showing
// them puts them back in their places with their titles.
TEST_F(Pages, FluorescenceTabsComeAndGo) {
    SpectrometerTabbedPage page(1);
    QTabWidget *tabs = page.GetTabWidget();
    ISpectrometerPage *tab1 = page.GetTab(1);
    ISpectrometerPage *tab2 = page.GetTab(2);
    page.SetCurrentTab(2);
    QSignalSpy changed(tabs, &QTabWidget::currentChanged);
    page.SetFluorescenceTabsShown(false);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(page.GetTab(1), nullptr);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 0);
    EXPECT_EQ(page.GetTabType(), 0);
    EXPECT_EQ(page.GetTabPage(1), tab1);
    EXPECT_FALSE(dynamic_cast<QWidget *>(tab1)->isVisible());
    page.SetFluorescenceTabsShown(false);
    EXPECT_EQ(page.GetTabPage(1), tab1);
    EXPECT_EQ(page.GetTabPage(2), tab2);
    page.SetFluorescenceTabsShown(true);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(page.GetTab(1), tab1);
    EXPECT_EQ(page.GetTab(2), tab2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Absorbance/Transmittance"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Fluorescence (405 nm)"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Fluorescence (500 nm)"));
    // Hidden tabs die with their page (ASan reports a leak otherwise); Clear brings them back.
    page.SetFluorescenceTabsShown(false);
    page.Clear();
    EXPECT_EQ(tabs->count(), 3);
    auto *hiddenForever = new SpectrometerTabbedPage(1);
    hiddenForever->SetFluorescenceTabsShown(false);
    delete hiddenForever;
}

// Who hears a recording start or stop: the current tab, every tab with allTabs, and on the
// Concentration and Time pages a stop also every tab with solution runs; every tab's display.
TEST_F(Pages, RecordingStateReachesTheRightTabs) {
    QStringList log;
    QList<LoggingTabPage *> made;
    SpectrometerTabbedPage::sTabFactory = [&](int pageKind, int tab) {
        auto *page = new LoggingTabPage(pageKind, tab, &log);
        page->mHasSolutionRuns = tab == 2;  // only tab 2 has solution runs
        made << page;
        return page;
    };
    struct Case {
        int page;
        bool recording;
        bool allTabs;
        QStringList expected;
    };
    const auto t = [](const char *text) { return QString::fromUtf8(text); };
    const Case cases[] = {
        {1, true, false, {t("tab 0 display 1"), t("tab 1 recording 1 9 0"), t("tab 1 display 1"), t("tab 2 display 1")}},
        {1, false, false, {t("tab 0 display 0"), t("tab 1 recording 0 9 0"), t("tab 1 display 0"), t("tab 2 display 0")}},
        {2, false, false,
         {t("tab 0 display 0"), t("tab 1 recording 0 9 0"), t("tab 1 display 0"), t("tab 2 recording 0 9 0"),
          t("tab 2 display 0")}},
        {3, false, true,
         {t("tab 0 recording 0 9 1"), t("tab 0 display 0"), t("tab 1 recording 0 9 1"), t("tab 1 display 0"),
          t("tab 2 recording 0 9 1"), t("tab 2 recording 0 9 1"), t("tab 2 display 0")}},
        {3, true, true,
         {t("tab 0 recording 1 9 1"), t("tab 0 display 1"), t("tab 1 recording 1 9 1"), t("tab 1 display 1"),
          t("tab 2 recording 1 9 1"), t("tab 2 display 1")}},
        {3, false, false,
         {t("tab 0 display 0"), t("tab 1 recording 0 9 0"), t("tab 1 display 0"), t("tab 2 recording 0 9 0"),
          t("tab 2 display 0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " recording " << c.recording << " all " << c.allTabs);
        SpectrometerTabbedPage page(c.page);
        page.SetCurrentTab(1);
        log.clear();
        page.SetRecordingState(c.recording, 9, c.allTabs);
        EXPECT_EQ(log, c.expected);
    }
    // A hidden fluorescence tab's display hears the stop as well.
    SpectrometerTabbedPage page(1);
    page.SetFluorescenceTabsShown(false);
    log.clear();
    page.SetRecordingState(false, 9, false);
    EXPECT_TRUE(log.contains(QStringLiteral("tab 2 display 0"))) << log.join(QLatin1Char('|')).toStdString();
}

// The export of runs a legend lists: plain, and with a quick calculation for 2, 3 and 1 entries per
// run (1 and 0 repeat the first entry), the Time page's natural logarithm case with 539 | 0x20000.
TEST_F(Pages, LegendExportGroupsQuickCalculations) {
    const ExperimentUID a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    QList<ExperimentUID> sets;
    for (int i = 0; i < 6; ++i)
        sets << ExperimentUID(QUuid::createUuid());
    struct Case {
        QList<ExperimentUID> sources;
        int perRun;
        bool quick;
        unsigned type;
        ExperimentUID quickSource;
        // (entry index, flags) per element
        QList<QPair<int, quint32>> expected;
        int columns;
    };
    const quint32 ln = 539 | 0x20000;
    const Case cases[] = {
        {{a, b, a, b}, 2, false, 0, {}, {{0, 539}, {1, 539}, {2, 539}, {3, 539}}, 2},
        {{a, b, a, b}, 2, true, 7, b, {{0, 539}, {1, 539}, {1, ln}, {2, 539}, {3, 539}, {3, ln}}, 3},
        {{a, b, a, b}, 2, true, 7, a, {{0, 539}, {1, 539}, {0, ln}, {2, 539}, {3, 539}, {2, ln}}, 3},
        {{a, b, c, a, b, c}, 3, true, 4, b,
         {{0, 539}, {1, 539}, {2, 539}, {1, 539 | 0x10000}, {3, 539}, {4, 539}, {5, 539}, {4, 539 | 0x10000}}, 4},
        {{a, b, c}, 3, true, 5, c, {{0, 539}, {1, 539}, {2, 539}, {2, 539}}, 4},
        {{a, a}, 1, true, 7, a, {{0, 539}, {0, ln}, {1, 539}, {1, ln}}, 2},
        {{a, a}, 0, true, 7, a, {{0, 539}, {0, ln}, {1, 539}, {1, ln}}, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "per run " << k.perRun << " type " << k.type);
        ZDataExportElements elements;
        int columns = k.perRun;
        SpectrometerTabPage::AppendLegendRunElements(k.sources, sets.mid(0, k.sources.size()), columns, 539, {}, {},
                                                     k.quick, k.type, k.quickSource, elements);
        EXPECT_EQ(columns, k.columns);
        ASSERT_EQ(elements.size(), k.expected.size());
        for (int i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].mMeasurementID, k.sources[k.expected[i].first]) << i;
            EXPECT_EQ(elements[i].mDataSetID, sets[k.expected[i].first]) << i;
            EXPECT_EQ(elements[i].mFlags, k.expected[i].second) << i;
        }
    }
    // The fluorescence source is named and flagged 0x20, its quick-calculated repeat as well.
    ZDataExportElements elements;
    int columns = 1;
    SpectrometerTabPage::AppendLegendRunElements({a, b}, sets.mid(0, 2), columns, 283, a, QStringLiteral("Fluorescence"),
                                                 true, 4, a, elements);
    ASSERT_EQ(elements.size(), 4);
    EXPECT_EQ(elements[0].mFlags, 283u | 0x20);
    EXPECT_EQ(elements[0].mName, QStringLiteral("Fluorescence"));
    EXPECT_EQ(elements[1].mFlags, 283u | 0x20 | 0x10000);
    EXPECT_EQ(elements[2].mFlags, 283u);
    EXPECT_TRUE(elements[2].mName.isEmpty());
    EXPECT_EQ(elements[3].mMeasurementID, b);
}

// The page tools panel at the leading edge and the display on the rest, both directions, on
// resize and while the panel's width animates.
TEST_F(Pages, PanelAndDisplayGeometry) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(direction);
        const bool rtl = direction == Qt::RightToLeft;
        SpectrometerPage light(0);
        SpectrometerTabPage time(3, 0);
        SpectrometerTabPage *timeTab = &time;
        for (auto [page, tools, display] :
             {std::tuple<QWidget *, QWidget *, QWidget *>{&light, light.GetPageTools(), light.GetView()},
              std::tuple<QWidget *, QWidget *, QWidget *>{timeTab, timeTab->GetPageTools(), timeTab->GetView()}}) {
            SCOPED_TRACE(testing::Message() << (rtl ? "rtl " : "ltr ") << page->metaObject()->className());
            page->resize(900, 600);
            page->show();  // a hidden widget gets its resize only when shown
            QApplication::processEvents();
            const int t = tools->sizeHint().width();
            ASSERT_GT(t, 0);
            EXPECT_EQ(tools->geometry(), QRect(rtl ? 900 - t : 0, 0, t, 600));
            EXPECT_EQ(display->geometry(), QRect(rtl ? 0 : t, 0, 900 - t, 600));
            QMetaObject::invokeMethod(page, "SlotPageToolsWidthAnimated", Q_ARG(int, 100));
            if (rtl) {
                EXPECT_EQ(tools->geometry().right(), 899);
                EXPECT_EQ(display->geometry(), QRect(0, 0, 800, 600));
            } else {
                EXPECT_EQ(display->geometry(), QRect(100, 0, 800, 600));
            }
        }
    }
}

// The Time tab adopts the run whose recording on its tab stopped when it has a wavelength; later
// runs do not replace it. The Analyze Solution tab never adopts.
TEST_F(Pages, TimeTabAdoptsRecordedRun) {
    mParameters.mSolutions[5] = {0, 500.0, 0, -1, AbsorbanceMeasurement};
    mParameters.mSolutions[6] = {0, -1, 0, -1, AbsorbanceMeasurement};
    mParameters.mSolutions[7] = {1, 405.0, 0, -1, Fluorescence405Measurement};
    mParameters.mSolutions[8] = {0, 510.0, 0, -1, AbsorbanceMeasurement};
    SpectrometerTabPage time(3, 0);
    for (unsigned run : {6u, 7u}) {
        time.SetRecordingState(false, run, false);
        EXPECT_EQ(time.GetSolutionRunNumber(), 0u) << run;
    }
    time.SetRecordingState(true, 5, false);
    EXPECT_EQ(time.GetSolutionRunNumber(), 0u);
    time.SetRecordingState(false, 5, false);
    EXPECT_EQ(time.GetSolutionRunNumber(), 5u);
    time.SetRecordingState(false, 8, false);
    EXPECT_EQ(time.GetSolutionRunNumber(), 5u);
    ZData::ZRunNumber run = 0;
    EXPECT_TRUE(time.GetSolutionRun(run));
    EXPECT_EQ(run, 5u);

    SpectrometerTabPage solution(1, 0);
    solution.SetRecordingState(false, 5, true);
    EXPECT_FALSE(solution.GetSolutionRun(run));
}

// Deleting the Time tab's analysed run falls back to the next solution run with a wavelength;
// deleting the last clears the tab and tells the manager to uncheck the linear fit.
TEST_F(Pages, DeletedSolutionRunFallsBack) {
    mParameters.mSolutions[3] = {0, 500.0, 0, -1, AbsorbanceMeasurement};
    mParameters.mSolutions[4] = {0, 520.0, 0, -1, AbsorbanceMeasurement};
    SpectrometerTabPage time(3, 0);
    time.RestoreRun(3);
    mParameters.mSolutions.erase(3);
    EXPECT_FALSE(time.OnSolutionRunDeleted(3));
    EXPECT_EQ(time.GetSolutionRunNumber(), 4u);
    EXPECT_FALSE(time.OnSolutionRunDeleted(9));
    EXPECT_EQ(time.GetSolutionRunNumber(), 4u);
    mParameters.mSolutions.erase(4);
    EXPECT_TRUE(time.OnSolutionRunDeleted(4));
    EXPECT_EQ(time.GetSolutionRunNumber(), 0u);
    EXPECT_EQ(mOwner.mLog, (QStringList{QStringLiteral("linear fit button 3 4"), QStringLiteral("linear fit button 4 0")}));
}

// A Concentration tab selecting a solution run without concentration run or group: group 0, the
// controller told nothing is analysed, the other pages told the run; with a concentration run it
// is analysed.
TEST_F(Pages, ConcentrationSelectsSolutionRun) {
    mParameters.mSolutions[2] = {0, 500.0, 0, -1, AbsorbanceMeasurement};
    mParameters.mSolutions[3] = {0, 500.0, 11, 2, AbsorbanceMeasurement};
    SpectrometerTabbedPage page(2);
    auto *tab = static_cast<SpectrometerTabPage *>(dynamic_cast<QWidget *>(page.GetTab(0)));
    page.SetCurrentTab(0);
    page.SelectSolutionRun(2);
    EXPECT_EQ(tab->GetSolutionRunNumber(), 2u);
    EXPECT_EQ(tab->GetConcentrationGroup(), 0);
    EXPECT_EQ(tab->GetConcentrationRun(), 0u);
    EXPECT_TRUE(mController.mLog.contains(QStringLiteral("analysed 0 0")));
    EXPECT_EQ(mOwner.mLog, QStringList{QStringLiteral("solution run 2 0 2")});
    EXPECT_EQ(mParameters.mLog, QStringList{QStringLiteral("integration time 2")});
    mController.mLog.clear();
    page.SelectSolutionRun(3);
    EXPECT_EQ(tab->GetConcentrationRun(), 11u);
    EXPECT_EQ(tab->GetConcentrationGroup(), 2);
    EXPECT_TRUE(mController.mLog.contains(QStringLiteral("analysed 1 11")));
    EXPECT_FALSE(mController.mLog.contains(QStringLiteral("analysed 0 0")));
    ZData::ZRunNumber active = 0;
    EXPECT_TRUE(page.GetActiveRun(active));
    EXPECT_EQ(active, 11u);
    page.ClearConcentrationRun(11);
    EXPECT_FALSE(page.GetActiveRun(active));
}

// Values typed into the Time page's line-fit tool go to the analysed run with source 1; nothing
// without a solution run.
TEST_F(Pages, SlopeInterceptGoesToTheSolutionRun) {
    SpectrometerTabPage time(3, 1);
    time.SlotSlopeInterceptChanged(2.5, -1.0);
    EXPECT_TRUE(mController.mLog.isEmpty());
    time.RestoreRun(6);
    time.SlotSlopeInterceptChanged(2.5, -1.0);
    EXPECT_EQ(mController.mLog, QStringList{QStringLiteral("slope 6 2.5 -1 1")});
}
