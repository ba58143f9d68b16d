#pragma once

#include "gui/graphtools/ZCoordinatesTool.h"

#include <QPointF>
#include <QPointer>
#include <QUndoCommand>

class ZAttachableAnnotation;

// A coordinates tool's drag that ended with no data point in reach: redo centres the target on
// the release point and puts label and line where they were at the push, undo puts the press
// geometry back. Owned by the undo stack; looks at the tool. GUI thread.
class UndoCoordinatesToolNoDataMouseRelease : public QUndoCommand {
public:
    UndoCoordinatesToolNoDataMouseRelease(ZCoordinatesTool *tool, const CoordinatesToolWrapper &before,
                                          QPointF releasePosition);
    void undo() override;
    void redo() override;

private:
    QPointer<ZCoordinatesTool> mTool;  // guarded, as the snap command's
    ZAttachableAnnotation *mAnnotation;  // looks only
    CoordinatesToolWrapper mBefore;
    QPointF mReleasePosition;
    QPointF mTargetTopCentre;
    QPointF mLabelPosition;
    QPointF mLineBoxPoint;
    QPointF mLineAnchorPoint;
};
