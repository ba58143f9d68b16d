#pragma once

#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"

// Shows or hides a renderer as one undo step: a hidden renderer is also inactive, a shown one
// active, and undo gives back the active flag it had when the command was made.
class ZRedoUndoRendererVisibilityChange : public ZRedoUndoBasicPropertyChange {
public:
    ZRedoUndoRendererVisibilityChange(ZDataRenderBasicProperties &target, bool show);
    ~ZRedoUndoRendererVisibilityChange() override;

    void undo() override;
    void redo() override;

private:
    bool mOldActive;
    bool mNewActive;
};
