/*
 * Passes curve-fit settings and requests on to the engine in mFit and turns the engine's reports
 * into events. Data goes from the input bundle into the engine, and the parameters that result are
 * fed by EvaluateAt to the active function to give y for an x. No setting is copied here: getters
 * ask the engine, and without one they give a null, empty or fixed value. CurveFitFinished and
 * UpdateProgress raise their events only while events are not suppressed and a listener is
 * attached.
 */
#include "data/bundles/ZDataBundleCurveFit.h"

#include "data/analysis/IDataCurveFitFunction.h"
#include "data/analysis/ZCurveFit.h"
#include "data/measurements/IDataSource.h"

#include <cmath>

// The engine receives this pointer before mFit is initialised, so its constructor may store the
// pointer but must not call back into methods that read mFit.
ZDataBundleCurveFit::ZDataBundleCurveFit(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner)
    , mFit(std::make_unique<ZCurveFit>(this)) {}

ZDataBundleCurveFit::~ZDataBundleCurveFit() {
    // The engine and whatever it still has on its way go first, so that no progress or finished
    // fit reaches a bundle being torn down, not even from a listener of BundleDeleted that runs
    // the event loop. Its worker calls back into it: stopped before its destruction begins.
    if (mFit)
        mFit->StopWorkerThread();
    mFit.reset();
    // mFit is null by now, so a listener that queries the bundle during this event gets the
    // answers for a missing engine, such as IsFitting false and GetMaxIterations 0.
    RaiseBundleDeletedEvent();
}

void ZDataBundleCurveFit::SetInputBundle(ZData::IDataBundle2D *input) {
    if (mFit)
        mFit->SetInputBundle(input);
}

ZData::IDataBundle2D *ZDataBundleCurveFit::GetInputBundle() const {
    return mFit ? mFit->GetInputBundle() : nullptr;
}

// Input 0 of the input bundle is the independent one. A missing engine, input bundle or data
// source each ends in a null QString.
QString ZDataBundleCurveFit::GetIndependentInputShortName() const {
    const ZData::IDataBundle2D *input = GetInputBundle();
    const ZData::IDataSource *source = input ? input->GetDataSourceAccess(0) : nullptr;
    return source ? source->GetShortName() : QString();
}

ZData::IDataInfo *ZDataBundleCurveFit::QueryIndependentInfo() {
    ZData::IDataBundle2D *input = GetInputBundle();
    return input ? input->GetInputDataInfo(0) : nullptr;
}

// NoError does not promise a number. With a function that takes ln(x), x = 0 gives minus infinity,
// isfinite fails, y is emptied and NoError is still returned, so callers must test y as well.
ZData::DataError::Enum ZDataBundleCurveFit::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    const ZData::IDataCurveFitFunction *function = GetFunction();
    if (!function)
        return ZData::DataError::UndefinedResult;
    // An imaginary or empty x has no place on the curve.
    const double at = x.IsEmpty() || x.IsImaginary() ? std::nan("") : x.GetNumber();
    // mFit needs no check of its own here, because GetFunction returns a non-null function only
    // when the engine exists.
    const double value = function->Evaluate(mFit->GetParams(), at);
    if (std::isfinite(value))
        y = ZDataValue(value);
    else
        y.SetEmpty();
    return ZData::DataError::NoError;
}

void ZDataBundleCurveFit::SetFunction(ZData::IDataCurveFitFunction *function) {
    if (mFit)
        mFit->SetActiveFunction(function);
}

ZData::IDataCurveFitFunction *ZDataBundleCurveFit::GetFunction() const {
    return mFit ? mFit->GetActiveFunction() : nullptr;
}

void ZDataBundleCurveFit::SetParams(const ZData::CurveFit::ParamList &parameters) {
    if (mFit)
        mFit->SetParams(parameters);
}

void ZDataBundleCurveFit::SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters,
                                             ZData::CurveFit::Error error) {
    if (mFit)
        mFit->SetResultsFromOpen(parameters, error);
}

ZData::CurveFit::ParamList ZDataBundleCurveFit::GetParams() const {
    return mFit ? mFit->GetParams() : ZData::CurveFit::ParamList();
}

bool ZDataBundleCurveFit::GetIgnorePreviewData() const {
    return mFit && mFit->GetIgnorePreviewData();
}

void ZDataBundleCurveFit::SetIgnorePreviewData(bool ignore) {
    if (mFit)
        mFit->SetIgnorePreviewData(ignore);
}

void ZDataBundleCurveFit::SetMaxIterations(unsigned int iterations) {
    if (mFit)
        mFit->SetMaxIterations(iterations);
}

unsigned int ZDataBundleCurveFit::GetMaxIterations() const {
    return mFit ? mFit->GetMaxIterations() : 0;
}

ZData::CurveFit::Error ZDataBundleCurveFit::GetLastError() const {
    return mFit ? mFit->GetLastError() : ZData::CurveFit::USER_CANCELED;
}

double ZDataBundleCurveFit::GetMeanSquaredError() const {
    return mFit ? mFit->GetMeanSquaredError() : 0.0;
}

double ZDataBundleCurveFit::GetLinearCorrelationCoefficient() const {
    return mFit ? mFit->GetLinearCorrelationCoefficient() : 0.0;
}

void ZDataBundleCurveFit::CancelFit() {
    if (mFit)
        mFit->CancelFit();
}

bool ZDataBundleCurveFit::IsFitting() const {
    return mFit && mFit->IsFitInProgress();
}

void ZDataBundleCurveFit::EvaluateFit() {
    if (mFit)
        mFit->EvaluateFit(true);
}

// A finish that arrives while events are suppressed is not remembered for later. Whoever
// suppresses them has to read the results through the getters afterwards.
void ZDataBundleCurveFit::CurveFitFinished() {
    if (AreEventsSuppressed() || BundleDataChanged.GetDelegateCount() == 0)
        return;
    ZData::ZBundleDataChangedEventArgs args(0, 0, 0xFFFFFFFF, ZData::DataValueChangeAction::Modified,
                                            ZData::BundleDataChangeAction::CurveFitComplete,
                                            ZData::DataValueChangeAction::Modified, false);
    BundleDataChanged.Raise(*this, args);
}

void ZDataBundleCurveFit::UpdateProgress(unsigned int progress) {
    if (AreEventsSuppressed() || CurveFitBundleProgress.GetDelegateCount() == 0)
        return;
    ZData::ZCurveFitBundleProgressEventArgs args(GetLastError(), progress);
    CurveFitBundleProgress.Raise(*this, args);
}
