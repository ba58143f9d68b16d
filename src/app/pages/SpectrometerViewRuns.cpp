// How a page display follows its solution and concentration runs and answers its run legend.
#include "app/pages/SpectrometerView.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerCurveFitObserver.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTableButtons.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "data/core/IDataParameterControl.h"

#include <algorithm>
#include <cmath>

namespace {

// Shown by SetSolutionRun when a Time page displays calculated values and the chosen run has no
// slope and intercept of its own.
constexpr unsigned SlopeInterceptNotSetText = 11128;
// Compared with the source type of the graph's dependent token, so that the default-line warning
// is held back for graphs of plainly measured values.
constexpr int CalculatedSourceType = 1007;
// Standards' measured values: absorbance over time on the first tab, intensity over time otherwise.
constexpr int StandardsOfFirstTab = SpectrometerTypes::TimeAbsorbanceMeasurement;
constexpr int StandardsOfOtherTabs = SpectrometerTypes::TimeIntensityMeasurement;

// Without a run parameter control the result is a default ID. ShowConcentrationRun tests for a
// null ID before it touches tables or graph, while RunActivated hands the result on as it is.
ExperimentUID RunGroupID(unsigned run) {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    return control ? control->GetUniqueRunGroupID(run) : ExperimentUID();
}

}  // namespace

// EnsureLinearFit asks this before it watches a fit of the graph: a fit made over some other
// measurement would report a slope that does not belong to the standards.
bool SpectrometerView::IsMainGraphOnStandardMeasurement() {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (mPage != SpectrometerTypes::PageType::ConcentrationPage || !mMainGraph || !controller)
        return false;
    const int standard = mTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab ? StandardsOfFirstTab
                                                                                        : StandardsOfOtherTabs;
    const ZDataToken token = controller->GetMeasurementDataToken(SpectrometerTypes::MeasurementType(standard), false);
    // Sources are compared and not data sets, so the answer does not depend on which run's set the
    // graph has in front.
    return mMainGraph->GetAxisDataToken(true).GetDataSourceID() == token.GetDataSourceID();
}

// Works in two halves. The first follows a real change of run (marker, legend, default-line
// warning). The second belongs to the Concentration page and runs for an unchanged run too,
// because the concentration run tied to a solution run can change while the solution run stays the
// same.
void SpectrometerView::SetSolutionRun(ZData::ZRunNumber run, int reason, bool concentrationUpdate, bool updateLegend) {
    using namespace SpectrometerTypes;
    const bool changed = run != mSolutionRun;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (changed) {
        // Stored before the rest, since ShowUnknownPointsOf further down hands mSolutionRun to the
        // graph and would otherwise draw the points for the previous run.
        mSolutionRun = run;
        if (mLiveScanGraph) {
            double wavelength = 0.0;
            // A run with no stored wavelength, or one that is NaN or infinite, hides the marker;
            // leaving it would show the previous run's wavelength as if it were this run's.
            if (helper && helper->GetRunWavelength(run, wavelength) && std::isfinite(wavelength))
                mLiveScanGraph->SetWavelengthMarker(wavelength);
            else
                mLiveScanGraph->HideWavelengthMarker();
            ApplyLiveScanAxisScales();
        }
        if (updateLegend && mRunLegend)
            mRunLegend->SetSolutionRun(run);
        ZDataToken dependent = mMainGraph ? mMainGraph->GetDependentToken() : ZDataToken();
        // A graph whose dependent token names no source is judged by what its Y axis shows
        // instead.
        if (mMainGraph && dependent.GetDataSourceID().IsNull())
            dependent = mMainGraph->GetAxisDataToken(true);
        if (mPage == PageType::TimePage && mMainGraph && int(dependent.GetDataSourceType()) == CalculatedSourceType) {
            double slope = 0.0, intercept = 0.0;
            // -1 means no slope is set. A lookup that succeeds but still leaves -1 here therefore
            // counts as unknown, just like one that fails.
            int source = -1;
            const bool known = controller &&
                               controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) &&
                               source != -1;
            // The run is taken all the same: the user only learns that its line is a default one.
            if (!known)
                SpectrometerWarningBox::Ask(PageToolServices::LoadString(SlopeInterceptNotSetText), false);
        }
    }
    if (mPage == PageType::ConcentrationPage && concentrationUpdate && helper) {
        int concentrationRun = 0, type = 0, group = 0;
        // Both lookups must succeed before anything is stored. A run without a concentration run
        // or without a group leaves mConcentrationRun and the tables as they were.
        if (helper->GetRunConcentrationRun(run, concentrationRun, type) &&
            helper->GetRunConcentrationGroup(run, group)) {
            mConcentrationRun = ZData::ZRunNumber(concentrationRun);
            // Reason 1 loads the tables again even when the run is the one already shown; with
            // another reason and the same run they keep their data sets.
            if (changed || reason == 1)
                ShowConcentrationRun(mConcentrationRun, MeasurementType(type), unsigned(group));
            if (controller)
                controller->SetAnalysedSolutionRun(true, mConcentrationRun);
            SetTablesRespondToNewData(true);
        }
        // Outside the lookup's branch on purpose of order: the points are drawn again even if no
        // concentration run was found, since they are tied to the solution run that was just
        // taken.
        if (mMainGraph && mUnknownsTable)
            ShowUnknownPointsOf(mUnknownsTable);
    }
    // Comes last because it counts complete rows in the standards table, whose data sets
    // ShowConcentrationRun may have replaced a moment ago.
    if (mPage == PageType::ConcentrationPage)
        UpdateUnknownsEditing();
}

// Only stores the number, and only for the solution run on display. Tables and graph are not
// touched here; they follow through SetSolutionRun.
void SpectrometerView::SetConcentrationRun(ZData::ZRunNumber solutionRun, ZData::ZRunNumber concentrationRun) {
    if (solutionRun == mSolutionRun)
        mConcentrationRun = concentrationRun;
}

void SpectrometerView::ShowConcentrationRun(ZData::ZRunNumber concentrationRun, SpectrometerTypes::MeasurementType type,
                                            unsigned group) {
    const ExperimentUID groupId = RunGroupID(concentrationRun);
    // Leaves before the first change, so an unknown run cannot leave the tables on one run and the
    // graph on another.
    if (groupId.IsNull())
        return;
    if (ISpectrometerController *controller = SpectrometerServices::Controller()) {
        // Both tables get this same measured set as their second ID; they differ in the
        // concentrations paired with it.
        const ExperimentUID measured = controller->GetMeasurementRunDataToken(type, concentrationRun).GetDataSetID();
        if (mStandardsTable)
            mStandardsTable->SetDataSetIDs(controller->GetKnownConcentrationDataToken(group).GetDataSetID(), measured);
        if (mUnknownsTable)
            mUnknownsTable->SetDataSetIDs(controller->GetUnknownConcentrationDataToken(group).GetDataSetID(), measured);
        // The run's standards lie at the concentrations typed for its solution run, which the X
        // axis' measurement (the page's first set) is not; also the curve its first kept value makes.
        const ZDataToken known = controller->GetKnownConcentrationDataToken(group);
        if (mMainGraph && !known.GetDataSetID().IsNull())
            mMainGraph->SetIndependentForDataSet(measured, known);
    }
    // Reached without a controller as well. It follows the change of X values above, so the run
    // comes into view with its own concentrations already in place.
    ShowRunDataSet(groupId, concentrationRun);
}

void SpectrometerView::ShowRunDataSet(const ExperimentUID &setId, ZData::ZRunNumber run) {
    if (!mMainGraph)
        return;
    ISpectrometerController *controller = SpectrometerServices::Controller();
    // The fit tool is triggered only if the graph reports that it showed the set and the
    // controller remembers a linear fit for the run, the state that EnsureLinearFit stores.
    if (mMainGraph->ShowDataSet(setId) && controller && controller->IsLinearFitShown(run))
        TriggerDisplayTool(MainGraph, SpectrometerTypes::LinearFitDisplayTool);
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && mLiveScanGraph)
        mLiveScanGraph->ShowDataSet(setId);
}

// Clears in widening steps: the legend even if this page never took the run, then the page's own
// run and marker, then, on the Concentration page with concentrationUpdate set, the tables and the
// run's fit observer.
void SpectrometerView::OnSolutionRunDeleted(ZData::ZRunNumber run, bool ignored, bool concentrationUpdate) {
    Q_UNUSED(ignored)
    // A legend that listed the deleted run's time runs would still name it in a saved experiment,
    // also before the page was first shown and took its solution run.
    if (run != 0 && mRunLegend && mRunLegend->GetSolutionRunNumber() == run)
        mRunLegend->SetSolutionRun(0);
    // Zero stands for no run, so without the first test a deletion of run 0 would pass as a match
    // on a page that has no solution run.
    if (run == 0 || run != mSolutionRun)
        return;
    mSolutionRun = 0;
    if (mLiveScanGraph)
        mLiveScanGraph->HideWavelengthMarker();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    // Leaving here keeps mConcentrationRun, the table contents and the observer, which belong
    // together and are dropped together below.
    if (mPage != SpectrometerTypes::PageType::ConcentrationPage || !concentrationUpdate)
        return;
    mConcentrationRun = 0;
    if (controller) {
        // Run 0 and group 0 are used for the lookups, so the tables are moved off the deleted
        // run's sets and do not go on pointing at them.
        const ExperimentUID known = controller->GetKnownConcentrationDataToken(0).GetDataSetID();
        const ExperimentUID unknown = controller->GetUnknownConcentrationDataToken(0).GetDataSetID();
        // This value is the fallback: the result of the lookup by tab is not tested, so the type
        // needs a sensible start.
        SpectrometerTypes::MeasurementType type = SpectrometerTypes::TimeAbsorbanceMeasurement;
        SpectrometerTypes::GetMeasurementTypeForTab(mTab, true, type);
        const ExperimentUID measured = controller->GetMeasurementRunDataToken(type, 0).GetDataSetID();
        if (mStandardsTable)
            mStandardsTable->SetDataSetIDs(known, measured);
        if (mUnknownsTable)
            mUnknownsTable->SetDataSetIDs(unknown, measured);
    }
    for (auto it = mObservers.begin(); it != mObservers.end(); ++it) {
        if ((*it)->GetSolutionRun() == run) {
            // The observer is moved out before its entry is erased, so it is destroyed when the
            // block ends and the list is already in order by then. Erasing also ends the use of
            // the iterator, which is why the loop must stop here.
            std::unique_ptr<SpectrometerCurveFitObserver> gone = std::move(*it);
            mObservers.erase(it);
            break;
        }
    }
}

// The new calculation replaces what the Y axis shows, so it is let through only for this page's
// run and while the legend itself works with calculations.
void SpectrometerView::OnConcentrationCalculationAdded(const ZDataToken &token, bool added, ZData::ZRunNumber run) {
    if (added && run == mSolutionRun && mRunLegend && mRunLegend->IsUsingCalculations() && mMainGraph)
        mMainGraph->SetYAxisMeasurements({token}, true);
}

// Brings the unknowns table to the number of unknowns the controller holds for the group, then
// passes the change through the same handlers that a row change in the table uses, so layout,
// buttons and points follow.
void SpectrometerView::SyncUnknownRows(unsigned concentrationGroup) {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (!controller || !mUnknownsTable)
        return;
    const int count = int(controller->GetUnknownConcentrationCount(concentrationGroup));
    const int rows = mUnknownsTable->GetUnknownRowCount();
    if (rows != count) {
        mUnknownsTable->SetUnknownRowCount(count);
        // Read back instead of trusting the requested count, so that the handler is told what the
        // table took. Going from 3 rows to 5 gives one call with 5, not one per row; a table that
        // stayed at 3 gives none.
        const int now = mUnknownsTable->GetUnknownRowCount();
        if (now > rows)
            OnTableRowAdded(mUnknownsTable, now);
        else if (now < rows)
            OnTableRowRemoved(mUnknownsTable, now);
    }
    // Done for an unchanged row count too, since the values in the rows may still call for a
    // different state of the add button.
    if (mTableButtons) {
        mTableButtons->UpdateAddButton(mUnknownsTable);
        mTableButtons->RepositionButtons(false);
    }
}

// Accepts a null table, which lets callers pass the result of TableOf or a table this page lacks
// without testing it first.
void SpectrometerView::ShowUnknownPointsOf(SpectrometerTable *table) {
    if (!mMainGraph || !table)
        return;
    ZDataToken x, y;
    table->GetDataTokens(x, y);
    mMainGraph->update();
    mMainGraph->ShowUnknownConcentrationPoints(int(mSolutionRun), x, y);
    mMainGraph->RequestPlacement();
}

void SpectrometerView::ShowUnknownPoints(ZData::ZRunNumber run) {
    if (run == mSolutionRun)
        ShowUnknownPointsOf(mUnknownsTable);
}

void SpectrometerView::UpdateUnknownHighlight(ZData::ZRunNumber run) {
    if (run == mSolutionRun && mMainGraph)
        mMainGraph->UpdateUnknownConcentrationHighlight(run);
}

void SpectrometerView::ActivateLegendRun(ZData::ZRunNumber run) {
    if (mRunLegend)
        mRunLegend->ActivateRun(run);
}

// There are two ways to a fit. On the first tab a fit independent of the graph is made from the
// standards; elsewhere, or with no solution run, the graph makes the fit and remembers whether it
// is to be shown. Calling it again is harmless to the list, since both ways look for an existing
// fit first.
void SpectrometerView::EnsureLinearFit(bool show) {
    if (mTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab && mSolutionRun != 0) {
        // The line comes from the standards' own fit, which follows their values whatever the
        // graph shows: the graph's fit, watched too, is made again only while the graph shows
        // absorbance, and kept an old line while the table took new concentrations in the
        // transmittance view.
        for (const auto &observer : mObservers)
            if (observer->GetSolutionRun() == mSolutionRun && observer->OwnsFit())
                return;
        // On this path show is not used and no shown state is stored: the fit serves the
        // calculation and is not an item of the graph.
        CreateStandardsFit();
        return;
    }
    if (!mMainGraph)
        return;
    ExperimentUID key;
    GetActiveRunKey(key);
    // The test for an existing fit also protects the observer list: a second call for the same set
    // skips the block and so does not add a second observer.
    if (!mMainGraph->HasCurveFitForDataSet(key) && mMainGraph->AddLinearFitToDataSet(key, show)) {
        ZCurveFitDisplayItem *fit = mMainGraph->GetCurveFitForDataSet(key);
        // The fit stays on the graph in either case, but it is watched only while the graph shows
        // the standards' own measurement.
        if (fit && IsMainGraphOnStandardMeasurement())
            mObservers.push_back(std::make_unique<SpectrometerCurveFitObserver>(mSolutionRun, fit, mMainGraph));
    }
    // Stored even when the fit existed before, so that a change of show is remembered.
    // ShowRunDataSet and RunSelectionChanged read this state to bring the line back.
    ISpectrometerController *controller = SpectrometerServices::Controller();
    unsigned run = 0;
    if (controller && GetActiveRunNumber(run))
        controller->SetLinearFitShown(run, show);
}

// Pairs the known concentrations of the run's group as X with the measured values of
// mConcentrationRun as Y. If a service, the group or the fit maker is not there, the observer list
// stays as it is.
void SpectrometerView::CreateStandardsFit() {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (!helper || !controller)
        return;
    int group = 0;
    if (!helper->GetRunConcentrationGroup(mSolutionRun, group))
        return;
    // The first tab's measurement can be fixed here, because EnsureLinearFit comes this way on
    // that tab alone.
    const ZDataToken dependent = controller->GetMeasurementRunDataToken(
        SpectrometerTypes::MeasurementType(StandardsOfFirstTab), mConcentrationRun);
    const ZDataToken independent = controller->GetKnownConcentrationDataToken(unsigned(group));
    // The observer has to exist before the fit, since the maker takes it as an argument; the fit
    // is handed to it afterwards.
    auto observer = std::make_unique<SpectrometerCurveFitObserver>(mSolutionRun, this);
    ICurveFitControls *fit = sUnattachedFitMaker ? sUnattachedFitMaker(independent, dependent, observer.get()) : nullptr;
    if (!fit)
        return;  // the observer goes; the list stays as it was
    // Must come before the observer joins the list: EnsureLinearFit recognises this fit by OwnsFit
    // and would otherwise build another on its next call.
    observer->TakeFit(fit);
    mObservers.push_back(std::move(observer));
}

// Adds observers for fits that the graph already holds, for instance after its contents were
// restored. It removes nothing and creates no fit.
void SpectrometerView::RebuildObservers() {
    using namespace SpectrometerTypes;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    MeasurementType type = IntensityMeasurement;
    // Tab 0's standards fit is built apart from the graph, when its rows are complete.
    if (!helper || !controller || !mMainGraph || mTab == TabType::AbsorbanceTransmittanceTab ||
        !GetMeasurementTypeForTab(mTab, false, type))
        return;
    QList<unsigned> runs;
    QStringList names;
    helper->GetRunList(type, 2, true, runs, names);
    for (unsigned run : std::as_const(runs)) {
        // A run already watched keeps its one observer (two would report every fit twice).
        const bool watched = std::any_of(mObservers.begin(), mObservers.end(),
                                         [run](const auto &observer) { return observer->GetSolutionRun() == run; });
        // The lookup is skipped for a watched run; a run with no concentration run has no
        // standards whose fit could be found.
        int concentrationRun = 0, concentrationType = 0;
        if (watched || !helper->GetRunConcentrationRun(run, concentrationRun, concentrationType))
            continue;
        // The run's stored type is turned into its companion type before the set is looked up,
        // since the graph's fits are found by the set of that companion measurement.
        const ExperimentUID setId = controller->GetMeasurementRunDataToken(
            GetCompanionMeasurementType(MeasurementType(concentrationType)), unsigned(concentrationRun)).GetDataSetID();
        if (ZCurveFitDisplayItem *fit = mMainGraph->GetCurveFitForDataSet(setId))
            mObservers.push_back(std::make_unique<SpectrometerCurveFitObserver>(run, fit, mMainGraph));
    }
}

// The page may have neither table, one or both, so the null test is made for each.
void SpectrometerView::SetTablesRespondToNewData(bool respond) {
    for (SpectrometerTable *table : {mStandardsTable, mUnknownsTable})
        if (table)
            table->SetRespondToNewDataSets(respond);
}

// Opens the unknowns' first column only with more than one complete standard: a line needs two
// points. With 1 complete row the column is locked, with 2 it opens.
void SpectrometerView::UpdateUnknownsEditing() {
    if (!mStandardsTable || !mUnknownsTable)
        return;
    int complete = 0;
    mStandardsTable->CountCompleteRows(complete);
    mUnknownsTable->SetColumnZeroEditable(0, complete > 1);
    mUnknownsTable->RefreshUnknownRows();
}

// Runs after a standard was typed or kept. It differs from UpdateUnknownsEditing in that it also
// makes sure of the fit, which the unknowns need as soon as two standards are complete.
void SpectrometerView::AfterStandardsValueChange() {
    if (!mStandardsTable || !mUnknownsTable)
        return;
    int complete = 0;
    mStandardsTable->CountCompleteRows(complete);
    // The fit comes before the column is opened, so that the line exists by the time an unknown
    // can be entered. Passing false keeps it from being shown on the graph unasked.
    if (complete >= 2)
        EnsureLinearFit(false);
    mUnknownsTable->SetColumnZeroEditable(0, complete >= 2);
}

// False also means that the legend has no selected run; the lists and the layout have been handed
// to the legend by then.
bool SpectrometerView::GetLegendRunSources(QList<ExperimentUID> &sources, QList<ExperimentUID> &sets, int &layout) {
    if (!mRunLegend)
        return false;
    mRunLegend->GetSelectedRunSources(sources, sets, layout);
    return !sources.isEmpty();
}

// The type may already be filled in when the second lookup fails, so a caller has to go by the
// result and not by the type.
bool SpectrometerView::GetYAxisQuickCalcSource(unsigned &type, ExperimentUID &sourceId) {
    if (!mMainGraph || !mMainGraph->GetYAxisQuickCalcType(type))
        return false;
    return mMainGraph->GetAxisMeasurementID(true, sourceId);
}

// ---------------------------------------------------------------------------------------------
// The run legend's reports

void SpectrometerView::RunActivated(unsigned run) {
    const ExperimentUID groupId = RunGroupID(run);
    if (mMainGraph)
        mMainGraph->SelectRun(run, groupId);
    emit SignalRunActivated(run);
}

void SpectrometerView::RunSelectionChanged(const ExperimentUID &dataSource, const ExperimentUID &runKey, unsigned run,
                                           bool selected, bool active) {
    using namespace SpectrometerTypes;
    if (mMainGraph) {
        mMainGraph->SetDataSetVisible(dataSource, runKey, selected);
        ISpectrometerController *controller = SpectrometerServices::Controller();
        // Only the Time page brings a remembered fit line back on selection; the Concentration
        // page does so through ShowRunDataSet.
        if (selected && mPage == PageType::TimePage && controller && controller->IsLinearFitShown(run))
            TriggerDisplayTool(MainGraph, LinearFitDisplayTool);
    }
    // The inset shows one spectrum, the latest it was given: the active run's. The other runs a
    // comparison selects would take its place, and once the comparison ended it would show none.
    if (mLiveScanGraph && (active || !selected))
        mLiveScanGraph->SetDataSetVisible(mRecording ? ExperimentUID() : dataSource, runKey, selected);
    // The owner is told of a selected, active run with a number. Deselecting a run reports
    // nothing, so the owner keeps the last solution run it was given.
    if (mPage == PageType::AnalyzeSolutionPage && selected && active && run != 0)
        if (ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner())
            owner->SetSolutionRun(mPage, mTab, run);
}

void SpectrometerView::RunRenamed(const ExperimentUID &dataSource, const ExperimentUID &calculationDataSet,
                                  unsigned run) {
    Q_UNUSED(dataSource)
    Q_UNUSED(calculationDataSet)
    emit SignalRunRenamed(run);
}

void SpectrometerView::RunAdded(const ExperimentUID &dataSet, unsigned run, const ExperimentUID &previousDataSet,
                                unsigned previousRun) {
    if (!mMainGraph)
        return;
    // A new solution run starts with the previous run's coordinates tools at their wavelengths.
    if (mPage == SpectrometerTypes::PageType::AnalyzeSolutionPage && previousRun != 0)
        mMainGraph->CreateCoordinatesTool(dataSet, previousDataSet, mPage, this,
                                          SLOT(SlotWavelengthChanged(QString, SpectrometerTwoDimensionDataRender *)));
    // Comes after the tools were copied from the previous run, so that the new run's copies are
    // refreshed too.
    mMainGraph->RefreshCoordinatesToolsForDataSet(dataSet);
    Q_UNUSED(run)
    if (!mPresetWavelength.isEmpty()) {
        SpectrometerTwoDimensionDataRender *renderer = mMainGraph->GetCurrentRunRenderer();
        // The preset wavelength is sent only if the current run's renderer is the one drawing the
        // new set; otherwise the preset would move the coordinates of another run. The cast brings
        // both pointers to one base type for the comparison.
        if (renderer && mMainGraph->GetRendererForDataSet(dataSet) == static_cast<ZTwoDimensionDataRender *>(renderer))
            emit SignalCoordinateWavelengthChanged(mPresetWavelength, renderer);
    }
}

// The legend decides wherever there is one, even when it answers no. Without a legend only the
// Concentration page has an active run, which it derives from mConcentrationRun.
bool SpectrometerView::GetActiveRunKey(ExperimentUID &runKey) {
    if (mRunLegend)
        return mRunLegend->GetActiveRunKey(runKey);
    ISpectrometerController *controller = SpectrometerServices::Controller();
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && controller &&
        SpectrometerTypes::GetMeasurementTypeForTab(mTab, true, type)) {
        // The run's set, named by the run before its first kept value: "Show Linear Fit" needs an
        // active run to remember its state for.
        runKey = controller->GetMeasurementRunDataToken(type, mConcentrationRun).GetDataSetID();
        return !runKey.IsNull();
    }
    return false;
}

// Answers from the same two places as GetActiveRunKey, so that key and number name the same run; 0
// counts as no run.
bool SpectrometerView::GetActiveRunNumber(unsigned &run) {
    if (mRunLegend)
        return mRunLegend->GetActiveRunNumber(run);
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && mConcentrationRun != 0) {
        run = mConcentrationRun;
        return true;
    }
    return false;
}

// Without a legend the Concentration page's single run stands in for a selection. The result lists
// may arrive with entries from earlier calls and are added to, not cleared, on that path.
bool SpectrometerView::GetSelectedRuns(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets) {
    if (mRunLegend) {
        mRunLegend->GetSelectedRuns(dataSources, dataSets);
        return !dataSets.isEmpty();
    }
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (mPage != SpectrometerTypes::PageType::ConcentrationPage || mConcentrationRun == 0 || !controller)
        return false;
    const ZDataToken token = controller->GetMeasurementRunDataToken(
        SpectrometerTypes::MeasurementType(StandardsOfFirstTab), mConcentrationRun);
    if (token.GetDataSourceID().IsNull())
        return false;
    // Each list is kept free of duplicates separately, so their lengths can differ: two runs of
    // one source give one source and two sets. They must not be read as pairs by index.
    if (!dataSources.contains(token.GetDataSourceID()))
        dataSources.append(token.GetDataSourceID());
    if (!dataSets.contains(token.GetDataSetID()))
        dataSets.append(token.GetDataSetID());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The tables' and keep button's reports

void SpectrometerView::OnTableSelectionChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell,
                                               bool byMouse) {
    if (mTableButtons && TableOf(table))
        mTableButtons->OnCellSelected(table, row, column, cell, byMouse, mRecording);
}

void SpectrometerView::OnTableCellValueChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell) {
    Q_UNUSED(row)
    Q_UNUSED(column)
    Q_UNUSED(cell)
    SpectrometerTable *reporting = TableOf(table);
    if (reporting && reporting == mUnknownsTable) {
        ZDataToken x, y;
        reporting->GetDataTokens(x, y);
        // The button test comes first in the condition so that the add button is brought up to
        // date even if the X column has no source and no points can be drawn.
        if (mTableButtons && mTableButtons->UpdateAddButton(reporting) && !x.GetDataSourceID().IsNull())
            ShowUnknownPointsOf(reporting);
    } else if (reporting && reporting == mStandardsTable) {
        AfterStandardsValueChange();
    }
}

// The layout is renewed first because the buttons are placed against the tables. For the unknowns
// the controller is then asked to hold as many rows as the table shows.
void SpectrometerView::OnTableRowAdded(ISpectrometerTable *table, int rowCount) {
    Relayout(GetViewSize());
    if (mTableButtons)
        mTableButtons->OnRowCountChanged(table, rowCount, true);
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (controller && table && table == mUnknownsTable) {
        ZDataToken x, y;
        mUnknownsTable->GetDataTokens(x, y);
        // The clamp matters because of the conversion: a count of -1 would turn into a huge
        // unsigned number of rows.
        controller->EnsureUnknownConcentrationRows(x.GetDataSetID(), unsigned(std::max(rowCount, 0)));
    }
}

void SpectrometerView::OnTableRowRemoved(ISpectrometerTable *table, int rowCount) {
    Relayout(GetViewSize());
    if (mTableButtons)
        mTableButtons->OnRowCountChanged(table, rowCount, false);
    // Removing needs a redraw that adding does not: a new row has no point yet, but a removed one
    // would leave its point on the graph.
    ShowUnknownPointsOf(TableOf(table));
}

void SpectrometerView::OnTableSamplingTargetCleared(ISpectrometerTable *table) {
    if (mTableButtons)
        mTableButtons->OnSamplingTargetCleared(table);
}

void SpectrometerView::OnTableHeaderRowResized(ISpectrometerTable *table, int row) {
    Q_UNUSED(row)
    if (table && table == mUnknownsTable) {
        // The tables are laid out before the buttons move, since a taller header row shifts the
        // rows the buttons stand beside.
        LayoutTables(GetViewSize());
        if (mTableButtons)
            mTableButtons->RepositionButtons(true);
    }
}

void SpectrometerView::OnTableScrolled(ISpectrometerTable *) {
    if (mTableButtons)
        mTableButtons->RepositionButtons(true);
}

void SpectrometerView::OnTableCellEditStarted(ISpectrometerTable *, int, int) {}

void SpectrometerView::OnTableCellEditFinished(ISpectrometerTable *) {
    // Brings the view back to the top after editing, whatever vertical offset it had; its
    // horizontal position is kept.
    move(x(), 0);
}

// A kept unknown gets its first cell opened and its point drawn. A kept standard may be the second
// complete one, so it takes the path that makes the fit and unlocks the unknowns.
void SpectrometerView::OnKeepValue(ISpectrometerTable *table, int row) {
    SpectrometerTable *kept = TableOf(table);
    if (kept && kept == mUnknownsTable && mMainGraph) {
        kept->SetCellEditable(row, 0, true);
        ShowUnknownPointsOf(kept);
    } else if (kept && kept == mStandardsTable) {
        AfterStandardsValueChange();
    }
}
