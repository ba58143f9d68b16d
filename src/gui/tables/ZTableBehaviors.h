#pragma once

#include "gui/tables/ZTableSupport.h"

#include "base/events/ZEventHandlerHost.h"

#include <QCursor>
#include <QPointF>
#include <QString>

#include <memory>

class QDrag;
class ZResizeColumnCommand;
class ZTableSection;
class ZTimer;
class ZTimerElapsedEventArgs;

// The mouse behaviours a table section owns and consults in order. Each holds its section by
// reference and lives no longer than it. GUI thread only.
namespace ZTableSupport {

// Drags the boundary between two columns; the whole drag becomes one undo command.
class ColumnResizeBehavior : public IMouseTrackingBehavior {
public:
    ColumnResizeBehavior(ZTableSection &section, const QString &undoText);
    ~ColumnResizeBehavior() override;

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override;
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ZTableSection &mSection;
    int mColumn = -1;
    QString mUndoText;
    std::unique_ptr<ZResizeColumnCommand> mPendingCommand;
};

// Drags the boundary below a row; leaves nothing to undo.
class RowResizeBehavior : public IMouseTrackingBehavior {
public:
    RowResizeBehavior(ZTableSection &section, const QString &undoText);

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override;
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ZTableSection &mSection;
    int mRow = -1;
    QString mUndoText;  // rows are resized without undo
};

// Selects cells by pressing and dragging anywhere over the table. Its scroll timer runs only
// with auto-scroll on, which nothing in the program switches on.
class CellSelectionBehavior : public IMouseTrackingBehavior, public ZEventHandlerHost {
public:
    explicit CellSelectionBehavior(ZTableSection &section);
    ~CellSelectionBehavior() override;

    void SetCursor(const QCursor &cursor) { mCursor = cursor; }
    // The "CursorSelectCell.png" image; the cursor stays as it was when the image is missing.
    void SetDefaultCursor();
    bool IsScrollTimerActive() const;

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override { return mCursor; }
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

    void OnScrollTimer(ZTimer &timer, ZTimerElapsedEventArgs &args);

private:
    ZTableSection &mSection;
    QCursor mCursor;
    std::unique_ptr<ZTimer> mScrollTimer;
    bool mScrollDown = true;
    bool mAutoScroll = false;
};

// Selects whole rows, over the row numbers of an index column.
class RowSelectionBehavior : public IMouseTrackingBehavior {
public:
    explicit RowSelectionBehavior(ZTableSection &section) : mSection(section) {}

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override;
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ZTableSection &mSection;
    Cell mPressedCell;
};

// Selects whole columns, over the column headers.
class ColumnSelectionBehavior : public IMouseTrackingBehavior {
public:
    explicit ColumnSelectionBehavior(ZTableSection &section) : mSection(section) {}

    // Only the strip at the bottom of the last row answers, leaving the rest to a column move.
    void SetActiveOverLastPartialRowOnly(bool on) { mLastPartialRowOnly = on; }
    bool IsActiveOverLastPartialRowOnly() const { return mLastPartialRowOnly; }

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override;
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ZTableSection &mSection;
    Cell mPressedCell;
    bool mPressed = false;
    bool mLastPartialRowOnly = false;
};

// Drags a column (its block and its data token) to another table or place.
class ColumnMoveBehavior : public IMouseTrackingBehavior {
public:
    explicit ColumnMoveBehavior(ZTableSection &section) : mSection(section) {}

    bool IsOverTrackingHotSpot(const QPointF &point) const override;
    QCursor GetCursor() const override;
    void OnMousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) override;

protected:
    // Runs the drag; blocks until the drop or cancel.
    virtual Qt::DropAction ExecuteDrag(QDrag &drag);

private:
    ZTableSection &mSection;
    int mFirst = -1;
    int mLast = -1;
    int mBound = -1;
    QPointF mPressPosition;
};

}  // namespace ZTableSupport
