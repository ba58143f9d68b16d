#pragma once

#include "gui/graph/ZDataArea.h"

class SpectrometerPlotArea;

// The data area of the spectrum graph. It draws like the library's, but an inset graph is dragged
// by it, a drag that moves the axes marks the experiment modified, and only the independent axis'
// scaling is reported to the plot area (the dependent axes report there themselves). GUI thread.
class SpectrometerDataArea : public ZDataArea {
public:
    // plotArea may be null: presses are then ignored and moves only translate.
    explicit SpectrometerDataArea(ZPlotArea *owner, SpectrometerPlotArea *plotArea = nullptr);

    void SetSpectrometerPlotArea(SpectrometerPlotArea *plotArea) { mPlotArea = plotArea; }
    SpectrometerPlotArea *GetSpectrometerPlotArea() const { return mPlotArea; }
    // While on, a drag moves the whole graph through its owner instead of the axes.
    void SetInsetMode(bool on) { mInsetMode = on; }
    bool GetInsetMode() const { return mInsetMode; }

    void SetMousePressPoint(const QPointF &point) override { mPressPosition = point; }
    QPointF GetMousePressPoint() const override { return mPressPosition; }

    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

private:
    SpectrometerPlotArea *mPlotArea = nullptr; // looks only
    bool mInsetMode = false;
    QPointF mPressPosition;
};
