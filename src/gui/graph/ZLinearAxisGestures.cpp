// The pointer, wheel and key gestures of ZLinearAxis: each gesture that changes the range is
// recorded as one UndoLinearAxisChange, pushed when the gesture ends.
#include "gui/graph/ZLinearAxis.h"

#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/foundation/ZUndoStack.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>

#include <cmath>

// The width is tested as well as the ends, because two finite ends can still overflow when
// subtracted, as -1.7e308 and 1.7e308 do.
static bool IsStretchedRangeUsable(double minimum, double maximum) {
    // Formulas near a zero divisor give infinities or ends that cross; the drag keeps the last good range.
    return std::isfinite(minimum) && std::isfinite(maximum) && std::isfinite(maximum - minimum) && minimum < maximum;
}

// Freezes what the coming drag is measured against: the value under the pointer, the pixel of zero
// and the range at the press. ScaleAxisRuler computes from these and not from the previous move,
// so rounding does not pile up. The zone picks what stays put: 1 holds the minimum of a range at
// or above zero, 2 the maximum of one at or below zero, 3 and 4 the pixel of zero when the range
// spans it, and 0 (a NaN end) leaves both ends alone.
void ZLinearAxis::InitializeDragOrScaleOperations(const QPointF &point) {
    mLastMousePoint = point;
    mOriginPixelAtPress = ValueToPixel(0);
    mValueAtPress = PixelToValue(mHorizontal ? point.x() : point.y());
    const double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
    if (std::isnan(minimum) || std::isnan(maximum))
        mDragZone = 0;
    else if (minimum >= 0)
        mDragZone = 1;
    else if (maximum <= 0)
        mDragZone = 2;
    else
        mDragZone = mValueAtPress >= 0 ? 3 : 4;
    mScaleAtPress = mUnitToPixelScale;
    mPressSnapshot = mScaleValues.GetState();
    // A change still pending is refreshed and kept; allocating a second one here would leak the
    // first.
    if (mPendingChange)
        mPendingChange->UpdateUndo();
    else
        mPendingChange = new UndoLinearAxisChange(this, !mScalingInProgress, false);
}

// Stretches the ruler so that the value pressed on follows the pointer or, with locked division
// settings, changes only the tick step. True means the move was taken, not that the range differs:
// when both ends are refused further down, the old range stays and the result is still true.
bool ZLinearAxis::ScaleAxisRuler(const QPointF &point, bool notify) {
    if (GetScalingLocked() || !rect().contains(point))
        return false;
    // Cut to whole pixels. A smaller move returns before mLastMousePoint is updated, so slow
    // movement adds up until it counts.
    const int d = static_cast<int>(mHorizontal ? point.x() - mLastMousePoint.x() : point.y() - mLastMousePoint.y());
    if (d == 0 || mUnitToPixelScale == 0)
        return false;
    if (GetLockDivisionSettings()) {
        // The sign turns for a vertical axis because y grows downwards. With 2 pixels per unit and
        // a major size of 10 the threshold is 3 units, so 6 pixels of travel change the step once;
        // a shorter move leaves mLastMousePoint alone and keeps adding up.
        const double u = (mHorizontal ? d : -d) / mUnitToPixelScale;
        const double step = 0.3 * mScaleValues.GetMajorDivisionSize();
        if (u >= step)
            mScaleValues.UsePreviousTickSettings();
        else if (u <= -step)
            mScaleValues.UseNextTickSettings();
        else
            return false;
    } else {
        const double c = mHorizontal ? point.x() : point.y();
        const double o = mOriginPixelAtPress, v = mValueAtPress;
        const double m0 = mPressSnapshot.minimumUnitValue, M0 = mPressSnapshot.maximumUnitValue;
        const QRectF &r = mRuler;
        // With the pointer on the pixel of zero, the formulas for a range spanning zero would
        // divide by a zero p.
        if (c == o) {
            ComputeRuler();
            UpdateUnitToPixelScale();
            UpdateScaleValueDisplayPrecision();
            return false;
        }
        double minimum = mScaleValues.GetMinimum(), maximum = mScaleValues.GetMaximum();
        if (mHorizontal) {
            switch (mDragZone) {
            // The minimum stays at the left edge. On a ruler from pixel 0 to 100 showing 0 to 100,
            // pressing at 50 and dragging to 80 gives 80 / 50 = 1.6 pixels per unit, so the
            // maximum becomes 100 / 1.6 = 62.5.
            case 1:
                if (!(c > o))
                    return false;
                if (c != r.x() && v != m0)
                    maximum = m0 + r.width() / ((c - r.x()) / (v - m0));
                break;
            // The mirror image: the maximum stays at the right edge and the minimum is solved for.
            case 2:
                if (!(c < o))
                    return false;
                if (c != r.x() + r.width() && v != M0)
                    minimum = M0 - r.width() / ((r.x() + r.width() - c) / (M0 - v));
                break;
            case 3:
            case 4: {
                if (mDragZone == 3 ? !(c > o) : !(c < o))
                    return false;
                // Pixels per unit, measured from the fixed pixel of zero. With -100 to 100 on 200
                // pixels and zero at 100, dragging the value 50 from pixel 150 to 175 gives 75 /
                // 50 = 1.5, hence about -66.7 to 66.7. A press exactly on zero makes p infinite
                // and both ends zero, which the usability test below refuses.
                const double p = (c - o) / v;
                maximum = (r.x() + r.width() - o) / p;
                minimum = (r.x() - o) / p;
                break;
            }
            default:
                break;
            }
        } else {
            switch (mDragZone) {
            // The vertical ruler has its minimum at the bottom edge, so distances are taken
            // upwards from there. A pointer exactly on that edge yields an infinite maximum, which
            // is refused below.
            case 1:
                if (!(c < o))
                    return false;
                if (v != m0)
                    maximum = m0 + r.height() / ((r.y() + r.height() - c) / (v - m0));
                break;
            case 2:
                if (!(c > o))
                    return false;
                if (v != M0)
                    minimum = M0 - r.height() / ((c - r.y()) / (M0 - v));
                break;
            case 3:
            case 4: {
                if (mDragZone == 3 ? !(c < o) : !(c > o))
                    return false;
                const double p = (o - c) / v;
                maximum = (o - r.y()) / p;
                minimum = (o - r.y() - r.height()) / p;
                break;
            }
            default:
                break;
            }
        }
        if (!IsStretchedRangeUsable(minimum, maximum))
            return false;
        // One permitted end is enough to go on. The ends are tested again after the clamp, and if
        // they are then equal or crossed the old range stays.
        if (AllowMinimumUnitValueChange(minimum) || AllowMaximumUnitValueChange(maximum)) {
            ClampToAllowableRange(minimum, maximum);
            if (IsStretchedRangeUsable(minimum, maximum))
                mScaleValues.SetUnitMinimumAndMaximumValues(minimum, maximum);
        }
        ComputeRuler();
    }
    UpdateUnitToPixelScale();
    UpdateScaleValueDisplayPrecision();
    mLastMousePoint = point;
    // Customers are told last, so that those who read the axis back find the new range and scale.
    if (notify)
        NotifyCustomers(ScalingChanged, true);
    return true;
}

bool ZLinearAxis::TranslateAxisRulerPixelSpace(const QPointF &point, bool notify) {
    const double d = mHorizontal ? point.x() - mLastMousePoint.x() : point.y() - mLastMousePoint.y();
    if (d == 0)
        return false;
    // A refused move leaves mLastMousePoint where it was, so its distance is still counted in the
    // next event.
    if (!TranslateAxisRulerPixelSpace(d, notify))
        return false;
    mLastMousePoint = point;
    return true;
}

// A change already pending keeps the merge setting it was created with; the argument counts only
// for a new one.
bool ZLinearAxis::PreparePendingChange(bool mergeable) {
    if (mPendingChange)
        return mPendingChange->UpdateUndo();
    mPendingChange = new UndoLinearAxisChange(this, !mScalingInProgress, mergeable);
    return true;
}

// Ends the ownership of the pending change: it goes to the stack or is deleted. The member is
// cleared first, so code run by the push finds no pending change to reuse.
void ZLinearAxis::PushPendingChange() {
    UndoLinearAxisChange *change = mPendingChange;
    mPendingChange = nullptr;
    if (!change)
        return;
    // A gesture that changed nothing leaves no step that undoes nothing.
    ZUndoStack *stack = ZUndoStack::Instance();
    if (change->UpdateRedo() && stack)
        stack->Push(change);
    else
        delete change;
}

void ZLinearAxis::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    if ((mOwner && mOwner->GetAxisRearrangementMode() != 0) || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    mLastMousePoint = event->pos();
    // Must be set before InitializeDragOrScaleOperations, which passes its negation to the new
    // undo change.
    mScalingInProgress = true;
    mInteraction = true;
    InitializeDragOrScaleOperations(event->pos());
    event->accept();
}

void ZLinearAxis::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    event->ignore();
    if (mOwner && mOwner->GetAxisRearrangementMode() != 0)
        return;
    const QPointF point = event->pos();
    if (event->buttons() & Qt::LeftButton) {
        if (mScalingInProgress) {
            // The common lock on all scales is released before the stretch once some axis has its
            // own scaling locked.
            if (point.y() != mLastMousePoint.y() && mPlotArea && mPlotArea->GetLockAllAxisScales() &&
                mPlotArea->AnyAxisHasScalingLocked())
                mPlotArea->SetLockAllAxisScales(false);
            ScaleAxisRuler(point, true);
        } else {
            TranslateAxisRulerPixelSpace(point, true);
        }
        event->accept();
        return;
    }
    // The hover cursor is chosen only with no button down; a drag with another button leaves it as
    // it is.
    if (event->buttons() == Qt::NoButton) {
        if (IsOverScaleValue(point))
            setCursor(mHorizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        else
            setCursor(Qt::ClosedHandCursor);
    }
}

void ZLinearAxis::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if ((mOwner && mOwner->GetAxisRearrangementMode() != 0) || mReleaseBlocked) {
        event->ignore();
    } else {
        setCursor(mHorizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        PushPendingChange();
        event->accept();
    }
    // Cleared even when the release was ignored, so the next move does not go on stretching.
    mScalingInProgress = false;
    mInteraction = false;
}

void ZLinearAxis::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) {
    // Neither starts a drag nor changes the range.
    event->accept();
}

void ZLinearAxis::wheelEvent(QGraphicsSceneWheelEvent *event) {
    const int delta = event->delta();
    // A zero delta (a trackpad's end of scroll) says no direction.
    if (GetLockDivisionSettings() || GetScalingLocked() || GetTranslationLocked() || delta == 0) {
        event->ignore();
        return;
    }
    // Wheel steps merge with the step before them of the same kind on this axis: one turn, one undo.
    PreparePendingChange(true);
    if (event->modifiers() != Qt::NoModifier) {
        const double step = 1.1 * GetSnapDistance();
        // A vertical axis moves towards smaller pixels, that is upwards, for a positive delta.
        const bool negative = mHorizontal ? delta < 0 : delta > 0;
        TranslateAxisRulerPixelSpace(negative ? -step : step, true);
    } else {
        const double pixel = std::trunc(mHorizontal ? event->pos().x() : event->pos().y());
        // The two factors are reciprocals, so one step each way multiplies out to 1 apart from
        // rounding. The zoom takes a value, hence the conversion from the pixel under the pointer.
        ZoomToSpecifiedPoint(delta > 0 ? 1.1 : 0.9090909090909091, PixelToValue(pixel), true);
    }
    PushPendingChange();
    event->accept();
}

void ZLinearAxis::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool along = mHorizontal ? (key == Qt::Key_Left || key == Qt::Key_Right)
                                       : (key == Qt::Key_Up || key == Qt::Key_Down);
        // An arrow across the axis drops any pending change and is passed on unhandled.
        if (!along) {
            delete mPendingChange;
            mPendingChange = nullptr;
            event->ignore();
            return;
        }
        // Unlike wheel steps, arrow steps are created as not mergeable, so each press can be
        // undone by itself.
        PreparePendingChange(false);
        const double step = 1.1 * GetSnapDistance();
        TranslateAxisRulerPixelSpace((key == Qt::Key_Left || key == Qt::Key_Up) ? -step : step, true);
        PushPendingChange();
        break;
    }
    case Qt::Key_Home: {
        // The container receives the size given up: from 80 back to a default of 60 it is asked
        // for 20, and a negative number means growth.
        const double old = mCriticalDimension;
        mCriticalDimension = mDefaultCriticalDimension;
        if (mContainer)
            mContainer->RequestVerticalSizeChange(this, static_cast<int>(old - mDefaultCriticalDimension));
        break;
    }
    case Qt::Key_D:
    case Qt::Key_V:
        SetShowScaleValues(!GetShowScaleValues());
        break;
    case Qt::Key_I:
        SetIntegerScaleValues(!GetIntegerScaleValues());
        break;
    case Qt::Key_L:
        SetLockDivisionSettings(!GetLockDivisionSettings());
        break;
    case Qt::Key_M:
        SetShowMinorDivisions(!GetShowMinorDivisions());
        break;
    case Qt::Key_N:
    case Qt::Key_P: {
        const int count = static_cast<int>(mScaleValues.GetMinorDivisionChoices().size());
        if (count > 0) {
            // Both keys wrap round. With four choices, N goes from 3 to 0 and P from 0 to 3; an
            // index outside the choices also lands on one of these ends or next to them.
            int index = mScaleValues.GetState().currentlySelectedMinorDivisionIndex;
            if (key == Qt::Key_N)
                index = (index + 1 >= count || index < 0) ? 0 : index + 1;
            else
                index = (index <= 0 || index >= count) ? count - 1 : index - 1;
            mScaleValues.SetMinorDivisionIndex(index);
            // Re-takes the choice when the minor count is under manual control.
            mScaleValues.SetManuallyControlMinorDivisionCount(mScaleValues.GetState().manuallyControlMinorDivisionCount);
        }
        ComputeRuler();
        NotifyCustomers(DivisionSettingsChanged, true);
        break;
    }
    case Qt::Key_O:
        mFade = !mFade;
        break;
    case Qt::Key_T:
        SetShowMajorDivisions(!GetShowMajorDivisions());
        break;
    case Qt::Key_Apostrophe:
        mScaleValues.SetManuallyControlMinorDivisionCount(!mScaleValues.GetState().manuallyControlMinorDivisionCount);
        ComputeRuler();
        break;
    default:
        event->ignore();
        return;
    }
    // Reached by the keys handled above through break; the others have already returned with the
    // event ignored.
    event->accept();
    update();
}

void ZLinearAxis::keyReleaseEvent(QKeyEvent *event) {
    event->ignore();
}
