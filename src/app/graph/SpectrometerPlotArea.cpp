#include "app/graph/SpectrometerPlotArea.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerRenderSet.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZRenderSetAggregator.h"

SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph,
                                           ZGraphVisualLayerer *layerer, int smoothingSpan)
    : ZPlotArea(parent, owner)
    , mConcentrationGraph(concentrationGraph)
    , mLayerer(layerer)
    , mSmoothingSpan(smoothingSpan) {
    // The library made its own horizontal axis while we were being built: ours replaces it.
    DeleteHorizontalAxis();
    ZLinearAxis *axis = CreateLinearAxis(true);
    if (axis)
        axis->SetAxisFont(GetBaseFont());
    AddHorizontalAxis(axis);
}

SpectrometerPlotArea::~SpectrometerPlotArea() {
    // Curves that go may still rescale and relayout the axes, which ask this plot area for its
    // settings: they go while it is still whole.
    while (!GetRenderSets().isEmpty()) {
        ZRenderSet *set = GetRenderSets().first();
        RemoveRenderSet(set);
        delete set;
    }
}

ZLinearAxis *SpectrometerPlotArea::CreateLinearAxis(bool independent) {
    auto *axis = new SpectrometerLinearAxis(this, this, this, this, independent);
    axis->FinishConstruction();
    return axis;
}

ZRenderSet *SpectrometerPlotArea::CreateRenderSet() {
    return new SpectrometerRenderSet(this, mConcentrationGraph, mLayerer, mSmoothingSpan);
}

void SpectrometerPlotArea::SetShowAxes(bool show) {
    if (mShowAxes == show)
        return;
    mShowAxes = show;
    Relayout();
}

void SpectrometerPlotArea::SetSpectrumGraphMode(bool on) {
    mSpectrumGraphMode = on;
    if (!on)
        return;
    mRangeRequestsSuppressed = true;
    setFlag(ItemIsMovable, true);
    GetDataArea()->setFlag(ItemIsMovable, true);
}

void SpectrometerPlotArea::RequestDataRange() {
    // The aggregator's request to fit the axes to the data.
    constexpr int kFitAxes = 1;
    if (!mRangeRequestsSuppressed && GetRenderSetAggregator())
        GetRenderSetAggregator()->RequestDataUnitMinimumsAndMaximums(kFitAxes, this);
}

void SpectrometerPlotArea::UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
    if (!axis)
        return;
    if (auto *set = dynamic_cast<SpectrometerRenderSet *>(FindAssociatedRenderSet(axis)))
        set->UserRequestedAdapterChange(axis, adapter);
    else
        axis->ChangeAxisAdapter(adapter);
}
