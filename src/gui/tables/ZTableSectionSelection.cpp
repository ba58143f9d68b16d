// Selection, keyboard and mouse dispatch of ZTableSection.
#include "gui/tables/ZTableSection.h"

#include "gui/tables/ZClearSelectionCommand.h"
#include "gui/tables/ZTableBehaviors.h"
#include "gui/foundation/ZUndoStack.h"

#include <QCursor>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

// Keeps the selected ranges and the focus cell, and turns keys and mouse events into changes of
// them. Most changes go through SetSelection, which pins the indices to the table, updates
// mSelection, mFocusRow and mFocusColumn, repaints and raises SelectionChanged. A range runs from
// an anchor to an end: extending moves only the end, while the focus stays where the range began.
// On a mouse press the first behavior in mBehaviors that claims the point becomes mActiveBehavior
// and receives the moves until release, so a behavior being deleted must be taken out of both.
void ZTableSection::SetSelectionMethod(SelectionMethod method) {
    ClearSelection(true);
    if (mSelectionMethod != NoSelection) {
        for (int i = 0; i < mBehaviors.size(); ++i) {
            if (auto *cells = dynamic_cast<ZTableSupport::CellSelectionBehavior *>(mBehaviors[i])) {
                // A drag may be under way with this behavior; the pointer is dropped first so that
                // later mouse events do not reach a deleted object.
                if (mActiveBehavior == cells)
                    mActiveBehavior = nullptr;
                mBehaviors.removeAt(i);
                delete cells;
                break;
            }
        }
    }
    mSelectionMethod = method;
    setFocusPolicy(method == NoSelection ? Qt::NoFocus : Qt::ClickFocus);
    if (method != NoSelection)
        AppendBehavior(std::make_unique<ZTableSupport::CellSelectionBehavior>(*this));
}

// Brings both indices into the table, where -2 asks for the last row or column. With 10 rows, 12
// and -2 become 9 and -1 becomes 0. Without rows every input ends as -1, which callers take as no
// cell.
void ZTableSection::PinCellIndices(int &row, int &column) const {
    const int rows = GetRowCount();
    const int columns = GetColumnCount();
    if (row == -2 || row >= rows)
        row = rows - 1;
    else if (row < 0)
        row = rows > 0 ? 0 : -1;
    if (column == -2 || column >= columns)
        column = columns - 1;
    else if (column < 0)
        column = columns > 0 ? 0 : -1;
}

void ZTableSection::SetSelection(int row, int column, bool extend) {
    // A section with a column link keeps no selection of its own here: the linked section does the
    // work and raises the event.
    if (mColumnLink) {
        mColumnLink->SetSelection(row, column, extend);
        return;
    }
    if (mSelectionMethod == NoSelection)
        return;
    // Extending nothing starts a new range at the cell.
    if (extend && mSelection.isEmpty())
        extend = false;
    if (mSelectionMethod == SingleCellSelection || !extend)
        ClearSelection(false);
    PinCellIndices(row, column);
    // A table without rows or columns has no cell to select.
    if (row < 0 || column < 0) {
        // With no cell to extend to, the present selection stays as it is and nobody is notified.
        if (extend)
            return;
    } else if (mSelectionMethod == CellRangeSelection && extend) {
        // Only the end moves. A range begun at (2, 1) and extended to (5, 3) keeps its anchor and
        // the focus at (2, 1).
        mSelection[0].mEndRow = row;
        mSelection[0].mEndColumn = column;
    } else {
        mFocusRow = row;
        mFocusColumn = column;
        // On this path the list has just been cleared, so the append leaves exactly one range.
        mSelection.append(CellRange(row, column, row, column));
    }
    update();
    OnSelectionChanged();
    SelectionChanged.Raise(*this);
}

void ZTableSection::ClearSelection(bool notify) {
    // With nothing selected and no focus cell there is no change, so neither OnSelectionChanged
    // nor the event follows.
    if (mSelection.isEmpty() && (mFocusRow == -1 || mFocusColumn == -1))
        return;
    mSelection.resize(0);  // keeps the storage
    mFocusRow = -1;
    mFocusColumn = -1;
    update();
    OnSelectionChanged();
    // Callers that set a new selection straight away pass false and raise the event themselves;
    // OnSelectionChanged is called either way.
    if (notify)
        SelectionChanged.Raise(*this);
}

void ZTableSection::SetSelection(const QVector<CellRange> &ranges) {
    // The comparison also catches a caller passing mSelection itself, which ClearSelection would
    // otherwise empty while its first range is still being read.
    if (mSelectionMethod == NoSelection || ranges.isEmpty() || ranges == mSelection)
        return;
    ClearSelection(false);
    // Only the first range is taken over, rebuilt by selecting its anchor and then extending to
    // its end.
    const CellRange &first = ranges.first();
    SetSelection(first.mAnchorRow, first.mAnchorColumn, false);
    if (mSelectionMethod == CellRangeSelection)
        SetSelection(first.mEndRow, first.mEndColumn, true);
}

void ZTableSection::SelectRow(int row, bool extend) {
    ZTableSection *root = GetRowRoot();
    // Without extend the range starts at column 0 and then reaches to the last one, so row 2 of 5
    // columns gives (2, 0) to (2, 4). With extend the old anchor stays: going on to row 5 gives
    // (2, 0) to (5, 4).
    if (!extend)
        root->SetSelection(row, 0, false);
    root->SetSelection(row, -2, true);
}

void ZTableSection::SelectColumn(int column, bool extend) {
    ZTableSection *root = GetColumnRoot();
    if (!extend)
        root->SetSelection(0, column, false);
    // The -2 is resolved to the last row by PinCellIndices, so the call needs no row count.
    root->SetSelection(-2, column, true);
}

void ZTableSection::AdjustSelectionBy(int rows, int columns) {
    switch (mSelectionMethod) {
    case NoSelection:
        return;
    case SingleCellSelection:
        SetSelection(mFocusRow + rows, mFocusColumn + columns, false);
        return;
    case CellRangeSelection:
        if (mSelection.isEmpty()) {
            if (mFocusRow >= 0 && mFocusColumn >= 0)
                SetSelection(mFocusRow + rows, mFocusColumn + columns, true);
            return;
        }
        // Steps from the end of the range, not from the focus. With the anchor on row 3 and the
        // end on row 5, one step down gives 6 while the focus stays on 3.
        SetSelection(mSelection.last().mEndRow + rows, mSelection.last().mEndColumn + columns, true);
        return;
    }
}

void ZTableSection::ValidateSelection() {
    // A copy, because SetSelection rewrites mSelection while the loop is still reading the ranges.
    const QVector<CellRange> ranges = mSelection;
    for (const CellRange &range : ranges) {
        int anchorRow = range.mAnchorRow, anchorColumn = range.mAnchorColumn;
        int endRow = range.mEndRow, endColumn = range.mEndColumn;
        PinCellIndices(anchorRow, anchorColumn);
        PinCellIndices(endRow, endColumn);
        // Only a range that no longer fits is set again, so an intact selection raises no event.
        // When 10 rows shrink to 6, a range from row 4 to 8 becomes 4 to 5. The loop ends there,
        // since the call has replaced the whole list.
        if (anchorRow != range.mAnchorRow || anchorColumn != range.mAnchorColumn || endRow != range.mEndRow ||
            endColumn != range.mEndColumn) {
            SetSelection(anchorRow, anchorColumn, false);
            SetSelection(endRow, endColumn, true);
            return;
        }
    }
}

bool ZTableSection::IsCellInSelection(int row, int column) const {
    if (mSelectionMethod == NoSelection)
        return false;
    return std::any_of(mSelection.cbegin(), mSelection.cend(),
                       [&](const CellRange &range) { return range.ContainsCell(Cell(row, column)); });
}

bool ZTableSection::IsRowInSelection(int row) const {
    if (mSelectionMethod == NoSelection)
        return false;
    return std::any_of(mSelection.cbegin(), mSelection.cend(),
                       [&](const CellRange &range) { return range.ContainsRow(row); });
}

bool ZTableSection::IsColumnInSelection(int column) const {
    if (mSelectionMethod == NoSelection)
        return false;
    return std::any_of(mSelection.cbegin(), mSelection.cend(),
                       [&](const CellRange &range) { return range.ContainsColumn(column); });
}

bool ZTableSection::IsEntireRowSelected(int row) const {
    const int columns = GetColumnCount();
    // Without columns the loop below would find no unselected cell and report the row as selected,
    // hence the early false.
    if (mSelectionMethod == NoSelection || columns == 0)
        return false;
    // Checked cell by cell, so that several ranges which only together cover the row count as
    // well.
    for (int column = 0; column < columns; ++column)
        if (!IsCellInSelection(row, column))
            return false;
    return true;
}

void ZTableSection::RefreshFocusCell() {
    if (mFocusRow < 0 || mFocusColumn < 0)
        return;
    // The margin of 3 takes in the part of the frame that FramePen draws outside the cell; without
    // it traces of the frame would stay behind.
    update(GetCellBounds(mFocusRow, mFocusColumn).adjusted(-3, -3, 3, 3));
}

// Found by type, as the list mixes several kinds of behavior. The result is null when selection is
// off, and the cursor setters below then do nothing.
ZTableSupport::CellSelectionBehavior *ZTableSection::GetCellSelectionBehavior() const {
    for (ZTableSupport::IMouseTrackingBehavior *behavior : std::as_const(mBehaviors))
        if (auto *cells = dynamic_cast<ZTableSupport::CellSelectionBehavior *>(behavior))
            return cells;
    return nullptr;
}

ZTableSupport::ColumnMoveBehavior *ZTableSection::GetColumnMoveBehavior() const {
    for (ZTableSupport::IMouseTrackingBehavior *behavior : std::as_const(mBehaviors))
        if (auto *move = dynamic_cast<ZTableSupport::ColumnMoveBehavior *>(behavior))
            return move;
    return nullptr;
}

void ZTableSection::SetSelectionCursor(const QCursor &cursor) {
    if (ZTableSupport::CellSelectionBehavior *cells = GetCellSelectionBehavior())
        cells->SetCursor(cursor);
}

void ZTableSection::SetDefaultSelectionCursor() {
    if (ZTableSupport::CellSelectionBehavior *cells = GetCellSelectionBehavior())
        cells->SetDefaultCursor();
}

// ---- keyboard ----

void ZTableSection::keyPressEvent(QKeyEvent *event) {
    if (mFocusRow < 0 || mFocusColumn < 0) {
        event->ignore();
        return;
    }
    // Taken before an open edit is committed, since the commit may move the focus; the steps below
    // count from the cell where the key was pressed.
    const int r = mFocusRow;
    const int c = mFocusColumn;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    HideCellMessage();
    const int lastRow = GetRowCount() - 1;
    const int lastColumn = GetColumnCount() - 1;
    // Tells the scrolling at the end which cell to bring into view: the moving end of the range or
    // the focus cell.
    bool extended = false;

    // The first call anchors the range at the top left cell, the second extends it to the last row
    // and column through -2.
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        SetSelection(0, 0, false);
        SetSelection(-2, -2, true);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Deletion goes through the undo stack, and the key is accepted even when there is no
        // command to push.
        if (QUndoCommand *command = CreateClearSelectionCommand())
            ZUndoStack::Instance()->Push(command);
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (IsEditingCell())
            EndCellTextEdit(true);
        if (shift) {
            AdjustSelectionBy(1, 0);
            extended = true;
        } else {
            SetSelection(r < lastRow ? r + 1 : r, c, false);
        }
        break;
    case Qt::Key_Up:
        if (IsEditingCell())
            EndCellTextEdit(true);
        if (shift) {
            AdjustSelectionBy(-1, 0);
            extended = true;
        } else {
            SetSelection(r > 0 ? r - 1 : r, c, false);
        }
        break;
    case Qt::Key_Left:
        if (shift) {
            AdjustSelectionBy(0, -1);
            extended = true;
        } else {
            SetSelection(r, c > 0 ? c - 1 : c, false);
        }
        break;
    case Qt::Key_Right:
        if (shift) {
            AdjustSelectionBy(0, 1);
            extended = true;
        } else {
            SetSelection(r, c < lastColumn ? c + 1 : c, false);
        }
        break;
    case Qt::Key_Home:
        SetSelection(0, 0, false);
        break;
    case Qt::Key_End:
        SetSelection(GetScrollRowCount() - 1, lastColumn, false);
        break;
    case Qt::Key_PageUp:
        // Without a scroll bar there is no page size: the key is still accepted, but nothing
        // moves.
        if (mScrollBar) {
            const int page = mScrollBar->pageStep();
            if (shift) {
                AdjustSelectionBy(-page, 0);
                extended = true;
            } else {
                // The max matters beyond the plain limit: from row 6 with a page of 8 the
                // difference is -2, which PinCellIndices would take for the last row.
                SetSelection(std::max(r - page, 0), c, false);
            }
        }
        break;
    case Qt::Key_PageDown:
        if (mScrollBar) {
            const int page = mScrollBar->pageStep();
            if (shift) {
                AdjustSelectionBy(page, 0);
                extended = true;
            } else {
                SetSelection(std::min(r + page, lastRow), c, false);
            }
        }
        break;
    default: {
        const QString text = event->text();
        // A printable character opens an editor holding just that character, so typing replaces
        // the cell's text. Other keys are ignored and so offered to the parent item.
        if (!text.isEmpty() && text.at(0).isPrint()) {
            // A cell that takes no typing says why, where the user looks.
            if (IsCellEditable(GetFocusCell()))
                BeginCellTextEdit(GetFocusCell(), text, false);
            else
                ShowCellMessage(GetFocusCell(), GetCellNotEditableReason(GetFocusCell()));
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    }
    event->accept();
    // The moves above can end without a focus cell in this section, and then there is nothing to
    // scroll to.
    if (mFocusRow < 0 || mFocusColumn < 0)
        return;
    UpdateScrollBar();
    if (extended) {
        // After extending, the cell that moved is the end of the range, while the focus has stayed
        // at its start.
        if (!mSelection.isEmpty())
            ScrollToCell(mSelection.first().mEndRow, mSelection.first().mEndColumn);
    } else {
        ScrollToCell(mFocusRow, mFocusColumn);
    }
}

// ---- mouse dispatch ----

void ZTableSection::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    const Cell cell = FindCellHitBy(event->pos());
    if ((event->buttons() & Qt::RightButton) && mCellEditor && cell.IsValid() && cell == mEditCell) {
        event->ignore();  // the editor's menu
        return;
    }
    if ((event->buttons() & Qt::RightButton) && IsCellInSelection(cell.mRow, cell.mColumn)) {
        event->ignore();  // the selection stays for a context menu
        return;
    }
    // The press is about to take the user elsewhere. The flag makes EndCellTextEdit drop a refused
    // text rather than keep the editor open, even if the editor still has the keyboard.
    mEditLeftByPress = true;
    EndCellTextEdit(true);
    mEditLeftByPress = false;
    for (ZTableSupport::IMouseTrackingBehavior *behavior : std::as_const(mBehaviors)) {
        // The first match in list order wins, so the order in mBehaviors settles which one gets a
        // point that several claim.
        if (behavior->IsOverTrackingHotSpot(event->pos())) {
            mActiveBehavior = behavior;
            behavior->OnMousePressEvent(event);
            break;
        }
    }
    // Accepting the press makes this item the mouse grabber, without which no move or release
    // would arrive here.
    event->accept();
    CellPressed.Raise(*this, cell);
}

void ZTableSection::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!mActiveBehavior)
        return;
    mActiveBehavior->OnMouseMoveEvent(event);
    event->accept();
}

void ZTableSection::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (mActiveBehavior)
        mActiveBehavior->OnMouseReleaseEvent(event);
    // Reset on each release, so hoverMoveEvent sets the cursor again and the next press chooses
    // afresh.
    mActiveBehavior = nullptr;
    event->accept();
}

void ZTableSection::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
    if (mActiveBehavior)
        return;
    // The same search as in mousePressEvent, so the cursor shown belongs to the behavior that a
    // press at this point would start.
    for (ZTableSupport::IMouseTrackingBehavior *behavior : std::as_const(mBehaviors)) {
        if (behavior->IsOverTrackingHotSpot(event->pos())) {
            setCursor(behavior->GetCursor());
            event->accept();
            return;
        }
    }
    if (GetTableBounds().contains(event->pos())) {
        setCursor(Qt::ArrowCursor);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZTableSection::contextMenuEvent(QGraphicsSceneContextMenuEvent *event) {
    event->ignore();  // the table or page below shows its menu
}

void ZTableSection::inputMethodEvent(QInputMethodEvent *event) {
    Q_UNUSED(event)
}

QVariant ZTableSection::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImFont:
        return mTableFont;
    case Qt::ImCursorRectangle:
        // Places the input method's window at the focus cell, where the typed text will appear.
        return GetCellBounds(mFocusRow, mFocusColumn);
    default:
        return QGraphicsWidget::inputMethodQuery(query);
    }
}

Qt::InputMethodHints ZTableSection::inputMethodHints() const {
    return QGraphicsItem::inputMethodHints();
}
