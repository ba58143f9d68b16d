/*
 * Builds small MathML tables from text, lets the document lay them out and compares the resulting
 * sizes, positions and attribute values with numbers worked out by hand. Row wraps Box cells in an
 * mtable, Parse turns the text into a document, and Table or Find picks the node to question. The
 * boxes have fixed pixel sizes, so the expected column widths do not depend on font metrics. Tests
 * that expect complaints about bad attribute values create a MessageCapture before the call that
 * should log them.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "gui/foundation/mathml/MmlTableNodes.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

using MmlTest::Find;
using MmlTest::Parse;

namespace {

// Height 5 and depth 5 make a box 10 pixels tall with the baseline through its middle.
QString Box(int width) {
    return QStringLiteral("<mpadded width=\"%1px\" height=\"5px\" depth=\"5px\"/>").arg(width);
}

// A table of one row whose cells hold boxes of the given widths.
QString Row(const QString &tableAttributes, const QList<int> &widths) {
    QString cells;
    for (const int w : widths)
        cells += QStringLiteral("<mtd>%1</mtd>").arg(Box(w));
    // The two-argument arg() substitutes in one pass, so a percent sign inside the attributes, as
    // in "50% auto", is not searched for place markers.
    return QStringLiteral("<mtable %1><mtr>%2</mtr></mtable>").arg(tableAttributes, cells);
}

// Find gives null when the text has no mtable and the cast keeps it null, while the tests
// dereference the result unchecked. Pass only documents that contain a table; the first one in
// document order is returned.
const MmlMtableNode *Table(const MmlDocument &document) {
    return static_cast<const MmlMtableNode *>(Find(document, Mml::MtableNode));
}

}  // namespace

TEST(MmlTable, ListValuesAndKeywords) {
    // An index past the end falls back to the last word, so 5 reads "dashed" from a list of two. A
    // list of blanks has no words and yields the given default.
    EXPECT_EQ(listAttributeValue(QStringLiteral("solid  dashed"), 0, QStringLiteral("none")), QStringLiteral("solid"));
    EXPECT_EQ(listAttributeValue(QStringLiteral("solid  dashed"), 5, QStringLiteral("none")), QStringLiteral("dashed"));
    EXPECT_EQ(listAttributeValue(QStringLiteral("  "), 0, QStringLiteral("none")), QStringLiteral("none"));

    // A single word serves all the lines between columns, here the two gaps of three columns.
    const auto solid = Parse(Row(QStringLiteral("columnlines=\"solid\""), {5, 5, 5}));
    EXPECT_EQ(Table(*solid)->columnlines(0), Mml::FrameSolid);
    EXPECT_EQ(Table(*solid)->columnlines(1), Mml::FrameSolid);
    const auto first = Parse(Row(QStringLiteral("columnlines=\"solid none\" rowlines=\"dashed\""), {5, 5, 5}));
    EXPECT_EQ(Table(*first)->columnlines(0), Mml::FrameSolid);
    EXPECT_EQ(Table(*first)->columnlines(1), Mml::FrameNone);
    // The table has one row, yet index 3 still reads the last word: the lookup is not bounded by
    // the number of rows.
    EXPECT_EQ(Table(*first)->rowlines(3), Mml::FrameDashed);

    MessageCapture capture;
    // Keywords are case-sensitive, and an unknown one falls back to a default that differs by
    // attribute: no line, centre, axis. In "top bogus" index 1 selects the second word, so the
    // message names that word alone. Comparing the whole list also fixes the order of the messages
    // and rules out extra ones.
    EXPECT_EQ(interpretFrameType(QStringLiteral("Solid"), 0, nullptr), Mml::FrameNone);
    EXPECT_EQ(interpretColAlign(QStringLiteral("middle"), 0, nullptr), Mml::ColAlignCenter);
    EXPECT_EQ(interpretRowAlign(QStringLiteral("top bogus"), 1, nullptr), Mml::RowAlignAxis);
    EXPECT_EQ(capture.Texts(), (QStringList{QStringLiteral("interpretFrameType(): could not parse value \"Solid\""),
                                            QStringLiteral("interpretColAlign(): could not parse value \"middle\""),
                                            QStringLiteral("interpretRowAlign(): could not parse value \"bogus\"")}));
}

TEST(MmlTable, SpacingsAndFrame) {
    // Without a frame the framespacing attribute has no effect, so both directions get the default
    // 0.2 em instead of 9. The int() cuts the fraction as the layout does: an em of 22 would give
    // 4.4, hence 4.
    const auto plain = Parse(Row(QStringLiteral("framespacing=\"9px 9px\""), {5}));
    const MmlMtableNode *table = Table(*plain);
    const int em = table->em();
    const int ex = table->ex();
    EXPECT_EQ(table->framespacing_hor(), int(0.2 * em));
    EXPECT_EQ(table->framespacing_ver(), int(0.2 * em));
    EXPECT_EQ(table->columnspacing(), int(0.8 * em));
    EXPECT_EQ(table->rowspacing(), ex);

    // With a frame the first value is the horizontal spacing and the second the vertical one.
    const auto framed = Parse(Row(QStringLiteral("frame=\"solid\" framespacing=\"9px 7px\" rowspacing=\"3px\""), {5}));
    EXPECT_EQ(Table(*framed)->framespacing_hor(), 9);
    EXPECT_EQ(Table(*framed)->framespacing_ver(), 7);
    EXPECT_EQ(Table(*framed)->rowspacing(), 3);

    MessageCapture capture;
    // One value where two are needed counts as unreadable: both directions then take the framed
    // defaults, 0.4 em and 0.5 ex, and the 9 is dropped. The em and ex come from the first table,
    // which shares the same default font.
    const auto one = Parse(Row(QStringLiteral("frame=\"dashed\" framespacing=\"9px\""), {5}));
    EXPECT_EQ(Table(*one)->frame(), Mml::FrameDashed);
    EXPECT_EQ(Table(*one)->framespacing_hor(), int(0.4 * em));
    EXPECT_EQ(Table(*one)->framespacing_ver(), int(0.5 * ex));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("interpretFrameSpacing: could not parse value \"9px\"")));

    // The table's middle lies on the axis; the frame spacing surrounds the content.
    const MmlMtableNode *t = Table(*framed);
    // The spacing is added on both sides, hence twice in width and height. For content 10 pixels
    // high, y is -5 - 7 = -12 and the height 24.
    EXPECT_EQ(t->myRect(), QRect(-9, -(t->contentHeight() / 2) - 7, t->contentWidth() + 18, t->contentHeight() + 14));
}

TEST(MmlTable, CellsAlignInTheirColumns) {
    // The 30-pixel-tall box (%4) stretches the first row, which gives its shorter cells room to
    // move vertically. Each column has a 40-pixel box in the second row, so all columns are 40
    // wide.
    const auto document = Parse(QStringLiteral(
        "<mtable columnalign=\"left right\" rowalign=\"bottom bogus\" columnspacing=\"4px\" rowspacing=\"2px\">"
        "<mtr><mtd>%1</mtd><mtd>%2</mtd><mtd>%4</mtd></mtr>"
        "<mtr><mtd>%3</mtd><mtd>%3</mtd><mtd columnalign=\"center right\">%3</mtd></mtr></mtable>")
                                   .arg(Box(10), Box(30), Box(40),
                                        QStringLiteral("<mpadded width=\"30px\" height=\"15px\" depth=\"15px\"/>")));
    const MmlMtableNode *table = Table(*document);
    EXPECT_EQ(table->cellSizes().colWidths, (QList<int>{40, 40, 40}));
    EXPECT_EQ(table->contentWidth(), 3 * 40 + 2 * 4);
    const auto child = [&](int row, int column) {
        // Cells are numbered in document order; row * 3 + column holds because both rows have
        // three cells.
        return Find(*document, Mml::MtdNode, row * 3 + column)->firstChild();
    };
    EXPECT_EQ(child(0, 0)->parentRect().left(), 0);           // left
    // QRect::right() is left + width - 1, so a 40-pixel column starting at 0 has its right edge at
    // 39.
    EXPECT_EQ(child(0, 1)->parentRect().left(), 39 - 30);     // right: r.right - c.width
    EXPECT_EQ(child(0, 2)->parentRect().left(), 39 - 30);     // past the list: its last word
    // The box fills its cell: centring gives 0, whereas the list's "right" would give 39 - 40 =
    // -1.
    EXPECT_EQ(child(1, 2)->parentRect().left(), 0);           // own value, first word: center
    EXPECT_EQ(child(0, 0)->relOrigin().y(), 14 - 4);          // bottom of a row from -15 to 14
    EXPECT_EQ(child(1, 0)->relOrigin().y(), 0);               // the bad word aligns on the axis
    EXPECT_EQ(static_cast<const MmlMtdNode *>(Find(*document, Mml::MtdNode, 0))->rowalign(), Mml::RowAlignBottom);
}

TEST(MmlTable, ColumnWidths) {
    struct Case {
        const char *attributes;
        QList<int> natural;
        QList<int> widths;
    };
    // In the second case the auto column needs 30, which must be the other half, so the total
    // becomes 60. In the third, 200 - 10 leaves 190 to share as 20:60, that is 47.5 and 142.5,
    // each rounded up. A pixel width holds even against wider content, "fit" takes the content's
    // width, and an unreadable percentage behaves like a natural width.
    const Case cases[] = {
        // Half of a total that grows so that the first column's 40 pixels fit in their half.
        {"columnwidth=\"50% auto\" columnspacing=\"0px\"", {40, 10}, {40, 40}},
        {"columnwidth=\"50% auto\" columnspacing=\"0px\"", {10, 30}, {30, 30}},
        // The user's total: 200 - 2 x 0.2 em frame spacing - spacing, auto columns scaled alike.
        {"width=\"200px\" columnspacing=\"10px\" framespacing=\"0px 0px\" frame=\"solid\"", {20, 60}, {48, 143}},
        {"columnwidth=\"15px fit\" columnspacing=\"0px\"", {40, 10}, {15, 10}},
        {"columnwidth=\"x%\"", {40}, {40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto document = Parse(Row(QLatin1String(c.attributes), c.natural));
        EXPECT_EQ(Table(*document)->cellSizes().colWidths, c.widths);
    }

    // The second row is one cell short; the column count comes from the longer row, and empty
    // cells add no width.
    const auto empty = Parse(QStringLiteral("<mtable><mtr><mtd/><mtd/></mtr><mtr><mtd/></mtr></mtable>"));
    EXPECT_EQ(Table(*empty)->cellSizes().colWidths, (QList<int>{0, 0}));
    EXPECT_EQ(Table(*empty)->cellSizes().numRows(), 2);
}

TEST(MmlTable, ContentWiderThanItsCell) {
    // Pixel-sized content is not shrunk: centred, it starts left of its 5-pixel cell.
    const auto pixels = Parse(QStringLiteral("<mtable columnwidth=\"5px\"><mtr><mtd><mi>abcdef</mi></mtd></mtr></mtable>"));
    const auto *cell = static_cast<const MmlMtdNode *>(Find(*pixels, Mml::MtdNode));
    // No adjustment is made, because a higher script level would not make this text narrower.
    EXPECT_EQ(cell->scriptLevelAdjust(), 0);
    EXPECT_LT(cell->firstChild()->parentRect().left(), 0);
    EXPECT_EQ(cell->firstChild()->font().pixelSize(), 22);

    // A point size set by mathsize does not follow the script level: one step, then it stops.
    const auto points = Parse(
        QStringLiteral("<mtable columnwidth=\"5px\"><mtr><mtd><mi mathsize=\"20pt\">abcdef</mi></mtd></mtr></mtable>"));
    const auto *pointCell = static_cast<const MmlMtdNode *>(Find(*points, Mml::MtdNode));
    EXPECT_EQ(pointCell->scriptLevelAdjust(), 1);
    EXPECT_EQ(pointCell->firstChild()->font().pointSize(), 20);
    // The cell's adjustment is added to its child's script level, 0 + 1, although the font stays
    // at 20 points.
    EXPECT_EQ(pointCell->scriptlevel(pointCell->firstChild()), 1);
}
