/*
 * Checks how a table copies cells to the clipboard, pastes them back, and splits clipboard text
 * into fields. Python's csv module serves as an independent reader and writer of the tab-delimited
 * form, so the quoting is not judged by the table's own code alone. A copy carries two formats:
 * the table's own with bare cells, and plain text with two header lines before the same cells. A
 * paste fills a record of the cells it aimed at, and handing that record back restores them. The
 * last test calls the splitter directly, without a table.
 */
#include "gui/tables/ZDataContentTable.h"

#include "base/PythonRunner.h"
#include "gui/tables/DataTableTestSupport.h"

#include "data/storage/IDataRead.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using ZTableSupport::Cell;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;
using ZTableSupport::CellRange;

class TableClipboard : public DataTableFixture {
protected:
    // The clipboard is shared by the whole process, so its content is dropped to keep it from
    // reaching the next test.
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        DataTableFixture::TearDown();
    }
    // A missing format and an empty one both come back as empty bytes.
    static QByteArray Clip(const QString &format) {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime ? mime->data(format) : QByteArray();
    }
    static void PutOnClipboard(const QByteArray &text, const QByteArray &own = QByteArray()) {
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("text/plain"), text);
        // Tests for null, not empty: leaving the argument out omits the table's own format,
        // whereas an empty but non-null array would still be offered.
        if (!own.isNull())
            mime->setData(ZDataContentTable::sCellDataMimeType, own);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    // The rows Python's csv module reads from the bytes, tab-delimited.
    static QList<QStringList> PythonReads(const QByteArray &bytes) {
        QByteArray out;
        const bool ran = RunPython(QStringLiteral("import sys, csv, io, json\n"
                                                  "t = bytes.fromhex(sys.argv[1]).decode('utf-8')\n"
                                                  "print(json.dumps(list(csv.reader(io.StringIO(t, newline=''), "
                                                  "delimiter='\\t'))))\n"),
                                   &out, {QString::fromLatin1(bytes.toHex())});
        // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void.
        EXPECT_TRUE(ran) << out.constData();
        QList<QStringList> rows;
        for (const QJsonValue &row : QJsonDocument::fromJson(out).array()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells << cell.toString();
            rows << cells;
        }
        return rows;
    }
    // Both ends of the row and column ranges are included.
    QList<QStringList> TableCells(int firstRow, int lastRow, int firstColumn, int lastColumn) const {
        QList<QStringList> rows;
        for (int row = firstRow; row <= lastRow; ++row) {
            QStringList cells;
            for (int column = firstColumn; column <= lastColumn; ++column)
                cells << table->GetCellText(row, column);
            rows << cells;
        }
        return rows;
    }
    // Writes every text through the data set of the input.
    void Fill(unsigned input, const QStringList &texts) {
        for (int row = 0; row < texts.size(); ++row)
            if (!texts[row].isEmpty())
                Edit(input)->SetDataAtIndex(unsigned(row), ZDataValue(double(row)), ZStringValue(texts[row]));
        QCoreApplication::processEvents();
    }
};

TEST_F(TableClipboard, CopyWritesRowsAsPythonsCsvReadsThem) {
    Make(3, {Texts, Numbers, Texts});
    // One hard case per row: a tab, quotes, a line end, an empty cell, text beyond ASCII, and
    // "\r\n" within a field.
    Fill(0, {"tab\there", "say \"hi\"", "two\nlines", "", "\u00e9t\u00e9 \u6f22\u5b57", "cr\r\nlf"});
    Fill(1, {"1.5", "-2", "", "4", "5", "6"});
    Fill(2, {"plain", "", "x"});
    table->SetSelection({CellRange(0, 0, 5, 2)});
    table->CopySelectionToClipboard();
    const QList<QStringList> cells = TableCells(0, 5, 0, 2);
    ASSERT_EQ(cells[0][0], QStringLiteral("tab\there"));

    const QList<QStringList> plain = PythonReads(Clip(QStringLiteral("text/plain")));
    // Two header lines and six rows. Line ends inside quoted fields add no rows, so a plain count
    // of '\n' would give more.
    ASSERT_EQ(plain.size(), 8);
    EXPECT_EQ(plain[0], QStringList({"Run 1", "Run 1", "Run 1"}));
    EXPECT_EQ(plain[1].size(), 3);
    EXPECT_EQ(plain.mid(2), cells);
    EXPECT_EQ(PythonReads(Clip(ZDataContentTable::sCellDataMimeType)), cells);
    // Compares the raw text too: after its first two lines, plain text must match the table's own
    // format character for character, which equal csv readings alone would not prove.
    EXPECT_EQ(QString::fromUtf8(Clip(QStringLiteral("text/plain"))),
              QString::fromUtf8(Clip(QStringLiteral("text/plain"))).section('\n', 0, 1) + '\n' +
                  QString::fromUtf8(Clip(ZDataContentTable::sCellDataMimeType)));
}

TEST_F(TableClipboard, CopyOfRowsAndRangesByteForByte) {
    Make(3, {Numbers, Numbers, Numbers});
    Append(0, {1, 2, 3, 4});
    Append(1, {5, 6, 7});
    // The columns hold 4, 3 and 1 values, so the cases can tell the length of the selected columns
    // from that of the table.
    Append(2, {9});
    const QString head = QString::fromUtf8(Clip(QStringLiteral("text/plain")));
    struct Case {
        const char *name;
        QVector<CellRange> selection;
        const char *data;  // the table's own format; "text/plain" adds the header lines
        int headers;       // header parts in "text/plain"
    };
    // In the second case the selection runs from row 2 to 15, but its longest column ends at row
    // 2. One line remains: 7, then an empty field for column 2. Column 0 reaches row 3 but is not
    // selected, so it adds no line. No line end follows the last row.
    const Case cases[] = {
        {"rows 0-2 of two columns", {CellRange(0, 0, 2, 1)}, "1\t5\n2\t6\n3\t7", 1},
        {"cut to the longest column", {CellRange(2, 1, 15, 2)}, "7\t", 1},
        {"below the data: header lines only", {CellRange(10, 0, 12, 1)}, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        table->SetSelection(c.selection);
        table->CopySelectionToClipboard();
        EXPECT_EQ(Clip(ZDataContentTable::sCellDataMimeType), QByteArray(c.data));
        const QByteArray plain = Clip(QStringLiteral("text/plain"));
        // The difference in line ends is the header's share. In the first case the cells have 2
        // and plain text has 4, which leaves 2 for the one header part.
        EXPECT_EQ(plain.count('\n') - QByteArray(c.data).count('\n'), 2 * c.headers) << plain.constData();
        EXPECT_TRUE(plain.endsWith(c.data));
        EXPECT_TRUE(plain.startsWith("Run 1\t") || plain.startsWith("Run 1\n")) << plain.constData();
    }
    // Nothing selected leaves the clipboard alone.
    table->ClearSelection(false);
    table->CopySelectionToClipboard();
    // The last case left this format empty, and it must still be so.
    EXPECT_EQ(Clip(ZDataContentTable::sCellDataMimeType), QByteArray(""));
}

TEST_F(TableClipboard, PasteWritesFieldsFromTheTopLeftCellAndRecordsWhatWasThere) {
    Make(3, {Numbers, Numbers, Numbers});
    Append(0, {0, 0, 0, 0, 0, 7});
    Append(1, {0, 0, 0, 0, 0, 8});
    Append(2, {0, 0, 0, 0, 0, 9});
    PutOnClipboard("1\t\t3");
    // The selection covers two rows, but the paste starts at its top left cell and takes its size
    // from the text: one row by three columns.
    table->SetSelection({CellRange(5, 0, 6, 0)});
    ASSERT_TRUE(table->CanAllowPaste());
    CellDataMap<CellInfo> previous;
    table->PasteFromClipboard(previous);
    // The empty middle field clears its cell, which held 8, instead of leaving it alone.
    EXPECT_EQ(TableCells(5, 5, 0, 2), QList<QStringList>({{"1", "", "3"}}));
    EXPECT_EQ(table->GetSelection(), QVector<CellRange>({CellRange(5, 0, 5, 2)}));
    ASSERT_EQ(previous.size(), 3);
    EXPECT_EQ(previous.value(Cell(5, 0)).mValue.GetString(), QStringLiteral("7"));
    EXPECT_EQ(previous.value(Cell(5, 1)).mValue.GetString(), QStringLiteral("8"));
    // The record restores what was there.
    table->RestoreCellData(previous);
    EXPECT_EQ(TableCells(5, 5, 0, 2), QList<QStringList>({{"7", "8", "9"}}));

    // Both formats: the table's own is taken and the header lines are not pasted.
    PutOnClipboard("Run 1\tRun 1\nA\tB\n4\t5", "6\t7");
    table->SetSelection(0, 0, false);
    previous.clear();
    table->PasteFromClipboard(previous);
    EXPECT_EQ(TableCells(0, 1, 0, 1), QList<QStringList>({{"6", "7"}, {"0", "0"}}));

    // More fields than columns and a number column refusing a word: skipped, no record beyond
    // the last column, the other cells written.
    PutOnClipboard("abc\t11\t12\t13\t14\n\xef\xbb\xbf" "21");
    table->SetSelection(2, 1, false);
    previous.clear();
    table->PasteFromClipboard(previous);
    EXPECT_EQ(TableCells(2, 3, 1, 2), QList<QStringList>({{"0", "11"}, {"0", "0"}}));
    EXPECT_EQ(previous.size(), 3);  // (2, 1), (2, 2), (3, 1)
    EXPECT_FALSE(previous.contains(Cell(2, 3)));
    EXPECT_EQ(table->GetSelection(), QVector<CellRange>({CellRange(2, 1, 3, 2)}));
}

TEST_F(TableClipboard, WhatPythonsCsvWriterWritesPastesCellForCell) {
    Make(3, {Texts, Texts, Texts});
    const QList<QStringList> rows = {{"tab\there", "say \"hi\"", "two\nlines"},
                                     {"", "\u00e9t\u00e9 \u6f22\u5b57", "cr\r\nlf"},
                                     {"\"", "", "last"}};
    QJsonArray json;
    for (const QStringList &row : rows)
        json.append(QJsonArray::fromStringList(row));
    // The doubled backslash sends the escape itself into the Python source, where it becomes the
    // line end.
    for (const char *ending : {"\\n", "\\r\\n"}) {
        SCOPED_TRACE(ending);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys, csv, io, json\n"
                                             "b = io.StringIO(newline='')\n"
                                             "w = csv.writer(b, delimiter='\\t', lineterminator='%1')\n"
                                             "w.writerows(json.loads(sys.argv[1]))\n"
                                             "sys.stdout.write(b.getvalue().encode('utf-8').hex())\n")
                                  .arg(QLatin1String(ending)),
                              &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))}))
            << out.constData();
        PutOnClipboard(QByteArray::fromHex(out));
        table->SetSelection(0, 0, false);
        CellDataMap<CellInfo> previous;
        table->PasteFromClipboard(previous);
        EXPECT_EQ(TableCells(0, 2, 0, 2), rows);
        // The writer ends its last row with a line end as well; the selection shows that this does
        // not add a fourth row.
        EXPECT_EQ(table->GetSelection(), QVector<CellRange>({CellRange(0, 0, 2, 2)}));
        // What the table copies reads back the same.
        table->SetSelection({CellRange(0, 0, 2, 2)});
        table->CopySelectionToClipboard();
        EXPECT_EQ(PythonReads(Clip(ZDataContentTable::sCellDataMimeType)), rows);
        // Empties the block so the second line ending starts from blank cells and cannot pass on
        // what the first one left.
        table->DeleteSelectionCellContent();
    }
}

TEST_F(TableClipboard, BadClipboardBytesAreDecodedAndRefusedWhereTheyAreNoValue) {
    Make(2, {Texts, Numbers});
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;    // column 0 after the paste
        QString number;  // column 1 after the paste
    };
    // The lengths are given because the text contains zero bytes, which would end a C string: 4
    // units of 2 bytes here, 3 units of 4 bytes below. The units are copied in the machine's byte
    // order while the marks are little-endian, so the two agree on little-endian machines.
    const QByteArray utf16 = QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(u"\u00e9\t25"), 8);
    const QByteArray utf32 = QByteArray("\xff\xfe\x00\x00", 4) +
                             QByteArray(reinterpret_cast<const char *>(U"\u6f22\t3"), 12);
    // The UTF-32 mark begins with the two bytes of the UTF-16 mark, so the longer one has to be
    // recognised first. The order of cases matters: nothing is cleared between them, and the last
    // one's number field ends in a NUL and is refused, so column 1 still shows the 3 from the case
    // before.
    const Case cases[] = {
        {"not UTF-8", QByteArray("a\xff" "b\t4"), QString::fromUtf8("a\xef\xbf\xbd" "b"), "4"},
        {"UTF-16 with its mark", utf16, QString::fromUtf8("\xc3\xa9"), "25"},
        {"UTF-32 with its mark", utf32, QString::fromUtf8("\xe6\xbc\xa2"), "3"},
        {"NUL bytes", QByteArray("x\0y\t5\0", 6), QString::fromUtf8("x\0y", 3), "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutOnClipboard(c.bytes);
        table->SetSelection(0, 0, false);
        CellDataMap<CellInfo> previous;
        table->PasteFromClipboard(previous);
        EXPECT_EQ(table->GetCellText(0, 0), c.text);
        EXPECT_EQ(table->GetCellText(0, 1), c.number);
        EXPECT_EQ(previous.size(), 2);
    }
}

TEST_F(TableClipboard, PasteIsRefusedWithoutAnEditableSelectedColumn) {
    Make(2, {None, Numbers});
    PutOnClipboard("1\t2");
    table->SetSelection(0, 0, false);
    EXPECT_FALSE(table->CanAllowPaste());
    table->SetSelection(0, 1, false);
    EXPECT_TRUE(table->CanAllowPaste());
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(table->CanAllowPaste());
    // The fields aimed at a column without data are recorded but not written.
    PutOnClipboard("1\t2");
    table->SetSelection(0, 0, false);
    CellDataMap<CellInfo> previous;
    // The paste runs although the selected column has no data: the field for column 1 still lands,
    // and both target cells are recorded.
    table->PasteFromClipboard(previous);
    EXPECT_EQ(previous.size(), 2);
    EXPECT_EQ(table->GetCellText(0, 1), QStringLiteral("2"));
}

TEST_F(TableClipboard, AMillionLinesPasteAsOneBatch) {
    Make(1, {Numbers});
    QByteArray text;
    text.reserve(8 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        text += QByteArray::number(i % 1000) + '\n';
    // The text ends in a line end, yet exactly a million values are expected, the last being
    // 999999 % 1000 = 999.
    PutOnClipboard(text);
    table->SetSelection(0, 0, false);
    CellDataMap<CellInfo> previous;
    table->PasteFromClipboard(previous);
    EXPECT_EQ(Read(0)->GetDataSize(), 1000000u);
    EXPECT_EQ(previous.size(), 1000000);
    EXPECT_EQ(table->GetCellText(999999, 0), QStringLiteral("999"));
    EXPECT_EQ(table->GetSelection(), QVector<CellRange>({CellRange(0, 0, 999999, 0)}));
}

TEST(TableClipboardText, SplitsAsASpreadsheetWrites) {
    struct Case {
        const char *text;
        QList<QStringList> lines;
    };
    // Quotes have meaning only at the start of a field: there they let tabs and line ends in and a
    // doubled quote stands for one, while a quote further on is literal. A final line end closes
    // its line without opening another, so "\n" is one line with one empty field and empty text
    // has no lines. A lone "\r" is ordinary text, and a quote left open runs to the end.
    const Case cases[] = {
        {"", {}},
        {"\n", {{""}}},
        {"a\tb\nc", {{"a", "b"}, {"c"}}},
        {"a\r\nb\r\n", {{"a"}, {"b"}}},
        {"\"x\ty\"\t\"q\"\"\"\n\"l1\nl2\"", {{"x\ty", "q\""}, {"l1\nl2"}}},
        {"a\"b\t\t", {{"a\"b", "", ""}}},
        {"a\rb", {{"a\rb"}}},
        {"\"open", {{"open"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZDataContentTable::SplitClipboardText(QString::fromUtf8(c.text)), c.lines);
    }
}

} // namespace
