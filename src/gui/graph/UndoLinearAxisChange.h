#pragma once

#include "gui/graph/ZLinearScaleValues.h"

#include <QPointer>
#include <QUndoCommand>

class ZLinearAxis;

// One change of an axis' range (a drag, a wheel step, a key, a data-area drag): remembers the
// whole scale state before and after it. Once the axis is gone, undo and redo do nothing.
class UndoLinearAxisChange : public QUndoCommand {
public:
    static constexpr int sCommandID = 727;

    UndoLinearAxisChange(ZLinearAxis *axis, bool translate, bool mergeable);

    // Take the axis' current state as the state before (after) the change. False, changing
    // nothing, when the axis' state equals the state before.
    bool UpdateUndo();
    bool UpdateRedo();

    void undo() override;
    void redo() override;
    int id() const override { return sCommandID; }
    // Later changes of the same kind on the same axis, when this one was made mergeable.
    bool mergeWith(const QUndoCommand *other) override;

    // Tells the axis' customers of a scaling change.
    void SynchronizeAxes();
    void ZoomToSpecifiedPoint(double factor, int pixel, bool notifyAll);

    ZLinearAxis *GetAxis() const { return mAxis.data(); }
    bool IsTranslation() const { return mTranslate; }
    const ZLinearScaleValuesStateControls &GetUndoState() const { return mUndoState; }
    const ZLinearScaleValuesStateControls &GetRedoState() const { return mRedoState; }

private:
    QPointer<ZLinearAxis> mAxis;
    bool mUndoneOnce = false;
    bool mTranslate;
    bool mMergeable;
    ZLinearScaleValuesStateControls mUndoState;
    ZLinearScaleValuesStateControls mRedoState;
    bool mLockAllAxisScales = false; // the plot area's, when the change was made
};
