#pragma once

#include <QGraphicsWidget>

class ZLinearAxis;

// The graph's plot area: holds the axes, render sets and data area. So far only what its axes
// call on it.
class ZPlotArea : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit ZPlotArea(QGraphicsItem *parent = nullptr);
    ~ZPlotArea() override;

    // An axis changed its range for automatic scaling without telling its customers: the plot
    // area brings the graph up to date.
    virtual void AxisScalingHasChangedForAutoScale(ZLinearAxis *axis);
};
