#pragma once

#include "app/pages/ISpectrometerPage.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataToken.h"

#include <QFrame>

class IDataSelector;
class IExtendedDataSelector;
class SpectrometerPageTools;
class SpectrometerView;

// One tab of the Analyze Solution, Concentration or Time page: its page tools panel (none on the
// Concentration page), its display and the tab's analysis state: the solution run a Concentration or
// Time tab analyses, the concentration run and group made from it, and the run waiting to be
// applied when the tab is next shown. Owned by its tabbed page. GUI thread.
class SpectrometerTabPage : public QFrame, public ISpectrometerPage {
    Q_OBJECT
    Q_INTERFACES(ISpectrometerPage)
public:
    SpectrometerTabPage(int pageKind, int tab, QWidget *parent = nullptr);
    ~SpectrometerTabPage() override;

    SpectrometerView *GetView() const { return mDisplay; }
    SpectrometerPageTools *GetPageTools() const { return mPageTools; }
    ZRunNumber GetSolutionRunNumber() const { return mSolutionRun; }
    ZRunNumber GetConcentrationRun() const { return mConcentrationRun; }
    int GetConcentrationGroup() const { return mConcentrationGroup; }
    ZRunNumber GetPendingSolutionRun() const { return mPendingSolutionRun; }

    // ISpectrometerPageInfo
    int GetPageType() override { return mPageKind; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &pageTitle, QString &tabTitle) override;

    // ISpectrometerPage
    void UpdateLanguage() override;
    // The data source the Concentration page's tables and inset follow.
    virtual ExperimentUID GetTimeDataSourceID();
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
    void SetPendingSolutionRun(ZRunNumber run) override { mPendingSolutionRun = run; }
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
    bool IsTabbed() override { return false; }
    ISpectrometerPage *GetTab(int) override { return nullptr; }
    ISpectrometerPage *SetCurrentTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void SetFluorescenceTabsShown(bool) override {}
    void ResetRunTools() override;
    void SavePageTools(QDomElement &element, int toolsMask) override;
    void OpenPageTools(const QDomElement &element, int toolsMask) override;
    void RestoreRun(ZRunNumber run) override;
    void ApplyRunSmoothingSpan(int page, int tab, ZRunNumber run) override;
    void Clear() override;
    void RebuildDisplay() override;
    void AddCoordinatesTool() override;
    bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                           ZDataExportElements &elements) override;

    // The export columns of the runs a legend lists: entries in order (fluorescence named), and with
    // a quick calculation on the dependent axis one more column per run repeating its calculated
    // entry; columnsPerRun is the entries per run, then counts the added column.
    static void AppendLegendRunElements(const QList<ExperimentUID> &sources, const QList<ExperimentUID> &sets,
                                        int &columnsPerRun, quint32 flags, const ExperimentUID &fluorescence,
                                        const QString &fluorescenceName, bool quickCalc, unsigned quickCalcType,
                                        const ExperimentUID &quickCalcSource, ZDataExportElements &elements);

public slots:
    void SlotRequestMeasurementChange(IDataSelector *selector, ZDataToken &token);
    void SlotSlopeInterceptChanged(double slope, double intercept);
    void SlotStandardRunActivated(ZData::ZRunNumber run);
    void SlotPageToolsWidthAnimated(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    IExtendedDataSelector *DependentSelector() const;
    MeasurementType SpectrumKind() const;
    MeasurementType TimeKind() const;
    void ShowConcentrationRun(ZRunNumber concentrationRun, int group, bool force);
    // Toggles the display's linear fit when the controller remembers it otherwise for run.
    void AlignLinearFit(ZRunNumber run);

    SpectrometerView *mDisplay = nullptr;         // child
    SpectrometerPageTools *mPageTools = nullptr;  // child; null on the Concentration page
    int mPageKind;
    int mTab;
    ZRunNumber mSolutionRun = 0;
    ZRunNumber mConcentrationRun = 0;
    int mConcentrationGroup = 0;
    ZRunNumber mPendingSolutionRun = 0;

private:
    void LayoutDisplay();
    // The solution run the tab analyses when `offered` is handed to it from another page.
    ZRunNumber AnalysableSolutionRun(ZRunNumber offered) const;
    bool ExportSolutionTables(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                              ZDataExportElements &elements);
    bool ExportLegendRuns(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun, ZDataExportElements &elements);
};

// Tab 0 of the Concentration page, where the user switches the graph between absorbance and
// transmittance: the tables and the inset follow the chosen measurement.
class SpectrometerCommonMeasurementPage : public SpectrometerTabPage {
    Q_OBJECT
public:
    SpectrometerCommonMeasurementPage(int pageKind, int tab, QWidget *parent = nullptr);

    ExperimentUID GetTimeDataSourceID() override;
    bool SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent,
                               const ZDataToken &dependent) override;
    void SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) override;

    ZDataToken GetFirstMeasurement() const { return mFirstMeasurement; }
    ZDataToken GetSecondMeasurement() const { return mSecondMeasurement; }
    ZDataToken GetChosenMeasurement() const { return mChosenMeasurement; }

public slots:
    void SlotRequestMeasurementChange(IDataSelector *selector, ZDataToken &token);

private:
    ZDataToken mFirstMeasurement;
    ZDataToken mSecondMeasurement;
    ZDataToken mChosenMeasurement;
    ExperimentUID mRememberedSource;
};
