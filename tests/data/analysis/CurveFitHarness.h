#pragma once

#include "FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/ZCurveFit.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "support/NeutralBundle2D.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The curve-fit bundle as the engine sees it: counts the announcements and the threads they came on.
class FakeCurveFitOwner : public NeutralBundle2D<ZData::IDataBundleCurveFit> {
public:
    void CurveFitFinished() override {
        std::scoped_lock lock(mMutex);
        ++mFinished;
        mThreads.push_back(QThread::currentThread());
    }
    void UpdateProgress(unsigned int progress) override {
        std::scoped_lock lock(mMutex);
        mProgress.push_back(progress);
        mThreads.push_back(QThread::currentThread());
    }
    int Finished() const {
        std::scoped_lock lock(mMutex);
        return mFinished;
    }
    std::vector<unsigned> Progress() const {
        std::scoped_lock lock(mMutex);
        return mProgress;
    }
    std::vector<QThread *> Threads() const {
        std::scoped_lock lock(mMutex);
        return mThreads;
    }

    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 4; }
    void SetInputBundle(ZData::IDataBundle2D *) override {}
    ZData::IDataBundle2D *GetInputBundle() const override { return nullptr; }
    void SetFunction(ZData::IDataCurveFitFunction *) override {}
    ZData::IDataCurveFitFunction *GetFunction() const override { return nullptr; }
    void SetParams(const ZData::CurveFit::ParamList &) override {}
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &, ZData::CurveFit::Error) override {}
    ZData::CurveFit::ParamList GetParams() const override { return {}; }
    bool GetIgnorePreviewData() const override { return false; }
    void SetIgnorePreviewData(bool) override {}
    void SetMaxIterations(unsigned int) override {}
    unsigned int GetMaxIterations() const override { return 0; }
    ZData::CurveFit::Error GetLastError() const override { return ZData::CurveFit::USER_CANCELED; }
    double GetMeanSquaredError() const override { return 0.0; }
    double GetLinearCorrelationCoefficient() const override { return 0.0; }
    void CancelFit() override {}
    bool IsFitting() const override { return false; }
    void EvaluateFit() override {}
    QString GetIndependentInputShortName() const override { return QString(); }
    ZData::IDataInfo *QueryIndependentInfo() override { return nullptr; }

private:
    mutable std::mutex mMutex;
    int mFinished = 0;
    std::vector<unsigned> mProgress;
    std::vector<QThread *> mThreads;
};

// The engine with its starting point kept: the parameters as the fit begins, after the estimates.
class RecordingCurveFit : public ZCurveFit {
public:
    using ZCurveFit::ZCurveFit;
    ~RecordingCurveFit() override {
        std::scoped_lock lock(mMutex); // after the worker's last use, which the owner waited for
    }

    ZData::CurveFit::ParamList StartParams() const {
        std::scoped_lock lock(mMutex);
        return mStart;
    }
    // Fits the worker has begun.
    int Runs() const {
        std::scoped_lock lock(mMutex);
        return mRuns;
    }
    // Allocation refused, as when the memory is not there.
    bool mRefuseMemory = false;

protected:
    void run() override {
        {
            std::scoped_lock lock(mMutex);
            mStart = GetParams();
            ++mRuns;
        }
        ZCurveFit::run();
    }
    bool AllocateWorkArrays(quint32 total, bool weighted) override {
        return !mRefuseMemory && ZCurveFit::AllocateWorkArrays(total, weighted);
    }

private:
    mutable std::mutex mMutex;
    ZData::CurveFit::ParamList mStart;
    int mRuns = 0;
};

// The main thread as the application has it: a message-queue thread, so that the engine's
// reports come back to it through its event loop.
class ZCurveFitEngine : public ::testing::Test {
protected:
    void SetUp() override {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        mFit = std::make_unique<RecordingCurveFit>(&mOwner);
        mFit->SetInputBundle(&mBundle);
    }
    void TearDown() override {
        DestroyEngine();
        ProcessPostedEvents();
    }
    // As the curve-fit bundle deletes its engine: the worker stopped first.
    void DestroyEngine() {
        if (!mFit)
            return;
        mFit->StopWorkerThread();
        mFit.reset();
    }

    // A function of the given model owned by the fixture, made the engine's.
    ZData::IDataCurveFitFunction *UseFunction(ZData::CurveFit::Func type, unsigned terms = 0) {
        mFunction.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        mFunction->SetNumberOfTerms(terms);
        mFit->SetActiveFunction(mFunction.get());
        return mFunction.get();
    }
    static ZData::CurveFit::ParamList Params(const std::vector<double> &values, bool estimate = false) {
        ZData::CurveFit::ParamList list;
        for (double v : values) {
            ZData::CurveFit::Params p;
            p.value = v;
            p.estimateInitialGuess = estimate;
            list << p;
        }
        return list;
    }
    // Fits on this thread, as EvaluateFit(false) does, and lets the queued reports arrive.
    void FitHere() {
        mFit->EvaluateFit(false);
        ProcessPostedEvents();
    }
    bool FitOnWorker(int timeoutMs = 20000) {
        const int before = mOwner.Finished();
        mFit->EvaluateFit(true);
        return ProcessEventsUntil([&] { return mOwner.Finished() > before; }, timeoutMs);
    }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    FakeCurveFitOwner mOwner;
    FakeBundle2D mBundle;
    std::unique_ptr<ZData::IDataCurveFitFunction> mFunction;
    std::unique_ptr<RecordingCurveFit> mFit;
};
