#pragma once

#include "gui/graphtools/ZSmartToolBase.h"

#include "gui/graph/ZGraphVisualLayerer.h"

#include "data/core/ZDataToken.h"

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>

class QDomElement;
class QKeyEvent;
class QPropertyAnimation;
class ZGraphTool;
class ZPlotArea;
class ZVisualControlElement;
namespace ZData { class IDataBundle2D; }

// Sent when focus moves to or away from any part of a tool.
class ToolFocusChangedEventArgs : public ZEventArgs {
public:
    ToolFocusChangedEventArgs(ZPlotArea *plotArea, bool hasFocus, ZGraphTool *tool)
        : mPlotArea(plotArea), mHasFocus(hasFocus), mTool(tool) {}

    ZPlotArea *mPlotArea;
    bool mHasFocus;
    ZGraphTool *mTool;
};

// Base of every tool on a plot area: the shared show and focus state, a place in the graph's
// visual layering, fading control icons, the events through which the tool owner follows the
// tool, and the operations through which it drives all tools alike. A child item of the widget
// given at construction, listed (not owned) by the tool owner; owns its icons and their
// animations. GUI thread.
class ZGraphTool : public QGraphicsWidget, public ZSmartToolBase, public ZGraphVisualLayeringManagedElement {
    Q_OBJECT
public:
    ZGraphTool(QGraphicsWidget *parent, ZPlotArea *plotArea, ZGraphVisualLayeredItem::VisualLayeredItemType type);
    ~ZGraphTool() override;

    ZVisualControlElement *CreateVisualControlElement(const QString &imagePath, QGraphicsWidget *parentWidget);
    // The base no longer touches the icon; it is not deleted.
    void RemoveVisualControlElement(ZVisualControlElement *element);
    // Shows or hides every icon at once and disarms the automatic fade-out.
    void ShowControlElements(bool show) const;
    void FadeInVisualControlElements();
    void FadeOutVisualControlElements();
    // Jumps one icon to alpha 1 (show) or 0.
    void ShowTool(ZVisualControlElement *element, bool show);
    // Moves every icon that is not pinned by the offset.
    void UpdateVisualControlElementsPosition(const QPointF &offset);
    // Places every icon, pinned or not, at (x, y) of its parent.
    void UpdateVisualControlElementsPosition(int x, int y);
    bool CheckVisualControlElementsMouseOverTool();

    QList<ZVisualControlElement *> GetVisualControlElements() const;
    QPropertyAnimation *GetAnimation(ZVisualControlElement *element) const { return mControlElementAnimations.value(element); }
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    const ZDataToken &GetDataToken() const { return mDataToken; }
    void SetDataToken(const ZDataToken &token) { mDataToken = token; }

    virtual bool ContainsGraphicsItem(QGraphicsItem *item);
    virtual void PassKeyReleaseEvent(QKeyEvent *event);
    virtual void SaveAttributes(QDomElement &parent);
    virtual void RestoreAttributes(QDomElement &parent);
    virtual void GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects);
    virtual void UpdateForPlotAreaDataSources() {}
    virtual void SetFont(const QFont &font);
    virtual QFont GetFont();
    virtual bool IsActiveTool() const { return false; }
    virtual void UpdateForPlotAreaVisibility() {}
    virtual void DeleteTool(const ZDataToken &token);
    virtual void RestoreTool(const ZDataToken &token);
    virtual void DeleteTool();
    virtual void RestoreTool();
    virtual void EnableGraphTool(const ZDataToken &token, bool enable, bool second);
    virtual void OnBoxMousePressed(QPointF &point);
    virtual void HideControlPoints() {}
    virtual void SetGraphToolVisible() {}
    virtual void OnGraphResized() {}
    virtual bool IsOnPlotArea(ZPlotArea *plotArea) { return mPlotArea == plotArea; }
    void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) override;
    // The tool itself, in its layer: the layerer stacks it with the others of that layer.
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override { return {mVisualLayeredItemType, this}; }
    virtual void SetAssociatedData(const ZDataToken &token, ZData::IDataBundle2D *bundle);

    ZEvent<ToolFocusChangedEventArgs &, ZNullTypelist> mToolFocusChangedEvent;
    // Raised once the click that pressed the delete icon has been handled, so a subscriber may
    // delete the tool.
    ZEvent<ZGraphTool *, ZNullTypelist> mToolDeletedEvent;
    ZEvent<ZGraphTool *, ZNullTypelist> mToolPressedEvent;

public slots:
    void SlotDeleteToolPressed();
    void SlotFadeOutControls();

protected:
    int mVisualLayeredItemType;
    // Guarded: an icon parented elsewhere may go with its parent before the tool.
    QList<QPointer<ZVisualControlElement>> mVisualControlElements;
    QMap<ZVisualControlElement *, QPropertyAnimation *> mControlElementAnimations;
    ZPlotArea *mPlotArea;  // looks only
    ZDataToken mDataToken;
};
