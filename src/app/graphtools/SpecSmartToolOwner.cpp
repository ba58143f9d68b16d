/*
 * Creates, connects, deletes and reloads the tools drawn on a spectrum graph. Each new tool comes
 * from InsertTool, gets the owner's font and is connected by SubscribeTool. AddTool connects a
 * tool before setting it up, whereas OpenTools restores it first, so events raised while a
 * document is read don't reach this owner. A tool's delete request returns as an event and ends in
 * DeleteTool, which takes the tool off the list before freeing it.
 */
#include "app/graphtools/SpecSmartToolOwner.h"

#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecSelectionTool.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZGraphTool.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "base/events/ZOneArgDelegate.h"

#include <QDebug>
#include <QDomElement>

#include <memory>

namespace {

using FocusDelegate = ZOneArgDelegate<SpecSmartToolOwner, ZSmartToolOwner, ToolFocusChangedEventArgs &>;
using DeleteDelegate = ZOneArgDelegate<SpecSmartToolOwner, SpecSmartToolOwner, ZGraphTool *>;
using PressedDelegate = ZOneArgDelegate<SpecSmartToolOwner, ZSmartToolOwner, ZGraphTool *>;

const char *const kOpenToolsSignature =
    "virtual void SpecSmartToolOwner::OpenTools(QDomElement &, QList<ZPlotArea *>)";

} // namespace

// ---- factory ----

SpecGraphToolFactory::SpecGraphToolFactory(ZGraphVisualLayerer *layerer, SpecSmartToolOwner *owner)
    : mLayerer(layerer)
    , mOwner(owner) {
    // Every graph leaves a fresh default maker of box control points installed.
    (void)ZBoxControlPointWidgetCreator::Instance();
    ZBoxControlPointWidgetCreator::SetInstance(std::make_unique<ZBoxControlPointWidgetCreator>());
}

ZGraphTool *SpecGraphToolFactory::CreateTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &) {
    // The cast also turns a null plot area into null, so one test covers both cases.
    auto *spectrometerArea = dynamic_cast<SpectrometerPlotArea *>(plotArea);
    if (!spectrometerArea)
        return nullptr;
    QGraphicsWidget *parent = spectrometerArea->GetDataArea();
    // Counted before the new tool exists: with two tools on the graph, the third is given 2.
    const int toolCount = mOwner ? mOwner->GetToolCount() : 0;
    switch (type) {
    case SmartTool::Selection: {
        // A plot area without an owner still gets a selection tool, with a default-constructed
        // scope.
        IPlotAreaOwner *owner = spectrometerArea->GetOwner();
        const ExperimentUID scope = owner ? owner->GetSelectionScopeIdentifier() : ExperimentUID();
        return new SpecSelectionTool(parent, scope, spectrometerArea, mLayerer, toolCount);
    }
    case SmartTool::Coordinates:
        return new SpecCoordinatesTool(parent, spectrometerArea, mLayerer, toolCount);
    case SmartTool::TextAnnotation:
        return new SpecTextAnnotationTool(parent, mLayerer, toolCount, spectrometerArea, nullptr,
                                          QSizeF(100, 60), QPointF(100, 200), QPointF(200, 100));
    }
    return nullptr;
}

// No tool spans several plot areas here, so callers of this overload have to expect null.
ZGraphTool *SpecGraphToolFactory::CreateTool(SmartTool::ToolType, QList<ZPlotArea *>) {
    return nullptr;
}

// ---- owner ----

SpecSmartToolOwner::SpecSmartToolOwner(ZGraphVisualLayerer *layerer)
    : ZSmartToolOwner(layerer) {
    // The factory receives this object while it is still being constructed, which works because
    // its constructor only stores the pointer.
    mFactory = new SpecGraphToolFactory(layerer, this);
}

SpecSmartToolOwner::~SpecSmartToolOwner() {
    // The tools go first, while this object and its factory are still whole.
    DeleteAllTools();
    delete mFactory;
    // The member is inherited and the base destructor runs after this one, so it must not be left
    // pointing at the freed factory.
    mFactory = nullptr;
}

void SpecSmartToolOwner::DeleteAllTools() {
    // Works on a copy and empties the real list first, so a lookup made while the tools are going
    // can't return one that is already freed.
    const QList<ZGraphTool *> tools = GetTools();
    mTools.clear();
    for (ZGraphTool *tool : tools) {
        tool->DeleteTool();
        delete tool;
    }
}

// Focus and press events go to the library owner's handlers, delete requests to this class. Both
// AddTool and OpenTools pass true for boxPressed with selection tools and false with the others.
void SpecSmartToolOwner::SubscribeTool(ZGraphTool *tool, bool boxPressed) {
    tool->mToolFocusChangedEvent.AddDelegate(FocusDelegate(this, &ZSmartToolOwner::OnToolFocusChange));
    tool->mToolDeletedEvent.AddDelegate(DeleteDelegate(this, &SpecSmartToolOwner::OnToolDeleteRequested));
    if (boxPressed)
        tool->mToolPressedEvent.AddDelegate(PressedDelegate(this, &ZSmartToolOwner::OnGraphToolMousePressed));
}

// Virtual, so the graph's own handling of its monitor tool receives it.
void SpecSmartToolOwner::OnToolDeleteRequested(ZGraphTool *tool) {
    // With DeleteTool as defined below, the tool is freed when this returns, so nothing may use it
    // after the event.
    DeleteTool(tool);
}

// Kinds without a case are ignored, and a tool that can't be made ends the call without a message.
void SpecSmartToolOwner::AddTool(SmartTool::ToolType type, ZPlotArea *plotArea,
                                 ZTwoDimensionDataRender *renderer) {
    switch (type) {
    case SmartTool::TextAnnotation: {
        ZGraphTool *tool = InsertTool(type, plotArea, GetFont());
        if (!tool)
            return;
        SubscribeTool(tool, false);
        tool->SetFont(GetFont());
        return;
    }
    case SmartTool::Coordinates:
        AddCoordinatesTool(plotArea ? plotArea->GetDataArea() : nullptr, plotArea);
        return;
    case SmartTool::Selection: {
        // The cast gives null both when no tool was made and when it is of another class, so
        // nothing below runs on the wrong type.
        auto *tool = dynamic_cast<SpecSelectionTool *>(InsertTool(type, plotArea, GetFont()));
        if (!tool)
            return;
        SubscribeTool(tool, true);
        tool->SetFont(GetFont());
        ZGraphSelectionTool::RendererLists lists{QVector<ZTwoDimensionDataRendererInputDefinition>{
            ZTwoDimensionDataRendererInputDefinition(renderer)}};
        // Without a renderer the tool is still bound, to an entry that holds none, and stays in
        // the list; it is just not switched on here.
        tool->InitializeActiveDataRenderers(lists);
        // Shown and active on its curve at once, as when a curve's bundle rebinds it: until then
        // its selections stayed inactive, a moved box selected nothing and a fit kept every point.
        if (renderer)
            tool->SetGraphToolVisible();
        return;
    }
    }
}

// The widget argument is unused: the factory takes the parent from the plot area itself.
void SpecSmartToolOwner::AddCoordinatesTool(QGraphicsWidget *, ZPlotArea *plotArea) {
    ZGraphTool *tool = InsertTool(SmartTool::Coordinates, plotArea, GetFont());
    if (!tool)
        return;
    SubscribeTool(tool, false);
    tool->SetFont(GetFont());
    if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool))
        coordinates->UpdateReadoutText();
}

ZGraphTool *SpecSmartToolOwner::GetLastTool() const {
    const QList<ZGraphTool *> tools = GetTools();
    return tools.isEmpty() ? nullptr : tools.last();
}

// Compares renderers by address. Passing null therefore finds a selection tool that has no
// renderer at present.
bool SpecSmartToolOwner::HasSelectionTool(ZTwoDimensionDataRender *renderer) const {
    for (ZGraphTool *tool : GetTools())
        if (auto *selection = dynamic_cast<ZGraphSelectionTool *>(tool))
            if (selection->GetDefinition().GetInputDefinition().GetDataRenderer() == renderer)
                return true;
    return false;
}

bool SpecSmartToolOwner::IsSelectionToolVisible(ZTwoDimensionDataRender *renderer) const {
    for (ZGraphTool *tool : GetTools())
        if (auto *selection = dynamic_cast<ZGraphSelectionTool *>(tool))
            if (selection->GetDefinition().GetInputDefinition().GetDataRenderer() == renderer) {
                // The first selection tool on this renderer settles the answer; later ones are not
                // looked at. Qt also reports a box as not visible when one of its parents is
                // hidden.
                ZAttachableAnnotation *annotation = selection->GetAnnotation();
                ZSmartToolBox *box = annotation ? annotation->GetMainBox() : nullptr;
                return box && box->isVisible();
            }
    return false;
}

void SpecSmartToolOwner::DeleteTool(ZGraphTool *tool) {
    if (!tool)
        return;
    // Off the list before it is freed, so that the list never holds a dangling pointer.
    RemoveTool(tool);
    delete tool;
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

// ---- document ----

void SpecSmartToolOwner::OpenTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) {
    const QDomElement owner = parent.firstChildElement(QStringLiteral("SmartToolOwner"));
    if (owner.isNull())
        return;
    int index = 0;
    for (QDomElement area = owner.firstChildElement(QStringLiteral("PlotArea")); !area.isNull();
         area = area.nextSiblingElement(), ++index) {
        // A document may name more plot areas than this graph has: those tools have nowhere to go.
        if (index >= plotAreas.size())
            break;
        // Elements and plot areas are paired by position: the first element goes to plotAreas[0],
        // the second to plotAreas[1].
        ZPlotArea *plotArea = plotAreas.at(index);
        for (QDomElement child = area.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            const QString tag = child.tagName();
            if (tag == QLatin1String("CoordinatesTool")) {
                auto *tool = dynamic_cast<SpecCoordinatesTool *>(
                    InsertTool(SmartTool::Coordinates, plotArea, GetFont()));
                if (!tool) {
                    qDebug() << "failed to allocate memory for coordinatesTool Restore attributes tool "
                             << kOpenToolsSignature;
                    // A tool that can't be made is logged and skipped, and reading goes on with
                    // the next one.
                    continue;
                }
                tool->SetFont(GetFont());
                // The font is set before this call, so whatever the document brings is applied
                // last and wins.
                tool->RestoreAttributes(child);
                SubscribeTool(tool, false);
                // The readout is refreshed last, when the restored attributes are in place.
                tool->RefreshReadout();
            } else if (tag == QLatin1String("TextAnnotation")) {
                ZGraphTool *tool = InsertTool(SmartTool::TextAnnotation, plotArea, GetFont());
                if (!tool) {
                    qDebug() << "failed to allocate memory for text annotation tool" << kOpenToolsSignature;
                    continue;
                }
                tool->SetFont(GetFont());
                tool->RestoreAttributes(child);
                SubscribeTool(tool, false);
            } else if (tag == QLatin1String("GraphSelectionTool")) {
                ZGraphTool *tool = InsertTool(SmartTool::Selection, plotArea, GetFont());
                if (!tool) {
                    qDebug() << "failed to allocate memory for slope tool" << kOpenToolsSignature;
                    continue;
                }
                tool->SetFont(GetFont());
                // This virtual call reaches SpecSelectionTool, which finds its own renderer by the
                // stored id and places the box, so no renderer is passed in as it is in AddTool.
                tool->RestoreAttributes(child);
                SubscribeTool(tool, true);
            }
        }
    }
}
