#pragma once

#include "data/analysis/CurveFitParams.h"
#include "data/analysis/lmmin.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/threads/ZThreadCompletionArgs.h"

#include <QThread>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

template <class Args> class ZThreadCompletionCallback;

namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataBundleCurveFit;
class IDataCurveFitFunction;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// A progress step of a fit: the minimiser's number of evaluations.
class ZCurveFitUpdateCallbackArgs : public ZThreadCompletionArgs {
public:
    explicit ZCurveFitUpdateCallbackArgs(quint32 evaluations = 0)
        : mEvaluations(evaluations) {}
    quint32 GetEvaluations() const { return mEvaluations; }

private:
    quint32 mEvaluations;
};

// Fits one curve-fit function to the points of a two-input bundle (input 0 x, input 1 y): gathers
// the points that count, estimates flagged starting values, and fits a straight line in closed
// form or anything else with the Levenberg-Marquardt minimiser, then scales and checks the
// uncertainties. Created and owned by a curve-fit bundle, on whose (GUI) thread every public
// operation is called and every progress and completion report arrives. The fit itself runs on
// this object's own thread, started anew for each threaded fit.
//
// Locks, always taken in this order: the fit lock (the worker's for a whole fit, and
// SetActiveFunction's), the parameter lock (both parameter lists; the worker's for a whole
// minimisation), the state lock (in-progress flag, last error, mean squared error, correlation).
// The point arrays belong to the worker while it runs: whatever rewrites them stops it first.
class ZCurveFit : public QThread, public lmmin, public ZEventHandlerHost {
public:
    explicit ZCurveFit(ZData::IDataBundleCurveFit *owner);
    // Stops the worker (it never deletes a running thread) and drops results still on their way.
    // Owners call StopWorkerThread before deleting: the worker calls this object's virtual
    // functions, whose table destruction begins by replacing.
    ~ZCurveFit() override;

    void SetInputBundle(ZData::IDataBundle2D *input);
    ZData::IDataBundle2D *GetInputBundle() const { return mInput; }
    // Not owned. Waits for a running fit to end.
    void SetActiveFunction(ZData::IDataCurveFitFunction *function);
    ZData::IDataCurveFitFunction *GetActiveFunction() const { return mFunction; }

    ZData::CurveFit::ParamList GetParams() const;
    // The starting values and flags of the next fits; stops a running fit.
    void SetParams(const ZData::CurveFit::ParamList &parameters);
    // Results read from a document; stops a running fit and keeps the starting values.
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters, ZData::CurveFit::Error error);

    bool IsFitInProgress() const;
    // Gathers the points and starts a fit, on the worker thread or here; stops a running one first.
    void EvaluateFit(bool inWorkerThread);
    // The worker notices at its next check and ends with "ERROR_USER".
    void CancelFit();
    // Cancels and waits for the worker to end.
    void StopWorkerThread();

    // Whether the fit is a straight line (a polynomial of two starting parameters); closedForm is
    // set when neither of them is locked, so that no minimiser is needed.
    bool CheckIsLinearFit(bool &closedForm) const;
    // Whether only the selected points count.
    bool UsingSelections() const;

    void SetMaxIterations(quint32 iterations) { mMaxIterations.store(iterations, std::memory_order_relaxed); }
    quint32 GetMaxIterations() const { return mMaxIterations.load(std::memory_order_relaxed); }
    void SetIgnorePreviewData(bool ignore) { mIgnorePreviewData = ignore; }
    bool GetIgnorePreviewData() const { return mIgnorePreviewData; }
    ZData::CurveFit::Error GetLastError() const;
    double GetMeanSquaredError() const;
    double GetLinearCorrelationCoefficient() const;

    // The sums of a straight-line fit; the caller zeroes them.
    struct LinearFitStats {
        bool weighted = false;
        double sumW = 0.0; // weighted only
        double sumX = 0.0, sumY = 0.0;
        double sumXX = 0.0, sumYY = 0.0, sumXY = 0.0;
        double meanX = 0.0;
        double sumDevXX = 0.0; // unweighted
        quint32 count = 0;
        double delta = 0.0; // D * sumXX - sumX^2, D the sum of weights or the count
    };
    void CalculateLinearFitStats(LinearFitStats &stats) const;
    double CalculateLinearCorrelationCoefficient(const LinearFitStats &stats, double slope) const;
    void CalculateLinearParameterUncertainties(const LinearFitStats &stats, double slope, double intercept,
                                               double &slopeUncertainty, double &interceptUncertainty) const;

    // Replaces the flagged starting values by estimates from the gathered points.
    void CheckEstimateInitialGuess();
    void EstimateInverseSquareFitInitialGuess();
    void EstimateInverseExponentialFitInitialGuess();
    void EstimateGaussianFitInitialGuess();
    void EstimateNormalizedGaussianFitInitialGuess();
    void EstimateSineFitInitialGuess();
    void EstimateCosineFitInitialGuess();
    // The angular frequency of the largest spectral line of the points, read over their whole
    // x range whatever their number and spacing; 0 when there is none. Never NaN or infinite.
    static double EstimateFrequencyUsingFFTMethod(const double *x, const double *y, unsigned n);
    // Phase and angular frequency of periodic data from its level crossings and extremes; the
    // angular frequency is read as a starting value (0: find one). Never reads outside the arrays.
    static void AnalyzePeriodicData(const double *x, const double *y, unsigned n, double smallestX, double largestX,
                                    double midRangeY, double *phase, double *angularFrequency);

    // Uncertainties that are not plausible beside their values all become NaN: one that is NaN,
    // zero, or at least ten times a free parameter's leading digit at its scale (5.0 allows
    // less than 50), and all of them when a value is not finite.
    static void ApplyPlausibilityRule(ZData::CurveFit::ParamList &parameters);

    // Announce to the owner; the callback targets, on the creating thread.
    void UpdateProgress(unsigned int progress);
    void CurveFitComplete();
    void OnUpdateProgress(ZCurveFitUpdateCallbackArgs args);
    void OnCurveFitComplete(ZThreadCompletionArgs args);

protected:
    void run() override;
    void evaluate(const double *parameters, std::size_t m, double *residuals, int *info,
                  unsigned int iteration) override;
    void printout(int, const double *, std::size_t, const double *, int, int, int, int) override {}
    bool stopRequested() const override { return IsCancelled(); }

    // Sizes the point arrays for total points (and the error arrays when weighted); false when
    // the memory cannot be had.
    virtual bool AllocateWorkArrays(quint32 total, bool weighted);

private:
    void ReleaseWorkArrays();
    void SetInProgress(bool inProgress); // under the state lock
    bool IsCancelled() const { return !mInProgressCopy.load(std::memory_order_relaxed); }
    // Ends a fit that never reached the worker and announces it.
    void EndWithoutFit(ZData::CurveFit::Error error);
    void InvokeProgress(quint32 evaluations);
    void InvokeCompletion();
    void Subscribe(bool subscribe);
    bool CanEstimate() const;
    bool IsEstimated(int index) const;
    void WriteEstimate(int index, double value);

    void BundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    void BundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    void OnInputSelectionUpdated(ZData::IDataBundle &bundle, ZData::ZSelectionUpdatedEventArgs &args);
    void SelectionAdded(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void SelectionDeleted(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void SelectionActivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void SelectionDeactivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &args);
    void BundleErrorChanged(ZData::IDataBundle &bundle, ZData::ZErrorOptionsChangedEventArgs &args);

    ZData::IDataBundleCurveFit *mOwner;         // not owned
    ZData::IDataBundle2D *mInput = nullptr;     // not owned
    ZData::IDataCurveFitFunction *mFunction = nullptr; // not owned; written under the fit lock

    ZData::CurveFit::ParamList mCurrent; // under mParamLock
    ZData::CurveFit::ParamList mInitial; // under mParamLock

    // The worker's while it runs.
    std::vector<double> mX, mY, mError0, mError1;
    quint32 mPointCount = 0;
    bool mWeighted = false;
    double mSmallestError;
    double mLargestX, mSmallestX, mLargestY, mSmallestY;
    double mMeanX = 0.0, mMeanY = 0.0, mMidRangeX = 0.0, mMidRangeY = 0.0, mStdDevX = 0.0;
    std::vector<double> mModelValues; // the model over a block of points, for the sum of squares
    ZData::CurveFit::ParamList mWork;  // the parameters the minimiser is trying

    std::atomic<quint32> mMaxIterations{10000}; // read by the worker as a fit begins
    bool mIgnorePreviewData = false;
    bool mLinear = false;
    bool mClosedForm = false;

    // Under mStateLock; mInProgressCopy mirrors mInProgress for the worker's cheap cancel check.
    bool mInProgress = false;
    std::atomic<bool> mInProgressCopy{false};
    ZData::CurveFit::Error mLastError = ZData::CurveFit::SUCCESS_CONVERGENCE;
    double mMeanSquaredError = 0.0;
    double mCorrelation = 0.0;

    // std locks rather than QMutex: ThreadSanitizer sees their ordering.
    mutable std::mutex mStateLock;
    mutable std::mutex mParamLock;
    std::mutex mFitLock;

    std::mutex mProgressMutex;
    ZThreadCompletionCallback<ZCurveFitUpdateCallbackArgs> *mProgressCallback; // owned, under mProgressMutex
    std::mutex mCompletionMutex;
    ZThreadCompletionCallback<ZThreadCompletionArgs> *mCompletionCallback; // owned, under mCompletionMutex
};
