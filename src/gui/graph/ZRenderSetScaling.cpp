/*
 * Does the arithmetic that puts zero at the same height on several dependent axes and finds a
 * division count they can share. Classify reduces a range to a class and two ratios,
 * CommonDistribution merges several of these into one, and the range functions stretch a range to
 * match. DivisionCountsToTry supplies candidates for SearchDivisionCount, the one function here
 * that changes axes.
 */
#include "gui/graph/ZRenderSetScaling.h"

#include <cmath>
#include <cstdlib>

namespace ZRenderSetScaling {

Distribution Classify(double low, double high, double &first, double &second) {
    using namespace ZLinearAxisTypes::ScaleValueDistribution;
    if (low > 0) {
        first = low / high;
        second = 0.0;
        return AtOrAboveZero;
    }
    if (high < 0) {
        first = 0.0;
        second = high / low;
        return BelowZero;
    }
    // The strict test sends a tie to the last case: (-10, 5) gives 0.5 and 1 here, (-10, 10) gives
    // 1 and 1 below. A low of exactly 0 with a positive high also ends below, with ratios 1 and 0.
    if (high < std::abs(low)) {
        first = std::abs(high / low);
        second = 1.0;
        return SpansMostlyNegative;
    }
    first = 1.0;
    second = std::abs(low / high);
    return SpansMostlyPositive;
}

static bool Take(double low, double high, double &newLow, double &newHigh) {
    // Both bounds are tested before either is written, so a failure leaves the caller's range
    // whole. A division by zero arrives here as infinity or NaN.
    if (!std::isfinite(low) || !std::isfinite(high))
        return false;
    newLow = low;
    newHigh = high;
    return true;
}

bool DependentRangeForRatios(int wanted, int own, double first, double second, double low, double high,
                             double &newLow, double &newHigh) {
    const bool negativeSide = own == 1 || own == 2, positiveSide = own == 0 || own == 3;
    if (!negativeSide && !positiveSide)
        return Take(low, high, newLow, newHigh);
    switch (wanted) {
    case 0:
        return negativeSide ? Take(first * std::abs(high), std::abs(high), newLow, newHigh)
                            : Take(first * high, high, newLow, newHigh);
    case 1:
        return negativeSide ? Take(low, second * low, newLow, newHigh)
                            : Take(-high, -high * second, newLow, newHigh);
    case 2:
    case 3:
        return negativeSide ? Take(low, first * std::abs(low), newLow, newHigh)
                            : Take(-high * second, high, newLow, newHigh);
    default:
        return Take(low, high, newLow, newHigh);
    }
}

bool IndependentRangeForRatios(int wanted, int own, double first, double second, double low, double high,
                               double &newLow, double &newHigh) {
    if (wanted == 0 && own == 0)
        return Take(first * high, high, newLow, newHigh);
    if (wanted == 1 && own == 1)
        return Take(low, second * low, newLow, newHigh);
    if (wanted == 2 || wanted == 3) {
        // Unlike in the dependent version, the ratio acts as a share of the whole axis length: low
        // -10 with second 0.5 gives length 20, so (-10, 10).
        if (own == 1 || own == 2)
            return Take(low, low + std::abs(low / second), newLow, newHigh);
        if (own == 0 || own == 3)
            return Take(high - std::abs(high / first), high, newLow, newHigh);
    }
    return Take(low, high, newLow, newHigh);
}

Distribution CommonDistribution(const QVector<Ratios> &renderSets, double &positive, double &negative) {
    using namespace ZLinearAxisTypes::ScaleValueDistribution;
    const int n = renderSets.size();
    if (n == 0) {
        positive = negative = 1.0;
        return SpansMostlyPositive;
    }
    positive = renderSets[0].first;
    negative = renderSets[0].second;
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (const Ratios &r : renderSets) {
        switch (r.distribution) {
        case 0:
            ++c0;
            // The smallest ratio gives the widest range: 0.5 from (5, 10) and 0.2 from (2, 10)
            // leave 0.2, so both start at 2.
            positive = std::min(positive, r.first);
            break;
        case 1:
            ++c1;
            negative = std::min(negative, r.second);
            break;
        case 2:
        case 3:
            ++(r.distribution == 2 ? c2 : c3);
            positive = std::max(positive, r.first);
            negative = std::max(negative, r.second);
            break;
        default:
            break;
        }
    }
    if (c0 == n)
        return AtOrAboveZero;
    if (c1 == n)
        return BelowZero;
    if (c0 + c1 == n) {
        positive = negative = 1.0;
        return SpansMostlyPositive;
    }
    if (c3 == n || c3 + c0 == n)
        return SpansMostlyPositive;
    if (c2 == n || c2 + c1 == n)
        return SpansMostlyNegative;
    if (c2 != 0 && c3 != 0) {
        positive = negative = 1.0;
        return SpansMostlyPositive;
    }
    // For classes 0 to 3, only mixes with data on both sides of zero get here. With finite ratios
    // both end up as 1 in either branch, which centres zero; the comparison just picks the class.
    if (positive > negative) {
        positive = 1.0;
        if (c1 != 0)
            negative = 1.0;
        return SpansMostlyPositive;
    }
    negative = 1.0;
    if (c0 != 0)
        positive = 1.0;
    return SpansMostlyNegative;
}

QVector<int> DivisionCountsToTry(int sign, bool anyAxisRead, int k) {
    int limit = 0;
    if (!anyAxisRead)
        limit = 5 * sign;
    else if (sign * k > 0)
        limit = k;
    QVector<int> counts;
    // Counts step away from zero: sign -1 with k -3 gives -1, -2, -3.
    for (int i = sign; limit != 0 && sign * i <= sign * limit && counts.size() < sMaximumDivisionCounts; i += sign)
        counts << i;
    return counts;
}

int SearchDivisionCount(const QVector<ZLinearAxis *> &axes, double majorCount, double minorCount,
                        const QVector<int> &counts, Distribution distribution) {
    int found = 1;
    for (int i : counts) {
        bool all = true;
        for (ZLinearAxis *axis : axes) {
            axis->SetRequiredDivisionSettings(majorCount, minorCount, i, distribution);
            // Axes after the first failing one are skipped and keep their earlier settings, so the
            // axes may disagree afterwards.
            if (axis->GetCommandedDataViewableStatus() != 0) {
                all = false;
                break;
            }
        }
        // The search goes on after a failure because a later count may still fit, and the last fit
        // wins. Without axes, the last count is returned.
        if (all)
            found = i;
    }
    return found;
}

} // namespace ZRenderSetScaling
