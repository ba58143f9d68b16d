#pragma once

#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/renderers/ZDataRenderBasicProperties.h"
#include "gui/renderers/ZDataSymbolRenderer.h"
#include "gui/renderers/ZPlotAreaSupportedCurveFits.h"
#include "gui/renderers/ZRunSummary.h"
#include "gui/renderers/ZTwoDimensionDataRendererUITextProvider.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/numeric/ZPointEx.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>

class ICurveFitDisplayItemOwner;
class ZCurveFitDisplayItem;
class ZSingleValueRenderer;
class ITwoDimensionDataRendererOwner;
class QImage;
class ZLinearAxis;
class ZPlotArea;
class ZSingleValueDataRenderer;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
class ZAdapterToken;
class ZNumberFormatter;
class QDomElement;

namespace ExperimentControls {
class IExperimentControl;
class ZExperimentControlEventArgs;
} // namespace ExperimentControls

namespace ZData {
class ZNameChangedEventArgs;
class IDataBundle2D;
class IDataInfo;
class IDataSource;
class ZDataSetNameChangedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZDataStatsEventArgs;
class IRepository;
class DataCollectionEventArgs;
} // namespace ZData

// Names one renderer with its bundle and the saved tokens of the bundle's two inputs, for graph
// tools, selections and the plot area. Follows the bundle's deletion (then keeps the tokens).
class ZTwoDimensionDataRendererInputDefinition : public ZEventHandlerHost {
public:
    explicit ZTwoDimensionDataRendererInputDefinition(ZTwoDimensionDataRender *renderer = nullptr);
    ZTwoDimensionDataRendererInputDefinition(const ZTwoDimensionDataRendererInputDefinition &other);
    ZTwoDimensionDataRendererInputDefinition &operator=(const ZTwoDimensionDataRendererInputDefinition &other);
    ~ZTwoDimensionDataRendererInputDefinition() override;

    void SetDataRenderer(ZTwoDimensionDataRender *renderer);
    void SetDataRendererBundle(ZData::IDataBundle2D *bundle);
    ZTwoDimensionDataRender *GetDataRenderer() const { return mRenderer; }
    ZData::IDataBundle2D *GetDataBundle() const { return mBundle; }
    const ZDataToken &GetIndependentToken() const { return mIndependentToken; }
    const ZDataToken &GetDependentToken() const { return mDependentToken; }
    qint64 GetOwnerInstanceIdentifier() const { return mOwnerInstanceIdentifier; }
    void SetOwnerInstanceIdentifier(qint64 id) { mOwnerInstanceIdentifier = id; }

private:
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);

    ZTwoDimensionDataRender *mRenderer = nullptr; // looks only
    ZData::IDataBundle2D *mBundle = nullptr;      // looks only
    ZDataToken mIndependentToken;
    ZDataToken mDependentToken;
    qint64 mOwnerInstanceIdentifier = 0;
};

// Draws one two-dimensional bundle (input 0 x, input 1 y) as a curve in a plot area's data area,
// mapped through its two controlling axes. Owns its bundle (handed back to the repository when it
// goes) and draws incrementally: a 200 ms timer repaints, and each paint adds at most the points
// per paint of new points, into an off-screen image once the run is longer than one paint. Its
// owner (a render set, or an undo command holding it) hears of every change. GUI thread only.
class ZTwoDimensionDataRender : public QGraphicsWidget,
                                public ZData::IDataBundleOwner,
                                public ZDataRenderBasicProperties,
                                public ZTwoDimensionDataRendererUITextProvider,
                                public ZLinearAxisCustomer,
                                public ZEventHandlerHost {
    Q_OBJECT
public:
    // Advanced at every construction; modulo 11 it picks the default colour and line style.
    static qint64 sCountOfRenderers;
    // The colour name and pen style of a counter value.
    static QString DefaultColorName(qint64 counter);
    static int DefaultLineStyle(qint64 counter);

    static constexpr unsigned SelectedAttribute = 0x10000;
    static constexpr unsigned ExcludedAttribute = 0x20000;
    // Not NaN, neither empty nor kind 3, no flag from bit 28 up. Inline: searches call it per point.
    static bool IsDrawable(const ZDataValue &value) {
        const unsigned flags = value.GetFlags(), kind = flags & 0xFFu;
        return !std::isnan(value.GetNumber()) && kind != 0 && kind != 3 && flags < (1u << 28);
    }

    ZTwoDimensionDataRender(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle, ITwoDimensionDataRendererOwner *owner,
                            ICurveFitDisplayItemOwner *curveFitOwner, ZLinearAxis *independentAxis,
                            ZLinearAxis *dependentAxis, ZPlotArea *plotArea, bool bringIntoView, bool show);
    ~ZTwoDimensionDataRender() override;

    // ---- links ----
    void SetOwner(ITwoDimensionDataRendererOwner *owner) { mOwner = owner; }
    ITwoDimensionDataRendererOwner *GetOwner() const { return mOwner; }
    void SetCurveFitDisplayOwner(ICurveFitDisplayItemOwner *owner) { mCurveFitOwner = owner; }
    ICurveFitDisplayItemOwner *GetCurveFitDisplayOwner() const { return mCurveFitOwner; }
    void SetControllingIndependentAxis(ZLinearAxis *axis);
    void SetControllingDependentAxis(ZLinearAxis *axis);
    ZLinearAxis *GetIndependentAxis() const { return mIndependentAxis; }
    ZLinearAxis *GetDependentAxis() const { return mDependentAxis; }
    ZData::IDataBundle2D *GetDataBundle() const { return mBundle; }
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    qint64 GetRendererNumber() const { return mRendererNumber; }
    ExperimentUID GetUniqueID() const { return mUniqueID; }
    ExperimentUID GetDependentDataSetID() const { return mDependentDataSetID; }
    QString GetDescription() const { return mDescription; }
    QString GetIndependentSourceName() const { return mIndependentSourceName; }

    // Flags the render set keeps while the renderer is parked or its data is gone.
    bool mOwnershipLent = false;
    bool mSavedShowRenderer = false;
    bool mSavedActive = false;
    // Set while the destructor runs: an owner told of it then must let go of the renderer.
    bool IsBeingDestroyed() const { return mBeingDestroyed; }

    void UpdateGeometry();
    void UpdateGeometryForDependents();
    void SetUnitOfMeasure(ZData::UnitType::Enum unit);
    void SetAdapterToken(const ZAdapterToken &token);
    bool IsUsingThisData(const ZDataToken &token);
    void CreateSingleValueDataRenderer(ZData::IDataSource *source);
    void SingleValueRendererBeingDestroyed(ZSingleValueDataRenderer *renderer);
    ZSingleValueDataRenderer *GetSingleValueDataRenderer() const;
    QString GetTextualDescriptionOfToken(const ZDataToken &token) const;
    static QString GetTextualDescriptionOfSourceType(ZData::DataSourceType::Enum type);
    QString GetInputDescription(unsigned input) const;
    void SetHighlightMode(int mode, double valueX, double valueY, double pixelX, double pixelY);
    int GetHighlightMode() const { return mHighlightMode; }
    QPointF GetHighlightPixel() const { return mHighlightPixel; }

    // ---- aggregator ----
    // The aggregator that manages this renderer while it is shown; null clears the link.
    void SetDataRenderAggregator(ZTwoDimensionDataRenderAggregator *aggregator);
    ZTwoDimensionDataRenderAggregator *GetDataRenderAggregator() const { return mAggregator; }

    // ---- data ranges, margins, hit tests and anchor ----
    // The range of the drawable values among at most points-per-paint + 1 of the newest points
    // of first..last: false when none is drawable.
    bool GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum, bool &xFound,
                                        bool &yFound, unsigned first, unsigned last) const;
    // The room, in pixels, points, symbols and statistics labels need on each side: false when
    // none of them is shown.
    bool GetDataAdornmentPixelSizes(double &left, double &right, double &below, double &above) const;
    // Widens the range by those margins in axis units.
    bool AdjustUnitMinimumsAndMaximumsForDataAdornments(ZPointEx<double> &minimum, ZPointEx<double> &maximum) const;
    // The reach of the error bars, in axis units.
    virtual bool GetDataUncertaintyUnitMinimumAndMaximum(ZPointEx<double> &minimum, ZPointEx<double> &maximum) const;
    // Brings the range of newly arrived points into view on each axis that may move.
    void BringDataIntoView(const ZPointEx<double> &minimum, const ZPointEx<double> &maximum, bool xFound,
                           bool yFound);
    // Widths of the independent statistics lines; 0 without such a line.
    virtual double GetIndependentMaximumLineWidth() const;
    virtual double GetIndependentMinimumLineWidth() const;
    // The ends of the error bar at a value of the independent (input 0) or dependent (input 1)
    // data, by the bundle's error model: percent of the value's size, or fixed amounts.
    void ComputeIndependentUncertaintyEndpoints(double value, double &low, double &high) const;
    void ComputeDependentUncertaintyEndpoints(double value, double &low, double &high) const;
    // Hit tests in scene coordinates: 0 nothing, 1 the point, 2 the segment to the previous point,
    // 3 the segment to the next one.
    int IsOverPointOrLineSegment(int index, QPointF scenePoint, double maximumSquaredDistance, bool testPoint,
                                 bool testSegments, bool &overPoint, QPointF &pointPixel, bool &overPreviousSegment,
                                 QPointF &previousClosest, bool &overNextSegment, QPointF &nextClosest) const;
    int IsOverPoint(int index, QPointF scenePoint, double maximumSquaredDistance, QPointF &pointPixel) const;
    int IsOverLineSegment(int index, QPointF scenePoint, double maximumSquaredDistance, QPointF &closest) const;
    // A place on the curve for labels: the middle drawn point inside the view.
    virtual void UpdatePreferredAnchorLocation();
    void UpdatePreferredAnchorLocationOver(unsigned first, unsigned last);
    ZPointEx<double> GetPreferredAnchorLocation() const { return mAnchor; }
    // A point's pixel in item coordinates; false when it does not read or has no finite value.
    bool GetPointPixel(unsigned index, QPointF &pixel) const;

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override;
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return true; }

    // ---- own virtual operations ----
    virtual void OnItemRemovedFromScene() {}
    virtual void OnItemInsertedIntoScene() {}
    virtual ZDataToken GetDataTokenForDisplayedDataSource() const;
    virtual void UpdateUIText();
    virtual void SetPlotArea(ZPlotArea *plotArea);
    virtual void OnDependentNumberFormatterChanged(const ZNumberFormatter &) {}
    virtual bool GetDataAdornmentUnitMinimumAndMaximum(QPointF &, QPointF &) { return false; }
    virtual void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    virtual void OnDependentInputConnected() {}
    virtual void OnIndependentInputConnected() {}
    virtual void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    virtual void OnInputDataSetRecovered(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    // The dependent input's source became one of another kind (a measurement or a single value).
    virtual void OnInputDataSourceTypeChanging(ZData::IDataBundle &bundle,
                                               ZData::ZInputDataSourceTypeChangingEventArgs &args);
    void OnSelectionsChanged();
    virtual void OnInputSelectionAdded(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnInputSelectionUpdated(ZData::IDataBundle &bundle, ZData::ZSelectionUpdatedEventArgs &args);
    virtual void OnInputSelectionActivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnInputSelectionDeactivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnInputSelectionDeleted(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    virtual void OnIndependentDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &) {}
    virtual void OnDependentDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &) {}
    // At least the point-count threshold.
    virtual void SetDrawingPointChunkSize(unsigned points);
    virtual void StartRedrawTimer();
    virtual void BeginGetNextDataPoint();
    virtual void UpdateGetNextDataPointEnd(unsigned end);
    // 0 failed (no bundle or axes, or the read failed), 1 a point, 2 no more points.
    virtual int GetNextDataPoint(ZDataValue &x, ZDataValue &y);
    virtual void DrawDataPoints(QPainter &painter, QVector<QPointF> &points, QColor colour);
    virtual void DrawHeadOfLiveData(QPainter &painter);

    // ---- document ----
    // The renderer's element ("ZRSIndividualRenederer"): its properties, its bundle's
    // connections, its layering, its identity and one "ZRSCurveFit" per enabled fit.
    void SaveAttributes(QDomElement &element) override;
    // Reconnects the bundle to its saved data; fits come back through AddCurveFit.
    void RestoreAttributes(QDomElement &element) override;

    // ---- curve fits: the display items of this renderer's data, in the order added ----
    // Extension point: the application's renderer makes its fit item here (and appends it with
    // AppendCurveFit); this one only tells the owner.
    virtual ZCurveFitDisplayItem *AddCurveFit(ZPlotAreaSupportedCurveFits type, bool restoring, bool visible);
    // Takes ownership of an item made for this renderer.
    void AppendCurveFit(ZCurveFitDisplayItem *item);
    virtual void RemoveCurveFit(ZPlotAreaSupportedCurveFits type, bool flag);
    virtual void SetEnableCurveFit(ZPlotAreaSupportedCurveFits type, bool enable);
    virtual bool GetEnableCurveFits(ZPlotAreaSupportedCurveFits type);
    void SetShowCurveFits(bool show) override;
    bool GetShowCurveFits() const override { return ZDataRenderBasicProperties::GetShowCurveFits(); }
    virtual bool GetShowCurveFits(ZPlotAreaSupportedCurveFits type) const;
    virtual void GetTypesOfCurveFitsInEffect(QVector<ZPlotAreaSupportedCurveFits> &types);
    ZCurveFitDisplayItem *GetMostRecentAssociatedCurveFit() const;
    const QVector<ZCurveFitDisplayItem *> &GetCurveFits() const { return mCurveFits; }

    // ---- statistics lines, offsets and smoothing ----
    // Slots 0-5 the dependent minimum, maximum, mean, standard deviation, mode, median; 6-11 the
    // same for the independent values.
    enum StatisticSlot {
        StatisticMinimum = 0,
        StatisticMaximum = 1,
        StatisticMean = 2,
        StatisticStandardDeviation = 3,
        StatisticMode = 4,
        StatisticMedian = 5
    };
    ZSingleValueRenderer *GetStatisticsRenderer(bool independent, StatisticSlot slot) const {
        return mStatisticsRenderers[(independent ? 6 : 0) + slot];
    }
    void CreateAllStatisticsRenderers(bool independent, bool dependent);
    void DeleteAllStatisticsRenderers(bool independent, bool dependent);
    void RefreshStatisticsValues();
    void UpdateStatisticsVisibility();
    void UpdateAllStatisticsRenderersColor();
    void UpdateAllStatisticsRenderersNumberFormats(bool independent, bool dependent);
    virtual void UpdateAllStatisticsRenderersFont();
    void OnStatsDataChanged(ZData::IDataBundle &bundle, ZData::ZDataStatsEventArgs &args);
    // Called at the end of every statistics event, after the lines took the new values.
    virtual void OnStatisticsUpdated(ZData::ZDataStatsEventArgs &) {}
    // Whether the next statistics event brings the dependent or independent range into view.
    bool GetStatisticsRangeWanted(bool independent) const { return mStatisticsRangeWanted[independent ? 1 : 0]; }
    void ApplyOffsetToSpecifiedInput(int input, double offset);
    void ApplySmoothingToSpecifiedInput(int input, unsigned span);
    void OnShowSelectedStatisticsGroupChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnShowSelectedStatisticsChanged() override;
    void OnShowMinimumStatisticChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnShowMaximumStatisticChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnShowMeanStatisticChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnShowStandardDeviationStatisticChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnShowStandardDeviationStatisticGradientChanged() override;
    void OnShowNonTimeIndependentStatisticChanged() override { OnShowSelectedStatisticsChanged(); }
    void OnStatisticsOpacityChanged() override;
    void OnFontChanged() override { UpdateAllStatisticsRenderersFont(); }
    void OnIndependentOffsetChanged() override { ApplyOffsetToSpecifiedInput(0, GetIndependentOffset()); }
    void OnDependentOffsetChanged() override { ApplyOffsetToSpecifiedInput(1, GetDependentOffset()); }
    void OnDataSmoothingSpanChanged() override {
        ApplySmoothingToSpecifiedInput(1, static_cast<unsigned>(std::max(0, GetDataSmoothingSpan())));
    }

    // ---- uncertainty ----
    // The bundle keeps the error model (input 1 dependent, input 0 independent): these settings
    // are its own, read and written through it; without a bundle they read 0 and change nothing.
    // Percent and specific values are the bundle's upper and lower value of its current type.
    void SetShowDependentUncertainty(bool show) override { SetShowUncertaintyOfInput(1, show); }
    bool GetShowDependentUncertainty() const override { return GetShowUncertaintyOfInput(1); }
    void SetShowIndependentUncertainty(bool show) override { SetShowUncertaintyOfInput(0, show); }
    bool GetShowIndependentUncertainty() const override { return GetShowUncertaintyOfInput(0); }
    void SetDependentUncertaintyType(int type) override { SetUncertaintyType(1, type); }
    int GetDependentUncertaintyType() const override { return GetUncertaintyType(1); }
    void SetIndependentUncertaintyType(int type) override { SetUncertaintyType(0, type); }
    int GetIndependentUncertaintyType() const override { return GetUncertaintyType(0); }
    double GetMaxDefaultDependentUncertainty() const override { return GetUncertainty(1, UpperValue); }
    double GetMaxDefaultIndependentUncertainty() const override { return GetUncertainty(0, UpperValue); }
    void SetMaxPercentDependentUncertainty(double v) override { SetUncertainty(1, UpperValue, v); }
    double GetMaxPercentDependentUncertainty() const override { return GetUncertainty(1, UpperValue); }
    void SetMinPercentDependentUncertainty(double v) override { SetUncertainty(1, LowerValue, v); }
    double GetMinPercentDependentUncertainty() const override { return GetUncertainty(1, LowerValue); }
    void SetMaxSpecificDependentUncertainty(double v) override { SetUncertainty(1, UpperValue, v); }
    double GetMaxSpecificDependentUncertainty() const override { return GetUncertainty(1, UpperValue); }
    void SetMinSpecificDependentUncertainty(double v) override { SetUncertainty(1, LowerValue, v); }
    double GetMinSpecificDependentUncertainty() const override { return GetUncertainty(1, LowerValue); }
    void SetMaxDataSourceDependentUncertainty(const ZDataToken &t) override { SetUncertaintyToken(1, UpperValue, t); }
    ZDataToken GetMaxDataSourceDependentUncertainty() const override { return GetUncertaintyToken(1, UpperValue); }
    void SetMinDataSourceDependentUncertainty(const ZDataToken &t) override { SetUncertaintyToken(1, LowerValue, t); }
    ZDataToken GetMinDataSourceDependentUncertainty() const override { return GetUncertaintyToken(1, LowerValue); }
    void SetMaxPercentIndependentUncertainty(double v) override { SetUncertainty(0, UpperValue, v); }
    double GetMaxPercentIndependentUncertainty() const override { return GetUncertainty(0, UpperValue); }
    void SetMinPercentIndependentUncertainty(double v) override { SetUncertainty(0, LowerValue, v); }
    double GetMinPercentIndependentUncertainty() const override { return GetUncertainty(0, LowerValue); }
    void SetMaxSpecificIndependentUncertainty(double v) override { SetUncertainty(0, UpperValue, v); }
    double GetMaxSpecificIndependentUncertainty() const override { return GetUncertainty(0, UpperValue); }
    void SetMinSpecificIndependentUncertainty(double v) override { SetUncertainty(0, LowerValue, v); }
    double GetMinSpecificIndependentUncertainty() const override { return GetUncertainty(0, LowerValue); }
    void SetMaxDataSourceIndependentUncertainty(const ZDataToken &t) override { SetUncertaintyToken(0, UpperValue, t); }
    ZDataToken GetMaxDataSourceIndependentUncertainty() const override { return GetUncertaintyToken(0, UpperValue); }
    void SetMinDataSourceIndependentUncertainty(const ZDataToken &t) override { SetUncertaintyToken(0, LowerValue, t); }
    ZDataToken GetMinDataSourceIndependentUncertainty() const override { return GetUncertaintyToken(0, LowerValue); }
    // The type the bundle holds (or its default type) set again, then the bundle's own start.
    void InitializeUncertainty() override { InitializeUncertaintyOfInputs(false); }
    void InitializeDefaultUncertainty() override { InitializeUncertaintyOfInputs(true); }
    void OnDependentUncertaintyTypeChanged() override { PassUncertaintyType(1); }
    void OnIndependentUncertaintyTypeChanged() override { PassUncertaintyType(0); }
    void OnMaxPercentDependentUncertaintyChanged() override { PassUncertainty(1, UpperValue); }
    void OnMinPercentDependentUncertaintyChanged() override { PassUncertainty(1, LowerValue); }
    void OnMaxSpecificDependentUncertaintyChanged() override { PassUncertainty(1, UpperValue); }
    void OnMinSpecificDependentUncertaintyChanged() override { PassUncertainty(1, LowerValue); }
    void OnMaxDataSourceDependentUncertaintyChanged() override { PassUncertaintyToken(1, UpperValue); }
    void OnMinDataSourceDependentUncertaintyChanged() override { PassUncertaintyToken(1, LowerValue); }
    void OnMaxPercentIndependentUncertaintyChanged() override { PassUncertainty(0, UpperValue); }
    void OnMinPercentIndependentUncertaintyChanged() override { PassUncertainty(0, LowerValue); }
    void OnMaxSpecificIndependentUncertaintyChanged() override { PassUncertainty(0, UpperValue); }
    void OnMinSpecificIndependentUncertaintyChanged() override { PassUncertainty(0, LowerValue); }
    void OnMaxDataSourceIndependentUncertaintyChanged() override { PassUncertaintyToken(0, UpperValue); }
    void OnMinDataSourceIndependentUncertaintyChanged() override { PassUncertaintyToken(0, LowerValue); }

    // ---- drawing state, for whoever watches the schedule ----
    bool IsDrawingComplete() const { return mDrawingComplete; }
    // Passes drawn to their end so far: a recording's curve is complete only between its passes.
    quint64 GetPassesDrawn() const { return mPassesDrawn; }
    bool IsRedrawTimerRunning() const { return mRedrawTimerID != -1; }
    unsigned GetPointsPerPaint() const { return mPointsPerPaint; }
    unsigned GetPointCountThreshold() const { return mPointCountThreshold; }
    qint64 GetFirstIndex() const { return mFirstIndex; }
    qint64 GetLastIndex() const { return mLastIndex; }
    qint64 GetNextIndex() const { return mNextIndex; }
    qint64 GetCulledPointCount() const { return mCulledPoints; }
    qint64 GetInvalidPointCount() const { return mInvalidPoints; }
    bool IsDrawingOffScreen() const { return mDrawOffScreen; }
    const QImage *GetOffScreenImage() const { return mOffScreenImage.get(); }
    const QVector<QPointF> &GetRenderedPoints() const { return mPoints; }
    const QVector<QLineF> &GetRenderedLineSegments() const { return mLineSegments; }
    const QVector<QPointF> &GetExcludedPoints() const { return mExcludedPoints; }
    const QVector<QPointF> &GetIsolatedSelectedPoints() const { return mIsolatedSelectedPoints; }
    const QVector<QRectF> &GetFillRectangles() const { return mFillRectangles; }
    const QVector<QVector<QLineF>> &GetSelectedRuns() const { return mSelectedRuns; }
    double GetBarHalfWidthPixels() const { return mBarHalfWidthPixels; }
    // Bar, cap at the upper end, cap at the lower end (a null line when not drawn), one entry per
    // drawn point.
    const QVector<QLineF> &GetDependentErrorBars(int part) const { return mDependentBars[part]; }
    const QVector<QLineF> &GetIndependentErrorBars(int part) const { return mIndependentBars[part]; }
    void SetDrawOffScreen(bool on);
    bool ComputeEffectivePixelLocation(const ZDataValue &x, const ZDataValue &y, QPointF &out) const;

    // ---- QGraphicsWidget ----
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // ---- ZLinearAxisCustomer ----
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override;
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;

    // ---- ZDataRenderBasicProperties ----
    void SetLockRenderer(bool lock) override;
    void OnShowRendererChanged() override;
    void OnLockRendererChanged() override;
    void OnActiveChanged() override;
    void OnShowHeadOfDataWhenRecordingChanged() override { update(); }
    void OnBaseColorChanged() override { StartRedrawTimer(); }
    void OnLineStyleChanged() override { StartRedrawTimer(); }
    void OnShowConnectingLinesChanged() override { StartRedrawTimer(); }
    void OnColorChoiceStrategyChanged() override { StartRedrawTimer(); }
    void OnConnectingLineStyleChanged() override { StartRedrawTimer(); }
    void OnLineThicknessSettingChanged() override { StartRedrawTimer(); }
    void OnUseSolidLineChanged() override { StartRedrawTimer(); }
    void OnUseBlackForConnectingLineChanged() override { StartRedrawTimer(); }
    void OnFillDescenderOrRectangleChanged() override { StartRedrawTimer(); }
    void OnShowDataPointsChanged() override { StartRedrawTimer(); }
    void OnDataPointSizeChanged() override { StartRedrawTimer(); }
    void OnDataPointAppearanceChanged() override { StartRedrawTimer(); }
    void OnShowDataSymbolChanged() override { StartRedrawTimer(); }
    void OnDataSymbolChanged() override { StartRedrawTimer(); }
    void OnDataSymbolSizeChanged() override { StartRedrawTimer(); }
    void OnApplyMasterOpacityChanged() override { StartRedrawTimer(); }
    void OnAntialiasedDrawingChanged() override { StartRedrawTimer(); }
    void OnMasterOpacityChanged() override { StartRedrawTimer(); }
    void OnShowAreaUnderCurveChanged() override { StartRedrawTimer(); }

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void AddDataPointToRenderedVectors(const unsigned &index, ZDataValue &x, ZDataValue &y);
    void AddPixelLocationToRenderedVectors(const QPointF &pixel, const bool &selected);
    void CheckForIsolatedSelectedPoint();
    void AddAccuracyErrorBarsToRenderedVectors(const unsigned &index, const QPointF &pixel);
    void DrawAccuracyErrorBars(QPainter &painter, int index, bool independent, bool dependent);
    void DrawLinesPointsAndSymbols(QPainter &painter);
    void DrawChainedSegments(QPainter &painter, const QVector<QLineF> &segments);
    void CloseDrawAndClearAreaCurve(QPainter &painter, QVector<QPointF> &points);
    void DrawExcludedDataPoints(QPainter &painter, QVector<QPointF> &points);
    void DrawIsolatedSelectedDataPoints(QPainter &painter, QVector<QPointF> &points);
    void DrawAllDataPointsAsCircles(QPainter &painter, QVector<QPointF> &points);
    void DrawAllDataPointsAsIntersectingLines(QPainter &painter, QVector<QPointF> &points);
    void DrawSingleDataPoint(QPainter &painter, QPointF &point, int size, bool plus);
    void DrawDataSymbols(QPainter &painter);
    void DrawHighlightElement(QPainter &painter);
    // Not active and inactive renderers drawn in the inactive colour.
    bool IsGreyedOut() const { return !GetActive() && GetColorChoiceStrategy() == 1; }

private:
    void AddDataBundleEvents();
    void RemoveDataBundleEvents();
    void SubscribeDataInfo(ZData::IDataInfo *info, bool dependent);
    void UnsubscribeDataInfo(ZData::IDataInfo *info, bool dependent);
    void StopRedrawTimer();
    // When every row of the pass is drawn, the run neither records nor replays and no redraw is
    // due: the drawing is complete, the timer stops and one repaint is asked for. False, with
    // nothing changed, otherwise.
    bool FinishIfDrawnToTheEnd();
    // Whether a pass over a recording's rows is under way: begun, not yet at its last row.
    bool IsRecordingPassUnderWay() const;
    void ClearRenderedVectors();
    bool AxesUsable() const;
    // The previous pixel added again, so that a new off-screen increment joins the old one.
    void RejoinPreviousPixel();
    static std::unique_ptr<QImage> NewOffScreenImage(const QSizeF &area);

    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    // A recording's end: the head of live data drawn while it ran goes with the next paint.
    void OnRepositoryStoppedRecordingData(ZData::IRepository &repository, ZData::DataCollectionEventArgs &args);
    void SubscribeToRepository(bool subscribe);
    // The end of a replay: the head of live data drawn while it played goes with the next paint.
    void OnExperimentStateChanged(ExperimentControls::IExperimentControl &control,
                                  const ExperimentControls::ZExperimentControlEventArgs &args);
    void SubscribeToExperimentControl(bool subscribe);
    // The source of an input (0 or 1) whose name the curve follows; null lets go of the one it had.
    void FollowSourceName(unsigned input, ZData::IDataSource *source);
    void OnInputDataSourceDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSourceDeletedEventArgs &args);
    void OnInputDataSourceRecovered(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);
    void OnDataSourceChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);
    void OnDataSetChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    void OnInputConnectedToDataSource(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);
    void OnErrorChanged(ZData::IDataBundle &bundle, ZData::ZErrorOptionsChangedEventArgs &args);
    void OnDependentDataSetSymbolChanged(ZData::IDataInfo &info, ZData::ZDataSymbolChangedEventArgs &args);
    void OnDependentDataSetNameChanged(ZData::IDataInfo &info, ZData::ZDataSetNameChangedEventArgs &args);
    void OnIndependentDataSetSymbolChanged(ZData::IDataInfo &info, ZData::ZDataSymbolChangedEventArgs &args);
    void OnIndependentDataSetNameChanged(ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &) {}
    void RecoverVisibility();
    // Brings the controlling axes to the appended rows (an axis locked both ways stays).
    void BringAppendedDataIntoView(quint32 first, quint32 last);

    // The bundle's two error values of an input: 0 the upper, 1 the lower.
    enum UncertaintyValue { UpperValue = 0, LowerValue = 1 };
    void SetShowUncertaintyOfInput(unsigned input, bool show);
    bool GetShowUncertaintyOfInput(unsigned input) const;
    void SetUncertaintyType(unsigned input, int type);
    int GetUncertaintyType(unsigned input) const;
    void SetUncertainty(unsigned input, UncertaintyValue which, double value);
    double GetUncertainty(unsigned input, UncertaintyValue which) const;
    void SetUncertaintyToken(unsigned input, UncertaintyValue which, const ZDataToken &token);
    ZDataToken GetUncertaintyToken(unsigned input, UncertaintyValue which) const;
    void PassUncertaintyType(unsigned input);
    void PassUncertainty(unsigned input, UncertaintyValue which);
    void PassUncertaintyToken(unsigned input, UncertaintyValue which);
    void InitializeUncertaintyOfInputs(bool defaults);
    // Brings the range of a statistics event into view on the axis of its input.
    void BringStatisticsIntoView(unsigned input, const ZStatisticsInfo &info);

    bool IndependentStatisticsWanted() const;
    ZSingleValueRenderer *MakeStatisticsRenderer(ZLinearAxis *axis, const QString &text, double value, int role,
                                                 const QColor &colour);

    QVector<ZCurveFitDisplayItem *> mCurveFits;      // owned
    ZSingleValueRenderer *mStatisticsRenderers[12] = {}; // owned
    // Set by selection changes and appended rows: the next statistics event brings the range of
    // the shown statistics into view, [0] for the dependent values, [1] the independent ones.
    bool mStatisticsRangeWanted[2] = {false, false};
    bool mBeingDestroyed = false;
    ZTwoDimensionDataRenderAggregator *mAggregator = nullptr; // looks only
    ZPointEx<double> mAnchor{1.0, 1.0};
    // links
    ZData::IDataBundle2D *mBundle = nullptr;            // owned: released through the repository
    ITwoDimensionDataRendererOwner *mOwner = nullptr;   // looks only
    ICurveFitDisplayItemOwner *mCurveFitOwner = nullptr; // looks only
    ZLinearAxis *mIndependentAxis = nullptr;            // looks only; a customer of it
    ZLinearAxis *mDependentAxis = nullptr;              // looks only; a customer of it
    ZPlotArea *mPlotArea = nullptr;                     // looks only
    ZData::IDataInfo *mIndependentInfo = nullptr;       // subscribed to
    ZData::IDataInfo *mDependentInfo = nullptr;         // subscribed to
    ZData::IDataSource *mIndependentSource = nullptr;   // its name event subscribed to
    ZData::IDataSource *mDependentSource = nullptr;     // its name event subscribed to
    QPointer<ZSingleValueDataRenderer> mSingleValueRenderer; // owned
    // identity
    qint64 mRendererNumber = 0;
    ExperimentUID mUniqueID;
    unsigned mDescriptionInput = 1;
    QString mDescription;
    QString mIndependentSourceName;
    ExperimentUID mDependentDataSetID;
    // redraw
    int mRedrawTimerID = -1;
    bool mDrawingComplete = false;
    quint64 mPassesDrawn = 0;
    // Rows of a recording were replaced while a pass drew them: the pass goes on to its end, and
    // the next tick of the timer starts the pass that draws them all again.
    bool mRedrawAfterPass = false;
    // The last paint drew the head of live data: it stays on screen until painted over.
    bool mLiveHeadDrawn = false;
    ExperimentControls::IExperimentControl *mExperimentControl = nullptr; // looks only
    unsigned mPointCountThreshold = 1000;
    unsigned mPointsPerPaint = 1000;
    unsigned mTimerInterval = 200;
    double mPixelTolerance = 3.0;
    qint64 mFirstIndex = -1, mLastIndex = -1, mNextIndex = -1;
    QPointF mPreviousPixel, mCurrentPixel;
    bool mHasPrevious = false;
    bool mPreviousSelected = false;
    bool mInSelectedRun = false;
    int mSelectedRunIndex = -1;
    QPointF mStepCorner;
    bool mStepStarted = false;
    int mCubicCounter = 0;
    QPointF mBaseline;
    double mBarHalfWidth = 0.0;
    double mBarHalfWidthPixels = 0.0;
    qint64 mCulledPoints = 0, mInvalidPoints = 0;
    QVector<QLineF> mLineSegments;
    QVector<QPointF> mPoints;
    QVector<QPointF> mExcludedPoints;
    QVector<QPointF> mIsolatedSelectedPoints;
    QVector<QRectF> mFillRectangles;
    QVector<QVector<QLineF>> mSelectedRuns;
    QVector<QLineF> mDependentBars[3];
    QVector<QLineF> mIndependentBars[3];
    // Kept from paint to paint: rows are read, and segments chained, into memory already held
    // (a read of as many rows as the last one neither allocates nor zeroes).
    QVector<ZDataValue> mReadXs, mReadYs;
    QVector<QPointF> mChain;
    QPainterPath mPath;
    bool mBuildPath = false;
    bool mDrawSegments = true;
    bool mDrawPolyline = false;
    // function sampling (bundles that are not discrete)
    double mCurrentX = 0.0, mPreviousX = 0.0, mEndX = 0.0, mInitialStep = 0.0, mStep = 0.0;
    bool mSamplingStarted = false;
    QPointF mPreviousSample = QPointF(-666.6, -777.7);
    // highlight
    int mHighlightMode = 0;
    QPointF mHighlightValue = QPointF(-1.0, -1.0);
    QPointF mHighlightPixel = QPointF(-1.0, -1.0);
    QPointF mHighlightPointer = QPointF(-1.0, -1.0);
    // the anchor search of the area under the curve
    bool mAnchorSearchPending = false;
    double mLargestArea = -1.0;
    QRectF mLargestAreaRect;
    QPointF mLargestAreaMiddle;
    // off-screen
    bool mDrawOffScreen = false;
    std::unique_ptr<QImage> mOffScreenImage;
    // Where the item's origin falls within a device pixel when the image was begun (0 to 1 each way).
    QPointF mOffScreenShift;
    bool mBringNewDataIntoView = true;
    // The symbols drawn in the effective colour: remade when that colour changes.
    ZDataSymbolRenderer mSymbolInEffectiveColour;

    // ---- a dense run drawn again from what was read of it (after an axis change) ----
    // Plain lines only: no points, area, error bars or path that need every row.
    bool CanDrawFromSummary() const;
    // Draws the summarised blocks from the next index on while each group of them stays within
    // one pixel column; stops at the first block that does not.
    void DrawSummarisedBlocks();
    bool AddSummaryPoint(const QPointF &value);
    ZRunSummary mRunSummary;
    bool mKeepRunSummary = false; // an axis change restarts the drawing: the rows are as they were
};
