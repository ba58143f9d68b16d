#pragma once

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZGraphTool.h"

#include <QPointer>

class SMSmartToolOwnerInterface;

// Base of the tools that are one attachable annotation (box, anchor square, connecting line):
// creates and owns the annotation, gives it the look all annotations share, covers the plot
// area's data area with its own widget and answers the graph tool operations for the annotation
// as a whole. GUI thread.
class ZAnnotationToolBase : public ZGraphTool {
    Q_OBJECT
public:
    ZAnnotationToolBase(QGraphicsWidget *parent, ZPlotArea *plotArea, QSizeF boxSize, QPointF boxPosition,
                        QPointF anchorPosition, SMSmartToolOwnerInterface *owner);
    ~ZAnnotationToolBase() override;

    // Lays the tool exactly over the plot area's data area.
    void UpdateManualGeometry();

    bool ContainsGraphicsItem(QGraphicsItem *) override { return false; }
    void PassKeyReleaseEvent(QKeyEvent *) override {}
    void SaveAttributes(QDomElement &parent) override { ZGraphTool::SaveAttributes(parent); }
    void RestoreAttributes(QDomElement &parent) override { ZGraphTool::RestoreAttributes(parent); }
    void GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &) override {}
    void SetFont(const QFont &font) override;
    QFont GetFont() override;
    bool IsActiveTool() const override;
    void DeleteTool(const ZDataToken &token) override;
    void RestoreTool(const ZDataToken &token) override;
    using ZGraphTool::DeleteTool;
    using ZGraphTool::RestoreTool;
    void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) override;
    virtual ZGraphVisualLayeredItem GetBoxLayeredItem();

    ZAttachableAnnotation *GetAnnotation() const { return mAnnotation; }

protected:
    // Guarded: an annotation whose items all went before the tool has deleted itself.
    QPointer<ZAttachableAnnotation> mAnnotation;

private:
    bool IsOwnRun(const ZDataToken &token) const;
    void SetDeletedMarks(bool deleted);
};
