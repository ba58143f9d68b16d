#pragma once

#include "gui/renderers/ICurveFitDisplayItemOwner.h"
#include "gui/renderers/ICurveFitUser.h"

#include "data/bundles/IDataBundle.h"
#include "data/core/ZRunNumber.h"

#include <limits>

class ICurveFitControls;
class SpectrometerLineGraph;
class SpectrometerView;

// Watches the standards' linear fit of one solution run on the Concentration page and hands each
// new slope and intercept to the controller, refreshing the graph's highlighted unknown. The page
// display owns it; it owns its fit only when it built it (a fit that no graph shows). GUI thread.
class SpectrometerCurveFitObserver : public ICurveFitUser,
                                     public ICurveFitDisplayItemOwner,
                                     public ZData::IDataBundleOwner {
public:
    // A fit the graph shows: watched, not owned.
    SpectrometerCurveFitObserver(ZData::ZRunNumber solutionRun, ICurveFitControls *fit, SpectrometerLineGraph *graph);
    // A fit still to be built and then taken with TakeFit.
    SpectrometerCurveFitObserver(ZData::ZRunNumber solutionRun, SpectrometerView *view);
    ~SpectrometerCurveFitObserver() override;
    SpectrometerCurveFitObserver(const SpectrometerCurveFitObserver &) = delete;
    SpectrometerCurveFitObserver &operator=(const SpectrometerCurveFitObserver &) = delete;

    // Takes ownership of a fit built for this observer.
    void TakeFit(ICurveFitControls *fit);

    ZData::ZRunNumber GetSolutionRun() const { return mSolutionRun; }
    ICurveFitControls *GetFit() const { return mFit; }
    bool OwnsFit() const { return mOwnsFit; }
    double GetLastSlope() const { return mLastSlope; }
    double GetLastIntercept() const { return mLastIntercept; }

    // ---- ICurveFitUser ----
    void CurveFitUpdated() override;
    void CurveFitBeingDestroyed() override;

    // ---- ICurveFitDisplayItemOwner: the fit's look is nobody's concern here ----
    void CurveFitDisplayItemActivationChanged(ZCurveFitDisplayItem *, bool) override {}
    void CurveFitDisplayItemVisibilityChanged(ZCurveFitDisplayItem *, bool) override {}
    void CurveFitDisplayItemEnabledChange(ZCurveFitDisplayItem *, bool) override {}
    void CurveFitDisplayItemBeingDestroyed(ZCurveFitDisplayItem *) override {}

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return QStringLiteral("SpectrometerCurveFitObserver"); }

private:
    // Starts at the largest finite double, so the first good fit is always reported.
    double mLastSlope = std::numeric_limits<double>::max();
    double mLastIntercept = std::numeric_limits<double>::max();
    ZData::ZRunNumber mSolutionRun;
    ICurveFitControls *mFit = nullptr;          // null once the fit announced its end
    SpectrometerLineGraph *mGraph = nullptr;    // looks only
    SpectrometerView *mView = nullptr;          // looks only
    bool mOwnsFit = false;
};
