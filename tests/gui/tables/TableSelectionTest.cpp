/*
 * Selects cells in a table section, by direct calls and by keys and mouse sent through a
 * TableView, and compares the resulting range, focus cell and notices with fixed expectations.
 * Most tests start from MakeSection. A range is compared unsorted, from the cell where it began to
 * the cell where it ends, so an upward extension may run from row 14 to row 10. SelectionLog
 * counts only what happens after Watch has subscribed it. Sections shown in a view are passed to
 * it as plain pointers and are not deleted by the tests.
 */
#include "gui/tables/TableTestSupport.h"

#include "gui/tables/ZTableBehaviors.h"
#include "gui/tables/ZTableSection.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

namespace {

// Counts a section's selection notices and the cells pressed.
struct SelectionLog : ZEventHandlerHost {
    int changes = 0;
    QVector<Cell> pressed;
    void OnChanged(ZTableSection &) { ++changes; }
    void OnPressed(ZTableSection &, const Cell &cell) { pressed.append(cell); }
    // The delegates are bound to this log by address, so it has to stay in place while the section
    // can still raise notices.
    void Watch(ZTableSection &section) {
        section.SelectionChanged.AddDelegate(
            ZOneArgDelegate<SelectionLog, SelectionLog, ZTableSection &>(this, &SelectionLog::OnChanged));
        section.CellPressed.AddDelegate(
            ZTwoArgDelegate<SelectionLog, SelectionLog, ZTableSection &, const Cell &>(this, &SelectionLog::OnPressed));
    }
};

// The expected value is a whole list, so a surplus range fails the comparison just as a wrong one
// does. The first pair is the cell the range started from.
QVector<CellRange> One(int ar, int ac, int er, int ec) {
    return {CellRange(ar, ac, er, ec)};
}

// A 10 x 4 section of auto-sized rows and columns, selecting cell ranges.
ZTableSection *MakeSection(int rows = 10, int columns = 4) {
    // The flags are for rows and columns in that order: true sizes the section to its cells in
    // that direction, false leaves the size to the caller.
    auto *section = new ZTableSection(nullptr, true, true);
    section->AddColumns(columns);
    section->AddRows(rows);
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    return section;
}

}  // namespace

TEST(TableSelection, PinningAndWholeRowsAndColumns) {
    std::unique_ptr<ZTableSection> section(MakeSection());
    // Indices outside the 10 x 4 grid are pulled to the nearest edge: row -5 becomes 0 and column
    // 99 becomes 3.
    section->SetSelection(-5, 99, false);
    EXPECT_EQ(section->GetSelection(), One(0, 3, 0, 3));
    EXPECT_EQ(section->GetFocusCell(), Cell(0, 3));

    section->SelectColumn(2, false);
    EXPECT_EQ(section->GetSelection(), One(0, 2, 9, 2));
    EXPECT_EQ(section->GetFocusCell(), Cell(0, 2));
    EXPECT_TRUE(section->IsColumnInSelection(2));
    EXPECT_FALSE(section->IsEntireRowSelected(3));

    // Extending by a row keeps the starting row and moves only the end, so rows 4 to 6 are covered
    // over columns 0 to 3. Row 5 was never named but counts as entirely selected.
    section->SelectRow(4, false);
    section->SelectRow(6, true);
    EXPECT_EQ(section->GetSelection(), One(4, 0, 6, 3));
    EXPECT_TRUE(section->IsEntireRowSelected(5));
    EXPECT_FALSE(section->IsRowInSelection(7));

    section->ClearSelection(true);
    EXPECT_TRUE(section->GetSelection().isEmpty());
    EXPECT_EQ(section->GetFocusCell(), Cell(-1, -1));
    // Extending nothing starts a range at the cell, with the focus there.
    section->SetSelection(3, 1, true);
    EXPECT_EQ(section->GetSelection(), One(3, 1, 3, 1));
    EXPECT_EQ(section->GetFocusCell(), Cell(3, 1));

    // This method ignores the extend flag: the second call replaces (2, 2) instead of stretching
    // it to (5, 3).
    section->SetSelectionMethod(ZTableSection::SingleCellSelection);
    section->SetSelection(2, 2, false);
    section->SetSelection(5, 3, true);
    EXPECT_EQ(section->GetSelection(), One(5, 3, 5, 3)) << "single cells never extend";
}

TEST(TableSelection, RangeListsAndValidation) {
    std::unique_ptr<ZTableSection> section(MakeSection());
    SelectionLog log;
    log.Watch(*section);
    section->SetSelection(QVector<CellRange>{CellRange(1, 1, 3, 2), CellRange(7, 0, 8, 0)});
    EXPECT_EQ(section->GetSelection(), One(1, 1, 3, 2)) << "ranges after the first are not kept";
    // The count is taken here, not assumed, so the check holds however many notices the first
    // selection raised.
    const int changes = log.changes;
    section->SetSelection(One(1, 1, 3, 2));
    EXPECT_EQ(log.changes, changes) << "the same selection changes nothing";

    // The range runs from (2, 1) to (9, 3). Removing rows 6 to 9 leaves six rows, so its end moves
    // up to row 5 while its start and columns stay.
    section->SetSelection(2, 1, false);
    section->SetSelection(9, 3, true);
    section->RemoveRows(6, 4);
    EXPECT_EQ(section->GetSelection(), One(2, 1, 5, 3)) << "cut back to the last row";

    // Turning selection off takes away the selection behaviour and the keyboard focus along with
    // the range.
    section->SetSelectionMethod(ZTableSection::NoSelection);
    section->SetSelection(1, 1, false);
    EXPECT_TRUE(section->GetSelection().isEmpty());
    EXPECT_FALSE(section->IsCellInSelection(1, 1));
    EXPECT_EQ(section->GetCellSelectionBehavior(), nullptr);
    EXPECT_EQ(section->focusPolicy(), Qt::NoFocus);
    // Turning it on again must leave exactly one behaviour in the list, not one more for each
    // switch.
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    EXPECT_NE(section->GetCellSelectionBehavior(), nullptr);
    EXPECT_EQ(section->GetBehaviors().size(), 1);
    EXPECT_EQ(section->focusPolicy(), Qt::ClickFocus);
}

TEST(TableSelection, FollowerSelectsInItsLeader) {
    std::unique_ptr<ZTableSection> content(MakeSection());
    ZTableSection header(nullptr, true, true);
    header.LinkColumnsToSection(content.get(), true);
    // The header has no rows of its own, so the cell can only be resolved against the grid of its
    // leader. The header's own selection stays empty.
    header.SetSelection(0, 2, false);
    EXPECT_EQ(content->GetSelection(), One(0, 2, 0, 2));
    EXPECT_TRUE(header.GetSelection().isEmpty());

    ZTableSection index(nullptr, true, true);
    index.LinkRowsToSection(content.get(), true);
    index.AddColumns(1);
    // The index has a single column, yet the selected row spans columns 0 to 3 of the content.
    index.SelectRow(3, false);
    EXPECT_EQ(content->GetSelection(), One(3, 0, 3, 3)) << "the leader's columns";
}

TEST(TableSelection, ArrowKeysStopAtTheEdges) {
    auto *section = MakeSection();
    TableView view(section);
    struct Case {
        Cell from;
        int key;
        Cell to;
    };
    // Each case gives the start, the key and the cell expected afterwards. Return and Enter step
    // down like the Down key, Home and End go to the corners of the whole table, and without a
    // scroll bar the page keys do not move.
    const Case cases[] = {
        {{9, 1}, Qt::Key_Down, {9, 1}}, {{9, 1}, Qt::Key_Return, {9, 1}}, {{4, 1}, Qt::Key_Enter, {5, 1}},
        {{4, 3}, Qt::Key_Right, {4, 3}}, {{4, 0}, Qt::Key_Left, {4, 0}}, {{0, 2}, Qt::Key_Up, {0, 2}},
        {{4, 2}, Qt::Key_Up, {3, 2}},   {{4, 2}, Qt::Key_Left, {4, 1}},   {{4, 2}, Qt::Key_Home, {0, 0}},
        {{4, 2}, Qt::Key_End, {9, 3}},  {{4, 2}, Qt::Key_PageDown, {4, 2}}, {{4, 2}, Qt::Key_PageUp, {4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.mRow << "," << c.from.mColumn << " key " << c.key);
        // Selecting the start anew keeps the cases independent of each other. A key without Shift
        // leaves a single cell, so focus and selection must agree afterwards.
        section->SetSelection(c.from.mRow, c.from.mColumn, false);
        view.Key(c.key);
        EXPECT_EQ(section->GetFocusCell(), c.to);
        EXPECT_EQ(section->GetSelection(), One(c.to.mRow, c.to.mColumn, c.to.mRow, c.to.mColumn));
    }
    section->SetSelection(4, 2, false);
    // Selecting everything also moves the focus from (4, 2) to the first cell.
    view.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(section->GetSelection(), One(0, 0, 9, 3)) << "explicit indices";
    EXPECT_EQ(section->GetFocusCell(), Cell(0, 0));
}

TEST(TableSelection, ShiftKeysExtendAndScroll) {
    // Rows do not size the section here: it has to stay shorter than its 20 rows for scrolling to
    // happen at all.
    auto *section = new ZTableSection(nullptr, false, true);
    section->resize(200, 4 * section->GetDefaultRowHeight() + 1);
    section->AddColumns(3);
    section->AddRows(20);
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    TableView view(section);
    QScrollBar bar(Qt::Vertical);
    section->SetVerticalScrollBar(&bar);
    section->SetSelection(2, 1, false);
    for (int i = 0; i < 3; ++i)
        view.Key(Qt::Key_Down, Qt::ShiftModifier);
    // Three steps move the end of the range from row 2 to row 5, while the focus remains on the
    // cell where it began.
    EXPECT_EQ(section->GetSelection(), One(2, 1, 5, 1));
    EXPECT_EQ(section->GetFocusCell(), Cell(2, 1));
    // The bar counts in rows and moves no further than needed: with row 2 on top, rows 2 to 5 are
    // visible.
    EXPECT_EQ(bar.value(), 5 - 3) << "row 5 at the bottom of four visible rows";

    // With a bar, page keys move by its page.
    section->SetSelection(10, 1, false);
    view.Key(Qt::Key_PageDown);
    // A page is the four visible rows, so 10 becomes 14.
    EXPECT_EQ(section->GetFocusCell(), Cell(14, 1));
    view.Key(Qt::Key_PageUp, Qt::ShiftModifier);
    // The extension runs upwards and the range is not sorted: it still begins at row 14. The next
    // key therefore moves the end, (10, 1), to column 2 and not the start.
    EXPECT_EQ(section->GetSelection(), One(14, 1, 10, 1));
    view.Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(section->GetSelection(), One(14, 1, 10, 2));
}

TEST(TableSelection, MousePressesThroughTheView) {
    auto *section = MakeSection();
    TableView view(section);
    SelectionLog log;
    log.Watch(*section);
    const double h = section->GetRowHeight(0);
    // Columns are 50 wide by default, so x = 75 falls in column 1, and 4 below the top of row 3
    // falls inside that row.
    const QPointF cell31(75, 3 * h + 4);
    view.Press(cell31);
    view.Release(cell31);
    EXPECT_EQ(section->GetSelection(), One(3, 1, 3, 1));
    ASSERT_EQ(log.pressed.size(), 1);
    EXPECT_EQ(log.pressed[0], Cell(3, 1));

    const QPointF cell63(175, 6 * h + 4);
    // Shift keeps the start at (3, 1) and moves the end to the pressed cell (6, 3).
    view.Press(cell63, Qt::LeftButton, Qt::ShiftModifier);
    view.Release(cell63, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(section->GetSelection(), One(3, 1, 6, 3));

    // A right press inside the selection keeps it for a context menu.
    const QPointF cell52(125, 5 * h + 4);
    view.Press(cell52, Qt::RightButton);
    view.Release(cell52, Qt::RightButton);
    EXPECT_EQ(section->GetSelection(), One(3, 1, 6, 3));
    EXPECT_EQ(log.pressed.size(), 2) << "ignored: no press reached the section's end";
    // Elsewhere, with Shift, it starts a new selection rather than extending.
    const QPointF cell80(25, 8 * h + 4);
    view.Press(cell80, Qt::RightButton, Qt::ShiftModifier);
    view.Release(cell80, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(section->GetSelection(), One(8, 0, 8, 0));

    // A drag extends to the cell under the pointer.
    view.Press(QPointF(25, h + 4));
    view.Move(QPointF(125, 4 * h + 4));
    // The second move stays within the same cell, so the range must still end at (4, 2).
    view.Move(QPointF(130, 4 * h + 5));
    view.Release(QPointF(130, 4 * h + 5));
    EXPECT_EQ(section->GetSelection(), One(1, 0, 4, 2));
    EXPECT_FALSE(section->GetCellSelectionBehavior()->IsScrollTimerActive());
    // Dragging below the section never starts the scroll timer.
    view.Press(QPointF(25, h + 4));
    // The pointer is 60 below the last of the ten rows. The timer is checked before the release,
    // while the drag is still going on.
    view.Move(QPointF(25, 10 * h + 60));
    EXPECT_FALSE(section->GetCellSelectionBehavior()->IsScrollTimerActive());
    view.Release(QPointF(25, 10 * h + 60));
}

TEST(TableSelection, EmptySectionsSelectNothing) {
    // The size holds columns as width and rows as height, while MakeSection takes rows first. A
    // table lacking only one of the two has no cells either.
    for (const QSize &shape : {QSize(0, 0), QSize(3, 0), QSize(0, 5)}) {
        SCOPED_TRACE(testing::Message() << shape.width() << " columns, " << shape.height() << " rows");
        auto *section = MakeSection(shape.height(), shape.width());
        section->resize(200, 200);
        TableView view(section);
        view.Press(QPointF(20, 20));
        view.Release(QPointF(20, 20));
        // Pinning to the nearest cell has nothing to pin to here, so neither these calls nor the
        // keys below may leave a range or a valid focus cell.
        section->SetSelection(0, 0, false);
        section->SelectColumn(0, false);
        section->SelectRow(0, true);
        for (int key : {int(Qt::Key_End), int(Qt::Key_PageDown), int(Qt::Key_Down), int(Qt::Key_Home)})
            view.Key(key);
        view.Key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(section->GetSelection().isEmpty());
        EXPECT_FALSE(section->GetFocusCell().IsValid());
    }
}

TEST(TableSelection, InputMethodQueriesAndSelectionCursor) {
    // The using declaration makes the protected query callable from the test.
    struct Probe : ZTableSection {
        Probe() : ZTableSection(nullptr, true, true) {}
        using ZTableSection::inputMethodQuery;
    };
    auto section = std::make_unique<Probe>();
    section->AddColumns(4);
    section->AddRows(10);
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    section->SetSelection(2, 3, false);
    EXPECT_EQ(section->inputMethodQuery(Qt::ImFont).value<QFont>(), section->GetTableFont());
    // The input method is given the bounds of the focus cell, here (2, 3), as its cursor
    // rectangle.
    EXPECT_EQ(section->inputMethodQuery(Qt::ImCursorRectangle).toRectF(), section->GetCellBounds(2, 3));
    EXPECT_TRUE(section->flags() & QGraphicsItem::ItemAcceptsInputMethod);

    section->SetSelectionCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(section->GetCellSelectionBehavior()->GetCursor().shape(), Qt::CrossCursor);
    // The cursor is kept by the selection behaviour, which goes away here. Setting a cursor
    // afterwards must not bring it back.
    section->SetSelectionMethod(ZTableSection::NoSelection);
    section->SetSelectionCursor(QCursor(Qt::IBeamCursor));  // no behaviour: nothing to set
    section->SetDefaultSelectionCursor();
    EXPECT_EQ(section->GetCellSelectionBehavior(), nullptr);
}

// Outside every hot spot the arrow shows over the table; presses outside the grid still report.
TEST(TableSelection, HoverAndPressesOutsideTheGrid) {
    auto *section = MakeSection(3, 2);
    section->SetSelectionMethod(ZTableSection::NoSelection);
    TableView view(section);
    SelectionLog log;
    log.Watch(*section);
    // A different cursor is set first, so the arrow seen below can only come from the pointer
    // move.
    section->setCursor(Qt::WaitCursor);
    view.Move(QPointF(30, 5));
    EXPECT_EQ(section->cursor().shape(), Qt::ArrowCursor);
    view.Press(QPointF(30, 5));
    view.Release(QPointF(30, 5));
    ASSERT_EQ(log.pressed.size(), 1);
    // A press is reported with its cell even though no selection method is there to act on it.
    EXPECT_EQ(log.pressed[0], Cell(0, 0));
    EXPECT_TRUE(section->GetSelection().isEmpty());
}
