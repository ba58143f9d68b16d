#pragma once

#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/SpectrometerTypes.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"

#include <QStackedWidget>

#include <functional>

class ISpectrometerPage;
class SpectrometerDisplayTools;
class QTabWidget;
class ZDataToken;

// The stack of the four measurement pages in the middle of the main window, one shown at a time.
// The one place where page and tab changes are decided, where the controller's announcements reach
// the pages and where the pages' state goes into the document ("PageManager"). Owned by the main
// window as its Qt child; pages are the stack's children. GUI thread.
class SpectrometerPageManager : public QStackedWidget, public ISavable, public ISpectrometerPageOwner {
    Q_OBJECT
public:
    // Makes the page widget of a page kind (0 to 3) with the given parent; the widget must also be
    // an ISpectrometerPage. Tests put their own pages in place of the application's.
    using PageFactory = std::function<QWidget *(int pageKind, QWidget *parent)>;
    // Tests put in fake pages; left empty, the four real pages are made.
    static PageFactory sPageFactory;

    explicit SpectrometerPageManager(QWidget *parent);

    void UpdateLanguage();
    // The display tool bar (not owned); later tab selections set it up for the shown tab.
    void SetDisplayTools(SpectrometerDisplayTools *tools);
    void SelectPageAndTab(int page, int tab);
    void SetTabsEnabledForRecording(bool recording);
    void NotifyRecordingState(bool started, ZData::ZRunNumber run, bool allTabs);
    void ResetTabbedPages(bool all);
    void ClearPages();
    void RefreshPagesAfterOpen();
    void ResetForNewDocument();
    SpectrometerTypes::SolutionRunNumber GetSolutionRunNumber() const { return mSolutionRun; }

    // ISpectrometerPageOwner
    ISpectrometerPage *GetCurrentPage() override;
    ISpectrometerPage *GetPage(int page) override;
    ISpectrometerPage *GetTabPage(int page, int tab) override;
    int GetLastSolutionTab() override { return mRememberedTab; }
    void SetSolutionRun(int sourcePage, int tab, SpectrometerTypes::SolutionRunNumber run) override;
    void UpdateLinearFitButton(ZData::ZRunNumber removedRun, ZData::ZRunNumber remainingRun) override;
    void OnSolutionRunsOfTabRemoved(int tab) override;
    void OnTimeRunsOfTabRemoved(int tab) override;
    void UpdateToolButtons() override;
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool, bool checked) override;
    bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType tool) override;
    bool SetSelectedRun(ZData::ZRunNumber run) override;

    // ISavable
    void Save(QDomElement &parent) override;
    void Open(QDomElement &parent) override;

signals:
    void SignalPageTriggered(int page);
    void SignalPageTabSelected(int page, int tab);
    void SignalPageTabChanged();
    void SignalSolutionRunSelected(SpectrometerTypes::SolutionRunNumber run);

public slots:
    void SlotPageSelected(int page);
    void SlotTabSelected(int tab);
    void SlotPageToolVisibilityTriggered(bool shown);
    void SlotDisplayToolTriggered(SpectrometerTypes::DisplayToolsType tool);
    void SlotDisplayToolToggled(SpectrometerTypes::DisplayToolsType tool, bool on);
    void SlotReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType type);
    void SlotMeasurementTypeFound(SpectrometerTypes::MeasurementType type, const ExperimentUID &source);
    void SlotMeasurementPairFound(SpectrometerTypes::MeasurementType typeA, const ExperimentUID &sourceA,
                                  SpectrometerTypes::MeasurementType typeB, const ExperimentUID &sourceB);
    void SlotSolutionRunDeleted(const ExperimentUID &dataSet, ZData::ZRunNumber run);
    void SlotSourceRunDeleted(const ExperimentUID &dataSet, ZData::ZRunNumber run);
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber run);
    void SlotSolutionRunWavelengthModified(ZData::ZRunNumber run);
    void SlotAssociateSolutionRunWithConcentrationRun(SpectrometerTypes::SolutionRunNumber solutionRun,
                                                      SpectrometerTypes::ConcentrationRunNumber concentrationRun);
    void SlotConcentrationCalculationMeasurementAdded(const ZDataToken &token, ZData::ZRunNumber run,
                                                      SpectrometerTypes::SolutionRunNumber solutionRun);
    void SlotSolutionRunSlopeAndInterceptChanged(SpectrometerTypes::SolutionRunNumber run, double slope,
                                                 double intercept, SpectrometerTypes::SlopeInterceptSource source);
    void SlotSpectrometerConnected();

private:
    // The page (tab 3) or the tab page of a page and tab; null when absent.
    ISpectrometerPage *GetPageOrTab(int page, int tab);
    QTabWidget *GetTabWidget(int page);
    void ShowPageWarning(ISpectrometerPage *tabPage, int pageKind);

    bool mTabTracking = true;
    SpectrometerTypes::SolutionRunNumber mSolutionRun = 0;
    SpectrometerDisplayTools *mDisplayTools = nullptr;  // the window's
    ISpectrometerPage *mCurrentTabPage = nullptr;  // a page's or tab's; not owned
    int mRememberedTab = 0;
};
