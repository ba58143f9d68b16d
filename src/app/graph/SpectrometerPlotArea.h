#pragma once

#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZPlotArea.h"


class ISpectrometerPageInfo;
class SpecMultiValueRenderer;
class SpectrometerLineGraph;
class SpectrometerDataArea;
class SpecSingleValueRenderer;
class SpectrometerLinearAxis;
class ZGraphVisualLayerer;
namespace ZData {
class IDataBundle2D;
class IDataSource;
} // namespace ZData

// The plot area of the spectrum graph: its axes are spectrometer axes, which it may hide, its
// render sets spectrometer render sets, and an adapter the user chose on an axis goes to that
// axis' render set. GUI thread only.
class SpectrometerPlotArea : public ZPlotArea {
    Q_OBJECT
public:
    // displayBundle (not owned): its input 0 names the independent measurement; createDependentAxis
    // makes the first dependent axis with its render set; showAxes false hides the axes and the grid;
    // concentrationGraph: the Concentration page's graph (points without lines); the layerer (not
    // owned) and the smoothing span go to every render set.
    SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, ZData::IDataBundle2D *displayBundle,
                         bool createDependentAxis, bool showAxes, bool concentrationGraph,
                         ZGraphVisualLayerer *layerer, int smoothingSpan);
    // Without a display bundle or a dependent axis, axes shown.
    SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph,
                         ZGraphVisualLayerer *layerer = nullptr, int smoothingSpan = 0);
    ~SpectrometerPlotArea() override;

    // The line graph that holds this plot area, set once right after construction.
    void SetOwningGraph(SpectrometerLineGraph *graph) { mOwningGraph = graph; }
    SpectrometerLineGraph *GetOwningGraph() const { return mOwningGraph; }
    // The owning graph's page information; null without one.
    ISpectrometerPageInfo *GetPageInfo() const;

    ZLinearAxis *CreateLinearAxis(bool independent) override;
    ZRenderSet *CreateRenderSet() override;
    // A second axis: where there is room, its curves drawn thin, ranged 0 to 100.
    void RequestCreateDependentAxis() override;
    using ZPlotArea::RequestCreateDependentAxis;
    bool IsConcentrationGraph() const { return mConcentrationGraph; }
    ZGraphVisualLayerer *GetLayerer() const { return mLayerer; }
    int GetSmoothingSpan() const { return mSmoothingSpan; }
    // With the axes hidden every axis takes no room.
    void SetShowAxes(bool show);
    bool GetShowAxes() const { return mShowAxes; }
    // True while a document is being restored: the render sets then leave the axes' ranges alone.
    bool IsRestoring() const { return mRestoring; }
    // The graph as a movable inset whose ranges only explicit calls set: once switched on,
    // automatic range requests stop for good.
    void SetSpectrumGraphMode(bool on);
    bool GetSpectrumGraphMode() const { return mSpectrumGraphMode; }
    bool GetRangeRequestsSuppressed() const { return mRangeRequestsSuppressed; }
    // Asks every render set for its data range and fits the axes; not once requests are suppressed.
    void RequestDataRange();
    // The same once the event loop runs again, however often asked until then: data events ask it
    // while the data are being changed.
    void RequestDataRangeLater();
    SpectrometerDataArea *GetSpectrometerDataArea() const { return mSpectrometerDataArea; }

    // ---- per-run axis ranges (kept by the controller, by run and dependent measurement) ----
    // Only in spectrum-graph mode: the independent and the master dependent axis take the ranges.
    void SetAxisScales(double xMin, double xMax, double yMin, double yMax);
    // The shown curves' axes take what the run stored; a curve with nothing stored stores its axes.
    void ApplyRunAxisScales(unsigned run);
    // The run of the first shown and active curve; 0 when none.
    unsigned GetCurrentRunNumber() const;
    // Every dependent axis' range with the independent range, under (run, its measurement).
    void StoreAxisScales(unsigned run);
    // The default ranges of the token's measurement kind; false unless a sensor measurement is stored.
    bool StoreDefaultAxisScales(unsigned run, const ZDataToken &token);
    // A dependent axis takes the default range of the token's measurement kind.
    void ApplyDefaultDependentRange(ZLinearAxis &axis, const ZDataToken &token);
    // The data-source id an axis' ranges are stored under: the measurement its bundle shows.
    static ExperimentUID AxisDataSourceID(const ZLinearAxis *axis);
    // The runs the owning graph offers; none without one.
    bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem> &items);
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;
    void RenderSetHasChangeDependentAxisMeasurement(ZRenderSet &renderSet, const ZDataToken &token) override;
    // The render sets' news the owning graph follows: its repaint and its tools' visibility; a
    // curve that goes or hides is no longer the one under the pointer. A measurement added to a
    // render set is not passed on: the graph chooses its dependent measurement itself when it adds
    // several at once.
    void RenderSetRendererActivationChanged(ZRenderSet &renderSet, const ZDataToken &token, bool active) override;
    void RenderSetRendererVisibilityChanged(ZRenderSet &renderSet, const ZDataToken &token, bool visible) override;
    void RenderSetRendererRemoved(ZRenderSet &renderSet, ZTwoDimensionDataRender &renderer, bool recoverable) override;
    void RenderSetDataSetDeleted(ZRenderSet &renderSet, const ZDataToken &token, bool recoverable) override;
    void RenderSetDataSourceDeleted(ZRenderSet &renderSet, ZData::IDataSource &source, const ZDataToken &token) override;

    // ---- document ----
    // The marker's two attributes, written only in spectrum-graph mode and while it exists.
    void SaveAttributes(QDomElement &element) override;
    void RestoreAttributes(QDomElement &element) override;

    // ---- mouse: the data area hands presses, moves and releases on to the owning graph ----
    void DataAreaMousePressHook(QGraphicsSceneMouseEvent *event);
    void DataAreaMouseReleaseHook(QGraphicsSceneMouseEvent *event);
    void DataAreaMouseMoveHook(QGraphicsSceneMouseEvent *event);
    // The reference spectrum or the unknown-concentration points; null while there is none.
    SpecMultiValueRenderer *GetOverlay() const { return mOverlay; }
    // Both automatic-scaling behaviours (data point changed, data set added), each then announced.
    void SetAutoScalingBehaviors(AutoScalingBehaviors behavior) {
        mAutoScalingBehaviorWhenDataPointChanges = behavior;
        OnAutoScalingBehaviorWhenDataPointChangesModified(behavior);
        mAutoScalingBehaviorWhenNewDataSetAdded = behavior;
        OnAutoScalingBehaviorWhenNewDataSetAddedModified();
    }

    // ---- markers and overlays ----
    // The plot area's own marker, made on first use and moved afterwards.
    void SetWavelengthMarker(double wavelength);
    void HideWavelengthMarker();
    SpecSingleValueRenderer *GetWavelengthMarker() const { return mWavelengthMarker; }
    // The curves of a data set (a null id: every shown curve), in render-set order.
    void CollectRenderersForDataSet(const ExperimentUID &dataSetID, QVector<ZTwoDimensionDataRender *> &out);
    // The data set's curves become active and take the run's wavelength and label; the first shows
    // its marker.
    void UpdateWavelengthMarkersForDataSet(unsigned run, const ExperimentUID &dataSetID, const QString &label);
    // The lines of the token's data set; an unusable token hides the overlay.
    void SetReferenceSpectrum(const ZDataToken &token);
    // The unknown concentrations of a solution run (a transmittance reading compares by the
    // absorbance of the same data set), coloured by the run's calibration line when it has one.
    void ShowUnknownConcentrationPoints(int run, const ZDataToken &xToken, const ZDataToken &yToken);
    // Run 0 empties the points.
    void UpdateUnknownConcentrationHighlight(unsigned run);
    // Every axis' value at a data-area point; a left axis names its quick calculation. Appends.
    void GetAxisValuesAtPixel(QVector<double> &values, QStringList &units, double &xValue, QString &xUnit,
                              double xPixel, double yPixel) const;

    // The adapter goes to the axis' render set, which hands it to the axis and every curve.
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override;

    // ---- layout ----
    double GetLeftSideDependentAxisReservedSpace() const override;
    double GetRightSideDependentAxisReservedSpace() const override;
    double GetIndependentAxisThickness() const override;
    void RepositionAxes(QRectF dataArea) override;

    // A new run gets its curve while the owning graph is shown.
    bool ShouldRenderSetAddDataSet(ZRenderSet &renderSet, ZData::ZDataSetAddedEventArgs &args) override;

    // A graph without axes keeps its action when data sets arrive.
    void SetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action) override;

    // ---- what the line graph asks ----
    // The span goes to every render set, for the curves they make from now on.
    void SetSGSmoothingSpan(int span);
    void SetAllRenderersActive(bool active);
    // The first render set's answer; false without one.
    bool ShowDataSet(const ExperimentUID &dataSetID);
    // Shows or hides one run's curves in every render set; new data sets are shown from then on.
    void SetDataSetVisible(const ZAvailableDataSetListItem &item, bool show, const ExperimentUID &sourceID);
    // A selection tool the owner names for a render set's axis sets that axis to the selected
    // range, with a border, as one undo step; otherwise the axes fit the data.
    void UICommandToAdjustDependentScalesToFitData() override;

protected:
    // Nothing while both axes' scaling is locked; a zoom marks the experiment modified.
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

protected:
    bool mRestoring = false;
    bool mApplyingScales = false;
    bool mSpectrumGraphMode = false;
    bool mRangeRequestsSuppressed = false;
    bool mDataRangeRequestPosted = false;
    bool mEmptyCheckPosted = false;
    SpecMultiValueRenderer *mOverlay = nullptr; // a child of the data area, which outlives it
    SpecSingleValueRenderer *mWavelengthMarker = nullptr; // likewise

private:
    void FinishConstruction();
    // Drops the curve under the pointer when it shows token.
    void ForgetHoveredRenderer(const ZDataToken &token);
    // After a deletion, once it has ended: a graph left with no curve to draw returns to the view
    // of an empty graph (not while a document opens, which gives the axes their stored ranges).
    void ReturnToEmptyViewWhenNothingShownLater();
    bool HasShownData() const;
    // The stored ranges of the shown run for each render set, after a data set was shown.
    void ApplyStoredRangesForShownRuns();
    template <class Renderer>
    Renderer *MakeOverlay(const QString &name, const ZDataValue &value);

    bool mConcentrationGraph = false;
    bool mShowAxes = true;
    ZGraphVisualLayerer *mLayerer = nullptr; // looks only
    int mSmoothingSpan = 0;
    ZData::IDataBundle2D *mDisplayBundle = nullptr; // looks only
    SpectrometerLineGraph *mOwningGraph = nullptr; // looks only
    SpectrometerDataArea *mSpectrometerDataArea = nullptr; // the base's data area, as built for us
};
