/*
 * Checks how table sections size their columns and rows, place the decimal point of numeric
 * columns, and keep linked sections in step. A linked section takes its column or row count and
 * sizes from its leader and passes size changes on to it, while its own texts move along when the
 * leader inserts, removes or moves columns or rows. Expected values come from font metrics, from a
 * plain list kept beside the section, or from a Python script that computes the same result
 * independently. The decimal point tests need the locale settings initialised first.
 */
#include "gui/tables/ZClearSelectionCommand.h"
#include "gui/tables/ZDataStatsHeaderTable.h"
#include "gui/tables/ZTableSection.h"

#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"
#include "support/FakeDataBundlenD.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>

#include <random>

using ZTableSupport::Cell;
using ZTableSupport::ColumnMoveInfo;

namespace {

// A section that counts the notices it receives from its leader.
class CountingSection : public ZTableSection {
public:
    CountingSection() : ZTableSection(nullptr, true, true) {}
    int columnSizeNotices = 0;
    // The base call has to stay: the override only counts, and the header must still react to the
    // notice as a plain section does.
    void OnLinkColumnSizeChanged(int column) override {
        ++columnSizeNotices;
        ZTableSection::OnLinkColumnSizeChanged(column);
    }
};

struct IndexLog : ZEventHandlerHost {
    // Indices are kept in order of arrival, repeats included, so a test can check the sequence of
    // notices. It is also subscribed to row notices, where the entries are rows.
    QVector<int> columns;
    void OnColumn(int column) { columns.append(column); }
};

// Writes decimal digits, despite the name. Seventeen significant digits are enough for a double to
// be read back unchanged, which the bit for bit comparison relies on.
QString Hex(double value) {
    return QString::number(value, 'g', 17);
}

// A stretched section of the given width and columns.
std::unique_ptr<ZTableSection> Stretched(double width, int columns) {
    // With the column flag false the columns share the width of the section: 200 over two columns
    // gives 100 each.
    auto section = std::make_unique<ZTableSection>(nullptr, true, false);
    section->resize(width, 50);
    section->AddColumns(columns);
    return section;
}

}  // namespace

TEST(TableSizing, StretchedNeighboursShareTheirWidth) {
    auto section = Stretched(200, 2);
    ASSERT_EQ(section->GetColumnWidth(0), 100.0);
    // The right neighbour pays for the change, so the sum stays 200: 150 and 50.
    section->SetColumnWidth(0, 150, true);
    EXPECT_EQ(section->GetColumnWidth(0), 150.0);
    EXPECT_EQ(section->GetColumnWidth(1), 50.0);
    // A width of 198 would leave the neighbour 2, below the minimum of 5. The neighbour stops at 5
    // and the column gets only 195.
    section->SetColumnWidth(0, 198, true);
    EXPECT_EQ(section->GetColumnWidth(0), 195.0);
    EXPECT_EQ(section->GetColumnWidth(1), 5.0);
    EXPECT_TRUE(section->IsColumnWidthUserAdjusted(0));
    EXPECT_FALSE(section->IsColumnWidthUserAdjusted(1)) << "the neighbour keeps its flag";
    // The minimum holds for widths set by the program too: 2 is raised to 5.
    section->SetColumnWidth(1, 2, false);
    EXPECT_EQ(section->GetColumnWidth(1), 5.0);

    auto three = Stretched(300, 3);
    three->resize(301, 50);
    const double even = 301.0 / 3;
    EXPECT_EQ(three->GetColumnWidth(0), even);
    EXPECT_EQ(three->GetColumnWidth(1), even);
    // The last column takes what the others leave instead of another third, so that rounding does
    // not open a gap at the right edge.
    EXPECT_EQ(three->GetColumnWidth(2), 301.0 - 2 * even);
}

// Both stretches against Python's float arithmetic of the same formulas, bit for bit.
TEST(TableSizing, StretchingEqualsPythonArithmetic) {
    // The fixed seed gives the same cases in every run with the same library.
    std::mt19937 random(1970);
    std::uniform_real_distribution<double> widthOf(20.0, 120.0);
    std::uniform_int_distribution<int> countOf(1, 7);
    QStringList cases;
    QStringList ours;
    for (int i = 0; i < 30; ++i) {
        const int n = countOf(random);
        // Rounds alternate between equal shares and shares in proportion to the old widths.
        const bool proportional = i % 2 == 1;
        const double start = n * 60.0;
        // The factor runs from 0.81 to 1.10 and about 3 to 17 is added, so the cases include both
        // shrinking and growing. Dividing by 7 keeps the targets off whole numbers.
        const double target = start * (0.8 + 0.01 * (i + 1)) + widthOf(random) / 7;
        auto section = Stretched(start, n);
        QStringList widths;
        if (proportional) {
            // Widths set with stretching suspended: a user resize of the last column moves no neighbour.
            for (int c = 0; c < n; ++c) {
                const double w = widthOf(random);
                // Only the last column is set as a user would set it. With such a width present,
                // the later resize is expected to keep the proportions.
                section->SetColumnWidth(c, w, c == n - 1);
            }
        }
        for (int c = 0; c < n; ++c)
            widths << Hex(section->GetColumnWidth(c));
        section->resize(target, 50);
        QStringList result;
        for (int c = 0; c < n; ++c)
            result << Hex(section->GetColumnWidth(c));
        // One case is the kind, the target width and the old widths, such as 1;130.5;60,70. The
        // widths were read back from the section, so Python starts from exactly what it holds.
        cases << QStringLiteral("%1;%2;%3").arg(proportional).arg(Hex(target), widths.join(QLatin1Char(',')));
        ours << result.join(QLatin1Char(','));
    }
    // Widths of 30 and 90 stretched to 60 give 30 / 120 * 60 = 15 and, for the last, 60 - 15 = 45.
    // The last column subtracts the shares before they are raised to 5. The order of operations
    // and the plain summing loop matter: another order, or Python's own sum, may round the last
    // bit differently.
    const QString script = QStringLiteral(
        "import sys\n"
        "for case in sys.argv[1:]:\n"
        "    kind, W, ws = case.split(';')\n"
        "    W = float(W); ws = [float(x) for x in ws.split(',')]; n = len(ws)\n"
        "    if kind == '1':\n"
        "        T = 0.0\n"
        "        for w in ws: T += w\n"
        "        out, acc = [], 0.0\n"
        "        for w in ws[:-1]:\n"
        "            share = w / T * W\n"
        "            out.append(max(share, 5.0)); acc += share\n"
        "        out.append(max(W - acc, 5.0))\n"
        "    else:\n"
        "        e = W / n\n"
        "        out = [max(e, 5.0)] * (n - 1) + [max(W - (n - 1) * e, 5.0)]\n"
        "    print(','.join(repr(x) for x in out))\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, cases)) << out.constData();
    // Python prints one line per case, and the empty piece after the final line break is dropped.
    // The size check below keeps a short output from being indexed past its end.
    const QStringList python = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(python.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i) {
        // The numbers are compared as doubles, not as text: Python prints the shortest form, such
        // as 0.1, where Hex writes all seventeen digits.
        const QStringList a = ours[i].split(QLatin1Char(',')), b = python[i].split(QLatin1Char(','));
        ASSERT_EQ(a.size(), b.size()) << i;
        for (int c = 0; c < a.size(); ++c)
            EXPECT_EQ(a[c].toDouble(), b[c].toDouble()) << cases[i].toStdString() << " column " << c;
    }
}

TEST(TableSizing, HeaderResizesTheContentColumns) {
    auto content = Stretched(300, 3);
    CountingSection header;
    header.LinkColumnsToSection(content.get(), true);
    EXPECT_EQ(header.GetColumnCount(), 3);
    IndexLog log;
    content->ColumnSizeChanged.AddDelegate(ZOneArgDelegate<IndexLog, IndexLog, int>(&log, &IndexLog::OnColumn));
    // The header has no widths of its own to change: the content's columns go from 100 and 100 to
    // 130 and 70.
    header.SetColumnWidth(0, 130, true);
    EXPECT_EQ(content->GetColumnWidth(0), 130.0);
    EXPECT_EQ(content->GetColumnWidth(1), 70.0);
    EXPECT_EQ(header.GetColumnWidth(0), 130.0);
    // Both columns changed, so there is one notice for each, the resized column before its
    // neighbour. The header hears the same two.
    EXPECT_EQ(log.columns, QVector<int>({0, 1}));
    EXPECT_EQ(header.columnSizeNotices, 2);
    EXPECT_EQ(header.size().width(), 300.0) << "the header sizes itself to the columns";
    EXPECT_EQ(header.GetCellBounds(0, 1), QRectF()) << "no rows of its own yet";

    // Attributes stay with the section that sets them.
    ZTableSupport::CellAttributes numeric;
    numeric.SetNumeric(true);
    header.SetColumnAttributes(2, numeric);
    EXPECT_TRUE(header.GetColumnAttributes(2).IsNumeric());
    EXPECT_FALSE(content->GetColumnAttributes(2).IsNumeric());
}

TEST(TableSizing, RowHeightsAndFittingToContent) {
    ZTableSection section(nullptr, true, true);
    section.AddColumns(2);
    section.AddRows(6);
    // Rows have the same minimum of 5 as columns.
    section.SetRowHeight(4, 2, true);
    EXPECT_EQ(section.GetRowHeight(4), 5.0);
    EXPECT_TRUE(section.HasVariableRowHeights());

    ZTableSupport::CellAttributes text;
    text.SetText(true);
    // Only this column is marked as text and wraps. Column 0 is measured on a single line.
    section.SetColumnAttributes(1, text);
    section.SetColumnWidth(1, 60, false);
    const QString words = QStringLiteral("several words that wrap inside a narrow column");
    section.SetCellText(1, 1, words);
    section.SetCellText(2, 0, QStringLiteral("Wide label"));
    section.SetRowHeight(5, 70, true);  // past the data once the row count is 3
    section.SetAutoFitRowHeightsToContent(true);
    const QFontMetricsF metrics(section.GetTableFont());
    // Column 0 is 50 wide and the margin is 5, so the text starts at 55. Of the column's 60, 50
    // remain between the margins.
    const double wrapped = metrics.boundingRect(QRectF(55, 0, 50, 0), Qt::TextWordWrap, words).height();
    // An empty cell measures as a default row without its margins.
    const double empty = section.GetDefaultRowHeight() - 10;
    // A row takes its tallest cell, never less than an empty one, adds both margins of 5 and drops
    // the fraction.
    EXPECT_EQ(section.GetRowHeight(1), std::trunc(std::max(wrapped, empty) + 10));
    EXPECT_GT(wrapped, empty) << "the text wraps onto several lines";
    EXPECT_EQ(section.GetRowHeight(2),
              std::trunc(std::max(metrics.tightBoundingRect(QStringLiteral("Wide label")).height(), empty) + 10));
    EXPECT_EQ(section.GetRowHeight(0), std::trunc(section.GetDefaultRowHeight()));
    EXPECT_EQ(section.GetRowHeight(5), std::trunc(section.GetDefaultRowHeight())) << "the tall row is fitted back";

    // The odd start value shows that the row is really written by the call.
    int row = -7;
    EXPECT_EQ(section.FindColumnMaxWidthContent(0, row), metrics.tightBoundingRect(QStringLiteral("Wide label")).width() + 2);
    EXPECT_EQ(row, 2);

    ZDataStatsHeaderTable stats(nullptr, true, true);
    stats.AddColumns(1);
    stats.AddRows(3);
    stats.SetCellText(0, 0, QStringLiteral("Mean"));
    stats.SetCellText(1, 0, QStringLiteral("Standard deviation"));
    // The widest text decides: its width plus 2, as for any column content, plus the two margins
    // of 5.
    EXPECT_EQ(stats.GetDesiredWidth(), metrics.tightBoundingRect(QStringLiteral("Standard deviation")).width() + 2 + 10);
}

TEST(TableSizing, AFitToTheHeightARowHasChangesNothing) {
    ZTableSection section(nullptr, true, true);
    section.AddColumns(1);
    section.AddRows(4);
    IndexLog log;
    section.RowSizeChanged.AddDelegate(ZOneArgDelegate<IndexLog, IndexLog, int>(&log, &IndexLog::OnColumn));
    const double standard = section.GetDefaultRowHeight();
    section.SetRowHeight(2, 40, false);
    // The height stays the default but is now marked as the user's, which is what makes the fit of
    // row 3 further down count as a change.
    section.SetRowHeight(3, standard, true);
    // The notices of the preparation are dropped, so that only those of the fits are counted.
    log.columns.clear();

    // Row 0 already has the default height, row 2 its fitted 40: neither is touched. (Rows show
    // whole pixels: a fractional default would be changed by any fit.)
    ASSERT_EQ(standard, std::trunc(standard));
    section.SetFittedRowHeight(0, standard);
    section.SetFittedRowHeight(2, 40.4);  // shown as 40 all the same
    EXPECT_TRUE(log.columns.isEmpty());
    // A user's height is replaced even by the same one, a new height is set, and a linked
    // section's row is set in the section it follows.
    section.SetFittedRowHeight(3, standard);
    section.SetFittedRowHeight(1, 33);
    // A height that is not a number is ignored: row 0 is missing from the log.
    section.SetFittedRowHeight(0, std::nan(""));
    EXPECT_EQ(log.columns, (QVector<int>{3, 1}));
    EXPECT_EQ(section.GetRowHeight(1), 33.0);

    ZTableSection follower(nullptr, true, true);
    follower.AddColumns(1);
    follower.LinkRowsToSection(&section, false);
    log.columns.clear();
    // The leader already has row 1 at 33, so this fit is silent there. Only row 2, going from 40
    // to 50, is logged.
    follower.SetFittedRowHeight(1, 33);
    follower.SetFittedRowHeight(2, 50);
    EXPECT_EQ(log.columns, QVector<int>{2});
    EXPECT_EQ(section.GetRowHeight(2), 50.0);
    // The log is declared after the section and is destroyed before it, so its subscription is
    // ended here.
    section.RowSizeChanged.RemoveDelegate(ZOneArgDelegate<IndexLog, IndexLog, int>(&log, &IndexLog::OnColumn));
}

TEST(TableSizing, DecimalPointOfNumericColumns) {
    // The settings are shared by the whole process: an earlier test may have initialised them, but
    // this one must also work alone.
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint().isEmpty()) {
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
    }
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    ASSERT_FALSE(point.isEmpty());
    ZTableSection section(nullptr, true, true);
    section.AddColumns(2);
    section.AddRows(3);
    ZTableSupport::CellAttributes numeric;
    numeric.SetNumeric(true);
    section.SetColumnAttributes(1, numeric);
    // The texts are built with the decimal point in use, which need not be a full stop.
    const QString first = QStringLiteral("12") + point + QStringLiteral("5");
    section.SetCellText(0, 1, first);
    section.SetCellText(1, 1, QStringLiteral("3") + point + QStringLiteral("25"));
    section.SetCellText(2, 1, QStringLiteral("100"));
    const QFontMetricsF metrics(section.GetTableFont());
    // The longest text decides, and the first of equal length wins: 12.5 over 3.25. It is centred
    // in a width of 50, so it begins at 25 less half its advance. The width of its first three
    // characters, up to and including the point, is then added.
    EXPECT_EQ(section.GetColumnDecimalPointLocation(1),
              50 * 0.5 - metrics.horizontalAdvance(first) * 0.5 + metrics.tightBoundingRect(first.left(3)).width());
    section.SetColumnWidth(1, 80, false);
    EXPECT_EQ(section.GetColumnDecimalPointLocation(1),
              80 * 0.5 - metrics.horizontalAdvance(first) * 0.5 + metrics.tightBoundingRect(first.left(3)).width())
        << "follows the width";
    section.SetCellText(0, 1, QStringLiteral("123456"));
    EXPECT_EQ(section.GetColumnDecimalPointLocation(1), 80 * 0.5 + metrics.horizontalAdvance(QStringLiteral("123456")) * 0.5)
        << "no point: the right end of the centred text";

    // A section that shows texts it does not store is measured by what it shows.
    struct Shown : ZTableSection {
        Shown() : ZTableSection(nullptr, true, true) {}
        // Nothing is stored in the cells. Only the override gives row 1 a text, so a search of
        // stored lengths alone would find an empty column.
        QString GetCellText(int row, int) const override { return row == 1 ? QStringLiteral("7777777") : QString(); }
    } shown;
    shown.AddColumns(1);
    shown.AddRows(3);
    shown.SetColumnAttributes(0, numeric);
    // No text was set that could prompt a measurement, so it is asked for directly.
    shown.UpdateColumnDecimalPointLocation(0);
    EXPECT_EQ(shown.GetColumnDecimalPointLocation(0), 50 * 0.5 + metrics.horizontalAdvance(QStringLiteral("7777777")) * 0.5);

    ZTableSection tall(nullptr, true, true);
    tall.AddColumns(1);
    tall.AddRows(60000);
    tall.SetCellText(0, 0, first);
    tall.SetColumnAttributes(0, numeric);
    tall.UpdateColumnDecimalPointLocation(0);
    // With 60000 rows no location is worked out, although row 0 holds a text with a point: the
    // value stays -1.
    EXPECT_EQ(tall.GetColumnDecimalPointLocation(0), -1.0);
}

// The longest text is found from an index of stored lengths: it must follow every change to the
// cells. After each step the location must equal the one of the first longest text of a plain list.
TEST(TableSizing, DecimalPointFollowsEveryChangeToTheCells) {
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint().isEmpty()) {
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
    }
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    ASSERT_FALSE(point.isEmpty());
    const auto number = [&point](const char *whole, const char *fraction) {
        return QLatin1String(whole) + point + QLatin1String(fraction);
    };
    ZTableSection section(nullptr, true, true);
    // The clear command further down works on a selected range, so the section has to allow one.
    section.SetSelectionMethod(ZTableSection::CellRangeSelection);
    section.AddColumns(2);
    ZTableSupport::CellAttributes numeric;
    numeric.SetNumeric(true);
    section.SetColumnAttributes(1, numeric);
    QStringList model;  // the numeric column's texts by row
    // Both lambdas capture this by reference. Once the numeric column has moved, updating it here
    // redirects every later edit and check.
    int column = 1;
    // Section and list change together. The row must already exist in the list, so rows are
    // inserted in both before they are edited.
    const auto set = [&](int row, const QString &text) {
        section.SetCellText(row, column, text);
        model[row] = text;
    };
    section.AddRows(6);
    for (int row = 0; row < 6; ++row)
        model << QString();
    // Equal lengths, different points: only the first of them may win.
    set(0, number("7", "5"));
    set(1, number("1", "2345"));
    set(2, number("1234", "5"));
    set(3, number("22", "25"));
    // This text is longer than all the numbers but lies in another column, so it must not affect
    // the result.
    section.SetCellText(0, 0, QStringLiteral("a much longer text column"));
    const QFontMetricsF metrics(section.GetTableFont());
    // Recomputes the location from the list by a full search. The strict comparison keeps the
    // first of equal lengths: 1.2345 and 1234.5 both have six characters, and row 1 wins. A column
    // without texts is expected to give -1, and a longest text without a point gives its right
    // end.
    const auto check = [&](const char *step) {
        section.UpdateColumnDecimalPointLocation(column);
        QString longest;
        for (const QString &text : std::as_const(model))
            if (text.size() > longest.size())
                longest = text;
        const double width = section.GetColumnWidth(column);
        double expected = -1.0;
        const int p = longest.indexOf(point);
        if (p >= 0)
            expected = width * 0.5 - metrics.horizontalAdvance(longest) * 0.5 +
                       metrics.tightBoundingRect(longest.left(p + 1)).width();
        else if (!longest.isEmpty())
            expected = width * 0.5 + metrics.horizontalAdvance(longest) * 0.5;
        EXPECT_EQ(section.GetColumnDecimalPointLocation(column), expected)
            << step << ": longest " << longest.toStdString();
    };
    check("set");
    set(4, number("123", "4567"));
    // Row 4 now holds the longest text, with eight characters. Shortening it again has to bring
    // back row 1, which tests that outdated lengths are forgotten.
    check("edit longer");
    set(4, QStringLiteral("1"));
    check("edit shorter");
    // With row 1 empty, the other six-character text, in row 2, becomes the longest.
    section.DeleteCellContent(1, 1);
    model[1].clear();
    check("clear");

    section.InsertRows(0, 2);
    model.insert(0, QString());
    model.insert(0, QString());
    check("insert at the top");
    set(1, number("9", "8765"));
    // The new text in row 1 ties with 1234.5, which the insertion pushed down to row 4, and wins
    // because it comes first.
    check("edit after insert");
    section.InsertRows(3, 1);
    model.insert(3, QString());
    check("insert in the middle");
    // This takes away the longest text itself, so the next one must be found at its shifted row.
    section.RemoveRows(0, 2);
    model.removeAt(0);
    model.removeAt(0);
    check("remove at the top");
    section.RemoveRows(2, 1);
    model.removeAt(2);
    check("remove in the middle");

    // Clearing a range and undoing it goes through the whole-record restore.
    section.SetSelection(0, 1, false);
    section.SetSelection(2, 1, true);
    // The range is selected before the command is made. Clearing rows 0 to 2 leaves 22.25 in row 3
    // as the longest, and undoing it brings back 1234.5 in row 2.
    ZClearSelectionCommand clear(&section, QStringLiteral("clear"));
    // A copy of the list, because the list itself is cleared along with the section.
    const QStringList before = model;
    clear.redo();
    for (int row = 0; row <= 2; ++row)
        model[row].clear();
    check("range cleared");
    clear.undo();
    model = before;
    check("clear undone");
    clear.redo();
    for (int row = 0; row <= 2; ++row)
        model[row].clear();
    check("clear redone");

    // Columns inserted before it move the column's records and its attributes.
    section.InsertColumns(0, 1);
    column = 2;
    check("column inserted");
    set(5, number("55555", "5"));
    check("edit after the column moved");
    // Moves column 2 in front of column 0. The event handler is called directly, without a leader,
    // to exercise only the section's own records.
    section.OnLinkColumnsMoved(ColumnMoveInfo(2, 2, 0));
    // The new position is looked up by the numeric attribute, so the texts are then checked in the
    // column to which the attributes went.
    for (int c = 0; c < section.GetColumnCount(); ++c)
        if (section.GetColumnAttributes(c).IsNumeric())
            column = c;
    ASSERT_NE(column, 2) << "the numeric column moved";
    check("column moved");
    set(0, number("666666", "6"));
    check("edit after the move");
}

// The follower's records move with its leader's columns; against Python's list model.
TEST(TableSizing, ColumnMovesEqualAListModel) {
    QStringList ours;
    QStringList cases;
    for (int n = 1; n <= 8; ++n)
        for (int a = 0; a < n; ++a)
            for (int b = a; b < n; ++b)
                for (int c = 0; c <= n; ++c) {
                    // Every block a to b and every target c is tried for up to eight columns, 870
                    // cases in all. New sections for each case keep one move from affecting the
                    // next.
                    ZTableSection leader(nullptr, true, true);
                    leader.AddColumns(n);
                    ZTableSection follower(nullptr, true, true);
                    follower.LinkColumnsToSection(&leader, false);
                    for (int x = 0; x < n; ++x)
                        follower.SetCellText(0, x, QString::number(x));
                    // Only the event is raised. The follower has to rearrange its records from the
                    // move information alone.
                    leader.ColumnsMoved.Raise(ColumnMoveInfo(a, b, c));
                    QStringList order;
                    for (int x = 0; x < n; ++x)
                        order << follower.GetCellText(0, x);
                    // Each cell was given its original column number, so the row now reads as the
                    // new order.
                    ours << order.join(QLatin1Char(' '));
                    cases << QStringLiteral("%1 %2 %3 %4").arg(n).arg(a).arg(b).arg(c);
                }
    // The target names a column as numbered before the move, so it is looked up by its label once
    // the block is out. A target equal to n means the end, and one from a to b + 1 changes
    // nothing. With five columns, moving 1 to 2 in front of 4 gives 0 3 1 2 4.
    const QString script = QStringLiteral(
        "import sys\n"
        "for case in sys.argv[1:]:\n"
        "    n, a, b, c = map(int, case.split())\n"
        "    l = list(range(n))\n"
        "    if not (a <= c <= b + 1):\n"
        "        block = l[a:b + 1]\n"
        "        del l[a:b + 1]\n"
        "        at = l.index(c) if c < n else len(l)\n"
        "        l[at:at] = block\n"
        "    print(' '.join(map(str, l)))\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, cases)) << out.constData();
    const QStringList python = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(python.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], python[i]) << cases[i].toStdString();

    // Moving 1..2 in front of 4: the record of column 3 goes to 1, that of column 1 to 2.
    EXPECT_EQ(ColumnMoveInfo(1, 2, 4).MapColumn(3), 1);
    EXPECT_EQ(ColumnMoveInfo(1, 2, 4).MapColumn(1), 2);
    // A negative index is no column and passes through unchanged.
    EXPECT_EQ(ColumnMoveInfo(1, 2, 4).MapColumn(-2), -2);
}

TEST(TableSizing, LinksFollowAndEnd) {
    QGraphicsScene scene;
    auto *content = new ZTableSection(nullptr, true, true);
    scene.addItem(content);
    content->AddColumns(3);
    content->AddRows(5);
    auto *header = new CountingSection;
    scene.addItem(header);
    header->LinkColumnsToSection(content, true);
    header->SetRowMinimumHeight(0);
    header->AddRows(1);
    header->SetCellText(0, 1, QStringLiteral("B"));
    auto *owned = new QGraphicsWidget;
    // The last argument hands the widget to the cell, which is why removing the column further
    // down has to delete it.
    header->SetCellWidget(0, 2, owned, true);
    // Two columns go in before column 1, so the header's text moves from column 1 to 3 and its
    // widget from 2 to 4.
    content->InsertColumns(1, 2);
    EXPECT_EQ(header->GetColumnCount(), 5);
    EXPECT_EQ(header->GetCellText(0, 3), QStringLiteral("B"));
    EXPECT_EQ(header->GetCellWidget(0, 4), owned);
    // The guard turns null when the widget is deleted, so the deletion can be checked without
    // touching freed memory.
    QPointer<QGraphicsWidget> guard(owned);
    // Raising the event alone is enough for the header to drop its records of columns 3 and 4.
    content->ColumnsRemoved.Raise(3, 2);
    EXPECT_TRUE(guard.isNull()) << "an owned widget goes with its column";
    EXPECT_TRUE(header->GetCellText(0, 3).isEmpty());

    auto *index = new ZTableSection(nullptr, true, true);
    scene.addItem(index);
    index->LinkRowsToSection(content, true);
    index->SetCellText(3, 0, QStringLiteral("3"));
    // The text in row 3 is pushed to row 5 by the two new rows, then returns to row 3 when rows 0
    // and 1 go. The count ends at 5 + 2 - 2 = 5.
    content->InsertRows(1, 2);
    EXPECT_EQ(index->GetCellText(5, 0), QStringLiteral("3"));
    content->RemoveRows(0, 2);
    EXPECT_EQ(index->GetCellText(3, 0), QStringLiteral("3"));
    EXPECT_EQ(index->GetRowCount(), 5);

    // Re-linking leaves the first leader's events behind.
    auto *other = new ZTableSection(nullptr, true, true);
    scene.addItem(other);
    other->AddColumns(2);
    header->LinkColumnsToSection(other, false);
    EXPECT_FALSE(header->IsSubscribedTo(content->ColumnSizeChanged));
    EXPECT_TRUE(header->IsSubscribedTo(other->ColumnSizeChanged));
    EXPECT_EQ(header->GetColumnCount(), 2);
    // A section cannot follow itself or its own follower.
    other->LinkColumnsToSection(header, false);
    EXPECT_EQ(other->GetColumnLinkSection(), nullptr);

    // Deleting a follower unlinks it; deleting a leader leaves the followers standing alone.
    delete header;
    EXPECT_EQ(other->ColumnSizeChanged.GetDelegateCount(), 0);
    // With the header gone, this change must reach no one. A subscription left behind would call
    // into a deleted section.
    other->SetColumnWidth(0, 70, false);
    delete content;
    EXPECT_EQ(index->GetRowLinkSection(), nullptr);
    // The rows belonged to the leader, so none remain. The index can then be given rows of its own
    // again.
    EXPECT_EQ(index->GetRowCount(), 0);
    index->AddRows(2);
    EXPECT_EQ(index->GetRowCount(), 2);
}

TEST(TableSizing, ColumnInputsAndMementos) {
    FakeDataBundlenD bundle;
    const ZDataToken token(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()), ZData::DataSourceType::Enum(1000),
                           ZData::UnitType::Enum(1));
    // An empty token takes index 0, so the input under test sits at index 1 and cannot be mistaken
    // for a default of zero.
    bundle.AddDataInput(ZDataToken());
    bundle.AddDataInput(token);

    ZTableSection content(nullptr, true, true);
    content.AddColumns(3);
    ZTableSection header(nullptr, true, true);
    header.LinkColumnsToSection(&content, false);
    ZTableSupport::TableDataInput input;
    input.mBundle = &bundle;
    input.mInputIndex = 1;
    // The input is attached through the header but kept by the content, and reading it through
    // either section gives the same answer.
    header.AttachDataInputToColumn(2, input);
    EXPECT_EQ(content.GetAttachedDataInputForColumn(2).mBundle, &bundle);
    EXPECT_EQ(header.GetAttachedDataInputForColumn(2).mInputIndex, 1u);
    // A column without an input holds the largest unsigned value as its index, so it does not
    // match a search for index 0.
    EXPECT_EQ(content.GetAttachedDataInputForColumn(0).mInputIndex, quint32(-1));
    EXPECT_EQ(content.FindColumnMatchingDataInputIndex(1), 2);
    EXPECT_EQ(content.FindColumnMatchingDataInputIndex(0), -1);

    content.SetColumnWidth(2, 80, true);
    // The memento records the column, its width and the token of its input. The token still
    // identifies the input after its index has changed.
    std::unique_ptr<ZTableSupport::ColumnMemento> memento = content.CreateColumnMemento(2);
    EXPECT_EQ(memento->mColumn, 2);
    EXPECT_EQ(memento->mInfo.mWidth, 80.0);
    EXPECT_TRUE(memento->mInfo.mInput.mCachedToken == token);
    content.SetColumnWidth(2, 60, false);
    input.mInputIndex = 0;  // the bundle's inputs moved meanwhile
    content.AttachDataInputToColumn(2, input);
    // Restoring brings back the width of 80 and the mark of a user's width, both overwritten
    // above, but must not bring back the old input index of 1.
    content.RestoreColumnMemento(memento.get(), false);
    EXPECT_EQ(content.GetColumnWidth(2), 80.0);
    EXPECT_TRUE(content.IsColumnWidthUserAdjusted(2));
    EXPECT_EQ(content.GetAttachedDataInputForColumn(2).mInputIndex, 0u) << "the input index is the current one";
}
