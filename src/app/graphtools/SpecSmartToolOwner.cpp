#include "app/graphtools/SpecSmartToolOwner.h"

#include "app/shell/SpectrometerApp.h"

#include "gui/graphtools/ZGraphTool.h"

#include <QDomElement>

SpecSmartToolOwner::SpecSmartToolOwner(ZGraphVisualLayerer *layerer) : mLayerer(layerer) {}

SpecSmartToolOwner::~SpecSmartToolOwner() {
    DeleteAllTools();
}

void SpecSmartToolOwner::DeleteAllTools() {
    const QList<ZGraphTool *> tools = mTools;
    mTools.clear();
    for (ZGraphTool *tool : tools) {
        tool->DeleteTool();
        delete tool;
    }
}

void SpecSmartToolOwner::SaveTools(QDomElement &parent, const QList<ZPlotArea *> &plotAreas) {
    // The tool kinds this owner makes write their own elements; until one exists there is nothing
    // an owner without tools writes.
    (void)parent, (void)plotAreas;
}

void SpecSmartToolOwner::OpenTools(QDomElement &parent, const QList<ZPlotArea *> &plotAreas) {
    (void)parent, (void)plotAreas;
}

void SpecSmartToolOwner::DeleteTool(ZGraphTool *tool) {
    if (!tool || !mTools.removeOne(tool))
        return;
    delete tool;
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

void SpecSmartToolOwner::HideToolControlPoints() {
    for (ZGraphTool *tool : QList<ZGraphTool *>(mTools))
        tool->HideControlPoints();
}

void SpecSmartToolOwner::SetGraphToolVisible() {
    for (ZGraphTool *tool : QList<ZGraphTool *>(mTools))
        tool->SetGraphToolVisible();
}
