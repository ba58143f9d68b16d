/*
 * Copies one focus state into the main boxes of a spanning tool's own annotation and of its
 * attached parts, passing over parts that are already deleted or have no box.
 */
#include "gui/graphtools/ZSpanMultiplePlotAreaTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

void ZSpanMultiplePlotAreaTool::ToggleFocusedOnAttachableParts(bool focused) {
    for (const QPointer<ZAttachableAnnotation> &part : std::as_const(mAttachableParts))
        if (part && part->GetMainBox())
            part->GetMainBox()->mFocused = focused;
}

void ZSpanMultiplePlotAreaTool::SetToolFocus(bool focused) {
    ToggleFocusedOnAttachableParts(focused);
    if (mAnnotation && mAnnotation->GetMainBox())
        mAnnotation->GetMainBox()->mFocused = focused;
    mToolFocused = focused;
}
