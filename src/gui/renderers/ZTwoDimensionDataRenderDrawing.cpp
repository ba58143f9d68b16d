// The incremental drawing of a two-dimensional renderer: points mapped through the controlling
// axes into vectors of lines, points and marks that grow paint by paint.
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"

#include "base/timers/ZHighResolutionTimer.h"
#include "data/bundles/IDataBundle2D.h"

#include <QGraphicsSceneResizeEvent>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

// Width 0 together with the cosmetic flag keeps the stroke one device pixel wide however the
// painter is scaled. The cap is left to the caller, because a square cap also marks the end pixels
// of the short strokes in point marks, while error bars use a flat one.
QPen CosmeticPen(const QColor &colour, Qt::PenCapStyle cap) {
    QPen pen(colour, 0, Qt::SolidLine, cap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// The fraction of a device pixel at which the painter puts the item's origin; none when the painter
// scales or turns (the image is then drawn in item units).
QPointF DeviceShift(const QPainter &painter) {
    const QTransform &transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate)
        return QPointF();
    // Subtracting the floor, not a truncated value, keeps the fraction from 0 up to 1 on both
    // sides of zero: an origin at (10.25, 7.5) gives (0.25, 0.5), and one at x = -0.25 gives 0.75.
    const QPointF origin = transform.map(QPointF(0, 0));
    return origin - QPointF(std::floor(origin.x()), std::floor(origin.y()));
}

// A row a summary block may stand for: drawn as a plain point of the line.
bool IsPlainRow(const ZDataValue &x, const ZDataValue &y) {
    const unsigned marks = ZTwoDimensionDataRender::SelectedAttribute | ZTwoDimensionDataRender::ExcludedAttribute;
    // Infinite values are refused although ComputeEffectivePixelLocation can place them at the
    // edge: a block keeps real extremes, and one infinity would replace them. Marked rows are
    // refused because selected and excluded points are drawn differently from the line.
    return ZTwoDimensionDataRender::IsDrawable(x) && ZTwoDimensionDataRender::IsDrawable(y) &&
           std::isfinite(x.GetNumber()) && std::isfinite(y.GetNumber()) && !x.HasAttributes(marks) &&
           !y.HasAttributes(marks);
}

} // namespace

bool ZTwoDimensionDataRender::AxesUsable() const {
    // A zero-width ruler or a zero scale maps every value to one pixel (or none): nothing to draw.
    for (const ZLinearAxis *axis : {mIndependentAxis, mDependentAxis}) {
        // A missing axis is given scale 0, so the test below rejects it together with a real zero
        // scale and a NaN or infinite one.
        const double scale = axis ? axis->GetScale() : 0.0;
        if (!axis || !std::isfinite(scale) || scale == 0.0)
            return false;
        const QRectF ruler = axis->GetRulerRect();
        if ((axis->IsHorizontal() ? ruler.width() : ruler.height()) <= 0)
            return false;
    }
    return true;
}

// Empties everything a pass has gathered, including the excluded and isolated selected points,
// which RejoinPreviousPixel keeps from one increment to the next. The path is reset here only when
// one is being built.
void ZTwoDimensionDataRender::ClearRenderedVectors() {
    mLineSegments.clear();
    mPoints.clear();
    mExcludedPoints.clear();
    mIsolatedSelectedPoints.clear();
    mFillRectangles.clear();
    mSelectedRuns.clear();
    for (int part = 0; part < 3; ++part) {
        mDependentBars[part].clear();
        mIndependentBars[part].clear();
    }
    if (mBuildPath)
        mPath = QPainterPath();
}

// Starts a pass from nothing: it forgets the previous point, run and step state, then fixes the
// window of rows, or the sampling range of a function, that later paints work through. It draws
// nothing itself and only asks for an update.
void ZTwoDimensionDataRender::BeginGetNextDataPoint() {
    mRedrawAfterPass = false; // this pass draws every row as it is now
    // The summary describes row values, not pixels, so a pass over unchanged rows can use it
    // again. paint raises the flag for that case; otherwise the summary is dropped and gathered
    // again row by row.
    if (!mKeepRunSummary)
        mRunSummary.Clear();
    mHasPrevious = false;
    mPreviousSelected = false;
    mInSelectedRun = false;
    mSelectedRunIndex = -1;
    mStepStarted = false;
    mStepCorner = QPointF();
    mCubicCounter = 0;
    mCulledPoints = mInvalidPoints = 0;
    mBaseline = QPointF(0, mDependentAxis ? mDependentAxis->ValueToPixel(0.0) : 0.0);
    ClearRenderedVectors();
    // -1 means that no window is prepared. If the early return below is taken, paint sees it and
    // counts the pass as finished, and UpdateGetNextDataPointEnd sees it and begins a new pass
    // when rows arrive.
    mFirstIndex = mLastIndex = mNextIndex = -1;
    if (!mBundle || !AxesUsable()) {
        update();
        return;
    }
    ZDataValue x0, y0, x1, y1;
    const bool read0 = mBundle->GetDataPoint(0, x0, y0) == ZData::DataError::NoError;
    const bool read1 = mBundle->GetDataPoint(1, x1, y1) == ZData::DataError::NoError;
    // The difference is tested rather than the two values, because two finite numbers can still
    // overflow when subtracted, and an infinite or NaN operand makes the difference non-finite
    // too.
    if (read0 && read1 && IsDrawable(x0) && IsDrawable(x1) && std::isfinite(x1.GetNumber() - x0.GetNumber())) {
        // Bars take their width from the distance between the first two rows. Rows 1.0 apart give
        // a half width of about 0.435, so a bar covers about 0.87 of the spacing and a gap stays
        // between neighbours.
        mBarHalfWidth = (x1.GetNumber() - x0.GetNumber()) / 2.3;
    } else {
        // Without two usable rows the axis divisions give the width: a size of 10 split by a minor
        // count of 5 makes the half width 2. A minor count of zero would divide by zero, so the
        // whole size is taken then.
        int minorCount = 0, majorCount = 0, precision = 0;
        double first = 0, size = 0, zero = 0;
        mIndependentAxis->GetDivisionSettings(&minorCount, &majorCount, &first, &size, &zero, &precision);
        mBarHalfWidth = minorCount > 0 ? size / minorCount : size;
    }
    mBarHalfWidthPixels = mIndependentAxis->ValueChangeToPixelChange(mBarHalfWidth);

    if (mBundle->IsDiscreteData()) {
        const qint64 size = mBundle->GetAlignedDataSize();
        if (size > 0) {
            mFirstIndex = 0;
            mLastIndex = size - 1;
            const double h = mBundle->GetBundleRegularInterval();
            // Only a usable step gives a window; any other draws the whole run.
            if (mBundle->BundleHasRegularInterval() && std::isfinite(h) && h > 0 && read0 && IsDrawable(x0) &&
                std::isfinite(x0.GetNumber())) {
                // At a regular interval the visible rows follow by arithmetic, without a search.
                // With start 0, h 0.5 and an axis from 20 to 30, first is 40 and last is 61: the
                // row at or before the left edge and one past the right edge, so the line runs out
                // of view on both sides.
                const double start = x0.GetNumber();
                const double minimum = mIndependentAxis->GetUnitMinimum();
                const double maximum = mIndependentAxis->GetUnitMaximum();
                const double first = minimum > start ? std::trunc((minimum - start) / h) : 0.0;
                const double last = std::trunc(std::ceil((maximum - start) / h) + 1);
                // The bound is applied while the value is still a double, so a huge quotient
                // cannot overflow the integer. mLastIndex still names the final row here; an axis
                // wholly to the right of the data therefore gives a first index one past it, an
                // empty window. An axis wholly to the left ends with mLastIndex at -1, which paint
                // also treats as finished.
                mFirstIndex = qint64(std::min(first, double(mLastIndex) + 1));
                if (last < double(mLastIndex))
                    mLastIndex = qint64(std::max(last, -1.0));
            }
            mNextIndex = mFirstIndex;
        }
        // A window that needs more than about one paint goes through the image, so that earlier
        // increments need not be stroked again. With 1000 points per paint, rows 0 to 1000 are
        // still drawn directly and rows 0 to 1001 use the image.
        SetDrawOffScreen(mLastIndex - mFirstIndex > qint64(mPointsPerPaint));
    } else {
        // A function: sampled along the axis, not drawn by the index schedule.
        mFirstIndex = 7;
        mLastIndex = 6;
        // Sampling begins with half a pixel per step. It starts one step before the axis minimum
        // and ends one step after the maximum, so the curve reaches both edges.
        mInitialStep = mStep = 0.5 * mIndependentAxis->PixelChangeToValueChange(1);
        mCurrentX = mIndependentAxis->GetUnitMinimum() - mStep;
        mEndX = mIndependentAxis->GetUnitMaximum() + mStep;
        // This value is a placeholder: GetNextDataPoint does not measure a distance from it until
        // mSamplingStarted has been set by a first sample that could be drawn.
        mPreviousSample = QPointF(-666.6, -777.7);
        mSamplingStarted = false;
    }
    // SetDrawOffScreen returns early when the mode is unchanged and then leaves the old image in
    // place, so the curve of the last pass has to be wiped here.
    if (mDrawOffScreen && mOffScreenImage)
        mOffScreenImage->fill(Qt::transparent);
    update();
}

// Moves the end of the window to a newly announced row; end is the index of the last row, not a
// count. Without a window it begins a pass, which works out its own end. Drawing then goes on from
// mNextIndex, so rows already drawn are not read again.
void ZTwoDimensionDataRender::UpdateGetNextDataPointEnd(unsigned end) {
    if (mBundle && mBundle->IsDiscreteData()) {
        if (mFirstIndex == -1) {
            BeginGetNextDataPoint();
        } else {
            // An end past the aligned rows is taken as the last aligned row.
            const qint64 size = mBundle->GetAlignedDataSize();
            mLastIndex = std::min<qint64>(end, size - 1);
        }
    }
    // Rows announced again once every row is drawn and the recording is over (the last rows of a
    // stopped run come once more, a calculated column tells its rows again) leave nothing to draw:
    // reopening the pass kept the curve unfinished until a paint reached it.
    if (FinishIfDrawnToTheEnd())
        return;
    // Reopening the pass also lets paint count it once more in mPassesDrawn when the new rows are
    // drawn. The timer is started only when none is running, which -1 stands for.
    mDrawingComplete = false;
    if (mRedrawTimerID == -1 && GetShowRenderer())
        mRedrawTimerID = startTimer(int(mTimerInterval), Qt::CoarseTimer);
    update();
}

// Returns 1 with a point in x and y, 2 when the rows or the sampling range are used up, and 0 when
// there is nothing to read from or a read or evaluation fails. Rows are stepped through by index;
// a function is sampled with a step that adapts to how far the curve moves in pixels.
int ZTwoDimensionDataRender::GetNextDataPoint(ZDataValue &x, ZDataValue &y) {
    if (!mBundle || !mIndependentAxis || !mDependentAxis)
        return 0;
    if (mBundle->IsDiscreteData()) {
        if (mNextIndex == -1)
            mNextIndex = mFirstIndex;
        if (mNextIndex == -1 || mNextIndex > mLastIndex)
            return 2;
        if (mBundle->GetDataPoint(unsigned(mNextIndex), x, y) != ZData::DataError::NoError)
            return 0;
        ++mNextIndex;
        return 1;
    }
    // Written as a negation so that a NaN position ends the sampling; a plain greater-than test
    // would be false for NaN and let it go on.
    if (!(mCurrentX <= mEndX))
        return 2;
    // Each trial writes straight into the caller's x and y, so after the step has been adjusted
    // they hold the last position tried, not the first.
    auto sample = [&](double at, QPointF &pixel) {
        x = ZDataValue(at);
        if (mBundle->EvaluateAt(x, y) != ZData::DataError::NoError)
            return false;
        return ComputeEffectivePixelLocation(x, y, pixel);
    };
    double at = mCurrentX;
    QPointF pixel;
    if (!sample(at, pixel))
        return 0;
    if (!mSamplingStarted) {
        mSamplingStarted = true;
    } else {
        auto distance = [&] { return std::abs(pixel.x() - mPreviousSample.x()) + std::abs(pixel.y() - mPreviousSample.y()); };
        const QRectF inside = rect();
        if (distance() <= mPixelTolerance) {
            // The curve hardly moved, so the step is doubled until the sample lies a tolerance
            // away from the previous one. Steps are halvings of mInitialStep, so testing before
            // each doubling lets the step return to that size but not exceed it.
            for (int i = 0; i < 25 && inside.contains(pixel) && distance() < mPixelTolerance && mStep < mInitialStep; ++i) {
                mStep *= 2;
                at = mPreviousX + mStep;
                if (!sample(at, pixel))
                    break;
            }
        } else {
            // The curve jumped too far, so the sample is pulled back towards the previous one by
            // halving the step. At a discontinuity the distance may never shrink enough; 25
            // rounds, a division by about 33 million, bound the work, and a sample outside the
            // item ends the refinement.
            for (int i = 0; i < 25 && inside.contains(pixel) && distance() > mPixelTolerance; ++i) {
                mStep /= 2;
                at = mPreviousX + mStep;
                if (!sample(at, pixel))
                    break;
            }
        }
    }
    // The accepted sample becomes the reference for the next call, and the adjusted step is kept:
    // a steep stretch begins its next sample with the small step and widens it again when the
    // curve flattens.
    mPreviousSample = pixel;
    mPreviousX = at;
    mCurrentX = at + mStep;
    return 1;
}

// One pixel more each way than the area: the image is drawn on the device's pixel grid, shifted by
// the fraction of a pixel where the item's origin falls.
std::unique_ptr<QImage> ZTwoDimensionDataRender::NewOffScreenImage(const QSizeF &area) {
    // An area 100.2 wide gives 101 + 1 = 102 pixels, room for the shift of less than one pixel. A
    // negative or zero area still gives an image of one pixel, so a painter can be opened on it.
    const QSize size(int(std::ceil(std::max(area.width(), 0.0))) + 1,
                     int(std::ceil(std::max(area.height(), 0.0))) + 1);
    auto image = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    return image;
}

void ZTwoDimensionDataRender::SetDrawOffScreen(bool on) {
    if (on == mDrawOffScreen)
        return;
    // The old image is released in both directions, so none is held while drawing goes directly to
    // the device. A new one takes the size of the plot area's data area where there is a plot
    // area, and the item's own size otherwise.
    mDrawOffScreen = on;
    mOffScreenImage.reset();
    if (on) {
        QSizeF size = this->size();
        if (mPlotArea)
            size = mPlotArea->GetDataArea()->size();
        mOffScreenImage = NewOffScreenImage(size);
    }
}

void ZTwoDimensionDataRender::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // The replacement is blank: the increments drawn into the former image are not carried over.
    // The event's size is used because it is the one the item is changing to.
    if (mDrawOffScreen)
        mOffScreenImage = NewOffScreenImage(event->newSize());
}

// Prepares the vectors for one increment into the image. What earlier paints drew is already in
// its pixels, so the vectors are emptied and only the last point is put back, as the start of the
// next line. Direct drawing skips this: there the vectors keep growing and are stroked whole in
// each paint.
void ZTwoDimensionDataRender::RejoinPreviousPixel() {
    mSelectedRuns.clear();
    for (int part = 0; part < 3; ++part) {
        mDependentBars[part].clear();
        mIndependentBars[part].clear();
    }
    mLineSegments.clear();
    mPoints.clear();
    mFillRectangles.clear();
    mPath = QPainterPath();
    mInSelectedRun = false;
    mSelectedRunIndex = -1;
    // A selected run that was open is opened again, empty, so that a next selected point adds its
    // line to this run instead of starting a new one without a link to the previous point.
    if (mPreviousSelected) {
        mSelectedRuns.append(QVector<QLineF>());
        mSelectedRunIndex = 0;
        mInSelectedRun = true;
    }
    if (mHasPrevious) {
        const QPointF previous = mPreviousPixel;
        const bool selected = mPreviousSelected;
        mPath.moveTo(previous);
        // Added again as a start: no line to itself, no repeated step.
        mHasPrevious = false;
        // Adding the point again moves the step corner onto the point itself. The saved corner is
        // put back so that the next step goes on from the midpoint where the last one stopped.
        const bool stepStarted = mStepStarted;
        const QPointF corner = mStepCorner;
        AddPixelLocationToRenderedVectors(previous, selected);
        mStepStarted = stepStarted;
        mStepCorner = corner;
        // A point painted twice into the image would come out darker wherever its colour is
        // translucent.
        if (GetShowDataPoints() || GetShowAreaUnderCurve())
            mPoints.clear(); // drawn by the last increment already
    }
}

// Each call adds at most one chunk of rows, plus whatever blocks the summary can stand for, and
// draws it either into the image, which is then copied, or directly. Highlight, symbols and live
// head follow on top. Last, the measured time adjusts the size of the next chunk.
void ZTwoDimensionDataRender::paint(QPainter *given, const QStyleOptionGraphicsItem *, QWidget *) {
    if (mSingleValueRenderer && mSingleValueRenderer->isVisible()) {
        mDrawingComplete = true;
        StopRedrawTimer();
        return;
    }
    std::unique_ptr<QPainter> imagePainter;
    QPainter *painter = given;
    if (mDrawOffScreen && mOffScreenImage && given) {
        // The increments are drawn where the device's pixels fall, as a paint straight onto the
        // device draws them: an image on the item's own grid, blitted at a fraction of a pixel,
        // moved the whole curve by up to half a pixel and resampled it. Where the origin's
        // fraction changed (the item moved) the increments drawn so far no longer line up.
        const QPointF shift = DeviceShift(*given);
        // The small tolerance keeps rounding in the transform from restarting the pass in each
        // paint.
        if (std::abs(shift.x() - mOffScreenShift.x()) > 1e-6 || std::abs(shift.y() - mOffScreenShift.y()) > 1e-6) {
            mOffScreenShift = shift;
            // BeginGetNextDataPoint reads this flag, so a pass begun within the call below keeps
            // the block summary. It is lowered at once so that later passes, whose rows may have
            // changed, gather a new one.
            mKeepRunSummary = true; // the rows are as they were
            StartRedrawTimer();
            mKeepRunSummary = false;
        }
    }
    // The condition is tested afresh because a pass begun just above may have switched off-screen
    // drawing through SetDrawOffScreen.
    if (mDrawOffScreen && mOffScreenImage) {
        imagePainter = std::make_unique<QPainter>(mOffScreenImage.get()); // default pens are non-cosmetic
        // The image gets the same fraction of a pixel as the device origin, so lines are
        // antialiased here as they would be on the device. The copy at the end takes the shift off
        // again.
        imagePainter->translate(mOffScreenShift);
        RejoinPreviousPixel();
        painter = imagePainter.get();
    } else if (!painter) {
        return;
    }
    painter->setBrush(Qt::NoBrush);
    painter->setOpacity(1.0);
    ZHighResolutionTimer clock(true, QStringLiteral("AUTOMATIC_CONTROL_OF_DRAWING_POINT_COUNT"), 5.0, false);

    if (mBundle && mIndependentAxis && mDependentAxis) {
        if (mFirstIndex == -1 || mLastIndex == -1 || (mNextIndex != -1 && mLastIndex < mNextIndex)) {
            // A finished renderer is still painted whenever the view needs it; only the change
            // from unfinished to finished counts as a pass.
            mPassesDrawn += mDrawingComplete ? 0 : 1;
            mDrawingComplete = true;
            // A redraw that is due keeps the timer: its tick begins it.
            if (!mRedrawAfterPass)
                StopRedrawTimer();
        } else {
            if (mNextIndex == -1)
                mNextIndex = mFirstIndex;
            // The summary is tried first and may move mNextIndex over many rows at little cost.
            // The rows it cannot stand for are then read in the usual way, starting exactly where
            // it stopped.
            if (CanDrawFromSummary())
                DrawSummarisedBlocks();
            if (mNextIndex <= mLastIndex) {
                // With 2500 rows left and 1000 points per paint, successive paints take 1000, 1000
                // and 500.
                unsigned count = unsigned(std::min<qint64>(mLastIndex - mNextIndex + 1, mPointsPerPaint));
                // The read buffers are members, so their memory can be used again from one paint
                // to the next instead of being allocated for each chunk.
                QVector<ZDataValue> &xs = mReadXs, &ys = mReadYs;
                if (mBundle->GetDataPointRangeAtIndex(unsigned(mNextIndex), count, xs, ys) ==
                    ZData::DataError::NoError) {
                    const int n = std::min(xs.size(), ys.size());
                    for (int i = 0; i < n; ++i) {
                        const unsigned index = unsigned(mNextIndex);
                        // Rows go into the summary before any culling, invalid and marked ones
                        // included, because a block covers a fixed range of row indices. A row
                        // that is not plain is passed on as such, and DrawSummarisedBlocks leaves
                        // such blocks to be read row by row.
                        mRunSummary.Add(index, xs[i].GetNumber(), ys[i].GetNumber(), IsPlainRow(xs[i], ys[i]));
                        AddDataPointToRenderedVectors(index, xs[i], ys[i]);
                        ++mNextIndex;
                    }
                }
            }
            // Complete once the last row is drawn (not one before it).
            if (mNextIndex > mLastIndex) {
                // While the bundle is collecting, reaching the last row does not end the pass,
                // since more rows may follow. A redraw that is due ends it all the same, because
                // its tick will begin a new pass.
                if (!mBundle->IsActivelyCollectingData() || mRedrawAfterPass) {
                    mPassesDrawn += mDrawingComplete ? 0 : 1;
                    mDrawingComplete = true;
                    // A redraw that is due keeps the timer, the whole curve on screen until its
                    // tick begins the redraw.
                    if (!mRedrawAfterPass)
                        StopRedrawTimer();
                }
                // A selected point is normally checked when an unselected one follows it. The last
                // row has no successor, so a lone selected point at the end would go unmarked
                // without this call.
                CheckForIsolatedSelectedPoint();
            }
        }
        DrawLinesPointsAndSymbols(*painter);
        // With all rows drawn the largest filled area has been found, so later repaints need not
        // search for it again.
        if (mLastIndex < mNextIndex)
            mAnchorSearchPending = false;
    }

    if (imagePainter) {
        // The painter has to let go of the image before the image is used as a source. The two
        // steps stay in this order because the painter still points at the image until it is
        // destroyed.
        imagePainter->end();
        imagePainter.reset();
        painter = given;
        if (!painter)
            return;
        // One image pixel to one device pixel, at a whole device pixel.
        painter->drawImage(-mOffScreenShift, *mOffScreenImage);
    }
    // The overlays are painted onto the device and not into the image. They move or change between
    // paints, and in the image their former positions would stay behind as trails. The painter
    // state is set anew because direct drawing above may have altered it.
    painter->setBrush(Qt::NoBrush);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setBackgroundMode(Qt::TransparentMode);
    DrawHighlightElement(*painter);
    DrawDataSymbols(*painter);
    DrawHeadOfLiveData(*painter);
    mLiveHeadDrawn = GetShowHeadOfDataWhenRecording() && mBundle &&
                     (mBundle->IsActivelyCollectingData() || mBundle->IsActivelyReplayingData());

    clock.StopTimer();
    const qint64 n = std::max(mPoints.size(), mLineSegments.size()) + mCulledPoints;
    if (n > qint64(mPointCountThreshold / 2)) {
        const double elapsed = clock.GetElapsedTimeInMs();
        // A paint too quick to measure says nothing about the right amount of work.
        if (elapsed > 0 && std::isfinite(elapsed)) {
            // Scales the points handled to the timer interval: 2000 points in 25 ms with an
            // interval of 50 ms propose 4000. A proposal within 15 percent of the present size is
            // ignored, so the chunk does not change with each small variation in timing. The upper
            // limit keeps the conversion to unsigned in range.
            const double proposal = std::trunc(double(mTimerInterval) * double(n) / elapsed);
            if (std::abs(double(mPointsPerPaint) - proposal) > 0.15 * mPointsPerPaint)
                SetDrawingPointChunkSize(unsigned(std::min(proposal, 4294967295.0)));
        }
    }
}

bool ZTwoDimensionDataRender::ComputeEffectivePixelLocation(const ZDataValue &x, const ZDataValue &y,
                                                            QPointF &out) const {
    if (!mIndependentAxis || !mDependentAxis || !IsDrawable(x) || !IsDrawable(y))
        return false;
    auto map = [](const ZLinearAxis &axis, double v) {
        if (std::isinf(v)) {
            const double minimum = axis.GetUnitMinimum(), maximum = axis.GetUnitMaximum();
            // Just beyond the range: still drawn, at the edge the value lies past.
            v = v > 0 ? std::abs(maximum) + maximum : minimum - std::abs(maximum);
        }
        return axis.ValueToPixel(v);
    };
    out = QPointF(map(*mIndependentAxis, x.GetNumber()), map(*mDependentAxis, y.GetNumber()));
    // The mapped pixel is checked as well as the input, so a NaN, or a value the axis cannot map
    // to a finite pixel, is reported as not drawable and does not reach the vectors.
    return std::isfinite(out.x()) && std::isfinite(out.y());
}

void ZTwoDimensionDataRender::AddDataPointToRenderedVectors(const unsigned &index, ZDataValue &x, ZDataValue &y) {
    QPointF c;
    // An invalid row leaves the previous point as it was, so the line runs from the last good
    // point to the next good one without a gap.
    if (!ComputeEffectivePixelLocation(x, y, c)) {
        ++mInvalidPoints;
        return;
    }
    // The distance is measured from the last point kept, not from the row before, so slow drift is
    // not lost: with a tolerance of 0.5 and rows 0.2 pixels apart, the third row, at 0.6, is kept.
    if (mHasPrevious &&
        std::abs(c.x() - mPreviousPixel.x()) + std::abs(c.y() - mPreviousPixel.y()) <= mPixelTolerance) {
        ++mCulledPoints;
        return;
    }
    if (!x.HasAttributes(ExcludedAttribute) && !y.HasAttributes(ExcludedAttribute)) {
        const bool selected = x.HasAttributes(SelectedAttribute) || y.HasAttributes(SelectedAttribute);
        AddPixelLocationToRenderedVectors(c, selected);
        AddAccuracyErrorBarsToRenderedVectors(index, c);
    } else {
        // Excluded points are gathered apart and do not become the previous point, so the
        // connecting line passes from the neighbour before to the neighbour after.
        mExcludedPoints.append(c);
    }
}

// Turns one accepted pixel into whatever the current settings need: a piece of a selected run, a
// mark, and the segments of the chosen line style. It relies on mPreviousPixel holding the point
// before, which is why that field is not replaced until the end.
void ZTwoDimensionDataRender::AddPixelLocationToRenderedVectors(const QPointF &c, const bool &selected) {
    mCurrentPixel = c;
    const QPointF p = mPreviousPixel;
    if (selected) {
        // A run starts empty: its first point has no line yet, and a line is added only between
        // two neighbouring selected points. A run left empty is how CheckForIsolatedSelectedPoint
        // recognises a single point.
        if (!mInSelectedRun) {
            mSelectedRuns.append(QVector<QLineF>());
            mSelectedRunIndex = mSelectedRuns.size() - 1;
            mInSelectedRun = true;
        }
        if (mHasPrevious && mPreviousSelected)
            mSelectedRuns[mSelectedRunIndex].append(QLineF(p, c));
        mPreviousSelected = true;
    } else {
        // The check must come before the two flags are cleared, since it reads them to tell
        // whether the point just left was selected.
        CheckForIsolatedSelectedPoint();
        mInSelectedRun = false;
        mPreviousSelected = false;
    }
    if (GetShowDataPoints() || GetShowAreaUnderCurve())
        mPoints.append(c);
    if (GetShowConnectingLines()) {
        auto line = [&](const QPointF &a, const QPointF &b) {
            mLineSegments.append(QLineF(a, b));
            if (mBuildPath)
                mPath.lineTo(b);
        };
        if (mBuildPath && !mHasPrevious && GetConnectingLineStyle() != 6)
            mPath.moveTo(c);
        switch (GetConnectingLineStyle()) {
        case 0:
            if (mHasPrevious)
                line(p, c);
            break;
        case 1:
        case 2:
            if (mHasPrevious) {
                // From (10, 50) to (20, 30), style 1 turns at (10, 30), vertical first, and style
                // 2 turns at (20, 50), horizontal first.
                const QPointF corner = GetConnectingLineStyle() == 1 ? QPointF(p.x(), c.y()) : QPointF(c.x(), p.y());
                line(p, corner);
                line(corner, c);
            }
            break;
        case 3:
        case 4:
            // Steps change level halfway between points. For (0, 10), (10, 20) and (20, 15), the
            // second point draws (0, 10) to (5, 10) and up to (5, 20); the third draws (5, 20) to
            // (15, 20) and on to (15, 15). The half step after the last point waits for a
            // successor.
            if (!mStepStarted) {
                mStepCorner = c;
                mStepStarted = true;
            } else {
                QPointF m((c.x() - p.x()) * 0.5 + p.x(), p.y());
                line(mStepCorner, m);
                if (GetConnectingLineStyle() == 4) {
                    // Style 4 also closes both sides of the step down to the baseline, so each
                    // step stands as a column; the rectangle is the same column, kept for filling.
                    mLineSegments.append(QLineF(mStepCorner, QPointF(mStepCorner.x(), mBaseline.y())));
                    mLineSegments.append(QLineF(m, QPointF(m.x(), mBaseline.y())));
                    if (GetFillDescenderOrRectangle())
                        mFillRectangles.append(QRectF(mStepCorner.x(), mStepCorner.y(), m.x() - mStepCorner.x(),
                                                      mBaseline.y() - mStepCorner.y()));
                    if (mBuildPath)
                        mPath.moveTo(m);
                }
                mStepCorner = m;
                m = QPointF(m.x(), c.y());
                line(mStepCorner, m);
                mStepCorner = m;
            }
            break;
        case 5: {
            // A bar needs no previous point, so the first row gets one too. For c (100, 40), half
            // width 4 and baseline 200 the bar starts at (96, 40) and is 8 wide and 160 high. The
            // minimum and the absolute value let a bar hang from the baseline when its point lies
            // below it.
            const double half = mBarHalfWidthPixels;
            const QRectF bar(c.x() - half, std::min(c.y(), mBaseline.y()), 2 * half, std::abs(c.y() - mBaseline.y()));
            mLineSegments.append(QLineF(bar.topLeft(), bar.topRight()));
            mLineSegments.append(QLineF(bar.topRight(), bar.bottomRight()));
            mLineSegments.append(QLineF(bar.bottomRight(), bar.bottomLeft()));
            mLineSegments.append(QLineF(bar.bottomLeft(), bar.topLeft()));
            mFillRectangles.append(bar);
            if (mBuildPath)
                mPath.addRect(bar);
            break;
        }
        case 6:
            if (mBuildPath) {
                if (!mHasPrevious)
                    mPath.moveTo(c);
                // One cubic is added for each three points, with the first two as control points
                // and the third as its end: points 1 to 3, then 4 to 6. The size test guards the
                // indexing, because mPoints is filled only when data points or the area are shown.
                if (++mCubicCounter % 3 == 0 && mPoints.size() >= 3)
                    mPath.cubicTo(mPoints[mPoints.size() - 3], mPoints[mPoints.size() - 2], mPoints.last());
            }
            break;
        default:
            break;
        }
    }
    mPreviousPixel = c;
    mHasPrevious = true;
}

void ZTwoDimensionDataRender::AddAccuracyErrorBarsToRenderedVectors(const unsigned &index, const QPointF &c) {
    if (!mBundle)
        return;
    // Input 0 gives horizontal bars along the independent axis, input 1 vertical bars along the
    // dependent one. An input whose errors are hidden adds nothing, so the two sets of bars can
    // differ in length.
    for (const unsigned input : {0u, 1u}) {
        const ZLinearAxis *axis = input == 0 ? mIndependentAxis : mDependentAxis;
        if (!axis || !mBundle->GetErrorVisibility(input))
            continue;
        const double up = mBundle->GetErrorUncertaintyValueAtIndexFromInput(input, index, ZData::ErrorUncertaintyValue::Enum(0)).GetNumber();
        const double down = mBundle->GetErrorUncertaintyValueAtIndexFromInput(input, index, ZData::ErrorUncertaintyValue::Enum(1)).GetNumber();
        // A NaN counts as an error that is there (its cap is drawn, its bar has no length).
        const bool hasUp = up != 0.0, hasDown = down != 0.0;
        const double du = std::isfinite(up) ? axis->ValueChangeToPixelChange(up) : 0.0;
        const double dd = std::isfinite(down) ? axis->ValueChangeToPixelChange(down) : 0.0;
        // The cap follows the smaller error that is a number; without one it has no width.
        double g = qInf();
        for (const double e : {up, down})
            if (e != 0.0 && std::isfinite(e))
                g = std::min(g, e);
        // The cap reaches a fifth of the smaller error to each side, up to 15 pixels: errors of 10
        // and 20 at 3 pixels a unit give 10 / 5 = 2 units, so 6 pixels.
        const double cap = std::isfinite(g) ? std::min(15.0, axis->ValueChangeToPixelChange(g / 5)) : 0.0;
        QVector<QLineF> *bars = input == 0 ? mIndependentBars : mDependentBars;
        if (input == 0) {
            const QPointF high(c.x() + du, c.y()), low(c.x() - dd, c.y());
            bars[0].append(QLineF(high, low));
            // A missing error still appends a null line, so the three vectors stay equally long
            // and one index means the same point in each of them.
            bars[1].append(hasUp ? QLineF(high.x(), high.y() - cap, high.x(), high.y() + cap) : QLineF());
            bars[2].append(hasDown ? QLineF(low.x(), low.y() - cap, low.x(), low.y() + cap) : QLineF());
        } else {
            // Pixel rows grow downwards, so the upper end subtracts its length from y, where the
            // horizontal bar above adds it to x.
            const QPointF high(c.x(), c.y() - du), low(c.x(), c.y() + dd);
            bars[0].append(QLineF(high, low));
            bars[1].append(hasUp ? QLineF(high.x() - cap, high.y(), high.x() + cap, high.y()) : QLineF());
            bars[2].append(hasDown ? QLineF(low.x() - cap, low.y(), low.x() + cap, low.y()) : QLineF());
        }
    }
}

void ZTwoDimensionDataRender::DrawAccuracyErrorBars(QPainter &painter, int i, bool independent, bool dependent) {
    auto draw = [&](const QVector<QLineF> *bars) {
        // The caller counts up to the longer of the two sets, so the index can lie past the end of
        // the shorter one.
        if (i >= bars[0].size() || i >= bars[1].size() || i >= bars[2].size())
            return;
        for (int part = 0; part < 3; ++part)
            if (!bars[part][i].isNull())
                painter.drawLine(bars[part][i]);
    };
    if (dependent)
        draw(mDependentBars);
    if (independent)
        draw(mIndependentBars);
}

void ZTwoDimensionDataRender::CheckForIsolatedSelectedPoint() {
    if (!mInSelectedRun || !mPreviousSelected || mSelectedRunIndex < 0 || mSelectedRunIndex >= mSelectedRuns.size())
        return;
    const QVector<QLineF> &run = mSelectedRuns[mSelectedRunIndex];
    // When the last line of the run ends at the previous point, that point is already highlighted
    // as part of the run. Only a point that no line reaches goes on to get a mark of its own.
    if (!run.isEmpty() && run.last().p2() == mPreviousPixel)
        return;
    mIsolatedSelectedPoints.append(mPreviousPixel);
}

// The order is the layering: area, excluded points, selection, filled rectangles, connecting
// lines, data points, error bars. Changing it changes what covers what; the wide yellow selection,
// for instance, has to go under the curve to show as a border on both sides of it.
void ZTwoDimensionDataRender::DrawLinesPointsAndSymbols(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing, GetAntialiasedDrawing());
    const QColor effective = GetEffectiveColor();
    if (GetShowAreaUnderCurve() && !IsGreyedOut()) {
        // With a selection only the selected stretches are filled, otherwise the whole curve. The
        // selection lists are asked as well, because an increment may hold no selected run while
        // other rows of the curve are selected.
        if (!mSelectedRuns.isEmpty()) {
            for (const QVector<QLineF> &run : std::as_const(mSelectedRuns)) {
                if (run.isEmpty())
                    continue;
                // Lines in a run follow one another, so their start points plus the last end give
                // the outline: three lines make four points.
                QVector<QPointF> polygon;
                for (const QLineF &l : run)
                    polygon.append(l.p1());
                polygon.append(run.last().p2());
                CloseDrawAndClearAreaCurve(painter, polygon);
            }
        } else if (mBundle && mBundle->GetSelectionList(1).isEmpty() && mBundle->GetSelectionList(0).isEmpty()) {
            CloseDrawAndClearAreaCurve(painter, mPoints);
        }
    }
    if (GetShowDataPoints() && !mExcludedPoints.isEmpty())
        DrawExcludedDataPoints(painter, mExcludedPoints);
    if (!IsGreyedOut()) {
        QColor yellow(Qt::yellow);
        yellow.setAlpha(effective.alpha());
        // The highlight must stand out beyond what lies over it: a line of thickness 1 with data
        // points of size 5 gives a width of 10, and without data points 3.
        const double width =
            std::max(3.0 * GetLineThicknessSetting(), GetShowDataPoints() ? 2.0 * GetDataPointSize() : 0.0);
        painter.setPen(QPen(yellow, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(yellow);
        for (const QVector<QLineF> &run : std::as_const(mSelectedRuns))
            if (!run.isEmpty())
                painter.drawLines(run);
        painter.setBrush(Qt::NoBrush);
        DrawIsolatedSelectedDataPoints(painter, mIsolatedSelectedPoints);
    }
    if (GetFillDescenderOrRectangle() && !mFillRectangles.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(effective);
        painter.drawRects(mFillRectangles);
        painter.setBrush(Qt::NoBrush);
    }
    if (GetShowConnectingLines()) {
        QColor colour = effective;
        // Black replaces the curve's colour when the renderer is active or the strategy is 0. An
        // inactive renderer under strategy 1 with filled rectangles takes the inactive fill colour
        // instead, so its outlines match. In both cases the alpha of the effective colour is kept.
        if (GetUseBlackForConnectingLine()) {
            if (GetActive() || GetColorChoiceStrategy() == 0) {
                colour = QColor(0, 0, 0, effective.alpha());
            } else if (GetColorChoiceStrategy() == 1 && GetFillDescenderOrRectangle()) {
                colour = GetInactiveFillColor();
                colour.setAlpha(effective.alpha());
            }
        }
        const Qt::PenStyle style = GetUseSolidLine() ? Qt::SolidLine : Qt::PenStyle(GetLineStyle());
        QPen pen(colour, GetLineThicknessSetting(), style, Qt::FlatCap, Qt::BevelJoin);
        painter.setPen(pen);
        if (mDrawSegments && !mLineSegments.isEmpty())
            DrawChainedSegments(painter, mLineSegments);
        else if (mDrawPolyline && !mPoints.isEmpty())
            painter.drawPolyline(mPoints.constData(), mPoints.size());
        if (!mPath.isEmpty()) {
            if (GetConnectingLineStyle() == 6)
                pen.setColor(QColor(QStringLiteral("mediumvioletred")));
            painter.strokePath(mPath, pen);
        }
    }
    if (GetShowDataPoints() && !mPoints.isEmpty())
        DrawDataPoints(painter, mPoints, effective);
    const bool independentBars = mBundle && mBundle->GetErrorVisibility(0);
    const bool dependentBars = mBundle && mBundle->GetErrorVisibility(1);
    if (independentBars || dependentBars) {
        painter.setPen(CosmeticPen(effective, Qt::FlatCap));
        const int n = std::max(mDependentBars[0].size(), mIndependentBars[0].size());
        for (int i = 0; i < n; ++i)
            DrawAccuracyErrorBars(painter, i, independentBars, dependentBars);
    }
}

void ZTwoDimensionDataRender::DrawChainedSegments(QPainter &painter, const QVector<QLineF> &segments) {
    // Segments that continue one another go out as polylines: the raster engine strokes a polyline
    // far faster than as many lines drawn alone, and its joins close the gaps. But the antialiasing
    // rasteriser's cost for one polyline grows faster than its length where the curve crosses the
    // same pixel rows again and again: a dense noisy run, thousands of tall segments across the area,
    // took hundreds of milliseconds as one polyline and a few tens in short pieces. So a solid chain
    // is cut where a dense stretch crosses into the next band of PieceWidth columns: a segment less
    // than DenseStep wide whose predecessor stays within a column (several rows a column, or a run's
    // lowest and highest value in one). A rule of two segments alone: the cuts fall on the same
    // points however the curve is chunked into paints, and a curve of a point a column or sparser
    // is never cut. The next piece starts where the last one ended; only the join there is left out,
    // and the stretch's neighbouring strokes cover it (drawing the crossing segment in both pieces
    // instead darkens its antialiased edges, by more where a paint goes through an off-screen
    // image). A dashed chain stays whole: its pattern runs on.
    constexpr double PieceWidth = 4;
    constexpr double DenseStep = 1.5;
    constexpr double InColumn = 0.5;
    const bool cut = painter.pen().style() == Qt::SolidLine;
    // A chain takes at most two points a segment; written in place, without a check per point.
    const int room = 2 * segments.size();
    // The buffer grows but does not shrink, so repeated paints do not allocate again. It must have
    // its full size before the pointers below are taken, since a resize could move the data.
    if (mChain.size() < room)
        mChain.resize(room);
    QPointF *const first = mChain.data();
    QPointF *end = first; // past the current chain's last point
    QPointF *start = first;
    double previousStep = DenseStep;
    for (const QLineF &segment : segments) {
        // A new chain begins at the first segment or where a segment does not start at the last
        // point written. The finished chain is drawn first, and the new one is laid behind it in
        // the buffer. The step is set back so that the former chain cannot cause a cut in this
        // one.
        if (end == start || end[-1] != segment.p1()) {
            if (end - start > 1)
                painter.drawPolyline(start, int(end - start));
            start = end;
            *end++ = segment.p1();
            previousStep = DenseStep;
        }
        *end++ = segment.p2();
        const double step = std::abs(segment.dx());
        // With a previous step of 0.2, a segment from x 3.9 to 4.2 passes from band 0 to band 1
        // and ends the piece. Requiring more than two points keeps each cut piece at two segments
        // or more.
        if (cut && previousStep < InColumn && step < DenseStep && end - start > 2 &&
            std::floor(segment.x1() / PieceWidth) != std::floor(segment.x2() / PieceWidth)) {
            painter.drawPolyline(start, int(end - start));
            // The last point stays in the buffer as the first of the next piece, so the line goes
            // on from the same position.
            start = end - 1;
        }
        previousStep = step;
    }
    if (end - start > 1)
        painter.drawPolyline(start, int(end - start));
}

void ZTwoDimensionDataRender::CloseDrawAndClearAreaCurve(QPainter &painter, QVector<QPointF> &points) {
    if (points.isEmpty() || !mDependentAxis)
        return;
    const double zero = mDependentAxis->ValueToPixel(0.0);
    // The curve is closed down to the zero line by two extra points, below its last and first
    // point. They are added to the caller's vector and taken off again before returning; left in,
    // they would be drawn as data points and become part of the next outline.
    points.append(QPointF(points.last().x(), zero));
    points.append(QPointF(points.first().x(), zero));
    QColor fill = GetEffectiveColor();
    fill.setAlpha(32);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(points.constData(), points.size(), Qt::OddEvenFill);
    painter.setBrush(Qt::NoBrush);
    if (mAnchorSearchPending) {
        const QRectF box = QPolygonF(points).boundingRect();
        const double area = box.width() * box.height();
        if (area > mLargestArea) {
            mLargestArea = area;
            mLargestAreaRect = box;
            // The two closing points are left out of the count: 10 curve points plus 2 give index
            // 5, a point on the curve and not on the zero line.
            mLargestAreaMiddle = points[(points.size() - 2) / 2];
        }
    }
    points.removeLast();
    points.removeLast();
}

void ZTwoDimensionDataRender::DrawExcludedDataPoints(QPainter &painter, QVector<QPointF> &points) {
    // The point itself appears in the inactive colour, and the diagonal cross is then drawn over
    // it.
    if (GetShowDataPoints())
        DrawDataPoints(painter, points, GetInactiveColor());
    QColor colour = IsGreyedOut() ? GetEffectiveColor() : QColor(Qt::black);
    if (GetApplyMasterOpacity())
        colour.setAlpha(int(std::clamp(GetMasterOpacity(), 0.0, 255.0)));
    painter.setPen(CosmeticPen(colour, Qt::SquareCap));
    const double s = GetDataPointSize();
    QVector<QLineF> marks;
    marks.reserve(points.size() * 2);
    for (const QPointF &p : std::as_const(points)) {
        marks.append(QLineF(p.x() - s, p.y() - s, p.x() + s, p.y() + s));
        marks.append(QLineF(p.x() + s, p.y() - s, p.x() - s, p.y() + s));
    }
    painter.drawLines(marks);
}

void ZTwoDimensionDataRender::DrawIsolatedSelectedDataPoints(QPainter &painter, QVector<QPointF> &points) {
    if (points.isEmpty())
        return;
    const double a =
        std::max(4.0 * GetLineThicknessSetting(), GetShowDataPoints() ? 2.0 * GetDataPointSize() : 0.0);
    painter.setPen(QPen(QColor(Qt::yellow), a, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The line is as long as it is thick and the square caps add half the thickness at each end,
    // so a thickness of 10 makes a bar 20 wide and 10 high, centred on the point.
    for (const QPointF &p : std::as_const(points))
        painter.drawLine(QLineF(p.x() - a / 2, p.y(), p.x() + a / 2, p.y()));
}

void ZTwoDimensionDataRender::DrawDataPoints(QPainter &painter, QVector<QPointF> &points, QColor colour) {
    painter.setPen(CosmeticPen(colour, Qt::SquareCap));
    // 0 draws filled circles, 1 outlined circles and 2 crosses; any other value draws no marks.
    switch (GetDataPointAppearance()) {
    case 0:
        painter.setBrush(colour);
        DrawAllDataPointsAsCircles(painter, points);
        painter.setBrush(Qt::NoBrush);
        break;
    case 1:
        painter.setBrush(Qt::NoBrush);
        DrawAllDataPointsAsCircles(painter, points);
        break;
    case 2:
        DrawAllDataPointsAsIntersectingLines(painter, points);
        break;
    default:
        break;
    }
}

void ZTwoDimensionDataRender::DrawAllDataPointsAsCircles(QPainter &painter, QVector<QPointF> &points) {
    const int s = GetDataPointSize();
    if (s <= 0)
        return;
    for (const QPointF &p : std::as_const(points)) {
        // Each edge is rounded on its own, and 1 is taken off because a QRect made from two
        // corners includes both. At x = 10 with size 5 the edges 7.5 and 12.5 give pixels 8 to 12,
        // five columns.
        const int left = qRound(p.x() - s / 2.0), top = qRound(p.y() - s / 2.0);
        const int right = qRound(p.x() - s / 2.0 + s) - 1, bottom = qRound(p.y() - s / 2.0 + s) - 1;
        painter.drawEllipse(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
}

void ZTwoDimensionDataRender::DrawAllDataPointsAsIntersectingLines(QPainter &painter, QVector<QPointF> &points) {
    const double s = GetDataPointSize();
    QVector<QLineF> lines;
    lines.reserve(points.size() * 2);
    for (const QPointF &p : std::as_const(points)) {
        // The arms reach the full size to each side, so a cross is twice as wide as a circle of
        // the same setting.
        lines.append(QLineF(p.x() - s, p.y(), p.x() + s, p.y()));
        lines.append(QLineF(p.x(), p.y() - s, p.x(), p.y() + s));
    }
    painter.drawLines(lines);
}

void ZTwoDimensionDataRender::DrawSingleDataPoint(QPainter &painter, QPointF &p, int size, bool plus) {
    if (plus) {
        painter.drawLine(QLineF(p.x() - size, p.y(), p.x() + size, p.y()));
        painter.drawLine(QLineF(p.x(), p.y() - size, p.x(), p.y() + size));
    } else if (size > 0) {
        // The half size is an integer division: size 5 at x = 10 gives pixels 8 to 12, with the
        // point in the middle. Pen and brush are those the caller has set.
        const int left = qRound(p.x() - size / 2), top = qRound(p.y() - size / 2);
        painter.drawEllipse(QRect(QPoint(left, top), QPoint(left + size - 1, top + size - 1)));
    }
}

void ZTwoDimensionDataRender::DrawDataSymbols(QPainter &painter) {
    if (!GetShowDataSymbol() || !mBundle || mFirstIndex < 0 || mLastIndex < 0 || mNextIndex < 0)
        return;
    // The symbol in the colour the curve has now, not the one it was first made with.
    ZDataSymbol symbol = GetDataSymbol().GetSymbol();
    symbol.SetColor(ZColor(GetEffectiveColor().rgba()));
    // Building the symbol image is costly, so it is kept and made again only when the colour or
    // shape differs or there is no SVG data yet.
    if (mSymbolInEffectiveColour.GetSymbol().GetColor() != symbol.GetColor() ||
        mSymbolInEffectiveColour.GetSymbol().GetShape() != symbol.GetShape() ||
        mSymbolInEffectiveColour.GetSvgData().isEmpty()) {
        mSymbolInEffectiveColour = ZDataSymbolRenderer(symbol);
        mSymbolInEffectiveColour.SetSymbolSize(GetDataSymbolSize());
        mSymbolInEffectiveColour.CreateImage();
    }
    QSvgRenderer *svg = mSymbolInEffectiveColour.GetSvgRenderer();
    if (!svg)
        return;
    // The symbols are spread over the rows drawn so far: from row 0 with mNextIndex at 100, the
    // step is 101 / 5 = 20. With few rows the step is held at 1, since 0 would keep the loop from
    // ending. The spacing changes as the curve grows, so the positions are worked out in each
    // paint.
    const qint64 step = std::max<qint64>(1, (mNextIndex - mFirstIndex + 1) / 5);
    const double side = GetDataSymbolSize();
    for (qint64 index = mFirstIndex + step; index <= mNextIndex; index += step) {
        ZDataValue x, y;
        if (mBundle->GetDataPoint(unsigned(index), x, y) != ZData::DataError::NoError)
            continue;
        if (x.HasAttributes(ExcludedAttribute) || y.HasAttributes(ExcludedAttribute))
            continue;
        QPointF pixel;
        if (!ComputeEffectivePixelLocation(x, y, pixel))
            continue;
        svg->render(&painter, QRectF(pixel.x() - side / 2, pixel.y() - side / 2, side, side));
    }
}

void ZTwoDimensionDataRender::DrawHighlightElement(QPainter &painter) {
    if (mHighlightMode == 0)
        return;
    ZDataSymbol symbol = GetDataSymbol().GetSymbol();
    symbol.SetColor(ZColor(GetBaseColor().rgba()));
    ZDataSymbolRenderer renderer(symbol);
    renderer.CreateImage();
    painter.setOpacity(1.0);
    // Mode 1 puts the symbol, 15 units wide, over the highlighted pixel. Modes 2 and 3 draw a line
    // from the pointer to the pixel and a circle of size 5 there.
    if (mHighlightMode == 1) {
        if (QSvgRenderer *svg = renderer.GetSvgRenderer())
            svg->render(&painter, QRectF(mHighlightPixel.x() - 7.5, mHighlightPixel.y() - 7.5, 15, 15));
    } else if (mHighlightMode == 2 || mHighlightMode == 3) {
        painter.drawLine(QLineF(mHighlightPointer, mHighlightPixel));
        QPointF point = mHighlightPixel;
        DrawSingleDataPoint(painter, point, 5, false);
    }
}

void ZTwoDimensionDataRender::DrawHeadOfLiveData(QPainter &painter) {
    if (!GetShowHeadOfDataWhenRecording() || !mBundle ||
        !(mBundle->IsActivelyCollectingData() || mBundle->IsActivelyReplayingData()))
        return;
    const qint64 n = mBundle->GetAlignedDataSize();
    QColor colour(QStringLiteral("darkorange"));
    double alpha = 255.0;
    // Walks back from the newest row over at most 21 rows, each fainter than the one after it. The
    // step is 255 / 21, so the oldest still has an alpha of about 12. A row that cannot be drawn
    // uses up its step too, so the fading follows the row's age.
    for (qint64 i = n - 1; i >= std::max<qint64>(0, n - 21); --i) {
        ZDataValue x, y;
        QPointF pixel;
        if (mBundle->GetDataPoint(unsigned(i), x, y) == ZData::DataError::NoError &&
            ComputeEffectivePixelLocation(x, y, pixel)) {
            colour.setAlphaF(alpha / 255.0);
            painter.setPen(CosmeticPen(colour, Qt::SquareCap));
            painter.setBrush(colour);
            DrawSingleDataPoint(painter, pixel, GetDataPointSize(), false);
        }
        alpha = std::max(0.0, alpha - 12.142857142857142);
    }
    painter.setBrush(Qt::NoBrush);
}

// ---- a dense run drawn again from its summary ----

bool ZTwoDimensionDataRender::CanDrawFromSummary() const {
    // A block keeps only its first, lowest, highest and last values, which is enough for a plain
    // straight connecting line. Marks, the area, a path and error bars need the points themselves,
    // so any of them turns the summary off.
    return mBundle && mIndependentAxis && mDependentAxis && GetShowConnectingLines() &&
           GetConnectingLineStyle() == 0 && !GetShowDataPoints() && !GetShowAreaUnderCurve() && !mBuildPath &&
           !mBundle->GetErrorVisibility(0) && !mBundle->GetErrorVisibility(1);
}

bool ZTwoDimensionDataRender::AddSummaryPoint(const QPointF &value) {
    const QPointF c(mIndependentAxis->ValueToPixel(value.x()), mDependentAxis->ValueToPixel(value.y()));
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()))
        return false;
    // This is the same culling as for single rows, so a summarised stretch joins the rows before
    // and after it by the same rule. The result says whether a point was added, and the caller
    // sums it up to count the culled rows.
    if (mHasPrevious && std::abs(c.x() - mPreviousPixel.x()) + std::abs(c.y() - mPreviousPixel.y()) <= mPixelTolerance)
        return false;
    AddPixelLocationToRenderedVectors(c, false);
    return true;
}

void ZTwoDimensionDataRender::DrawSummarisedBlocks() {
    constexpr qint64 rowsPerBlock = ZRunSummary::RowsPerBlock;
    const auto usable = [this](qint64 start) -> const ZRunSummary::Block * {
        // A block reaching past the window would draw rows beyond its end, so it is left to the
        // reading of single rows.
        if (start + rowsPerBlock - 1 > mLastIndex)
            return nullptr;
        const ZRunSummary::Block *block = mRunSummary.GetBlockAt(unsigned(start));
        return block && block->plain ? block : nullptr;
    };
    const auto pixels = [this](const ZRunSummary::Block &block, double &left, double &right) {
        left = mIndependentAxis->ValueToPixel(block.xMinimum);
        right = mIndependentAxis->ValueToPixel(block.xMaximum);
        // On an axis that runs backwards the smaller value lies further right, so the two pixels
        // are put in order.
        if (left > right)
            std::swap(left, right);
    };
    // Blocks start at multiples of their size, so an index within a block cannot use the summary.
    // Each round handles one group, and the first block that does not qualify ends the work, with
    // mNextIndex at its first row for paint to read from.
    while (mNextIndex >= 0 && mNextIndex % rowsPerBlock == 0) {
        const ZRunSummary::Block *block = usable(mNextIndex);
        if (!block)
            return;
        double left = 0, right = 0;
        pixels(*block, left, right);
        // A block wider than a pixel needs its rows.
        if (!(right - left < 1.0))
            return;
        ZRunSummary::Block group = *block;
        // Order of the extremes: the block they came from, then their order within it.
        qint64 lowRank = group.lowBeforeHigh ? 0 : 1, highRank = group.lowBeforeHigh ? 1 : 0;
        qint64 rows = rowsPerBlock;
        // Blocks join the group while it stays within the first block's pixel column: while each
        // lies within it (a first block across two columns takes none).
        const double column = std::floor(left);
        const bool oneColumn = std::floor(right) == column;
        for (const ZRunSummary::Block *more = oneColumn ? usable(mNextIndex + rows) : nullptr; more;
             more = usable(mNextIndex + rows)) {
            double l = 0, r = 0;
            pixels(*more, l, r);
            if (!(l >= column && r < column + 1))
                break;
            // Two ranks are set aside for each block: the first uses 0 and 1, the second 2 and 3.
            // If the low stays from the first block and a new high comes from the second, the high
            // ranks later and is drawn after the low.
            const qint64 base = 2 * (rows / rowsPerBlock);
            if (more->low.y() < group.low.y()) {
                group.low = more->low;
                lowRank = base + (more->lowBeforeHigh ? 0 : 1);
            }
            if (more->high.y() > group.high.y()) {
                group.high = more->high;
                highRank = base + (more->lowBeforeHigh ? 1 : 0);
            }
            group.last = more->last;
            rows += rowsPerBlock;
        }
        // The group enters at its first value, visits the extremes in the order they occurred and
        // leaves at its last, so it joins its neighbours where the rows would. Points that fall
        // together are dropped by the culling.
        int drawn = AddSummaryPoint(group.first);
        drawn += AddSummaryPoint(lowRank <= highRank ? group.low : group.high);
        drawn += AddSummaryPoint(lowRank <= highRank ? group.high : group.low);
        drawn += AddSummaryPoint(group.last);
        // Rows not drawn count as culled, as in row by row drawing, because paint uses that count
        // in judging its speed: 200 rows drawn with 3 points add 197.
        mCulledPoints += rows - drawn;
        mNextIndex += rows;
    }
}
