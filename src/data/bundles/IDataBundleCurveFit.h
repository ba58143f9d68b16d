#pragma once

#include "data/analysis/CurveFitParams.h"
#include "data/bundles/IDataBundle2D.h"

#include "base/events/ZEventArgs.h"

namespace ZData {

class IDataBundleCurveFit;
class IDataInfo;
class IDataCurveFitFunction;

// A progress step of a running fit: the fit's last error and the value it reports.
class ZCurveFitBundleProgressEventArgs : public ZEventArgs {
public:
    ZCurveFitBundleProgressEventArgs(CurveFit::Error error, quint32 progress)
        : mError(error)
        , mProgress(progress) {}
    CurveFit::Error GetError() const { return mError; }
    quint32 GetProgress() const { return mProgress; }

private:
    CurveFit::Error mError;
    quint32 mProgress;
};

// A curve fitted to the points of another two-input bundle, the input bundle, by the curve-fit
// engine it owns. Its owner sets the input, the function and the starting parameters and asks
// for a fit; the engine refits by itself when the input's data, selections or error options
// change, and the bundle announces every finished fit as a data change ("CurveFitComplete").
// It has no rows of its own: a graph draws it through EvaluateAt. GUI thread.
class IDataBundleCurveFit : public IDataBundle2D {
public:
    ZEvent<IDataBundleCurveFit &, ZCurveFitBundleProgressEventArgs &> CurveFitBundleProgress;

    ~IDataBundleCurveFit() override = default;

    virtual void SetInputBundle(IDataBundle2D *input) = 0;
    virtual IDataBundle2D *GetInputBundle() const = 0;
    // The short name of the source behind the input bundle's x input; empty without one.
    virtual QString GetIndependentInputShortName() const = 0;
    // Not owned: the caller keeps the function alive while the bundle uses it.
    virtual void SetFunction(IDataCurveFitFunction *function) = 0;
    virtual IDataCurveFitFunction *GetFunction() const = 0;
    // Starting values, locked flags and estimate flags; stops a running fit.
    virtual void SetParams(const CurveFit::ParamList &parameters) = 0;
    // Results read from a document, shown without fitting.
    virtual void SetResultsFromOpen(const CurveFit::ParamList &parameters, CurveFit::Error error) = 0;
    virtual CurveFit::ParamList GetParams() const = 0;
    virtual bool GetIgnorePreviewData() const = 0;
    virtual void SetIgnorePreviewData(bool ignore) = 0;
    virtual void SetMaxIterations(unsigned int iterations) = 0;
    virtual unsigned int GetMaxIterations() const = 0;
    virtual CurveFit::Error GetLastError() const = 0;
    virtual double GetMeanSquaredError() const = 0;
    virtual double GetLinearCorrelationCoefficient() const = 0;
    virtual void CancelFit() = 0;
    virtual bool IsFitting() const = 0;
    // Starts a new fit on the engine's worker thread, stopping a running one first.
    virtual void EvaluateFit() = 0;
    // The data set of the input bundle's x input; null without an input bundle.
    virtual IDataInfo *QueryIndependentInfo() = 0;

    // Called by the engine on the GUI thread: a fit ended, and a progress step of the running fit.
    virtual void CurveFitFinished() = 0;
    virtual void UpdateProgress(unsigned int progress) = 0;
};

} // namespace ZData
