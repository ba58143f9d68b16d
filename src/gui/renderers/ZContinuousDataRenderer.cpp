/*
 * Draws a curve by evaluating a data bundle at positions stepped along the independent axis and
 * joining the results with straight segments. The work is spread over repaints: StartRedrawTimer
 * begins a pass, each timer tick asks for a repaint, and paint fetches a batch of points, adds
 * their segments and draws what has been gathered so far. When GetNextDataPoint has no more
 * points, paint stops the timer. The step between samples adapts to the distance in pixels between
 * neighbouring points. Changed bundle data starts a new pass.
 */
#include "gui/renderers/ZContinuousDataRenderer.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"

#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {
using Self = ZContinuousDataRenderer;
using BundleRef = ZData::IDataBundle;
template <class Args> using Delegate = ZTwoArgDelegate<Self, Self, BundleRef &, Args &>;
} // namespace

qint64 ZContinuousDataRenderer::sCountOfRenderers = 0;

// Infinity passes this test, since just NaN is refused among the numbers; GetNextDataPoint
// replaces it with a finite value before paint sees it.
bool ZContinuousDataRenderer::IsUsable(const ZDataValue &value) {
    const unsigned kind = value.GetKind();
    return !std::isnan(value.GetNumber()) && kind != 0 && kind != 3 && value.GetFlags() < (1u << 28);
}

ZContinuousDataRenderer::ZContinuousDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                 ITwoDimensionDataRendererOwner *owner, ZPlotArea *plotArea,
                                                 ZLinearAxis *dependentAxis)
    : QGraphicsWidget(parent)
    , mOwner(owner) {
    // Numbers start at 0, and the destructor does not lower the counter, so a later renderer does
    // not get the number of a destroyed one.
    mRendererNumber = sCountOfRenderers++;
    SetControllingDependentAxis(dependentAxis);
    SetPlotArea(plotArea);
    setFocusPolicy(Qt::NoFocus);
    SetAntialiasedDrawing(true);
    SetLineThicknessSetting(1);
    mBundle = bundle;
    AddBundleEvents();
    // Comes last because beginning a pass takes its step and range from the independent axis,
    // which SetPlotArea has set.
    StartRedrawTimer();
}

// The axes and the bundle hold references back to this object, so it must leave their lists before
// it goes; otherwise they would call a destroyed renderer.
ZContinuousDataRenderer::~ZContinuousDataRenderer() {
    KillRedrawTimer();
    RemoveBundleEvents();
    mBundle = nullptr;
    if (mIndependentAxis)
        mIndependentAxis->RemoveLinearAxisCustomer(this);
    if (mDependentAxis)
        mDependentAxis->RemoveLinearAxisCustomer(this);
    mIndependentAxis = mDependentAxis = nullptr;
}

void ZContinuousDataRenderer::SetControllingDependentAxis(ZLinearAxis *axis) {
    if (mDependentAxis)
        mDependentAxis->RemoveLinearAxisCustomer(this);
    mDependentAxis = axis;
    if (mDependentAxis)
        mDependentAxis->AddLinearAxisCustomer(this);
}

void ZContinuousDataRenderer::SetControllingIndependentAxis(ZLinearAxis *axis) {
    if (mIndependentAxis)
        mIndependentAxis->RemoveLinearAxisCustomer(this);
    mIndependentAxis = axis;
    if (mIndependentAxis)
        mIndependentAxis->AddLinearAxisCustomer(this);
}

void ZContinuousDataRenderer::SetPlotArea(ZPlotArea *plotArea) {
    // A null plot area changes nothing: parent, plot area and axis stay as they are.
    if (!plotArea)
        return;
    // An item's visibility depends on its parent, so it is read before the change of parent and
    // set again afterwards.
    const bool visible = isVisible();
    setParentItem(plotArea->GetDataArea());
    mPlotArea = plotArea;
    SetControllingIndependentAxis(plotArea->GetIndependentAxis());
    setVisible(visible);
}

void ZContinuousDataRenderer::SetDataBeingDisplayed(ZData::IDataBundle2D *bundle) {
    // Must run while mBundle still points to the old bundle. Giving the same bundle again leaves
    // one set of subscriptions, not two.
    RemoveBundleEvents();
    mBundle = bundle;
    AddBundleEvents();
}

void ZContinuousDataRenderer::AddBundleEvents() {
    if (!mBundle)
        return;
    BundleRef &b = *mBundle;
    b.BundleDeleted.AddDelegate(Delegate<ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnBundleDeleted));
    b.BundleDataChanged.AddDelegate(Delegate<ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    b.InputDataSetDeleted.AddDelegate(Delegate<ZData::ZInputDataSetDeletedEventArgs>(this, &Self::OnInputDataSetDeleted));
    b.InputDataSetRecovered.AddDelegate(
        Delegate<ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetRecovered));
}

// Removal passes newly built delegates with the same object and method, so this list has to stay
// in step with the one in AddBundleEvents.
void ZContinuousDataRenderer::RemoveBundleEvents() {
    if (!mBundle)
        return;
    BundleRef &b = *mBundle;
    b.BundleDeleted.RemoveDelegate(Delegate<ZData::ZDataBundleDeletedEventArgs>(this, &Self::OnBundleDeleted));
    b.BundleDataChanged.RemoveDelegate(
        Delegate<ZData::ZBundleDataChangedEventArgs>(this, &Self::OnBundleDataChanged));
    b.InputDataSetDeleted.RemoveDelegate(
        Delegate<ZData::ZInputDataSetDeletedEventArgs>(this, &Self::OnInputDataSetDeleted));
    b.InputDataSetRecovered.RemoveDelegate(
        Delegate<ZData::ZInputDataSetChangedEventArgs>(this, &Self::OnInputDataSetRecovered));
}

void ZContinuousDataRenderer::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    mBundle = nullptr; // going: nothing to unsubscribe from
}

void ZContinuousDataRenderer::OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) {
    StartRedrawTimer();
}

void ZContinuousDataRenderer::OnInputDataSetDeleted(ZData::IDataBundle &, ZData::ZInputDataSetDeletedEventArgs &) {
    // The renderer is hidden but keeps its bundle and subscriptions, because the recovery event
    // arrives through them.
    SetShowRenderer(false);
}

void ZContinuousDataRenderer::OnInputDataSetRecovered(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &) {
    SetShowRenderer(true);
}

// Clearing the pointer keeps the destructor and the setters from calling an axis that is gone.
// Both pointers are tested, since one axis may fill both roles. Without either axis, paint returns
// at once.
void ZContinuousDataRenderer::AxisBeingDestroyed(const ZLinearAxis &axis) {
    if (mIndependentAxis == &axis)
        mIndependentAxis = nullptr;
    if (mDependentAxis == &axis)
        mDependentAxis = nullptr;
}

void ZContinuousDataRenderer::StartRedrawTimer() {
    // -1 means that no timer runs. A running timer is kept, and just the pass starts again from
    // the left end.
    if (mRedrawTimerID == -1)
        mRedrawTimerID = startTimer(mTimerInterval, Qt::CoarseTimer);
    BeginGetNextDataPoint();
}

void ZContinuousDataRenderer::KillRedrawTimer() {
    if (mRedrawTimerID != -1)
        killTimer(mRedrawTimerID);
    mRedrawTimerID = -1;
}

// Drops the gathered segments and sets the range for a new pass. The base step is half a pixel in
// axis units, and the range reaches one step past both ends so that the curve runs up to the
// edges: for an axis from 0 to 100 with 0.2 per pixel, the step is 0.1 and x runs from -0.1 to
// 100.1.
void ZContinuousDataRenderer::BeginGetNextDataPoint() {
    mHasPrevious = false;
    mLineSegments.resize(0);
    mBaseStep = mCurrentStep = mIndependentAxis ? mIndependentAxis->PixelChangeToValueChange(1) * 0.5 : 0.0;
    if (mIndependentAxis && std::isfinite(mBaseStep) && mBaseStep > 0.0) {
        mNextX = mIndependentAxis->GetUnitMinimum() - mBaseStep;
        mEndX = mIndependentAxis->GetUnitMaximum() + mBaseStep;
    } else {
        // A zero-width axis or no axis: a step of 0 would never reach the end, so the pass is over.
        mNextX = 1.0;
        mEndX = 0.0;
    }
    mLastPoint = QPointF(-666.6, -777.7);
    mStarted = false;
    update();
}

ZData::DataError::Enum ZContinuousDataRenderer::Evaluate(double x, ZDataValue &y) {
    ++mEvaluations;
    // Reset first, so that a failed evaluation cannot leave the previous point's value in y.
    y = ZDataValue();
    // The offset moves the curve along the axis: with an offset of 2, the value drawn at x = 5 is
    // the bundle's value at 3. The caller must have checked mBundle.
    return mBundle->EvaluateAt(ZDataValue(x - GetOffsetX()), y);
}

// Needs both axes, which its callers check. Kind 3 is mapped as NaN whatever number it holds.
QPointF ZContinuousDataRenderer::ToPixel(double x, const ZDataValue &y) const {
    const double value = y.GetKind() == 3 ? std::nan("") : y.GetNumber();
    return QPointF(mIndependentAxis->ValueToPixel(x), mDependentAxis->ValueToPixel(value));
}

// Returns 1 with a sample in x and y, or 2 when the pass is over or the bundle or an axis is
// absent. A sample can be unusable and still give 1, so the caller has to test y itself.
int ZContinuousDataRenderer::GetNextDataPoint(ZDataValue &x, ZDataValue &y) {
    int result = 2;
    // A NaN position compares false with mEndX and would keep the pass going, hence the separate
    // test.
    if (mBundle && mIndependentAxis && mDependentAxis && !(mNextX > mEndX) && !std::isnan(mNextX)) {
        double at = mNextX;
        ZData::DataError::Enum error = Evaluate(at, y);
        QPointF p(0.0, 0.0);
        if (IsUsable(y)) {
            p = ToPixel(at, y);
            if (!mStarted) {
                mStarted = true;
            } else {
                const QRectF bounds(0.0, 0.0, size().width(), size().height());
                auto distance = [this](QPointF point) {
                    const QPointF d = point - mLastPoint;
                    return std::fabs(d.x()) + std::fabs(d.y());
                };
                double m = distance(p);
                int changes = 0;
                Q_UNUSED(error)
                if (m > TargetPixelSpacing) {
                    // Too far from the last point: halve the step and try again from the last x.
                    // With a step of 0.1 the tries lie 0.05, then 0.025 after it. The limit on
                    // changes ends the search at a jump, where no step is small enough, and a
                    // point outside the widget is not worth refining.
                    while (changes < MaximumStepChanges && bounds.contains(p) && m > TargetPixelSpacing) {
                        ++changes;
                        mCurrentStep /= 2.0;
                        at = mLastX + mCurrentStep;
                        if (Evaluate(at, y) != ZData::DataError::NoError)
                            break;
                        p = ToPixel(at, y);
                        m = distance(p);
                    }
                } else {
                    // Too close: double the step, but not beyond the base step, so that a step
                    // made small by a steep stretch grows back where the curve is flat.
                    while (changes < MaximumStepChanges && bounds.contains(p) && m < TargetPixelSpacing &&
                           mCurrentStep < mBaseStep) {
                        ++changes;
                        mCurrentStep = std::min(mCurrentStep * 2.0, mBaseStep);
                        at = mLastX + mCurrentStep;
                        if (Evaluate(at, y) != ZData::DataError::NoError)
                            break;
                        p = ToPixel(at, y);
                        m = distance(p);
                    }
                }
            }
        }
        mLastPoint = p;
        // The next sample follows the point actually placed, so a refined step is kept.
        mLastX = at;
        mNextX = at + mCurrentStep;
        x = ZDataValue(at);
        result = 1;
    }
    if (mDependentAxis && std::isinf(y.GetNumber())) {
        const double top = mDependentAxis->GetUnitMaximum();
        const double bottom = mDependentAxis->GetUnitMinimum();
        const unsigned flags = y.GetFlags();
        // Puts an infinite value at a finite place so that it can be drawn: on an axis from -10 to
        // 50, plus infinity becomes 100 and minus infinity -60. The flags are copied over because
        // the value is built anew.
        y = ZDataValue(y.GetNumber() > 0 ? top + std::fabs(top) : bottom - std::fabs(top));
        y.SetFlags(flags);
    }
    return result;
}

// Accepts whatever pair of x values paint offers, so no segment is dropped here.
bool ZContinuousDataRenderer::IsSegmentValid(double, double) {
    return true;
}

void ZContinuousDataRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    if (!mIndependentAxis || !mDependentAxis)
        return;
    const QColor colour = GetEffectiveColor();
    QPen pen(QBrush(colour), GetLineThicknessSetting(), Qt::PenStyle(GetLineStyle()), Qt::FlatCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->setBrush(QBrush(colour));
    if (mPointsPerPaint != 0) {
        double previousX = 0.0;
        for (unsigned i = 0; i < mPointsPerPaint; ++i) {
            ZDataValue x, y;
            if (GetNextDataPoint(x, y) != 1) {
                // The pass is complete, so the ticks stop; later repaints draw the stored
                // segments.
                KillRedrawTimer();
                break;
            }
            if (IsUsable(x) && IsUsable(y)) {
                mCurrentPoint = ToPixel(x.GetNumber(), y);
                if (mHasPrevious && IsSegmentValid(previousX, x.GetNumber()))
                    mLineSegments.append(QLineF(mPreviousPoint, mCurrentPoint));
                mPreviousPoint = mCurrentPoint;
                mHasPrevious = true;
            }
            previousX = x.GetKind() == 3 ? std::nan("") : x.GetNumber();
        }
    }
    painter->setRenderHint(QPainter::Antialiasing, GetAntialiasedDrawing());
    // A repaint starts from an empty surface, so the whole list is drawn each time, not just the
    // new segments.
    painter->drawLines(mLineSegments);
}

void ZContinuousDataRenderer::timerEvent(QTimerEvent *event) {
    // Just asks for a repaint; the next batch of points is computed in paint.
    if (event->timerId() == mRedrawTimerID)
        update();
    else
        QGraphicsWidget::timerEvent(event);
}

void ZContinuousDataRenderer::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // Five points per pixel of width, but not below the minimum: a width of 300 allows 1500 points
    // per repaint.
    mPointsPerPaint = std::max(MinimumPointsPerPaint, static_cast<unsigned>(size().width() * 5.0));
}

void ZContinuousDataRenderer::showEvent(QShowEvent *event) {
    QGraphicsWidget::showEvent(event);
    update();
}

void ZContinuousDataRenderer::hideEvent(QHideEvent *event) {
    QGraphicsWidget::hideEvent(event);
    update();
}
