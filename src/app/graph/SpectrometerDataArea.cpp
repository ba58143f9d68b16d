#include "app/graph/SpectrometerDataArea.h"

#include "app/graph/SpectrometerPlotArea.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"

#include <QGraphicsSceneMouseEvent>

SpectrometerDataArea::SpectrometerDataArea(ZPlotArea *owner, SpectrometerPlotArea *plotArea)
    : ZDataArea(owner)
    , mPlotArea(plotArea) {}

void SpectrometerDataArea::AxisScalingHasChanged(const ZLinearAxis &axis) {
    ComputeGridlines();
    if (mPlotArea && axis.IsHorizontal())
        mPlotArea->AxisScalingHasChanged(axis);
}

void SpectrometerDataArea::AxisTranslationHasChanged(const ZLinearAxis &axis) {
    ComputeGridlines();
    if (mPlotArea)
        mPlotArea->AxisTranslationHasChanged(axis);
}

void SpectrometerDataArea::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (!mPlotArea) {
        event->ignore();
        return;
    }
    mPlotArea->DataAreaMousePress(event);
    SetMousePressPoint(event->pos());
    // The library's move measures each step from the last pointer position, which only its own
    // press would set: without this the first step runs from wherever the last drag ended.
    SetLastPointerPosition(event->pos());
    setCursor(Qt::ClosedHandCursor);
    mPlotArea->DataAreaMousePressHook(event);
}

void SpectrometerDataArea::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    // The drag ends here: the library's end-of-drag step is not taken.
    setCursor(Qt::OpenHandCursor);
    if (mPlotArea)
        mPlotArea->DataAreaMouseReleaseHook(event);
}

void SpectrometerDataArea::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    event->ignore();
    if (mInsetMode) {
        if (mPlotArea)
            mPlotArea->DataAreaMouseMoveHook(event);
    } else {
        ZDataArea::mouseMoveEvent(event);
        if ((event->buttons() & Qt::LeftButton) && !GetTranslationLockedForAxes(true, true))
            if (SpectrometerApp *app = SpectrometerApp::Instance())
                app->SetExperimentModified();
    }
    update();
}
