#pragma once

#include "base/events/ZEventHandlerHost.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QPointer>

class QDomElement;
class QGraphicsItem;
class QKeyEvent;
class QObject;
class ToolFocusChangedEventArgs;
class ZDataToken;
class ZGraphTool;
class ZGraphVisualLayerer;
class ZPlotArea;

namespace SmartTool {
// The kinds of tool a graph's factory makes; other values make none.
enum ToolType { TextAnnotation = 1, Coordinates = 8, Selection = 9 };
} // namespace SmartTool

// Makes the tools of a graph.
class ZGraphToolFactory {
public:
    virtual ~ZGraphToolFactory() = default;
    // A tool of the type on one plot area; null for a type the factory does not make.
    virtual ZGraphTool *CreateTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &font) = 0;
    // A tool spanning the plot areas; null for a type the factory does not make.
    virtual ZGraphTool *CreateTool(SmartTool::ToolType type, QList<ZPlotArea *> plotAreas) = 0;
};

// What a graph asks of the keeper of its tools.
class ISmartToolOwner {
public:
    virtual ~ISmartToolOwner() = default;
    virtual ZGraphTool *InsertTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &font) = 0;
    virtual ZGraphTool *InsertTool(SmartTool::ToolType type, QList<ZPlotArea *> plotAreas) = 0;
    virtual ZGraphTool *GetActiveTool() = 0;
    virtual bool GetIsGraphicsItemASmartTool(QGraphicsItem *item) = 0;
    virtual void SaveTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) = 0;
    virtual void OpenTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) = 0;
    virtual void PassKeyReleaseEventToTools(QKeyEvent *event) = 0;
    virtual bool GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects) = 0;
    virtual void PushBackTool(ZGraphTool *tool) = 0;
    virtual void RemoveTool(ZGraphTool *tool) = 0;
    virtual void SetFont(const QFont &font) = 0;
    virtual QFont GetFont() const = 0;
    virtual void UpdateToolForPlotAreaHasRemovedDataSource() = 0;
    virtual void UpdateToolForPlotAreaHasAddedDataSource() = 0;
    virtual void EnableTools(const ZDataToken &token, bool enable, bool second) = 0;
    virtual void *GetUserValue() const = 0;
    virtual void SetUserValue(void *value) = 0;
    virtual void DeleteTool(ZGraphTool *tool) = 0;
    virtual void OnToolFocusChange(ToolFocusChangedEventArgs &args) = 0;
    virtual ZGraphVisualLayerer *GetLayerer() const = 0;
    virtual int GetToolCount() const = 0;
    virtual void OnGraphResized() = 0;
    virtual void SetGraphToolVisible() = 0;
    virtual void UpdateToolForPlotAreaHasChangedVisibility() = 0;
};

// Keeps the tools of one graph: makes them through the factory a subclass installs, lists and
// owns them, passes graph-wide events to every tool, routes key releases to the active tool,
// lets only the pressed tool show its control points and saves the tools grouped by plot area.
// Opening and deleting single tools belong to the subclass. GUI thread.
class ZSmartToolOwner : public ISmartToolOwner, public ZEventHandlerHost {
public:
    explicit ZSmartToolOwner(ZGraphVisualLayerer *layerer);
    ~ZSmartToolOwner() override;

    ZGraphTool *InsertTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &font) override;
    ZGraphTool *InsertTool(SmartTool::ToolType type, QList<ZPlotArea *> plotAreas) override;
    ZGraphTool *GetActiveTool() override;
    bool GetIsGraphicsItemASmartTool(QGraphicsItem *item) override;
    // Called first by OnToolFocusChange; a subclass may watch focus changes here.
    virtual void ToolFocusChanging(ToolFocusChangedEventArgs &) {}
    void SaveTools(QDomElement &parent, QList<ZPlotArea *> plotAreas) override;
    void PassKeyReleaseEventToTools(QKeyEvent *event) override;
    bool GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects) override;
    void PushBackTool(ZGraphTool *tool) override;
    void RemoveTool(ZGraphTool *tool) override;
    void SetFont(const QFont &font) override;
    QFont GetFont() const override { return mFont; }
    void UpdateToolForPlotAreaHasRemovedDataSource() override;
    void UpdateToolForPlotAreaHasAddedDataSource() override;
    void EnableTools(const ZDataToken &token, bool enable, bool second) override;
    void *GetUserValue() const override { return mUserValue; }
    void SetUserValue(void *value) override { mUserValue = value; }
    void OnToolFocusChange(ToolFocusChangedEventArgs &args) override;
    ZGraphVisualLayerer *GetLayerer() const override { return mLayerer; }
    int GetToolCount() const override { return GetTools().size(); }
    void OnGraphResized() override;
    void SetGraphToolVisible() override;
    void UpdateToolForPlotAreaHasChangedVisibility() override;

    void HideToolControlPoints();
    void HideToolControlPoints(ZGraphTool *except);
    void OnGraphToolMousePressed(ZGraphTool *tool);
    // The live tools in list order (a copy).
    QList<ZGraphTool *> GetTools() const;

protected:
    QFont mFont;
    ZGraphToolFactory *mFactory = nullptr;  // installed and deleted by the subclass
    // Guarded: a tool is a child item of its data area and may go with it before the owner.
    QList<QPointer<ZGraphTool>> mTools;
    ZGraphVisualLayerer *mLayerer;  // looks only
    void *mUserValue = nullptr;      // kept for the owner's users; never read here
};
