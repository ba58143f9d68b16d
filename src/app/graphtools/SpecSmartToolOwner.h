#pragma once

#include <QFont>
#include <QList>

class QDomElement;
class ZGraphTool;
class ZGraphVisualLayerer;
class ZPlotArea;

// The owner of a spectrum graph's tools: keeps them in insertion order, saves and reopens them,
// shows or hides them together and deletes one on request. Tools are child items of the plot
// area's data area; the list only looks at them until DeleteTool or the owner's end, when the
// owner deletes them. GUI thread only.
class SpecSmartToolOwner {
public:
    explicit SpecSmartToolOwner(ZGraphVisualLayerer *layerer);
    virtual ~SpecSmartToolOwner();
    SpecSmartToolOwner(const SpecSmartToolOwner &) = delete;
    SpecSmartToolOwner &operator=(const SpecSmartToolOwner &) = delete;

    // Writes nothing while the owner has no tools.
    virtual void SaveTools(QDomElement &parent, const QList<ZPlotArea *> &plotAreas);
    virtual void OpenTools(QDomElement &parent, const QList<ZPlotArea *> &plotAreas);
    // A null tool changes nothing; otherwise the tool leaves the list, is deleted and the experiment
    // is marked modified.
    virtual void DeleteTool(ZGraphTool *tool);

    void HideToolControlPoints();
    // Every tool shows or hides itself by its curve's visibility.
    void SetGraphToolVisible();
    void SetFont(const QFont &font) { mToolFont = font; }
    QFont GetFont() const { return mToolFont; }
    ZGraphVisualLayerer *GetLayerer() const { return mLayerer; }
    int GetToolCount() const { return mTools.size(); }
    // Null on an empty owner.
    ZGraphTool *GetLastTool() const { return mTools.isEmpty() ? nullptr : mTools.last(); }
    const QList<ZGraphTool *> &GetTools() const { return mTools; }

protected:
    // Tools are children of the plot area's data area: an owner that outlives its plot area
    // deletes them before the plot area goes.
    void DeleteAllTools();

    QList<ZGraphTool *> mTools;  // deleted by the owner
    QFont mToolFont;
    ZGraphVisualLayerer *mLayerer = nullptr;  // looks only
};
