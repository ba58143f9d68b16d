// How a page display follows its solution and concentration runs and answers its run legend.
#include "app/pages/SpectrometerView.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/shell/SpectrometerShellServices.h"

#include "data/core/IDataParameterControl.h"

#include <cmath>

namespace {

constexpr unsigned SlopeInterceptNotSetText = 11128;
constexpr int CalculatedSourceType = 1007;
// Standards' measured values: absorbance over time on the first tab, intensity over time otherwise.
constexpr int StandardsOfFirstTab = SpectrometerTypes::TimeAbsorbanceMeasurement;
constexpr int StandardsOfOtherTabs = SpectrometerTypes::TimeIntensityMeasurement;

ExperimentUID RunGroupID(unsigned run) {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    return control ? control->GetUniqueRunGroupID(run) : ExperimentUID();
}

}  // namespace

bool SpectrometerView::IsMainGraphOnStandardMeasurement() {
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (mPage != SpectrometerTypes::PageType::ConcentrationPage || !mMainGraph || !controller)
        return false;
    const int standard = mTab == SpectrometerTypes::TabType::AbsorbanceTransmittanceTab ? StandardsOfFirstTab
                                                                                        : StandardsOfOtherTabs;
    const ZDataToken token = controller->GetMeasurementDataToken(SpectrometerTypes::MeasurementType(standard), false);
    return mMainGraph->GetAxisDataToken(true).GetDataSourceID() == token.GetDataSourceID();
}

void SpectrometerView::SetSolutionRun(ZData::ZRunNumber run, int reason, bool concentrationUpdate, bool updateLegend) {
    using namespace SpectrometerTypes;
    const bool changed = run != mSolutionRun;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (changed) {
        mSolutionRun = run;
        if (mLiveScanGraph) {
            double wavelength = 0.0;
            if (helper && helper->GetRunWavelength(run, wavelength) && std::isfinite(wavelength))
                mLiveScanGraph->SetWavelengthMarker(wavelength);
            else
                mLiveScanGraph->HideWavelengthMarker();
            ApplyLiveScanAxisScales();
        }
        if (updateLegend && mRunLegend)
            mRunLegend->SetSolutionRun(run);
        ZDataToken dependent = mMainGraph ? mMainGraph->GetDependentToken() : ZDataToken();
        if (mMainGraph && dependent.GetDataSourceID().IsNull())
            dependent = mMainGraph->GetAxisDataToken(true);
        if (mPage == PageType::TimePage && mMainGraph && int(dependent.GetDataSourceType()) == CalculatedSourceType) {
            double slope = 0.0, intercept = 0.0;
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
        if (helper->GetRunConcentrationRun(run, concentrationRun, type) &&
            helper->GetRunConcentrationGroup(run, group)) {
            mConcentrationRun = ZData::ZRunNumber(concentrationRun);
            if (changed || reason == 1)
                ShowConcentrationRun(mConcentrationRun, MeasurementType(type), unsigned(group));
            if (controller)
                controller->SetAnalysedSolutionRun(true, mConcentrationRun);
            SetTablesRespondToNewData(true);
        }
        ShowUnknownPoints(mSolutionRun);
    }
    if (mPage == PageType::ConcentrationPage)
        UpdateUnknownsEditing();
}

void SpectrometerView::SetConcentrationRun(ZData::ZRunNumber solutionRun, ZData::ZRunNumber concentrationRun) {
    if (solutionRun == mSolutionRun)
        mConcentrationRun = concentrationRun;
}

void SpectrometerView::ShowConcentrationRun(ZData::ZRunNumber concentrationRun, SpectrometerTypes::MeasurementType type,
                                            unsigned group) {
    Q_UNUSED(type)
    const ExperimentUID groupId = RunGroupID(concentrationRun);
    if (groupId.IsNull())
        return;
    Q_UNUSED(group)
    ShowRunDataSet(groupId, concentrationRun);
}

void SpectrometerView::ShowRunDataSet(const ExperimentUID &setId, ZData::ZRunNumber run) {
    if (!mMainGraph)
        return;
    ISpectrometerController *controller = SpectrometerServices::Controller();
    if (mMainGraph->ShowDataSet(setId) && controller && controller->IsLinearFitShown(run))
        TriggerDisplayTool(MainGraph, SpectrometerTypes::LinearFitDisplayTool);
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && mLiveScanGraph)
        mLiveScanGraph->ShowDataSet(setId);
}

void SpectrometerView::OnSolutionRunDeleted(ZData::ZRunNumber run, bool ignored, bool concentrationUpdate) {
    Q_UNUSED(ignored)
    if (run == 0 || run != mSolutionRun)
        return;
    mSolutionRun = 0;
    if (mLiveScanGraph)
        mLiveScanGraph->HideWavelengthMarker();
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && concentrationUpdate)
        mConcentrationRun = 0;
}

void SpectrometerView::OnConcentrationCalculationAdded(const ZDataToken &token, bool added, ZData::ZRunNumber run) {
    if (added && run == mSolutionRun && mRunLegend && mRunLegend->IsUsingCalculations() && mMainGraph)
        mMainGraph->SetYAxisMeasurements({token}, true);
}

void SpectrometerView::SyncUnknownRows(unsigned concentrationGroup) {
    Q_UNUSED(concentrationGroup)
}

void SpectrometerView::ShowUnknownPoints(ZData::ZRunNumber run) {
    Q_UNUSED(run)
}

void SpectrometerView::UpdateUnknownHighlight(ZData::ZRunNumber run) {
    if (run == mSolutionRun && mMainGraph)
        mMainGraph->UpdateUnknownConcentrationHighlight(run);
}

void SpectrometerView::ActivateLegendRun(ZData::ZRunNumber run) {
    if (mRunLegend)
        mRunLegend->ActivateRun(run);
}

void SpectrometerView::EnsureLinearFit(bool show) {
    Q_UNUSED(show)
}

void SpectrometerView::SetTablesRespondToNewData(bool respond) {
    Q_UNUSED(respond)
}

void SpectrometerView::UpdateUnknownsEditing() {}

bool SpectrometerView::GetLegendRunSources(QList<ExperimentUID> &sources, QList<ExperimentUID> &sets, int &layout) {
    if (!mRunLegend)
        return false;
    mRunLegend->GetSelectedRunSources(sources, sets, layout);
    return !sources.isEmpty();
}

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
        if (selected && mPage == PageType::TimePage && controller && controller->IsLinearFitShown(run))
            TriggerDisplayTool(MainGraph, LinearFitDisplayTool);
    }
    if (mLiveScanGraph)
        mLiveScanGraph->SetDataSetVisible(mRecording ? ExperimentUID() : dataSource, runKey, selected);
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
    Q_UNUSED(run)
    Q_UNUSED(previousDataSet)
    Q_UNUSED(previousRun)
    if (!mMainGraph)
        return;
    // The coordinates tool carried over from the previous run joins once the graph makes tools.
    if (!mPresetWavelength.isEmpty()) {
        SpectrometerTwoDimensionDataRender *renderer = mMainGraph->GetCurrentRunRenderer();
        if (renderer && mMainGraph->GetRendererForDataSet(dataSet) == static_cast<ZTwoDimensionDataRender *>(renderer))
            emit SignalCoordinateWavelengthChanged(mPresetWavelength, renderer);
    }
}

bool SpectrometerView::GetActiveRunKey(ExperimentUID &runKey) {
    if (mRunLegend)
        return mRunLegend->GetActiveRunKey(runKey);
    ISpectrometerController *controller = SpectrometerServices::Controller();
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && controller &&
        SpectrometerTypes::GetMeasurementTypeForTab(mTab, true, type)) {
        runKey = controller->GetMeasurementRunDataToken(type, mConcentrationRun).GetDataSetID();
        return !runKey.IsNull();
    }
    return false;
}

bool SpectrometerView::GetActiveRunNumber(unsigned &run) {
    if (mRunLegend)
        return mRunLegend->GetActiveRunNumber(run);
    if (mPage == SpectrometerTypes::PageType::ConcentrationPage && mConcentrationRun != 0) {
        run = mConcentrationRun;
        return true;
    }
    return false;
}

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
    if (!dataSources.contains(token.GetDataSourceID()))
        dataSources.append(token.GetDataSourceID());
    if (!dataSets.contains(token.GetDataSetID()))
        dataSets.append(token.GetDataSetID());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The tables' and keep button's reports

void SpectrometerView::OnTableSelectionChanged(ISpectrometerTable *, int, int, const QRectF &, bool) {}
void SpectrometerView::OnTableCellValueChanged(ISpectrometerTable *, int, int, const QRectF &) {}
void SpectrometerView::OnTableRowAdded(ISpectrometerTable *, int) {}
void SpectrometerView::OnTableRowRemoved(ISpectrometerTable *, int) {}
void SpectrometerView::OnTableSamplingTargetCleared(ISpectrometerTable *) {}
void SpectrometerView::OnTableHeaderRowResized(ISpectrometerTable *, int) {}
void SpectrometerView::OnTableScrolled(ISpectrometerTable *) {}
void SpectrometerView::OnTableCellEditStarted(ISpectrometerTable *, int, int) {}

void SpectrometerView::OnTableCellEditFinished(ISpectrometerTable *) {
    move(x(), 0);
}

void SpectrometerView::OnKeepValue(ISpectrometerTable *, int) {}
