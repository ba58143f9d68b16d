// The curve-fit observer: which fit results reach the controller and the highlight, and what it
// releases when it goes.
#include "app/pages/PageDisplayTestSupport.h"
#include "app/pages/SpectrometerCurveFitObserver.h"

#include "gui/renderers/ICurveFitControls.h"
#include "support/FakeRepositoryBase.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundleCurveFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The controller noting the slopes and intercepts it is given.
class SlopeController : public DisplayController {
public:
    void SetSolutionRunSlopeAndIntercept(unsigned run, double slope, double intercept, int source) override {
        mLog << QStringLiteral("slope %1 %2 %3 %4").arg(run).arg(slope).arg(intercept).arg(source);
    }
};

using CurveFitObserver = PageDisplayFixture;

}  // namespace

// Each fit result in turn: reported when slope or intercept changed (NaN always), never for a
// failed fit or one with fewer than two parameters.
TEST_F(CurveFitObserver, ReportsNewSlopeAndIntercept) {
    SlopeController controller;
    mShell.mController = &controller;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FakeFit fit;
    auto observer = std::make_unique<SpectrometerCurveFitObserver>(7, &fit, nullptr);
    EXPECT_EQ(fit.mUsers, QList<ICurveFitUser *>{observer.get()});
    EXPECT_EQ(observer->GetLastSlope(), std::numeric_limits<double>::max());
    struct Step { QVector<double> parameters; bool successful; const char *logged; };
    const Step steps[] = {
        {{2, 1}, true, "slope 7 2 1 0"},
        {{2, 1}, true, nullptr},               // unchanged
        {{2, 1.5}, true, "slope 7 2 1.5 0"},   // intercept only
        {{3, 4}, false, nullptr},              // failed
        {{3}, true, nullptr},                  // one parameter
        {{nan, 4}, true, "slope 7 nan 4 0"},
        {{nan, 4}, true, "slope 7 nan 4 0"},   // NaN never equals
        {{2, 1.5}, true, "slope 7 2 1.5 0"},
    };
    for (const Step &step : steps) {
        controller.mLog.clear();
        fit.Update(step.parameters, step.successful);
        EXPECT_EQ(controller.mLog, step.logged ? QStringList{QString::fromLatin1(step.logged)} : QStringList())
            << step.parameters.size() << " " << step.successful;
    }
    // Without a controller the values are still taken.
    mShell.mController = nullptr;
    fit.Update({5, 6});
    EXPECT_EQ(observer->GetLastSlope(), 5);
    observer.reset();
    EXPECT_TRUE(fit.mUsers.isEmpty());
}

// A fit that went first is never touched again; a fit the observer owns goes with it.
TEST_F(CurveFitObserver, FitLifetimes) {
    int deleted = 0;
    auto *gone = new FakeFit(&deleted);
    auto watcher = std::make_unique<SpectrometerCurveFitObserver>(3, gone, nullptr);
    delete gone;  // tells the observer
    EXPECT_EQ(watcher->GetFit(), nullptr);
    watcher.reset();  // ASan: nothing reaches the deleted fit
    EXPECT_EQ(deleted, 1);

    SpectrometerView *view = MakeView(2, 0);
    auto owner = std::make_unique<SpectrometerCurveFitObserver>(4, view);
    auto *owned = new FakeFit(&deleted);
    owner->TakeFit(owned);
    EXPECT_TRUE(owner->OwnsFit());
    EXPECT_EQ(owned->mUsers.size(), 1);
    owned->Update({1, 2});  // no graph, the view on another run: nothing to highlight, no crash
    owner.reset();
    EXPECT_EQ(deleted, 2);
}

namespace {

// The repository as the observer lets go of bundles: each release noted, nothing freed.
class ReleaseLog : public FakeRepositoryBase {
public:
    void ReleaseBundleInterface(ZData::IDataBundle *bundle) override { mReleased << bundle; }
    QList<ZData::IDataBundle *> mReleased;
};

// A fit with the curve-fit bundle that the fit maker builds for it.
class BundledFit : public FakeFit {
public:
    using FakeFit::FakeFit;
    ZData::IDataBundleCurveFit *GetCurveFitBundle() override { return mBundle; }
    ZData::IDataBundleCurveFit *mBundle = nullptr;
};

class BundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("test"); }
};

}  // namespace

// An owned fit goes with its observer: the input bundle is released, then the curve-fit bundle,
// then the fit is deleted; a watched fit is only left.
TEST_F(CurveFitObserver, OwnedFitReleasesItsBundlesInOrder) {
    BundleOwner owner;
    auto *fitBundle = dynamic_cast<ZData::IDataBundleCurveFit *>(mRepository->CreateDataBundleCurveFit(&owner));
    auto *input = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&owner));
    ASSERT_NE(fitBundle, nullptr);
    ASSERT_NE(input, nullptr);
    fitBundle->SetInputBundle(input);

    int deleted = 0;
    auto *fit = new BundledFit(&deleted);
    fit->mBundle = fitBundle;
    BundledFit watched(&deleted);
    watched.mBundle = fitBundle;
    auto owning = std::make_unique<SpectrometerCurveFitObserver>(5, static_cast<SpectrometerView *>(nullptr));
    owning->TakeFit(fit);
    auto watching = std::make_unique<SpectrometerCurveFitObserver>(5, &watched, nullptr);

    ReleaseLog log;
    ZData::IRepository *real = ZData::Repository();
    ZData::SetRepository(&log);
    watching.reset();
    EXPECT_TRUE(log.mReleased.isEmpty());
    EXPECT_TRUE(watched.mUsers.isEmpty());
    EXPECT_EQ(deleted, 0);
    owning.reset();
    ZData::SetRepository(real);
    EXPECT_EQ(log.mReleased, (QList<ZData::IDataBundle *>{input, fitBundle}));
    EXPECT_EQ(deleted, 1);
    mRepository->ReleaseBundleInterface(fitBundle);
    mRepository->ReleaseBundleInterface(input);
}
