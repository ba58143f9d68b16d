#include "gui/tables/TableTestSupport.h"

#include "gui/tables/ZClearSelectionCommand.h"
#include "gui/tables/ZTableSection.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZUndoStack.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTextFrame>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;
using ZTableSupport::CellRange;

namespace {

struct Edit {
    Cell cell;
    QString oldText;
    QString newText;
};

// Writes the new text into the cell, as the content tables do, and notes every edit.
class TextCommand : public QUndoCommand {
public:
    TextCommand(ZTableSection *section, const Cell &cell, const QString &oldText, const QString &newText)
        : QUndoCommand(QStringLiteral("edit")), mSection(section), mCell(cell), mOld(oldText), mNew(newText) {}
    void redo() override { mSection->SetCellText(mCell.mRow, mCell.mColumn, mNew); }
    void undo() override { mSection->SetCellText(mCell.mRow, mCell.mColumn, mOld); }

private:
    ZTableSection *mSection;
    Cell mCell;
    QString mOld, mNew;
};

class EditableSection : public ZTableSection {
public:
    EditableSection() : ZTableSection(nullptr, true, true) {}
    QVector<Edit> edits;

    // A text with an "x" in it is refused, and a read-only cell says why: as a table that checks
    // what is typed does.
    bool IsCellEditTextAcceptable(const Cell &, const QString &text, QString &reason) const override {
        if (!text.contains(QLatin1Char('x')))
            return true;
        reason = QStringLiteral("no x: ") + text;
        return false;
    }
    QString GetCellNotEditableReason(const Cell &cell) const override {
        return QStringLiteral("read-only %1.%2").arg(cell.mRow).arg(cell.mColumn);
    }

protected:
    QUndoCommand *CreateChangeCellValueCommand(const Cell &cell, const QString &oldText,
                                               const QString &newText) override {
        edits.append({cell, oldText, newText});
        return new TextCommand(this, cell, oldText, newText);
    }
};

CellAttributes Attributes(bool editable, bool text = false) {
    CellAttributes a;
    a.SetEditable(editable);
    a.SetText(text);
    return a;
}

// Five rows, three columns of width 100: column 0 read-only, 1 editable, 2 editable text.
EditableSection *MakeSection() {
    auto *section = new EditableSection;
    section->AddColumns(3);
    section->AddRows(5);
    section->resize(300, 5 * section->GetDefaultRowHeight());
    for (int c = 0; c < 3; ++c)
        section->SetColumnWidth(c, 100, false);
    section->SetColumnAttributes(0, Attributes(false));
    section->SetColumnAttributes(1, Attributes(true));
    section->SetColumnAttributes(2, Attributes(true, true));
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            section->SetCellText(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
    return section;
}

class TableEditing : public testing::Test {
protected:
    void SetUp() override {
        ZUndoStack::InitInstance(true);
        section = MakeSection();
        view = std::make_unique<TableView>(section);
    }
    void TearDown() override {
        view.reset();  // the scene deletes the section
        ZUndoStack::ExitInstance();
    }
    QPointF Centre(int row, int column) const { return section->GetCellBounds(row, column).center(); }
    void DoubleClick(int row, int column) {
        view->Press(Centre(row, column));
        view->Release(Centre(row, column));
        QTest::mouseDClick(view->Viewport(), Qt::LeftButton, {}, view->At(Centre(row, column)));
    }
    // Keys typed where the keyboard focus is (the editor while one is open).
    void Type(int key) { QTest::keyClick(view->Viewport(), Qt::Key(key)); }
    int Pushed() const { return ZUndoStack::Instance()->GetMainStack()->count(); }

    EditableSection *section = nullptr;
    std::unique_ptr<TableView> view;
};

}  // namespace

TEST_F(TableEditing, DoubleClickOpensAnEditorOnEditableCellsOnly) {
    DoubleClick(2, 0);
    EXPECT_FALSE(section->IsEditingCell()) << "column 0 is read-only";

    DoubleClick(2, 1);
    ASSERT_TRUE(section->IsEditingCell());
    ZTextItemWidget *editor = section->GetCellEditor();
    EXPECT_EQ(section->GetEditedCell(), Cell(2, 1));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("2.1"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(editor->IsSingleLineEditor());
    EXPECT_EQ(editor->geometry(), section->GetCellBounds(2, 1));
    EXPECT_EQ(editor->font(), section->GetTableFont());
    EXPECT_EQ(editor->document()->rootFrame()->frameFormat().padding(), 5.0);

    // A second edit, here or started elsewhere, changes nothing.
    section->BeginCellTextEdit(Cell(3, 1), QStringLiteral("x"), false);
    EXPECT_EQ(section->GetCellEditor(), editor);
    EXPECT_EQ(section->GetEditedCell(), Cell(2, 1));
    section->BeginCellTextEdit(Cell(-1, 1), QStringLiteral("x"), false);
    EXPECT_EQ(section->GetCellEditor(), editor);

    // The font follows the table's, the editor follows its row when the table scrolls.
    QFont font(QStringLiteral("DejaVu Sans"), 11);
    section->SetTableFont(font);
    EXPECT_EQ(editor->font(), font);
    section->ScrollBy(0, -1, false);
    EXPECT_EQ(editor->geometry().topLeft(), section->GetCellBounds(2, 1).topLeft());
}

TEST_F(TableEditing, EnterCommitsAndMovesDownEscapeDiscards) {
    DoubleClick(2, 1);
    Type(Qt::Key_7);
    Type(Qt::Key_Enter);
    EXPECT_FALSE(section->IsEditingCell());
    ASSERT_EQ(section->edits.size(), 1);
    EXPECT_EQ(section->edits[0].cell, Cell(2, 1));
    EXPECT_EQ(section->edits[0].oldText, QStringLiteral("2.1"));
    EXPECT_EQ(section->edits[0].newText, QStringLiteral("7"));
    EXPECT_EQ(Pushed(), 1);
    EXPECT_EQ(section->GetCellText(2, 1), QStringLiteral("7"));
    EXPECT_EQ(section->GetFocusCell(), Cell(3, 1));
    EXPECT_TRUE(section->hasFocus()) << "the section takes the keyboard back";

    // On the last row the focus stays there.
    DoubleClick(4, 1);
    Type(Qt::Key_Return);
    EXPECT_EQ(section->GetFocusCell(), Cell(4, 1));
    EXPECT_EQ(Pushed(), 2);

    DoubleClick(1, 1);
    Type(Qt::Key_9);
    Type(Qt::Key_Escape);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(Pushed(), 2);
    EXPECT_EQ(section->GetCellText(1, 1), QStringLiteral("1.1"));
    EXPECT_EQ(section->GetFocusCell(), Cell(1, 1));

    // A press elsewhere commits; a right press on the edited cell leaves it to the editor.
    DoubleClick(0, 1);
    view->Press(Centre(0, 1), Qt::RightButton);
    view->Release(Centre(0, 1), Qt::RightButton);
    EXPECT_TRUE(section->IsEditingCell());
    view->Press(Centre(3, 0));
    view->Release(Centre(3, 0));
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(Pushed(), 3);
    EXPECT_EQ(section->edits.last().cell, Cell(0, 1));
}

TEST_F(TableEditing, UpArrowCommitsAndMovesAboveTheEditedRow) {
    struct Case {
        int row;
        int expected;
    };
    for (const Case &c : {Case{3, 2}, Case{1, 0}, Case{0, 0}}) {
        section->SetSelection(c.row, 1, false);
        section->BeginCellTextEdit(Cell(c.row, 1), QStringLiteral("5"), false);
        ASSERT_TRUE(section->IsEditingCell());
        section->OnCellTextEditUpArrowPressed();
        EXPECT_FALSE(section->IsEditingCell());
        EXPECT_EQ(section->edits.last().cell, Cell(c.row, 1));
        EXPECT_EQ(section->GetFocusCell(), Cell(c.expected, 1)) << "from row " << c.row;
    }
    // The editor's own Down arrow ends the edit through the section's handler when connected.
    section->SetSelection(1, 1, false);
    section->BeginCellTextEdit(Cell(1, 1), QStringLiteral("5"), false);
    QObject::connect(section->GetCellEditor(), &ZTextItemWidget::DownArrowPressed, section,
                     &ZTableSection::OnCellTextEditDownArrowPressed);
    Type(Qt::Key_Down);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->GetFocusCell(), Cell(2, 1));
}

TEST_F(TableEditing, TypingOnTheFocusCellStartsAnEdit) {
    section->SetSelection(1, 1, false);
    section->setFocus();
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    view->Scene().sendEvent(section, &digit);
    EXPECT_TRUE(digit.isAccepted());
    ASSERT_TRUE(section->IsEditingCell());
    ZTextItemWidget *editor = section->GetCellEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("5"));
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position(), 1) << "the caret after the digit";
    Type(Qt::Key_Escape);

    section->SetSelection(1, 0, false);
    section->setFocus();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    view->Scene().sendEvent(section, &other);
    EXPECT_TRUE(other.isAccepted()) << "taken although nothing opens";
    EXPECT_FALSE(section->IsEditingCell());

    // Keys without printable text are not taken.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    view->Scene().sendEvent(section, &control);
    EXPECT_FALSE(control.isAccepted());
}

// An edit lands in the cell where it began, wherever rows or the focus went meanwhile.
TEST_F(TableEditing, EditsCommitIntoTheirOwnCell) {
    section->SetSelection(3, 1, false);
    section->BeginCellTextEdit(Cell(3, 1), QStringLiteral("new"), false);
    section->SetSelection(0, 2, false);  // the focus moves elsewhere
    section->RemoveRows(0, 1);           // and the edited row moves up
    EXPECT_EQ(section->GetEditedCell(), Cell(2, 1));
    EXPECT_EQ(section->GetCellEditor()->geometry().topLeft(), section->GetCellBounds(2, 1).topLeft());
    section->InsertRows(1, 2);
    EXPECT_EQ(section->GetEditedCell(), Cell(4, 1));
    section->EndCellTextEdit(true);
    ASSERT_EQ(section->edits.size(), 1);
    EXPECT_EQ(section->edits[0].cell, Cell(4, 1));
    EXPECT_EQ(section->edits[0].oldText, QStringLiteral("3.1")) << "the edited cell's old text";
    EXPECT_EQ(section->GetCellText(4, 1), QStringLiteral("new"));
    EXPECT_EQ(section->GetCellText(0, 2), QStringLiteral("1.2")) << "the focus cell is untouched";

    // With its row removed the edit has nowhere to go: dropped, the editor closed.
    section->BeginCellTextEdit(Cell(2, 1), QStringLiteral("lost"), false);
    QPointer<ZTextItemWidget> editor = section->GetCellEditor();
    section->RemoveRows(1, 3);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->edits.size(), 1);
    EXPECT_EQ(Pushed(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}

TEST_F(TableEditing, TheHeaderEndsTheContentsEdit) {
    auto *header = new ZTableSection(nullptr, true, true);
    view->Scene().addItem(header);
    header->LinkColumnsToSection(section, false);
    section->SetSelection(1, 1, false);
    section->BeginCellTextEdit(Cell(1, 1), QStringLiteral("42"), false);
    header->EndCellTextEdit(true);
    EXPECT_FALSE(section->IsEditingCell());
    ASSERT_EQ(section->edits.size(), 1);
    EXPECT_EQ(section->edits[0].newText, QStringLiteral("42"));

    auto *index = new ZTableSection(nullptr, true, true);
    view->Scene().addItem(index);
    index->LinkRowsToSection(section, false);
    section->BeginCellTextEdit(Cell(1, 1), QStringLiteral("43"), false);
    index->EndCellTextEdit(false);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->edits.size(), 1) << "ended without a commit";
}

TEST_F(TableEditing, TextColumnEditorGrowsWithItsRow) {
    const double before = section->GetRowHeight(1);
    section->SetSelection(1, 2, false);
    section->BeginCellTextEdit(Cell(1, 2), QStringLiteral("a"), false);
    ZTextItemWidget *editor = section->GetCellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsSingleLineEditor());
    EXPECT_TRUE(editor->IsGrowingHeight());
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(QStringLiteral(" many words that wrap over several lines in a narrow column"));
    const double grown = editor->document()->size().height();
    EXPECT_GT(grown, before + 20);
    EXPECT_NEAR(section->GetRowHeight(1), grown, 1.0);
    EXPECT_DOUBLE_EQ(editor->geometry().height(), grown);
    // The edited cell measures as its editor less the margins.
    EXPECT_DOUBLE_EQ(section->MeasureCellContent(1, 2).height(), grown - 10);
    EXPECT_DOUBLE_EQ(section->GetRowHeight(2), before) << "rows below keep theirs";
}

// A megabyte with control characters goes to the command as typed; measuring and painting the
// cell stay within bounds.
TEST_F(TableEditing, HugeTextPassesUnchanged) {
    QString huge(1 << 20, QLatin1Char('8'));
    for (int i = 0; i < huge.size(); i += 997)
        huge[i] = QChar(i % 2 ? 0x07 : 0x0A);
    section->SetSelection(0, 1, false);
    section->BeginCellTextEdit(Cell(0, 1), huge, false);
    section->EndCellTextEdit(true);
    ASSERT_EQ(section->edits.size(), 1);
    EXPECT_EQ(section->edits[0].newText.size(), huge.size());
    EXPECT_TRUE(section->edits[0].newText == huge);

    section->SetCellText(1, 0, huge);
    const QSizeF measured = section->MeasureCellContent(1, 0);
    EXPECT_GT(measured.width(), 100.0);
    EXPECT_LT(measured.width(), 1e6);
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->Scene().render(&painter, QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200));
    painter.end();
    // Nothing of the long texts shows in the next row's cells, inside their margins.
    const QRect below = section->GetCellBounds(2, 0).adjusted(2, 2, -2, -2).toRect();
    for (int y = below.top(); y <= below.bottom(); ++y)
        for (int x = below.left(); x < below.left() + 40; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST_F(TableEditing, DeleteClearsTheSelectionUndoably) {
    auto *owned = new QGraphicsWidget;
    owned->resize(10, 10);
    QPointer<QGraphicsWidget> guard(owned);
    section->SetCellWidget(2, 1, owned, true);
    section->DeleteCellContent(4, 0);  // a record without text
    section->SetSelection(1, 0, false);
    section->SetSelection(2, 1, true);
    section->setFocus();
    view->Key(Qt::Key_Delete);

    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), QStringLiteral("??Delete Table Selection??"));
    for (const Cell &cell : {Cell(1, 0), Cell(2, 0), Cell(1, 1), Cell(2, 1)})
        EXPECT_TRUE(section->GetCellText(cell.mRow, cell.mColumn).isEmpty());
    EXPECT_TRUE(guard.isNull()) << "the owned widget went with the content";
    EXPECT_EQ(section->GetCellText(3, 1), QStringLiteral("3.1"));

    stack->undo();
    EXPECT_EQ(section->GetCellText(1, 0), QStringLiteral("1.0"));
    EXPECT_EQ(section->GetCellText(2, 0), QStringLiteral("2.0"));
    EXPECT_EQ(section->GetCellText(1, 1), QStringLiteral("1.1"));
    EXPECT_EQ(section->GetCellText(2, 1), QStringLiteral("2.1"));
    EXPECT_EQ(section->GetCellWidget(2, 1), nullptr) << "no freed widget comes back";
    EXPECT_EQ(section->GetSelection(), QVector<CellRange>{CellRange(1, 0, 2, 1)});
    // A repaint and the section's end must not touch the freed widget (ASan).
    QImage image(300, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    view->Scene().render(&painter);
    painter.end();

    stack->redo();
    EXPECT_TRUE(section->GetCellText(2, 1).isEmpty());
    stack->undo();
    EXPECT_EQ(section->GetCellText(2, 1), QStringLiteral("2.1"));

    // Backspace does the same; with nothing to capture the map is empty.
    section->SetSelection(4, 0, false);
    section->SetSelection(4, 1, true);
    ZTableSupport::CellDataMap<ZTableSupport::CellInfo> map;
    section->GetSelectionCellData(map);
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(Cell(4, 0)).mText, QString());
    EXPECT_EQ(map.value(Cell(4, 1)).mText, QStringLiteral("4.1"));
    view->Key(Qt::Key_Backspace);
    EXPECT_EQ(stack->index(), 1);
    EXPECT_EQ(stack->undoText(), QStringLiteral("??Delete Table Selection??"));
    EXPECT_TRUE(section->GetCellText(4, 1).isEmpty());
}

// The map keeps what the cells show, also for cells without a record.
TEST(TableCellData, SelectionDataCarriesCurrentTexts) {
    EditableSection section;
    section.AddColumns(2);
    section.AddRows(3);
    section.SetSelectionMethod(ZTableSection::CellRangeSelection);
    section.SetCellText(0, 0, QStringLiteral("a"));
    section.SetSelection(0, 0, false);
    section.SetSelection(1, 0, true);
    ZTableSupport::CellDataMap<ZTableSupport::CellInfo> map;
    map.insert(Cell(2, 1), ZTableSupport::CellInfo());  // kept: the map is not cleared
    section.GetSelectionCellData(map);
    ASSERT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(Cell(0, 0)).mText, QStringLiteral("a"));
    EXPECT_TRUE(map.contains(Cell(1, 0)));
    EXPECT_TRUE(map.value(Cell(1, 0)).mText.isEmpty());

    // Restoring writes the values into the records.
    map[Cell(1, 0)].mText = QStringLiteral("b");
    section.RestoreCellData(map);
    EXPECT_EQ(section.GetCellText(1, 0), QStringLiteral("b"));
}

namespace {

// While it makes its editor, tries to open one in another section too.
class NestingSection : public EditableSection {
public:
    ZTableSection *other = nullptr;

protected:
    ZTextItemWidget *CreateCellTextEditor(const Cell &cell, const QString &text, bool selectAll) override {
        other->BeginCellTextEdit(Cell(0, 1), QStringLiteral("x"), false);
        return EditableSection::CreateCellTextEditor(cell, text, selectAll);
    }
};

}  // namespace

TEST(TableCellData, NoEditStartsWhileAnEditorIsBeingMade) {
    QGraphicsScene scene;
    auto *first = new NestingSection;
    auto *second = MakeSection();
    scene.addItem(first);
    scene.addItem(second);
    first->AddColumns(2);
    first->AddRows(2);
    first->SetColumnAttributes(1, Attributes(true));
    first->other = second;
    first->BeginCellTextEdit(Cell(1, 1), QStringLiteral("y"), false);
    EXPECT_TRUE(first->IsEditingCell());
    EXPECT_FALSE(second->IsEditingCell());
    first->EndCellTextEdit(false);
    second->BeginCellTextEdit(Cell(0, 1), QStringLiteral("x"), false);
    EXPECT_TRUE(second->IsEditingCell()) << "the guard is down again";
}

// Tab and Shift+Tab in the editor store the cell and go to the next (previous) cell that takes
// typing, along the rows; past the last one the edited cell stays selected. On the section
// without an editor they move the same way.
TEST_F(TableEditing, TabMovesAmongTheCellsThatTakeTyping) {
    struct Case {
        Cell from;
        bool backward;
        Cell to;
    };
    const Case cases[] = {{{1, 1}, false, {1, 2}}, {{1, 2}, false, {2, 1}}, {{2, 1}, true, {1, 2}},
                          {{0, 1}, true, {0, 1}}, {{4, 2}, false, {4, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.mRow << "," << c.from.mColumn << (c.backward ? " back" : ""));
        const int pushed = Pushed();
        DoubleClick(c.from.mRow, c.from.mColumn);
        ASSERT_TRUE(section->IsEditingCell());
        Type(Qt::Key_7);
        QTest::keyClick(view->Viewport(), c.backward ? Qt::Key_Backtab : Qt::Key_Tab,
                        c.backward ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(section->IsEditingCell());
        EXPECT_EQ(Pushed(), pushed + 1);
        EXPECT_EQ(section->GetCellText(c.from.mRow, c.from.mColumn), QStringLiteral("7"));
        EXPECT_EQ(section->GetFocusCell(), c.to);
    }
    // Without an editor: from (2, 2) Tab skips the read-only column 0 of row 3.
    section->SetSelection(2, 2, false);
    section->setFocus();
    QTest::keyClick(view->Viewport(), Qt::Key_Tab);
    EXPECT_EQ(section->GetFocusCell(), Cell(3, 1));
    QTest::keyClick(view->Viewport(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(section->GetFocusCell(), Cell(2, 2));
}

// A refused text is said beside its cell: Return and Tab leave it in the editor to be mended; a
// click elsewhere drops it and the cell keeps its text. A key on a read-only cell says why.
TEST_F(TableEditing, RefusedTextIsSaidAndNeverStored) {
    DoubleClick(2, 1);
    Type(Qt::Key_X);
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Tab), int(Qt::Key_Down)}) {
        SCOPED_TRACE(key);
        Type(key);
        EXPECT_TRUE(section->IsEditingCell());
        EXPECT_EQ(section->GetCellEditor()->toPlainText(), QStringLiteral("x"));
        EXPECT_EQ(section->GetCellMessage(), QStringLiteral("no x: x"));
        EXPECT_EQ(Pushed(), 0);
        EXPECT_EQ(section->GetFocusCell(), Cell(2, 1));
    }
    // Mended, it is stored and the message goes.
    Type(Qt::Key_4);
    Type(Qt::Key_Return);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->GetCellText(2, 1), QStringLiteral("4"));
    EXPECT_EQ(section->GetCellMessage(), QString());

    DoubleClick(1, 1);
    Type(Qt::Key_X);
    view->Press(Centre(3, 1));

    view->Release(Centre(3, 1));
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->GetCellText(1, 1), QStringLiteral("1.1"));
    EXPECT_EQ(section->GetCellMessage(), QStringLiteral("no x: x"));
    EXPECT_EQ(Pushed(), 1);

    section->SetSelection(3, 0, false);
    section->setFocus();
    QTest::keyClick(view->Viewport(), Qt::Key_5);
    EXPECT_FALSE(section->IsEditingCell());
    EXPECT_EQ(section->GetCellMessage(), QStringLiteral("read-only 3.0"));
}
