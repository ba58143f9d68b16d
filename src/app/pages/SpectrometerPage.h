/*
 * Declares the untabbed member of the page set. The page manager talks to it through
 * ISpectrometerPage exactly as it does to the tabbed pages, so questions about solution runs,
 * concentrations and tabs are answered here with a fixed value or an empty body. The remaining
 * calls go to the tools panel and the display.
 */
#pragma once

#include "app/pages/ISpectrometerPage.h"

#include <QFrame>

class SpectrometerPageTools;
class SpectrometerView;

// The Analyze Light page (page kind 0, its own tab 3): the page tools panel for light-source runs
// beside the page display with its run legend. Created once by the page manager. GUI thread.
class SpectrometerPage : public QFrame, public ISpectrometerPage {
    Q_OBJECT
    Q_INTERFACES(ISpectrometerPage)
public:
    // The display is set up only for page kind 0; with another kind the panel also gets an empty
    // tool mask.
    explicit SpectrometerPage(int pageKind, QWidget *parent = nullptr);
    ~SpectrometerPage() override;

    // Still owned by the page: it goes with its parent, so callers must not delete it.
    SpectrometerView *GetView() const { return mDisplay; }
    SpectrometerPageTools *GetPageTools() const { return mPageTools; }

    // ISpectrometerPageInfo
    int GetPageType() override { return int(mPageKind); }
    // With this tab value the manager's GetPageOrTab returns the page itself instead of looking
    // for a tab.
    int GetTabType() override { return SpectrometerTypes::TabType::LightTab; }
    bool GetTitles(QString &pageTitle, QString &tabTitle) override;

    // ISpectrometerPage
    void UpdateLanguage() override;
    bool IsPageToolsShown() override;
    void SetPageToolsShown(bool shown) override;
    int GetDisplayToolsMask() override;
    bool SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent,
                               const ZDataToken &dependent) override;
    // False tells the caller that the second measurement was not taken.
    bool SetContentSecondMeasurement(MeasurementType, int, const ZDataToken &) override { return false; }
    void SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) override;
    void SetMeasurementChoices(int, int, const QList<ZDataToken> &) override {}
    // The manager enables the display tools by this answer, so they stay usable here without any
    // solution.
    bool HasSolutionRuns() override { return true; }
    bool GetSelectedRun(ZRunNumber &run) override;
    // False makes the manager set the run picker to 0 when this page is shown.
    bool GetSolutionRun(ZRunNumber &) override { return false; }
    bool GetActiveRun(ZRunNumber &run) override;
    void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) override;
    void SelectSolutionRun(ZRunNumber) override {}
    void SetPendingSolutionRun(ZRunNumber) override {}
    bool OnSolutionRunDeleted(ZRunNumber) override { return false; }
    void OnSourceRunDeleted(ZRunNumber run) override;
    void OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber,
                                      SpectrometerTypes::SolutionRunNumber) override {}
    void ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber) override {}
    void OnConcentrationCalculationAdded(const ZDataToken &, ZRunNumber, SpectrometerTypes::SolutionRunNumber) override {}
    void OnSolutionRunWavelengthModified(ZRunNumber) override {}
    void OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber) override {}
    void Activate(bool hasSolutionRuns) override;
    void Deactivate() override;
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override;
    ISpectrometerTable *GetSpectrometerTable() override { return nullptr; }
    // Keeps the manager from asking for a tab: it treats the page itself as the tab page.
    bool IsTabbed() override { return false; }
    ISpectrometerPage *GetTab(int) override { return nullptr; }
    ISpectrometerPage *SetCurrentTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void SetFluorescenceTabsShown(bool) override {}
    void ResetRunTools() override {}
    void SavePageTools(QDomElement &element, int toolsMask) override;
    void OpenPageTools(const QDomElement &element, int toolsMask) override;
    void RestoreRun(ZRunNumber run) override;
    void ApplyRunSmoothingSpan(int page, int tab, ZRunNumber run) override;
    void Clear() override;
    void RebuildDisplay() override;
    void AddCoordinatesTool() override {}
    bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                           ZDataExportElements &elements) override;

public slots:
    void SlotPageToolsWidthAnimated(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void SetupDisplay();

    // Null while the panel is being built, which is why the methods test it before use.
    SpectrometerView *mDisplay = nullptr;          // child
    SpectrometerPageTools *mPageTools = nullptr;   // child
    // Kept unsigned and converted back to int wherever the page kind is passed on or compared with
    // one.
    unsigned mPageKind;
};
