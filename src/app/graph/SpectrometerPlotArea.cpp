/*
 * Builds the graph's axes and render sets, keeps axis ranges per run and data source in the
 * controller, and places markers and overlays over the curves. Ranges travel both ways: a scaled
 * or shifted axis is stored under the current run, and a change of run or measurement reads the
 * stored range back. While mApplyingScales is raised, StoreAxisScales writes nothing, so a range
 * being applied is not taken for a new one. Work that follows deletions or newly loaded points is
 * queued and merged into one call. The owning graph and the controller may both be absent, and the
 * methods check for them.
 */
#include "app/graph/SpectrometerPlotArea.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "app/graph/SpectrometerDataArea.h"
#include "app/graph/SpecReferenceSpectrumRenderer.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/shell/SpectrometerApp.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/graphtools/SpecSelectionTool.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZRenderSetAggregator.h"

#include "base/xml/DomUtils.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IRepository.h"

#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>

#include <cmath>

namespace {

// Null without an application or its controller, so each caller tests the result before using it.
ISpectrometerController *Controller() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

// A token an overlay can read: a measurement's data set.
bool UsableOverlayToken(const ZDataToken &token) {
    return ZData::DataSourceType::IsDataMeasurement(token.GetDataSourceType()) && !token.HasSourceWithoutDataSet();
}

// Data group 1 holds the runs; its numbers are run numbers.
constexpr int kRunGroup = 1;

const QString kMarkerVisibleAttribute = QStringLiteral("SpecSingleValueRendererVisible");
const QString kMarkerWavelengthAttribute = QStringLiteral("RendererWaveLengthValue");

// The dependent range a measurement kind starts with: absorbance reads small, the rest in percent.
void DefaultDependentRange(ISpectrometerController &controller, const ZDataToken &token, double &minimum,
                           double &maximum) {
    // Both ranges reach slightly past their usual limits, so a curve lying at 0 or at 100 percent
    // still falls inside the plot: -1 to 101 for percentages, -0.1 to 4.2 for absorbance.
    const SpectrometerTypes::MeasurementType type = controller.GetMeasurementTypeOfToken(token);
    const bool absorbance = type == SpectrometerTypes::AbsorbanceMeasurement ||
                            type == SpectrometerTypes::TimeAbsorbanceMeasurement;
    minimum = absorbance ? -0.1 : -1.0;
    maximum = absorbance ? 4.2 : 101.0;
}

// A missing axis reads as the range 0 to 0, which spares the callers a null check of their own.
void AxisRange(const ZLinearAxis *axis, double &minimum, double &maximum) {
    minimum = axis ? axis->GetUnitMinimum() : 0.0;
    maximum = axis ? axis->GetUnitMaximum() : 0.0;
}

// A NaN on either side counts as a difference.
bool SameRange(double aMin, double aMax, double bMin, double bMax) { return aMin == bMin && aMax == bMax; }

} // namespace

// The order matters: the dependent axis and its render set come first, then the x axis is
// replaced, and FinishConstruction runs last because it also adjusts the master dependent axis.
SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner,
                                           ZData::IDataBundle2D *displayBundle, bool createDependentAxis, bool showAxes,
                                           bool concentrationGraph, ZGraphVisualLayerer *layerer, int smoothingSpan)
    : ZPlotArea(parent, owner, [](ZPlotArea *plotArea) { return std::make_unique<SpectrometerDataArea>(plotArea); })
    , mConcentrationGraph(concentrationGraph)
    , mShowAxes(showAxes)
    , mLayerer(layerer)
    , mSmoothingSpan(smoothingSpan)
    , mDisplayBundle(displayBundle) {
    // The cast holds because the factory handed to the base class makes a SpectrometerDataArea and
    // nothing else.
    mSpectrometerDataArea = static_cast<SpectrometerDataArea *>(GetDataArea());
    mSpectrometerDataArea->SetSpectrometerPlotArea(this);
    if (createDependentAxis) {
        ZLinearAxis *axis = CreateLinearAxis(false);
        AddVerticalAxis(axis, ZAxisUsage(this, ZAxisUsage::NearSide, 0));
        ZRenderSet *set = CreateRenderSet();
        Q_ASSERT(set);
        set->SetDependentAxis(axis);
        AddRenderSet(set);
    }
    // The library made its own horizontal axis while we were being built: ours replaces it.
    if (GetIndependentAxis())
        DeleteHorizontalAxis();
    ZLinearAxis *axis = CreateLinearAxis(true);
    axis->SetAxisFont(GetBaseFont());
    AddHorizontalAxis(axis);
    // With a display bundle the x axis takes the measurement of input 0; without one it starts
    // with no measurement assigned here.
    if (mDisplayBundle) {
        mMeasurementToken = mDisplayBundle->GetGeneralDataTokenForInput(0);
        axis->ChangeAxisMeasurement(mMeasurementToken);
    }
    // SetShowAxes does not hide the axis items, so a plot area built without axes has to hide them
    // here.
    if (!mShowAxes) {
        axis->setVisible(false);
        if (ZLinearAxis *master = GetMasterDependentAxis())
            master->setVisible(false);
    }
    FinishConstruction();
    // A new data set hides the measurement's older ones.
    constexpr int kShowLatestOnly = 1;
    // The base class is called by name because this class' override drops the request while the
    // axes are hidden, and the setting is wanted in that case too.
    ZPlotArea::SetBehaviorWhenNewDataSetAdded(kShowLatestOnly);
}

// Starts with axes shown but with no display bundle, dependent axis or render set; those have to
// be added afterwards.
SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsWidget *parent, IPlotAreaOwner *owner, bool concentrationGraph,
                                           ZGraphVisualLayerer *layerer, int smoothingSpan)
    : SpectrometerPlotArea(parent, owner, nullptr, false, true, concentrationGraph, layerer, smoothingSpan) {}

void SpectrometerPlotArea::FinishConstruction() {
    mFocusFrameEnabled = false;
    ZDataArea *dataArea = GetDataArea();
    if (!mShowAxes) {
        dataArea->SetShowMajorDivisions(false);
        dataArea->SetShowMinorDivisions(false);
        if (ZLinearAxis *master = GetMasterDependentAxis()) {
            master->SetShowMajorDivisions(false);
            master->SetShowMinorDivisions(false);
        }
    }
    // All four edge lines are switched off before the data area is told once that they changed.
    dataArea->mTopEdge = dataArea->mBottomEdge = dataArea->mLeftEdge = dataArea->mRightEdge = false;
    dataArea->EdgeLinesChanged();
}

SpectrometerPlotArea::~SpectrometerPlotArea() {
    // Curves that go may still rescale and relayout the axes, which ask this plot area for its
    // settings: they go while it is still whole.
    while (!GetRenderSets().isEmpty()) {
        // The first set is looked up afresh on each pass because removal changes the list. It is
        // taken out before it is deleted, so the list never holds a dead pointer.
        ZRenderSet *set = GetRenderSets().first();
        RemoveRenderSet(set);
        delete set;
    }
    // The library's destructor still lays its axes out; by then this part of the plot area is gone.
    mSpectrometerDataArea->SetSpectrometerPlotArea(nullptr);
    // An axis that has forgotten the plot area answers the remaining layout with the library's own
    // thickness instead of calling into a half-destroyed object.
    for (QGraphicsItem *item : childItems())
        if (auto *axis = dynamic_cast<SpectrometerLinearAxis *>(item))
            axis->ForgetSpectrometerPlotArea();
}

ZLinearAxis *SpectrometerPlotArea::CreateLinearAxis(bool independent) {
    // The plot area is the axis' parent item, size container, owner and settings source at once.
    // The selector is coloured below, so FinishConstruction has to come first.
    auto *axis = new SpectrometerLinearAxis(this, this, this, this, independent);
    axis->FinishConstruction();
    axis->SetMajorGridColor(Qt::black);
    axis->SetScaleValueColor(Qt::black);
    axis->SetShowMinorDivisions(false);
    if (ZDataSelectorGraphicsItem *selector = axis->GetMeasurementSelector())
        selector->SetTextColor(Qt::black);
    return axis;
}

ZRenderSet *SpectrometerPlotArea::CreateRenderSet() {
    return new SpectrometerRenderSet(this, mConcentrationGraph, mLayerer, mSmoothingSpan);
}

void SpectrometerPlotArea::SetShowAxes(bool show) {
    if (mShowAxes == show)
        return;
    // Only the layout changes here: the reserved spaces and the axes' own thickness drop to zero
    // or come back. The visibility of the axis items is left as it is.
    mShowAxes = show;
    Relayout();
}

void SpectrometerPlotArea::SetSpectrumGraphMode(bool on) {
    // Switching the mode off resets only this flag and the data area's inset mode; range requests
    // stay suppressed and both items stay movable.
    mSpectrumGraphMode = on;
    mSpectrometerDataArea->SetInsetMode(on);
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

void SpectrometerPlotArea::RequestDataRangeLater() {
    if (mDataRangeRequestPosted || mRangeRequestsSuppressed)
        return;
    // Any number of calls before the event loop runs again make one request. The flag falls before
    // the request is made, so a call arriving during it can post the next one. Qt drops the queued
    // call if the plot area is destroyed first.
    mDataRangeRequestPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mDataRangeRequestPosted = false;
            RequestDataRange();
        },
        Qt::QueuedConnection);
}

void SpectrometerPlotArea::UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) {
    if (!axis)
        return;
    // A spectrometer render set handles the change for its axis; an axis without such a set
    // changes its own adapter.
    if (auto *set = dynamic_cast<SpectrometerRenderSet *>(FindAssociatedRenderSet(axis)))
        set->UserRequestedAdapterChange(axis, adapter);
    else
        axis->ChangeAxisAdapter(adapter);
}

bool SpectrometerPlotArea::ShouldRenderSetAddDataSet(ZRenderSet &, ZData::ZDataSetAddedEventArgs &) {
    // A data set that arrives while the graph's owner is not shown, or while there is no graph, is
    // not added to the set.
    return mOwningGraph && mOwningGraph->IsOwnerShown();
}

ISpectrometerPageInfo *SpectrometerPlotArea::GetPageInfo() const {
    return mOwningGraph;
}

// ---- layout ----

double SpectrometerPlotArea::GetLeftSideDependentAxisReservedSpace() const {
    // Together with the two getters below, a zero here gives the data area the room that hidden
    // axes would otherwise hold.
    return mShowAxes ? ZPlotArea::GetLeftSideDependentAxisReservedSpace() : 0.0;
}

double SpectrometerPlotArea::GetRightSideDependentAxisReservedSpace() const {
    return mShowAxes ? ZPlotArea::GetRightSideDependentAxisReservedSpace() : 0.0;
}

double SpectrometerPlotArea::GetIndependentAxisThickness() const {
    return mShowAxes ? ZPlotArea::GetIndependentAxisThickness() : 0.0;
}

void SpectrometerPlotArea::RepositionAxes(QRectF dataArea) {
    ZPlotArea::RepositionAxes(dataArea);
    // The renderers follow once the base class has placed the axes, since their geometry has to
    // match the new position.
    for (ZRenderSet *set : GetRenderSets())
        set->AdjustRendererGeometry();
}

void SpectrometerPlotArea::wheelEvent(QGraphicsSceneWheelEvent *event) {
    // The event stays accepted, so with both directions locked the wheel turn ends here and does
    // not reach the items beneath.
    if (GetDataArea()->GetScalingLockedForAxes(true, true))
        return;
    ZPlotArea::wheelEvent(event);
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpectrometerPlotArea::SetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action) {
    // With hidden axes the behaviour chosen in the constructor, showing only the latest data set,
    // stays in force.
    if (mShowAxes)
        ZPlotArea::SetBehaviorWhenNewDataSetAdded(action);
}

// ---- what the line graph asks ----

void SpectrometerPlotArea::SetSGSmoothingSpan(int span) {
    // The span is kept as well as passed on, because CreateRenderSet gives it to the sets made
    // later.
    mSmoothingSpan = span;
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->SetSmoothingSpan(span);
}

void SpectrometerPlotArea::SetAllRenderersActive(bool active) {
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->SetAllRenderersActive(active);
}

bool SpectrometerPlotArea::ShowDataSet(const ExperimentUID &dataSetID) {
    // The first spectrometer set decides: its answer is returned and later sets are not asked.
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            return spectrometerSet->ShowOnlyDataSet(dataSetID);
    return false;
}

void SpectrometerPlotArea::SetDataSetVisible(const ZAvailableDataSetListItem &item, bool show,
                                             const ExperimentUID &sourceID) {
    // Show all data sets: the runs the user picks stay shown.
    constexpr int kShowAll = 2;
    SetBehaviorWhenNewDataSetAdded(kShowAll);
    for (ZRenderSet *set : GetRenderSets())
        if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set))
            spectrometerSet->ShowSpecificDataSet(item, show, sourceID);
    if (show)
        ApplyStoredRangesForShownRuns();
}

// Gives each render set the range stored for its shown run and first primary data source. Where
// nothing is stored yet, the range now on the axes becomes the run's stored range, so the next
// switch back to that run finds it.
void SpectrometerPlotArea::ApplyStoredRangesForShownRuns() {
    ISpectrometerController *controller = Controller();
    if (!controller)
        return;
    ZLinearAxis *independent = GetIndependentAxis();
    for (ZRenderSet *set : GetRenderSets()) {
        auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(set);
        if (!spectrometerSet)
            continue;
        const unsigned run = spectrometerSet->GetShownRunNumber();
        const ExperimentUID key = spectrometerSet->GetFirstPrimaryDataSourceToken().GetDataSourceID();
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        const bool found = controller->GetGraphAxisScales(run, key, xMin, xMax, yMin, yMax);
        ZLinearAxis *axis = set->GetDependentAxis();
        double curXMin = 0, curXMax = 0, curYMin = 0, curYMax = 0;
        AxisRange(independent, curXMin, curXMax);
        AxisRange(axis, curYMin, curYMax);
        int shown = 0;
        for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers())
            shown += renderer->GetShowRenderer() ? 1 : 0;
        // Two runs on one axis have no one range: the step ends for every later render set too.
        if (shown > 1)
            return;
        if (found) {
            if (!axis)
                continue;
            // Only a range that differs is set, because a change on an axis can come back through
            // AxisScalingHasChanged and be stored.
            if (!SameRange(yMin, yMax, curYMin, curYMax))
                axis->SetUnitMinimumAndMaximumValues(yMin, yMax);
            if (independent && !SameRange(xMin, xMax, curXMin, curXMax))
                independent->SetUnitMinimumAndMaximumValues(xMin, xMax);
        } else if (run != 0) {
            // A far-side axis with no stored range borrows the x range kept for the first
            // near-side axis in the same run, so that both sides agree on x. Its y range remains
            // its own.
            if (axis && GetFarSideDependentAxes().contains(axis)) {
                const ExperimentUID nearKey = AxisDataSourceID(GetNearSideDependentAxis(0));
                double nearXMin = 0, nearXMax = 0, nearYMin = 0, nearYMax = 0;
                if (controller->GetGraphAxisScales(run, nearKey, nearXMin, nearXMax, nearYMin, nearYMax)) {
                    curXMin = nearXMin;
                    curXMax = nearXMax;
                }
            }
            controller->SetGraphAxisScales(run, key, curXMin, curXMax, curYMin, curYMax);
        }
    }
}

// ---- per-run axis ranges ----

ExperimentUID SpectrometerPlotArea::AxisDataSourceID(const ZLinearAxis *axis) {
    // Input 1 is the dependent data, whose source ID is the key for stored ranges. Without an axis
    // or bundle the ID is null, and StoreAxisScales skips such an axis.
    ZData::IDataBundle2D *bundle = axis ? axis->GetDataBundle() : nullptr;
    return bundle ? bundle->GetDataTokenForInput(1).GetDataSourceID() : ExperimentUID();
}

bool SpectrometerPlotArea::GetAvailableDataSets(QVector<ZAvailableDataSetListItem> &items) {
    // Cleared first, so that a caller gets an empty list and not its old items when there is no
    // graph.
    items.clear();
    return mOwningGraph && mOwningGraph->GetAvailableDataSets(items);
}

void SpectrometerPlotArea::SetAxisScales(double xMin, double xMax, double yMin, double yMax) {
    // The flag keeps the change notices from storing these values under the current run. Outside
    // spectrum graph mode the axes are left alone.
    mApplyingScales = true;
    if (mSpectrumGraphMode) {
        if (ZLinearAxis *independent = GetIndependentAxis())
            independent->SetUnitMinimumAndMaximumValues(xMin, xMax);
        if (ZLinearAxis *master = GetMasterDependentAxis())
            master->SetUnitMinimumAndMaximumValues(yMin, yMax);
    }
    mApplyingScales = false;
}

// Finds the first curve that is both shown and active, belongs to the run group and still has its
// measurement in the repository. It returns 0 when there is none, and StoreAxisScales takes that
// as nothing to store.
unsigned SpectrometerPlotArea::GetCurrentRunNumber() const {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return 0;
    for (ZRenderSet *set : GetRenderSets())
        for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers()) {
            if (!renderer->GetShowRenderer() || !renderer->GetActive())
                continue;
            const ZDataToken token = renderer->GetDataTokenForDisplayedDataSource();
            ZData::DataParameter::DataGroup::Enum group{};
            unsigned number = 0;
            repository->GetDataGroupAndNumber(token, group, number);
            // Neither 0 nor the largest unsigned value is accepted as a run number; the search
            // goes on with the next curve.
            if (int(group) != kRunGroup || number == 0 || number == 0xFFFFFFFFu)
                continue;
            if (repository->GetDataMeasurement(token.GetDataSourceID()))
                return number;
        }
    return 0;
}

void SpectrometerPlotArea::StoreAxisScales(unsigned run) {
    ISpectrometerController *controller = Controller();
    if (mApplyingScales || !controller || run == 0)
        return;
    // The x range is read once and stored again beside each dependent axis' own range, since every
    // entry in the controller holds both directions.
    double xMin = 0, xMax = 0;
    AxisRange(GetIndependentAxis(), xMin, xMax);
    for (const QList<ZLinearAxis *> *side : {&GetNearSideDependentAxes(), &GetFarSideDependentAxes()})
        for (ZLinearAxis *axis : *side) {
            const ExperimentUID key = AxisDataSourceID(axis);
            if (!key.IsNull())
                controller->SetGraphAxisScales(run, key, xMin, xMax, axis->GetUnitMinimum(), axis->GetUnitMaximum());
        }
}

// Puts a starting range into the controller without moving any axis; a later reader has to apply
// it. It returns false for anything but a sensor measurement, for run 0 and without a controller.
bool SpectrometerPlotArea::StoreDefaultAxisScales(unsigned run, const ZDataToken &token) {
    ISpectrometerController *controller = Controller();
    if (token.GetDataSourceType() != ZData::DataSourceType::SensorMeasurement || !controller)
        return false;
    double yMin = 0, yMax = 0, xMin = 0, xMax = 0;
    DefaultDependentRange(*controller, token, yMin, yMax);
    // Without an application the x range stays 0 to 0.
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->GetWavelengthRange(false, xMin, xMax);
    if (run == 0)
        return false;
    return controller->SetGraphAxisScales(run, token.GetDataSourceID(), xMin, xMax, yMin, yMax);
}

void SpectrometerPlotArea::ApplyDefaultDependentRange(ZLinearAxis &axis, const ZDataToken &token) {
    ISpectrometerController *controller = Controller();
    // The default ranges describe measured quantities, so a horizontal axis keeps its range.
    if (axis.IsHorizontal() || !controller)
        return;
    double yMin = 0, yMax = 0;
    DefaultDependentRange(*controller, token, yMin, yMax);
    axis.SetUnitMinimumAndMaximumValues(yMin, yMax);
}

void SpectrometerPlotArea::ApplyRunAxisScales(unsigned run) {
    ISpectrometerController *controller = Controller();
    // Raised for the whole loop: each range set below may trigger a change notice while the other
    // axes still show the previous run, and storing at that point would mix the two runs.
    mApplyingScales = true;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    GetVisibleDataRenderers(sets);
    ZLinearAxis *independent = GetIndependentAxis();
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &definition : set) {
            ZTwoDimensionDataRender *renderer = definition.GetDataRenderer();
            if (!controller || !renderer || !renderer->GetShowRenderer())
                continue;
            ZLinearAxis *axis = renderer->GetDependentAxis();
            if (!axis)
                continue;
            const ExperimentUID key = renderer->GetDataTokenForDisplayedDataSource().GetDataSourceID();
            double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
            if (controller->GetGraphAxisScales(run, key, xMin, xMax, yMin, yMax)) {
                axis->SetUnitMinimumAndMaximumValues(yMin, yMax);
                // All curves share the one x axis, so when several have stored ranges the x range
                // of the last one stands.
                if (independent)
                    independent->SetUnitMinimumAndMaximumValues(xMin, xMax);
            } else {
                // A run without a stored range adopts what the axes show now, so nothing moves on
                // its first display.
                AxisRange(independent, xMin, xMax);
                controller->SetGraphAxisScales(run, key, xMin, xMax, axis->GetUnitMinimum(), axis->GetUnitMaximum());
            }
        }
    mApplyingScales = false;
}

void SpectrometerPlotArea::AxisScalingHasChanged(const ZLinearAxis &axis) {
    // The base class hears only of dependent axes, but a change in either direction is stored and
    // reported to the graph.
    if (!axis.IsHorizontal())
        ZPlotArea::AxisScalingHasChanged(axis);
    StoreAxisScales(GetCurrentRunNumber());
    if (mOwningGraph)
        mOwningGraph->OnAxesRescaled();
}

void SpectrometerPlotArea::AxisTranslationHasChanged(const ZLinearAxis &axis) {
    if (!axis.IsHorizontal())
        ZPlotArea::AxisTranslationHasChanged(axis);
    // With no current run the number is 0 and nothing is stored; the graph is still told.
    StoreAxisScales(GetCurrentRunNumber());
    if (mOwningGraph)
        mOwningGraph->OnAxesRescaled();
}

void SpectrometerPlotArea::RenderSetRendererActivationChanged(ZRenderSet &, const ZDataToken &, bool) {
    if (mOwningGraph)
        mOwningGraph->OnRenderersRepaintRequested();
}

void SpectrometerPlotArea::ForgetHoveredRenderer(const ZDataToken &token) {
    // The base class keeps a pointer to its current curve. It is cleared when that curve is hidden
    // or removed, so that nothing later works with a curve that is gone. Tokens are compared
    // because some of the notices bring no renderer.
    ZTwoDimensionDataRender *hovered = GetCurrentRenderer();
    if (hovered && hovered->GetDataTokenForDisplayedDataSource() == token)
        SetCurrentRenderer(nullptr);
}

void SpectrometerPlotArea::RenderSetRendererVisibilityChanged(ZRenderSet &, const ZDataToken &token, bool visible) {
    if (!visible)
        ForgetHoveredRenderer(token);
}

void SpectrometerPlotArea::RenderSetRendererRemoved(ZRenderSet &, ZTwoDimensionDataRender &renderer, bool) {
    // The pointer is cleared before the graph is told, so the graph's reaction cannot meet the
    // removed curve as the current one.
    ForgetHoveredRenderer(renderer.GetDataTokenForDisplayedDataSource());
    if (mOwningGraph)
        mOwningGraph->OnRendererVisibilityChanged();
}

void SpectrometerPlotArea::RenderSetDataSetDeleted(ZRenderSet &, const ZDataToken &token, bool) {
    ForgetHoveredRenderer(token);
    ReturnToEmptyViewWhenNothingShownLater();
}

void SpectrometerPlotArea::RenderSetDataSourceDeleted(ZRenderSet &, ZData::IDataSource &, const ZDataToken &) {
    ReturnToEmptyViewWhenNothingShownLater();
}

void SpectrometerPlotArea::ReturnToEmptyViewWhenNothingShownLater() {
    // Tested both when the check is posted and when it runs, because a document may begin to open
    // in between, and its graph must not be emptied while it loads.
    const auto opening = [] {
        SpectrometerApp *app = SpectrometerApp::Instance();
        return app && app->IsOpeningDocument();
    };
    if (mEmptyCheckPosted || mRangeRequestsSuppressed || !mOwningGraph || opening())
        return;
    mEmptyCheckPosted = true;
    // Queued: the deleted runs' curves go after the notices that tell of them.
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            // Cleared first, so deletions that happen during the return to the empty view can post
            // another check.
            mEmptyCheckPosted = false;
            if (mOwningGraph && !opening() && !HasShownData())
                mOwningGraph->ReturnToEmptyView();
        },
        Qt::QueuedConnection);
}

bool SpectrometerPlotArea::HasShownData() const {
    // A curve shown counts even before its bundle has aligned its rows (a switch makes new ones).
    for (ZRenderSet *set : GetRenderSets())
        for (ZTwoDimensionDataRender *renderer : set->GetCurrentRenderers())
            if (renderer->GetShowRenderer() && renderer->GetDataBundle())
                return true;
    return false;
}

// Works in a fixed order: give the legend's run a stored default range, let the graph apply the
// legend's selection, take the range of the run then shown, move the read-outs, and fit the axes
// last.
void SpectrometerPlotArea::RenderSetHasChangeDependentAxisMeasurement(ZRenderSet &renderSet, const ZDataToken &token) {
    ISpectrometerController *controller = Controller();
    auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(&renderSet);
    const unsigned shownBefore = spectrometerSet ? spectrometerSet->GetShownRunNumber() : 0;
    ZLinearAxis *axis = renderSet.GetDependentAxis();
    // A measurement the run has not shown yet starts from its own default range, with the x range
    // as it stands: the axis still holds the previous measurement's range, in another unit, and
    // the run selection below would keep that for it (transmittance in percent on an absorbance
    // scale draws nothing at all). The run is the legend's, whose curves the selection activates.
    unsigned legendRun = 0;
    // Without a run active in the legend, the run shown before the selection stands in; if that is
    // 0 as well, no default is stored.
    if (!mOwningGraph || !mOwningGraph->GetLegendActiveRun(legendRun))
        legendRun = shownBefore;
    if (spectrometerSet && legendRun != 0 && controller && axis &&
        token.GetDataSourceType() == ZData::DataSourceType::SensorMeasurement) {
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        // Only a missing entry is filled, so a range the user has set for this run and measurement
        // survives. On a first switch to transmittance, the entry gets -1 to 101 with the current
        // x range.
        if (!controller->GetGraphAxisScales(legendRun, token.GetDataSourceID(), xMin, xMax, yMin, yMax)) {
            AxisRange(GetIndependentAxis(), xMin, xMax);
            DefaultDependentRange(*controller, token, yMin, yMax);
            controller->SetGraphAxisScales(legendRun, token.GetDataSourceID(), xMin, xMax, yMin, yMax);
        }
    }
    // The run the legend has active comes first: its curves and its stored ranges.
    if (mOwningGraph)
        mOwningGraph->ApplyLegendRunSelection();
    // The run shown now, after the selection, is the one whose ranges the axis takes.
    const unsigned run = spectrometerSet ? spectrometerSet->GetShownRunNumber() : 0;
    if (spectrometerSet && run != 0 && controller && axis) {
        const ExperimentUID key = token.GetDataSourceID();
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        if (controller->GetGraphAxisScales(run, key, xMin, xMax, yMin, yMax)) {
            // Only the dependent range is applied; the x axis keeps its place although a stored x
            // range was read too.
            mApplyingScales = true;
            axis->SetUnitMinimumAndMaximumValues(yMin, yMax);
            mApplyingScales = false;
        } else {
            StoreDefaultAxisScales(run, token);
            // The second lookup shows whether a default could be stored. If not, as with a token
            // that is no sensor measurement, the ranges now on the axes are used, and only sensor
            // measurements are written back.
            if (!controller->GetGraphAxisScales(run, key, xMin, xMax, yMin, yMax)) {
                AxisRange(axis, yMin, yMax);
                AxisRange(GetIndependentAxis(), xMin, xMax);
            }
            if (token.GetDataSourceType() == ZData::DataSourceType::SensorMeasurement)
                controller->SetGraphAxisScales(run, key, xMin, xMax, yMin, yMax);
        }
    }
    // The read-outs go onto their runs in the new measurement before the axes fit what is shown:
    // a tool left on a value of the old quantity would stand in the fit.
    if (mOwningGraph)
        mOwningGraph->OnRendererShownChanged();
    RequestDataRange();
}

// ---- document ----

void SpectrometerPlotArea::SaveAttributes(QDomElement &element) {
    ZPlotArea::SaveAttributes(element);
    // The marker is saved only where range requests are suppressed, which SetSpectrumGraphMode
    // brings about, and only once a marker has been made.
    if (!mRangeRequestsSuppressed || !mWavelengthMarker)
        return;
    const bool visible = mWavelengthMarker->isVisible();
    DomUtils::WriteBool(element, kMarkerVisibleAttribute, visible);
    const ZDataValue value = mWavelengthMarker->GetMarkerValue();
    // A hidden marker, or one without a usable value, saves its visibility but no wavelength, and
    // RestoreAttributes then places none.
    if (visible && SpecSingleValueRenderer::IsUsableValue(value))
        element.setAttribute(kMarkerWavelengthAttribute, ZData::RealNumber(value));
}

void SpectrometerPlotArea::RestoreAttributes(QDomElement &element) {
    mRestoring = true;
    ZPlotArea::RestoreAttributes(element);
    if (mRangeRequestsSuppressed) {
        // Starts as false, so a document without the attribute shows no marker.
        bool visible = false;
        if (element.hasAttribute(kMarkerVisibleAttribute))
            DomUtils::ReadBool(element, kMarkerVisibleAttribute, visible);
        // A successful conversion is not enough, since Qt also reads texts such as "nan" and "inf"
        // as numbers; hence the additional test for a finite value below.
        bool given = false;
        const double wavelength = element.attribute(kMarkerWavelengthAttribute).toDouble(&given);
        // A wavelength that is no finite number places no marker.
        if (visible && given && std::isfinite(wavelength))
            SetWavelengthMarker(wavelength);
    } else {
        for (ZLinearAxis *axis : {GetIndependentAxis(), GetMasterDependentAxis()})
            if (axis)
                StoreAxisScales(GetCurrentRunNumber());
    }
    mRestoring = false;
}

// ---- mouse ----

void SpectrometerPlotArea::DataAreaMousePressHook(QGraphicsSceneMouseEvent *event) {
    // Without an owning graph to take it the press stays with the data area, which must keep it
    // to see its moves.
    if (!mOwningGraph) {
        event->accept();
        return;
    }
    // Ignored before the graph sees it, so the graph's handler has the last word and can accept
    // the press again.
    event->ignore();
    mOwningGraph->DataAreaMousePress(event);
}

void SpectrometerPlotArea::DataAreaMouseReleaseHook(QGraphicsSceneMouseEvent *event) {
    event->ignore();
    if (mOwningGraph)
        mOwningGraph->DataAreaMouseRelease(event);
}

void SpectrometerPlotArea::DataAreaMouseMoveHook(QGraphicsSceneMouseEvent *event) {
    event->ignore();
    if (mOwningGraph)
        mOwningGraph->DataAreaMouseMove(event);
}

// ---- markers and overlays ----

template <class Renderer>
Renderer *SpectrometerPlotArea::MakeOverlay(const QString &name, const ZDataValue &value) {
    // The overlays differ in type, name and first value; the colour, the opacity and the rest are
    // the same for all of them.
    return new Renderer(GetDataArea(), nullptr, GetIndependentAxis(), this, name, GetStatisticsOpacity(), value,
                        ZData::UnitType::Enum(0), ZSingleValueRenderer::ZDataValueRole(2), Qt::black, GetFont(),
                        mLayerer);
}

void SpectrometerPlotArea::SetWavelengthMarker(double wavelength) {
    // An existing marker is moved and shown again, so repeated calls never stack up markers, and
    // one hidden by HideWavelengthMarker is reused.
    if (mWavelengthMarker) {
        mWavelengthMarker->SetMarkerValue(ZDataValue(wavelength));
        mWavelengthMarker->setVisible(true);
        return;
    }
    mWavelengthMarker = MakeOverlay<SpecSingleValueRenderer>(QStringLiteral("wavelength"), ZDataValue(wavelength));
    ZNumberFormatter whole;
    // The label shows whole numbers while the marker keeps the full value: 500.25 is labelled 500.
    // The formatter has to be set before the annotation is updated, or the first label would be
    // written without it.
    whole.SetFixedPrecision(0);
    mWavelengthMarker->SetNumberFormatter(whole);
    mWavelengthMarker->UpdateValueAnnotation();
    mWavelengthMarker->setVisible(true);
}

void SpectrometerPlotArea::HideWavelengthMarker() {
    if (mWavelengthMarker)
        mWavelengthMarker->setVisible(false);
}

// A null ID collects the curves that are shown; a real ID collects that data set's curves even
// when hidden. Results are appended, so the caller passes an empty list if it wants only these.
void SpectrometerPlotArea::CollectRenderersForDataSet(const ExperimentUID &dataSetID,
                                                      QVector<ZTwoDimensionDataRender *> &out) {
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    if (dataSetID.IsNull())
        GetVisibleDataRenderers(sets);
    else
        GetCurrentDataRenderers(sets, false);
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &definition : set) {
            ZTwoDimensionDataRender *renderer = definition.GetDataRenderer();
            if (!renderer)
                continue;
            const bool take = dataSetID.IsNull()
                                  ? renderer->GetShowRenderer()
                                  : renderer->GetDataTokenForDisplayedDataSource().GetDataSetID() == dataSetID;
            if (take)
                out.append(renderer);
        }
}

void SpectrometerPlotArea::UpdateWavelengthMarkersForDataSet(unsigned run, const ExperimentUID &dataSetID,
                                                             const QString &label) {
    SpectrometerApp *app = SpectrometerApp::Instance();
    IDataParameterHelper *helper = app ? app->GetDataParameterHelper() : nullptr;
    QVector<ZTwoDimensionDataRender *> renderers;
    CollectRenderersForDataSet(dataSetID, renderers);
    // Each curve is made active and, where the run's wavelength is known, given that wavelength
    // with its marker hidden. Only afterwards does the first curve show its marker, so several
    // curves of one run do not draw the same marker on top of each other.
    for (ZTwoDimensionDataRender *renderer : std::as_const(renderers)) {
        auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer);
        if (!curve)
            continue;
        curve->SetActive(true);
        double wavelength = 0;
        if (helper && helper->GetRunWavelength(run, wavelength)) {
            curve->SetWavelengthValue(wavelength);
            // An empty label leaves the label the marker already has.
            if (!label.isEmpty())
                curve->SetWavelengthMarkerLabel(label);
            if (curve->GetWavelengthMarker())
                curve->GetWavelengthMarker()->setVisible(false);
        }
    }
    if (!renderers.isEmpty())
        if (auto *first = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderers.first()))
            first->SetWavelengthMarkerVisible(true);
}

void SpectrometerPlotArea::SetReferenceSpectrum(const ZDataToken &token) {
    if (!UsableOverlayToken(token)) {
        if (mOverlay)
            mOverlay->setVisible(false);
        return;
    }
    // The overlay is shared with ShowUnknownConcentrationPoints: whichever of the two is called
    // first decides its type, and later calls load new values into the same object.
    if (!mOverlay)
        mOverlay = MakeOverlay<SpecReferenceSpectrumRenderer>(QStringLiteral("spectra"), ZDataValue());
    // Values that fail to load hide the overlay, so the previous spectrum does not stay in view.
    mOverlay->setVisible(mOverlay->SetValuesFromData(token));
}

void SpectrometerPlotArea::ShowUnknownConcentrationPoints(int run, const ZDataToken &xToken, const ZDataToken &yToken) {
    ISpectrometerController *controller = Controller();
    ZDataToken reference;
    if (controller && controller->GetMeasurementTypeOfToken(yToken) == SpectrometerTypes::TimeTransmittanceMeasurement)
        if (ZData::IRepository *repository = ZData::Repository()) {
            // For transmittance over time, the matching absorbance of the same data set is looked
            // up as a reference: the absorbance measurement gives the source and the y token gives
            // the data set.
            const ZDataToken absorbance =
                controller->GetMeasurementDataToken(SpectrometerTypes::TimeAbsorbanceMeasurement, true);
            reference = repository->GetDataToken(absorbance.GetDataSourceID(), yToken.GetDataSetID());
        }
    if (!UsableOverlayToken(xToken) || !UsableOverlayToken(yToken)) {
        if (mOverlay)
            mOverlay->setVisible(false);
        return;
    }
    if (!mOverlay)
        mOverlay = MakeOverlay<SpecColorCodedPointsRenderer>(QStringLiteral("UnknownConcDataPts"), ZDataValue());
    // Remembered before the coding is switched off, because the old line must not colour the new
    // points while they load. The coding returns only if it was on before and the run has a slope
    // and an intercept.
    const bool coded = mOverlay->IsColorCoded();
    if (coded)
        mOverlay->SetColorCodingEnabled(false);
    // A null source means no absorbance reference was found or needed, so the points load from x
    // and y alone.
    const bool loaded = reference.GetDataSourceID().IsNull()
                            ? mOverlay->SetValuesFromTwoData(xToken, yToken)
                            : mOverlay->SetValuesWithReference(xToken, yToken, reference);
    mOverlay->setVisible(loaded);
    double slope = 0, intercept = 0;
    int source = -1;
    if (controller && coded && controller->GetSolutionRunSlopeAndIntercept(unsigned(run), slope, intercept, source))
        mOverlay->SetColorCodingLine(true, slope, intercept);
    // The unknowns are part of the Concentration graph's data: its axes take them in.
    if (mConcentrationGraph)
        RequestDataRangeLater();
}

void SpectrometerPlotArea::UpdateUnknownConcentrationHighlight(unsigned run) {
    if (!mOverlay || !mOverlay->IsColorCoded())
        return;
    mOverlay->SetColorCodingEnabled(false);
    // Run 0 stands for no run: the points are cleared and the coding stays off. For another run
    // the points stay and only the line they are judged by is replaced.
    if (run == 0) {
        mOverlay->ClearValues();
        return;
    }
    ISpectrometerController *controller = Controller();
    double slope = 0, intercept = 0;
    int source = -1;
    if (controller && controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source))
        mOverlay->SetColorCodingLine(true, slope, intercept);
}

// Appends one value and one unit per dependent axis, near side first and then far side, so equal
// indexes belong together. The lists are not cleared here.
void SpectrometerPlotArea::GetAxisValuesAtPixel(QVector<double> &values, QStringList &units, double &xValue,
                                                QString &xUnit, double xPixel, double yPixel) const {
    for (ZLinearAxis *axis : GetNearSideDependentAxes()) {
        values.append(axis->PixelToValue(yPixel));
        QString unit = axis->GetAxisUnitOfMeasureString();
        // A quick calculation changes what the axis reads, so the near-side unit is formatted with
        // its name.
        if (auto *spectrometerAxis = qobject_cast<SpectrometerLinearAxis *>(axis))
            unit = ZQuickCalcAdapter::FormatQuickCalcName(spectrometerAxis->GetQuickCalcType(), unit, true);
        units.append(unit);
    }
    // The right side names its plain unit, whatever it calculates.
    for (ZLinearAxis *axis : GetFarSideDependentAxes()) {
        values.append(axis->PixelToValue(yPixel));
        units.append(axis->GetAxisUnitOfMeasureString());
    }
    ZLinearAxis *independent = GetIndependentAxis();
    xValue = independent ? independent->PixelToValue(xPixel) : 0.0;
    xUnit = independent ? independent->GetAxisUnitOfMeasureString() : QString();
}

void SpectrometerPlotArea::RequestCreateDependentAxis() {
    // Both pointers stay null unless the base class fills them in, so each is tested before use.
    ZLinearAxis *axis = nullptr;
    ZRenderSet *renderSet = nullptr;
    ZPlotArea::RequestCreateDependentAxis(ZDataToken(), DetermineAxisPlacement(2), &axis, &renderSet);
    if (auto *spectrometerSet = dynamic_cast<SpectrometerRenderSet *>(renderSet))
        spectrometerSet->SetThinLines(true);
    if (axis)
        axis->SetUnitMinimumAndMaximumValues(0, 100);
}

// Fits one dependent axis to the extent of a selection, using the first spectrometer set whose
// axis has a selection tool. Without a usable selection the base class fits the axes to the data.
void SpectrometerPlotArea::UICommandToAdjustDependentScalesToFitData() {
    IPlotAreaOwner *owner = GetOwner();
    SpecSelectionTool *selection = nullptr;
    ZRenderSet *chosen = nullptr;
    for (ZRenderSet *renderSet : GetRenderSets()) {
        if (!owner || !dynamic_cast<SpectrometerRenderSet *>(renderSet))
            continue;
        selection = dynamic_cast<SpecSelectionTool *>(owner->GetGraphToolForAxis(renderSet->GetDependentAxis()));
        if (selection) {
            chosen = renderSet;
            break;
        }
    }
    ZLinearAxis *axis = chosen ? chosen->GetDependentAxis() : nullptr;
    // Without a selection both ends are 0, which fails the minimum-below-maximum test and leads to
    // the fit by data.
    double minimum = selection ? selection->GetDependentBegin() : 0;
    double maximum = selection ? selection->GetDependentEnd() : 0;
    // A damaged range would leave an axis nobody can read; the data decide instead.
    if (!axis || !std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum)) {
        ZPlotArea::UICommandToAdjustDependentScalesToFitData();
        return;
    }
    axis->AddPleasingBorder(minimum, maximum);
    // The undo step is made while the axis still has its old range and updated after the change,
    // so it knows both states; swapping these lines would lose the old one.
    auto *change = new UndoLinearAxisChange(axis, false, false);
    axis->SetUnitMinimumAndMaximumValues(minimum, maximum);
    change->UpdateRedo();
    // The stack takes over the step; without a stack nobody would own it, so it is deleted while
    // the new range stays.
    if (ZUndoStack *stack = ZUndoStack::Instance())
        stack->Push(change);
    else
        delete change;
}
