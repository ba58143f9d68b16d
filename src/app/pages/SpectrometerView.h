#pragma once

#include "app/pages/ApplicationView.h"
#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/ISpectrometerPageInfo.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/pages/ISpectrometerTableCellListener.h"
#include "app/pages/ISpectrometerTableKeepWidgetListener.h"
#include "app/pages/SpectrometerTypes.h"

#include "gui/graphtools/ZAttachableAnnotation.h"

#include "data/core/ZDataToken.h"
#include "data/core/ZRunNumber.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ICurveFitControls;
class IExtendedDataSelector;
class QGraphicsTextItem;
class SpectrometerCurveFitObserver;
class SpectrometerLineGraph;
class SpectrometerRunLegend;
class SpectrometerTable;
class SpectrometerTableButtons;
class SpectrometerTwoDimensionDataRender;
class ZTwoDimensionDataRender;

// The display of one page or tab: a view with its own scene holding the main line graph, the run
// legend above it, on the Concentration page the standards and unknowns tables with their labels
// and buttons, and on the Concentration and Time pages a live-scan inset inside the main graph.
// Lays the contents out in fractions of its size, follows the page's solution and concentration
// runs, listens to its legend, tables and keep button, and saves its contents as "PageDisplay"
// elements. The page owns the view; the scene owns the contents; the view owns its table buttons
// and curve-fit observers. GUI thread.
class SpectrometerView : public ApplicationView,
                         public ISpectrometerPageDisplayContainer,
                         public ISpectrometerRunLegendListener,
                         public ISpectrometerTableCellListener,
                         public ISpectrometerTableKeepWidgetListener,
                         public ISpectrometerPageInfo {
    Q_OBJECT
public:
    // Display contents, numbered alike in layouts, tools and documents.
    enum Content { MainGraph = 0, StandardsTable = 1, UnknownsTable = 2, LiveScanGraph = 3 };

    SpectrometerView(QWidget *parent, int page, int tab, bool useAppearanceBackground);
    ~SpectrometerView() override;

    // ---- building and laying out ----
    // layout: fractions of the view size for the contents the page wants, main graph first; a
    // positive legendHeight (pixels) puts a run legend of that run kind above the main graph.
    void SetupDisplay(const QVector<QRectF> &layout, int page, int tab, SpectrometerTypes::MeasurementType type,
                      int displayKind, double legendHeight, int legendRunKind);
    void CreateLiveScanGraph(const QRectF &rect, int page, int tab, int displayKind, bool spectrumMode);
    void UpdateLanguage();
    void Relayout(const QSizeF &size);
    void LayoutTables(const QSizeF &size);
    void SetupScene() override;
    void ClearDisplay() override;

    // ---- contents ----
    bool SetContentDependentToken(int content, const ZDataToken &token);
    bool SetContentDataTokens(int content, const ZDataToken &independent, const ZDataToken &dependent);
    bool SetContentSecondDependentToken(int content, const ZDataToken &token);
    bool AddContentYMeasurements(int content, const QVector<ZDataToken> &tokens);
    ZDataToken GetContentDataToken(int content, int input);
    IExtendedDataSelector *GetContentDataSelector(int content, bool dependent);

    // ---- runs ----
    // reason 1 shows the concentration run again even when the run did not change.
    void SetSolutionRun(ZData::ZRunNumber run, int reason, bool concentrationUpdate, bool updateLegend);
    void SetConcentrationRun(ZData::ZRunNumber solutionRun, ZData::ZRunNumber concentrationRun);
    void OnSolutionRunDeleted(ZData::ZRunNumber run, bool ignored, bool concentrationUpdate);
    void OnConcentrationCalculationAdded(const ZDataToken &token, bool added, ZData::ZRunNumber run);
    void SyncUnknownRows(unsigned concentrationGroup);
    void ShowUnknownPoints(ZData::ZRunNumber run);
    void UpdateUnknownHighlight(ZData::ZRunNumber run);
    void ActivateLegendRun(ZData::ZRunNumber run);
    void UpdateLiveScanWavelengthMarker(ZData::ZRunNumber run);
    void ShowRunDataSet(const ExperimentUID &setId, ZData::ZRunNumber run);
    void EnsureLinearFit(bool show);
    void SetTablesRespondToNewData(bool respond);
    void UpdateUnknownsEditing();
    bool GetLegendRunSources(QList<ExperimentUID> &sources, QList<ExperimentUID> &sets, int &layout);
    bool GetYAxisQuickCalcSource(unsigned &type, ExperimentUID &sourceId);
    bool IsMainGraphOnStandardMeasurement();
    void ApplyLiveScanAxisScales();
    // The Time page's inset Y axis over the spectrum it shows, from 0 (or below) to its peak:
    // when a recording ends, or when it shows a spectrum and holds no range yet (neither fitted
    // nor opened from a document).
    void FitLiveScanToSpectrum();

    // ---- what the view holds ----
    int GetPage() const { return mPage; }
    int GetTab() const { return mTab; }
    ZData::ZRunNumber GetSolutionRun() const { return mSolutionRun; }
    ZData::ZRunNumber GetConcentrationRun() const { return mConcentrationRun; }
    SpectrometerLineGraph *GetMainGraph() const { return mMainGraph; }
    SpectrometerLineGraph *GetLiveScanGraph() const { return mLiveScanGraph; }
    SpectrometerRunLegend *GetRunLegend() const { return mRunLegend; }
    SpectrometerTable *GetStandardsTable() const { return mStandardsTable; }
    SpectrometerTable *GetUnknownsTable() const { return mUnknownsTable; }
    QGraphicsTextItem *GetStandardsLabel() const { return mStandardsLabel; }
    QGraphicsTextItem *GetUnknownsLabel() const { return mUnknownsLabel; }
    SpectrometerTableButtons *GetTableButtons() const { return mTableButtons.get(); }
    int GetObserverCount() const { return int(mObservers.size()); }
    SpectrometerCurveFitObserver *GetObserver(int index) const { return mObservers[size_t(index)].get(); }
    double GetLegendHeight() const { return mLegendHeight; }
    const QVector<QRectF> &GetLayout() const { return mLayout; }
    int GetDisplayKind() const { return mDisplayKind; }
    QString GetPresetWavelength() const { return mPresetWavelength; }
    bool IsRecording() const { return mRecording; }
    bool IsLiveScanShown() const { return mLiveScanShown; }
    bool UsesAppearanceBackground() const { return mUseAppearanceBackground; }

    // Shared with the pages: a tab's default Y range (false for an unknown tab) and the
    // measurement of the other run kind.
    static bool GetDefaultYRange(int tab, double &minimum, double &maximum);
    static SpectrometerTypes::MeasurementType GetCompanionMeasurementType(SpectrometerTypes::MeasurementType type);

    // Builds the standards' fit that no graph shows (independent, dependent, its observer); null
    // when none can be made. The graph tools install the maker; without one no such fit exists.
    using UnattachedFitMaker =
        std::function<ICurveFitControls *(const ZDataToken &, const ZDataToken &, SpectrometerCurveFitObserver *)>;
    static UnattachedFitMaker sUnattachedFitMaker;

    // ---- ISpectrometerPageDisplayContainer ----
    void TriggerDisplayTool(int content, SpectrometerTypes::DisplayToolsType tool) override;
    void SetDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool, bool on) override;
    bool IsDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool) override;
    bool GetContentDataSourceID(int content, int input, ExperimentUID &sourceId) override;
    void SetReferenceSpectrum(int content, SpectrometerTypes::ReferenceSpectrumType type) override;
    void AcceptRunLegendEditing() override;
    void SetRecording(bool recording) override;
    void Activate(bool useAppearanceBackground) override;
    void Deactivate() override;
    void TrackCellEditor(QWidget *editor, bool editing) override;
    QRectF GetSceneRect() override;
    QGraphicsScene *GetScene() override;
    QGraphicsView *GetView() override { return this; }
    ZDataSelectorGraphicsItem *GetDependentAxisSelector() override;
    SpectrometerTwoDimensionDataRender *GetCurrentRunRenderer() override;
    void UpdateLayout(const QSizeF &size, bool holdSize) override;
    bool GetKeepState(bool &onStandardsTable, int &row) override;
    bool IsLinearFitShown() override;
    bool IsSelectionToolShown() override;
    bool IsMonitorToolShown() override;
    bool GetToolStates(bool &linearFit, bool &selection, bool &monitor) override;
    QRectF GetLiveScanRect() override;
    void SetLiveScanRect(const QRectF &fractions) override;
    QString GetLiveScanPosition() override;
    void SetLiveScanPosition(const QString &position) override;
    void BeginSnapshotLayout() override;
    void EndSnapshotLayout() override;
    bool IsLiveScanPlacedByUser() override;
    void SetLiveScanPlacedByUser(bool byUser) override;
    void SaveContents(QDomElement &pageElement) override;
    void OpenContents(const QDomElement &pageElement) override;
    void SaveRunLegend(QDomElement &element) override;
    void OpenRunLegend(const QDomElement &element) override;

    // ---- ISpectrometerRunLegendListener ----
    void RunActivated(unsigned run) override;
    void RunSelectionChanged(const ExperimentUID &dataSource, const ExperimentUID &runKey, unsigned run,
                             bool selected, bool active) override;
    void RunRenamed(const ExperimentUID &dataSource, const ExperimentUID &calculationDataSet,
                    unsigned run) override;
    void RunAdded(const ExperimentUID &dataSet, unsigned run, const ExperimentUID &previousDataSet,
                  unsigned previousRun) override;
    bool GetActiveRunKey(ExperimentUID &runKey) override;
    bool GetActiveRunNumber(unsigned &run) override;
    bool GetSelectedRuns(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets) override;

    // ---- ISpectrometerTableCellListener ----
    void OnTableSelectionChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell,
                                 bool byMouse) override;
    void OnTableCellValueChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell) override;
    void OnTableRowAdded(ISpectrometerTable *table, int rowCount) override;
    void OnTableRowRemoved(ISpectrometerTable *table, int rowCount) override;
    void OnTableSamplingTargetCleared(ISpectrometerTable *table) override;
    void OnTableHeaderRowResized(ISpectrometerTable *table, int row) override;
    void OnTableScrolled(ISpectrometerTable *table) override;
    void OnTableCellEditStarted(ISpectrometerTable *table, int row, int column) override;
    void OnTableCellEditFinished(ISpectrometerTable *table) override;

    // ---- ISpectrometerTableKeepWidgetListener ----
    void OnKeepValue(ISpectrometerTable *table, int row) override;

    // ---- ISpectrometerPageInfo ----
    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }

signals:
    void SignalCoordinateWavelengthSpecified(QString waveLength);
    void SignalCoordinateWavelengthChanged(QString waveLength, SpectrometerTwoDimensionDataRender *renderer);
    void SignalRunActivated(ZData::ZRunNumber runNumber);
    void SignalRunRenamed(ZData::ZRunNumber runNumber);

public slots:
    void SlotUpdateColorAppearance(bool isPrinterFriendly);
    void SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType, ZData::ZRunNumber runNumber);
    void SlotPageToolsSGSmoothingSpanChanged(int span);
    void SlotWavelengthSpecified(QString waveLength);
    void SlotWavelengthChanged(QString waveLength, SpectrometerTwoDimensionDataRender *renderer);
    // After the main graph's axes or data moved: an inset the program placed leaves the data,
    // boxes, markers and labels it would hide, for the clear place nearest it.
    void SlotKeepLiveScanClearOfData();
    // The boxes the program placed (fits, read-outs) keep clear of the data, of each other, of the
    // labels and of the live-scan inset, and their leaders off the inset.
    void SlotKeepReadoutsOffLiveScan();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The placeholder texts and custom axis name of the display kind, in the current language.
    void BuildPlaceholderTexts();
    // The live-scan inset's axis titles while it shows no measurement: its spectrum kind's name
    // over the wavelength, whatever the main graph's axes show.
    void ApplyLiveScanPlaceholders();
    void ApplyBackground();
    void AddContent(QGraphicsItem *item);
    QGraphicsTextItem *CreateLabel(unsigned textId);
    SpectrometerTable *CreateTable(bool unknowns, unsigned labelId, QGraphicsTextItem *&label, const QRectF &rect);
    SpectrometerTable *TableOf(int content) const;
    SpectrometerTable *TableOf(ISpectrometerTable *table) const;
    void CreateStandardsFit();
    void DeleteObservers();
    void AfterStandardsValueChange();
    void ShowUnknownPointsOf(SpectrometerTable *table);
    // The graph holding the inset: its position and size are counted in this item.
    QGraphicsWidget *LiveScanParent() const;
    // Moves the inset to its place in its graph, as far as the graph holds it there.
    void PlaceLiveScan();
    SpectrometerLineGraph *GraphOf(int content) const;
    void ShowConcentrationRun(ZData::ZRunNumber concentrationRun, SpectrometerTypes::MeasurementType type,
                              unsigned group);
    // The display tools' work on the main graph, and the observers an opened document needs.
    void AddCoordinatesTool();
    void AddTextAnnotation();
    void ToggleLinearFit();
    ZTwoDimensionDataRender *ActiveRunRenderer();
    void RebuildObservers();

    // Where the boxes and the inset stood before a snapshot's layout: each box's top-left corner
    // in its parent and as fractions of the data area.
    struct HeldPlace {
        QPointer<ZAttachableAnnotation> annotation;
        bool anchor = false;
        QPointF at;
        QPointF fraction;
    };
    void PlaceForSnapshot();
    QVector<HeldPlace> mHeldPlaces;
    std::optional<QPointF> mHeldInset;
    bool mSnapshotLayout = false;

    bool mRecording = false;
    bool mLiveScanShown = false;
    std::optional<std::pair<double, double>> mLiveScanRange;  // the Time page's inset's, fitted or opened
    bool mUseAppearanceBackground;
    int mPage;
    int mTab;
    ZData::ZRunNumber mSolutionRun = 0;
    ZData::ZRunNumber mConcentrationRun = 0;
    SpectrometerLineGraph *mMainGraph = nullptr;      // the scene's
    SpectrometerLineGraph *mLiveScanGraph = nullptr;  // the scene's, a child of the main graph's data area
    SpectrometerTable *mStandardsTable = nullptr;     // the scene's
    SpectrometerTable *mUnknownsTable = nullptr;      // the scene's
    QGraphicsTextItem *mStandardsLabel = nullptr;     // the scene's
    QGraphicsTextItem *mUnknownsLabel = nullptr;      // the scene's
    SpectrometerRunLegend *mRunLegend = nullptr;      // the scene's
    std::unique_ptr<SpectrometerTableButtons> mTableButtons;  // its buttons are the scene's
    std::vector<std::unique_ptr<SpectrometerCurveFitObserver>> mObservers;
    double mLegendHeight = 0.0;
    QVector<QRectF> mLayout;
    int mDisplayKind = 0;
    int mLiveScanKind = 0;
    // Where the inset stands, in fractions of its graph's size: what the document keeps.
    std::optional<QPointF> mLiveScanPlace;
    bool mPlacingLiveScan = false;  // the view itself moves the inset, to its place
    QString mPresetWavelength;
    SpectrometerTypes::MeasurementType mMeasurementType = SpectrometerTypes::IntensityMeasurement;
    QString mIndependentPlaceholder;
    QString mDependentPlaceholder;
    QString mCustomName;  // empty unless the display kind names its axis itself
};
