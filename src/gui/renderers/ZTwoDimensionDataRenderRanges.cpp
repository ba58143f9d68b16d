/*
 * Works out which ranges the data, its error bars and its adornments cover, moves the axes to show
 * them, and finds points and line segments near a position. Raw extremes are folded from the
 * bundle's points, widened by pixel sizes converted at the axes' present scale, and then applied
 * to each axis as its locks allow. Hit testing and the choice of the anchor both turn a point into
 * pixels through one helper, which refuses unreadable or non-finite points. The methods share the
 * bundle and the two axes, with input 0 as the independent values and input 1 as the dependent
 * ones.
 */
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZSingleValueRenderer.h"

#include "base/numeric/QLineHelper.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/ZDataValue.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Starting value for the searches for a smallest value or distance: any ordinary number found
// replaces it.
constexpr double sLargest = std::numeric_limits<double>::max();

// Ranges take finite values only: an infinite end would make every axis refuse the range.
bool IsRangeValue(const ZDataValue &value) {
    return ZTwoDimensionDataRender::IsDrawable(value) && std::isfinite(value.GetNumber());
}

// The error model lives in the bundle; a kind of bundle without one has bars of no length.
void UncertaintyEndpoints(const ZData::IDataBundle2D *bundle, unsigned input, double value, double &low,
                          double &high) {
    // The cast also gives null for a null bundle, so that case too ends with both ends at the
    // value itself.
    const auto *model = dynamic_cast<const ZDataBundle *>(bundle);
    if (!model) {
        low = high = value;
        return;
    }
    const double upper = model->GetErrorUncertainty(input, ZData::ErrorUncertaintyValue::Maximum);
    const double lower = model->GetErrorUncertainty(input, ZData::ErrorUncertaintyValue::Minimum);
    // The share is taken of the absolute value, so that low stays below high for negative data.
    // For a value of -50 with lower 20 and upper 10, low is -50 - 10 = -60 and high is -50 + 5 =
    // -45.
    if (model->GetErrorUncertaintyType(input) == ZData::ErrorUncertaintyType::FixedValue1) { // percent
        low = value - lower * 0.01 * std::fabs(value);
        high = value + upper * 0.01 * std::fabs(value);
    } else {
        // Amounts in the data's own unit. Their sign is dropped: a lower amount of -2 at a value
        // of 10 gives 8, just as 2 does.
        low = value - std::fabs(lower);
        high = value + std::fabs(upper);
    }
}

} // namespace

// Returns true if at least one finite x or y was found. The two found flags are only ever set to
// true here, so the caller must clear them first. For an input that was not found, the minimum
// stays above the maximum and must not be used as a range.
bool ZTwoDimensionDataRender::GetDataUnitMinimumsAndMaximums(ZPointEx<double> &minimum, ZPointEx<double> &maximum,
                                                             bool &xFound, bool &yFound, unsigned first,
                                                             unsigned last) const {
    minimum = ZPointEx<double>(sLargest, sLargest);
    maximum = ZPointEx<double>(-sLargest, -sLargest);
    if (!mBundle || last < first)
        return false;
    // Keeps the work bounded by looking only at the end of a long range. With first 0, last 9999
    // and mPointsPerPaint 4000, the start is 5999 and 4001 points are read.
    const unsigned start = mPointsPerPaint < last - first ? last - mPointsPerPaint : first;
    bool any = false;
    // The two values of a point count separately: one with an unusable y still widens the x range.
    const auto fold = [&](const ZDataValue &x, const ZDataValue &y) {
        if (IsRangeValue(x)) {
            minimum.x = std::min(minimum.x, x.GetNumber());
            maximum.x = std::max(maximum.x, x.GetNumber());
            xFound = any = true;
        }
        if (IsRangeValue(y)) {
            minimum.y = std::min(minimum.y, y.GetNumber());
            maximum.y = std::max(maximum.y, y.GetNumber());
            yFound = any = true;
        }
    };
    // One read for the range; where it falls short, point by point, skipping points that fail.
    unsigned count = last - start + 1;
    QVector<ZDataValue> xs, ys;
    unsigned index = start;
    // The count wraps to 0 if the range spans every unsigned value; the loop below then reads all
    // the points singly.
    if (count > 0 && mBundle->GetDataPointRangeAtIndex(start, count, xs, ys) == ZData::DataError::NoError) {
        // Takes the shortest of both lists, count and the number asked for, so neither list is
        // read past its end and no point beyond last is folded.
        const int n = std::min({xs.size(), ys.size(), int(std::min(count, last - start + 1))});
        for (int i = 0; i < n; ++i)
            fold(xs[i], ys[i]);
        index = start + unsigned(n);
    }
    // After a complete read the index is already last + 1 and the loop is skipped. If that sum
    // wrapped to 0, the comparison with start ends it, and the break at last keeps the increment
    // from wrapping.
    for (; index >= start && index <= last; ++index) {
        ZDataValue x, y;
        if (mBundle->GetDataPoint(index, x, y) == ZData::DataError::NoError)
            fold(x, y);
        if (index == last)
            break;
    }
    return any;
}

bool ZTwoDimensionDataRender::GetDataAdornmentPixelSizes(double &left, double &right, double &below,
                                                         double &above) const {
    bool shown = false;
    double size = 0.0;
    if (GetShowDataPoints()) {
        size = std::max(0, GetDataPointSize());
        shown = true;
    }
    if (GetShowDataSymbol()) {
        size = std::max(size, double(GetDataSymbolSize()));
        shown = true;
    }
    left = right = below = above = size;
    if (GetShowSelectedStatistics()) {
        if (GetShowMaximumStatistic()) {
            above = std::max(25.0, size);
            const double width = GetIndependentMaximumLineWidth();
            if (width > 0.0)
                right = std::max(width, size);
            shown = true;
        }
        if (GetShowMinimumStatistic()) {
            below = std::max(25.0, size);
            const double width = GetIndependentMinimumLineWidth();
            if (width > 0.0)
                left = std::max(width, size);
            shown = true;
        }
    }
    return shown;
}

// Widens the range in place by the adornments' pixel sizes, each converted to a value at the
// axis's present scale. The result holds only for that scale and has to be computed again after
// the axis changes. When false is returned the range is untouched, and a missing axis adds
// nothing.
bool ZTwoDimensionDataRender::AdjustUnitMinimumsAndMaximumsForDataAdornments(ZPointEx<double> &minimum,
                                                                             ZPointEx<double> &maximum) const {
    double left = 0, right = 0, below = 0, above = 0;
    if (!GetDataAdornmentPixelSizes(left, right, below, above))
        return false;
    const auto change = [](const ZLinearAxis *axis, double pixels) {
        return axis ? axis->PixelChangeToValueChange(static_cast<int>(pixels)) : 0.0;
    };
    minimum.x -= change(mIndependentAxis, left);
    maximum.x += change(mIndependentAxis, right);
    minimum.y -= change(mDependentAxis, below);
    maximum.y += change(mDependentAxis, above);
    return true;
}


// A width of 0 means there is no such line, and GetDataAdornmentPixelSizes then keeps the plain
// symbol size on that side.
double ZTwoDimensionDataRender::GetIndependentMaximumLineWidth() const {
    const ZSingleValueRenderer *line = GetStatisticsRenderer(true, StatisticMaximum);
    return line ? line->boundingRect().width() : 0.0;
}

double ZTwoDimensionDataRender::GetIndependentMinimumLineWidth() const {
    const ZSingleValueRenderer *line = GetStatisticsRenderer(true, StatisticMinimum);
    return line ? line->boundingRect().width() : 0.0;
}

void ZTwoDimensionDataRender::ComputeIndependentUncertaintyEndpoints(double value, double &low, double &high) const {
    UncertaintyEndpoints(mBundle, 0, value, low, high);
}

void ZTwoDimensionDataRender::ComputeDependentUncertaintyEndpoints(double value, double &low, double &high) const {
    UncertaintyEndpoints(mBundle, 1, value, low, high);
}

// True says that some input shows error bars and has statistics, not that all four numbers are
// usable. An input without visible bars, or with invalid extremes, leaves its part as NaN, which
// the caller has to test for.
bool ZTwoDimensionDataRender::GetDataUncertaintyUnitMinimumAndMaximum(ZPointEx<double> &minimum,
                                                                      ZPointEx<double> &maximum) const {
    if (!mBundle)
        return false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    minimum = ZPointEx<double>(nan, nan);
    maximum = ZPointEx<double>(nan, nan);
    bool available = false;
    // The error bars of the extreme values reach furthest: dependent input first, then independent.
    for (const unsigned input : {1u, 0u}) {
        if (!mBundle->GetErrorVisibility(input))
            continue;
        const ZStatisticsInfo info = mBundle->GetStatistics(input);
        if (info.mStatistics.size() < 2)
            continue;
        available = true;
        double &low = input == 1 ? minimum.y : minimum.x;
        double &high = input == 1 ? maximum.y : maximum.x;
        for (int k = 0; k < 2; ++k) {
            const ZPhysicalQuantity &statistic = info.mStatistics.at(k);
            if (!statistic.IsValid())
                continue;
            double end = 0.0, top = 0.0;
            // Both extremes are tried for both ends, because percentage bars grow with the value.
            // With lower at 150 percent, a minimum of 2 reaches down to -1 but a maximum of 10
            // reaches down to -5.
            UncertaintyEndpoints(mBundle, input, statistic.GetNumber(), end, top);
            // A comparison with NaN is false, so the first value needs the isnan test to get in at
            // all.
            if (std::isnan(low) || end < low)
                low = end;
            if (std::isnan(high) || top > high)
                high = top;
        }
    }
    return available;
}

void ZTwoDimensionDataRender::BringDataIntoView(const ZPointEx<double> &minimum, const ZPointEx<double> &maximum,
                                                bool xFound, bool yFound) {
    ZPointEx<double> widenedMinimum = minimum, widenedMaximum = maximum;
    // Computed once, before either axis moves, and so at the scale in force when the method was
    // called.
    const bool widened = AdjustUnitMinimumsAndMaximumsForDataAdornments(widenedMinimum, widenedMaximum);
    const auto bring = [&](ZLinearAxis *axis, double low, double high, double wideLow, double wideHigh) {
        if (!axis)
            return;
        const bool scaling = axis->GetScalingLocked(), translation = axis->GetTranslationLocked();
        // With both locks on, the axis must not move, even if the data lie outside it.
        if (scaling && translation)
            return;
        const bool leaves = low < axis->GetUnitMinimum() || high > axis->GetUnitMaximum();
        // A free axis is asked for the bare range first and for the widened one after it. A locked
        // axis is touched only when data leave the present range, and the room for adornments is
        // not requested for it.
        if (!scaling && !translation) {
            axis->BringUnitMinimumAndMaximumValuesIntoView(low, high);
            if (widened)
                axis->BringUnitMinimumAndMaximumValuesIntoView(wideLow, wideHigh);
        } else if (scaling && leaves) {
            axis->BringUnitMinimumAndMaximumValuesIntoView(low, high);
        } else if (translation && leaves) {
            // The origin stays on its pixel: the axis rescales about it by the larger overshoot.
            const double below = low < axis->GetUnitMinimum() ? std::fabs(low - axis->GetUnitMinimum()) : 0.0;
            const double above = high > axis->GetUnitMaximum() ? std::fabs(high - axis->GetUnitMaximum()) : 0.0;
            // For an axis from 0 to 10 and data from -2 to 15, the overshoots are 2 below and 5
            // above, and 5 is passed on.
            axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(low, low), ZPointEx<double>(high, high),
                                                std::max(below, above), true);
        }
    };
    if (xFound)
        bring(mIndependentAxis, minimum.x, maximum.x, widenedMinimum.x, widenedMaximum.x);
    if (yFound)
        bring(mDependentAxis, minimum.y, maximum.y, widenedMinimum.y, widenedMaximum.y);
}

// On false the pixel is left unchanged. Both coordinates have to be finite, so a point with only
// one usable value has no position.
bool ZTwoDimensionDataRender::GetPointPixel(unsigned index, QPointF &pixel) const {
    if (!mBundle || !mIndependentAxis || !mDependentAxis)
        return false;
    ZDataValue x, y;
    if (mBundle->GetDataPoint(index, x, y) != ZData::DataError::NoError || !IsRangeValue(x) || !IsRangeValue(y))
        return false;
    pixel = QPointF(mIndependentAxis->ValueToPixel(x.GetNumber()), mDependentAxis->ValueToPixel(y.GetNumber()));
    return true;
}

// Returns what lies nearest to the position: 0 for nothing, 1 for the point, 2 for the segment to
// the previous point, 3 for the segment to the next. If the bundle or an axis is missing it
// returns before writing the flags, so callers must set them to false beforehand.
int ZTwoDimensionDataRender::IsOverPointOrLineSegment(int index, QPointF scenePoint, double maximumSquaredDistance,
                                                      bool testPoint, bool testSegments, bool &overPoint,
                                                      QPointF &pointPixel, bool &overPreviousSegment,
                                                      QPointF &previousClosest, bool &overNextSegment,
                                                      QPointF &nextClosest) const {
    const QPointF p = mapFromScene(scenePoint);
    if (!mBundle || !mIndependentAxis || !mDependentAxis)
        return 0;
    double distance = sLargest;
    int result = 0;
    bool fetched = false;
    if (index >= 0) {
        fetched = GetPointPixel(static_cast<unsigned>(index), pointPixel);
        if (fetched && testPoint) {
            distance = QLineHelper::SumOfSquaresDistanceBetweenPoints(pointPixel, p);
            result = 1;
        }
    }
    // Both segments start at the indexed point, so neither can be tested unless that point was
    // read.
    if (fetched && testSegments) {
        double previousDistance = sLargest, nextDistance = sLargest;
        QPointF other;
        overPreviousSegment = overNextSegment = false;
        // Point 0 has no predecessor, and the test keeps index - 1 from wrapping when cast. If a
        // neighbour can't be read, its segment is left out.
        if (index > 0 && GetPointPixel(static_cast<unsigned>(index - 1), other) &&
            QLineHelper::ClosestPointOnLineSegment(p, QLineF(pointPixel, other), previousClosest)) {
            overPreviousSegment = true;
            previousDistance = QLineHelper::SumOfSquaresDistanceBetweenPoints(previousClosest, p);
        }
        if (GetPointPixel(static_cast<unsigned>(index + 1), other) &&
            QLineHelper::ClosestPointOnLineSegment(p, QLineF(pointPixel, other), nextClosest)) {
            overNextSegment = true;
            nextDistance = QLineHelper::SumOfSquaresDistanceBetweenPoints(nextClosest, p);
        }
        // The comparisons are strict, so on a tie the point wins over a segment and the next
        // segment over the previous one. With squared distances of 9 for the point and 4 for both
        // segments, the result is 3.
        if (nextDistance < distance) {
            distance = nextDistance;
            result = 3;
        }
        if (previousDistance < distance) {
            distance = previousDistance;
            result = 2;
        }
    }
    // Both sides are squares, so a reach of 5 pixels is passed as 25, and a distance of exactly 25
    // still counts.
    if (distance > maximumSquaredDistance)
        result = 0;
    // The flags are set again from the result, so at most one is true. The closest points may have
    // been filled in for a segment that lost, so they mean something only together with their
    // flag.
    overPoint = result == 1;
    overNextSegment = result == 3;
    overPreviousSegment = result == 2;
    return result;
}

// Tests the point alone, so the result is 0 or 1, and pointPixel is written only on a hit.
int ZTwoDimensionDataRender::IsOverPoint(int index, QPointF scenePoint, double maximumSquaredDistance,
                                         QPointF &pointPixel) const {
    bool overPoint = false, overPrevious = false, overNext = false;
    QPointF pixel, previous, next;
    const int result = IsOverPointOrLineSegment(index, scenePoint, maximumSquaredDistance, true, false, overPoint,
                                                pixel, overPrevious, previous, overNext, next);
    if (overPoint)
        pointPixel = pixel;
    return result;
}

// Tests the segments alone and returns 0, 2 or 3. The closest point is written only on a hit and
// belongs to the segment that won.
int ZTwoDimensionDataRender::IsOverLineSegment(int index, QPointF scenePoint, double maximumSquaredDistance,
                                               QPointF &closest) const {
    bool overPoint = false, overPrevious = false, overNext = false;
    QPointF pixel, previous, next;
    const int result = IsOverPointOrLineSegment(index, scenePoint, maximumSquaredDistance, false, true, overPoint,
                                                pixel, overPrevious, previous, overNext, next);
    if (overPrevious)
        closest = previous;
    else if (overNext)
        closest = next;
    return result;
}

// Negative or reversed indices stand for no usable range; the search then looks at point 0 only.
void ZTwoDimensionDataRender::UpdatePreferredAnchorLocation() {
    if (mFirstIndex >= 0 && mLastIndex >= mFirstIndex)
        UpdatePreferredAnchorLocationOver(unsigned(mFirstIndex), unsigned(mLastIndex));
    else
        UpdatePreferredAnchorLocationOver(0, 0);
}

// Sets the anchor, in data values, to the middle point of the range if it is in view, and
// otherwise to the nearest earlier point that is. The search goes backwards only and ends at first
// or at a point that can't be read; if it finds nothing, the middle point is kept. Last must not
// be below first.
void ZTwoDimensionDataRender::UpdatePreferredAnchorLocationOver(unsigned first, unsigned last) {
    if (!mIndependentAxis || !mDependentAxis)
        return;
    // Written this way the sum can't overflow as first + last could. For 10 and 21 the middle is
    // 10 + 5 = 15.
    unsigned i = first + (last - first) / 2;
    QPointF pixel;
    // With no readable middle point the anchor becomes the value at the centre of the renderer's
    // own area.
    if (!mBundle || !GetPointPixel(i, pixel)) {
        mAnchor = ZPointEx<double>(mIndependentAxis->PixelToValue(size().width() * 0.5),
                                   mDependentAxis->PixelToValue(size().height() * 0.5));
        return;
    }
    const QRectF view = rect();
    const auto inside = [&](const QPointF &p) {
        // Truncation goes towards zero, so in a view that starts at 0 a pixel of -0.5 still counts
        // as inside.
        return view.contains(QPointF(std::trunc(p.x()), std::trunc(p.y())));
    };
    unsigned chosen = i;
    if (!inside(pixel)) {
        while (i > first) {
            --i;
            if (!GetPointPixel(i, pixel))
                break;
            if (inside(pixel)) {
                chosen = i;
                break;
            }
        }
    }
    ZDataValue x, y;
    // The chosen point has already been read successfully by GetPointPixel, so the result is not
    // tested again. The second read is needed because that helper gives only pixels, not values.
    mBundle->GetDataPoint(chosen, x, y);
    mAnchor = ZPointEx<double>(x.GetNumber(), y.GetNumber());
}
