#include "gui/graph/ZPlotArea.h"

ZPlotArea::ZPlotArea(QGraphicsItem *parent)
    : QGraphicsWidget(parent) {}

ZPlotArea::~ZPlotArea() = default;

void ZPlotArea::AxisScalingHasChangedForAutoScale(ZLinearAxis *) {
    update();
}
