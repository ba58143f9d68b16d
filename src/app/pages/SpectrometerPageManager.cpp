/*
 * Holds the pages in a stack whose index is the page kind, and routes events from the document,
 * the controller and the display tools to the page or tab concerned. Page and tab changes meet in
 * SlotTabSelected, which deactivates the old tab page, activates the new one, brings the display
 * tools in line and may warn the user. The chosen solution run is shared state: it is offered to
 * the other pages as pending and saved with the document. Save and Open walk the same page and tab
 * elements and must stay matched in names and masks.
 */
#include "app/pages/SpectrometerPageManager.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/IExtendedDataSelector.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerTabbedPage.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "data/core/IRepository.h"
#include "data/measurements/IDataSource.h"

#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>
#include <QTabWidget>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {
constexpr unsigned STR_ERROR_NO_SOLUTION_FOR_CONCENTRATION_ANALYSIS_MESSAGE = 11093;
constexpr unsigned STR_ERROR_NO_SOLUTION_FOR_TIME_ANALYSIS_MESSAGE = 11094;
constexpr unsigned STR_PROMPT_SLOPE_INTERCEPT_WILL_BE_OVERWRITTEN_BY_LINEAR_FIT = 11097;

// The page warning's go-to-page button.
constexpr int GoToPageResult = 1;

// Every page and tab in the order the document holds them.
const std::pair<int, int> kPagesAndTabs[] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0},
                                             {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};

// Tools each page kind keeps in the document.
constexpr int kLightTools = 0x2d;
// For tab 0 of the Analyze Solution page; its other tabs use the next mask. Save and Open must go
// on choosing the same mask for the same tab.
constexpr int kSolutionTools = 0x2b;
constexpr int kFluorescenceTools = 0x2f;
constexpr int kTimeTools = 0x380;

// An unsigned attribute as the document holds it; 0 for anything that is not one.
unsigned ReadUnsigned(const QDomElement &element, const QString &name) {
    bool ok = false;
    // A missing attribute, "-3" or "12.5" fails to convert and so reads as 0, which for a run
    // number means no run.
    const unsigned value = element.attribute(name).toUInt(&ok);
    return ok ? value : 0;
}

// Gives the empty token when there is no repository, the id is null or the repository knows no
// such source, so callers can pass the result on without a test.
ZDataToken SourceToken(const ExperimentUID &source) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *dataSource = repository && !source.IsNull() ? repository->GetDataSource(source) : nullptr;
    return dataSource ? dataSource->GetDataToken() : ZDataToken::EMPTY_TOKEN;
}

// Two finite numbers separated by one ",": anything else would put the inset nowhere.
bool IsLiveScanPosition(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
    }
    return true;
}
}  // namespace

// Read only by the constructor, so it must be set before a manager is made. When set it supplies
// the pages of every kind; when empty the real page classes are built.
SpectrometerPageManager::PageFactory SpectrometerPageManager::sPageFactory;

SpectrometerPageManager::SpectrometerPageManager(QWidget *parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("SpectrometerPageManager"));
    for (int kind = 0; kind <= 3; ++kind) {
        QWidget *page = sPageFactory ? sPageFactory(kind, parent)
                        : kind == 0 ? static_cast<QWidget *>(new SpectrometerPage(kind, parent))
                                    : static_cast<QWidget *>(new SpectrometerTabbedPage(kind, parent));
        // Stops at the first missing page instead of skipping it: a later page would then take a
        // lower index, and GetPage relies on index and kind being equal.
        if (!page) {
            qWarning() << "SpectrometerPageManager: no page of kind" << kind;
            break;
        }
        insertWidget(kind, page);
    }
    setCurrentIndex(0);
    // Page 0 counts as current without having been activated; the first SlotTabSelected is what
    // runs the full change.
    mCurrentTabPage = GetCurrentPage();
    // Connected last, so tab changes made while the pages were being built do not reach
    // SlotTabSelected.
    for (int kind = 1; kind <= 3; ++kind) {
        if (QTabWidget *tabs = GetTabWidget(kind))
            connect(tabs, &QTabWidget::currentChanged, this, &SpectrometerPageManager::SlotTabSelected);
    }
}

ISpectrometerPage *SpectrometerPageManager::GetCurrentPage() {
    // The stack knows its pages only as QWidget, and the page interface is a separate base, hence
    // the dynamic cast. It gives null for an empty stack or a widget that is no page.
    return dynamic_cast<ISpectrometerPage *>(currentWidget());
}

ISpectrometerPage *SpectrometerPageManager::GetPage(int page) {
    if (page < 0 || page > 3)
        return nullptr;
    return dynamic_cast<ISpectrometerPage *>(widget(page));
}

ISpectrometerPage *SpectrometerPageManager::GetTabPage(int page, int tab) {
    ISpectrometerPage *owner = GetPage(page);
    return owner && owner->IsTabbed() ? owner->GetTab(tab) : nullptr;
}

// Tab 3 stands for the page itself, other values for one of its tabs: (0, 3) is the light page and
// (2, 1) the second tab of the Concentration page, while (0, 1) gives null because page 0 has no
// tabs.
ISpectrometerPage *SpectrometerPageManager::GetPageOrTab(int page, int tab) {
    return tab == SpectrometerTypes::TabType::LightTab ? GetPage(page) : GetTabPage(page, tab);
}

QTabWidget *SpectrometerPageManager::GetTabWidget(int page) {
    QWidget *pageWidget = page >= 0 && page < count() ? widget(page) : nullptr;
    return pageWidget ? pageWidget->findChild<QTabWidget *>() : nullptr;
}

void SpectrometerPageManager::UpdateLanguage() {
    for (int page = 0; page <= 3; ++page)
        if (ISpectrometerPage *p = GetPage(page))
            p->UpdateLanguage();
}

void SpectrometerPageManager::SetDisplayTools(SpectrometerDisplayTools *tools) {
    mDisplayTools = tools;
    if (!tools)
        return;
    // Call this once for each tools object: these connections add up, and a second call with the
    // same object would run each slot twice per signal.
    connect(tools, &SpectrometerDisplayTools::SignalPageToolVisibilityTriggered, this,
            &SpectrometerPageManager::SlotPageToolVisibilityTriggered);
    connect(tools, &SpectrometerDisplayTools::SignalDisplayToolTriggered, this,
            &SpectrometerPageManager::SlotDisplayToolTriggered);
    connect(tools, &SpectrometerDisplayTools::SignalDisplayToolToggled, this,
            &SpectrometerPageManager::SlotDisplayToolToggled);
    connect(tools, &SpectrometerDisplayTools::SignalReferenceSpectrumChanged, this,
            &SpectrometerPageManager::SlotReferenceSpectrumChanged);
}

void SpectrometerPageManager::SelectPageAndTab(int page, int tab) {
    ISpectrometerPage *shown = GetPage(page);
    if (!shown)
        return;
    setCurrentIndex(page);
    if (shown->IsTabbed())
        shown = shown->SetCurrentTab(tab);
    // -2 is neither a tab nor the request to restore one, so SlotTabSelected works with the tab
    // the widget now shows. Changing the tab above may already have run the slot; this call covers
    // the case where page or tab did not change and no signal came.
    SlotTabSelected(-2);
    // While a document is opening, the solution run it brought is offered to the same tab of the
    // other pages. Outside of opening, choosing a page does not spread the run.
    if (shown && SpectrometerServices::IsOpeningDocument() && mSolutionRun != 0)
        SetSolutionRun(shown->GetPageType(), shown->GetTabType(), mSolutionRun);
}

void SpectrometerPageManager::SetTabsEnabledForRecording(bool recording) {
    ISpectrometerPage *page = GetCurrentPage();
    if (!page || !page->IsTabbed())
        return;
    const QTabWidget *tabs = GetTabWidget(currentIndex());
    page->SetTabsEnabled(tabs ? tabs->currentIndex() : mRememberedTab, !recording);
}

// A start goes to the shown page alone, but a stop goes to every page, so the page that began the
// recording hears of its end even if another one is shown by then.
void SpectrometerPageManager::NotifyRecordingState(bool started, ZData::ZRunNumber run, bool allTabs) {
    if (started) {
        if (ISpectrometerPage *page = GetCurrentPage())
            page->SetRecordingState(true, run, allTabs);
        return;
    }
    for (int page = 0; page <= 3; ++page)
        if (ISpectrometerPage *p = GetPage(page))
            p->SetRecordingState(false, run, allTabs);
}

void SpectrometerPageManager::ResetTabbedPages(bool all) {
    // Setting the tabs to 0 emits currentChanged and runs SlotTabSelected. With tracking off, that
    // slot neither takes over mCurrentTabPage nor shows its warnings.
    mTabTracking = false;
    if (all) {
        for (int page : {2, 3, 1})
            if (QTabWidget *tabs = GetTabWidget(page))
                tabs->setCurrentIndex(0);
    }
    mTabTracking = true;
}

void SpectrometerPageManager::ClearPages() {
    for (int page : {1, 2, 3, 0})
        if (ISpectrometerPage *p = GetPage(page))
            p->Clear();
    for (const auto &[page, tab] : kPagesAndTabs) {
        // The light page was cleared by the first loop; only the tabs inside the other pages are
        // left to do here.
        if (tab == SpectrometerTypes::TabType::LightTab)
            continue;
        if (ISpectrometerPage *p = GetTabPage(page, tab))
            p->Clear();
    }
    // Forgotten so that the next SlotTabSelected does not deactivate a page which has just been
    // cleared.
    mCurrentTabPage = nullptr;
    mRememberedTab = 0;
}

void SpectrometerPageManager::RefreshPagesAfterOpen() {
    for (const auto &[page, tab] : kPagesAndTabs)
        if (ISpectrometerPage *p = GetPageOrTab(page, tab))
            p->RebuildDisplay();
    // Comes after the rebuild, so the new displays receive the stopped state too.
    NotifyRecordingState(false, 0, true);
}

void SpectrometerPageManager::ResetForNewDocument() {
    for (int tab = 0; tab <= 2; ++tab)
        if (ISpectrometerPage *p = GetTabPage(1, tab))
            p->AddCoordinatesTool();
}

void SpectrometerPageManager::SlotPageSelected(int page) {
    if (page < 0 || page >= count())
        return;
    setCurrentIndex(page);
    // -1 asks for the tab remembered from the last page. Say tab 1 was used on page 2 and page 3
    // still stands on tab 0: the slot switches page 3 to tab 1, and the signal from that switch
    // does the remaining work.
    SlotTabSelected(-1);
}

// A value from 0 to 2 is a tab the widget has changed to and is remembered for the other pages; -1
// restores the remembered tab, and -2 takes whatever tab is shown. On a page without tabs the
// value plays no part.
void SpectrometerPageManager::SlotTabSelected(int tab) {
    ISpectrometerPage *shown = GetCurrentPage();
    if (!shown)
        return;
    ISpectrometerPage *tabPage = shown;
    if (shown->IsTabbed()) {
        QTabWidget *tabs = GetTabWidget(currentIndex());
        const int current = tabs ? tabs->currentIndex() : mRememberedTab;
        int used = current;
        if (tab >= 0 && tab <= 2) {
            mRememberedTab = tab;
            used = tab;
        } else if (tab == -1 && current != mRememberedTab) {
            // The tab widget's currentChanged comes back here with the remembered tab.
            shown->SetCurrentTab(mRememberedTab);
            return;
        }
        tabPage = shown->GetTab(used);
        if (!tabPage)
            return;
    }
    const int pageKind = tabPage->GetPageType();
    const bool has = tabPage->HasSolutionRuns();
    // The old page is deactivated before the new one is activated, even when both are the same
    // page, so each Activate follows a Deactivate unless no page was current.
    if (mCurrentTabPage)
        mCurrentTabPage->Deactivate();
    emit SignalPageTabSelected(pageKind, tabPage->GetTabType());
    tabPage->Activate(has);
    ZData::ZRunNumber tabRun = 0;
    ISpectrometerPageDisplayContainer *display = tabPage->GetDisplayContainer();
    if (mDisplayTools) {
        using namespace SpectrometerTypes;
        mDisplayTools->SetVisibleTools(tabPage->GetDisplayToolsMask());
        // A first setting from whether solution runs exist. For the Concentration and Time pages
        // it is refined below, once the selected run's wavelength is known.
        mDisplayTools->SetToolsEnabled(has, has);
        if (display)
            mDisplayTools->SetDisplayToggleStates(display->IsDisplayToolToggled(0, ComparisonDisplayTool),
                                                  display->IsDisplayToolToggled(0, ColorSpectrumDisplayTool),
                                                  display->IsDisplayToolToggled(0, DualAxesDisplayTool),
                                                  display->IsDisplayToolToggled(3, LiveScanDisplayTool));
        if (tabPage->GetSolutionRun(tabRun)) {
            mDisplayTools->UpdateRunPicker(tabRun);
            if (display)
                mDisplayTools->SetLinearFitChecked(display->IsLinearFitShown());
        } else {
            mDisplayTools->UpdateRunPicker(0);
        }
    }
    if (mTabTracking)
        mCurrentTabPage = tabPage;

    bool usable = true;
    const bool analysisPage = pageKind == SpectrometerTypes::PageType::ConcentrationPage ||
                              pageKind == SpectrometerTypes::PageType::TimePage;
    ZData::ZRunNumber selected = 0;
    const bool hasSelected = tabPage->GetSelectedRun(selected);
    if (has && analysisPage) {
        IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
        // With no selected run, or without the helper, usable stays true; only a selected run that
        // lacks a wavelength leads to the warning.
        if (helper && hasSelected)
            usable = helper->HasRunWavelength(selected);
        if (mDisplayTools)
            mDisplayTools->SetToolsEnabled(usable, true);
    } else if (mDisplayTools) {
        mDisplayTools->SetToolsEnabled(has, has);
    }
    if (mTabTracking && analysisPage) {
        if (!has || !usable) {
            ShowPageWarning(tabPage, pageKind);
        } else if (pageKind == SpectrometerTypes::PageType::ConcentrationPage && hasSelected) {
            ISpectrometerController *controller = SpectrometerServices::Controller();
            double slope = 0, intercept = 0;
            SpectrometerTypes::SlopeInterceptSource source = -1;
            if (controller && controller->GetSolutionRunSlopeAndIntercept(selected, slope, intercept, source) &&
                source == 1)
                SpectrometerWarningBox::Ask(
                    ZResourceManager::sInstance.LoadStringResource(STR_PROMPT_SLOPE_INTERCEPT_WILL_BE_OVERWRITTEN_BY_LINEAR_FIT));
        }
    }
    // The page warning may have moved on to another page: the shown tab page decides from here.
    if (GetCurrentPage() != shown)
        return;
    // The first two pages set the shared run even to 0, so clearing the selection there clears it
    // for the manager. The Concentration and Time pages change it only when they have a run
    // themselves, which keeps a solution chosen earlier.
    if (pageKind <= SpectrometerTypes::PageType::AnalyzeSolutionPage)
        mSolutionRun = hasSelected ? selected : 0;
    else if (hasSelected)
        mSolutionRun = selected;
    emit SignalPageTabChanged();
}

void SpectrometerPageManager::ShowPageWarning(ISpectrometerPage *tabPage, int pageKind) {
    const unsigned text = pageKind == SpectrometerTypes::PageType::ConcentrationPage
                              ? STR_ERROR_NO_SOLUTION_FOR_CONCENTRATION_ANALYSIS_MESSAGE
                              : STR_ERROR_NO_SOLUTION_FOR_TIME_ANALYSIS_MESSAGE;
    // Read before the box opens, so the user arrives on the same tab of the Analyze Solution page.
    const int tab = tabPage->GetTabType();
    if (SpectrometerPageWarningBox::Ask(ZResourceManager::sInstance.LoadStringResource(text)) != GoToPageResult)
        return;
    emit SignalPageTriggered(SpectrometerTypes::PageType::AnalyzeSolutionPage);
    // This runs SlotTabSelected again from within SlotTabSelected. The outer call therefore
    // compares the shown page afterwards and stops if it has changed, leaving the run and the
    // final signal to the inner one.
    SelectPageAndTab(SpectrometerTypes::PageType::AnalyzeSolutionPage, tab);
}

// The page where the run was chosen is skipped because it has the run already. The others receive
// it as pending on the same tab, and a run of 0 withdraws an earlier choice. The light page is not
// in the list.
void SpectrometerPageManager::SetSolutionRun(int sourcePage, int tab, SpectrometerTypes::SolutionRunNumber run) {
    mSolutionRun = run;
    for (int page : {1, 2, 3}) {
        if (page == sourcePage)
            continue;
        if (ISpectrometerPage *p = GetPageOrTab(page, tab))
            p->SetPendingSolutionRun(run);
    }
    emit SignalSolutionRunSelected(run);
}

void SpectrometerPageManager::UpdateLinearFitButton(ZData::ZRunNumber, ZData::ZRunNumber remainingRun) {
    if (!mDisplayTools)
        return;
    // With no run left the button is released without asking the display; otherwise the display
    // decides whether a fit is still shown.
    if (remainingRun == 0) {
        mDisplayTools->SetLinearFitChecked(false);
        return;
    }
    ISpectrometerPage *page = GetCurrentPage();
    ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr;
    mDisplayTools->SetLinearFitChecked(display && display->IsLinearFitShown());
}

void SpectrometerPageManager::UpdateToolButtons() {
    ISpectrometerPage *page = GetCurrentPage();
    ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr;
    if (!display || !mDisplayTools)
        return;
    bool linearFit = false, selection = false, monitor = false;
    display->GetToolStates(linearFit, selection, monitor);
    mDisplayTools->SetLinearFitChecked(linearFit);
    mDisplayTools->SetSelectionChecked(selection);
    mDisplayTools->SetMonitorChecked(monitor);
}

void SpectrometerPageManager::SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool, bool checked) {
    if (mDisplayTools)
        mDisplayTools->SetToolChecked(tool, checked);
}

bool SpectrometerPageManager::IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool) {
    return mDisplayTools && mDisplayTools->IsToolChecked(tool);
}

bool SpectrometerPageManager::SetSelectedRun(ZData::ZRunNumber run) {
    return mDisplayTools && mDisplayTools->SetSelectedRun(run);
}

void SpectrometerPageManager::SlotDisplayToolTriggered(SpectrometerTypes::DisplayToolsType tool) {
    using namespace SpectrometerTypes;
    ISpectrometerPage *page = GetCurrentPage();
    ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr;
    if (!display)
        return;
    // The tool is triggered first, and the buttons are then set from what the display reports
    // rather than from the click, so a request the display did not carry out leaves no button
    // pressed.
    display->TriggerDisplayTool(0, tool);
    if (!mDisplayTools)
        return;
    if (tool == MonitorDisplayTool) {
        mDisplayTools->SetMonitorChecked(display->IsMonitorToolShown());
    } else if (tool == SelectionDisplayTool) {
        mDisplayTools->SetSelectionChecked(display->IsSelectionToolShown());
    } else if (tool == LinearFitDisplayTool) {
        const bool shown = display->IsLinearFitShown();
        mDisplayTools->SetLinearFitChecked(shown);
        ZData::ZRunNumber run = 0;
        ISpectrometerController *controller = SpectrometerServices::Controller();
        // The choice is also handed to the controller for the active run; without an active run
        // only the button changes.
        if (controller && page->GetActiveRun(run))
            controller->SetLinearFitShown(run, shown);
    }
}

void SpectrometerPageManager::SlotDisplayToolToggled(SpectrometerTypes::DisplayToolsType tool, bool on) {
    ISpectrometerPage *page = GetCurrentPage();
    if (ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr)
        display->SetDisplayToolToggled(0, tool, on);
}

void SpectrometerPageManager::SlotReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType type) {
    ISpectrometerPage *page = GetCurrentPage();
    if (!page || page->GetPageType() != SpectrometerTypes::PageType::AnalyzeLightPage)
        return;
    if (ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer())
        display->SetReferenceSpectrum(0, type);
}

void SpectrometerPageManager::OnSolutionRunsOfTabRemoved(int tab) {
    ISpectrometerPage *shown = GetCurrentPage();
    // The Analyze Solution tab's run tools are reset only while that page is the one shown. The
    // Concentration and Time tabs get a pending run of 0 whichever page is shown.
    if (shown && shown->GetPageType() == SpectrometerTypes::PageType::AnalyzeSolutionPage) {
        if (ISpectrometerPage *p = GetPageOrTab(1, tab))
            p->ResetRunTools();
    }
    for (int page : {2, 3})
        if (ISpectrometerPage *p = GetPageOrTab(page, tab))
            p->SetPendingSolutionRun(0);
}

void SpectrometerPageManager::OnTimeRunsOfTabRemoved(int tab) {
    // The tab's concentration choice named a calculation of the runs now gone; it falls back to
    // the known concentrations.
    ISpectrometerController *controller = SpectrometerServices::Controller();
    ISpectrometerPage *page = GetPageOrTab(SpectrometerTypes::PageType::TimePage, tab);
    ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr;
    auto *selector = display ? dynamic_cast<IExtendedDataSelector *>(display->GetDependentAxisSelector()) : nullptr;
    if (!controller || !selector)
        return;
    // The position follows the lists made in SlotMeasurementPairFound: the first tab of the Time
    // page has three choices with the known concentrations at index 2, while the other two tabs
    // have a pair with them at index 1. Changing those lists means changing this index.
    selector->SetTokenAt(tab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab ? 2 : 1,
                         controller->GetKnownConcentrationDataToken(0));
}

void SpectrometerPageManager::SlotPageToolVisibilityTriggered(bool shown) {
    if (ISpectrometerPage *page = GetCurrentPage())
        page->SetPageToolsShown(shown);
}

void SpectrometerPageManager::SlotMeasurementTypeFound(SpectrometerTypes::MeasurementType type,
                                                       const ExperimentUID &source) {
    using namespace SpectrometerTypes;
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (!controller)
        return;
    const ZDataToken dependent = SourceToken(source);
    const ZDataToken independent = controller->GetIndependentDataToken(type);
    // Addresses the page and not one of its tabs; the type goes along so that the page can tell
    // which of its tabs is meant.
    const auto setContent = [&](int page, int content, const ZDataToken &x, const ZDataToken &y) {
        if (ISpectrometerPage *p = GetPage(page))
            p->SetContentMeasurement(type, content, x, y);
    };
    switch (int(type)) {
    case IntensityMeasurement:
        setContent(0, 0, independent, dependent);
        break;
    case AbsorbanceMeasurement:
    case Fluorescence405Measurement:
    case Fluorescence500Measurement:
        setContent(1, 0, independent, dependent);
        setContent(2, 3, independent, dependent);
        setContent(3, 3, independent, dependent);
        break;
    case TransmittanceMeasurement:
        // Transmittance does not replace content 0 of the Analyze Solution page but is offered as
        // its second measurement, and only the dependent token is needed for that.
        if (ISpectrometerPage *p = GetPage(1))
            p->SetContentSecondMeasurement(type, 0, dependent);
        break;
    case TimeAbsorbanceMeasurement:
    case TimeFluorescence405Measurement:
    case TimeFluorescence500Measurement: {
        // Each time kind's standards pair with the spectrum kind of the same tab.
        const MeasurementType partner = type == TimeAbsorbanceMeasurement          ? AbsorbanceMeasurement
                                        : type == TimeFluorescence405Measurement ? Fluorescence405Measurement
                                                                                 : Fluorescence500Measurement;
        // On the Concentration page this one measurement fills three contents: it is plotted
        // against the known concentrations in 0 and 1, while 2 sets the partner spectrum kind
        // against the unknown concentrations. The Time page keeps the measurement's own
        // independent axis.
        const ZDataToken known = controller->GetKnownConcentrationDataToken(0);
        setContent(2, 0, known, dependent);
        setContent(2, 1, known, dependent);
        setContent(2, 2, controller->GetUnknownConcentrationDataToken(0), controller->GetMeasurementDataToken(partner, true));
        setContent(3, 0, independent, dependent);
        break;
    }
    default:
        break;
    }
}

void SpectrometerPageManager::SlotMeasurementPairFound(SpectrometerTypes::MeasurementType typeA,
                                                       const ExperimentUID &sourceA,
                                                       SpectrometerTypes::MeasurementType typeB,
                                                       const ExperimentUID &sourceB) {
    // Both measurements are first placed one by one, as if found alone; the pairs are added to the
    // selectors afterwards.
    SlotMeasurementTypeFound(typeA, sourceA);
    SlotMeasurementTypeFound(typeB, sourceB);
    ISpectrometerController *controller = SpectrometerServices::Controller();
    const ZDataToken a = SourceToken(sourceA);
    const ZDataToken b = SourceToken(sourceB);
    const ZDataToken known = controller ? controller->GetKnownConcentrationDataToken(0) : ZDataToken::EMPTY_TOKEN;
    const auto pair = [](ISpectrometerPage *page, int p, int tab, const ZDataToken &x, const ZDataToken &y) {
        if (page)
            page->SetMeasurementPair(p, tab, x, y);
    };
    // Joins the two types into one number, so types 6 and 7 give 67. Order counts: types 1 and 2
    // give 12 and match, but 2 and 1 give 21 and set no pair.
    const int kinds = int(typeA) * 10 + int(typeB);
    if (kinds == 67) {
        pair(GetPage(2), 2, 0, a, b);
        if (ISpectrometerPage *time = GetPage(3))
            time->SetMeasurementChoices(3, 0, {a, b, known});
    } else if (kinds == 12) {
        pair(GetPage(1), 1, 0, a, b);
    } else if (kinds == 83) {
        pair(GetPage(3), 3, 1, a, known);
    } else if (kinds == 94) {
        pair(GetPage(3), 3, 2, a, known);
    }
}

void SpectrometerPageManager::SlotSolutionRunDeleted(const ExperimentUID &, ZData::ZRunNumber run) {
    for (int page : {1, 2, 3})
        if (ISpectrometerPage *p = GetPage(page))
            p->OnSolutionRunDeleted(run);
}

void SpectrometerPageManager::SlotSourceRunDeleted(const ExperimentUID &, ZData::ZRunNumber run) {
    if (ISpectrometerPage *p = GetPage(0))
        p->OnSourceRunDeleted(run);
}

void SpectrometerPageManager::SlotSolutionRunWavelengthDefined(ZData::ZRunNumber) {}

void SpectrometerPageManager::SlotSolutionRunWavelengthModified(ZData::ZRunNumber run) {
    // Only the Concentration and Time pages are told; the light and solution pages are left out.
    for (int page : {2, 3})
        if (ISpectrometerPage *p = GetPage(page))
            p->OnSolutionRunWavelengthModified(run);
}

void SpectrometerPageManager::SlotAssociateSolutionRunWithConcentrationRun(
    SpectrometerTypes::SolutionRunNumber solutionRun, SpectrometerTypes::ConcentrationRunNumber concentrationRun) {
    if (ISpectrometerPage *page = GetCurrentPage())
        page->OnConcentrationRunAssociated(concentrationRun, solutionRun);
}

void SpectrometerPageManager::SlotConcentrationCalculationMeasurementAdded(const ZDataToken &token, ZData::ZRunNumber run,
                                                                           SpectrometerTypes::SolutionRunNumber solutionRun) {
    if (ISpectrometerPage *page = GetCurrentPage())
        page->OnConcentrationCalculationAdded(token, run, solutionRun);
}

void SpectrometerPageManager::SlotSolutionRunSlopeAndInterceptChanged(SpectrometerTypes::SolutionRunNumber run, double,
                                                                      double, SpectrometerTypes::SlopeInterceptSource source) {
    // A value typed into the Time page's own line-fit tool is already there.
    if (source != 0)
        return;
    ISpectrometerPage *shown = GetCurrentPage();
    if (!shown)
        return;
    // Only the Time page's tab that matches the shown page's tab type is told, not its other tabs.
    if (ISpectrometerPage *p = GetPageOrTab(3, shown->GetTabType()))
        p->OnSlopeInterceptChanged(run);
}

void SpectrometerPageManager::SlotSpectrometerConnected() {
    // Only the maker's own spectrometer has fluorescence excitation.
    constexpr int kFluorescenceInterfaceType = 20;
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerController *controller = app ? app->GetController() : nullptr;
    // Without an application or a controller the tabs stay as they are instead of being hidden.
    if (!controller)
        return;
    const bool fluorescence = controller->GetConnectedInterfaceType() == kFluorescenceInterfaceType;
    for (int page : {1, 2, 3})
        if (ISpectrometerPage *p = GetPage(page))
            p->SetFluorescenceTabsShown(fluorescence);
}

void SpectrometerPageManager::Save(QDomElement &parent) {
    QDomElement manager = parent.ownerDocument().createElement(QStringLiteral("PageManager"));
    parent.appendChild(manager);
    // Saved apart from the pages' own runs, since a page that has not been shown yet may still be
    // waiting for this one.
    manager.setAttribute(QStringLiteral("SolutionRunNumber"), mSolutionRun);
    for (const auto &[pageKind, tab] : kPagesAndTabs) {
        ISpectrometerPage *page = GetPageOrTab(pageKind, tab);
        if (!page)
            continue;
        QDomElement element = parent.ownerDocument().createElement(QStringLiteral("Page"));
        manager.appendChild(element);
        element.setAttribute(QStringLiteral("PageType"), pageKind);
        element.setAttribute(QStringLiteral("TabType"), tab);
        ZData::ZRunNumber run = 0;
        if (pageKind != SpectrometerTypes::PageType::ConcentrationPage) {
            DomUtils::WriteBool(element, QStringLiteral("PageToolsShown"), page->IsPageToolsShown());
            if (pageKind == SpectrometerTypes::PageType::TimePage) {
                // The Time page saves its tools whether or not a run is selected. The light and
                // solution pages save either the selected run's number or, without one, the
                // panel's settings; Open tells the two apart by whether SelectedRunNumber is
                // present.
                page->SavePageTools(element, kTimeTools);
            } else if (page->GetSelectedRun(run)) {
                element.setAttribute(QStringLiteral("SelectedRunNumber"), run);
            } else if (pageKind == SpectrometerTypes::PageType::AnalyzeLightPage) {
                page->SavePageTools(element, kLightTools);
            } else {
                page->SavePageTools(element, page->GetTabType() != 0 ? kFluorescenceTools : kSolutionTools);
            }
        }
        ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer();
        if (display) {
            display->SaveContents(element);
            display->SaveRunLegend(element);
        }
        if (pageKind == SpectrometerTypes::PageType::AnalyzeLightPage && mDisplayTools)
            element.setAttribute(QStringLiteral("RefSpectrum"), mDisplayTools->GetReferenceSpectrum());
        if (pageKind >= SpectrometerTypes::PageType::ConcentrationPage) {
            // The run is written only when the page has one. Its absence is what makes Open offer
            // the manager's own run as pending.
            if (page->GetSolutionRun(run))
                element.setAttribute(QStringLiteral("SolutionRunNumber"), run);
            if (display) {
                DomUtils::WriteBool(element, QStringLiteral("LiveScanShown"),
                                    display->IsDisplayToolToggled(3, SpectrometerTypes::LiveScanDisplayTool));
                element.setAttribute(QStringLiteral("LiveScanPos"), display->GetLiveScanPosition());
                DomUtils::WriteBool(element, QStringLiteral("LiveScanPlacedByUser"), display->IsLiveScanPlacedByUser());
            }
        }
    }
}

void SpectrometerPageManager::Open(QDomElement &parent) {
    const QDomElement manager = parent.firstChildElement(QStringLiteral("PageManager"));
    if (manager.isNull())
        return;
    // Read before the loop, because pages without a run of their own fall back on it.
    mSolutionRun = ReadUnsigned(manager, QStringLiteral("SolutionRunNumber"));
    for (QDomElement element = manager.firstChildElement(QStringLiteral("Page")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("Page"))) {
        bool ok = false;
        int pageKind = element.attribute(QStringLiteral("PageType")).toInt(&ok);
        // A failed conversion yields 0, which is a real page and a real tab. -1 is neither, so an
        // unreadable element is not mistaken for the light page.
        if (!ok)
            pageKind = -1;
        int tab = element.attribute(QStringLiteral("TabType")).toInt(&ok);
        if (!ok)
            tab = -1;
        if (!SpectrometerTypes::ValidatePageAndTab(pageKind, tab, pageKind, tab))
            continue;
        ISpectrometerPage *page = GetPageOrTab(pageKind, tab);
        if (!page)
            continue;
        ZData::ZRunNumber solutionRun = 0;
        if (pageKind != SpectrometerTypes::PageType::ConcentrationPage) {
            bool shown = false;
            if (DomUtils::ReadBool(element, QStringLiteral("PageToolsShown"), shown))
                page->SetPageToolsShown(shown);
            if (pageKind == SpectrometerTypes::PageType::TimePage) {
                page->OpenPageTools(element, kTimeTools);
            } else if (element.hasAttribute(QStringLiteral("SelectedRunNumber"))) {
                const ZData::ZRunNumber run = ReadUnsigned(element, QStringLiteral("SelectedRunNumber"));
                page->RestoreRun(run);
                // Kept for the step after the contents are opened, where the run's smoothing span
                // is applied. The light page leaves it at 0 and so gets no span there.
                if (pageKind == SpectrometerTypes::PageType::AnalyzeSolutionPage)
                    solutionRun = run;
            } else if (pageKind == SpectrometerTypes::PageType::AnalyzeLightPage) {
                page->OpenPageTools(element, kLightTools);
            } else {
                page->OpenPageTools(element, tab != 0 ? kFluorescenceTools : kSolutionTools);
            }
        }
        ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer();
        if (display) {
            // The contents must be open before the span is applied, as the span works on what the
            // display shows.
            display->OpenContents(element);
            display->OpenRunLegend(element);
            if (solutionRun != 0)
                page->ApplyRunSmoothingSpan(pageKind, tab, solutionRun);
        }
        if (pageKind == SpectrometerTypes::PageType::AnalyzeLightPage && mDisplayTools) {
            const int reference = element.attribute(QStringLiteral("RefSpectrum")).toInt();  // 0 when unreadable
            // A number outside 0 to 9 is dropped and the present reference spectrum stays.
            if (reference >= 0 && reference <= 9)
                mDisplayTools->SetReferenceSpectrum(reference);
        }
        if (pageKind < SpectrometerTypes::PageType::ConcentrationPage)
            continue;
        bool hasRun = false;
        if (element.hasAttribute(QStringLiteral("SolutionRunNumber"))) {
            solutionRun = ReadUnsigned(element, QStringLiteral("SolutionRunNumber"));
            page->RestoreRun(solutionRun);
            // Remembers that the document itself named the run: only then is the span applied at
            // the end, while a pending run gets none here.
            hasRun = true;
        } else if (IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
                   mSolutionRun != 0 && helper && helper->IsRunOnTab(mSolutionRun, tab)) {
            // A page not yet shown waited for the solution chosen elsewhere, which the document keeps
            // as ours alone: it takes it when next shown, as it would have before the save.
            page->SetPendingSolutionRun(mSolutionRun);
        }
        if (display) {
            bool liveScan = false;
            if (DomUtils::ReadBool(element, QStringLiteral("LiveScanShown"), liveScan))
                display->SetDisplayToolToggled(3, SpectrometerTypes::LiveScanDisplayTool, liveScan);
            const QString position = element.attribute(QStringLiteral("LiveScanPos"));
            // A missing or malformed position leaves both the inset's place and its placed-by-user
            // mark untouched.
            if (element.hasAttribute(QStringLiteral("LiveScanPos")) && IsLiveScanPosition(position)) {
                display->SetLiveScanPosition(position);
                // A document that does not say who placed the inset was saved by a program that
                // moved the inset off the data itself wherever it stood: its place is the program's
                // to keep clear, as it was then. Only a document that says the user placed it holds it.
                bool byUser = false;
                DomUtils::ReadBool(element, QStringLiteral("LiveScanPlacedByUser"), byUser);
                display->SetLiveScanPlacedByUser(byUser);
            }
            // Comes last for these pages: their run is read after the contents were opened, so the
            // earlier span step saw a run of 0 and did nothing.
            if (hasRun)
                page->ApplyRunSmoothingSpan(pageKind, tab, solutionRun);
        }
    }
}
