#include "data/bundles/ZDataBundleCurveFit.h"

#include "../analysis/FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <vector>

namespace {

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("curve-fit test"); }
};

// Records what the curve-fit bundle announces.
class Listener : public ZEventHandlerHost {
public:
    void OnDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) { mChanges.push_back(args); }
    void OnProgress(ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &args) {
        mProgress.push_back(args);
    }
    std::vector<ZData::ZBundleDataChangedEventArgs> mChanges;
    std::vector<ZData::ZCurveFitBundleProgressEventArgs> mProgress;
};

} // namespace

TEST(ZDataBundleCurveFit, ForwardsToItsEngineAndAnnouncesFinishedFits) {
    ThreadWithMessageQueue queue;
    queue->AdoptThread(QThread::currentThread());
    Owner owner;
    FakeBundle2D input;
    input.SetPoints({0, 1, 2, 3, 4}, {1, 3.1, 4.9, 7.2, 8.8});
    std::unique_ptr<ZData::IDataCurveFitFunction> line(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::POLYNOMIAL));
    line->SetNumberOfTerms(2);

    auto bundle = std::make_unique<ZDataBundleCurveFit>(&owner);
    Listener listener;
    bundle->BundleDataChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
            &listener, &Listener::OnDataChanged));
    bundle->CurveFitBundleProgress.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &>(
            &listener, &Listener::OnProgress));

    EXPECT_EQ(bundle->GetMaxIterations(), 10000u);
    bundle->SetMaxIterations(500);
    EXPECT_EQ(bundle->GetMaxIterations(), 500u);
    bundle->SetIgnorePreviewData(true);
    EXPECT_TRUE(bundle->GetIgnorePreviewData());
    bundle->SetInputBundle(&input);
    bundle->SetFunction(line.get());
    EXPECT_EQ(bundle->GetInputBundle(), &input);
    EXPECT_EQ(bundle->GetFunction(), line.get());
    ZData::CurveFit::ParamList start(2);
    bundle->SetParams(start);

    bundle->EvaluateFit();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !listener.mChanges.empty(); }));
    EXPECT_FALSE(bundle->IsFitting());
    const ZData::ZBundleDataChangedEventArgs &change = listener.mChanges[0];
    EXPECT_EQ(change.GetFirstRow(), 0u);
    EXPECT_EQ(change.GetLastRow(), 0u);
    EXPECT_EQ(change.GetReferenceRow(), 0xFFFFFFFFu);
    EXPECT_EQ(change.GetRowChange(), ZData::DataValueChangeAction::Modified);
    EXPECT_EQ(change.GetBundleAction(), ZData::BundleDataChangeAction::CurveFitComplete);
    EXPECT_EQ(change.GetValueAction(), ZData::DataValueChangeAction::Modified);
    EXPECT_FALSE(change.GetFlag());
    ASSERT_EQ(listener.mProgress.size(), 1u);
    EXPECT_EQ(listener.mProgress[0].GetError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    EXPECT_EQ(bundle->GetLastError(), ZData::CurveFit::SUCCESS_CONVERGENCE);
    EXPECT_NEAR(bundle->GetParams()[1].value, 1.97, 1e-12);
    EXPECT_GT(bundle->GetLinearCorrelationCoefficient(), 0.99);
    EXPECT_GT(bundle->GetMeanSquaredError(), 0.0);

    // Results from a document replace the parameters and the outcome without a fit.
    ZData::CurveFit::ParamList saved(2);
    saved[0].value = 4;
    saved[1].value = 5;
    bundle->SetResultsFromOpen(saved, ZData::CurveFit::SUCCESS_ERROR_SMALL);
    EXPECT_EQ(bundle->GetParams()[1].value, 5.0);
    EXPECT_EQ(bundle->GetLastError(), ZData::CurveFit::SUCCESS_ERROR_SMALL);

    // Events suppressed: a finished fit and its progress raise nothing.
    bundle->SetEventsSuppressed(true);
    bundle->CurveFitFinished();
    bundle->UpdateProgress(7);
    EXPECT_EQ(listener.mChanges.size(), 1u);
    EXPECT_EQ(listener.mProgress.size(), 1u);
    bundle->SetEventsSuppressed(false);

    // Destroyed with a fit on its way: nothing arrives afterwards.
    bundle->EvaluateFit();
    bundle->CancelFit();
    const std::size_t changes = listener.mChanges.size();
    bundle.reset();
    ProcessEventsFor(50);
    EXPECT_EQ(listener.mChanges.size(), changes);
}
