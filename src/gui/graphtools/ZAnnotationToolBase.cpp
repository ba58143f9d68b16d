/*
 * Sets up one attachable annotation with shared colours, opacities and axis behaviour, then passes
 * the graph tool calls on to it. The tool covers the data area, so the annotation's pixel
 * positions are measured in that area. Deleting and restoring hide and show the same annotation,
 * provided the token names the tool's own run; the object itself is freed in the destructor.
 */
#include "gui/graphtools/ZAnnotationToolBase.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graph/ZPlotArea.h"

ZAnnotationToolBase::ZAnnotationToolBase(QGraphicsWidget *parent, ZPlotArea *plotArea, QSizeF boxSize,
                                         QPointF boxPosition, QPointF anchorPosition,
                                         SMSmartToolOwnerInterface *owner)
    : ZGraphTool(parent, plotArea, 8) {
    // The annotation takes this widget's size as its plot rectangle while it is being built, so
    // the geometry has to be set first.
    UpdateManualGeometry();
    mAnnotation = new ZAttachableAnnotation(this, plotArea, boxSize, boxPosition, anchorPosition, owner);
    mAnnotation->SetAnchorSize(QSizeF(6, 6));
    if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox()) {
        anchor->mActiveBorderColor = Qt::black;
        anchor->mInactiveBorderColor = Qt::darkGray;
        mAnnotation->SetAnchorColors(Qt::black, Qt::darkGray);
        anchor->mFocusedOpacity = 150;
        anchor->mNotFocusedOpacity = 100;
        anchor->mDrawBorder = false;
    }
    // Axis changes then move the items; with true they would stay in place and have their units
    // read again.
    mAnnotation->mIgnoreAxesChanges = false;
    if (ZSmartToolBox *box = mAnnotation->GetMainBox()) {
        box->mFocusedOpacity = 254;
        box->mNotFocusedOpacity = 254;
        mAnnotation->SetBoxColors(Qt::white, Qt::white);
        box->mActiveBorderColor = Qt::black;
        box->mInactiveBorderColor = Qt::darkGray;
        box->mDrawBorder = true;
    }
    mAnnotation->mHideIfAnchorOffScreen = true;
    // On an axis change the anchor is placed first, and the box then goes to its recorded pixel
    // offset from the anchor.
    mAnnotation->mBoxKeepsOwnUnits = false;
}

// Deleting null does nothing, which covers an annotation that has deleted itself.
ZAnnotationToolBase::~ZAnnotationToolBase() { delete mAnnotation.data(); }

void ZAnnotationToolBase::UpdateManualGeometry() {
    if (!mPlotArea)
        return;
    if (ZDataArea *area = mPlotArea->GetDataArea())
        setGeometry(QRectF(QPointF(0, 0), area->size()));
}

void ZAnnotationToolBase::SetFont(const QFont &font) {
    if (mAnnotation && mAnnotation->GetMainBox())
        mAnnotation->GetMainBox()->setFont(font);
}

QFont ZAnnotationToolBase::GetFont() {
    if (mAnnotation && mAnnotation->GetMainBox())
        return mAnnotation->GetMainBox()->font();
    return QFont();
}

bool ZAnnotationToolBase::IsActiveTool() const { return mAnnotation && mAnnotation->GetToolsFocusStatus(); }

bool ZAnnotationToolBase::IsOwnRun(const ZDataToken &token) const {
    return token.GetDataSourceID() == mDataToken.GetDataSourceID() && token.GetDataSetID() == mDataToken.GetDataSetID();
}

void ZAnnotationToolBase::SetDeletedMarks(bool deleted) {
    // mAnnotation is used unchecked, so callers test it first. The mark also keeps the annotation
    // out of the axis range and its line from being shown.
    mAnnotation->mDeleted = deleted;
    if (ZSmartToolBox *box = mAnnotation->GetMainBox())
        box->mDeleted = deleted;
    if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
        anchor->mDeleted = deleted;
    if (ZSmartToolLine *line = mAnnotation->GetLine())
        line->mDeleted = deleted;
}

void ZAnnotationToolBase::DeleteTool(const ZDataToken &token) {
    ShowControlElements(false);
    if (!IsOwnRun(token) || !mAnnotation)
        return;
    // Has to precede HideAll, which clears the flags that tell ShowVisibleObject the parts to
    // switch.
    mAnnotation->ShowVisibleObject(false);
    SetDeletedMarks(true);
    mAnnotation->HideAll();
}

void ZAnnotationToolBase::RestoreTool(const ZDataToken &token) {
    ShowControlElements(true);
    if (!IsOwnRun(token) || !mAnnotation)
        return;
    mAnnotation->ShowVisibleObject(true);
    SetDeletedMarks(false);
    mAnnotation->ShowAll();
}

void ZAnnotationToolBase::GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) {
    ZGraphTool::GetAssociatedGraphVisualLayeredItems(items);
    // The main box is not listed here; GetBoxLayeredItem gives it out on its own.
    if (mAnnotation) {
        if (ZSmartToolBox *anchor = mAnnotation->GetAnchorBox())
            items.append(ZGraphVisualLayeredItem{mVisualLayeredItemType, anchor});
        if (ZSmartToolLine *line = mAnnotation->GetLine())
            items.append(ZGraphVisualLayeredItem{mVisualLayeredItemType, line});
    }
    items.append(ZGraphVisualLayeredItem{mVisualLayeredItemType, this});
}

ZGraphVisualLayeredItem ZAnnotationToolBase::GetBoxLayeredItem() {
    return ZGraphVisualLayeredItem{mVisualLayeredItemType, mAnnotation ? mAnnotation->GetMainBox() : nullptr};
}
