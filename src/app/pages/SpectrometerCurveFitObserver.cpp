/*
 * Passes a fit's results on to the controller and the graph whenever the fit reports an update
 * with new numbers. The fit is either given at construction and only watched, or handed over later
 * through TakeFit and then deleted here together with its bundles. Either way the observer
 * registers with the fit and must leave it before it goes.
 */
#include "app/pages/SpectrometerCurveFitObserver.h"

#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/renderers/ICurveFitControls.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "data/core/IRepository.h"

SpectrometerCurveFitObserver::SpectrometerCurveFitObserver(ZData::ZRunNumber solutionRun, ICurveFitControls *fit,
                                                           SpectrometerLineGraph *graph)
    : mSolutionRun(solutionRun)
    , mFit(fit)
    , mGraph(graph) {
    if (mFit)
        mFit->AddObserver(this);
}

SpectrometerCurveFitObserver::SpectrometerCurveFitObserver(ZData::ZRunNumber solutionRun, SpectrometerView *view)
    : mSolutionRun(solutionRun)
    , mView(view) {}

SpectrometerCurveFitObserver::~SpectrometerCurveFitObserver() {
    ICurveFitControls *fit = mFit;
    if (!fit)
        return;
    // Unregistered first, so that deleting the fit below cannot call back into this half-destroyed
    // observer.
    fit->RemoveObserver(this);
    if (!mOwnsFit)
        return;
    // The input bundle before the fit's own bundle, then the fit: both bundles were made for it.
    if (ZData::IDataBundleCurveFit *bundle = fit->GetCurveFitBundle()) {
        ZData::IRepository *repository = ZData::Repository();
        if (ZData::IDataBundle2D *input = bundle->GetInputBundle())
            if (repository)
                repository->ReleaseBundleInterface(input);
        if (repository)
            repository->ReleaseBundleInterface(bundle);
    }
    mFit = nullptr;
    delete fit;
}

void SpectrometerCurveFitObserver::TakeFit(ICurveFitControls *fit) {
    // A null fit, or one offered while another is held, is not taken and stays the caller's.
    if (!fit || mFit)
        return;
    mFit = fit;
    mOwnsFit = true;
    mFit->AddObserver(this);
}

void SpectrometerCurveFitObserver::CurveFitUpdated() {
    if (!mFit || mFit->GetCountOfParameters() < 2 || !mFit->GetCurveFitSuccesful())
        return;
    const double slope = mFit->GetParameterValue(0);
    const double intercept = mFit->GetParameterValue(1);
    // Exact comparison; a NaN never equals and so is always reported.
    if (slope == mLastSlope && intercept == mLastIntercept)
        return;
    // Stored before the calls below, so an update they might cause with the same numbers stops at
    // the comparison above.
    mLastSlope = slope;
    mLastIntercept = intercept;
    if (ISpectrometerController *controller = SpectrometerServices::Controller())
        controller->SetSolutionRunSlopeAndIntercept(mSolutionRun, slope, intercept, 0);
    if (mGraph)
        mGraph->UpdateUnknownConcentrationHighlight(mSolutionRun);
    else if (mView && mView->GetSolutionRun() == mSolutionRun && mView->GetMainGraph())
        mView->GetMainGraph()->UpdateUnknownConcentrationHighlight(mSolutionRun);
}

void SpectrometerCurveFitObserver::CurveFitBeingDestroyed() {
    // With the pointer cleared the destructor returns early and neither unregisters from the fit
    // nor deletes it again, even if mOwnsFit is still set.
    mFit = nullptr;
}
