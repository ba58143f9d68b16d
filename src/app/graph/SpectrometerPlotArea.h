#pragma once

#include "gui/graph/ZPlotArea.h"

class SpectrometerLinearAxis;

// The plot area of the spectrum graph: its axes are spectrometer axes, which it may hide, and it
// carries an adapter the user chose on an axis to that axis' data. GUI thread only.
class SpectrometerPlotArea : public ZPlotArea {
    Q_OBJECT
public:
    // concentrationGraph: the Concentration page's graph (points without lines).
    SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph);
    ~SpectrometerPlotArea() override;

    ZLinearAxis *CreateLinearAxis(bool independent) override;
    bool IsConcentrationGraph() const { return mConcentrationGraph; }
    // With the axes hidden every axis takes no room.
    void SetShowAxes(bool show);
    bool GetShowAxes() const { return mShowAxes; }

    // The adapter goes to the axis' bundle.
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override;

private:
    bool mConcentrationGraph = false;
    bool mShowAxes = true;
};
