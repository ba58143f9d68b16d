/*
 * Checks the index column's row numbers, its width and its shading of selected rows. The column is
 * linked to a content section, so the tests change rows, selection and focus there and read the
 * result from the index. The expected values are obtained independently: the numbers from Python,
 * the widths from font metrics and the shades from a calculated gradient.
 */
#include "gui/tables/ZIndexTable.h"

#include "base/PythonRunner.h"
#include "gui/tables/TableTestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <gtest/gtest.h>

namespace {

// A content section with the index column following its rows, both in one offscreen scene.
struct IndexFixture {
    IndexFixture() {
        content = new ZTableSection(nullptr, false, false);
        content->resize(300, 300);
        content->SetSelectionMethod(ZTableSection::CellRangeSelection);
        content->AddColumns(2);
        view = std::make_unique<TableView>(content);
        index = new ZIndexTable(nullptr);
        view->Scene().addItem(index);  // the scene owns it
        // Linked while the content is still empty, so every row a test adds reaches the index
        // through the link.
        index->LinkRowsToSection(content, true);
        index->resize(60, 300);
    }
    double WidthOf(const QString &text) const {
        // The widest text's bounding box plus 10: a text 14 wide needs a column of 24.
        return QFontMetricsF(index->GetTableFont()).boundingRect(text).width() + 10.0;
    }
    ZTableSection *content = nullptr;
    ZIndexTable *index = nullptr;
    std::unique_ptr<TableView> view;
};

TEST(IndexTable, NumbersAreRowsFromOneAsPythonWritesThem) {
    IndexFixture f;
    // Includes steps where a digit is added, such as 9 to 10. The largest row plus one still fits
    // an int, and none of the rows has to exist in the content.
    const QList<int> rows = {0, 1, 9, 99, 999, 12344, 999999, 9999999, 99999999, 999999999, 2147473646};
    QStringList arguments;
    for (int row : rows)
        arguments << QString::number(row);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nprint('\\n'.join(str(int(a) + 1) for a in sys.argv[1:]))\n"),
                          &out, arguments))
        << out.constData();
    const QStringList expected = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    // Stops here on a short answer, since the loop indexes expected by the position in rows.
    ASSERT_EQ(expected.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(f.index->GetCellText(rows[i], 0), expected[i]) << rows[i];
}

TEST(IndexTable, TheColumnWidensWithTheWidestNumber) {
    IndexFixture f;
    EXPECT_EQ(f.index->GetColumnCount(), 1);
    // Without rows, the column is still as wide as a single digit.
    EXPECT_DOUBLE_EQ(f.index->GetDesiredWidth(), f.WidthOf(QStringLiteral("0")));
    f.content->AddRows(99);
    EXPECT_EQ(f.index->GetRowCount(), 99);
    EXPECT_DOUBLE_EQ(f.index->GetColumnWidth(0), f.WidthOf(QStringLiteral("99")));
    f.content->AddRows(1);
    EXPECT_DOUBLE_EQ(f.index->GetDesiredWidth(), f.WidthOf(QStringLiteral("100")));
    EXPECT_DOUBLE_EQ(f.index->GetColumnWidth(0), f.WidthOf(QStringLiteral("100")));
    // Makes sure the two widths differ in this font; otherwise the checks above could pass without
    // any widening.
    EXPECT_GT(f.WidthOf(QStringLiteral("100")), f.WidthOf(QStringLiteral("99")));
}

TEST(IndexTable, SelectedRowsAreShadedOnlyWhileTheContentHasTheFocus) {
    IndexFixture f;
    f.content->AddRows(10);
    f.content->SetSelection({ZTableSupport::CellRange(2, 0, 3, 1)});
    const auto render = [&] {
        QImage image(f.index->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        // Painted directly and not through the scene, so the index's own coordinates are the
        // image's.
        f.index->paint(&painter, &option, nullptr);
        return image;
    };
    const double width = f.index->GetColumnWidth(0);
    const int x = int(width) - 4;
    const auto middleOf = [&](int row) { return int(f.index->GetCellBounds(row, 0).center().y()); };
    // The gradient's grey end, 100/255 of grey 150 over white, at x.
    const auto shaded = [&](int at) {
        // With a width of 40 and at = 36, t is 0.9125 and grey about 159, which over white gives
        // 217; at = 2 gives 252.
        const double t = (at + 0.5) / width;
        const double grey = 255.0 + t * (150.0 - 255.0);
        return qRound(255.0 - (255.0 - grey) * 100.0 / 255.0);
    };

    f.content->clearFocus();
    QImage unfocused = render();
    // Row 2 is selected and row 5 is not, yet without focus both stay white.
    EXPECT_EQ(qRed(unfocused.pixel(x, middleOf(2))), qRed(unfocused.pixel(x, middleOf(5))));
    EXPECT_EQ(qRed(unfocused.pixel(x, middleOf(2))), 255);

    f.content->setFocus();
    ASSERT_TRUE(f.content->hasFocus());
    QImage focused = render();
    for (int row : {2, 3}) {
        EXPECT_NEAR(qRed(focused.pixel(x, middleOf(row))), shaded(x), 2) << row;
        EXPECT_NEAR(qRed(focused.pixel(2, middleOf(row))), shaded(2), 2) << row;
        // The shade must darken from left to right; a flat tint would fail here.
        EXPECT_LT(qRed(focused.pixel(x, middleOf(row))), qRed(focused.pixel(2, middleOf(row))));
    }
    EXPECT_EQ(qRed(focused.pixel(x, middleOf(5))), 255);
}

} // namespace
