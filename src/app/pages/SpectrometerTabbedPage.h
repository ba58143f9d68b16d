#pragma once

#include "app/pages/ISpectrometerPage.h"

#include <QFrame>

#include <functional>

class QTabWidget;

// The Analyze Solution, Concentration and Time pages: a tab widget with three tab pages, to which
// most calls go (the current tab's, or the tab a call names). The fluorescence tabs can be taken
// off the tab bar; their pages are then kept here, alive, until they come back. GUI thread.
class SpectrometerTabbedPage : public QFrame, public ISpectrometerPage {
    Q_OBJECT
    Q_INTERFACES(ISpectrometerPage)
public:
    explicit SpectrometerTabbedPage(int pageKind, QWidget *parent = nullptr);
    ~SpectrometerTabbedPage() override;

    // Makes the widget (also an ISpectrometerPage) of a tab; null: the pages' own.
    using TabFactory = std::function<QWidget *(int pageKind, int tab)>;
    static TabFactory sTabFactory;

    QTabWidget *GetTabWidget() const { return mTabWidget; }
    // The tab page of tab kind 0 to 2, shown or hidden; null otherwise.
    ISpectrometerPage *GetTabPage(int tab) const;

    // ISpectrometerPageInfo
    int GetPageType() override;
    int GetTabType() override;
    bool GetTitles(QString &pageTitle, QString &tabTitle) override;

    // ISpectrometerPage
    void UpdateLanguage() override;
    bool IsPageToolsShown() override;
    void SetPageToolsShown(bool shown) override;
    int GetDisplayToolsMask() override;
    bool SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent,
                               const ZDataToken &dependent) override;
    bool SetContentSecondMeasurement(MeasurementType type, int content, const ZDataToken &token) override;
    void SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) override;
    void SetMeasurementChoices(int page, int tab, const QList<ZDataToken> &tokens) override;
    bool HasSolutionRuns() override;
    bool GetSelectedRun(ZRunNumber &run) override;
    bool GetSolutionRun(ZRunNumber &run) override;
    bool GetActiveRun(ZRunNumber &run) override;
    void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) override;
    void SelectSolutionRun(ZRunNumber run) override;
    void SetPendingSolutionRun(ZRunNumber run) override;
    bool OnSolutionRunDeleted(ZRunNumber run) override;
    void OnSourceRunDeleted(ZRunNumber) override {}
    void OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber concentrationRun,
                                      SpectrometerTypes::SolutionRunNumber solutionRun) override;
    void ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber run) override;
    void OnConcentrationCalculationAdded(const ZDataToken &calculation, ZRunNumber run,
                                         SpectrometerTypes::SolutionRunNumber solutionRun) override;
    void OnSolutionRunWavelengthModified(ZRunNumber run) override;
    void OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber run) override;
    void Activate(bool hasSolutionRuns) override;
    void Deactivate() override;
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override;
    ISpectrometerTable *GetSpectrometerTable() override;
    bool IsTabbed() override { return true; }
    ISpectrometerPage *GetTab(int tab) override;
    ISpectrometerPage *SetCurrentTab(int tab) override;
    void SetTabsEnabled(int keptTab, bool all) override;
    void SetFluorescenceTabsShown(bool shown) override;
    void ResetRunTools() override;
    void SavePageTools(QDomElement &, int) override {}
    void OpenPageTools(const QDomElement &, int) override {}
    void RestoreRun(ZRunNumber) override {}
    void ApplyRunSmoothingSpan(int, int, ZRunNumber) override {}
    void Clear() override;
    void RebuildDisplay() override {}
    void AddCoordinatesTool() override {}
    bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                           ZDataExportElements &elements) override;

private:
    ISpectrometerPage *Current() const;
    // The tab page that shows measurement kind type; null for kinds without a tab.
    ISpectrometerPage *TabOf(MeasurementType type) const;
    QString TabTitle(int tab) const;
    QWidget *TabWidgetOf(int tab) const;

    QTabWidget *mTabWidget = nullptr;  // child
    int mPageKind;
    // Tabs 1 and 2 while off the tab bar: owned here then (parented to this page, hidden).
    QWidget *mHiddenTabs[2] = {nullptr, nullptr};
};
