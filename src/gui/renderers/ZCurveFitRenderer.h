#pragma once

#include "gui/renderers/ZContinuousDataRenderer.h"
#include "gui/renderers/ZPlotAreaSupportedCurveFits.h"

#include <QPointF>

class ZCurveFitDisplayItem;

namespace ZData {
class IDataBundleCurveFit;
class ZCurveFitBundleProgressEventArgs;
} // namespace ZData

// Draws the fitted curve of one curve-fit display item through the continuous renderer: keeps the
// curve unjoined across a model's pole or a logarithm's zero, hides it while a fit runs, and gives
// the item a place on the curve for its annotation. Owned by the display item; releases the
// curve-fit bundle to the repository when destroyed. GUI thread only.
class ZCurveFitRenderer : public ZContinuousDataRenderer {
    Q_OBJECT
public:
    ZCurveFitRenderer(QGraphicsWidget *parent, ZCurveFitDisplayItem *item, ZData::IDataBundleCurveFit *bundle,
                      ITwoDimensionDataRendererOwner *owner, ZPlotArea *plotArea, ZLinearAxis *axis);
    ~ZCurveFitRenderer() override;

    void SetCurveFitType(ZPlotAreaSupportedCurveFits type) { mFitType = type; }
    ZPlotAreaSupportedCurveFits GetCurveFitType() const { return mFitType; }
    ZData::IDataBundleCurveFit *GetCurveFitBundle() const { return mCurveFitBundle; }

    void AddCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle);
    void RemoveCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    double GetOffsetX() const override;
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args) override;
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) override;
    bool IsSegmentValid(double x0, double x1) override;

    // Where the annotation attaches: the sample nearest the widget's centre, in axis units.
    QPointF GetPreferredAnchorPointInUnitSpace() const;
    QPointF GetPreferredAnchorPointInPixelSpace() const;

private:
    void OnCurveFitBundleProgressEvent(ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &) {}
    bool IsFitting() const;

    ZData::IDataBundleCurveFit *mCurveFitBundle = nullptr; // released to the repository here
    ZPlotAreaSupportedCurveFits mFitType = ProportionalFit;
    ZCurveFitDisplayItem *mDisplayItem = nullptr;           // the owner, told of the destruction
};

// Straight-line fits drawn from the two ends of the pass.
class ZLinearCurveFitRenderer : public ZCurveFitRenderer {
    Q_OBJECT
public:
    using ZCurveFitRenderer::ZCurveFitRenderer;
    int GetNextDataPoint(ZDataValue &x, ZDataValue &y) override;
};
