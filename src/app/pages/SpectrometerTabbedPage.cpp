/*
 * Builds a tab widget of three measurement pages and passes page calls on to them. Most calls go
 * to the page on the current tab, while calls that carry a measurement type or a tab index go to
 * the page those select. News that a page off the tab bar must not miss, such as a deleted run or
 * a new language, goes through GetTabPage, which also finds the pages parked in mHiddenTabs. When
 * there is no page to ask, queries answer false, null or a default and commands do nothing.
 */
#include "app/pages/SpectrometerTabbedPage.h"

#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerTabPage.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

// Read while a tabbed page is being constructed, so it has to be set before that; pages that
// already exist keep the tabs they were given.
SpectrometerTabbedPage::TabFactory SpectrometerTabbedPage::sTabFactory;

SpectrometerTabbedPage::SpectrometerTabbedPage(int pageKind, QWidget *parent) : QFrame(parent), mPageKind(pageKind) {
    setObjectName(QStringLiteral("SpectrometerTabbedPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 8, 0, 0);
    mTabWidget = new QTabWidget(this);
    mTabWidget->setTabShape(QTabWidget::Rounded);
    mTabWidget->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(mTabWidget);
    for (int tab = 0; tab < 3; ++tab) {
        // The factory may return null for a single tab to get the built-in page there. The widget
        // it returns must also implement ISpectrometerPage, or the casts in Current and GetTabPage
        // give null and calls to that tab are dropped.
        QWidget *page = sTabFactory ? sTabFactory(pageKind, tab) : nullptr;
        if (!page) {
            page = tab == 0 && pageKind == SpectrometerTypes::PageType::ConcentrationPage
                       ? new SpectrometerCommonMeasurementPage(pageKind, tab)
                       : new SpectrometerTabPage(pageKind, tab);
        }
        // The built-in pages are made without a parent; inserting them hands them to the tab
        // widget. Inserting in the order 0, 1, 2 makes the position on the bar equal to the tab
        // kind, which the lookups below depend on.
        mTabWidget->insertTab(tab, page, TabTitle(tab));
    }
}

SpectrometerTabbedPage::~SpectrometerTabbedPage() = default;

QString SpectrometerTabbedPage::TabTitle(int tab) const {
    // The string ids follow on from 11062, so tab 1 loads 11063 and tab 2 loads 11064.
    return tab == 0 ? PageToolServices::LoadString(11062) : PageToolServices::LoadLocalizedString(11062 + unsigned(tab));
}

QWidget *SpectrometerTabbedPage::TabWidgetOf(int tab) const {
    if (tab < 0 || tab > 2)
        return nullptr;
    // The parked pages come first: with tabs 1 and 2 off the bar the tab widget holds index 0
    // alone and would answer null for them.
    if (tab > 0 && mHiddenTabs[tab - 1])
        return mHiddenTabs[tab - 1];
    // Shown tabs sit at their own index: 1 and 2 leave and come back together.
    return mTabWidget->widget(tab);
}

ISpectrometerPage *SpectrometerTabbedPage::GetTabPage(int tab) const {
    return dynamic_cast<ISpectrometerPage *>(TabWidgetOf(tab));
}

ISpectrometerPage *SpectrometerTabbedPage::Current() const {
    // Null when the bar is empty or the current widget is not an ISpectrometerPage, which is why
    // the callers test the result before using it.
    return mTabWidget ? dynamic_cast<ISpectrometerPage *>(mTabWidget->currentWidget()) : nullptr;
}

ISpectrometerPage *SpectrometerTabbedPage::TabOf(MeasurementType type) const {
    int tab = 0;
    if (!SpectrometerTypes::GetTabForMeasurementType(type, tab))
        return nullptr;
    // Asks the tab widget by position, so a measurement whose tab is off the bar finds no page and
    // the SetContent calls return false.
    return dynamic_cast<ISpectrometerPage *>(mTabWidget->widget(tab));
}

int SpectrometerTabbedPage::GetPageType() {
    ISpectrometerPage *page = Current();
    return page ? page->GetPageType() : SpectrometerTypes::PageType::AnalyzeSolutionPage;
}

int SpectrometerTabbedPage::GetTabType() {
    ISpectrometerPage *page = Current();
    return page ? page->GetTabType() : SpectrometerTypes::TabType::AbsorbanceTransmittanceTab;
}

bool SpectrometerTabbedPage::GetTitles(QString &pageTitle, QString &tabTitle) {
    ISpectrometerPage *page = Current();
    return page && page->GetTitles(pageTitle, tabTitle);
}

void SpectrometerTabbedPage::UpdateLanguage() {
    if (mTabWidget) {
        for (int index = 0; index < mTabWidget->count(); ++index) {
            // The title comes from the page's own tab type, not from its position. Parked tabs
            // need no new title here, because SetFluorescenceTabsShown loads it again when they
            // return.
            if (auto *page = dynamic_cast<ISpectrometerPage *>(mTabWidget->widget(index)))
                mTabWidget->setTabText(index, TabTitle(page->GetTabType()));
        }
    }
    for (int tab = 0; tab < 3; ++tab) {
        // This second pass includes the parked pages, which would otherwise come back with texts
        // in the previous language.
        if (ISpectrometerPage *page = GetTabPage(tab))
            page->UpdateLanguage();
    }
}

bool SpectrometerTabbedPage::IsPageToolsShown() {
    ISpectrometerPage *page = Current();
    return page && page->IsPageToolsShown();
}

void SpectrometerTabbedPage::SetPageToolsShown(bool shown) {
    if (ISpectrometerPage *page = Current())
        page->SetPageToolsShown(shown);
}

int SpectrometerTabbedPage::GetDisplayToolsMask() {
    ISpectrometerPage *page = Current();
    return page ? page->GetDisplayToolsMask() : 0;
}

bool SpectrometerTabbedPage::SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent,
                                                   const ZDataToken &dependent) {
    ISpectrometerPage *page = TabOf(type);
    return page && page->SetContentMeasurement(type, content, independent, dependent);
}

bool SpectrometerTabbedPage::SetContentSecondMeasurement(MeasurementType type, int content, const ZDataToken &token) {
    ISpectrometerPage *page = TabOf(type);
    return page && page->SetContentSecondMeasurement(type, content, token);
}

void SpectrometerTabbedPage::SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) {
    // The call names a page as well as a tab; a pair meant for another page kind is ignored.
    if (page != mPageKind)
        return;
    if (ISpectrometerPage *tabPage = GetTabPage(tab))
        tabPage->SetMeasurementPair(page, tab, first, second);
}

void SpectrometerTabbedPage::SetMeasurementChoices(int page, int tab, const QList<ZDataToken> &tokens) {
    if (page != mPageKind)
        return;
    if (ISpectrometerPage *tabPage = GetTabPage(tab))
        tabPage->SetMeasurementChoices(page, tab, tokens);
}

bool SpectrometerTabbedPage::HasSolutionRuns() {
    ISpectrometerPage *page = Current();
    return page && page->HasSolutionRuns();
}

bool SpectrometerTabbedPage::GetSelectedRun(ZRunNumber &run) {
    ISpectrometerPage *page = Current();
    return page && page->GetSelectedRun(run);
}

bool SpectrometerTabbedPage::GetSolutionRun(ZRunNumber &run) {
    ISpectrometerPage *page = Current();
    return page && page->GetSolutionRun(run);
}

bool SpectrometerTabbedPage::GetActiveRun(ZRunNumber &run) {
    ISpectrometerPage *page = Current();
    return page && page->GetActiveRun(run);
}

void SpectrometerTabbedPage::SetRecordingState(bool recording, ZRunNumber run, bool allTabs) {
    ISpectrometerPage *current = Current();
    const bool solutionPage = mPageKind == SpectrometerTypes::PageType::ConcentrationPage ||
                              mPageKind == SpectrometerTypes::PageType::TimePage;
    // Tabs off the tab bar hear it too: their displays must not stay in recording.
    for (int tab = 0; tab < 3; ++tab) {
        ISpectrometerPage *page = GetTabPage(tab);
        if (!page)
            continue;
        // Without allTabs the start of a recording reaches the current page alone; with it the
        // three pages hear it.
        if (page == current || allTabs)
            page->SetRecordingState(recording, run, allTabs);
        // When recording stops on the Concentration or Time page, a tab holding solution runs is
        // told even if it is not current. A page that already got the stop above gets it a second
        // time, so handling it must be repeatable.
        if (!recording && solutionPage && page->HasSolutionRuns())
            page->SetRecordingState(false, run, allTabs);
        if (ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer())
            display->SetRecording(recording);
    }
}

void SpectrometerTabbedPage::SelectSolutionRun(ZRunNumber run) {
    if (ISpectrometerPage *page = Current())
        page->SelectSolutionRun(run);
}

void SpectrometerTabbedPage::SetPendingSolutionRun(ZRunNumber run) {
    // The run waits on the tab that is current now, so a caller that wants it on another tab has
    // to switch to that tab first.
    if (ISpectrometerPage *page = Current())
        page->SetPendingSolutionRun(run);
}

bool SpectrometerTabbedPage::OnSolutionRunDeleted(ZRunNumber run) {
    bool cleared = false;
    // Hidden tabs too, so that none keeps a deleted run.
    for (int tab = 0; tab < 3; ++tab) {
        // The call stands to the left of || so that it runs for each tab. With cleared first, the
        // tabs after the first success would be skipped and keep the deleted run.
        if (ISpectrometerPage *page = GetTabPage(tab))
            cleared = page->OnSolutionRunDeleted(run) || cleared;
    }
    return cleared;
}

void SpectrometerTabbedPage::OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber concentrationRun,
                                                          SpectrometerTypes::SolutionRunNumber solutionRun) {
    if (ISpectrometerPage *page = Current())
        page->OnConcentrationRunAssociated(concentrationRun, solutionRun);
}

void SpectrometerTabbedPage::ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber run) {
    if (ISpectrometerPage *page = Current())
        page->ClearConcentrationRun(run);
}

void SpectrometerTabbedPage::OnConcentrationCalculationAdded(const ZDataToken &calculation, ZRunNumber run,
                                                             SpectrometerTypes::SolutionRunNumber solutionRun) {
    if (ISpectrometerPage *page = Current())
        page->OnConcentrationCalculationAdded(calculation, run, solutionRun);
}

void SpectrometerTabbedPage::OnSolutionRunWavelengthModified(ZRunNumber run) {
    for (int tab = 0; tab < 3; ++tab) {
        // Goes to the three pages, parked ones included, unlike the neighbouring calls that serve
        // the current tab.
        if (ISpectrometerPage *page = GetTabPage(tab))
            page->OnSolutionRunWavelengthModified(run);
    }
}

void SpectrometerTabbedPage::OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber run) {
    if (ISpectrometerPage *page = Current())
        page->OnSlopeInterceptChanged(run);
}

void SpectrometerTabbedPage::Activate(bool hasSolutionRuns) {
    if (ISpectrometerPage *page = Current())
        page->Activate(hasSolutionRuns);
}

void SpectrometerTabbedPage::Deactivate() {
    if (ISpectrometerPage *page = Current())
        page->Deactivate();
}

ISpectrometerPageDisplayContainer *SpectrometerTabbedPage::GetDisplayContainer() {
    ISpectrometerPage *page = Current();
    return page ? page->GetDisplayContainer() : nullptr;
}

ISpectrometerTable *SpectrometerTabbedPage::GetSpectrometerTable() {
    ISpectrometerPage *page = Current();
    return page ? page->GetSpectrometerTable() : nullptr;
}

ISpectrometerPage *SpectrometerTabbedPage::GetTab(int tab) {
    // Works by position on the bar, so a parked tab gives null here although GetTabPage would find
    // it.
    return mTabWidget ? dynamic_cast<ISpectrometerPage *>(mTabWidget->widget(tab)) : nullptr;
}

ISpectrometerPage *SpectrometerTabbedPage::SetCurrentTab(int tab) {
    if (!mTabWidget || tab < 0 || tab >= mTabWidget->count())
        return nullptr;
    mTabWidget->setCurrentIndex(tab);
    return GetTab(tab);
}

void SpectrometerTabbedPage::SetTabsEnabled(int keptTab, bool all) {
    for (int index = 0; mTabWidget && index < mTabWidget->count(); ++index) {
        // With all set, keptTab is not looked at. Otherwise the kept tab is left as it is rather
        // than enabled: with keptTab 1, tabs 0 and 2 are disabled and tab 1 keeps its state.
        if (all)
            mTabWidget->setTabEnabled(index, true);
        else if (index != keptTab)
            mTabWidget->setTabEnabled(index, false);
    }
}

void SpectrometerTabbedPage::SetFluorescenceTabsShown(bool shown) {
    if (!mTabWidget)
        return;
    if (!shown) {
        // Straight to tab 0, so that the page manager hears one change and no fluorescence tab is
        // made current on the way.
        if (mTabWidget->currentIndex() > 0 && !mHiddenTabs[0])
            mTabWidget->setCurrentIndex(0);
        // Goes from 2 down to 1, because removing tab 1 first would move tab 2 to index 1 and the
        // lookup by kind would miss it.
        for (int tab = 2; tab >= 1; --tab) {
            if (mHiddenTabs[tab - 1])
                continue;
            QWidget *page = mTabWidget->widget(tab);
            if (!page)
                continue;
            // The page stays a child of the tab widget's stack: it lives as long as this page.
            mTabWidget->removeTab(tab);
            page->hide();
            // The filled slot lets TabWidgetOf find the page and makes a second call to hide the
            // tabs skip it.
            mHiddenTabs[tab - 1] = page;
        }
        return;
    }
    // Goes upwards so that each page lands at its own index: tab 1 next to tab 0, then tab 2 after
    // it. Empty slots are skipped, so showing tabs that are already shown changes nothing.
    for (int tab = 1; tab <= 2; ++tab) {
        QWidget *page = mHiddenTabs[tab - 1];
        if (!page)
            continue;
        mTabWidget->insertTab(tab, page, TabTitle(tab));
        mHiddenTabs[tab - 1] = nullptr;
    }
}

void SpectrometerTabbedPage::ResetRunTools() {
    if (ISpectrometerPage *page = Current())
        page->ResetRunTools();
}

void SpectrometerTabbedPage::Clear() {
    // Parked tabs return to the bar here, so the next document starts with the three tabs in their
    // places.
    SetFluorescenceTabsShown(true);
}

bool SpectrometerTabbedPage::GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                               ZDataExportElements &elements) {
    ISpectrometerPage *page = Current();
    return page && page->GetExportElements(alignment, columnsPerRun, elements);
}
