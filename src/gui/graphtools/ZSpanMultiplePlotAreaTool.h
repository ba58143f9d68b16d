#pragma once

#include "gui/graphtools/ZAnnotationToolBase.h"

#include <QMap>
#include <QPointer>


// An annotation tool whose box may only be moved in restricted ways; it adds nothing of its own
// to the annotation tool.
class ZRestrictedMoveTool : public ZAnnotationToolBase {
    Q_OBJECT
public:
    using ZAnnotationToolBase::ZAnnotationToolBase;
};

// A tool that reaches over several plot areas: besides its own annotation it keeps one attachable
// part per further plot area and shows them focused together. The tool owner clears its focus
// when another tool gains it. GUI thread.
class ZSpanMultiplePlotAreaTool : public ZRestrictedMoveTool {
    Q_OBJECT
public:
    using ZRestrictedMoveTool::ZRestrictedMoveTool;

    void AddAttachablePart(int key, ZAttachableAnnotation *part) { mAttachableParts.insert(key, part); }
    void ToggleFocusedOnAttachableParts(bool focused);
    void SetToolFocus(bool focused);
    bool IsToolFocused() const { return mToolFocused; }

protected:
    // Not owned; guarded, as a part may go with its plot area.
    QMap<int, QPointer<ZAttachableAnnotation>> mAttachableParts;
    bool mToolFocused = false;
};
