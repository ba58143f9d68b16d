/*
 * Turns the measurements on a plot area's dependent axis into curves, and controls which curves
 * show and what range they ask for. AddPrimaryDataSourceToken passes a new measurement to
 * AddDependentAxisData, which picks the runs; CreateAndInsertRendererForNewDataSet then builds a
 * bundle, with independent data on input 0 and dependent data on input 1, and CreateDataRenderer
 * makes the curve. The plot area's behaviour for new data sets steers both the choice of runs and
 * the hiding of earlier curves. Range requests go to the aggregator, and
 * GetDataUnitMinimumsAndMaximums combines its results with the overlay and the axes' desired
 * ranges.
 */
#include "app/graph/SpectrometerRenderSet.h"

#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/storage/IDataInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// The plot area's actions when a data set is added.
constexpr int kShowLatestOnly = 1;
constexpr int kShowAll = 2;
// The aggregator's request for a fit to the data.
constexpr int kFitRequest = 2;
// The only data group drawn while the render set's group filter is set.
constexpr int kFilteredDataGroup = 1536;

// A kind not listed here can become a primary source but gets no curves from
// AddPrimaryDataSourceToken, so a new kind that carries data has to be added here before it draws.
bool AddsData(ZData::DataSourceType::Enum type) {
    return type == ZData::DataSourceType::SensorMeasurement || type == ZData::DataSourceType::UserEnteredData ||
           type == ZData::DataSourceType::Calculation;
}

// Null when there is no application object, so callers test the result before use.
ISpectrometerController *Controller() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app ? app->GetSpectrometerController() : nullptr;
}

} // namespace

// The plot area is kept twice: the base holds it as a ZPlotArea, and mSpectrometerPlotArea keeps
// the derived type for calls such as IsRestoring and GetOverlay. A smoothing span of 0 leaves each
// curve's own smoothing untouched.
SpectrometerRenderSet::SpectrometerRenderSet(SpectrometerPlotArea *plotArea, bool concentrationGraph,
                                             ZGraphVisualLayerer *layerer, int smoothingSpan)
    : ZRenderSet(plotArea)
    , mConcentrationGraph(concentrationGraph)
    , mLayerer(layerer)
    , mSmoothingSpan(smoothingSpan)
    , mSpectrometerPlotArea(plotArea) {}

SpectrometerRenderSet::~SpectrometerRenderSet() = default;

bool SpectrometerRenderSet::ScalesFollowData() const {
    ZPlotArea *plotArea = GetPlotArea();
    return plotArea && plotArea->GetAutoScalingBehaviorWhenDataPointChanges() != 0;
}

void SpectrometerRenderSet::RequestDataRanges() {
    ZPlotArea *plotArea = GetPlotArea();
    // ScalesFollowData is false without a plot area, so it has to be tested first: it is what
    // guards the two uses of the pointer that follow.
    if (!ScalesFollowData() || !plotArea->GetRenderSetAggregator())
        return;
    plotArea->GetRenderSetAggregator()->RequestDataUnitMinimumsAndMaximums(kFitRequest, plotArea);
}

// ---- what an axis asks ----

ZData::NamingConventionID::Enum SpectrometerRenderSet::GetPreferredAxisNamingConvention() const {
    // A sensor measurement the user named keeps that name on its axis.
    constexpr auto kCustomName = ZData::NamingConventionID::Enum(5);
    ZLinearAxis *axis = GetDependentAxis();
    ZDataSelectorGraphicsItem *selector = axis ? axis->GetMeasurementSelector() : nullptr;
    if (!selector || selector->GetCustomName().isEmpty())
        return ZData::NamingConventionID::ShortName;
    // The cast gives null for a missing bundle as well as for one of another type, and both cases
    // fall back to the short name.
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(selector->GetDataBundle());
    if (bundle && bundle->GetGeneralDataTokenForInput(1).GetDataSourceType() == ZData::DataSourceType::SensorMeasurement)
        return kCustomName;
    return ZData::NamingConventionID::ShortName;
}

// While a document is being restored neither this method nor SetDependentAxisAdapterToken asks for
// a range, so the restored scales are not replaced by a fit.
void SpectrometerRenderSet::UserRequestedAdapterChange(ZLinearAxis *, const ZAdapterToken &adapter) {
    SetDependentAxisAdapterToken(adapter);
    if (mSpectrometerPlotArea && !mSpectrometerPlotArea->IsRestoring())
        mSpectrometerPlotArea->RequestDataRange();
}

// Swaps the measurement on the dependent axis. What the old state must still supply, the behaviour
// setting and the selected runs, is read first; only then are the old sources and curves removed
// and the new measurement added.
void SpectrometerRenderSet::UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *, const ZDataToken &newToken,
                                                                      const ZDataToken &) {
    SpectrometerPlotArea *plotArea = mSpectrometerPlotArea;
    ZData::IRepository *repository = ZData::Repository();
    if (!plotArea || !repository)
        return;
    // Remembered because AddDependentAxisData can switch the plot area to showing all runs on the
    // Concentration page; the value is put back once the new measurement is in.
    const int action = plotArea->GetBehaviorWhenNewDataSetAdded();
    if (GetIndependentMeasurementToken().GetDataSourceID().IsNull()) {
        // The measurement's natural independent measurement, found through a bundle made for it.
        if (ZData::IDataBundle2D *bundle = CreateBundleForRenderer()) {
            // This bundle serves only to look up the independent measurement and draws nothing.
            // Its dependent input must be connected before ConnectToNaturalIndependent, which
            // needs a measurement to start from.
            bundle->DisableBundleStatistics();
            bundle->ConnectInputToData(1, newToken);
            bundle->ConnectToNaturalIndependent();
            // The token is taken as a copy before the bundle is handed back, because the bundle
            // must not be used after the release.
            const ZDataToken independent = bundle->GetGeneralDataTokenForInput(0);
            repository->ReleaseBundleInterface(bundle);
            if (ZLinearAxis *axis = plotArea->GetIndependentAxis())
                axis->ChangeAxisMeasurement(independent);
        }
    }
    // The runs the legend has selected are the ones the new measurement draws: without them the
    // axis changed its name and the graph went empty.
    QVector<ZAvailableDataSetListItem> wanted;
    const bool specific = plotArea->GetAvailableDataSets(wanted);
    // The old measurements go first: letting go of them also empties the axis.
    RemoveAllPrimaryDataSourceTokens();
    DeleteAllRenderers();
    if (ZLinearAxis *axis = GetDependentAxis())
        axis->ChangeAxisMeasurement(newToken);
    // The flag goes in twice, as addData and as specificDataSets. Without runs to pick, the
    // measurement is therefore registered as primary but gets no curves here, and the default
    // range below gives the axis its scale.
    AddPrimaryDataSourceToken(newToken, specific, specific, wanted);
    plotArea->SetBehaviorWhenNewDataSetAdded(action);
    plotArea->RenderSetHasChangeDependentAxisMeasurement(*this, newToken);
    // A graph with no runs to pick starts the new measurement at its kind's default range.
    if (ZLinearAxis *axis = GetDependentAxis(); axis && !specific)
        plotArea->ApplyDefaultDependentRange(*axis, newToken);
}

// ---- data sources ----

bool SpectrometerRenderSet::IsPrimary(const ZDataToken &general) const {
    // Compares whole tokens, so the caller decides what is looked for: the general form finds a
    // listed measurement whichever run the original token named.
    QVector<ZDataToken> tokens;
    GetDisplayedDataSourceTokens(tokens);
    for (const ZDataToken &listed : std::as_const(tokens))
        if (listed == general)
            return true;
    return false;
}

// Only keeps a measurement from being listed twice. Curves, measurement events and the notices to
// the plot area belong to the overload with four parameters.
void SpectrometerRenderSet::AddPrimaryDataSourceToken(const ZDataToken &token) {
    if (!IsPrimary(token.ToGeneralToken()))
        ZRenderSet::AddPrimaryDataSourceToken(token);
}

// Handles three cases. A measurement not yet listed is registered and may get curves; a token
// naming a run of a listed measurement shows or creates that run's curve; a token without a run
// that is already listed changes nothing. In each case the ranges are requested at the end.
void SpectrometerRenderSet::AddPrimaryDataSourceToken(const ZDataToken &token, bool addData, bool specificDataSets,
                                                      const QVector<ZAvailableDataSetListItem> &wanted) {
    ZData::IRepository *repository = ZData::Repository();
    ZPlotArea *plotArea = GetPlotArea();
    const ZDataToken general = token.ToGeneralToken();
    // Without this test a repeated source-only token would enter the branch for runs of a listed
    // measurement and could create a curve for a token that names no run.
    const bool sourceOnlyAlreadyPrimary = token.HasSourceWithoutDataSet() && IsPrimary(token);
    if (!sourceOnlyAlreadyPrimary && IsPrimary(general)) {
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
        // The measurement's other curves are hidden before the new run is shown; in the opposite
        // order this call would hide the new curve as well.
        if (plotArea && plotArea->GetBehaviorWhenNewDataSetAdded() == kShowLatestOnly && measurement)
            ChangeVisibilityForAssociatedRenderers(*measurement, false);
        // A run that already has a curve is shown again rather than getting a second one.
        if (ZTwoDimensionDataRender *renderer = GetAssociatedRenderer(token)) {
            if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer))
                ShowCurve(*curve, true);
        } else {
            CreateAndInsertRendererForNewDataSet(token, true);
        }
    } else if (!sourceOnlyAlreadyPrimary) {
        ZRenderSet::AddPrimaryDataSourceToken(token);
        // Runs recorded from now on get their curves too.
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
        // Adding the events again for a measurement already listened to would register this set
        // twice.
        if (measurement && !IsListeningTo(measurement))
            AddMeasurementEvents(measurement);
        if (plotArea)
            plotArea->RenderSetPrimaryDataSourceAdded(*this, general);
        // Time, index, wavelength and the like name the axis but draw nothing of their own.
        if (addData && AddsData(token.GetDataSourceType()))
            AddDependentAxisData(token, specificDataSets, wanted);
        // The list is read again after the addition, so a size of 1 means this measurement is the
        // first one and the axis takes it over.
        QVector<ZDataToken> tokens;
        GetDisplayedDataSourceTokens(tokens);
        if (plotArea && tokens.size() == 1)
            plotArea->RenderSetHasChangeDependentAxisMeasurement(*this, general);
    }
    RequestDataRanges();
}

// Lists one token for each ordinary run of the measurement, in the order the measurement gives
// them, each with the unit of the token passed in. AddDependentAxisData depends on that order,
// since it takes the last entry as the latest run. Without a repository or measurement the list is
// empty.
QVector<ZDataToken> SpectrometerRenderSet::DataSetTokens(const ZDataToken &token) const {
    QVector<ZDataToken> out;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
    if (!measurement)
        return out;
    QList<ExperimentUID> sets;
    measurement->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
    for (const ExperimentUID &set : std::as_const(sets)) {
        if (mOnlyDataGroup1536) {
            // With the filter on, a run that has no info is left out too, because its group cannot
            // be checked.
            const ZData::IDataInfo *info = measurement->GetDataInfo(set);
            if (!info || int(info->GetDataGroup()) != kFilteredDataGroup)
                continue;
        }
        out.append(repository->GetDataToken(token.GetDataSourceID(), set, token.GetUnit()));
    }
    return out;
}

ZTwoDimensionDataRender *SpectrometerRenderSet::CreateForDataSet(const ZDataToken &token, const ExperimentUID &dataSetID,
                                                                 bool show) {
    // Only the source and the unit of the token passed in are used; the run comes from dataSetID.
    // The result is null when no curve could be made.
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return nullptr;
    return CreateAndInsertRendererForNewDataSet(
        repository->GetDataToken(token.GetDataSourceID(), dataSetID, token.GetUnit()), show);
}

// Chooses which curves a newly listed measurement gets. A single-value source or a token naming a
// run gets one curve. Otherwise the choice depends on the page, on the wanted runs and on the plot
// area's behaviour setting. Without a repository or plot area nothing is created or requested.
void SpectrometerRenderSet::AddDependentAxisData(const ZDataToken &token, bool specificDataSets,
                                                 const QVector<ZAvailableDataSetListItem> &wanted) {
    ZData::IRepository *repository = ZData::Repository();
    ZPlotArea *plotArea = GetPlotArea();
    if (!repository || !plotArea)
        return;
    ZData::IDataSource *source = repository->GetDataSource(token.GetDataSourceID());
    // Such a source gets one curve for its token, and the choice among runs below is skipped. A
    // null source fails the cast and goes on as an ordinary measurement.
    if (dynamic_cast<ZData::ISingleValueDataSource *>(source)) {
        CreateAndInsertRendererForNewDataSet(token, true);
        RequestDataRanges();
        return;
    }
    // Creates a shown curve for each wanted data set the measurement holds; the number made.
    auto createWanted = [&](const QVector<ZDataToken> &sets) {
        // Counts only the curves really made, so the caller can tell when it needs its fallback.
        // With A and C wanted and A and B recorded, A gets a curve and the result is 1; if C alone
        // is wanted the result is 0.
        int made = 0;
        for (const ZAvailableDataSetListItem &item : wanted)
            for (const ZDataToken &set : sets)
                if (set.GetDataSetID() == item.GetDataSetID() && CreateAndInsertRendererForNewDataSet(set, true))
                    ++made;
        return made;
    };
    // A token that names its run skips the whole choice below and gets exactly one curve.
    bool oneForToken = !token.HasSourceWithoutDataSet();
    if (token.HasSourceWithoutDataSet()) {
        const QVector<ZDataToken> sets = DataSetTokens(token);
        ISpectrometerController *controller = Controller();
        // This has to come before the uses of sets.last() below, which need at least one entry.
        if (sets.isEmpty()) {
            RequestDataRanges();
            return;
        }
        // On the Concentration page the wanted runs come first. If none was asked for, or none of
        // them could be drawn, the measurement gets one curve for its source-only token instead.
        if (controller && controller->IsConcentrationPage()) {
            if (specificDataSets && !wanted.isEmpty() && createWanted(sets) > 0) {
                plotArea->SetBehaviorWhenNewDataSetAdded(kShowAll);
                RequestDataRanges();
                return;
            }
            oneForToken = true;
        } else if (specificDataSets) {
            // When none of the wanted runs gives a curve, the latest run stands in, so the axis is
            // not left without data.
            if (createWanted(sets) == 0)
                CreateAndInsertRendererForNewDataSet(sets.last(), true);
        } else {
            // Any behaviour other than these two creates no curve at this point.
            const int action = plotArea->GetBehaviorWhenNewDataSetAdded();
            if (action == kShowAll)
                for (const ZDataToken &set : sets)
                    CreateAndInsertRendererForNewDataSet(set, true);
            else if (action == kShowLatestOnly)
                CreateAndInsertRendererForNewDataSet(sets.last(), true);
        }
    }
    if (oneForToken) {
        // The curve is made either way; this only decides whether it starts out visible. It does
        // so while range requests are suppressed, or when the token's run is among the wanted
        // ones.
        bool show = mSpectrometerPlotArea && mSpectrometerPlotArea->GetRangeRequestsSuppressed();
        for (const ZAvailableDataSetListItem &item : wanted)
            show = show || item.GetDataSetID() == token.GetDataSetID();
        CreateAndInsertRendererForNewDataSet(token, show);
    }
    RequestDataRanges();
}

void SpectrometerRenderSet::SetDependentAxisAdapterToken(const ZAdapterToken &adapter) {
    // The curves take the adapter before the range is requested, so the fit is made on the adapted
    // values and not on the earlier ones.
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers())
        renderer->SetAdapterToken(adapter);
    if (ZLinearAxis *axis = GetDependentAxis())
        axis->ChangeAxisAdapter(adapter);
    // Without data there is nothing to fit: the fit of nothing set the axis to -1..1, whose top
    // tick the ruler then left out. The axis keeps its range until data comes.
    if ((!mSpectrometerPlotArea || !mSpectrometerPlotArea->IsRestoring()) && HasDataToFit())
        RequestDataRanges();
}

bool SpectrometerRenderSet::HasDataToFit() const {
    // A hidden curve does not count, nor does one whose bundle has no aligned points, so a set
    // with only such curves leaves the axis range as it is.
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers())
        if (ZData::IDataBundle2D *bundle = renderer ? renderer->GetDataBundle() : nullptr)
            if (renderer->GetShowRenderer() && bundle->GetAlignedDataSize() > 0)
                return true;
    return false;
}

// ---- factories ----

ZData::IDataBundle2D *SpectrometerRenderSet::CreateBundleForRenderer() {
    // A null bundle from the base is passed on, so callers have to test the result.
    ZData::IDataBundle2D *bundle = ZRenderSet::CreateBundleForRenderer();
    // The Concentration graph shows the newest point of a manual recording before it is kept.
    if (bundle)
        bundle->SetUsePreviewAdapters(mConcentrationGraph);
    return bundle;
}

// Connects a new bundle to the token and to the independent measurement, then has a curve made for
// it. The token comes by value because its unit is adjusted to the axis. A null result means that
// no curve was added.
ZTwoDimensionDataRender *SpectrometerRenderSet::CreateAndInsertRendererForNewDataSet(ZDataToken token, bool show) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataBundle2D *bundle = CreateBundleForRenderer();
    if (!bundle || !repository)
        return nullptr;
    // Whatever does not end in a renderer hands the bundle back.
    auto release = [&] {
        // The lambda returns null so that each failing path can release the bundle and leave in
        // one statement. Once a renderer exists it uses the bundle, and this must no longer be
        // called.
        repository->ReleaseBundleInterface(bundle);
        return nullptr;
    };
    bundle->SetGenericTokenMode(7);
    bundle->LockInputDataSetTracking(0);
    bundle->LockInputDataSetTracking(1);
    // The unit has to be settled before the token is connected, since the bundle, the owner and
    // the plot area are all given this adjusted token.
    if (ZLinearAxis *axis = GetDependentAxis())
        token.SetCompatibleUnitOfMeasure(axis->GetAxisUnitOfMeasure());
    bundle->ConnectInputToData(1, token);
    ZPlotArea *plotArea = GetPlotArea();
    if (!plotArea)
        return release();
    ZDataToken independent = plotArea->GetIndependentAxisMeasurement();
    // Runs of user-entered concentrations pair with the concentrations of the current solution run.
    if (independent.GetDataSourceType() == ZData::DataSourceType::UserEnteredData &&
        independent.HasSourceWithoutDataSet() && !token.GetDataSetID().IsNull())
        if (ISpectrometerController *controller = Controller()) {
            // The axis keeps its own measurement when the controller has no current known
            // concentration; a token without a source would leave the curve with no x values.
            const ZDataToken known = controller->GetCurrentKnownConcentrationDataToken();
            if (!known.GetDataSourceID().IsNull())
                independent = known;
        }
    // Typed concentrations pair with kept values only: a value the device shows before it is kept
    // has no concentration, and drawn (or fitted) it would sit at x = 0.
    if (independent.GetDataSourceType() == ZData::DataSourceType::UserEnteredData)
        bundle->SetUsePreviewAdapters(false);
    bundle->ConnectInputToData(0, independent);
    // Passing false for keepRendererDefaults makes the new curve take the font, the units and the
    // quick calculation in use on this graph.
    ZTwoDimensionDataRender *renderer = CreateDataRenderer(plotArea->GetDataArea(), bundle, GetIndependentAxis(),
                                                           GetDependentAxis(), plotArea, false, show);
    if (!renderer)
        return release();
    // A new curve starts inactive even when it is shown. GetShownRunNumber passes over it until
    // something activates it, as ShowOnlyDataSet does.
    renderer->SetActive(false);
    if (IPlotAreaOwner *owner = plotArea->GetOwner())
        owner->DataRendererCreatedForToken(plotArea, token, show);
    plotArea->RenderSetHasChangeDependentAxisMeasurement(*this, token);
    renderer->UpdateGeometry();
    return renderer;
}

// Makes the curve object but does not release the bundle when it returns null; the bundle then
// still belongs to the caller.
ZTwoDimensionDataRender *SpectrometerRenderSet::CreateDataRenderer(QGraphicsWidget *parent,
                                                                   ZData::IDataBundle2D *bundle,
                                                                   ZLinearAxis *independent, ZLinearAxis *dependent,
                                                                   ZPlotArea *plotArea, bool keepRendererDefaults,
                                                                   bool show) {
    // This hides the curves of all measurements in the set, whereas
    // ChangeVisibilityForAssociatedRenderers limits itself to one measurement.
    if (plotArea && plotArea->GetBehaviorWhenNewDataSetAdded() == kShowLatestOnly)
        for (ZTwoDimensionDataRender *earlier : GetCurrentRenderers())
            earlier->SetShowRenderer(false);
    // A calculation or model with a continuous expression is not drawn as a curve.
    if (!bundle || !bundle->IsDiscreteData())
        return nullptr;
    auto *curve = new SpectrometerTwoDimensionDataRender(parent, bundle, this, independent, dependent, plotArea, false,
                                                         show, mConcentrationGraph, mLayerer);
    if (!keepRendererDefaults) {
        if (plotArea)
            curve->SetFont(plotArea->GetBaseFont());
        // Input 0 takes the independent axis' unit and input 1 the dependent one's, matching the
        // way the inputs were connected.
        bundle->SetUnitForInput(0, GetIndependentAxisUnitOfMeasureID());
        bundle->SetUnitForInput(1, GetDependentAxisUnitOfMeasureID());
        // The axis' quick calculation applies to the new curve too.
        ZData::IDataBundle2D *axisBundle = dependent ? dependent->GetDataBundle() : nullptr;
        ZAdapterToken quickCalc;
        // The token is filled in only when the query succeeds, so an axis without a quick
        // calculation leaves the curve's values as they are.
        if (axisBundle && axisBundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, quickCalc)) {
            quickCalc.SetAction(ZData::AdapterTokenAction::Enum(4));
            bundle->ProcessAdapterToken(1, quickCalc);
        }
    }
    if (mSmoothingSpan != 0)
        curve->SetDataSmoothingSpan(mSmoothingSpan);
    if (mThinLines)
        curve->SetLineThicknessSetting(1);
    return curve;
}

// ---- visibility ----

void SpectrometerRenderSet::ChangeVisibilityForAllRenderers(bool show) {
    ZPlotArea *plotArea = GetPlotArea();
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        // The geometry is brought up to date before the curve becomes visible, so it does not
        // appear with an outdated shape.
        if (show && plotArea)
            renderer->UpdateGeometry();
        // Both states are saved before they are overwritten. They hold what was in force just
        // before the latest call: hiding a shown curve saves true, and hiding it once more saves
        // false.
        renderer->mSavedShowRenderer = renderer->GetShowRenderer();
        renderer->mSavedActive = renderer->GetActive();
        renderer->SetShowRenderer(show);
        if (plotArea)
            plotArea->RenderSetRendererVisibilityChanged(*this, renderer->GetDataTokenForDisplayedDataSource(), show);
    }
}

// Curves belong to the measurement when the repository returns this same object for their source,
// so all its runs are affected and other measurements' current curves are left alone.
void SpectrometerRenderSet::ChangeVisibilityForAssociatedRenderers(ZData::IDataMeasurement &measurement, bool show) {
    ZData::IRepository *repository = ZData::Repository();
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        const ZDataToken token = renderer->GetDataTokenForDisplayedDataSource();
        if (!repository || repository->GetDataMeasurement(token.GetDataSourceID()) != &measurement)
            continue;
        if (renderer->GetShowRenderer() != show)
            renderer->SetShowRenderer(show);
    }
    // Removed curves are hidden whatever show says and whichever measurement they came from, so
    // showing a measurement does not bring them back.
    for (ZTwoDimensionDataRender *renderer : GetRemovedRenderers())
        renderer->SetShowRenderer(false);
}

// ---- data range ----

void SpectrometerRenderSet::GetPlainDataRanges(bool &haveIndependent, double &xLow, double &xHigh,
                                              bool &haveDependent, double &yLow, double &yHigh) {
    // The flags are cleared first, so that leaving early reports no data on either axis. In that
    // case the four limits are not written, and the caller must go by the flags.
    haveIndependent = haveDependent = false;
    ZTwoDimensionDataRenderAggregator *aggregator = GetDataRenderAggregator();
    if (!aggregator)
        return;
    // A result counts only if it holds two valid quantities, the low one at index 0 and the high
    // one at index 1. The flags made from this test also protect the indexing below.
    auto valid = [](const QList<ZPhysicalQuantity> &pair) {
        return pair.size() >= 2 && pair[0].IsValid() && pair[1].IsValid();
    };
    haveDependent = valid(aggregator->GetDependentResult());
    haveIndependent = valid(aggregator->GetIndependentResult());
    // The zeros only fill the place of a missing range and mean nothing while the flag is false.
    yLow = haveDependent ? aggregator->GetDependentResult()[0].GetNumber() : 0;
    yHigh = haveDependent ? aggregator->GetDependentResult()[1].GetNumber() : 0;
    xLow = haveIndependent ? aggregator->GetIndependentResult()[0].GetNumber() : 0;
    xHigh = haveIndependent ? aggregator->GetIndependentResult()[1].GetNumber() : 0;
    // The overlay's points belong to the data; a NaN among its ranges changes nothing.
    SpecMultiValueRenderer *overlay = mSpectrometerPlotArea ? mSpectrometerPlotArea->GetOverlay() : nullptr;
    double range[4] = {0, 0, 0, 0};
    if (overlay && overlay->GetValueRanges(range[0], range[1], range[2], range[3]) != 0) {
        // Merges one range into another. 2 to 5 with 1 to 4 gives 1 to 5. Where there is no range
        // yet, 3 to 4 is taken as it stands; merging it with the placeholder zeros would wrongly
        // give 0 to 4.
        auto widen = [](bool &have, double &low, double &high, double otherLow, double otherHigh) {
            if (std::isnan(otherLow) || std::isnan(otherHigh))
                return;
            low = have ? std::min(low, otherLow) : otherLow;
            high = have ? std::max(high, otherHigh) : otherHigh;
            have = true;
        };
        widen(haveIndependent, xLow, xHigh, range[0], range[1]);
        widen(haveDependent, yLow, yHigh, range[2], range[3]);
    }
}

// The limits are both input and output: an axis without data keeps what the caller put there, and
// a desired range is then merged with that. hasDependent is only ever set to true here, so the
// caller has to start it at false.
bool SpectrometerRenderSet::GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                                           bool &hasDependent) {
    if (!GetDataRenderAggregator())
        return false;
    bool haveIndependent = false, haveDependent = false;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    GetPlainDataRanges(haveIndependent, xLow, xHigh, haveDependent, yLow, yHigh);
    bool answer = false;
    if (haveDependent) {
        minimum.y = yLow;
        maximum.y = yHigh;
        hasDependent = true;
        // The border is applied first, and the adornments then adjust the limits that already
        // include it.
        if (ZLinearAxis *axis = GetDependentAxis())
            axis->AddPleasingBorder(minimum.y, maximum.y);
        AdjustDependentScalesForDataAdornments(minimum.y, maximum.y);
        answer = true;
    }
    // An independent range alone fills in the x limits but does not make the method return true;
    // that takes dependent data or a desired range on the dependent axis.
    if (haveIndependent) {
        minimum.x = xLow;
        maximum.x = xHigh;
        if (ZLinearAxis *axis = GetIndependentAxis())
            axis->AddPleasingBorder(minimum.x, maximum.x);
        AdjustIndependentScalesForDataAdornments(minimum.x, maximum.x);
    }
    double low = 0, high = 0;
    // A desired range can widen the limits but not narrow them. With 0 to 1 desired, limits of 0.2
    // to 0.8 become 0 to 1, while -0.1 to 1.5 stays unchanged.
    if (ZLinearAxis *axis = GetDependentAxis(); axis && axis->GetCustomerDesiredUnitRange(low, high)) {
        minimum.y = std::min(minimum.y, low);
        maximum.y = std::max(maximum.y, high);
        answer = true;
    }
    if (ZLinearAxis *axis = GetIndependentAxis(); axis && axis->GetCustomerDesiredUnitRange(low, high)) {
        minimum.x = std::min(minimum.x, low);
        maximum.x = std::max(maximum.x, high);
    }
    return answer;
}

// ---- what the plot area asks ----

void SpectrometerRenderSet::ShowCurve(SpectrometerTwoDimensionDataRender &curve, bool show) {
    // The wavelength marker is switched together with its curve; calling SetShowRenderer alone
    // would leave the marker in its earlier state.
    curve.SetShowRenderer(show);
    curve.SetWavelengthMarkerVisible(show);
}

// The loop does not stop at the first match, because several measurements can each have a curve
// for the same run. If nothing matches, all curves end up hidden and the result is false. Curves
// that do not match are hidden but keep their active state.
bool SpectrometerRenderSet::ShowOnlyDataSet(const ExperimentUID &dataSetID) {
    bool matched = false;
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        const bool mine = renderer->GetDataTokenForDisplayedDataSource().GetDataSetID() == dataSetID;
        matched = matched || mine;
        renderer->SetShowRenderer(mine);
        if (mine)
            renderer->SetActive(true);
    }
    return matched;
}

// Looks for a curve by source and run name rather than by run ID, so a caller that needs the exact
// run has to compare the IDs as well. A null sourceID means the primary token's own source.
SpectrometerTwoDimensionDataRender *SpectrometerRenderSet::FindRendererForDataSet(const ZDataToken &primary,
                                                                                 const ZAvailableDataSetListItem &item,
                                                                                 const ExperimentUID &sourceID) const {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return nullptr;
    const ExperimentUID key = sourceID.IsNull() ? primary.GetDataSourceID() : sourceID;
    SpectrometerTwoDimensionDataRender *found = nullptr;
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        const ZDataToken token = renderer->GetDataTokenForDisplayedDataSource();
        QString name;
        // A run whose name cannot be read is passed over and counts as no match.
        if (token.GetDataSourceID() != key || !repository->GetDataSetName(name, token) || name != item.GetName())
            continue;
        if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer))
            found = curve; // the last match wins
    }
    return found;
}

void SpectrometerRenderSet::ShowSpecificDataSet(const ZAvailableDataSetListItem &item, bool show,
                                                const ExperimentUID &sourceID) {
    // Hiding goes by the run ID alone: it ignores sourceID and reaches the curves of all
    // measurements. It also makes them inactive, which showing a run does not undo.
    if (!show) {
        for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
            if (renderer->GetDataTokenForDisplayedDataSource().GetDataSetID() != item.GetDataSetID())
                continue;
            if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer))
                ShowCurve(*curve, false);
            else
                renderer->SetShowRenderer(false);
            renderer->SetActive(false);
        }
        return;
    }
    ZData::IRepository *repository = ZData::Repository();
    QVector<ZDataToken> primaries;
    GetDisplayedDataSourceTokens(primaries);
    for (const ZDataToken &primary : std::as_const(primaries)) {
        // A curve with the right name but another run ID is not shown, and no new curve is made
        // for this measurement either.
        if (SpectrometerTwoDimensionDataRender *curve = FindRendererForDataSet(primary, item, sourceID)) {
            if (curve->GetDataTokenForDisplayedDataSource().GetDataSetID() == item.GetDataSetID())
                ShowCurve(*curve, true);
            continue;
        }
        if (!repository)
            continue;
        const ExperimentUID source = sourceID.IsNull() ? primary.GetDataSourceID() : sourceID;
        // The lookup goes by name, so the ID is checked afterwards; a different run that has the
        // same name is not drawn in place of the one asked for.
        const ZDataToken token = repository->GetDataToken(source, item.GetName(), GetDependentAxisUnitOfMeasureID());
        if (token.GetDataSourceID().IsNull() || token.GetDataSetID().IsNull() ||
            token.GetDataSetID() != item.GetDataSetID())
            continue;
        // The curve is created hidden and then shown through ShowCurve, so that its wavelength
        // marker is switched on too.
        if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(
                CreateAndInsertRendererForNewDataSet(token, false)))
            ShowCurve(*curve, true);
    }
    // When only the latest run may show, the other runs are hidden last. Curves of other
    // measurements for the same run stay visible, since only the run ID is compared.
    ZPlotArea *plotArea = GetPlotArea();
    if (!plotArea || plotArea->GetBehaviorWhenNewDataSetAdded() != kShowLatestOnly)
        return;
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        if (!renderer->GetShowRenderer() ||
            renderer->GetDataTokenForDisplayedDataSource().GetDataSetID() == item.GetDataSetID())
            continue;
        if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer))
            ShowCurve(*curve, false);
        else
            renderer->SetShowRenderer(false);
    }
}

void SpectrometerRenderSet::SetAllRenderersActive(bool active) {
    // Renderers of any other type are skipped and keep both their active state and their
    // visibility.
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers())
        if (auto *curve = dynamic_cast<SpectrometerTwoDimensionDataRender *>(renderer)) {
            curve->SetActive(active);
            curve->SetWavelengthMarkerVisible(active);
        }
}

int SpectrometerRenderSet::GetRendererIndex(const SpectrometerTwoDimensionDataRender *renderer) const {
    // The cast is needed only because the list holds non-const pointers; the object itself is not
    // changed. A renderer that is not in the list gives 0, the same answer as the first one.
    const int index = GetCurrentRenderers().indexOf(const_cast<SpectrometerTwoDimensionDataRender *>(renderer));
    return index < 0 ? 0 : index;
}

// The first curve in list order that is both shown and active decides the answer, even if that
// answer is 0; later curves are not tried. The result is 0 when no curve qualifies.
unsigned SpectrometerRenderSet::GetShownRunNumber() const {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return 0;
    for (ZTwoDimensionDataRender *renderer : GetCurrentRenderers()) {
        if (!renderer->GetShowRenderer() || !renderer->GetActive())
            continue;
        const ZDataToken token = renderer->GetDataTokenForDisplayedDataSource();
        if (!repository->GetDataMeasurement(token.GetDataSourceID()))
            return 0;
        ZData::DataParameter::DataGroup::Enum group{};
        unsigned number = 0;
        repository->GetDataGroupAndNumber(token, group, number);
        // The largest unsigned value is reported as 0, so callers have a single value to test for
        // a missing number.
        return number == 0xFFFFFFFFu ? 0 : number;
    }
    return 0;
}

void SpectrometerRenderSet::UserRequestedChangeOfCurveFitToActiveRenderers(ZPlotAreaSupportedCurveFits type, bool) {
    // The loop runs over its own copy of the list, so a change to the set's renderers while fits
    // are added or removed cannot upset it.
    for (ZTwoDimensionDataRender *renderer : QList<ZTwoDimensionDataRender *>(GetCurrentRenderers())) {
        // Each curve is switched by its own state: one with a linear fit loses it, even while
        // hidden, whereas only a shown curve gains a fit. A mixed set can therefore go both ways
        // in one call.
        if (renderer->GetShowCurveFits(LinearFit))
            renderer->RemoveCurveFit(LinearFit, true);
        else if (renderer->GetShowRenderer())
            renderer->AddCurveFit(type, false, true);
    }
}
