// Starting estimates and the closed-form straight line of the curve-fit engine.
#include "data/analysis/ZCurveFit.h"

#include "data/analysis/IDataCurveFitFunction.h"
#include "data/core/ZDataDefs.h"

#include "base/numeric/FastFourierTransform.h"
#include "base/numeric/ZDoubleHelper.h"


#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace {

using namespace ZData;

// The gap between 1.0 and the next double, 2^-52.
constexpr double MachineEpsilon = 2.220446049250313e-16;
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;

// Measured values within MaxMeasurementEpsilon of each other count as one value, so the searches
// for the ends of the x range treat a jittering x as a single run.
bool Equal(double a, double b) {
    return ZDoubleHelper::Compare(a, b, MaxMeasurementEpsilon) == 0;
}

int Sign(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

// Adds up the sums over the gathered points. The caller sets stats.weighted first, since it
// decides whether mError0 is read at all, and passes zeroed sums, since each is added to and not
// reset.
void ZCurveFit::CalculateLinearFitStats(LinearFitStats &stats) const {
    stats.count = mPointCount;
    if (stats.weighted) {
        // A point without an error would weigh infinitely: give it a thousandth of the smallest
        // error there is, or the machine epsilon when no point has one (all then weigh the same).
        const double zeroSigma = mSmallestError == ZDoubleHelper::Max ? MachineEpsilon : mSmallestError / 1000.0;
        for (quint32 i = 0; i < mPointCount; ++i) {
            double sigma = mError0[i];
            if (sigma == 0.0)
                sigma = zeroSigma;
            // A point counts by the inverse square of its error: 0.5 weighs 4, 2 weighs 0.25.
            const double w = 1.0 / (sigma * sigma);
            const double x = mX[i], y = mY[i];
            stats.sumW += w;
            stats.sumX += w * x;
            stats.sumY += w * y;
            stats.sumXX += w * x * x;
            stats.sumYY += w * y * y;
            stats.sumXY += w * x * y;
        }
    } else {
        for (quint32 i = 0; i < mPointCount; ++i) {
            const double x = mX[i], y = mY[i];
            stats.sumX += x;
            stats.sumY += y;
            stats.sumXX += x * x;
            stats.sumYY += y * y;
            stats.sumXY += x * y;
        }
    }
    // Without points the mean would be 0 / 0. Leaving here keeps meanX, sumDevXX and delta at the
    // zeros the caller gave.
    if (stats.count == 0)
        return;
    stats.meanX = stats.sumX / stats.count;
    for (quint32 i = 0; i < mPointCount; ++i)
        stats.sumDevXX += (mX[i] - stats.meanX) * (mX[i] - stats.meanX);
    const double d = stats.weighted ? stats.sumW : static_cast<double>(stats.count);
    // Unweighted, x = 0, 1, 2 gives 3 * 5 - 3 * 3 = 6. It falls to zero, apart from rounding, when
    // all x are the same, and the uncertainties divide by it.
    stats.delta = d * stats.sumXX - stats.sumX * stats.sumX;
}

// Pearson's coefficient from the sums of CalculateLinearFitStats, weighted or not as these were.
// Fewer than two points give 0. The slope matters only where the quotient cannot be formed.
double ZCurveFit::CalculateLinearCorrelationCoefficient(const LinearFitStats &stats, double slope) const {
    if (stats.count < 2)
        return 0.0;
    const double d = stats.weighted ? stats.sumW : static_cast<double>(stats.count);
    const double dx = d * stats.sumXX - stats.sumX * stats.sumX;
    const double dy = d * stats.sumYY - stats.sumY * stats.sumY;
    const double denominator = std::sqrt(dx * dy);
    // Points of one x or one y leave nothing to divide by, so the result is a full correlation
    // with the sign of the slope, and a flat line gives 1. The limit on dx and dy is absolute, not
    // relative to the size of the data.
    if (denominator == 0.0 || std::fabs(dy) <= 5 * MachineEpsilon || std::fabs(dx) <= 5 * MachineEpsilon
        || stats.sumDevXX == 0.0)
        return slope < 0.0 ? -1.0 : 1.0;
    // For (0, 0), (1, 1), (2, 1): dx = 6, dy = 2, and (3 * 3 - 3 * 2) / sqrt(12) is about 0.866.
    return (d * stats.sumXY - stats.sumX * stats.sumY) / denominator;
}

// Needs stats filled from the same points that mX and mY still hold, because the unweighted branch
// goes back to them for the residuals.
void ZCurveFit::CalculateLinearParameterUncertainties(const LinearFitStats &stats, double slope, double intercept,
                                                      double &slopeUncertainty, double &interceptUncertainty) const {
    slopeUncertainty = 0.0;
    interceptUncertainty = 0.0;
    // Two points fix a line exactly and leave no scatter to judge it by, so both uncertainties
    // stay 0. This also keeps the unsigned count - 2 below from being zero or wrapping.
    if (stats.count < 3)
        return;
    if (stats.delta == 0.0 || !std::isfinite(stats.delta)) {
        // No line through points of one x: its uncertainties mean nothing.
        slopeUncertainty = interceptUncertainty = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // With weights the uncertainties follow from the points' own errors alone; how far the points
    // lie from the line does not enter.
    if (stats.weighted) {
        slopeUncertainty = std::sqrt(stats.sumW / stats.delta);
        interceptUncertainty = std::sqrt(stats.sumXX / stats.delta);
        return;
    }
    double sum = 0.0;
    for (quint32 i = 0; i < mPointCount; ++i) {
        const double r = mY[i] - intercept - slope * mX[i];
        sum += r * r;
    }
    // Two degrees of freedom went into slope and intercept. For (0, 0), (1, 1), (2, 1) the line is
    // 0.5 x + 1/6 and the squared residuals sum to 1/6, so s is about 0.408, the slope uncertainty
    // sqrt(3 / 6) * s = 0.289 and the intercept's sqrt(5 / 6) * s = 0.373.
    const double s = std::sqrt(sum / (stats.count - 2));
    slopeUncertainty = std::sqrt(stats.count / stats.delta) * s;
    interceptUncertainty = std::sqrt(stats.sumXX / stats.delta) * s;
}

// Picks the estimator by function type. The extremes, means and deviation of the points must be up
// to date by now, as the estimators read them from the members.
void ZCurveFit::CheckEstimateInitialGuess() {
    if (!mFunction)
        return;
    // Held through the whole switch. A std::mutex is not recursive, so neither the caller may hold
    // it nor an estimator take it again.
    std::unique_lock lock(mParamLock);
    switch (mFunction->GetFunctionType()) {
    case CurveFit::INVERSE_SQUARE:
    case CurveFit::INVERSE_NTH:
        EstimateInverseSquareFitInitialGuess();
        break;
    case CurveFit::INVERSE_EXPONENTIAL:
        EstimateInverseExponentialFitInitialGuess();
        break;
    case CurveFit::SINE:
    case CurveFit::SINE_DAMPED:
        EstimateSineFitInitialGuess();
        break;
    case CurveFit::GAUSSIAN:
        EstimateGaussianFitInitialGuess();
        break;
    case CurveFit::GAUSSIAN_NORMALIZED:
        EstimateNormalizedGaussianFitInitialGuess();
        break;
    case CurveFit::COSINE_SQUARED:
        EstimateCosineFitInitialGuess();
        break;
    // These types get no estimate and start from the values already in the list, flagged or not.
    // Without a default label, a compiler that checks enum switches can point out a newly added
    // type.
    case CurveFit::POLYNOMIAL:
    case CurveFit::POWER:
    case CurveFit::INVERSE:
    case CurveFit::EXPONENTIAL:
    case CurveFit::EXPONENTIAL_BASE_10:
    case CurveFit::EXPONENTIAL_NATURAL:
    case CurveFit::LOG:
    case CurveFit::LOG_BASE_10:
    case CurveFit::LOG_NATURAL:
    case CurveFit::USER:
        break;
    }
}

// The estimators run under the parameter lock (CheckEstimateInitialGuess), write only flagged
// parameters, and nothing into a list too short for the function.
bool ZCurveFit::CanEstimate() const {
    return mFunction && mCurrent.size() >= mFunction->GetParameterCount();
}

// The one place where an estimate enters mCurrent. A parameter that is not flagged keeps its
// value, and an index past the end is ignored, so estimators may offer values freely.
void ZCurveFit::WriteEstimate(int index, double value) {
    if (index < mCurrent.size() && mCurrent[index].estimateInitialGuess)
        mCurrent[index].value = value;
}

bool ZCurveFit::IsEstimated(int index) const {
    return index < mCurrent.size() && mCurrent[index].estimateInitialGuess;
}

void ZCurveFit::EstimateInverseSquareFitInitialGuess() {
    if (!CanEstimate())
        return;
    WriteEstimate(0, mMeanY);
}

void ZCurveFit::EstimateInverseExponentialFitInitialGuess() {
    if (!CanEstimate())
        return;
    // For y between 2 and 10 this offers 12 and -10.
    WriteEstimate(0, mSmallestY + mLargestY);
    WriteEstimate(1, -mLargestY);
}

void ZCurveFit::EstimateGaussianFitInitialGuess() {
    if (!CanEstimate())
        return;
    // The position and width come from the spread of x alone, without regard to y. The other
    // parameters keep their starting values.
    WriteEstimate(1, mMeanX);
    WriteEstimate(2, mStdDevX);
}

void ZCurveFit::EstimateNormalizedGaussianFitInitialGuess() {
    if (!CanEstimate())
        return;
    WriteEstimate(0, mMeanX);
    WriteEstimate(2, mStdDevX);
}

void ZCurveFit::EstimateSineFitInitialGuess() {
    if (!CanEstimate())
        return;
    // The damped form orders its parameters differently: amplitude first and offset last, where
    // the plain form has the offset first and the amplitude second. Frequency and phase share
    // their places in both.
    const bool damped = mFunction->GetFunctionType() == CurveFit::SINE_DAMPED;
    const int amplitude = damped ? 0 : 1;
    const int offset = damped ? 4 : 0;
    const int frequency = 2;
    const int phase = 3;
    // A sine of no terms has only its offset.
    const bool hasTerm = mFunction->GetParameterCount() > phase;
    // The frequency and phase searches walk all points, so they run only when one of the two is
    // wanted.
    const bool periodic = hasTerm && (IsEstimated(frequency) || IsEstimated(phase));

    if (periodic && mPointCount >= 3) {
        const double omega = EstimateFrequencyUsingFFTMethod(mX.data(), mY.data(), mPointCount);
        // Zero means that no spectral line was found; the starting frequency then stays, rather
        // than becoming a constant term.
        if (omega != 0.0)
            WriteEstimate(frequency, omega);
    }
    if (hasTerm)
        WriteEstimate(amplitude, (mLargestY - mSmallestY) * 0.5);
    WriteEstimate(offset, mMidRangeY);
    if (periodic) {
        double foundPhase = 0.0;
        // Read back from the list so that the phase matches the frequency the fit will start with:
        // the estimate just written, or the given value when that parameter is not flagged. The
        // index is valid because hasTerm and CanEstimate together guarantee more than three
        // parameters.
        double omega = mCurrent[frequency].value;
        // If omega is still 0 the analysis looks for a frequency itself, but that one serves only
        // the phase and is not written to the list.
        AnalyzePeriodicData(mX.data(), mY.data(), mPointCount, mSmallestX, mLargestX, mMidRangeY, &foundPhase,
                            &omega);
        WriteEstimate(phase, foundPhase);
    }
}

void ZCurveFit::EstimateCosineFitInitialGuess() {
    if (!CanEstimate())
        return;
    WriteEstimate(1, mLargestY - mSmallestY);
    WriteEstimate(0, mSmallestY);
    if (IsEstimated(2) || IsEstimated(3)) {
        // The frequency from the spectrum over the whole range, as for a sine: the returns of many
        // noisy points to their first level mislead the analysis, which then gives the phase only.
        double phase = 0.0;
        double omega = EstimateFrequencyUsingFFTMethod(mX.data(), mY.data(), mPointCount);
        AnalyzePeriodicData(mX.data(), mY.data(), mPointCount, mSmallestX, mLargestX, mMidRangeY, &phase, &omega);
        WriteEstimate(3, phase - 1.5707963267948966);
        // A squared cosine swings at twice the rate of the cosine inside it, as cos^2 u = (1 + cos
        // 2u) / 2, so a spectral frequency of 6 becomes 3.
        WriteEstimate(2, omega * 0.5);
    }
}

double ZCurveFit::EstimateFrequencyUsingFFTMethod(const double *x, const double *y, unsigned n) {
    if (x == nullptr || y == nullptr || n < 4)
        return 0.0;
    // The points in the order of x: the transform needs even steps over the whole range, and the
    // first few thousand samples of a long run may span less than one period.
    std::vector<unsigned> order;
    order.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        // A NaN in x would break the ordering the sort relies on, and one bad y would spread
        // through the mean into every sample.
        if (std::isfinite(x[i]) && std::isfinite(y[i]))
            order.push_back(i);
    }
    if (order.size() < 4)
        return 0.0;
    const auto byX = [x](unsigned a, unsigned b) { return x[a] < x[b]; };
    // Data recorded with falling x only needs turning round, which is cheaper than sorting. The
    // stable sort keeps points of equal x in their recorded order.
    if (std::is_sorted(order.begin(), order.end(), [x](unsigned a, unsigned b) { return x[a] > x[b]; }))
        std::reverse(order.begin(), order.end());
    else if (!std::is_sorted(order.begin(), order.end(), byX))
        std::stable_sort(order.begin(), order.end(), byX);
    const double first = x[order.front()], span = x[order.back()] - first;
    // Written as a negation so that NaN is turned away too. Finite ends can still have an infinite
    // distance, as -1e308 and 1e308 do.
    if (!(span > 0.0) || !std::isfinite(span))
        return 0.0;

    // At most 4096 even samples, read by straight lines between the points, their mean taken off;
    // four times as many positions with the zeros after them place the peak within a quarter of
    // a period over the range.
    unsigned samples = 4;
    // The smallest power of two, from 4 up, that covers the points: 5 points give 8 samples, 100
    // give 128, and from 4096 points on it stays at 4096.
    while (samples < 4096 && samples < order.size())
        samples *= 2;
    const unsigned size = 4 * samples;
    // The range is cut into as many steps as there are samples, so the last sample lies one step
    // before the last point.
    const double step = span / samples;
    // One element longer than the transform: the samples begin at index 1, and index 0 holds the
    // position of the peak afterwards.
    std::vector<double> buffer(size + 1, 0.0);
    std::size_t k = 0;
    double mean = 0.0;
    for (unsigned j = 0; j < samples; ++j) {
        const double at = first + j * step;
        // k only moves forward, since the sample positions rise, so the whole resampling is one
        // pass over the points. The bound keeps k + 1 a valid index.
        while (k + 2 < order.size() && x[order[k + 1]] <= at)
            ++k;
        const double x0 = x[order[k]], x1 = x[order[k + 1]];
        const double y0 = y[order[k]], y1 = y[order[k + 1]];
        // Two points of equal x would divide by zero; the later one is taken then.
        const double t = x1 > x0 ? std::clamp((at - x0) / (x1 - x0), 0.0, 1.0) : 1.0;
        buffer[j + 1] = y0 + t * (y1 - y0);
        mean += buffer[j + 1];
    }
    // A large offset would otherwise outweigh the oscillation and be found as the peak.
    mean /= samples;
    for (unsigned j = 0; j < samples; ++j)
        buffer[j + 1] -= mean;
    if (!FastFourierTransform::ComputeSpectrum(buffer.data(), size))
        return 0.0;
    // Position 1 is the constant term, position p the frequency (p - 1) / (size * step).
    const double peak = buffer[0] - 1.0;
    const double omega = TwoPi * peak / (size * step);
    return std::isfinite(omega) ? omega : 0.0;
}

// Walks from one end of the x range to the other with a sliding window. It looks for the second
// return to the starting level, which gives the period, and for an extreme or a mid-level
// crossing, which fixes the phase.
void ZCurveFit::AnalyzePeriodicData(const double *x, const double *y, unsigned n, double smallestX, double largestX,
                                    double midRangeY, double *phase, double *angularFrequency) {
    const double omega0 = angularFrequency ? *angularFrequency : 0.0;
    // Too few points for the window: the phase is 0 and the frequency stays as it came in.
    if (!x || !y || n < 7) {
        if (phase)
            *phase = 0.0;
        if (angularFrequency)
            *angularFrequency = omega0;
        return;
    }
    const long count = static_cast<long>(n);

    long iMin = 0, iMax = 0;
    for (long i = 1; i < count; ++i) {
        if (Equal(x[i], smallestX))
            iMin = i;
        if (Equal(x[i], largestX))
            iMax = i;
    }
    // With no x range to walk, both outputs are left untouched, so callers must set them
    // beforehand.
    if (iMin == iMax)
        return;

    // The last index of the run of x equal to value that begins at from (n when it reaches the
    // end), and the first index of the run that ends at to.
    auto runEnd = [&](long from, double value) {
        long i = from;
        while (i + 1 < count && Equal(x[i + 1], value))
            ++i;
        return i == count - 1 ? count : i;
    };
    auto runStart = [&](long to, double value) {
        long i = to;
        while (i > 0 && Equal(x[i - 1], value))
            --i;
        return i;
    };
    // The walk always goes up in index; direction records whether x rises or falls on the way, so
    // that falling data can be read without reordering.
    int direction;
    long s, e;
    if (iMin < iMax) {
        direction = 1;
        s = runEnd(iMin, smallestX);
        e = runStart(iMax, largestX);
    } else {
        direction = -1;
        s = runEnd(iMax, largestX);
        e = runStart(iMin, smallestX);
    }
    if (s == e)
        return;

    // The window grows with the cube root of the number of points, so that noise in dense data is
    // bridged. 100 points give k = 4, w = 3 and h = 2; 2000 give 12, 11 and 5. w is the index
    // distance over which y is compared, h the number of steps that confirm an event.
    const long k = static_cast<long>(std::pow(static_cast<double>(n), 1.0 / 3.0));
    const long w = k <= 2 ? 2 : k - 1;
    const long h = w / 2 <= 1 ? 2 : w / 2;

    // x at which the line through the points before and at index reaches level; NaN when that
    // segment is flat (it never does) or the point before is outside the data.
    auto crossing = [&](long index, double level) {
        if (index < 1 || index >= count || y[index] == y[index - 1])
            return std::numeric_limits<double>::quiet_NaN();
        return x[index - 1] + (level - y[index - 1]) * (x[index] - x[index - 1]) / (y[index] - y[index - 1]);
    };

    // Each event is first seen and then confirmed some steps later. midPassed and extremePassed
    // exclude each other, because each is set only while the other is false; the first to be
    // confirmed fixes the phase.
    bool found = false, reversed = false, midSignChanged = false, midPassed = false, levelLeft = false,
         extremePassed = false;
    int trend = 0;
    long minRiseIndex = -1, minDeviationIndex = -1, maxDeviationIndex = -1;
    double returnX = 0.0;
    int returns = 0;

    // The window's first span must lie within s to e: otherwise nothing is read before step 8.
    if (s + w <= e) {
        const double ys = y[s];
        double previousRise = y[s + w - 1] - ys;
        double previousDeviation = ys - midRangeY;
        double previousX = x[s + w - 1];
        double smallestDeviation = std::fabs(ys - midRangeY);
        double largestDeviation = 0.0;
        double smallestRise = std::numeric_limits<double>::max();
        std::deque<int> signs;
        long signSum = 0;
        long riseCounter = 0, maxDeviationCounter = 0, minDeviationCounter = 0;

        for (long i = s; i + w <= e; ++i) {
            const long j = i + w;
            // Points that repeat x or step back against the direction are left out, and previousX
            // stays at the last accepted one.
            if (Equal(x[j], previousX) || (x[j] - previousX) * direction < 0.0)
                continue;

            // Keeps at most w + 1 signs, with signSum always their sum, so a step costs the same
            // whatever the window's size.
            if (static_cast<long>(signs.size()) > w) {
                signSum -= signs.front();
                signs.pop_front();
            }
            const int sign = Sign(y[j] - y[i]);
            signs.push_back(sign);
            signSum += sign;

            if (!reversed) {
                // The first clear majority sets the trend, and a clear majority the other way
                // marks the reversal. With h = 2, a sum of 3 sets a rising trend and a later -4
                // reverses it. Only the sign of trend is used.
                if (std::labs(signSum) > h) {
                    if (trend == 0)
                        trend = static_cast<int>(signSum);
                    reversed = trend * signSum < 0;
                } else if (j == count - 1 && trend == 0) {
                    // At the last point a weak majority has to do, as no more signs will come.
                    trend = static_cast<int>(signSum);
                }
            }

            const double rise = y[j] - ys;
            // Follows the point closest to the starting level; riseCounter counts the steps since
            // a closer one was seen.
            if (!found && std::fabs(rise) <= smallestRise) {
                smallestRise = std::fabs(rise);
                minRiseIndex = j;
                riseCounter = 0;
            } else {
                if (riseCounter >= h && levelLeft) {
                    // The first return is only half the story: a sine starting at 30 degrees is
                    // back at its level at 150 degrees, but on the falling side. Resetting
                    // smallestRise starts the search for the next return, at 390 degrees, one full
                    // period on.
                    if (returns == 0) {
                        levelLeft = false;
                        returns = 1;
                        smallestRise = std::numeric_limits<double>::max();
                    } else {
                        // A second return counts only once the curve has been confirmed to pass
                        // its middle or an extreme, which keeps noise around the starting level
                        // from posing as a period.
                        if (midPassed || extremePassed) {
                            const double at = crossing(minRiseIndex, ys);
                            if (std::isfinite(at)) {
                                returnX = at;
                                found = true;
                            }
                        }
                        ++returns;
                    }
                }
                ++riseCounter;
            }
            // The level is left when the rise changes sign or moves off exactly zero, and only
            // after a trend is known.
            if (trend != 0 && (previousRise * rise < 0.0 || (previousRise == 0.0 && rise != 0.0)))
                levelLeft = true;

            const double deviation = y[j] - midRangeY;
            if (!extremePassed && std::fabs(deviation) >= largestDeviation) {
                largestDeviation = std::fabs(deviation);
                maxDeviationIndex = j;
                maxDeviationCounter = 0;
            } else {
                // The farthest point from the middle is accepted as the extreme when the trend has
                // reversed and h steps have brought nothing farther. From then on
                // maxDeviationIndex is frozen.
                if (!midPassed && reversed && maxDeviationCounter >= h)
                    extremePassed = true;
                ++maxDeviationCounter;
            }

            if (!midPassed && std::fabs(deviation) <= smallestDeviation) {
                smallestDeviation = std::fabs(deviation);
                minDeviationIndex = j;
                minDeviationCounter = 0;
            } else {
                // Likewise the nearest point to the middle is accepted after h steps without a
                // nearer one, provided the curve really changed sides.
                if (!extremePassed && minDeviationCounter >= h && midSignChanged)
                    midPassed = true;
                ++minDeviationCounter;
            }

            if (trend != 0 && (previousDeviation * deviation < 0.0 || (previousDeviation == 0.0 && deviation != 0.0)))
                midSignChanged = true;

            previousX = x[j];
            previousRise = rise;
            previousDeviation = deviation;
            if (found && (midPassed || extremePassed))
                break;
        }

        // The data may end before h steps confirm the second return; the sign change alone is
        // enough then.
        if (!found && returns == 1 && levelLeft) {
            const double at = crossing(minRiseIndex, ys);
            if (std::isfinite(at)) {
                returnX = at;
                found = true;
            }
        }
    }

    // s is n when the smallest x runs to the end: measure from the last point then.
    const double xs = x[s < count ? s : count - 1];
    double omega = omega0;
    // A frequency handed in is kept as it is. Otherwise the period from the walk is preferred, so
    // a return 2 after xs gives 2 pi / 2 = 3.14, and the spectrum is used when there was no return
    // or its distance is zero.
    if (omega == 0.0) {
        const double fromReturn = found ? TwoPi / std::fabs(returnX - xs) : 0.0;
        omega = std::isfinite(fromReturn) && fromReturn != 0.0
                    ? fromReturn
                    : EstimateFrequencyUsingFFTMethod(x, y, n);
    }

    double foundPhase = 0.0;
    if (omega > 0.0) {
        // A sine's argument is pi / 2 at a maximum, reached on a rising trend, and 3 pi / 2 at a
        // minimum. Taking off what omega adds since xs leaves the phase: with xs = 0, omega = 1
        // and a maximum at x = 1 it is 1.571 - 1 = 0.571. A crossing of the middle works alike,
        // with 2 pi when rising and pi when falling.
        if (extremePassed && maxDeviationIndex >= 0)
            foundPhase = (trend > 0 ? Pi / 2 : 4.71238898038469) - omega * (x[maxDeviationIndex] - xs);
        else if (midPassed && minDeviationIndex >= 0)
            foundPhase = (trend > 0 ? TwoPi : Pi) - omega * (x[minDeviationIndex] - xs);
    }
    if (!std::isfinite(foundPhase))
        foundPhase = 0.0;
    if (phase)
        *phase = foundPhase;
    if (angularFrequency)
        *angularFrequency = omega;
}
