/*
 * Records an axis's scale state on both sides of one gesture and puts either side back. The
 * constructor fills both from the current state, UpdateUndo and UpdateRedo then move them as the
 * gesture runs, and undo and redo apply them. For scaling changes the plot area's common scale
 * lock is carried along as well.
 */
#include "gui/graph/UndoLinearAxisChange.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

UndoLinearAxisChange::UndoLinearAxisChange(ZLinearAxis *axis, bool translate, bool mergeable)
    : mAxis(axis)
    , mTranslate(translate)
    , mMergeable(mergeable) {
    if (!axis)
        return;
    setText(QString::fromLatin1(translate ? axis->GetTranslateText() : axis->GetScaleText()));
    // Both sides start equal, so a command that was never updated restores the scale it began
    // with.
    mUndoState = mRedoState = axis->GetScaleValues().GetState();
    if (const ZPlotArea *plotArea = axis->GetPlotArea())
        mLockAllAxisScales = plotArea->GetLockAllAxisScales();
}

bool UndoLinearAxisChange::UpdateUndo() {
    if (!mAxis)
        return true;
    const ZLinearScaleValuesStateControls &current = mAxis->GetScaleValues().GetState();
    // The whole state: a change of divisions alone is a change too.
    if (current == mUndoState)
        return false;
    mUndoState = current;
    return true;
}

bool UndoLinearAxisChange::UpdateRedo() {
    // A vanished axis reports true, so false keeps the single meaning that the state equals the
    // one before the change.
    if (!mAxis)
        return true;
    const ZLinearScaleValuesStateControls &current = mAxis->GetScaleValues().GetState();
    if (current == mUndoState)
        return false;
    mRedoState = current;
    return true;
}

void UndoLinearAxisChange::undo() {
    if (mAxis) {
        mAxis->ApplyUndoRedoSettings(mUndoState);
        mAxis->setFocus(Qt::OtherFocusReason);
        // A translation leaves the scales alone, so it has no lock to give back.
        if (!mTranslate)
            if (ZPlotArea *plotArea = mAxis->GetPlotArea())
                plotArea->SetLockAllAxisScales(mLockAllAxisScales);
    }
    // From here on the axis no longer shows the gesture's result, so redo has to apply it.
    mUndoneOnce = true;
}

void UndoLinearAxisChange::redo() {
    if (!mAxis)
        return;
    // The push's own redo leaves the axis as the gesture left it.
    if (mUndoneOnce) {
        mAxis->ApplyUndoRedoSettings(mRedoState);
        mAxis->setFocus(Qt::OtherFocusReason);
    }
    // Scaling one axis while another's scaling is locked cannot keep all scales together.
    if (!mTranslate)
        if (ZPlotArea *plotArea = mAxis->GetPlotArea();
            plotArea && mLockAllAxisScales && plotArea->AnyAxisHasScalingLocked())
            plotArea->SetLockAllAxisScales(false);
}

bool UndoLinearAxisChange::mergeWith(const QUndoCommand *other) {
    // The id check comes first because the static_cast below relies on it.
    if (!mMergeable || other->id() != id())
        return false;
    const auto *change = static_cast<const UndoLinearAxisChange *>(other);
    if (change->mAxis != mAxis || !mAxis || change->mTranslate != mTranslate)
        return false;
    // The state before stays: steps 0..10 to 0..8 and 0..8 to 0..6 merge into one undo back to
    // 0..10.
    mRedoState = change->mRedoState;
    return true;
}

void UndoLinearAxisChange::SynchronizeAxes() {
    if (mAxis)
        mAxis->NotifyCustomers(ZLinearAxis::ScalingChanged, true);
}

void UndoLinearAxisChange::ZoomToSpecifiedPoint(double factor, int pixel, bool notifyAll) {
    if (mAxis)
        mAxis->ZoomToSpecifiedPoint(factor, mAxis->PixelToValue(pixel), notifyAll);
}
