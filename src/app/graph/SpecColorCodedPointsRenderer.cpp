/*
 * Grades points against a straight line and paints the grade as a symbol. Loading ends in the
 * SetValues() override, which lets the base class filter the rows and then has ComputeErrors()
 * fill mErrors, one entry per point in the same order. A new slope and intercept go through the
 * same computation. paint() needs nothing but the points, their errors and the two axes, so an
 * empty mErrors is what keeps the item blank.
 */
#include "app/graph/SpecColorCodedPointsRenderer.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "data/core/IRepository.h"
#include "data/storage/IDataRead.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A colour component from a computed value: truncated, and kept to 0..255 however far off the
// value lies.
int Component(double value) {
    // NaN is caught first because std::clamp would pass it through, and converting it to int is
    // undefined. Clamping comes before the cast for the same reason: a huge double does not fit an
    // int.
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, 0.0, 255.0));
}

QPen SymbolPen(const QColor &colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

SpecColorCodedPointsRenderer::~SpecColorCodedPointsRenderer() = default;

bool SpecColorCodedPointsRenderer::SetValues(const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys) {
    const bool set = SpecMultiValueRenderer::SetValues(xs, ys);
    // On false the base class has kept the old points, so their errors stay valid and are kept
    // too. On true they belong to points that are gone.
    if (set) {
        mErrors.clear();
        if (mColorCoding)
            ComputeErrors();
    }
    return set;
}

bool SpecColorCodedPointsRenderer::SetValuesFromTwoData(const ZDataToken &xToken, const ZDataToken &yToken) {
    // Dropped before loading, because the base call comes back through the virtual SetValues(),
    // where ComputeErrors() would otherwise compare the new points with the former references.
    mReferenceValues.clear();
    return SpecMultiValueRenderer::SetValuesFromTwoData(xToken, yToken);
}

bool SpecColorCodedPointsRenderer::SetValuesWithReference(const ZDataToken &xToken, const ZDataToken &yToken,
                                                          const ZDataToken &referenceToken) {
    mReferenceValues.clear();
    // This first pass already computes errors from the y values when colour coding is on; they are
    // replaced below once the references are read. A false return further down leaves the new
    // points in place with those y-based errors.
    if (!SpecMultiValueRenderer::SetValuesFromTwoData(xToken, yToken) || mXValues.isEmpty())
        return false;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataRead *reference = repository ? repository->GetDataFromToken(referenceToken) : nullptr;
    if (!reference)
        return false;
    // Source rows ascend, so the last one tells how far to read. Points from rows 0, 2 and 5 need
    // six reference rows.
    const int lastRow = mSourceRows.isEmpty() ? -1 : mSourceRows.last();
    unsigned n = std::min(reference->GetDataSize(), unsigned(lastRow + 1));
    if (n == 0)
        return false;
    QVector<ZDataValue> values;
    reference->GetDataRangeAtIndex(0, n, values);
    // Each point takes the reference of the row it came from: a skipped row shifts nothing.
    mReferenceValues.reserve(mXValues.size());
    for (int row : std::as_const(mSourceRows)) {
        // A row past the end of the reference data, or an imaginary value, becomes NaN. The list
        // thus stays in step with the points, and that point ends up as an X.
        const bool have = row < values.size() && !values.at(row).IsImaginary();
        mReferenceValues.append(have ? values.at(row).GetNumber() : std::nan(""));
    }
    mErrors.clear();
    if (mColorCoding)
        ComputeErrors();
    return true;
}

void SpecColorCodedPointsRenderer::ClearValues() {
    SpecMultiValueRenderer::ClearValues();
    mReferenceValues.clear();
    mErrors.clear();
    update();
}

void SpecColorCodedPointsRenderer::SetColorCodingLine(bool enabled, double slope, double intercept) {
    // The flag is set first because SetSlopeAndIntercept() reads it to decide whether to compute.
    // Switching off also goes through there, which empties mErrors and so blanks the item.
    mColorCoding = enabled;
    SetSlopeAndIntercept(slope, intercept);
}

int SpecColorCodedPointsRenderer::GetValues(QVector<double> &xs, QVector<double> &ys) {
    xs = mXValues;
    ys = mYValues;
    return int(mXValues.size());
}

int SpecColorCodedPointsRenderer::GetValueRanges(double &xMinimum, double &xMaximum, double &yMinimum,
                                                 double &yMaximum) {
    xMinimum = mXMinimum;
    xMaximum = mXMaximum;
    // With no points the y outputs are left untouched and the result is 0, so callers must check
    // the count before using them. The return also protects the dereferences below, which need a
    // non-empty range.
    if (mYValues.isEmpty())
        return 0;
    const auto [low, high] = std::minmax_element(mYValues.cbegin(), mYValues.cend());
    yMinimum = *low;
    yMaximum = *high;
    return int(mXValues.size());
}

bool SpecColorCodedPointsRenderer::SetSlopeAndIntercept(double slope, double intercept) {
    mSlope = slope;
    mIntercept = intercept;
    mErrors.clear();
    if (!mXValues.isEmpty() && mColorCoding)
        ComputeErrors();
    update();
    return true;
}

// Compares the reference value with the line when references are loaded, else the point's own y.
// Points are still drawn at their y, so the symbol's place and its grade can come from different
// readings.
void SpecColorCodedPointsRenderer::ComputeErrors() {
    mErrors.clear();
    mErrors.reserve(mXValues.size());
    const bool withReference = !mReferenceValues.isEmpty();
    for (int i = 0; i < mXValues.size(); ++i) {
        const double x = mXValues.at(i);
        const double v = withReference ? mReferenceValues.value(i, std::nan("")) : mYValues.at(i);
        // With slope 2, intercept 1, x 10 and reading 22, the line gives 10.5, and the error is
        // 0.5 / 10.5 × 100, about 4.8 percent. A reading equal to the intercept divides by zero;
        // the infinite or NaN result draws as an X.
        if (mSlope != 0.0) {
            // The concentration the line gives for the reading; the error is a percentage of it,
            // whichever side of zero it lies.
            const double c = (v - mIntercept) / mSlope;
            mErrors.append(std::abs(c - x) / std::abs(c) * 100.0);
        } else {
            // A flat line cannot be solved for x, so the error is the plain distance in units of
            // the reading. ErrorSymbol() therefore has separate limits for this case.
            mErrors.append(std::abs(mSlope * x + mIntercept - v));
        }
    }
    update();
}

int SpecColorCodedPointsRenderer::ErrorSymbol(bool slopeIsZero, double error, QColor &fill) {
    // Circle and square limits and the colour ramps of each, by the kind of error.
    const double circleLimit = slopeIsZero ? 0.5 : 5.0;
    const double squareLimit = slopeIsZero ? 3.0 : 10.0;
    if (error <= circleLimit) {
        const double green = slopeIsZero ? (1.0 - error) * 255.0 : (5.0 - error) * 30.0 + 105.0;
        fill = QColor(0, Component(green), 50);
        return 0;
    }
    if (error <= squareLimit) {
        const int v = Component(slopeIsZero ? (3.0 - error) * 40.0 + 155.0 : (10.0 - error) * 30.0 + 105.0);
        fill = QColor(v, v, 0);
        return 1;
    }
    fill = QColor();
    return 2; // NaN lands here too
}

void SpecColorCodedPointsRenderer::DrawErrorPoint(QPainter &painter, double x, double y, double error) const {
    const QRectF box(x - 5, y - 5, 10, 10);
    QColor fill;
    switch (ErrorSymbol(mSlope == 0.0, error, fill)) {
    case 0:
        painter.setBrush(fill);
        painter.drawEllipse(box);
        break;
    case 1:
        painter.setBrush(fill);
        painter.drawRect(box);
        break;
    default: {
        // The outline pen is set once for all points by paint(), so the thick red one must be
        // undone here. The brush needs no such care: circles and squares set their own.
        const QPen previous = painter.pen();
        painter.setPen(SymbolPen(QColor(255, 0, 50), 3));
        painter.drawLine(QPointF(x - 5, y + 5), QPointF(x + 5, y - 5));
        painter.drawLine(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5));
        painter.setPen(previous);
        break;
    }
    }
}

void SpecColorCodedPointsRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    ZLinearAxis *horizontal = GetControllingAxis();
    ZPlotArea *plotArea = GetPlotArea();
    ZLinearAxis *vertical = plotArea ? plotArea->GetDependentAxis(ZAxisUsage::NearSide, 0) : nullptr;
    // Equal axis limits would make yRange zero and the division in the loop meaningless.
    if (mErrors.isEmpty() || !horizontal || !horizontal->IsHorizontal() || !vertical ||
        vertical->GetUnitMinimum() == vertical->GetUnitMaximum())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBackgroundMode(Qt::TransparentMode);
    const double W = size().width(), H = size().height();
    QColor outline = GetEffectiveColor();
    outline.setAlpha(std::clamp(static_cast<int>(GetOpacity() * 200), 0, 255));
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(SymbolPen(outline, 0));
    // Leaves one pixel free at top and bottom. At a height of 102, the axis minimum lands on 101
    // and the maximum on 1.
    const double h = H - 2, bottom = h + 1;
    const double xRange = mXMaximum - mXMinimum;
    const double yMinimum = vertical->GetUnitMinimum(), yRange = vertical->GetUnitMaximum() - yMinimum;
    for (int i = 0; i < mXValues.size() && i < mErrors.size(); ++i) {
        // UpdateGeometry() stretches the item from the smallest to the largest x, so positions are
        // fractions of its own width. A single x value has no range and sits at column 0.
        const double px = xRange == 0 ? 0.0 : (mXValues.at(i) - mXMinimum) * W / xRange;
        const double py = bottom - (mYValues.at(i) - yMinimum) * h / yRange;
        DrawErrorPoint(*painter, px, py, mErrors.at(i));
    }
    painter->restore();
}
