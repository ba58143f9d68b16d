#pragma once

#include "gui/graphtools/ZCoordinatesTool.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUndoCommand>

class ZAttachableAnnotation;
class ZLinearAxis;

// A coordinates tool's drag that ended with a data point in reach: the first redo snaps the
// target onto the point and records the result, later redos replay it, undo puts the press
// geometry and read-out back. Owned by the undo stack; looks at the tool. GUI thread.
class UndoCoordinatesToolMouseRelease : public QUndoCommand {
public:
    UndoCoordinatesToolMouseRelease(ZCoordinatesTool *tool, const CoordinatesToolWrapper &before,
                                    const QPointF &point, QPointF pressCentre, const QString &textBefore,
                                    ZLinearAxis *axis);
    void undo() override;
    void redo() override;

    const CoordinatesToolWrapper &GetBefore() const { return mBefore; }
    const CoordinatesToolWrapper &GetAfter() const { return mAfter; }
    QString GetTextAfter() const { return mTextAfter; }

private:
    // Guarded: the stack may outlive a tool deleted without undo.
    QPointer<ZCoordinatesTool> mTool;
    CoordinatesToolWrapper mBefore;
    ZAttachableAnnotation *mAnnotation;  // looks only
    QPointF mPressCentre;
    QPointF mPoint;
    bool mFirstRedo = true;
    QString mTextBefore;
    QString mTextAfter;
    CoordinatesToolWrapper mAfter;
    QPointer<ZLinearAxis> mAxis;
};
