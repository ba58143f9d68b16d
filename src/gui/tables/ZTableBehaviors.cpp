/*
 * Turns mouse input on a table section into resizing, selecting and dragging of its rows and
 * columns. Each behaviour tells through IsOverTrackingHotSpot where it applies; a press then notes
 * the starting cell or edge, moves act from it, and the release ends the gesture. The table itself
 * is changed through the section's own methods. A column resize ends as an undo command, a cell
 * selection dragged out of the section is carried on by a timer, and a column move hands over to
 * QDrag, which keeps control until the drop.
 */
#include "gui/tables/ZTableBehaviors.h"

#include "gui/tables/ZResizeColumnCommand.h"
#include "gui/tables/ZTableSection.h"
#include "gui/foundation/ZUndoStack.h"

#include "data/bundles/IDataBundlenD.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace ZTableSupport {

namespace {

using ScrollDelegate = ZTwoArgDelegate<CellSelectionBehavior, CellSelectionBehavior, ZTimer &, ZTimerElapsedEventArgs &>;

// An icon of the resources as a cursor pointing at its centre; the arrow when it does not load.
QCursor LoadCenteredCursor(const QString &name) {
    const QPixmap image(ZResourceManager::GetPathToIconResource(name));
    if (image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(image, image.width() / 2, image.height() / 2);
}

}  // namespace

// ---- column resize ----

ColumnResizeBehavior::ColumnResizeBehavior(ZTableSection &section, const QString &undoText)
    : mSection(section), mUndoText(undoText) {}

// Defined here, where ZResizeColumnCommand is a complete type, as the unique_ptr holding the
// pending command needs in order to delete it.
ColumnResizeBehavior::~ColumnResizeBehavior() = default;

bool ColumnResizeBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    int edge = -1;
    // Edge n lies between columns n - 1 and n, so the table's outer borders do not count: with 4
    // columns, only edges 1 to 3 can be dragged.
    return mSection.IsOverColumnEdge(point, edge) && edge > 0 && edge < mSection.GetColumnCount();
}

QCursor ColumnResizeBehavior::GetCursor() const {
    return QCursor(Qt::SplitHCursor);
}

void ColumnResizeBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    int edge = -1;
    if (mSection.IsOverColumnEdge(event->pos(), edge) && edge > 0 && edge < mSection.GetColumnCount()) {
        // An edge resizes the column to its left: edge 2 changes column 1.
        mColumn = edge - 1;
        // Made before the first move, while the section still has the old width that the command's
        // constructor reads.
        mPendingCommand = std::make_unique<ZResizeColumnCommand>(&mSection, mColumn, mUndoText);
    }
    event->accept();
}

void ColumnResizeBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || mColumn < 0)
        return;
    // The column's own left edge: also right in a table that has no rows yet.
    const double width = event->pos().x() - mSection.GetColumnBounds(mColumn).left();
    // The width comes from the pointer's position and is not summed up over moves: a left edge at
    // 120 and the pointer at 200 give 80, however many moves came before.
    mSection.SetColumnWidth(mColumn, width, true);
    event->accept();
}

void ColumnResizeBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    // The push gives the command to the undo stack and runs its first redo, which reads the width
    // now on screen, so it has to wait until the drag has ended.
    if (mColumn < 0)
        mPendingCommand.reset();
    else if (mPendingCommand)
        ZUndoStack::Instance()->Push(mPendingCommand.release());
    mColumn = -1;
    mPendingCommand.reset();
    event->accept();
}

// ---- row resize ----

RowResizeBehavior::RowResizeBehavior(ZTableSection &section, const QString &undoText)
    : mSection(section), mUndoText(undoText) {}

bool RowResizeBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    int edge = -1;
    // The lower border of the last row is left out here; ColumnSelectionBehavior can use it as its
    // hot spot.
    return mSection.IsOverRowEdge(point, edge, 2) && edge > 0 && edge < mSection.GetRowCount();
}

QCursor RowResizeBehavior::GetCursor() const {
    return QCursor(Qt::SplitVCursor);
}

void RowResizeBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared before the test, so that a press away from an edge does not go on resizing the row
    // of an earlier drag.
    mRow = -1;
    int edge = -1;
    if (mSection.IsOverRowEdge(event->pos(), edge, 2) && edge > 0 && edge < mSection.GetRowCount())
        mRow = edge - 1;
}

void RowResizeBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || mRow < 0)
        return;
    // Measured like a column's width: a row whose top is at 40 with the pointer at 65 becomes 25
    // high.
    const double height = event->pos().y() - mSection.GetCellBounds(mRow, 0).top();
    mSection.SetRowHeight(mRow, height, true);
}

void RowResizeBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    Q_UNUSED(event)
    mRow = -1;
}

// ---- cell selection ----

CellSelectionBehavior::CellSelectionBehavior(ZTableSection &section)
    : mSection(section), mScrollTimer(std::make_unique<ZTimer>(TimerRepeat::Repeat)) {
    SetDefaultCursor();
    // Only a starting value: OnMouseMoveEvent sets the interval again before it starts the timer.
    mScrollTimer->SetInterval(100);
    mScrollTimer->Elapsed.AddDelegate(ScrollDelegate(this, &CellSelectionBehavior::OnScrollTimer));
}

CellSelectionBehavior::~CellSelectionBehavior() {
    mScrollTimer->Elapsed.RemoveDelegate(ScrollDelegate(this, &CellSelectionBehavior::OnScrollTimer));
}

void CellSelectionBehavior::SetDefaultCursor() {
    const QPixmap image(ZResourceManager::GetPathToIconResource(QStringLiteral("CursorSelectCell.png")));
    // If the icon does not load, mCursor stays as it was.
    if (!image.isNull())
        mCursor = QCursor(image, image.width() / 2, image.height() / 2);
}

bool CellSelectionBehavior::IsScrollTimerActive() const {
    return mScrollTimer->IsActive();
}

bool CellSelectionBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    return mSection.GetTableBounds().contains(point);
}

void CellSelectionBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const Cell cell = mSection.FindCellHitBy(event->pos());
    // Shift extends the selection from the focus cell, so there must be one. While the right
    // button is down, the press starts a new selection.
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && !(event->buttons() & Qt::RightButton) &&
                        mSection.GetFocusCell().IsValid();
    mSection.SetSelection(cell.mRow, cell.mColumn, extend);
}

void CellSelectionBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double y = event->pos().y();
    const double height = mSection.size().height();
    if (mAutoScroll && (y < 0.0 || y > height)) {
        mScrollDown = y > height;
        // The further out the pointer is, the shorter the interval: 30 above the top edge gives
        // 100, and 50 below the bottom edge gives 25. Until the pointer returns, the selection is
        // left to the timer.
        const int distance = int(mScrollDown ? y - height : -y);
        mScrollTimer->SetInterval(distance <= 20 ? 200 : distance <= 40 ? 100 : 25);
        mScrollTimer->Start();
        return;
    }
    // Stopped before the cell under the pointer is selected, so that the timer and the pointer do
    // not both move the selection.
    mScrollTimer->Stop();
    const Cell cell = mSection.FindCellHitBy(event->pos());
    if (cell.IsValid())
        mSection.SetSelection(cell.mRow, cell.mColumn, true);
}

void CellSelectionBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    Q_UNUSED(event)
    mScrollTimer->Stop();
}

void CellSelectionBehavior::OnScrollTimer(ZTimer &timer, ZTimerElapsedEventArgs &args) {
    Q_UNUSED(timer)
    Q_UNUSED(args)
    const int row = mScrollDown ? mSection.GetLastVisibleRow(false) + 1 : mSection.GetFirstVisibleRow(true) - 1;
    // If the last visible row is 14, a step down scrolls to row 15; if the first is 5, a step up
    // scrolls to row 4. The selection then grows or shrinks by one row in the same direction.
    mSection.ScrollToCell(row, 0);
    mSection.AdjustSelectionBy(mScrollDown ? 1 : -1, 0);
}

// ---- row selection ----

bool RowSelectionBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    return mSection.FindCellHitBy(point).IsValid();
}

QCursor RowSelectionBehavior::GetCursor() const {
    return LoadCenteredCursor(QStringLiteral("CursorSelectRow.png"));
}

void RowSelectionBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    // A press that hits no cell leaves an invalid cell here, and the moves that follow then select
    // nothing.
    mPressedCell = mSection.FindCellHitBy(event->pos());
    if (mPressedCell.IsValid())
        mSection.SelectRow(mPressedCell.mRow, false);
}

void RowSelectionBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    const Cell cell = mSection.FindCellHitBy(event->pos());
    if (mPressedCell.IsValid() && cell.IsValid())
        mSection.SelectRow(cell.mRow, true);
}

void RowSelectionBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    Q_UNUSED(event)
}

// ---- column selection ----

bool ColumnSelectionBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    // In this mode the whole section is hot, so OnMousePressEvent has to sort out points that hit
    // no cell.
    if (!mLastPartialRowOnly)
        return true;
    int edge = -1;
    // Only the lower border of the last row counts, which is edge 3 in a table of 3 rows.
    return mSection.IsOverRowEdge(point, edge, 12) && edge == mSection.GetRowCount();
}

QCursor ColumnSelectionBehavior::GetCursor() const {
    return LoadCenteredCursor(QStringLiteral("CursorSelectColumn.png"));
}

void ColumnSelectionBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    mPressedCell = mSection.FindCellHitBy(event->pos());
    if (mPressedCell.IsValid()) {
        mSection.SelectColumn(mPressedCell.mColumn, false);
        mPressed = true;
    }
}

void ColumnSelectionBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    // The pressed cell is kept after the release, so mPressed is what tells a drag from a plain
    // move of the mouse.
    if (!mPressed || !mPressedCell.IsValid())
        return;
    const Cell cell = mSection.FindCellHitBy(event->pos());
    if (cell.IsValid())
        mSection.SelectColumn(cell.mColumn, true);
}

void ColumnSelectionBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    Q_UNUSED(event)
    mPressed = false;
}

// ---- column move ----

bool ColumnMoveBehavior::IsOverTrackingHotSpot(const QPointF &point) const {
    int edge = -1;
    // Points on a column edge are left to ColumnResizeBehavior, so that one press does not start
    // both.
    return !mSection.IsOverColumnEdge(point, edge);
}

QCursor ColumnMoveBehavior::GetCursor() const {
    return QCursor(Qt::OpenHandCursor);
}

void ColumnMoveBehavior::OnMousePressEvent(QGraphicsSceneMouseEvent *event) {
    int edge = -1;
    if (mSection.IsOverColumnEdge(event->pos(), edge))
        return;
    const Cell cell = mSection.FindCellHitBy(event->pos());
    if (!cell.IsValid())
        return;
    mSection.SelectColumn(cell.mColumn, false);
    // The range holds just the pressed column, and mBound is one past it: column 2 gives 2, 2 and
    // 3.
    mFirst = mLast = cell.mColumn;
    mBound = cell.mColumn + 1;
    mPressPosition = event->pos();
}

void ColumnMoveBehavior::OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (mFirst < 0)
        return;
    const QPointF delta = event->pos() - mPressPosition;
    // A slight shake during a click must not start a drag. If the start distance is 10, moving 6
    // across and 5 down makes 11 and starts it.
    if (std::abs(delta.x()) + std::abs(delta.y()) < QApplication::startDragDistance())
        return;
    // A drag needs a source widget; without a view there is nowhere to drag from.
    QWidget *source = event->widget();
    if (!source)
        return;
    auto *mime = new QMimeData;  // owned by the drag
    ColumnDragInfo(mFirst, mLast).SaveAsMimeData(*mime);
    // The token goes beside the column range in the same mime data, so that a target which knows
    // nothing of columns can take the data of the first one. A column without a bundle gets the
    // empty token.
    const TableDataInput input = mSection.GetAttachedDataInputForColumn(mFirst);
    ZData::IDataBundlenD *bundle = input.mBundle ? input.mBundle : input.mSingleBundle;
    const ZDataToken token = bundle ? bundle->GetDataTokenForInput(input.mInputIndex) : ZDataToken::EMPTY_TOKEN;
    token.SaveAsMimeData(*mime);
    // The source widget is the drag's parent and may be deleted during the drop, taking the drag
    // with it. The guarded pointer is then null, and the deletes below do nothing.
    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(mime);
    // A drop may delete the table, and this behaviour with it.
    QPointer<ZTableSection> section(&mSection);
    ExecuteDrag(*drag);
    // Once the section is gone, mSection and the members must not be touched, so this path uses
    // locals alone.
    if (!section) {
        delete drag.data();
        return;
    }
    // The drag took the release with it.
    mSection.ClearActiveBehavior();
    // With mFirst back at -1, moves start no drag until the next press. These writes need this
    // object to be still alive after ClearActiveBehavior.
    mFirst = mLast = mBound = -1;
    delete drag.data();
}

void ColumnMoveBehavior::OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    event->accept();
}

Qt::DropAction ColumnMoveBehavior::ExecuteDrag(QDrag &drag) {
    // Returns only when the drag is over. Both actions are offered because the table takes data as
    // a copy and its own columns as a move.
    return drag.exec(Qt::CopyAction | Qt::MoveAction);
}

}  // namespace ZTableSupport
