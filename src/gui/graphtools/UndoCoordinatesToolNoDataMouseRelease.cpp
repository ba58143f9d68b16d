/*
 * Moves a dragged target to a free release point and back. The constructor notes where the label
 * and the line's ends stand at that moment, redo sets the target and then reinstates those, and
 * undo applies the geometry from before the drag. The read-out is computed afresh in both
 * directions.
 */
#include "gui/graphtools/UndoCoordinatesToolNoDataMouseRelease.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

UndoCoordinatesToolNoDataMouseRelease::UndoCoordinatesToolNoDataMouseRelease(ZCoordinatesTool *tool,
                                                                             const CoordinatesToolWrapper &before,
                                                                             QPointF releasePosition)
    : mTool(tool)
    , mAnnotation(tool ? tool->GetAnnotation() : nullptr)
    , mBefore(before)
    , mReleasePosition(releasePosition) {
    if (!mAnnotation)
        return;
    if (ZSmartToolBox *target = mAnnotation->GetMainBox()) {
        const QRectF g = target->geometry();
        mTargetTopCentre = QPointF(g.x() + g.width() / 2, g.y());
    }
    if (ZSmartToolBox *label = mAnnotation->GetAnchorBox())
        mLabelPosition = label->pos();
    if (ZSmartToolLine *line = mAnnotation->GetLine()) {
        mLineBoxPoint = line->mBoxPoint;
        mLineAnchorPoint = line->mAnchorPoint;
    }
}

void UndoCoordinatesToolNoDataMouseRelease::redo() {
    ZCoordinatesTool *tool = mTool;
    ZAttachableAnnotation *annotation = tool ? tool->GetAnnotation() : nullptr;
    if (!tool || !annotation)
        return;
    annotation->SetBoxCenter(mReleasePosition);
    annotation->SetAnchorPosition(mLabelPosition);
    if (ZSmartToolLine *line = annotation->GetLine()) {
        // Both moves above work out the line's ends again, so the saved ends have to be written
        // after them or they would be lost.
        line->mAnchorPoint = mLineAnchorPoint;
        line->mBoxPoint = mLineBoxPoint;
    }
    tool->UpdateCoordinatesText();
    tool->UpdateToolPositions();
}

void UndoCoordinatesToolNoDataMouseRelease::undo() {
    ZCoordinatesTool *tool = mTool;
    if (!tool || !tool->GetAnnotation())
        return;
    tool->ApplyGeometry(mBefore);
    // Called after ApplyGeometry, so that the text is made from the restored geometry.
    tool->UpdateCoordinatesText();
    tool->UpdateToolPositions();
}
