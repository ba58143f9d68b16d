#pragma once

#include "gui/graph/IRenderSetAggregatorOwner.h"
#include "gui/graph/ZLinearAxis.h"

#include "base/numeric/ZPointEx.h"
#include "data/core/ZPhysicalQuantity.h"

#include <QList>
#include <QPointF>

#include <functional>
#include <memory>

class ITwoDimensionDataRenderAggregatorOwner;
class ZPlotArea;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataMeasurement;
}

// What a render set knows of its data range and how it sets its two axes from it: the range its
// renderer aggregator collected, widened for pleasing borders, adornments and the ranges the axes'
// customers ask for, applied directly or as undoable axis changes, and the ratios by which several
// dependent axes line up zero. A render set derives from it and names its axes, plot area,
// renderers and first measurement. GUI thread only.
class ZRenderSetDataRanges : public IRenderSetScaling {
public:
    using ScaleValueDistribution = ZLinearAxis::ScaleValueDistribution;

    ZRenderSetDataRanges();
    ~ZRenderSetDataRanges() override;
    ZRenderSetDataRanges(const ZRenderSetDataRanges &) = delete;
    ZRenderSetDataRanges &operator=(const ZRenderSetDataRanges &) = delete;

    // ---- what the render set provides ----
    virtual ZLinearAxis *GetRangesDependentAxis() const = 0;
    virtual ZLinearAxis *GetRangesIndependentAxis() const = 0;
    virtual ZPlotArea *GetRangesPlotArea() const = 0;
    virtual QList<ZTwoDimensionDataRender *> GetRangesRenderers() const = 0;
    // The measurement of the first primary data source; null when none or unknown.
    virtual ZData::IDataMeasurement *GetRangesPrimaryMeasurement() const = 0;

    // The renderer aggregator, registered with the plot area's aggregator (null: none made).
    void CreateDataRenderAggregator(ITwoDimensionDataRenderAggregatorOwner *owner);
    void DeleteDataRenderAggregator();
    // The plot area's aggregator the renderer aggregator answers to; null while the render set is
    // out of its plot area (an undo command holds it).
    void SetRenderSetAggregator(ITwoDimensionDataRenderAggregatorOwner *owner);
    ZTwoDimensionDataRenderAggregator *GetDataRenderAggregator() const { return mRenderAggregator.get(); }

    // The caller initialises the points; true when a dependent range was found.
    virtual bool GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                                bool &hasDependent);
    bool AdjustScalesForDataAdornments(bool independent, bool dependent, double &independentMinimum,
                                       double &independentMaximum, double &dependentMinimum,
                                       double &dependentMaximum);
    bool AdjustDependentScalesForDataAdornments(double &minimum, double &maximum);
    bool AdjustIndependentScalesForDataAdornments(double &minimum, double &maximum);

    void DirectCommandToAdjustScalesToFitData(bool dependent, bool independent);
    // One undo step.
    void UICommandToAdjustScalesToFitData(bool dependent, bool independent);
    void UICommandToAdjustScalesToFitData(bool dependent, bool independent,
                                          QList<ZPhysicalQuantity> &independentStatistics,
                                          QList<ZPhysicalQuantity> &dependentStatistics);
    void SetCommandedScaleValuesToDataRange();
    // The fit while an axis is locked: the bare statistics and customer ranges.
    bool SetNewMinimumAndMaximumForScaling(ZPointEx<double> &minimum, ZPointEx<double> &maximum, bool dependent,
                                           bool independent);
    void ScaleToFitNewDataStatisticsAvailable(QList<ZPhysicalQuantity> &independentStatistics,
                                              QList<ZPhysicalQuantity> &dependentStatistics) override;

    bool GetScalingRatios(ScaleValueDistribution &independentDistribution, double &independentFirst,
                          double &independentSecond, ScaleValueDistribution &dependentDistribution,
                          double &dependentFirst, double &dependentSecond);
    void SetDependentScalingRatios(ScaleValueDistribution wanted, double first, double second);
    void SetIndependentScalingRatios(ScaleValueDistribution wanted, double first, double second);
    // Each axis change is an undo step of its own.
    void SetScalingRatios(ScaleValueDistribution independentDistribution, double independentFirst,
                          double independentSecond, ScaleValueDistribution dependentDistribution,
                          double dependentFirst, double dependentSecond, QPointF &centre, bool independent,
                          bool dependent);

    // The plot area's fit of its dependent axes, by its synchronisation mode: all scales from the
    // combined range (1), zero lined up (2) or gridlines lined up (4), each set by itself otherwise.
    static void FitDependentScalesOfPlotArea(ZPlotArea &plotArea, const QList<ZRenderSetDataRanges *> &renderSets);

    static QString GetAdjustScalesToFitDataText() { return QStringLiteral("ZRS UICommandToAdjustScalesToFitData"); }

private:
    // Applies (low, high) to the axis: a scaling-locked axis only moves, a translation-locked one
    // keeps its range; otherwise the step given.
    void ApplyRange(ZLinearAxis *axis, double low, double high, bool dependentAxis,
                    const std::function<void(double &, double &)> &step);
    bool SingleAxis() const;
    bool AutoScaleFromZero() const;

    std::unique_ptr<ZTwoDimensionDataRenderAggregator> mRenderAggregator;
};
