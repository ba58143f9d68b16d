/*
 * Snaps a dragged target onto a data point and makes that move undoable. QUndoStack::push calls
 * redo at once, so the first pass is the drag's own effect and fills the state that later redos
 * read. Both directions do nothing once the tool or its annotation is gone.
 */
#include "gui/graphtools/UndoCoordinatesToolMouseRelease.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/graph/ZLinearAxis.h"

UndoCoordinatesToolMouseRelease::UndoCoordinatesToolMouseRelease(ZCoordinatesTool *tool,
                                                                 const CoordinatesToolWrapper &before,
                                                                 const QPointF &point, QPointF pressCentre,
                                                                 const QString &textBefore, ZLinearAxis *axis)
    : mTool(tool)
    , mBefore(before)
    , mAnnotation(tool ? tool->GetAnnotation() : nullptr)
    , mPressCentre(pressCentre)
    , mPoint(point)
    , mTextBefore(textBefore)
    , mAxis(axis) {}

void UndoCoordinatesToolMouseRelease::redo() {
    ZCoordinatesTool *tool = mTool;
    ZAttachableAnnotation *annotation = tool ? tool->GetAnnotation() : nullptr;
    if (!tool || !annotation)
        return;
    tool->HideNearestPointArrowTool();
    if (mFirstRedo) {
        mFirstRedo = false;
        ZSmartToolBox *label = annotation->GetAnchorBox();
        if (label && !label->mTextElements.empty() && label->mTextElements.front())
            mTextAfter = label->mTextElements.front()->GetText();
        annotation->SetDependentAxisAnchor(mAxis, true);
        annotation->SetBoxCenterPositionInUnitSpace(mPoint);
        // Recorded after the move, so that ApplyGeometry in a later redo gets the snapped place
        // and not the one before it.
        mAfter = tool->GetCurrentGeometry();
        tool->UpdateCoordinatesText();
    } else {
        tool->ApplyGeometry(mAfter);
        tool->RestoreCoordinatesText(mTextAfter);
    }
    tool->UpdateToolPositions();
}

void UndoCoordinatesToolMouseRelease::undo() {
    ZCoordinatesTool *tool = mTool;
    if (!tool || !tool->GetAnnotation())
        return;
    tool->HideNearestPointArrowTool();
    tool->ApplyGeometry(mBefore);
    // The read-out goes back as the saved text; it is not worked out again from the geometry.
    tool->RestoreCoordinatesText(mTextBefore);
    tool->UpdateToolPositions();
}
