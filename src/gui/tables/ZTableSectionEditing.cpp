// In-place cell editing and cell-data transfer of ZTableSection.
#include "gui/tables/ZTableSection.h"

#include "gui/tables/ZClearSelectionCommand.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZUndoStack.h"

#include <QGraphicsSceneMouseEvent>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUndoCommand>

using ZTableSupport::Cell;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;

bool ZTableSection::sCreatingCellEditor = false;

bool ZTableSection::GetCellEditorFlag() const {
    return false;
}

bool ZTableSection::IsCellEditable(const Cell &cell) const {
    return GetCellAttributes(cell.mRow, cell.mColumn).IsEditable();
}

void ZTableSection::BeginCellTextEdit(const Cell &cell, const QString &text, bool selectAll) {
    const bool editable = IsCellEditable(cell);
    if (sCreatingCellEditor || mCellEditor || cell.mRow == -1 || cell.mColumn == -1 || !editable)
        return;
    sCreatingCellEditor = true;
    mEditCell = cell;
    mCellEditor = CreateCellTextEditor(cell, text, selectAll);
    sCreatingCellEditor = false;
    if (!mCellEditor)
        mEditCell = Cell();
    RefreshFocusCell();
}

ZTextItemWidget *ZTableSection::CreateCellTextEditor(const Cell &cell, const QString &text, bool selectAll) {
    const QRectF rect = GetCellBounds(cell.mRow, cell.mColumn);
    const ZTableSupport::CellAttributes attributes = GetCellAttributes(cell.mRow, cell.mColumn);
    auto *editor = new ZTextItemWidget(this, true, GetCellEditorFlag());  // a child item
    editor->setFont(mTableFont);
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
    format.setPadding(5.0);
    editor->document()->rootFrame()->setFrameFormat(format);
    editor->setGeometry(rect);
    editor->SetAlignment(Qt::AlignLeft);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    if (selectAll && !text.isEmpty())
        editor->selectAll();
    else
        editor->MoveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    editor->SetUndoRedoEnabled(true);
    connect(editor, SIGNAL(EditingFinished()), this, SLOT(OnCellTextEditFinished()));
    connect(editor, SIGNAL(DocumentPageSizeChanged(const QSizeF &)), this, SLOT(OnCellTextEditAutoSized(const QSizeF &)));
    connect(editor, SIGNAL(EnterPressed()), this, SLOT(OnCellTextEditEnterPressed()));
    connect(editor, SIGNAL(EscapePressed()), this, SLOT(OnCellTextEditEscapePressed()));
    return editor;
}

void ZTableSection::EndCellTextEdit(bool commit) {
    if (!mCellEditor) {
        if (mColumnLink && mColumnLink->IsEditingCell())
            mColumnLink->EndCellTextEdit(commit);
        else if (mRowLink && mRowLink->IsEditingCell())
            mRowLink->EndCellTextEdit(commit);
        return;
    }
    ZTextItemWidget *editor = mCellEditor;
    const Cell cell = mEditCell;
    mCellEditor = nullptr;
    mEditCell = Cell();
    // Taking the focus makes the editor lose it: its signals must not end this edit twice.
    disconnect(editor, nullptr, this, nullptr);
    setFocus(Qt::OtherFocusReason);
    // The edit belongs to the cell where it began; with that cell gone it is dropped.
    if (commit && cell.IsValid() && cell.mRow < GetRowCount() && cell.mColumn < GetColumnCount()) {
        const QString oldText = GetCellEditText(cell.mRow, cell.mColumn);
        const QString newText = editor->toPlainText();
        if (QUndoCommand *command = CreateChangeCellValueCommand(cell, oldText, newText))
            ZUndoStack::Instance()->Push(command);
        ChangeSelectionAfterCellTextEdit();
    }
    editor->hide();
    editor->deleteLater();
    update();
}

void ZTableSection::ChangeSelectionAfterCellTextEdit() {
    SetSelection(mFocusRow + 1, mFocusColumn, false);
    UpdateScrollBar();
    ScrollToCell(mFocusRow, mFocusColumn);
}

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
    EndCellTextEdit(true);
}

void ZTableSection::OnCellTextEditUpArrowPressed() {
    const int row = mFocusRow;
    const int column = mFocusColumn;
    EndCellTextEdit(true);
    // From row 0 the focus stays on row 0 rather than where the commit moved it.
    SetSelection(row >= 1 ? row - 1 : row, column, false);
}

void ZTableSection::OnCellTextEditAutoSized(const QSizeF &size) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    const int row = mEditCell.mRow;
    double tallest = 0.0;
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column)
        tallest = std::max(tallest, MeasureCellContent(row, column).height());
    if (tallest <= size.height())
        SetRowHeight(row, size.height(), true);
}

void ZTableSection::PlaceCellEditor() {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    const QRectF cell = GetCellBounds(mEditCell.mRow, mEditCell.mColumn);
    const QRectF now = mCellEditor->geometry();
    mCellEditor->setGeometry(QRectF(cell.topLeft(), now.size()));
}

void ZTableSection::ShiftEditedCell(bool rows, int first, int delta) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    int &index = rows ? mEditCell.mRow : mEditCell.mColumn;
    if (index >= first)
        index += delta;
}

void ZTableSection::RemoveEditedCell(bool rows, int first, int count) {
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    int &index = rows ? mEditCell.mRow : mEditCell.mColumn;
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
    if (cell.IsValid() && IsCellEditable(cell))
        BeginCellTextEdit(cell, GetCellEditText(cell.mRow, cell.mColumn), true);
}

// ---- clearing and transferring cell data ----

ZClearSelectionCommand *ZTableSection::CreateClearSelectionCommand() {
    return new ZClearSelectionCommand(this, QStringLiteral("??Delete Table Selection??"));
}

void ZTableSection::DeleteSelectionCellContent() {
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
