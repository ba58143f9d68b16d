#pragma once

#include "gui/graphtools/ZSmartToolOwner.h"

#include <QFont>
#include <QList>

class QDomElement;
class QGraphicsWidget;
class SpecSmartToolOwner;
class ZGraphTool;
class ZGraphVisualLayerer;
class ZPlotArea;
class ZTwoDimensionDataRender;

// Makes the spectrum graph's tools: text notes (kind 1), coordinates tools (8) and selections (9),
// each a child item of the plot area's data area. Owned by its SpecSmartToolOwner.
class SpecGraphToolFactory : public ZGraphToolFactory {
public:
    SpecGraphToolFactory(ZGraphVisualLayerer *layerer, SpecSmartToolOwner *owner);

    // Null for another kind, or a plot area that is not a spectrometer plot area.
    ZGraphTool *CreateTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &font) override;
    ZGraphTool *CreateTool(SmartTool::ToolType type, QList<ZPlotArea *> plotAreas) override;

private:
    ZGraphVisualLayerer *mLayerer = nullptr; // looks only
    SpecSmartToolOwner *mOwner = nullptr;    // looks only
};

// The owner of a spectrum graph's tools: creates them through its factory and follows their focus,
// delete and press events, deletes one on request, saves them grouped by plot area and rebuilds
// them when a document is opened. Tools are child items of the plot area's data area, deleted by
// the owner. GUI thread only.
class SpecSmartToolOwner : public ZSmartToolOwner {
public:
    explicit SpecSmartToolOwner(ZGraphVisualLayerer *layerer);
    ~SpecSmartToolOwner() override;
    SpecSmartToolOwner(const SpecSmartToolOwner &) = delete;
    SpecSmartToolOwner &operator=(const SpecSmartToolOwner &) = delete;

    // Saving is the library owner's (one "PlotArea" per plot area, nothing without tools).
    // "PlotArea" elements beyond the list's plot areas and unknown tags are skipped.
    void OpenTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) override;
    // A null tool changes nothing; otherwise the tool leaves the list, is deleted and the experiment
    // is marked modified.
    void DeleteTool(ZGraphTool *tool) override;

    // A selection tool also needs the renderer whose data it selects; the others ignore it.
    virtual void AddTool(SmartTool::ToolType type, ZPlotArea *plotArea, ZTwoDimensionDataRender *renderer);
    void AddCoordinatesTool(QGraphicsWidget *parent, ZPlotArea *plotArea);
    // Null on an empty owner.
    ZGraphTool *GetLastTool() const;
    bool HasSelectionTool(ZTwoDimensionDataRender *renderer) const;
    bool IsSelectionToolVisible(ZTwoDimensionDataRender *renderer) const;

protected:
    // Tools are children of the plot area's data area: an owner that outlives its plot area
    // deletes them before the plot area goes.
    void DeleteAllTools();

private:
    void SubscribeTool(ZGraphTool *tool, bool boxPressed);
    void OnToolDeleteRequested(ZGraphTool *tool);
};
