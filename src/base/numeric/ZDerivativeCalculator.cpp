/*
 * Estimates the slope of a stream of points over a sliding window. Each incoming point is appended
 * to the history, the chosen formula is applied once there are enough points, and a full window
 * then drops its oldest point. Changing the algorithm, order or span goes through Reset, which
 * empties the window, forces the span into the algorithm's range and recomputes the lag. Finalize
 * runs the same calculation with a temporarily shorter span.
 */
#include "base/numeric/ZDerivativeCalculator.h"

#include <QDebug>

// Exact quotients for every table: rounded coefficients would bend the derivative of a straight
// line away from its slope.
const double ZDerivativeCalculator::SavitskyGolay1st5[5] = {1.0 / 12, -8.0 / 12, 0.0, 8.0 / 12, -1.0 / 12};
// Each table is antisymmetric around a zero centre, so a constant offset in y cancels.
// Coefficients times their positions sum to 1, which gives a straight line its own slope: here 2 *
// (-3 * 22 + 2 * 67 + 58) / 252 = 1.
const double ZDerivativeCalculator::SavitskyGolay1st7[7] = {22.0 / 252, -67.0 / 252, -58.0 / 252, 0.0,
                                                            58.0 / 252, 67.0 / 252,  -22.0 / 252};
const double ZDerivativeCalculator::SavitskyGolay1st9[9] = {86.0 / 1188,   -142.0 / 1188, -193.0 / 1188,
                                                            -126.0 / 1188, 0.0,           126.0 / 1188,
                                                            193.0 / 1188,  142.0 / 1188,  -86.0 / 1188};
const double ZDerivativeCalculator::SavitskyGolay1st11[11] = {
    300.0 / 5148, -294.0 / 5148, -532.0 / 5148, -503.0 / 5148, -296.0 / 5148, 0.0,
    296.0 / 5148, 503.0 / 5148,  532.0 / 5148,  294.0 / 5148,  -300.0 / 5148};
const double ZDerivativeCalculator::SavitskyGolay1st13[13] = {
    1133.0 / 24024, -660.0 / 24024, -1578.0 / 24024, -1796.0 / 24024, -1489.0 / 24024, -832.0 / 24024, 0.0,
    832.0 / 24024,  1489.0 / 24024, 1796.0 / 24024,  1578.0 / 24024,  660.0 / 24024,   -1133.0 / 24024};

namespace {

struct SpanLimits {
    int min;
    int max;
    bool odd;
};

SpanLimits LimitsOf(ZDerivativeAlgorithm::Enum algorithm) {
    switch (algorithm) {
    case ZDerivativeAlgorithm::OrvekLegacy:
        return {2, 128, true};
    case ZDerivativeAlgorithm::Averaging:
        return {2, 128, false};
    case ZDerivativeAlgorithm::SavitskyGolay:
        return {5, 13, true};
    case ZDerivativeAlgorithm::WeightedSymmetric:
        return {3, 13, true};
    case ZDerivativeAlgorithm::OrvekCalculatorLegacy:
        return {3, 128, false};
    }
    // Reached by an integer cast to the enumeration without a matching name; CalculateDerivative
    // gives such a value the end-point slope.
    return {3, 128, false};
}

// The Savitzky-Golay table for a window of n points, or none.
const double *SavitskyGolayTable(int n) {
    switch (n) {
    case 5:
        return ZDerivativeCalculator::SavitskyGolay1st5;
    case 7:
        return ZDerivativeCalculator::SavitskyGolay1st7;
    case 9:
        return ZDerivativeCalculator::SavitskyGolay1st9;
    case 11:
        return ZDerivativeCalculator::SavitskyGolay1st11;
    case 13:
        return ZDerivativeCalculator::SavitskyGolay1st13;
    default:
        return nullptr;
    }
}

} // namespace

// Clamping comes first, then an even request is made odd where needed: Savitsky-Golay turns 2 into
// 5 and 6 into 7, while Averaging keeps 6.
int ForceSpanRange(ZDerivativeAlgorithm::Enum algorithm, int span) {
    const SpanLimits limits = LimitsOf(algorithm);
    int result = qBound(limits.min, span, limits.max);
    // The test is on the requested span, so an even request above the maximum ends one above it.
    if (limits.odd && span % 2 == 0)
        result |= 1;
    if (result != span)
        qDebug().noquote() << QStringLiteral("%1 Forcing span = %2")
                                  .arg(ZDerivativeCalculator::GetDerivativeString(algorithm))
                                  .arg(result);
    return result;
}

ZDerivativeCalculator::ZDerivativeCalculator() = default;

ZDerivativeCalculator::~ZDerivativeCalculator() = default;

QString ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::Enum algorithm) {
    switch (algorithm) {
    case ZDerivativeAlgorithm::OrvekLegacy:
        return QStringLiteral("Orvek Legacy");
    case ZDerivativeAlgorithm::Averaging:
        return QStringLiteral("Averaging");
    case ZDerivativeAlgorithm::SavitskyGolay:
        return QStringLiteral("Savitsky-Golay");
    case ZDerivativeAlgorithm::WeightedSymmetric:
        return QStringLiteral("Weighted Symmetric");
    case ZDerivativeAlgorithm::OrvekCalculatorLegacy:
        return QStringLiteral("Orvek Calculator Legacy");
    }
    return QStringLiteral("unknown");
}

void ZDerivativeCalculator::SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum algorithm) {
    if (algorithm == mAlgorithm)
        return;
    mAlgorithm = algorithm;
    Reset();
}

void ZDerivativeCalculator::SetDerivativeOrder(ZDerivativeOrder::Enum order) {
    if (order == mOrder)
        return;
    mOrder = order;
    Reset();
}

void ZDerivativeCalculator::SetDerivativeSpan(int span) {
    if (span > 1 && span != mSpan)
        mSpan = span;
    Reset();
}

// Points already in the window stay; only the x reported for later derivatives changes.
void ZDerivativeCalculator::SetForceAlignment(bool force) {
    mForceAlignment = force;
    UpdateLag();
}

void ZDerivativeCalculator::SetEnablePrefill(bool enable) {
    mPrefillEnabled = enable;
}

void ZDerivativeCalculator::Reset() {
    mHistory.clear(); // keeps the capacity
    // The forced span replaces the requested one for good: 3 becomes 5 under Savitsky-Golay and
    // stays 5 after a switch back to Averaging.
    mSpan = ForceSpanRange(mAlgorithm, mSpan);
    mHistory.reserve(mSpan + 1);
    UpdateLag();
}

void ZDerivativeCalculator::UpdateLag() {
    // A span of 7 gives index 3, its centre; an even span has no centre sample and gets 0.
    mLag = mForceAlignment && mSpan % 2 == 1 ? mSpan / 2 : 0;
}

bool ZDerivativeCalculator::CalculateDerivative(const ZPointEx<double> &in, ZPointEx<double> &out) {
    mHistory.append(in);
    const int c = mHistory.size();
    const int s = mSpan;

    int n = s;
    if (c < s) {
        if (!mPrefillEnabled)
            return false;
        // A partial window must match the span's parity: a span of 7 is tried at 3 and 5 points, a
        // span of 6 at 2 and 4. The formula may still refuse that size.
        const bool ready = s % 2 == 1 ? c >= 3 && c % 2 == 1 : c >= 2 && c % 2 == 0;
        if (!ready)
            return false;
        n = c;
    }

    const ZPointEx<double> *p = mHistory.constData();
    // Mean spacing of the window; n is at least 2 here, so the divisor is not zero.
    const double h = (p[n - 1].x - p[0].x) / (n - 1);
    // A window still shorter than the lag (prefill) has no such sample: it reports its midpoint.
    out.x = mLag >= 1 && mLag < n ? p[mLag].x : (p[0].x + p[n - 1].x) / 2;

    double derivative = 0.0;
    switch (mAlgorithm) {
    case ZDerivativeAlgorithm::Averaging: {
        // An odd window counts its centre sample in both halves. For n = 5, half is 2 and k is 3:
        // the means of samples 2 to 4 and 0 to 2 lie 2 * h apart. For n = 4 both are 2, and the
        // halves share no sample.
        const int half = n / 2;
        const int k = (n + 1) / 2;
        double upper = 0.0;
        for (int i = half; i < n; ++i)
            upper += p[i].y;
        double lower = 0.0;
        const int lowerEnd = n % 2 == 1 ? half : half - 1;
        for (int i = 0; i <= lowerEnd; ++i)
            lower += p[i].y;
        derivative = (upper / k - lower / k) / (half * h);
        break;
    }
    case ZDerivativeAlgorithm::SavitskyGolay: {
        // Prefill can offer just 3 points, and Finalize can set an even span when a stream stops
        // early; neither has a table.
        if (n < 5 || n > 13 || s % 2 == 0)
            return false;
        // A window shorter than the span (prefill, the end of a stream) takes the table of its
        // own length: the first coefficients of a longer table are no derivative.
        const double *table = SavitskyGolayTable(n);
        if (!table)
            return false;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += table[i] * p[i].y;
        // The tables assume unit spacing, so the mean spacing brings the result back to units of
        // x.
        derivative = sum / h;
        break;
    }
    case ZDerivativeAlgorithm::WeightedSymmetric: {
        if (n < 3 || n > 13 || s % 2 == 0)
            return false;
        // Pairs nearer the centre weigh more. For n = 5, m is 2 and the inner and outer slopes
        // weigh 2 and 1, hence the division by 3. Each pair uses its own x distance, so uneven
        // spacing is allowed for.
        const int m = (n - 1) / 2;
        double sum = 0.0;
        for (int k = 1; k <= m; ++k)
            sum += (m + 1 - k) * (p[m + k].y - p[m - k].y) / (p[m + k].x - p[m - k].x);
        derivative = sum / (m * (m + 1) / 2.0);
        break;
    }
    case ZDerivativeAlgorithm::OrvekCalculatorLegacy: {
        // Least-squares slope about the mean of x. On an odd, evenly spaced window that is the
        // centre sample; elsewhere only the mean gives a straight line its own slope.
        double centre = 0.0;
        for (int i = 0; i < n; ++i)
            centre += p[i].x;
        centre /= n;
        double numerator = 0.0;
        double denominator = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = p[i].x - centre;
            // The offsets w sum to zero apart from rounding, so the mean of y need not be
            // subtracted.
            numerator += w * p[i].y;
            denominator += w * w;
        }
        derivative = numerator / denominator;
        break;
    }
    case ZDerivativeAlgorithm::OrvekLegacy:
    default: // values without an algorithm of their own take the end-point slope
        derivative = (p[n - 1].y - p[0].y) / (p[n - 1].x - p[0].x);
        break;
    }
    out.y = derivative;

    // A full window keeps span - 1 points, so the next one fills it again; a prefill window keeps
    // growing.
    if (c >= s)
        mHistory.removeFirst();
    return true;
}

bool ZDerivativeCalculator::Finalize(ZPointEx<double> &out) {
    const int c = mHistory.size();
    if (c < 3 || (c <= 4 && mOrder == ZDerivativeOrder::Second))
        return false;
    // With 6 points left from a span of 7, the oldest goes and the other 5 form the last window.
    // The newest is then taken off because CalculateDerivative appends its input again.
    mHistory.removeFirst();
    const int span = mSpan;
    mSpan = c - 1;
    const ZPointEx<double> newest = mHistory.takeLast();
    const bool result = CalculateDerivative(newest, out);
    // The span is put back for the next stream, but leftover points stay in the window until Reset
    // clears them.
    mSpan = span;
    return result;
}
