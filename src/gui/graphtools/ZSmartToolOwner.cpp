/*
 * Holds the tools of a graph and turns each graph-wide call into a loop over them. Entries are
 * guarded pointers that become null when a tool is deleted elsewhere, so these calls loop over the
 * copy from GetTools, which skips such entries and is not disturbed when a tool leaves the list
 * meanwhile. Insertion needs an installed factory and yields null without one.
 */
#include "gui/graphtools/ZSmartToolOwner.h"

#include "gui/graphtools/ZGraphTool.h"
#include "gui/graphtools/ZSpanMultiplePlotAreaTool.h"

#include <QDomElement>
#include <QKeyEvent>

ZSmartToolOwner::ZSmartToolOwner(ZGraphVisualLayerer *layerer)
    : mLayerer(layerer) {}

ZSmartToolOwner::~ZSmartToolOwner() {
    // Tools that already went with their data area are null in the list and so are not deleted a
    // second time.
    const QList<ZGraphTool *> tools = GetTools();
    for (ZGraphTool *tool : tools) {
        tool->DeleteTool();
        delete tool;
    }
    mTools.clear();
}

QList<ZGraphTool *> ZSmartToolOwner::GetTools() const {
    QList<ZGraphTool *> tools;
    for (const QPointer<ZGraphTool> &tool : mTools)
        if (tool)
            tools.append(tool);
    return tools;
}

ZGraphTool *ZSmartToolOwner::InsertTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &font) {
    if (!mFactory)
        return nullptr;
    ZGraphTool *tool = mFactory->CreateTool(type, plotArea, font);
    // PushBackTool ignores null, so a type the factory does not make returns null and leaves the
    // list as it was.
    PushBackTool(tool);
    return tool;
}

ZGraphTool *ZSmartToolOwner::InsertTool(SmartTool::ToolType type, QList<ZPlotArea *> plotAreas) {
    if (!mFactory)
        return nullptr;
    ZGraphTool *tool = mFactory->CreateTool(type, plotAreas);
    PushBackTool(tool);
    return tool;
}

// Hands the tool to this owner, whose destructor deletes it. Duplicates are not checked, so a tool
// must be added only once.
void ZSmartToolOwner::PushBackTool(ZGraphTool *tool) {
    if (tool)
        mTools.append(tool);
}

// Only takes the tool off the list; the destructor will no longer delete it, so that falls to the
// caller.
void ZSmartToolOwner::RemoveTool(ZGraphTool *tool) {
    // A null argument would otherwise match the entry of a tool deleted elsewhere.
    if (!tool)
        return;
    for (int i = 0; i < mTools.size(); ++i) {
        if (mTools[i] == tool) {
            mTools.removeAt(i);
            return;
        }
    }
}

ZGraphTool *ZSmartToolOwner::GetActiveTool() {
    for (ZGraphTool *tool : GetTools())
        if (tool->IsActiveTool())
            return tool;
    return nullptr;
}

bool ZSmartToolOwner::GetIsGraphicsItemASmartTool(QGraphicsItem *item) {
    for (ZGraphTool *tool : GetTools())
        if (tool->ContainsGraphicsItem(item))
            return true;
    return false;
}

void ZSmartToolOwner::PassKeyReleaseEventToTools(QKeyEvent *event) {
    ZGraphTool *tool = GetActiveTool();
    if (!tool || !event)
        return;
    tool->PassKeyReleaseEvent(event);
    event->accept();
}

bool ZSmartToolOwner::GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects) {
    ZGraphTool *tool = GetActiveTool();
    if (!tool)
        return false;
    tool->GetToolObjectsForPropertyBrowser(objects);
    return true;
}

void ZSmartToolOwner::SetFont(const QFont &font) {
    mFont = font;
    for (ZGraphTool *tool : GetTools())
        tool->SetFont(font);
}

void ZSmartToolOwner::UpdateToolForPlotAreaHasRemovedDataSource() {
    for (ZGraphTool *tool : GetTools())
        tool->UpdateForPlotAreaDataSources();
}

void ZSmartToolOwner::UpdateToolForPlotAreaHasAddedDataSource() {
    for (ZGraphTool *tool : GetTools())
        tool->UpdateForPlotAreaDataSources();
}

void ZSmartToolOwner::UpdateToolForPlotAreaHasChangedVisibility() {
    for (ZGraphTool *tool : GetTools())
        tool->UpdateForPlotAreaVisibility();
}

void ZSmartToolOwner::EnableTools(const ZDataToken &token, bool enable, bool second) {
    for (ZGraphTool *tool : GetTools())
        tool->EnableGraphTool(token, enable, second);
}

void ZSmartToolOwner::OnGraphResized() {
    for (ZGraphTool *tool : GetTools())
        tool->OnGraphResized();
}

void ZSmartToolOwner::SetGraphToolVisible() {
    for (ZGraphTool *tool : GetTools())
        tool->SetGraphToolVisible();
}

void ZSmartToolOwner::HideToolControlPoints() {
    for (ZGraphTool *tool : GetTools())
        tool->HideControlPoints();
}

void ZSmartToolOwner::HideToolControlPoints(ZGraphTool *except) {
    for (ZGraphTool *tool : GetTools())
        if (tool != except)
            tool->HideControlPoints();
}

void ZSmartToolOwner::OnGraphToolMousePressed(ZGraphTool *tool) { HideToolControlPoints(tool); }

void ZSmartToolOwner::OnToolFocusChange(ToolFocusChangedEventArgs &args) {
    // The hook sees losses of focus as well as gains; clearing the other tools below happens only
    // on a gain.
    ToolFocusChanging(args);
    if (!args.mHasFocus)
        return;
    for (int i = 0; i < mTools.size(); ++i) {
        // The entry of a deleted tool gives null, which qobject_cast passes on, so it is skipped
        // like a tool of another class.
        auto *span = qobject_cast<ZSpanMultiplePlotAreaTool *>(mTools[i].data());
        if (!span || span == args.mTool)
            continue;
        span->mFocused = false;
        span->SetToolFocus(false);
    }
}

void ZSmartToolOwner::SaveTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) {
    const QList<ZGraphTool *> tools = GetTools();
    if (tools.isEmpty() || parent.isNull())
        return;
    QDomDocument document = parent.ownerDocument();
    QDomElement owner = document.createElement(QStringLiteral("SmartToolOwner"));
    for (ZPlotArea *plotArea : std::as_const(plotAreas)) {
        // An area gets its element even without tools, so the elements follow plotAreas one to
        // one: areas A, B and C with tools on A and C yield three, the second empty. Tools on an
        // area outside the list are not saved.
        QDomElement area = document.createElement(QStringLiteral("PlotArea"));
        for (ZGraphTool *tool : tools)
            if (tool->GetPlotArea() == plotArea)
                tool->SaveAttributes(area);
        owner.appendChild(area);
    }
    parent.appendChild(owner);
}
