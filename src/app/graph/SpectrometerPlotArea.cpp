#include "app/graph/SpectrometerPlotArea.h"

#include "app/graph/SpectrometerLinearAxis.h"

SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph)
    : ZPlotArea(parent, owner)
    , mConcentrationGraph(concentrationGraph) {
    // The library made its own horizontal axis while we were being built: ours replaces it.
    DeleteHorizontalAxis();
    ZLinearAxis *axis = CreateLinearAxis(true);
    if (axis)
        axis->SetAxisFont(GetBaseFont());
    AddHorizontalAxis(axis);
}

SpectrometerPlotArea::~SpectrometerPlotArea() = default;

ZLinearAxis *SpectrometerPlotArea::CreateLinearAxis(bool independent) {
    auto *axis = new SpectrometerLinearAxis(this, this, this, this, independent);
    axis->FinishConstruction();
    return axis;
}

void SpectrometerPlotArea::SetShowAxes(bool show) {
    if (mShowAxes == show)
        return;
    mShowAxes = show;
    Relayout();
}

void SpectrometerPlotArea::UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
    if (axis)
        axis->ChangeAxisAdapter(adapter);
}
