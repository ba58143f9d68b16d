/*
 * Fits a function's parameters to the points of a two-input bundle and reports the result to the
 * owner. EvaluateFit stops a running fit, copies the usable points into work arrays on the calling
 * thread and then runs the calculation on the worker or directly. The calculation solves a
 * straight line in closed form and hands other cases to a least-squares minimiser, which calls
 * back into evaluate for the residuals. Parameters and status sit under separate locks, taken in
 * the order fit, parameters, state where they nest. Changes of the input's data or selections lead
 * back into EvaluateFit.
 */
#include "data/analysis/ZCurveFit.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/IDataCurveFitFunction.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/IDataBundleCurveFit.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace {

using namespace ZData;

// Limits the temporary value vectors: 25000 points are read as 10000, 10000 and 5000.
constexpr quint32 ReadChunk = 10000;
// Points evaluated per model call; the cancel flag is read between blocks.
constexpr std::size_t Block = 4096;
constexpr unsigned long StopWaitMs = 5000;
constexpr double MachineEpsilon = std::numeric_limits<double>::epsilon();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

template <class S, class A> using Delegate = ZTwoArgDelegate<ZCurveFit, ZCurveFit, S, A>;

// One helper for both directions lets Subscribe keep a single list of events, so what is added and
// what is removed cannot drift apart.
template <class Event, class D> void Toggle(Event &event, const D &delegate, bool subscribe) {
    if (subscribe)
        event.AddDelegate(delegate);
    else
        event.RemoveDelegate(delegate);
}

void SetAllUncertainties(CurveFit::ParamList &parameters, double value) {
    for (CurveFit::Params &p : parameters)
        p.uncertainty = value;
}

} // namespace

// The owner and the input are borrowed; the two callback objects belong to this object until the
// destructor deletes them. Through them a worker's progress and completion arrive at
// OnUpdateProgress and OnCurveFitComplete.
ZCurveFit::ZCurveFit(ZData::IDataBundleCurveFit *owner)
    : mOwner(owner)
    , mSmallestError(ZDoubleHelper::Max)
    , mLargestX(std::numeric_limits<double>::lowest())
    , mSmallestX(ZDoubleHelper::Max)
    , mLargestY(std::numeric_limits<double>::lowest())
    , mSmallestY(ZDoubleHelper::Max)
    , mLastError(CurveFit::USER_CANCELED) // no fit yet: no result to show
    , mProgressCallback(new ZThreadCompletionCallback<ZCurveFitUpdateCallbackArgs>(
          new ZCallbackWithOutput1<ZCurveFit, ZCurveFit, ZCurveFitUpdateCallbackArgs>(this, &ZCurveFit::OnUpdateProgress),
          new ZThreadMessenger(), false))
    , mCompletionCallback(new ZThreadCompletionCallback<ZThreadCompletionArgs>(
          new ZCallbackWithOutput1<ZCurveFit, ZCurveFit, ZThreadCompletionArgs>(this, &ZCurveFit::OnCurveFitComplete),
          new ZThreadMessenger(), false)) {}

// The order matters: the worker ends first because it uses the arrays and the callbacks, then the
// events are detached so that none can start another fit, and the callbacks go last, under the
// mutexes that InvokeProgress and InvokeCompletion also take.
ZCurveFit::~ZCurveFit() {
    StopWorkerThread();
    if (mInput)
        Subscribe(false);
    mInput = nullptr;
    {
        std::scoped_lock lock(mProgressMutex);
        delete mProgressCallback; // drops progress still on its way
        mProgressCallback = nullptr;
    }
    {
        std::scoped_lock lock(mCompletionMutex);
        delete mCompletionCallback;
        mCompletionCallback = nullptr;
    }
}

// Needs a non-null mInput. Removal passes a newly built delegate, not the one that was added, so
// it relies on the events matching delegates by object and method.
void ZCurveFit::Subscribe(bool subscribe) {
    using namespace ZData;
    Toggle(mInput->BundleDataChanged,
           Delegate<IDataBundle &, ZBundleDataChangedEventArgs &>(this, &ZCurveFit::BundleDataChanged), subscribe);
    Toggle(mInput->BundleDeleted,
           Delegate<IDataBundle &, ZDataBundleDeletedEventArgs &>(this, &ZCurveFit::BundleDeleted), subscribe);
    Toggle(mInput->SelectionUpdated,
           Delegate<IDataBundle &, ZSelectionUpdatedEventArgs &>(this, &ZCurveFit::OnInputSelectionUpdated), subscribe);
    Toggle(mInput->SelectionAdded, Delegate<IDataBundle &, ZSelectionEventArgs &>(this, &ZCurveFit::SelectionAdded),
           subscribe);
    Toggle(mInput->SelectionDeleted,
           Delegate<IDataBundle &, ZSelectionEventArgs &>(this, &ZCurveFit::SelectionDeleted), subscribe);
    Toggle(mInput->SelectionActivated,
           Delegate<IDataBundle &, ZSelectionEventArgs &>(this, &ZCurveFit::SelectionActivated), subscribe);
    Toggle(mInput->SelectionDeactivated,
           Delegate<IDataBundle &, ZSelectionEventArgs &>(this, &ZCurveFit::SelectionDeactivated), subscribe);
    Toggle(mInput->ErrorOptionsChanged,
           Delegate<IDataBundle &, ZErrorOptionsChangedEventArgs &>(this, &ZCurveFit::BundleErrorChanged), subscribe);
}

// Detaches from the old bundle before the pointer changes, since Subscribe works on mInput. Null
// just detaches. No fit is started here.
void ZCurveFit::SetInputBundle(ZData::IDataBundle2D *input) {
    if (mInput)
        Subscribe(false);
    mInput = input;
    if (mInput)
        Subscribe(true);
}

void ZCurveFit::SetActiveFunction(ZData::IDataCurveFitFunction *function) {
    // The calculation holds this lock while it uses mFunction, so changing the function waits for
    // a running fit to finish; it does not cancel it.
    std::unique_lock fitLock(mFitLock);
    mFunction = function;
    std::unique_lock paramLock(mParamLock);
    mLinear = CheckIsLinearFit(mClosedForm);
}

// Returns a copy. While the minimiser works, this still gives the values the fit started from,
// because the calculation stores its own list only afterwards.
ZData::CurveFit::ParamList ZCurveFit::GetParams() const {
    std::unique_lock lock(mParamLock);
    return mCurrent;
}

// Stops the fit first, as a running one would later overwrite mCurrent with its own results. The
// list becomes both the current values and the initial ones that EvaluateFit goes back to, and its
// locks decide again whether the closed form applies.
void ZCurveFit::SetParams(const ZData::CurveFit::ParamList &parameters) {
    StopWorkerThread();
    std::unique_lock lock(mParamLock);
    mCurrent = parameters;
    mInitial = parameters;
    mLinear = CheckIsLinearFit(mClosedForm);
}

// Shows stored results without fitting. mInitial and the linear flags stay as they were, so
// mCurrent and mInitial may differ in length afterwards.
void ZCurveFit::SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters, ZData::CurveFit::Error error) {
    StopWorkerThread();
    std::unique_lock lock(mParamLock);
    mCurrent = parameters;
    std::unique_lock stateLock(mStateLock);
    mLastError = error;
}

bool ZCurveFit::IsFitInProgress() const {
    std::unique_lock lock(mStateLock);
    return mInProgress;
}

void ZCurveFit::SetInProgress(bool inProgress) {
    std::unique_lock lock(mStateLock);
    mInProgress = inProgress;
    // The atomic copy lets the flag be read without mStateLock. Relaxed order passes on the flag
    // alone; the ordering of other data comes from the locks. Both must be written together, as is
    // done wherever the flag changes.
    mInProgressCopy.store(inProgress, std::memory_order_relaxed);
}

// Returns without waiting. The calculation ends at its next check of the flag and still announces
// its completion.
void ZCurveFit::CancelFit() {
    SetInProgress(false);
}

void ZCurveFit::StopWorkerThread() {
    SetInProgress(false);
    // QThread::wait returns true at once when the thread never started or has already ended, so
    // callers need not ask first whether a fit runs.
    if (!wait(StopWaitMs)) {
        // The worker reads the point arrays and writes the parameters: going on, or deleting the
        // thread, while it runs would corrupt both. It checks the flag after every block of points.
        qWarning() << "ZCurveFit::StopWorkerThread: the fit did not stop within" << StopWaitMs << "ms; waiting on";
        wait();
    }
    // The worker's last release of the fit lock orders all its work before what follows here
    // (QThread::wait itself is invisible to the thread sanitizer).
    std::scoped_lock sync(mFitLock);
}

ZData::CurveFit::Error ZCurveFit::GetLastError() const {
    std::unique_lock lock(mStateLock);
    return mLastError;
}

// NaN after a fit in which no point was summed.
double ZCurveFit::GetMeanSquaredError() const {
    std::unique_lock lock(mStateLock);
    return mMeanSquaredError;
}

double ZCurveFit::GetLinearCorrelationCoefficient() const {
    std::unique_lock lock(mStateLock);
    return mCorrelation;
}

// Linear means a polynomial with exactly two parameters. The closed form also needs both of them
// free: with either one locked the fit still counts as linear but goes to the minimiser.
bool ZCurveFit::CheckIsLinearFit(bool &closedForm) const {
    closedForm = false;
    if (!mFunction || !dynamic_cast<const PolynomialFunc *>(mFunction))
        return false;
    if (mInitial.size() != 2)
        return false;
    if (mInitial[0].locked)
        return true;
    closedForm = !mInitial[1].locked;
    return true;
}

// Looks at the first selection of each input. One of the two must be non-empty, and the one on
// input 1 must be active, even where only input 0 holds a range.
bool ZCurveFit::UsingSelections() const {
    if (!mInput || mInput->GetNumberOfInputs() < 2)
        return false;
    if (mInput->GetNumberOfSelections(0) == 0 && mInput->GetNumberOfSelections(1) == 0)
        return false;
    const QVector<ZSelection> xList = mInput->GetSelectionList(0);
    const QVector<ZSelection> yList = mInput->GetSelectionList(1);
    if (xList.isEmpty() && yList.isEmpty())
        return false;
    const ZSelection xSelection = xList.isEmpty() ? ZSelection() : xList.first();
    const ZSelection ySelection = yList.isEmpty() ? ZSelection() : yList.first();
    return (!xSelection.IsEmpty() || !ySelection.IsEmpty()) && ySelection.IsActive();
}

// Sizes the arrays for the whole input although filtering may leave fewer points; mPointCount
// tells how much is used. On failure everything is released, so no half-allocated set remains.
bool ZCurveFit::AllocateWorkArrays(quint32 total, bool weighted) {
    try {
        mX.assign(total, 0.0);
        mY.assign(total, 0.0);
        if (weighted) {
            mError0.assign(total, 0.0);
            mError1.assign(total, 0.0);
        } else {
            // Those a cancelled weighted fit kept.
            std::vector<double>().swap(mError0);
            std::vector<double>().swap(mError1);
        }
        // Holds the model values of one block, as the sum of squares is taken block by block:
        // 10000 points need 4096 entries here.
        mModelValues.assign(std::min<std::size_t>(total, Block), 0.0);
    } catch (const std::bad_alloc &) {
        qWarning() << "ZCurveFit::AllocateWorkArrays: no memory for" << total << "points";
        ReleaseWorkArrays();
        return false;
    }
    return true;
}

void ZCurveFit::ReleaseWorkArrays() {
    ReleaseWork();
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<double>().swap(mX);
    std::vector<double>().swap(mY);
    std::vector<double>().swap(mError0);
    std::vector<double>().swap(mError1);
    std::vector<double>().swap(mModelValues);
    mPointCount = 0;
}

// Ends a fit that EvaluateFit could not set up. The error is stored before the completion is sent,
// so the owner finds it when told; the parameters keep their values.
void ZCurveFit::EndWithoutFit(ZData::CurveFit::Error error) {
    ReleaseWorkArrays();
    {
        std::unique_lock lock(mStateLock);
        mInProgress = false;
        mInProgressCopy.store(false, std::memory_order_relaxed);
        mLastError = error;
    }
    // The owner learns that the fit ended, as after any fit, on a later turn of its loop.
    InvokeCompletion();
}

// Takes all it needs from the input on the calling thread, so the calculation works on private
// copies of the points. Without an input or a function it returns after the stop and announces
// nothing.
void ZCurveFit::EvaluateFit(bool inWorkerThread) {
    StopWorkerThread(); // also when it has just ended: its arrays are rewritten below
    if (!mInput || !mFunction)
        return;
    {
        std::unique_lock lock(mStateLock);
        mInProgress = true;
        mInProgressCopy.store(true, std::memory_order_relaxed);
        mLastError = CurveFit::IN_PROGRESS;
        mCorrelation = 0.0;
    }

    // The extremes start inverted, so the first accepted point replaces all four. With no accepted
    // point they stay inverted.
    mLargestX = mLargestY = std::numeric_limits<double>::lowest();
    mSmallestX = mSmallestY = ZDoubleHelper::Max;
    mStdDevX = mMeanX = mMeanY = mMidRangeX = mMidRangeY = 0.0;
    mSmallestError = ZDoubleHelper::Max;
    mPointCount = 0;

    const quint32 total = mInput->GetAlignedDataSize();
    if (total == 0xFFFFFFFF) {
        // Not a size but the bundle's "no answer".
        qWarning() << "ZCurveFit::EvaluateFit: the input reports no aligned size";
        EndWithoutFit(CurveFit::INVALID_INPUT);
        return;
    }
    const bool usingSelections = UsingSelections();
    // Uncertainties are gathered only for a linear fit with a weighted function; for other fits
    // the error arrays stay empty.
    mWeighted = mLinear && mFunction->IsWeighted();
    if (!AllocateWorkArrays(total, mWeighted)) {
        EndWithoutFit(CurveFit::FAIL_MEMORY);
        return;
    }
    // An input tied to date-time is fitted relative to this offset, which is subtracted from each
    // value; other inputs use 0.
    const double xOffset = mInput->IsInputConnectedToDateTime(0) ? mInput->GetDateTimeToRelativeTimeConversion(0) : 0.0;
    const double yOffset = mInput->IsInputConnectedToDateTime(1) ? mInput->GetDateTimeToRelativeTimeConversion(1) : 0.0;

    double sumX = 0.0, sumY = 0.0;
    QVector<ZDataValue> xValues, yValues;
    quint32 first = 0;
    quint32 remaining = total;
    while (remaining > 0) {
        const unsigned asked = std::min(remaining, ReadChunk);
        unsigned count = asked;
        const int result = mInput->GetDataPointRangeAtIndex(first, count, xValues, yValues);
        // The count goes in as the number wanted and may come back changed. A short or failed read
        // ends the fit, since going on would fit only part of the data.
        if (result != 0 || count != asked || xValues.size() != static_cast<int>(asked)
            || yValues.size() != static_cast<int>(asked)) {
            qWarning() << "ZCurveFit::EvaluateFit: cannot read" << asked << "points at" << first << "(result"
                       << result << ", got" << count << xValues.size() << yValues.size() << ")";
            EndWithoutFit(CurveFit::INVALID_INPUT);
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            const ZDataValue &xv = xValues[static_cast<int>(i)];
            const ZDataValue &yv = yValues[static_cast<int>(i)];
            // Points that fail one of the checks below leave no gap: mPointCount advances only for
            // accepted ones. An index into the work arrays is therefore not a bundle row; if row 0
            // is skipped, row 1 lands at index 0.
            if (mIgnorePreviewData
                && (xv.HasAttributes(DataValueAttribute::Preview) || yv.HasAttributes(DataValueAttribute::Preview)))
                continue;
            if (xv.IsEmpty() || yv.IsEmpty())
                continue;
            const double x = RealNumber(xv - xOffset);
            const double y = RealNumber(yv - yOffset);
            if (!ZDoubleHelper::IsValid(x) || !ZDoubleHelper::IsValid(y))
                continue;
            if (xv.HasAttributes(DataValueAttribute::Excluded) || yv.HasAttributes(DataValueAttribute::Excluded))
                continue;
            // One selected coordinate is enough to keep the point.
            if (usingSelections
                && !xv.HasAttributes(DataValueAttribute::Selected) && !yv.HasAttributes(DataValueAttribute::Selected))
                continue;
            mX[mPointCount] = x;
            mY[mPointCount] = y;
            if (mWeighted) {
                // Reads both sides of the uncertainty of input 1 by bundle row (first + i) but
                // stores them at the packed index. Zero stands for an empty or invalid uncertainty
                // and is left out of mSmallestError.
                for (int side = 0; side < 2; ++side) {
                    const ZDataValue e = mInput->GetErrorUncertaintyValueAtIndexFromInput(
                        1, first + i, static_cast<ErrorUncertaintyValue::Enum>(side));
                    const double number = RealNumber(e);
                    const double stored = e.IsEmpty() || !ZDoubleHelper::IsValid(number) ? 0.0 : number;
                    (side == 0 ? mError0 : mError1)[mPointCount] = stored;
                }
                const double e0 = mError0[mPointCount];
                if (e0 != 0.0 && e0 < mSmallestError)
                    mSmallestError = e0;
            }
            ++mPointCount;
            mLargestX = std::max(mLargestX, x);
            mSmallestX = std::min(mSmallestX, x);
            mLargestY = std::max(mLargestY, y);
            mSmallestY = std::min(mSmallestY, y);
            sumX += x;
            sumY += y;
        }
        first += count;
        remaining -= count;
    }

    // Guards the divisions; without points the means and mid-ranges keep the zeros set above.
    if (mPointCount != 0) {
        mMeanX = sumX / mPointCount;
        mMeanY = sumY / mPointCount;
        mMidRangeY = mSmallestY + (mLargestY - mSmallestY) * 0.5;
        mMidRangeX = mSmallestX + (mLargestX - mSmallestX) * 0.5;
        const CurveFit::Func type = mFunction->GetFunctionType();
        if (type == CurveFit::GAUSSIAN || type == CurveFit::GAUSSIAN_NORMALIZED) {
            double sum = 0.0;
            for (quint32 i = 0; i < mPointCount; ++i)
                sum += (mX[i] - mMeanX) * (mX[i] - mMeanX);
            // Sample deviation with n - 1: x values 1, 2 and 3 give sqrt(2 / 2) = 1. A single
            // point would divide by zero and gets 0.
            mStdDevX = mPointCount > 1 ? std::sqrt(sum / (mPointCount - 1)) : 0.0;
        }
    }

    // Only now that the points are read: a fit that cannot read them leaves the parameters alone.
    {
        std::unique_lock lock(mParamLock);
        // Parameters marked for estimation start again from their initial entry; the others go on
        // from their current value. Both lengths are checked because SetResultsFromOpen replaces
        // only mCurrent.
        for (int i = 0; i < mCurrent.size() && i < mInitial.size(); ++i) {
            if (mCurrent[i].estimateInitialGuess)
                mCurrent[i] = mInitial[i];
        }
    }
    CheckEstimateInitialGuess();

    if (inWorkerThread) {
        start(QThread::InheritPriority);
        return;
    }
    run();
}

// Does the calculation for both kinds of call, on the worker or directly on the caller's thread.
// It works on a private copy of the parameters, stores that copy, then the status, and only after
// giving up the fit lock tells the owner.
void ZCurveFit::run() {
    const bool onWorker = QThread::currentThread() == this;
    std::unique_lock fitLock(mFitLock);

    CurveFit::ParamList parameters;
    {
        std::unique_lock lock(mParamLock);
        parameters = mCurrent;
    }
    // The model and the steps below index the parameters by position, so a list of the wrong
    // length ends here before any evaluation.
    if (!mFunction || parameters.size() != mFunction->GetParameterCount()) {
        qWarning() << "ZCurveFit::run:" << parameters.size() << "parameters for a function of"
                   << (mFunction ? mFunction->GetParameterCount() : 0);
        ReleaseWorkArrays();
        {
            std::unique_lock lock(mStateLock);
            mInProgress = false;
            mInProgressCopy.store(false, std::memory_order_relaxed);
            mLastError = CurveFit::INVALID_INPUT;
        }
        // Released before the announcement because the owner may respond with a call that takes
        // this lock, such as SetActiveFunction.
        fitLock.unlock();
        if (onWorker)
            InvokeCompletion();
        else
            CurveFitComplete();
        return;
    }

    int freeCount = mFunction->GetParameterCount();
    lm_status_struct status;
    // Stays 0 in the closed form, which then reports 0 evaluations.
    status.nfev = 0;
    status.info = 0;
    CurveFit::Error outcome = CurveFit::SUCCESS_CONVERGENCE;
    double correlation = 0.0;
    const bool closedForm = mLinear && mClosedForm && parameters.size() == 2;

    if (closedForm) {
        LinearFitStats stats;
        stats.weighted = mWeighted;
        CalculateLinearFitStats(stats);
        const double d = stats.weighted ? stats.sumW : static_cast<double>(stats.count);
        double intercept = 0.0, slope = 0.0;
        // Fewer than two points, or points that all share one x, determine no line. Intercept and
        // slope then stay 0 and are stored with INVALID_INPUT.
        if (stats.count < 2 || stats.delta == 0.0 || !std::isfinite(stats.delta)) {
            outcome = CurveFit::INVALID_INPUT;
        } else {
            // The points (0,1), (1,3), (2,5) have sums 3 for x, 9 for y, 5 for xx and 13 for xy.
            // With d = 3 and delta = 6 the intercept is (45 - 39) / 6 = 1 and the slope (39 - 27)
            // / 6 = 2.
            intercept = (stats.sumY * stats.sumXX - stats.sumX * stats.sumXY) / stats.delta;
            slope = (d * stats.sumXY - stats.sumX * stats.sumY) / stats.delta;
        }
        correlation = CalculateLinearCorrelationCoefficient(stats, slope);
        double slopeUncertainty = 0.0, interceptUncertainty = 0.0;
        CalculateLinearParameterUncertainties(stats, slope, intercept, slopeUncertainty, interceptUncertainty);
        parameters[0].value = intercept;
        parameters[0].uncertainty = interceptUncertainty;
        parameters[1].value = slope;
        parameters[1].uncertainty = slopeUncertainty;
    } else {
        // The minimiser works on the worker's own copy, so that readers of the parameters never
        // wait for a whole minimisation.
        std::vector<double> values;
        // The minimiser sees just the free values, packed in parameter order: with the first of
        // three locked it gets the second and third. evaluate and the loop after minimize unpack
        // them in the same order.
        for (const CurveFit::Params &p : std::as_const(parameters)) {
            if (!p.locked)
                values.push_back(p.value);
        }
        freeCount = static_cast<int>(values.size());
        std::vector<double> uncertainties(values.size(), 0.0);
        lm_control_struct control = lm_control_double;
        // patience * (parameters + 1) evaluations must stay an int.
        const quint32 patienceLimit = static_cast<quint32>(INT_MAX / (freeCount + 1));
        // With two free parameters the cap is 2147483647 / 3 = 715827882. The lower bound turns a
        // maximum of 0 into 1.
        control.patience = static_cast<int>(std::min(std::max<quint32>(GetMaxIterations(), 1), patienceLimit));
        if (freeCount > 0) {
            // Must be filled before minimize, because evaluate writes the trial values into this
            // list and takes the locked ones from it.
            mWork = parameters;
            minimize(freeCount, values.data(), mPointCount, uncertainties.data(), &control, &status);
            // The cast relies on CurveFit::Error using the same numbers as the minimiser's status
            // codes.
            outcome = static_cast<CurveFit::Error>(status.info);
            std::size_t k = 0;
            for (CurveFit::Params &p : parameters) {
                if (p.locked)
                    continue;
                p.value = values[k];
                p.uncertainty = uncertainties[k];
                ++k;
            }
        }
        if (mLinear) {
            // A line with a locked parameter is fitted by the minimiser, but its box still reads r:
            // the points' own correlation, as for the free line, not a placeholder.
            LinearFitStats stats;
            stats.weighted = mWeighted;
            CalculateLinearFitStats(stats);
            const double slope = parameters.size() == 2 ? parameters[1].value : 0.0;
            correlation = CalculateLinearCorrelationCoefficient(stats, slope);
        }
    }
    {
        // For the closed form this is the one store of the results; a minimiser fit stores them
        // again once its uncertainties are scaled.
        std::unique_lock lock(mParamLock);
        mCurrent = parameters;
    }

    // Sum of squares over the points, in blocks through the model's block evaluation.
    double sumSquares = 0.0;
    quint64 summed = 0;
    for (std::size_t begin = 0; begin < mPointCount; begin += Block) {
        // Ending early leaves summed at the points really covered, so the divisions below match
        // the partial sum.
        if (IsCancelled() || mFunction->GetParameterCount() != parameters.size())
            break;
        const std::size_t n = std::min<std::size_t>(Block, mPointCount - begin);
        mFunction->EvaluateBlock(parameters, mX.data() + begin, n, mModelValues.data());
        for (std::size_t i = 0; i < n; ++i) {
            const double d = mModelValues[i] - mY[begin + i];
            sumSquares += d * d;
        }
        summed += n;
    }

    if (!closedForm) {
        // Scale by the residuals' standard deviation, as every minimiser fit is; without a degree
        // of freedom left the uncertainties mean nothing.
        if (summed > static_cast<quint64>(freeCount)) {
            // Ten points, two free parameters and a sum of 32 give sqrt(32 / 8) = 2, so each
            // uncertainty doubles. The check above also keeps the unsigned subtraction from
            // wrapping.
            const double s = std::sqrt(sumSquares / static_cast<double>(summed - static_cast<quint64>(freeCount)));
            for (CurveFit::Params &p : parameters)
                p.uncertainty *= s;
        } else {
            SetAllUncertainties(parameters, NaN);
        }
        // An exact fit scales the uncertainties to 0, which the rule would turn into NaN, so it is
        // skipped then.
        if (sumSquares != 0.0)
            ApplyPlausibilityRule(parameters);
        std::unique_lock lock(mParamLock);
        mCurrent = parameters;
    }

    const double meanSquaredError = sumSquares / static_cast<double>(summed); // 0 / 0: NaN
    // A cancelled fit keeps its arrays, and the minimiser its block, for the next fit to reuse:
    // whoever cancels waits for this thread to end, and giving back the pages of millions of
    // points took longer than the rest of the stop. They go at the next fit's end, or with the
    // engine.
    if (IsCancelled())
        mPointCount = 0;
    else
        ReleaseWorkArrays();
    {
        // The status is written after the parameters and before the announcement, so an owner that
        // reads both when told gets the results of this fit.
        std::unique_lock lock(mStateLock);
        mInProgress = false;
        mInProgressCopy.store(false, std::memory_order_relaxed);
        // With everything locked nothing was minimised; the fit counts as a success and still has
        // its mean squared error.
        mLastError = freeCount == 0 ? CurveFit::SUCCESS_SUM_AND_ERROR_SMALL : outcome;
        mMeanSquaredError = meanSquaredError;
        mCorrelation = correlation;
    }
    fitLock.unlock();

    // Clamped first, since a negative count would turn into a huge unsigned number.
    const quint32 evaluations = static_cast<quint32>(std::max(status.nfev, 0));
    if (onWorker) {
        // From the worker both messages go through the callbacks, the final count ahead of the
        // completion.
        InvokeProgress(evaluations);
        InvokeCompletion();
    } else {
        // Called from EvaluateFit on the owner's thread: announce once, now.
        UpdateProgress(evaluations);
        CurveFitComplete();
    }
}

// Called by the minimiser for each set of trial values; fills residuals with measured minus model
// value. Setting info to -1 asks the minimiser to stop, and the residuals may then be incomplete.
void ZCurveFit::evaluate(const double *parameters, std::size_t m, double *residuals, int *info, unsigned int) {
    if (IsCancelled()) {
        *info = -1;
        return;
    }
    int k = 0;
    // Locked entries are passed over without advancing k, so they keep their fixed value while the
    // free ones take the packed trial values in turn.
    for (CurveFit::Params &p : mWork) {
        if (!p.locked)
            p.value = parameters[k++];
    }
    for (std::size_t begin = 0; begin < m; begin += Block) {
        const std::size_t n = std::min(Block, m - begin);
        // The model values go straight into the residual buffer and are replaced there by the
        // differences, which saves a second array.
        mFunction->EvaluateBlock(mWork, mX.data() + begin, n, residuals + begin);
        for (std::size_t i = 0; i < n; ++i)
            residuals[begin + i] = mY[begin + i] - residuals[begin + i];
        if (IsCancelled()) {
            *info = -1;
            return;
        }
    }
}

// Treats the uncertainties as one result: if a single parameter fails, all of them become NaN.
// Locked parameters are checked for NaN and infinity but not against the limit.
void ZCurveFit::ApplyPlausibilityRule(ZData::CurveFit::ParamList &parameters) {
    for (const CurveFit::Params &p : std::as_const(parameters)) {
        double v = std::fabs(p.value);
        // An infinite value would scale forever below; NaN has no scale either.
        if (std::isnan(p.uncertainty) || !std::isfinite(v)) {
            SetAllUncertainties(parameters, NaN);
            return;
        }
        int exponent = 0;
        // Scales the value to 1 <= v < 10 and keeps the power of ten: 0.0345 becomes 3.45 with
        // exponent -2, 250 becomes 2.5 with exponent 2. Zero stays as it is.
        if (v > 0.0 && v < 1.0) {
            while (v < 1.0) {
                v *= 10.0;
                --exponent;
            }
        } else if (v >= 10.0) {
            while (v >= 10.0) {
                v /= 10.0;
                ++exponent;
            }
        }
        if (p.locked)
            continue;
        // Ten times the value's leading digit at its scale: 0.0345 allows 0.3, 250 allows 2000.
        const double limit = std::trunc(v) * std::pow(10.0, exponent) * 10.0;
        const double u = std::fabs(p.uncertainty);
        // For a value of 250 an uncertainty of 1999 passes, while 2000 reaches the limit and voids
        // them all. An uncertainty of 0 is rejected as well.
        if (ZDoubleHelper::Compare(u, limit, MachineEpsilon) != -1 || ZDoubleHelper::Compare(u, 0.0, MachineEpsilon) == 0) {
            SetAllUncertainties(parameters, NaN);
            return;
        }
    }
}

// The mutex is held during Invoke so that the destructor cannot delete the callback in the middle
// of the call; afterwards the pointer is null and the call does nothing.
void ZCurveFit::InvokeProgress(quint32 evaluations) {
    std::scoped_lock lock(mProgressMutex);
    if (mProgressCallback)
        mProgressCallback->Invoke(ZCurveFitUpdateCallbackArgs(evaluations));
}

void ZCurveFit::InvokeCompletion() {
    std::scoped_lock lock(mCompletionMutex);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(ZThreadCompletionArgs());
}

void ZCurveFit::UpdateProgress(unsigned int progress) {
    if (mOwner)
        mOwner->UpdateProgress(progress);
}

// Reached directly from a fit on the caller's thread, or through OnCurveFitComplete when the
// completion was sent by callback.
void ZCurveFit::CurveFitComplete() {
    if (mOwner)
        mOwner->CurveFitFinished();
}

void ZCurveFit::OnUpdateProgress(ZCurveFitUpdateCallbackArgs args) {
    UpdateProgress(args.GetEvaluations());
}

void ZCurveFit::OnCurveFitComplete(ZThreadCompletionArgs) {
    CurveFitComplete();
}

// Refits from scratch: EvaluateFit stops the fit still running, so of several quick changes the
// last one decides the result.
void ZCurveFit::BundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {
    EvaluateFit(true);
}

// With mInput null a later EvaluateFit returns early, and the destructor does not try to
// unsubscribe from a bundle that is gone.
void ZCurveFit::BundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    StopWorkerThread();
    mInput = nullptr; // its events go with it
}

void ZCurveFit::OnInputSelectionUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &) {
    EvaluateFit(true);
}

void ZCurveFit::SelectionAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) {
    // A new selection is empty until the user drags it: nothing to refit.
}

void ZCurveFit::SelectionDeleted(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &) {
    if (mInput && bundle.GetBundleID() == mInput->GetBundleID())
        EvaluateFit(true);
}

// Unlike the deletion and deactivation handlers, this one also asks whether an input has
// selections at all, and skips the refit if none has.
void ZCurveFit::SelectionActivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &) {
    if (mInput && bundle.GetBundleID() == mInput->GetBundleID() && mInput->AnyInputHasSelections())
        EvaluateFit(true);
}

// Refits because the selection may no longer restrict the points, in which case UsingSelections
// turns false and unselected points count again.
void ZCurveFit::SelectionDeactivated(ZData::IDataBundle &bundle, ZData::ZSelectionEventArgs &) {
    if (mInput && bundle.GetBundleID() == mInput->GetBundleID())
        EvaluateFit(true);
}

// Uncertainties enter just the weighted linear fit, the same condition under which EvaluateFit
// reads them, so other fits need no new run.
void ZCurveFit::BundleErrorChanged(ZData::IDataBundle &, ZData::ZErrorOptionsChangedEventArgs &) {
    if (mLinear && mFunction && mFunction->IsWeighted())
        EvaluateFit(true);
}
