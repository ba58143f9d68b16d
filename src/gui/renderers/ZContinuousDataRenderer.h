#pragma once

#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/renderers/ZDataRenderBasicProperties.h"

#include "base/events/ZEventHandlerHost.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataValue.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <QVector>

class ITwoDimensionDataRendererOwner;
class ZLinearAxis;
class ZPlotArea;

namespace ZData { class IDataBundle2D; }

// Draws a function of x (a bundle answering EvaluateAt) as a line across the whole width of the
// plot area. The x of each sample is chosen so that neighbouring points lie about 15 pixels apart;
// a pass of the curve is built over several paints of at most points-per-paint samples each,
// driven by a 100 ms timer, so a long curve never blocks the interface. The bundle is not owned.
// Lives in the plot area's data area. GUI thread only.
class ZContinuousDataRenderer : public QGraphicsWidget,
                                public ZData::IDataBundleOwner,
                                public ZDataRenderBasicProperties,
                                public ZLinearAxisCustomer,
                                public ZEventHandlerHost {
    Q_OBJECT
public:
    // Advanced at every construction; the value before it becomes the renderer's number.
    static qint64 sCountOfRenderers;
    static constexpr unsigned MinimumPointsPerPaint = 2000;
    // Points further apart than this (Manhattan distance in pixels) make the step halve.
    static constexpr double TargetPixelSpacing = 15.0;
    static constexpr int MaximumStepChanges = 25;

    ZContinuousDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle, ITwoDimensionDataRendererOwner *owner,
                            ZPlotArea *plotArea, ZLinearAxis *dependentAxis);
    ~ZContinuousDataRenderer() override;

    // Not NaN, neither empty nor kind 3, no flag from bit 28 up.
    static bool IsUsable(const ZDataValue &value);

    void SetControllingDependentAxis(ZLinearAxis *axis);
    void SetControllingIndependentAxis(ZLinearAxis *axis);
    void SetPlotArea(ZPlotArea *plotArea);
    void SetDataBeingDisplayed(ZData::IDataBundle2D *bundle);
    ZData::IDataBundle2D *GetDataBeingDisplayed() const { return mBundle; }
    ZLinearAxis *GetIndependentAxis() const { return mIndependentAxis; }
    ZLinearAxis *GetDependentAxis() const { return mDependentAxis; }
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    ITwoDimensionDataRendererOwner *GetOwner() const { return mOwner; }
    qint64 GetRendererNumber() const { return mRendererNumber; }
    void StartRedrawTimer();
    bool IsRedrawTimerRunning() const { return mRedrawTimerID != -1; }
    unsigned GetPointsPerPaint() const { return mPointsPerPaint; }
    // The segments built so far in the current pass, in item pixels.
    const QVector<QLineF> &GetLineSegments() const { return mLineSegments; }
    // Samples asked of the bundle since the counter was last cleared (refinement included).
    quint64 GetEvaluationCount() const { return mEvaluations; }
    void ResetEvaluationCount() { mEvaluations = 0; }
    double GetPassEndX() const { return mEndX; }
    double GetPassNextX() const { return mNextX; }
    double GetBaseStep() const { return mBaseStep; }

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return mDescription; }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return true; }

    // ---- own virtual operations ----
    virtual double GetOffsetX() const { return 0.0; }
    virtual void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    virtual void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    virtual void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    virtual void OnInputDataSetRecovered(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    virtual void BeginGetNextDataPoint();
    // 1 a point, 2 the pass has ended.
    virtual int GetNextDataPoint(ZDataValue &x, ZDataValue &y);
    virtual bool IsSegmentValid(double previousX, double x);

    // ---- ZLinearAxisCustomer ----
    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &) override {}
    void AxisScalingHasChanged(const ZLinearAxis &) override { StartRedrawTimer(); }
    void AxisTranslationHasChanged(const ZLinearAxis &) override { StartRedrawTimer(); }
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;

    // ---- appearance hooks: redraw on the next pass ----
    void OnBaseColorChanged() override { StartRedrawTimer(); }
    void OnLineStyleChanged() override { StartRedrawTimer(); }
    void OnLineThicknessSettingChanged() override { StartRedrawTimer(); }
    void OnAntialiasedDrawingChanged() override { StartRedrawTimer(); }
    void OnShowRendererChanged() override { setVisible(GetShowRenderer()); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void AddBundleEvents();
    void RemoveBundleEvents();
    // EvaluateAt at x - GetOffsetX(), counted.
    ZData::DataError::Enum Evaluate(double x, ZDataValue &y);
    QPointF ToPixel(double x, const ZDataValue &y) const;

    QString mDescription;
    // pass state
    double mNextX = 0.0, mLastX = 0.0, mEndX = 0.0;
    double mBaseStep = 0.0, mCurrentStep = 0.0;
    bool mStarted = false;
    QPointF mLastPoint = QPointF(-666.6, -777.7);

private:
    void KillRedrawTimer();

    ZData::IDataBundle2D *mBundle = nullptr;          // looks only
    ITwoDimensionDataRendererOwner *mOwner = nullptr; // kept for derived classes
    ZPlotArea *mPlotArea = nullptr;                   // looks only
    ZLinearAxis *mIndependentAxis = nullptr;          // a customer of it
    ZLinearAxis *mDependentAxis = nullptr;            // a customer of it
    qint64 mRendererNumber = 0;
    int mRedrawTimerID = -1;
    int mTimerInterval = 100;
    unsigned mPointsPerPaint = MinimumPointsPerPaint;
    QPointF mPreviousPoint, mCurrentPoint;
    bool mHasPrevious = false;
    QVector<QLineF> mLineSegments;
    quint64 mEvaluations = 0;
};
