/*
 * Checks where a table section puts its rows and columns: cell hashing and ranges, default sizes,
 * hit tests, row insertion and removal, scrolling, and the widgets or objects attached to cells.
 * The tests build their own sections and share no state, so they can run in any order. Expected
 * values come from small sums worked out in place, from a plain scan over the row heights, or from
 * a Python script that lists the same cells. Positions are mostly compared as exact doubles, so a
 * change in the order of additions can fail a test even when the layout looks the same.
 */
#include "gui/tables/ZTableSection.h"
#include "gui/tables/ZTableSupport.h"

#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

namespace {

// Joins the cells as "row,column" in the order given, so comparing two strings checks the order as
// well as the contents. An empty list gives an empty string.
QString CellsText(const QList<Cell> &cells) {
    QStringList parts;
    for (const Cell &cell : cells)
        parts << QStringLiteral("%1,%2").arg(cell.mRow).arg(cell.mColumn);
    return parts.join(QLatin1Char(' '));
}

// Row tops as a section's own scans find them: summed from the offset, row by row.
std::vector<double> ScanTops(const ZTableSection &section) {
    // Holds one entry more than there are rows: tops[row + 1] is the bottom of a row and
    // tops.back() the end of the table. On a scrolled section the first entries are negative.
    std::vector<double> tops{section.GetTableOffset().y()};
    for (int row = 0; row < section.GetRowCount(); ++row)
        tops.push_back(tops.back() + section.GetRowHeight(row));
    return tops;
}

}  // namespace

TEST(TableGeometry, CellHashAndRanges) {
    // The expected hashes fit row * 500 + column: 2 * 500 + 3 = 1003, while (0, 500) and (1, 0)
    // both give 500. The map below must therefore tell colliding keys apart by equality.
    EXPECT_EQ(qHash(Cell(2, 3)), 1003u);
    EXPECT_EQ(qHash(Cell(0, 500)), qHash(Cell(1, 0)));
    QHash<Cell, int> map;
    map.insert(Cell(0, 500), 1);
    map.insert(Cell(1, 0), 2);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(Cell(0, 500)), 1);

    // The anchor (5, 1) lies below and to the right of the end (2, 0), so the spans must come back
    // sorted: rows 2 to 5, columns 0 to 1.
    const CellRange range(5, 1, 2, 0);
    int first = 0, last = 0;
    range.GetRowSpan(first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 5);
    range.GetColumnSpan(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(CellsText(range.GetCells()), QStringLiteral("2,0 3,0 4,0 5,0 2,1 3,1 4,1 5,1"));
    // Rows 7 to 9 miss the range's rows 2 to 5 altogether; rows 4 to 9 are cut down to 4 and 5.
    EXPECT_TRUE(range.GetCellsInRowRange(7, 9).isEmpty());
    EXPECT_EQ(CellsText(range.GetCellsInRowRange(4, 9)), QStringLiteral("4,0 5,0 4,1 5,1"));

    // An end row of -2 makes the range cover any row, here 1000, while the columns stay limited to
    // 2 to 4.
    const CellRange allRows(3, 2, -2, 4);
    EXPECT_TRUE(allRows.ContainsRow(1000));
    EXPECT_TRUE(allRows.ContainsCell(Cell(1000, 3)));
    EXPECT_FALSE(allRows.ContainsCell(Cell(1000, 5)));
    EXPECT_FALSE(range.ContainsCell(Cell(6, 0)));
    EXPECT_TRUE(range.ContainsCell(Cell(2, 1)));
}

// The listing order is Python's itertools.product(columns, rows).
TEST(TableGeometry, CellListingsFollowProductOrder) {
    // The fixed seed repeats the same cases from run to run, so a mismatch can be reproduced.
    std::mt19937 random(70);
    std::uniform_int_distribution<int> index(0, 9);
    QStringList cases;
    QStringList ours;
    for (int i = 0; i < 40; ++i) {
        const CellRange range(index(random), index(random), index(random), index(random));
        // The two rows are drawn independently, so first may exceed last. The clipped listing is
        // then empty on both sides, since Python's range() yields nothing there.
        const int first = index(random), last = index(random);
        // The corners are read back from the range because C++ leaves the order of the four draws
        // above unspecified; the script thus gets the corners the range really has.
        cases << QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(range.mAnchorRow).arg(range.mAnchorColumn).arg(range.mEndRow).arg(range.mEndColumn)
                     .arg(first).arg(last);
        ours << CellsText(range.GetCells()) + QLatin1Char('|') + CellsText(range.GetCellsInRowRange(first, last));
    }
    // Each argument is one case of six numbers. Python's product(cols, rows) yields (column, row)
    // pairs with the rows running fastest, and text() swaps them back to "row,column".
    const QString script = QStringLiteral(
        "import sys, itertools\n"
        "def text(cells): return ' '.join('%d,%d' % (r, c) for c, r in cells)\n"
        "for line in sys.argv[1:]:\n"
        "    ar, ac, er, ec, f, l = map(int, line.split())\n"
        "    rows = range(min(ar, er), max(ar, er) + 1)\n"
        "    cols = range(min(ac, ec), max(ac, ec) + 1)\n"
        "    clipped = range(max(min(ar, er), f), min(max(ar, er), l) + 1)\n"
        "    print(text(itertools.product(cols, rows)) + '|' + text(itertools.product(cols, clipped)))\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, cases)) << out.constData();
    // Each printed line holds at least the '|', so skipping empty parts drops just the piece after
    // the last newline and no case gets lost.
    EXPECT_EQ(QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), ours);
}

TEST(TableGeometry, NewSectionAndDefaultSizes) {
    ZTableSection section(nullptr, false, false);
    EXPECT_EQ(section.GetRowCount(), 0);
    EXPECT_EQ(section.GetColumnCount(), 0);
    EXPECT_EQ(section.GetCellBounds(0, 0), QRectF());
    // No rows: no row height to divide by.
    EXPECT_EQ(section.FindCellHitBy(QPointF(10, 10)), Cell(-1, -1));

    const QFont font = section.GetTableFont();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(font.pointSize(), 8);
    const double expected = QFontMetricsF(QFont(QStringLiteral("DejaVu Sans"), 8)).boundingRect(QStringLiteral("Mj")).height() + 10;

    section.AddColumns(5);
    EXPECT_EQ(section.GetColumnWidth(3), 5.0) << "stretched into a zero-wide section, kept at the minimum";
    ZTableSection fixed(nullptr, true, true);
    fixed.AddColumns(5);
    fixed.AddRows(3);
    EXPECT_EQ(fixed.GetColumnWidth(3), 50.0);
    EXPECT_EQ(fixed.GetRowHeight(2), expected);
    // Five columns have the indexes 0 to 4, so 5 is out of range, as row -1 is; both measure 0
    // instead of failing.
    EXPECT_EQ(fixed.GetColumnWidth(5), 0.0);
    EXPECT_EQ(fixed.GetRowHeight(-1), 0.0);
    EXPECT_EQ(fixed.size(), QSizeF(250.0, 3 * expected)) << "auto-sized to its rows and columns";

    // A custom height loses its fraction, 23.7 becoming 23, and switches the section to variable
    // row heights. Row 2 then starts at the default height of row 0 plus 23.
    fixed.SetRowHeight(1, 23.7, false);
    EXPECT_EQ(fixed.GetRowHeight(1), 23.0);
    EXPECT_EQ(fixed.GetRowHeight(0), expected) << "the default height is not truncated";
    EXPECT_TRUE(fixed.HasVariableRowHeights());
    EXPECT_EQ(fixed.GetCellBounds(2, 1), QRectF(50.0, expected + 23.0, 50.0, expected));
    fixed.ClearCustomRowData();
    EXPECT_FALSE(fixed.HasVariableRowHeights());
    EXPECT_EQ(fixed.GetRowHeight(1), expected);
}

TEST(TableGeometry, UniformRowsHitByDivision) {
    ZTableSection section(nullptr, true, true);
    section.AddColumns(2);
    section.AddRows(1);
    const double h = section.GetRowHeight(0);
    // With h above 5, -5 / h lies between -1 and 0, and truncating it gives row 0, not -1. Columns
    // are bounded: two of width 50 end at 100, and x = 100 already lies outside.
    EXPECT_EQ(section.FindCellHitBy(QPointF(10, -5)), Cell(0, 0));
    EXPECT_EQ(section.FindCellHitBy(QPointF(60, 2 * h + 5)), Cell(2, 1)) << "not limited to the rows";
    EXPECT_EQ(section.FindCellHitBy(QPointF(100, 5)).mColumn, -1);

    // A zero-high row 0 among variable rows finds nothing above row 1.
    section.SetRowMinimumHeight(0);
    section.AddRows(1);
    // The custom height ends the uniform case, so points above the table now give -1. Row 0 spans
    // nothing, hence y = 0 belongs to row 1.
    section.SetRowHeight(0, 0.0, false);
    EXPECT_EQ(section.FindCellHitBy(QPointF(10, 0)).mRow, 1);
    EXPECT_EQ(section.FindCellHitBy(QPointF(10, -1)).mRow, -1);

    int edge = -1;
    // The edges lie at x = 0, 50 and 100 and are numbered from 0. Both 52 and -2 are 2 away from
    // an edge, 25 is far from any.
    EXPECT_TRUE(section.IsOverColumnEdge(QPointF(52, 3), edge));
    EXPECT_EQ(edge, 1);
    EXPECT_TRUE(section.IsOverColumnEdge(QPointF(-2, 3), edge));
    EXPECT_EQ(edge, 0);
    EXPECT_FALSE(section.IsOverColumnEdge(QPointF(25, 3), edge));
}

// Positions come from sums kept between calls; they must equal summing afresh, bit for bit,
// after every kind of change.
TEST(TableGeometry, VariableRowPositionsEqualFreshSums) {
    ZTableSection section(nullptr, false, true);
    section.resize(section.size().width(), 333.3);
    section.AddColumns(2);
    section.AddRows(400);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(5.0, 40.0);
    // Every third row gets its own height and the others keep the default, so a position can't be
    // found by multiplying.
    for (int row = 0; row < 400; row += 3)
        section.SetRowHeight(row, height(random), false);

    // Recomputes the expected answers from the current heights and offset after a change. A failed
    // ASSERT leaves just this lambda, so the later steps still run; the trace names the step that
    // failed.
    auto check = [&section](const char *step) {
        SCOPED_TRACE(step);
        const std::vector<double> tops = ScanTops(section);
        double sum = 0.0;
        const int rows = section.GetRowCount();
        for (int row = 0; row < rows; ++row) {
            // The sum starts at 0 and the offset is added last. Using tops[row], which starts from
            // the offset, could round differently and break the exact comparison.
            ASSERT_EQ(section.GetCellBounds(row, 1).y(), section.GetTableOffset().y() + sum) << row;
            sum += section.GetRowHeight(row);
        }
        // Rows are half-open: a row's top belongs to it, its bottom to the next row. So
        // tops.back() - 0.01 hits the last row, while tops.back() hits none.
        for (double y : {-50.0, -0.5, 0.0, 17.25, 333.3, 1234.5, tops.back() - 0.01, tops.back(), 1e7}) {
            int expected = -1;
            for (int row = 0; row < rows; ++row)
                if (tops[row] <= y && y < tops[row + 1]) {
                    expected = row;
                    break;
                }
            EXPECT_EQ(section.FindCellHitBy(QPointF(10, y)).mRow, expected) << y;
        }
        const double limit = section.size().height();
        // These values stand when a scan below finds no row, for example when the table ends
        // before the section's lower edge.
        int firstPartial = 0, firstWhole = 0, lastWhole = rows - 1, lastPartial = rows - 1;
        for (int row = 0; row < rows; ++row)
            if (tops[row + 1] >= 0) {
                firstPartial = row;
                break;
            }
        // A row counts as the first whole one by its top alone; its bottom may still lie below the
        // limit.
        for (int row = 0; row < rows; ++row)
            if (tops[row] >= 0 && tops[row] <= limit) {
                firstWhole = row;
                break;
            }
        for (int row = 0; row < rows; ++row)
            if (tops[row + 1] > limit) {
                // If row 12 is the first to pass the lower edge, 11 is the last whole row and 12
                // the partial one. If row 0 already passes it, the clamping gives 0 and 1.
                lastWhole = std::min(std::max(row - 1, 0), rows - 1);
                lastPartial = std::min(std::max(row - 1, 0) + 1, rows - 1);
                break;
            }
        EXPECT_EQ(section.GetFirstVisibleRow(true), firstPartial);
        EXPECT_EQ(section.GetFirstVisibleRow(false), firstWhole);
        EXPECT_EQ(section.GetLastVisibleRow(false), lastWhole);
        EXPECT_EQ(section.GetLastVisibleRow(true), lastPartial);
        EXPECT_EQ(section.GetTableBounds().height(), sum);
    };
    check("set");
    section.ScrollBy(0, -37, false);
    check("scrolled");
    // Row 5 lies above the visible part after scrolling by 37 rows, so the change shifts the sums
    // of the rows on view.
    section.SetRowHeight(5, 31.0, true);
    check("resized");
    section.InsertRows(2, 7);
    check("inserted");
    section.RemoveRows(100, 50);
    check("removed");
    section.SetTableFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    check("font");
    section.ClearCustomRowData();
    // Clearing leaves uniform rows; one custom height brings back the variable case that the check
    // is about.
    section.SetRowHeight(0, 12.0, false);
    check("cleared");
}

TEST(TableGeometry, RowsInsertedAndRemoved) {
    ZTableSection section(nullptr, true, true);
    section.AddColumns(2);
    section.AddRows(8);
    section.SetCellText(4, 1, QStringLiteral("four"));
    section.SetCellText(7, 0, QStringLiteral("seven"));
    // The three new rows go in before row 2, so the text of row 4 moves to 7 and that of row 7 to
    // 10.
    section.InsertRows(2, 3);
    EXPECT_EQ(section.GetRowCount(), 11);
    EXPECT_EQ(section.GetCellText(7, 1), QStringLiteral("four"));
    EXPECT_TRUE(section.GetCellText(4, 1).isEmpty());

    QVector<QPair<int, int>> removed;
    struct Listener : ZEventHandlerHost {
        QVector<QPair<int, int>> *log;
        void OnRemoved(int first, int count) { log->append({first, count}); }
    } listener;
    listener.log = &removed;
    section.RowsRemoved.AddDelegate(ZTwoArgDelegate<Listener, Listener, int, int>(&listener, &Listener::OnRemoved));
    ZTableSection eight(nullptr, true, true);
    eight.AddRows(8);
    eight.RowsRemoved.AddDelegate(ZTwoArgDelegate<Listener, Listener, int, int>(&listener, &Listener::OnRemoved));
    eight.RemoveRows(5, 100);
    EXPECT_EQ(eight.GetRowCount(), 5);
    // The event reports the rows really removed: of 100 asked for from row 5, eight rows leave 3.
    // The count of one holds here because the other section, which logs to the same list, removes
    // rows further down.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], qMakePair(5, 3));

    section.RemoveRows(0, 8);  // the text of row 10 (was 7) moves to row 2
    EXPECT_EQ(section.GetCellText(2, 0), QStringLiteral("seven"));

    // A section following another's rows inserts none of its own.
    ZTableSection follower(nullptr, true, true);
    follower.LinkRowsToSection(&eight, false);
    follower.InsertRows(0, 4);
    EXPECT_EQ(follower.GetRowCount(), 5);
    EXPECT_EQ(eight.GetRowCount(), 5);
}

TEST(TableGeometry, BadCountsAndSizesChangeNothing) {
    ZTableSection section(nullptr, true, true);
    section.AddColumns(3);
    section.AddRows(4);
    section.InsertRows(-1, 2);
    section.InsertRows(1, -2);
    section.RemoveRows(-1, 2);
    section.RemoveRows(1, -2);
    section.InsertColumns(-3, 1);
    EXPECT_EQ(section.GetRowCount(), 4);
    EXPECT_EQ(section.GetColumnCount(), 3);
    // Adding these counts to the 4 rows or 3 columns present would overflow an int, so the calls
    // must leave the table as it is.
    section.InsertRows(0, INT_MAX);
    section.InsertColumns(0, INT_MAX - 1);
    EXPECT_EQ(section.GetRowCount(), 4);
    EXPECT_EQ(section.GetColumnCount(), 3);
    section.InsertRows(99, 1);  // past the end: appended
    EXPECT_EQ(section.GetRowCount(), 5);

    // Values that aren't finite are ignored altogether, so the user-adjusted mark stays unset too.
    // The finite -3 below is instead raised to the minimum.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        section.SetColumnWidth(1, bad, true);
        section.SetRowHeight(1, bad, true);
    }
    EXPECT_EQ(section.GetColumnWidth(1), 50.0);
    EXPECT_FALSE(section.IsColumnWidthUserAdjusted(1));
    EXPECT_FALSE(section.HasVariableRowHeights());
    section.SetColumnWidth(1, -3.0, false);
    EXPECT_EQ(section.GetColumnWidth(1), 5.0) << "raised to the minimum";
    section.SetRowHeight(9, 40.0, false);
    section.SetColumnWidth(9, 40.0, false);
    EXPECT_FALSE(section.HasVariableRowHeights());
}

TEST(TableGeometry, ScrollingByRowsAndTheScrollBar) {
    ZTableSection section(nullptr, false, true);
    const double h = section.GetDefaultRowHeight();
    // Five whole rows fit with one pixel to spare, which gives the page step of 5 and the maximum
    // of 20 - 5 = 15.
    section.resize(100, 5 * h + 1);
    section.AddColumns(1);
    section.AddRows(20);
    QScrollBar bar(Qt::Vertical);
    section.SetVerticalScrollBar(&bar);
    EXPECT_EQ(bar.maximum(), 20 - 5);
    EXPECT_EQ(bar.pageStep(), 5);

    section.ScrollBy(0, -4, false);
    EXPECT_EQ(section.GetFirstVisibleRow(false), 4);
    section.UpdateScrollBar();
    const int before = bar.value();
    const double offset = section.GetTableOffset().y();
    // Negative steps move the rows up: -4 and -2 add up to the position -6, and the offset drops
    // by 2 * h. The bar counts the same rows as positive values.
    section.ScrollBy(0, -2, false);
    EXPECT_EQ(section.GetTableOffset().y(), offset - 2 * h);
    EXPECT_EQ(section.GetRowScrollPosition(), -6.0);
    section.UpdateScrollBar();
    EXPECT_EQ(bar.value(), before + 2);

    // Past the first or the last row only the rows that exist scroll by.
    section.ScrollBy(0, 50, false);
    EXPECT_EQ(section.GetRowScrollPosition(), 0.0);
    EXPECT_EQ(section.GetTableOffset().y(), 0.0);
    // The last row stays in view, so the position stops at -(20 - 1) = -19. The bar's maximum must
    // grow from 15 to 19 to hold that value.
    section.ScrollBy(0, -50, false);
    EXPECT_EQ(section.GetRowScrollPosition(), -19.0);
    EXPECT_EQ(section.GetFirstVisibleRow(false), 19);

    section.UpdateScrollBar();
    EXPECT_EQ(bar.value(), 19);
    EXPECT_EQ(bar.maximum(), 19);
    // An out-of-range cell counts as visible: nothing scrolls.
    bar.setValue(3);
    section.ScrollToCell(99, 99);
    EXPECT_EQ(bar.value(), 3);
}

TEST(TableGeometry, ScrollBarOfOneRowTooLowToShow) {
    ZTableSection section(nullptr, false, true);
    section.resize(100, section.GetDefaultRowHeight() / 2);
    section.AddColumns(1);
    section.AddRows(1);
    QScrollBar bar(Qt::Vertical);
    // A QScrollBar without a parent starts hidden, so the first maximum is the one for a hidden
    // bar; showing it and updating again changes the result.
    section.SetVerticalScrollBar(&bar);
    EXPECT_EQ(bar.maximum(), 1) << "hidden";
    bar.show();
    section.UpdateScrollBar();
    EXPECT_EQ(bar.maximum(), 0) << "shown";
}

TEST(TableGeometry, CellWidgetsAndObjects) {
    QGraphicsScene scene;
    auto *section = new ZTableSection(nullptr, true, true);
    scene.addItem(section);
    section->AddColumns(2);
    section->AddRows(2);
    section->SetRowHeight(0, 20.0, false);
    auto *widget = new QGraphicsWidget;
    widget->resize(30, 10);
    section->SetCellWidget(0, 0, widget, true);
    EXPECT_EQ(widget->parentItem(), section);
    // The widget is centred in a cell 50 wide and 20 high: (50 - 30) / 2 = 10 and (20 - 10) / 2 =
    // 5. At a row height of 40 the top becomes 15.
    EXPECT_EQ(widget->geometry(), QRectF(10, 5, 30, 10));
    EXPECT_EQ(section->MeasureCellContent(0, 0), QSizeF(30, 10));
    section->SetRowHeight(0, 40.0, false);
    EXPECT_EQ(widget->geometry(), QRectF(10, 15, 30, 10)) << "re-centred when the row grows";

    auto *second = new QGraphicsWidget;
    second->resize(10, 10);
    section->SetCellWidget(1, 1, second, false);
    // A QPointer turns null once its object is destroyed, so the check below also shows that the
    // owned widget is deleted at once, without an event loop.
    QPointer<QGraphicsWidget> guard(widget);
    section->DeleteCellContent(0, 0);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(section->GetCellWidget(0, 0), nullptr);
    // Shrinking row 0 moves row 1 up by 20, and the widget in cell (1, 1) has to move along.
    section->SetRowHeight(0, 20.0, false);
    const QRectF cell = section->GetCellBounds(1, 1);
    EXPECT_EQ(second->geometry(), QRectF(cell.center() - QPointF(5, 5), QSizeF(10, 10))) << "the other widget follows";
    section->DeleteCellContent(1, 1);  // no record: nothing happens

    QPointer<QObject> owned = new QObject;
    // This object lives on the stack, so it must be handed over as not owned; a delete by the
    // section would be invalid.
    QObject kept;
    section->SetCellObject(1, 0, owned, true);
    section->SetCellObject(1, 1, &kept, false);
    section->SetCellObject(0, 1, nullptr, true);
    EXPECT_EQ(section->GetCellObject(0, 1), nullptr);
    section->RemoveCellObject(1, 1);
    EXPECT_EQ(section->GetCellObject(1, 1), nullptr);
    // Set again so that the section still refers to an object it doesn't own when it is deleted.
    section->SetCellObject(1, 1, &kept, false);
    // Deleting a graphics item takes it out of its scene, so the scene won't delete the section a
    // second time.
    delete section;  // deletes what it owns, and only that
    EXPECT_TRUE(owned.isNull());
}
