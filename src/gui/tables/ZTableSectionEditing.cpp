// In-place cell editing and cell-data transfer of ZTableSection.
#include "gui/tables/ZTableSection.h"

#include "gui/tables/ZClearSelectionCommand.h"
#include "gui/foundation/ZMessageBubble.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZUndoStack.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUndoCommand>

using ZTableSupport::Cell;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;

// Runs the life of the one text editor a section can place over a cell, and copies cell data out
// of and back into the table. BeginCellTextEdit records mEditCell and mCellEditor together, and
// EndCellTextEdit checks the text, clears both and pushes an undo command for the new value. The
// editor's signals and the keys caught by sceneEventFilter all end in EndCellTextEdit, which may
// refuse and leave the editor open, so callers that move on afterwards test IsEditingCell first.
// While an edit is open, ShiftEditedCell and RemoveEditedCell keep mEditCell on its cell as rows
// and columns come and go.
bool ZTableSection::sCreatingCellEditor = false;

bool ZTableSection::GetCellEditorFlag() const {
    return false;
}

bool ZTableSection::IsCellEditable(const Cell &cell) const {
    return GetCellAttributes(cell.mRow, cell.mColumn).IsEditable();
}

// An override that returns false puts its explanation into the last argument, which
// EndCellTextEdit shows beside the cell.
bool ZTableSection::IsCellEditTextAcceptable(const Cell &, const QString &, QString &) const {
    return true;
}

// An empty reason shows no message, as ShowCellMessage ignores empty text.
QString ZTableSection::GetCellNotEditableReason(const Cell &) const {
    return QString();
}

void ZTableSection::BeginCellTextEdit(const Cell &cell, const QString &text, bool selectAll) {
    const bool editable = IsCellEditable(cell);
    if (sCreatingCellEditor || mCellEditor || cell.mRow == -1 || cell.mColumn == -1 || !editable)
        return;
    HideCellMessage();
    // The flag is static, so while one section is building its editor no other section can start
    // an edit either.
    sCreatingCellEditor = true;
    mEditCell = cell;
    mCellEditor = CreateCellTextEditor(cell, text, selectAll);
    sCreatingCellEditor = false;
    // mEditCell was set before the editor existed; if none was created it is taken back, so that
    // no cell counts as edited without an editor.
    if (!mCellEditor)
        mEditCell = Cell();
    RefreshFocusCell();
}

ZTextItemWidget *ZTableSection::CreateCellTextEditor(const Cell &cell, const QString &text, bool selectAll) {
    const QRectF rect = GetCellBounds(cell.mRow, cell.mColumn);
    const ZTableSupport::CellAttributes attributes = GetCellAttributes(cell.mRow, cell.mColumn);
    auto *editor = new ZTextItemWidget(this, true, GetCellEditorFlag());  // a child item
    editor->setFont(mTableFont);
    // Undo stays off during set-up, so that filling in and formatting the starting text does not
    // become a step the user can undo.
    editor->SetUndoRedoEnabled(false);
    editor->SetAsEditor(true);
    editor->SetGrowHeight(attributes.IsText());
    if (!attributes.IsText())
        editor->SetSingleLineEditor(true);
    editor->setPlainText(text);
    QTextFrameFormat format = editor->document()->rootFrame()->frameFormat();
    format.setProperty(QTextFormat::PageBreakPolicy, 0x11);
    format.setBorder(0.0);
    format.setMargin(0.0);
    // Matches the 5 units by which DrawContent insets cell texts, so the text does not jump when
    // the editor opens.
    format.setPadding(5.0);
    editor->document()->rootFrame()->setFrameFormat(format);
    editor->setGeometry(rect);
    editor->SetAlignment(Qt::AlignLeft);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // With everything selected the first key replaces the old text. An edit begun by typing passes
    // the typed character instead, and the cursor goes behind it so that the next one follows.
    if (selectAll && !text.isEmpty())
        editor->selectAll();
    else
        editor->MoveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    editor->SetUndoRedoEnabled(true);
    // Connected only once text, geometry and focus are in place, so nothing emitted during set-up
    // reaches these slots.
    connect(editor, SIGNAL(EditingFinished()), this, SLOT(OnCellTextEditFinished()));
    connect(editor, SIGNAL(DocumentPageSizeChanged(const QSizeF &)), this, SLOT(OnCellTextEditAutoSized(const QSizeF &)));
    connect(editor, SIGNAL(EnterPressed()), this, SLOT(OnCellTextEditEnterPressed()));
    connect(editor, SIGNAL(EscapePressed()), this, SLOT(OnCellTextEditEscapePressed()));
    // Tab and the arrows reach the section first: the editor would swallow them.
    editor->installSceneEventFilter(this);
    return editor;
}

void ZTableSection::EndCellTextEdit(bool commit) {
    // An edit may be running in a linked section instead; the call is passed on to the one that is
    // editing, the column link being asked first.
    if (!mCellEditor) {
        if (mColumnLink && mColumnLink->IsEditingCell())
            mColumnLink->EndCellTextEdit(commit);
        else if (mRowLink && mRowLink->IsEditingCell())
            mRowLink->EndCellTextEdit(commit);
        return;
    }
    ZTextItemWidget *editor = mCellEditor;
    const Cell cell = mEditCell;
    // Rows or columns may have gone while the editor was open. A commit then skips the check of
    // the text and pushes no command, but the editor is still closed.
    const bool cellExists = cell.IsValid() && cell.mRow < GetRowCount() && cell.mColumn < GetColumnCount();
    if (commit && cellExists) {
        QString reason;
        if (!IsCellEditTextAcceptable(cell, editor->toPlainText(), reason)) {
            // Refused, and said why. While the keyboard is in the editor the user mends the text
            // there; an edit left by a click elsewhere is dropped, and the cell keeps its value.
            ShowCellMessage(cell, reason);
            if (editor->hasFocus() && !mEditLeftByPress) {
                editor->selectAll();
                return;
            }
            commit = false;
        } else {
            HideCellMessage();
        }
    } else if (!commit) {
        HideCellMessage();
    }
    // Cleared before the focus moves and the command runs, so that code reached from there finds
    // no edit in progress.
    mCellEditor = nullptr;
    mEditCell = Cell();
    // Taking the focus makes the editor lose it: its signals must not end this edit twice.
    disconnect(editor, nullptr, this, nullptr);
    setFocus(Qt::OtherFocusReason);
    // The edit belongs to the cell where it began; with that cell gone it is dropped.
    if (commit && cellExists) {
        const QString oldText = GetCellEditText(cell.mRow, cell.mColumn);
        const QString newText = editor->toPlainText();
        // A null command means there is nothing to push; the selection moves on all the same.
        if (QUndoCommand *command = CreateChangeCellValueCommand(cell, oldText, newText))
            ZUndoStack::Instance()->Push(command);
        ChangeSelectionAfterCellTextEdit();
    }
    editor->hide();
    // This call may come from one of the editor's own signals or key events, so the editor has to
    // outlive it and is deleted later from the event loop.
    editor->deleteLater();
    update();
}

// Moves one row down from the focus cell. On the last row PinCellIndices holds it: in a table of
// 10 rows, focus row 9 asks for 10 and gets 9.
void ZTableSection::ChangeSelectionAfterCellTextEdit() {
    SetSelection(mFocusRow + 1, mFocusColumn, false);
    UpdateScrollBar();
    ScrollToCell(mFocusRow, mFocusColumn);
}

// Returns no command, so a commit leaves the value as it was; a table that takes input overrides
// this to build the change.
QUndoCommand *ZTableSection::CreateChangeCellValueCommand(const Cell &, const QString &, const QString &) {
    return nullptr;
}

void ZTableSection::OnCellTextEditFinished() {
    EndCellTextEdit(true);
}

void ZTableSection::OnCellTextEditEnterPressed() {
    EndCellTextEdit(true);
}

void ZTableSection::OnCellTextEditEscapePressed() {
    EndCellTextEdit(false);
}

void ZTableSection::OnCellTextEditDownArrowPressed() {
    // Read before the commit, which may itself move the focus. From row 4 the result is row 5, not
    // one row below wherever the commit went.
    const int row = mFocusRow;
    const int column = mFocusColumn;
    EndCellTextEdit(true);
    // Down goes down, whichever way Return would move on.
    if (!IsEditingCell() && row >= 0 && column >= 0)
        SetSelection(row + 1 < GetRowCount() ? row + 1 : row, column, false);
}

void ZTableSection::OnCellTextEditUpArrowPressed() {
    const int row = mFocusRow;
    const int column = mFocusColumn;
    EndCellTextEdit(true);
    // From row 0 the focus stays on row 0 rather than where the commit moved it.
    if (!IsEditingCell())
        SetSelection(row >= 1 ? row - 1 : row, column, false);
}

void ZTableSection::OnCellTextEditTabPressed(bool backward) {
    // EndCellTextEdit clears mEditCell, so the starting point of the move is kept here.
    const Cell cell = mEditCell;
    EndCellTextEdit(true);
    if (IsEditingCell() || !cell.IsValid())
        return;  // refused: the text stays to be mended
    // Past the last cell that takes typing the edited cell stays selected.
    if (!MoveToEditableCell(cell, backward))
        SetSelection(cell.mRow, cell.mColumn, false);
}

bool ZTableSection::MoveToEditableCell(const Cell &from, bool backward) {
    const int rows = GetRowCount(), columns = GetColumnCount();
    if (columns <= 0 || from.mRow < 0 || from.mColumn < 0)
        return false;
    const int step = backward ? -1 : 1;
    // Cells are numbered row by row, so stepping the index by one wraps from the end of a row to
    // the next. With 3 columns, cell (1, 2) is index 5 and the next, 6, is (2, 0). The search
    // stops at the table's ends instead of starting over, and returns false with the selection
    // untouched.
    for (int index = from.mRow * columns + from.mColumn + step; index >= 0 && index < rows * columns; index += step) {
        const Cell cell(index / columns, index % columns);
        if (!IsCellEditable(cell))
            continue;
        SetSelection(cell.mRow, cell.mColumn, false);
        UpdateScrollBar();
        ScrollToCell(cell.mRow, cell.mColumn);
        return true;
    }
    return false;
}

// Returning true keeps the key from the editor, false lets the editor handle it. Tab and the
// arrows pressed with Ctrl or Alt go through to the editor.
bool ZTableSection::sceneEventFilter(QGraphicsItem *watched, QEvent *event) {
    if (!mCellEditor || watched != mCellEditor || event->type() != QEvent::KeyPress)
        return QGraphicsWidget::sceneEventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool control = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (control)
            break;
        key->accept();
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier; both go
        // backward. The editor may be closed on return, so mCellEditor is not used after this.
        OnCellTextEditTabPressed(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // In a growing text editor the arrows move between its lines.
        if (control || !mCellEditor->IsSingleLineEditor())
            break;
        key->accept();
        if (key->key() == Qt::Key_Up)
            OnCellTextEditUpArrowPressed();
        else
            OnCellTextEditDownArrowPressed();
        return true;
    default:
        break;
    }
    return false;
}

// Tab walks through the editable cells first. Once none is left in that direction the default
// takes over, so the keyboard can leave the table.
bool ZTableSection::focusNextPrevChild(bool next) {
    if (!IsEditingCell() && mFocusRow >= 0 && mFocusColumn >= 0 && MoveToEditableCell(GetFocusCell(), !next))
        return true;
    return QGraphicsWidget::focusNextPrevChild(next);
}

// ---- messages beside cells ----

void ZTableSection::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    // Not while the section's own editor takes the keyboard: the message is about its text.
    if (!IsEditingCell())
        HideCellMessage();
}

QString ZTableSection::GetCellMessage() const {
    // A hidden bubble keeps its last text, so visibility decides whether there is a message.
    return mCellMessage && mCellMessage->isVisible() ? mCellMessage->toPlainText() : QString();
}

void ZTableSection::ShowCellMessage(const Cell &cell, const QString &text) {
    QGraphicsScene *owner = scene();
    if (!owner || text.isEmpty() || !cell.IsValid())
        return;
    if (!mCellMessage) {
        // Made on first use and kept for later messages. It is added to the scene rather than to
        // the section, so its position is given in scene coordinates.
        mCellMessage = new ZMessageBubble;
        owner->addItem(mCellMessage);
    }
    const QRectF bounds = mapRectToScene(GetCellBounds(cell.mRow, cell.mColumn));
    // As wide as the table, so that a short reason reads on one or two lines.
    const double width = std::max(mapRectToScene(GetTableBounds()).width(), 2.0 * bounds.width());
    mCellMessage->ShowAt(bounds, width, text, mTableFont);
}

void ZTableSection::HideCellMessage() {
    if (mCellMessage)
        mCellMessage->hide();
}

void ZTableSection::OnCellTextEditAutoSized(const QSizeF &size) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    const int row = mEditCell.mRow;
    double tallest = 0.0;
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column)
        tallest = std::max(tallest, MeasureCellContent(row, column).height());
    // The row follows the editor only when no cell of the row needs more. With contents 20 and 35
    // high, an editor of 48 sets the row to 48, but one of 30 leaves it alone.
    if (tallest <= size.height())
        SetRowHeight(row, size.height(), true);
}

void ZTableSection::PlaceCellEditor() {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    const QRectF cell = GetCellBounds(mEditCell.mRow, mEditCell.mColumn);
    const QRectF now = mCellEditor->geometry();
    // Only the position follows the cell; the size stays, since the editor may have grown with its
    // text.
    mCellEditor->setGeometry(QRectF(cell.topLeft(), now.size()));
}

void ZTableSection::ShiftEditedCell(bool rows, int first, int delta) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    int &index = rows ? mEditCell.mRow : mEditCell.mColumn;
    // With row 4 being edited, 2 rows inserted at row 3 move the edit to row 6; inserted at row 5
    // they leave it where it is.
    if (index >= first)
        index += delta;
}

void ZTableSection::RemoveEditedCell(bool rows, int first, int count) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    int &index = rows ? mEditCell.mRow : mEditCell.mColumn;
    // Removing 2 rows from row 3 on turns an edited row 6 into 4. Row 3 or 4 loses its edit, and
    // row 2 is not touched.
    if (index >= first + count) {
        index -= count;
    } else if (index >= first) {
        // The cell went: its edit has nowhere to land.
        mEditCell = Cell();
        EndCellTextEdit(false);
    }
}

// ---- mouse ----

void ZTableSection::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) {
    const Cell cell = FindCellHitBy(event->pos());
    event->accept();
    if (!cell.IsValid())
        return;
    if (IsCellEditable(cell))
        BeginCellTextEdit(cell, GetCellEditText(cell.mRow, cell.mColumn), true);
    else
        ShowCellMessage(cell, GetCellNotEditableReason(cell));
}

// ---- clearing and transferring cell data ----

ZClearSelectionCommand *ZTableSection::CreateClearSelectionCommand() {
    return new ZClearSelectionCommand(this, QStringLiteral("??Delete Table Selection??"));
}

void ZTableSection::DeleteSelectionCellContent() {
    // Works on its own copy of the ranges, so a selection that changes during the deletions does
    // not upset the loop.
    const QVector<ZTableSupport::CellRange> ranges = GetSelection();
    for (const ZTableSupport::CellRange &range : ranges)
        for (const Cell &cell : range.GetCells())
            DeleteCellContent(cell.mRow, cell.mColumn);
}

void ZTableSection::GetSelectionCellData(CellDataMap<CellInfo> &map) const {
    const QVector<ZTableSupport::CellRange> ranges = GetSelection();
    for (const ZTableSupport::CellRange &range : ranges) {
        for (const Cell &cell : range.GetCells()) {
            CellInfo info = mCellMap.value(cell);
            // The text comes from GetCellText, so the copy holds what the table reports for the
            // cell, not just what mCellMap stores.
            info.mText = GetCellText(cell.mRow, cell.mColumn);
            // A widget or object may be deleted with the cell's content: only values are kept.
            info.mWidget = nullptr;
            info.mOwnsWidget = false;
            info.mObject = nullptr;
            info.mOwnsObject = false;
            map.insert(cell, info);
        }
    }
}

void ZTableSection::RestoreCellData(CellDataMap<CellInfo> &map) {
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The values come back; a widget or object the cell holds now stays with it.
        CellInfo &info = mCellMap[it.key()];
        info.mText = it->mText;
        NoteStoredTextLength(it.key().mRow, it.key().mColumn, info.mText.size());
        info.mInput = it->mInput;
        info.mValue = it->mValue;
    }
    update();
}
