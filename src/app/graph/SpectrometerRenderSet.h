#pragma once

#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZRenderSet.h"

#include <QVector>

class SpectrometerPlotArea;
class SpectrometerTwoDimensionDataRender;
class ZAdapterToken;
class ZGraphVisualLayerer;

// The curves that share one dependent axis of the spectrum graph. Every curve it makes is a
// spectrum curve with a wavelength marker, and only for discrete data; it shows and hides curves
// directly (no undo steps), pairs a new run with the controller's concentrations on the
// Concentration page, widens its data range by the plot area's overlay points and leaves the axes
// alone while the plot area restores a document or shows a single spectrum. GUI thread only.
class SpectrometerRenderSet : public ZRenderSet {
public:
    SpectrometerRenderSet(SpectrometerPlotArea *plotArea, bool concentrationGraph, ZGraphVisualLayerer *layerer,
                          int smoothingSpan);
    ~SpectrometerRenderSet() override;

    bool IsConcentrationGraph() const { return mConcentrationGraph; }
    ZGraphVisualLayerer *GetLayerer() const { return mLayerer; }
    // New curves of a set made for an added dependent axis draw thin lines.
    void SetThinLines(bool thin) { mThinLines = thin; }
    bool GetThinLines() const { return mThinLines; }
    // Savitzky-Golay span of curves made from now on; 0 leaves each curve's own.
    void SetSmoothingSpan(int span) { mSmoothingSpan = span; }
    // The user's linear-fit button: each renderer that shows a linear fit loses it, each other
    // shown renderer gets (or toggles) one of the requested kind. No undo step.
    void UserRequestedChangeOfCurveFitToActiveRenderers(ZPlotAreaSupportedCurveFits type, bool flag);
    int GetSmoothingSpan() const { return mSmoothingSpan; }
    // While set, a measurement's runs are drawn only from data group 1536 (off by default).
    void SetDataGroupFilter(bool onlyGroup1536) { mOnlyDataGroup1536 = onlyGroup1536; }
    bool GetDataGroupFilter() const { return mOnlyDataGroup1536; }

    // ---- what an axis asks ----
    ZData::NamingConventionID::Enum GetPreferredAxisNamingConvention() const override;
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override;
    void UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                   const ZDataToken &oldToken) override;

    // ---- data sources ----
    // The token's general form unless it is listed already.
    void AddPrimaryDataSourceToken(const ZDataToken &token) override;
    // A measurement, or one run of it, added to the axis: renderers for the wanted data sets, or by
    // the plot area's action; a run of a measurement already shown gets its curve shown.
    void AddPrimaryDataSourceToken(const ZDataToken &token, bool addData, bool specificDataSets,
                                   const QVector<ZAvailableDataSetListItem> &wanted);
    void AddDependentAxisData(const ZDataToken &token, bool specificDataSets,
                              const QVector<ZAvailableDataSetListItem> &wanted);
    // Every curve and then the axis take the adapter; no undo step.
    void SetDependentAxisAdapterToken(const ZAdapterToken &adapter);

    // ---- factories ----
    ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                ZLinearAxis *independent, ZLinearAxis *dependent, ZPlotArea *plotArea,
                                                bool keepRendererDefaults, bool show) override;
    ZData::IDataBundle2D *CreateBundleForRenderer() override;
    ZTwoDimensionDataRender *CreateAndInsertRendererForNewDataSet(ZDataToken token, bool show) override;

    // ---- visibility ----
    void ChangeVisibilityForAllRenderers(bool show) override;
    // Locked curves follow too.
    void ChangeVisibilityForAssociatedRenderers(ZData::IDataMeasurement &measurement, bool show) override;

    // ---- data range ----
    bool GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                        bool &hasDependent) override;
    // The shown curves' last measured ranges with the overlay's points, without borders or the
    // ranges the axes' customers ask for; x and y each only where found.
    void GetPlainDataRanges(bool &haveX, double &xLow, double &xHigh, bool &haveY, double &yLow, double &yHigh);

    // ---- what the plot area asks ----
    // Shows the curves of that data set (active) and hides every other; true when one matched.
    bool ShowOnlyDataSet(const ExperimentUID &dataSetID);
    // A null source stands for each primary measurement.
    void ShowSpecificDataSet(const ZAvailableDataSetListItem &item, bool show, const ExperimentUID &sourceID);
    SpectrometerTwoDimensionDataRender *FindRendererForDataSet(const ZDataToken &primary,
                                                               const ZAvailableDataSetListItem &item,
                                                               const ExperimentUID &sourceID) const;
    void SetAllRenderersActive(bool active);
    // The place in the list of current curves; 0 when absent.
    int GetRendererIndex(const SpectrometerTwoDimensionDataRender *renderer) const;
    // The run of the first curve that is shown and active; 0 when none.
    unsigned GetShownRunNumber() const;

private:
    bool ScalesFollowData() const;
    void RequestDataRanges();
    // Whether a shown renderer of the set holds points to fit the axes to.
    bool HasDataToFit() const;
    static void ShowCurve(SpectrometerTwoDimensionDataRender &curve, bool show);
    ZTwoDimensionDataRender *CreateForDataSet(const ZDataToken &token, const ExperimentUID &dataSetID, bool show);
    // The measurement's ordinary data sets (of group 1536 only, while the filter is set), as
    // tokens of the given one's unit.
    QVector<ZDataToken> DataSetTokens(const ZDataToken &token) const;
    bool IsPrimary(const ZDataToken &general) const;

    bool mConcentrationGraph = false;
    ZGraphVisualLayerer *mLayerer = nullptr; // looks only
    bool mThinLines = false;
    int mSmoothingSpan = 0;
    bool mOnlyDataGroup1536 = false;
    QPointer<SpectrometerPlotArea> mSpectrometerPlotArea; // looks only; the base's plot area
};
