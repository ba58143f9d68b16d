#include "CurveFitHarness.h"

#include "data/bundles/ZDataBundleCurveFit.h"

#include <cmath>

namespace {

class ZCurveFitThreads : public ZCurveFitEngine {};

std::vector<double> GaussianData(const std::vector<double> &x, double centre) {
    std::vector<double> y;
    for (std::size_t i = 0; i < x.size(); ++i)
        y.push_back(3 * std::exp(-std::pow(x[i] - centre, 2) / 2) + 0.1 * std::sin(7.0 * i));
    return y;
}

} // namespace

// The GUI thread drives the engine as a live graph does: every data change restarts the fit,
// and the user cancels, edits the parameters, switches the model and reads the results while
// fits run. Every report comes on this thread, and none after the engine is gone.
TEST_F(ZCurveFitThreads, GuiThreadRestartsCancelsAndDestroysMidFit) {
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i)
        x.push_back(i * 1e-3);
    mBundle.SetPoints(x, GaussianData(x, 10));
    std::unique_ptr<ZData::IDataCurveFitFunction> gaussian(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN));
    std::unique_ptr<ZData::IDataCurveFitFunction> normalized(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN_NORMALIZED));
    mFit->SetActiveFunction(gaussian.get());
    mFit->SetParams(Params({2, 0, 0, 0}, true));

    for (int round = 0; round < 200; ++round) {
        if (round % 10 == 0)
            mBundle.SetPoints(x, GaussianData(x, 8 + round * 0.01));
        mBundle.RaiseDataChanged();
        switch (round % 7) {
        case 1:
            mFit->CancelFit();
            break;
        case 2:
            mFit->SetParams(Params({2.5, 0, 0, 0}, true));
            break;
        case 3: {
            const ZData::CurveFit::ParamList p = mFit->GetParams();
            EXPECT_TRUE(p.size() == 3 || p.size() == 4);
            break;
        }
        case 4:
            mFit->SetActiveFunction(normalized.get());
            mFit->SetParams(Params({0, 0, 0}, true));
            break;
        case 5:
            mFit->SetActiveFunction(gaussian.get());
            mFit->SetParams(Params({2, 0, 0, 0}, true));
            break;
        default:
            (void)mFit->IsFitInProgress();
            (void)mFit->GetLastError();
            (void)mFit->GetMeanSquaredError();
            break;
        }
        QCoreApplication::processEvents();
    }
    // Reports of the fits stopped above may still be on their way: the worker has ended, so they
    // are queued here; let them arrive, then one fit to its end, then one more to destroy on the way.
    mFit->StopWorkerThread();
    ProcessPostedEvents();
    ASSERT_TRUE(FitOnWorker(60000));
    EXPECT_TRUE(mFit->GetLastError() >= 0 && mFit->GetLastError() <= 3) << mFit->GetLastError();

    mFit->EvaluateFit(true);
    DestroyEngine();
    const int finished = mOwner.Finished();
    const std::size_t progress = mOwner.Progress().size();
    ProcessPostedEvents(); // the worker ended with its engine: what it posted is queued here
    EXPECT_EQ(mOwner.Finished(), finished);
    EXPECT_EQ(mOwner.Progress().size(), progress);
    for (QThread *thread : mOwner.Threads())
        ASSERT_EQ(thread, QThread::currentThread());
}

namespace {

class NoOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("threads test"); }
};

} // namespace

// The curve-fit bundle deleted while its engine fits, again and again, as a graph closes.
TEST_F(ZCurveFitThreads, CurveFitBundleDeletedMidFit) {
    std::vector<double> x;
    for (int i = 0; i < 50000; ++i)
        x.push_back(i * 4e-4);
    mBundle.SetPoints(x, GaussianData(x, 10));
    std::unique_ptr<ZData::IDataCurveFitFunction> gaussian(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN));
    NoOwner owner;
    for (int round = 0; round < 20; ++round) {
        auto bundle = std::make_unique<ZDataBundleCurveFit>(&owner);
        bundle->SetInputBundle(&mBundle);
        bundle->SetFunction(gaussian.get());
        bundle->SetParams(Params({2, 0, 0, 0}, true));
        bundle->EvaluateFit();
        if (round % 2)
            QCoreApplication::processEvents();
        bundle.reset();
    }
    ProcessPostedEvents();
}
