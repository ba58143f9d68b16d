#pragma once

#include "app/graphtools/SpecBoxPlacement.h"
#include "app/graphtools/SpecSmartToolOwner.h"
#include "app/pages/IEmbeddableContent.h"
#include "app/pages/ISpectrometerPageInfo.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZGraphVisualLayerer.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataToken.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QPointF>
#include <QPointer>
#include <QVector>

class ISpectrometerRunLegendListener;
class QObject;
class QTimer;
class SpecCoordinatesTool;
class SpecSelectionTool;
class SpectrometerLinearFitAnnotation;
class SpectrometerPlotArea;
class SpectrometerTwoDimensionDataRender;
class ZAttachableAnnotation;
class ZSmartToolBox;
class ZCurveFitDisplayItem;
class ZDataSelectorGraphicsItem;
class ZGraphTool;
class ZLinearAxis;
class ZTwoDimensionDataRender;
namespace ZData { class IDataBundle2D; }

// Holds the graph's plot area and the two-dimensional bundle the repository gives the display.
class SpectrometerPlotAreaDisplay : public ZData::IDataBundleOwner {
public:
    SpectrometerPlotAreaDisplay();
    ~SpectrometerPlotAreaDisplay() override;

    QString GetBundleOwnerDescription() const override { return QStringLiteral("TWPlotAreaDisplay"); }

    virtual QGraphicsWidget *GetDisplayWidget() = 0;
    virtual IPlotAreaOwner *GetPlotAreaOwner() = 0;
    virtual QRectF GetDisplayRect() = 0;
    virtual QGraphicsItem *GetDisplayFocusWidget() = 0;
    virtual SpectrometerPlotArea *CreatePlotArea() = 0;
    virtual void LayoutPlotArea() = 0;
    virtual bool DisplayShown() = 0;
    // The repository's bundle for the display, set up for a graph that follows no data sets itself.
    virtual ZData::IDataBundle2D *CreateDisplayBundle();
    virtual void SetBaseFont(const QFont &font);

    SpectrometerPlotArea *GetPlotArea() const { return mPlotArea; }
    ZData::IDataBundle2D *GetDisplayBundle() const { return mBundle; }

protected:
    // Detaches the plot area from its owner and deletes it, then hands the bundle back. The graph
    // calls it first in its destructor, while the owner the plot area reports to is still whole.
    void DestroyPlotArea();

    SpectrometerPlotArea *mPlotArea = nullptr;  // owned
    ZData::IDataBundle2D *mBundle = nullptr;    // handed back to the repository
    double mLeftReservedSpace = 0.0;
    double mRightReservedSpace = 0.0;
    QFont mBaseFont;
};

// Connects a graph to the run legend of its page display.
class SpectrometerMultiRunDisplay {
public:
    explicit SpectrometerMultiRunDisplay(ISpectrometerRunLegendListener *runLegend) : mRunLegend(runLegend) {}
    virtual ~SpectrometerMultiRunDisplay() = default;

    bool IsChangingMeasurements() const { return mChangingMeasurements; }
    void SetChangingMeasurements(bool changing) { mChangingMeasurements = changing; }

protected:
    bool mChangingMeasurements = false;
    ISpectrometerRunLegendListener *mRunLegend = nullptr;  // looks only
};

// The spectrum graph every page display embeds: one plot area with the wavelength axis, a first
// and an optional second dependent axis, their selectors, the graph's tools and the visual
// layering of its curves and markers. A page's main graph stands alone in the page's scene; an
// inset is a child of the main graph's data area and can be dragged inside it. GUI thread only.
class SpectrometerLineGraph : public QGraphicsWidget,
                              public IPlotAreaOwner,
                              public IEmbeddableContent,
                              public ISavable,
                              public ISpectrometerPageInfo,
                              public SpectrometerPlotAreaDisplay,
                              public SpectrometerMultiRunDisplay,
                              public SpecSmartToolOwner,
                              public ZGraphVisualLayerer {
    Q_OBJECT
public:
    SpectrometerLineGraph(QGraphicsWidget *parent, ISpectrometerRunLegendListener *runLegend,
                          ISpectrometerPageInfo *pageInfo, bool showAxes, bool concentrationGraph, double yMinimum,
                          double yMaximum, bool quickCalcOnYAxis, int smoothingSpan);
    ~SpectrometerLineGraph() override;

    ZLinearAxis *GetXAxis() const { return mXAxis; }
    ZLinearAxis *GetYAxis() const { return mYAxis; }
    ZLinearAxis *GetSecondAxis() const;
    ZDataSelectorGraphicsItem *GetXSelector() const { return mXSelector; }
    ZDataSelectorGraphicsItem *GetYSelector() const { return mYSelector; }
    const ZDataToken &GetDependentToken() const { return mDependentToken; }
    const ZDataToken &GetSecondAxisToken() const { return mSecondAxisToken; }
    const ZDataToken &GetReferenceSpectrumToken() const { return mReferenceSpectrumToken; }
    bool IsShown() const { return mShown; }
    bool GetShowAxes() const { return mShowAxes; }
    bool IsInsetMode() const { return mInsetMode; }
    // An inset the user dragged stays where it was dropped.
    bool IsPlacedByUser() const { return mPlacedByUser; }
    void SetPlacedByUser(bool byUser) { mPlacedByUser = byUser; }
    bool IsScaleToFitSuppressed() const { return mScaleToFitSuppressed; }
    bool GetSupportsInvisibleCurveFits() const { return mSupportsInvisibleCurveFits; }
    void SetSupportsInvisibleCurveFits(bool supports) { mSupportsInvisibleCurveFits = supports; }
    ExperimentUID GetUniqueID() const { return mUniqueID; }

    // ---- axis names and measurements ----
    void SetYAxisCustomName(const QString &name);
    void SetYAxisPlaceholderText(const QString &text);
    void SetXAxisPlaceholderText(const QString &text);
    void SetAxisMeasurementPickingDisabled(bool xDisabled, bool yDisabled);
    void SetYAxisMeasurements(const QVector<ZDataToken> &tokens, bool replace);
    void SetYAxisMeasurement(const ZDataToken &token);
    void RequestScaleToFitData();
    // The user's Scale to Fit: the axes span the data shown, on every page.
    void ScaleToFitAsked();

    // ---- display options ----
    void SetDrawVisibleSpectrum(bool on);
    bool GetDrawVisibleSpectrum();
    // The graph as a movable inset; once on, the axes never follow the data again.
    void SetSpectrumGraphMode(bool on);
    void SetHidden(bool hidden) { mShown = !hidden; }
    void SetSecondAxisEnabled(bool enable);
    bool IsSecondAxisEnabled() const { return mSecondAxisEnabled; }

    // ---- reference spectrum, unknown concentrations, wavelength marker ----
    void SetReferenceSpectrum(const ZDataToken &token);
    void ClearReferenceSpectrum();
    void UpdateUnknownConcentrationHighlight(unsigned run);
    void ShowUnknownConcentrationPoints(int value, const ZDataToken &x, const ZDataToken &y);
    void SetWavelengthMarker(double wavelength);
    void HideWavelengthMarker();

    // ---- data sets ----
    // A null source id asks the Y selector's measurement for the data set.
    void SetDataSetVisible(const ExperimentUID &sourceId, const ExperimentUID &setId, bool visible);
    // True when the data set was made visible here; false when the plot area showed it itself or the id is null.
    bool ShowDataSet(const ExperimentUID &setId);
    void ResetBehaviorWhenNewDataSetAdded();

    // ---- renderers ----
    ZTwoDimensionDataRender *GetRendererForDataSet(const ExperimentUID &setId);
    // The curve of the data set reads its x from `independent` rather than from the X axis'
    // measurement: now if it is drawn, or once it is made.
    void SetIndependentForDataSet(const ExperimentUID &setId, const ZDataToken &independent);
    SpectrometerTwoDimensionDataRender *GetCurrentRunRenderer();
    SpectrometerTwoDimensionDataRender *GetCurrentRunRendererAt(int index);

    // ---- runs, scales, quick calculation, smoothing ----
    void SelectRun(unsigned run, const ExperimentUID &setId);
    // The four values start the out-values the controller fills.
    void ApplyStoredAxisScales(unsigned run, const ExperimentUID &sourceId, double xMinimum, double xMaximum,
                               double yMinimum, double yMaximum);
    // True for a quick calculation 1 to 7; the type is given back in every case an axis exists.
    bool GetYAxisQuickCalcType(unsigned &type);
    void ReapplyYAxisQuickCalc();
    void SetSGSmoothingSpan(int span);
    void SetRendererSmoothingSpan(int span);

    // ---- what the plot area asks of its graph ----
    bool IsOwnerShown() const { return mShown; }
    void OnDependentMeasurementRestored(const ZDataToken &token) { mDependentToken = token; }
    void OnRendererShownChanged() { SetGraphToolVisible(); }
    void OnRendererVisibilityChanged() { SetGraphToolVisible(); }
    // Nothing left to draw (its runs or its measurement deleted): the axes and the read-outs as a
    // new graph shows them, with no quick calculation.
    void ReturnToEmptyView();
    void OnPlotAreaRepaintRequested(bool repaint);
    void OnRenderersRepaintRequested();
    // The axes took another range: what stands over the data may have to move.
    void OnAxesRescaled() {
        emit SignalAxesRescaled();
        emit SignalPlacementWanted();
    }
    // What the boxes and the inset keep clear of changed without the axes: a fitted line, the
    // unknowns drawn.
    void RequestPlacement() { emit SignalPlacementWanted(); }
    void OnDependentAxisMeasurementChanged(ZPlotArea &plotArea, ZLinearAxis *axis, const ZDataToken &token);
    // The runs selected in the legend that exist in the repository; false when there are none.
    bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem> &items);
    // The plot-area part of a run selection: every curve inactive, the run's curves active with
    // its wavelength markers, and the run's stored axis ranges.
    void ApplyRunSelectionToPlotArea(unsigned run, const ExperimentUID &setId);
    // The legend's active run applied to the plot area; false when the legend names none.
    bool ApplyLegendRunSelection();
    // The run the legend has active; false without a legend or an active run.
    bool GetLegendActiveRun(unsigned &run) const;
    // The plot area hands its data area's presses, moves and releases to the graph's own handlers.
    void DataAreaMousePress(QGraphicsSceneMouseEvent *event) { mousePressEvent(event); }
    void DataAreaMouseMove(QGraphicsSceneMouseEvent *event) { mouseMoveEvent(event); }
    void DataAreaMouseRelease(QGraphicsSceneMouseEvent *event) { mouseReleaseEvent(event); }

    // ---- IPlotAreaOwner ----
    ExperimentUID GetSelectionScopeIdentifier() override { return mUniqueID; }
    void PlotAreaRequestsHorizontalSizeChange(ZPlotArea *plotArea) override;
    void PlotAreaRequestsVerticalSizeChange(ZPlotArea *plotArea) override;
    void PlotAreaRequestsLayout(ZPlotArea *plotArea) override;
    void GetDependentAxisReservedSpace(double &left, double &right) override;
    void PlotAreaFocusChanged(ZPlotArea *plotArea, bool focused) override;
    void DependentAxisRemoved(ZPlotArea *plotArea, const ZAxisUsage &usage) override;
    void DependentAxisAdded(ZPlotArea *plotArea, const ZAxisUsage &usage) override;
    void RenderSetDependentMeasurementChanging(ZPlotArea *plotArea, ZRenderSet *renderSet,
                                               const ZDataToken &token) override;
    void DataRendererCreatedForToken(ZPlotArea *plotArea, const ZDataToken &token, bool show) override;

    // ---- IEmbeddableContent ----
    void SetDependentMeasurement(const ZDataToken &token) override;
    void SetMeasurementPair(const ZDataToken &independent, const ZDataToken &dependent) override;
    void SetSecondAxisMeasurement(const ZDataToken &token) override;
    bool GetAxisMeasurementID(bool dependent, ExperimentUID &sourceId) override;
    ZDataToken GetAxisDataToken(bool dependent) override;
    IExtendedDataSelector *GetAxisDataSelector(bool dependent) override;

    // ---- ISavable: the "LineGraph" element ----
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- ISpectrometerPageInfo: the page display's ----
    int GetPageType() override;
    int GetTabType() override;
    bool GetTitles(QString &pageTitle, QString &tabTitle) override;

    // ---- the plot-area display ----
    QGraphicsWidget *GetDisplayWidget() override { return this; }
    IPlotAreaOwner *GetPlotAreaOwner() override { return this; }
    QRectF GetDisplayRect() override { return QRectF(QPointF(0, 0), size()); }
    QGraphicsItem *GetDisplayFocusWidget() override { return focusItem(); }
    SpectrometerPlotArea *CreatePlotArea() override;
    void LayoutPlotArea() override;
    bool DisplayShown() override { return mShown; }

    // ---- tools ----
    // The monitor tool is only hidden; every other tool goes.
    void DeleteTool(ZGraphTool *tool) override;

    // ---- tool, linear-fit and autoscale operations ----
    virtual void SetToolControlsShownForPlotArea(ZPlotArea *plotArea, bool shown);
    virtual SpecSelectionTool *GetActiveSelectionTool();
    SpecCoordinatesTool *GetMonitorTool() const;
    bool GetCoordinatesToolDataSet(ExperimentUID &setId);
    // Creates the monitor tool on first use (created true), then shows or hides it.
    bool ToggleCoordinatesTool(const ExperimentUID &setId, bool &created);
    void ConnectCoordinatesToolsWavelengthChanged(QObject *receiver, const char *member);
    // Copies fromSetId's coordinates tools onto setId at the same wavelengths.
    void CreateCoordinatesTool(const ExperimentUID &setId, const ExperimentUID &fromSetId, int mode, QObject *receiver,
                               const char *member);
    void RefreshCoordinatesToolsForDataSet(const ExperimentUID &setId);
    bool GetToolsForDataToken(const ZDataToken &token, QList<ZGraphTool *> &tools);
    ZTwoDimensionDataRender *RetargetToolsToDataToken(ZPlotArea *plotArea, const ZDataToken &token);
    void RemoveSelectionToolsOfPlotArea(ZPlotArea *plotArea);
    void RefreshToolVisibility();
    ZCurveFitDisplayItem *GetCurveFitForDataSet(const ExperimentUID &setId);
    bool HasCurveFitForDataSet(const ExperimentUID &setId) { return GetCurveFitForDataSet(setId) != nullptr; }
    bool AddLinearFitToDataSet(const ExperimentUID &setId, bool visible);
    bool ToggleLinearFitForDataSet(const ExperimentUID &setId, bool &visible);
    // After an open: every fit shows as the controller remembers it for its run.
    void ApplyLinearFitVisibility();
    // Fits the axes to the data, or X to the active selection, as one undo step "AutoScale".
    void AutoScale() override;
    void PlotAreaDataRangeAvailable(bool available, QList<ZPhysicalQuantity> &independent,
                                    QList<ZPhysicalQuantity> &dependent, bool complete, int rationale) override;
    void SetAutoScaleOnDataChange(bool on);
    // The Concentration graph's axes around its standards and unknowns, each with a border; a
    // single value reaches to zero; without data X is 0 to 10 and Y the graph's default range.
    void FitConcentrationScales();
    // Every box the program placed (fits' boxes, read-outs) moved off what it covers, after the
    // axes, the data or the inset moved; oldest first, so that a new box gives way to the older.
    void PlaceFitBoxesClear();

    // ---- where new boxes go ----
    // The data area in the scene: the room boxes and the live-scan inset are placed in.
    QRectF GetDataAreaInScene() const;
    // What a box or the inset placed over the data area keeps clear of, in the scene: the curves
    // and fitted lines drawn, the standards' and unknowns' symbols, the marker labels, the read-outs'
    // cursors, the inset and the boxes; `placing` and its children are left out, and so are the
    // boxes the program placed after `placing` (they give way to it; the inset is placed with
    // `placing` null and an age of 0, so only the user's boxes count for it).
    SpecPlacementObstacles CollectPlacementObstacles(const QGraphicsItem *placing, qint64 age) const;
    // The order in which the program first placed a box: older boxes stay, newer ones move.
    static qint64 PlacementAge(QGraphicsItem *box);
    // The boxes a user sees placed on the graph, each with its annotation: the fits' boxes, the
    // notes' boxes and the read-outs (a read-out is its annotation's anchor box, `anchor` true).
    struct PlacedBox {
        ZAttachableAnnotation *annotation = nullptr;
        bool anchor = false;
        SpectrometerLinearFitAnnotation *fit = nullptr;  // the fit's box, when it is one
        ZSmartToolBox *Box() const;
    };
    QVector<PlacedBox> GetPlacedBoxes() const;
    // A read-out the program placed moved to the clear place nearest it, its leader kept off the
    // boxes and the inset; `age` its placement age.
    void PlaceReadout(ZAttachableAnnotation *annotation, qint64 age);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void SignalAxesRescaled();
    // The boxes and the inset the program placed are to be placed again (queued by the display).
    void SignalPlacementWanted();

public slots:
    void SlotUpdateColorAppearance(bool plain);
    // The boxes the program placed, clear of what they would cover: queued after a box grew to
    // its text, moved with its cursor or was added.
    void SlotPlaceBoxesClear() { PlaceFitBoxesClear(); }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The curves the run legend selects, in plot-area order; index counts the matches.
    SpectrometerTwoDimensionDataRender *FindCurrentRunRenderer(int index);
    // The far-side axis the plot area makes for a second measurement, with its own render set.
    ZLinearAxis *CreateSecondAxis();
    void RemoveSecondAxis();
    void SetUpSelector(ZDataSelectorGraphicsItem *selector);
    bool CreateMonitorTool();
    // The data's ranges over every render set; false without data.
    bool GetDataUnitMinimumsAndMaximums(double &xMinimum, double &xMaximum, double &yMinimum, double &yMaximum);
    // Whether a shown curve reads a data set that is being computed again (a calculation rewriting
    // it after its line changed): its statistics then stand for rows not yet rewritten.
    bool IsShownDataBeingComputed();
    // The fit is asked again once no shown data set is being computed: the data layer clears the
    // flag on its worker, without a notice, so it is looked at every tenth of a second meanwhile.
    void AskAgainWhenComputed(bool asked);

    bool mShown = false;
    bool mSecondAxisEnabled = false;
    ZDataToken mDependentToken;
    ZDataToken mSecondAxisToken;
    QVector<QPair<ExperimentUID, ZDataToken>> mIndependentOfDataSet;  // (data set, its curve's x)
    ZDataToken mReferenceSpectrumToken;
    ZLinearAxis *mYAxis = nullptr;       // the plot area's
    ZLinearAxis *mXAxis = nullptr;       // the plot area's
    // The plot area's; an undo step may take it away or delete it.
    QPointer<ZLinearAxis> mSecondAxis;
    ZDataSelectorGraphicsItem *mYSelector = nullptr;  // the axis'
    ZDataSelectorGraphicsItem *mXSelector = nullptr;  // the axis'
    ISpectrometerPageInfo *mPageInfo = nullptr;       // looks only
    bool mShowAxes = true;
    bool mConcentrationGraph = false;
    int mSmoothingSpan = 0;
    bool mInsetMode = false;
    bool mPlacedByUser = false;
    QVector<double> mPlacedDataRange;  // the data's range when the boxes were last placed for it
    bool mScaleToFitSuppressed = false;
    bool mFitAsked = false; // the data range under way answers the user's Scale to Fit
    // An opened Concentration graph keeps the range it was saved with while that shows its data,
    // until Scale to Fit.
    bool mKeepOpenedRange = false;
    // The Y range the graph was built with: the Concentration graph's range while it has no data.
    double mDefaultYMinimum = 0.0;
    double mDefaultYMaximum = 0.0;
    bool mSupportsInvisibleCurveFits = false;
    QPointF mPressPosition;
    ExperimentUID mUniqueID;
    QPointer<SpecCoordinatesTool> mMonitorTool;  // the tool owner's
    QTimer *mComputedDataTimer = nullptr;  // deleted with this; made when a fit first waits
};
