/*
 * Shows or hides a renderer and sets its active flag to match in one undo step; undo brings back
 * both old values.
 */
#include "gui/renderers/ZRedoUndoRendererVisibilityChange.h"

// The old active flag is read once, here, whereas the base class reads the old visibility at each
// redo.
ZRedoUndoRendererVisibilityChange::ZRedoUndoRendererVisibilityChange(ZDataRenderBasicProperties &target,
                                                                     bool show)
    : ZRedoUndoBasicPropertyChange(target, ZDataRenderBasicProperties::ShowRenderer, show)
    , mOldActive(target.GetActive())
    , mNewActive(show) {}

ZRedoUndoRendererVisibilityChange::~ZRedoUndoRendererVisibilityChange() = default;

void ZRedoUndoRendererVisibilityChange::redo() {
    ZRedoUndoBasicPropertyChange::redo();
    if (ZDataRenderBasicProperties *target = LiveTarget("ZRedoUndoRendererVisibilityChange::redo:"))
        target->SetActive(mNewActive);
}

void ZRedoUndoRendererVisibilityChange::undo() {
    ZRedoUndoBasicPropertyChange::undo();
    if (ZDataRenderBasicProperties *target = LiveTarget("ZRedoUndoRendererVisibilityChange::undo:"))
        target->SetActive(mOldActive);
}
