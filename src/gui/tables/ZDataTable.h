#pragma once

#include "base/events/ZEventHandlerHost.h"

#include <QEvent>
#include <QGraphicsWidget>

class QGraphicsProxyWidget;
class QScrollBar;
class ZDataStatsHeaderTable;
class ZDataToken;
class ZIndexTable;
class ZTableSection;

namespace ZData {
class IDataBundlenD;
}

// Posted to a data table to lay it out once on the next turn of the event loop.
class ZUpdateLayoutEvent : public QEvent {
public:
    ZUpdateLayoutEvent() : QEvent(sEventType) {}
    static const QEvent::Type sEventType;  // registered with Qt once, at start
};

// A data table as a page shows it: the content section with the header above it, the row numbers
// beside it (left, or right in a right-to-left layout), an optional bottom section with its own
// left header, and a vertical scroll bar embedded in the scene opposite the row numbers. Derived
// tables make the bundle and the sections; this class links, lays out and scrolls them together.
// GUI thread only.
class ZDataTable : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT
public:
    explicit ZDataTable(QGraphicsItem *parent);
    ~ZDataTable() override;

    // Builds the bundle and the content section; the derived table calls it once it can.
    void InitializeContent();
    // Creates the section on first use, then shows or hides it and lays the table out.
    void ShowHeader(bool show);
    void ShowIndexColumn(bool show);
    void UpdateLayout();
    // A section changed its size: the table is laid out once on the next turn of the event loop.
    void OnTableSectionAutoSized(ZTableSection &section);

    ZTableSection *GetContentSection() const { return mContent; }
    ZTableSection *GetHeaderSection() const { return mHeader; }
    ZIndexTable *GetIndexSection() const { return mIndex; }
    ZTableSection *GetBottomSection() const { return mBottom; }
    ZDataStatsHeaderTable *GetBottomLeftHeader() const { return mBottomLeft; }
    QScrollBar *GetVerticalScrollBar() const { return mScrollBar; }
    QGraphicsProxyWidget *GetScrollBarProxy() const { return mScrollBarProxy; }
    ZData::IDataBundlenD *GetDataBundle() const { return mBundle; }
    bool IsDropHighlighted() const { return mDropHighlight; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    virtual ZData::IDataBundlenD *CreateDataBundle() = 0;
    virtual ZTableSection *CreateContentSection() = 0;
    virtual ZIndexTable *CreateIndexSection() = 0;
    virtual ZTableSection *CreateHeaderSection() = 0;
    virtual ZTableSection *CreateBottomSection() = 0;
    virtual ZDataStatsHeaderTable *CreateBottomLeftHeader() = 0;

    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

protected slots:
    virtual void OnVerticalScrollRangeChanged(int min, int max);
    virtual void OnVerticalScrollValueChanged(int value);

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    // A data token dropped on the table outside its sections; nothing here.
    virtual void DropDataToken(ZDataToken &token);

    void customEvent(QEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    // Whether the drag is a column drag that began in one of the table's own items.
    bool IsOwnColumnDrag(const QGraphicsSceneDragDropEvent *event) const;
    void PostLayout();
    void SubscribeAutoSized(ZTableSection *section, bool subscribe);

    ZTableSection *mContent = nullptr;                // a child item
    ZTableSection *mHeader = nullptr;                 // a child item, made on first use
    ZTableSection *mBottom = nullptr;                 // a child item, made on first use
    ZIndexTable *mIndex = nullptr;                    // a child item, made on first use
    ZDataStatsHeaderTable *mBottomLeft = nullptr;     // a child item, made on first use
    QScrollBar *mScrollBar = nullptr;                 // owned by its proxy
    QGraphicsProxyWidget *mScrollBarProxy = nullptr;  // a child item
    int mLastScrollValue = 0;
    ZData::IDataBundlenD *mBundle = nullptr;  // released through the repository
    bool mDropHighlight = false;
};
