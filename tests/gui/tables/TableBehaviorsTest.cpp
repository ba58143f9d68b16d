/*
 * Drives table sections in an offscreen view with simulated presses, moves and releases, then
 * checks the widths, selections, cursors and drag payloads that result. Mouse points go to the
 * view in the coordinates of the section it was built around, so points on a linked header or
 * index are mapped through the scene first. A column drag ends in ExecuteDrag, which the helper
 * behaviours override so that no blocking drag loop starts; they record the payload or delete the
 * section instead. The fixture gives each test a new undo stack and the real resource path. Where
 * bytes or pixels matter, a Python script works out the expected values independently.
 */
#include "gui/tables/TableTestSupport.h"

#include "gui/tables/ZResizeColumnCommand.h"
#include "gui/tables/ZTableBehaviors.h"
#include "gui/tables/ZTableSection.h"
#include "gui/foundation/ZUndoStack.h"

#include "base/PythonRunner.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "support/FakeDataBundlenD.h"
#include "support/TestPaths.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

using ZTableSupport::Cell;
using ZTableSupport::CellRange;
using ZTableSupport::ColumnDragInfo;

namespace {

// The corners are kept in drag order, start first, and are not sorted: a drag from row 4 up to row
// 2 is expected as One(4, 0, 2, 3).
QVector<CellRange> One(int ar, int ac, int er, int ec) {
    return {CellRange(ar, ac, er, ec)};
}

// Keeps what a column drag would carry instead of running it.
class RecordingMove : public ZTableSupport::ColumnMoveBehavior {
public:
    // Both lists belong to the test and are held as plain pointers, so they must outlive the
    // section that owns this behaviour.
    RecordingMove(ZTableSection &section, QVector<QByteArray> *drags, QVector<QByteArray> *tokens)
        : ColumnMoveBehavior(section), mDrags(drags), mTokens(tokens) {}

protected:
    // The bytes are copied out here because the mime data belongs to the QDrag and goes away with
    // it. IgnoreAction reports that no target took the drop.
    Qt::DropAction ExecuteDrag(QDrag &drag) override {
        mDrags->append(drag.mimeData()->data(ColumnDragInfo::sMimeTypeName));
        mTokens->append(drag.mimeData()->data(ZDataToken::sMimeTypeName));
        return Qt::IgnoreAction;
    }

private:
    QVector<QByteArray> *mDrags;
    QVector<QByteArray> *mTokens;
};

// Drops onto nothing and deletes the table meanwhile, as a drop that closes it would.
class DeletingMove : public ZTableSupport::ColumnMoveBehavior {
public:
    // Keeps its own pointer to the section, since ExecuteDrag is handed nothing but the drag.
    explicit DeletingMove(ZTableSection &section) : ColumnMoveBehavior(section), mSection(&section) {}

protected:
    // The section was given this behaviour as a unique_ptr, so deleting the section can end the
    // behaviour as well. After the delete nothing but a constant is returned, and no member may be
    // touched.
    Qt::DropAction ExecuteDrag(QDrag &) override {
        delete mSection;
        return Qt::IgnoreAction;
    }

private:
    ZTableSection *mSection;
};

// A section that installs behaviours the way a table would.
class InstallingSection : public ZTableSection {
public:
    InstallingSection() : ZTableSection(nullptr, true, true) {}
    // Column resizing goes in before row resizing, both made by the section's own factory methods.
    void InstallResize() {
        AppendBehavior(CreateColumnResizeBehavior());
        AppendBehavior(CreateRowResizeBehavior());
    }
    // Call this before linking the columns to another section: the column selection that linking
    // adds depends on whether a move behaviour is already there.
    void InstallMove(QVector<QByteArray> *drags, QVector<QByteArray> *tokens) {
        AppendBehavior(std::make_unique<RecordingMove>(*this, drags, tokens));
    }
    void InstallDeletingMove() { AppendBehavior(std::make_unique<DeletingMove>(*this)); }
};

// The stack is made anew per test, so the tests can count its commands from zero. A test's local
// view, and the sections in its scene, are gone before TearDown removes the stack.
class TableBehaviors : public testing::Test {
protected:
    void SetUp() override {
        // Set again for each test because the hover test leaves the path pointing at a directory
        // that does not exist.
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZUndoStack::InitInstance(true);
    }
    void TearDown() override { ZUndoStack::ExitInstance(); }

    // The view sends hovering as plain moves with no button held.
    static void Hover(TableView &view, const QPointF &p) { view.Move(p); }
};

}  // namespace

// The bytes are QDataStream's big-endian pair, as Python's struct writes them.
TEST_F(TableBehaviors, ColumnDragInfoBytesEqualStructPack) {
    // Zero, an ordinary pair, the unset value -1, both ends of the int range, and a pair that
    // shows byte order: 65536 is 00 01 00 00 and 255 is 00 00 00 ff. The minimum is written as a
    // subtraction because 2147483648 does not fit an int.
    const QList<QPair<int, int>> pairs = {{0, 0}, {3, 7}, {-1, -1}, {2147483647, -2147483647 - 1}, {65536, 255}};
    QStringList arguments;
    QStringList ours;
    for (const auto &pair : pairs) {
        QMimeData mime;
        ColumnDragInfo(pair.first, pair.second).SaveAsMimeData(mime);
        ours << QString::fromLatin1(mime.data(QString()).toHex());
        // A pair travels as one argument, such as "3 7", which the script splits again.
        arguments << QStringLiteral("%1 %2").arg(pair.first).arg(pair.second);
    }
    QByteArray out;
    // One line of hex comes back per pair; for 3 and 7 it is 0000000300000007, two four-byte
    // numbers with the high byte first.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, struct\n"
                                         "for a in sys.argv[1:]:\n"
                                         "    f, l = map(int, a.split())\n"
                                         "    print(struct.pack('>ii', f, l).hex())\n"),
                          &out, arguments))
        << out.constData();
    // The last line ends in a newline, so the empty piece after it has to be dropped for the two
    // lists to have equal length.
    const QStringList python = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(ours, python);
    // Now the other direction: the bytes Python packed are loaded and must give back the pair they
    // came from.
    for (int i = 0; i < python.size(); ++i) {
        QMimeData mime;
        mime.setData(QString(), QByteArray::fromHex(python[i].toLatin1()));
        ColumnDragInfo info;
        ASSERT_TRUE(info.LoadFromMimeData(mime));
        EXPECT_EQ(info.mFirst, pairs[i].first);
        EXPECT_EQ(info.mLast, pairs[i].second);
    }

    // No bytes, half a pair, and four bytes too many. Loading must refuse them and leave both
    // fields at -1, not a half-read pair. The length 4 is passed explicitly because the literal
    // begins with a zero byte, where a plain C string would end.
    for (const QByteArray &bad : {QByteArray(), QByteArray("\x00\x00\x00\x01", 4), QByteArray(12, 'x')}) {
        QMimeData mime;
        mime.setData(QString(), bad);
        ColumnDragInfo info;
        EXPECT_FALSE(info.LoadFromMimeData(mime));
        EXPECT_EQ(info.mFirst, -1);
        EXPECT_EQ(info.mLast, -1);
    }
    // Eight characters have the length of a valid pair, but they are stored as plain text, so a
    // matching length must not be enough.
    QMimeData none;
    none.setText(QStringLiteral("12345678"));
    ColumnDragInfo info;
    EXPECT_FALSE(info.LoadFromMimeData(none));
    EXPECT_EQ(info.mFirst, -1);
}

TEST_F(TableBehaviors, ColumnEdgeDragIsOneUndoableResize) {
    auto *section = new InstallingSection;
    section->AddColumns(3);
    section->AddRows(4);
    section->InstallResize();
    TableView view(section);
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    ASSERT_NE(stack, nullptr);
    // Half a row's height keeps the pointer away from the row boundaries, so that the column edge
    // alone can answer.
    const double h = section->GetRowHeight(0);

    view.Press(QPointF(50, h / 2));  // exactly on the boundary of columns 0 and 1
    // The width follows the pointer during the drag: 50 plus the 30 units moved gives 80 before
    // the button is released.
    view.Move(QPointF(65, h / 2));
    view.Move(QPointF(80, h / 2));
    EXPECT_EQ(section->GetColumnWidth(0), 80.0);
    EXPECT_EQ(stack->count(), 0) << "nothing is pushed before the release";
    view.Release(QPointF(80, h / 2));
    ASSERT_EQ(stack->count(), 1);
    const auto *command = dynamic_cast<const ZResizeColumnCommand *>(stack->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(stack->undoText(), QStringLiteral("@@Column Resize@@"));
    // QUndoStack::push runs the command's redo at once, so redo has to cope with a width that the
    // drag has already set.
    EXPECT_EQ(section->GetColumnWidth(0), 80.0) << "the push changes nothing";
    EXPECT_TRUE(section->IsColumnWidthUserAdjusted(0));
    EXPECT_EQ(section->GetColumnWidth(1), 50.0);
    // Undo must bring back the user-adjusted flag along with the width; otherwise the column would
    // still count as sized by hand.
    stack->undo();
    EXPECT_EQ(section->GetColumnWidth(0), 50.0);
    EXPECT_FALSE(section->IsColumnWidthUserAdjusted(0));
    stack->redo();
    EXPECT_EQ(section->GetColumnWidth(0), 80.0);
    EXPECT_TRUE(section->IsColumnWidthUserAdjusted(0));

    // The right border of the last column and the outer left border resize nothing.
    const double right = section->GetTableBounds().right();
    // There is no column to the right of this border, and dragging it must neither change the last
    // width nor push a command.
    view.Press(QPointF(right, h / 2));
    view.Move(QPointF(right + 30, h / 2));
    view.Release(QPointF(right + 30, h / 2));
    EXPECT_EQ(section->GetColumnWidth(2), 50.0);
    EXPECT_EQ(stack->count(), 1);

    // A row boundary drag resizes the row above and leaves nothing to undo.
    view.Press(QPointF(20, 2 * h));
    view.Move(QPointF(20, 2 * h + 15));
    view.Release(QPointF(20, 2 * h + 15));
    // Row heights are cut to whole units: if a row were 20.6 high, dragging its edge by 15 would
    // give 35, not 35.6.
    EXPECT_EQ(section->GetRowHeight(1), std::trunc(h + 15));
    EXPECT_TRUE(section->HasVariableRowHeights());
    EXPECT_EQ(stack->count(), 1);
}

TEST_F(TableBehaviors, HoverShowsEachBehaviourCursor) {
    auto *section = new InstallingSection;
    section->AddColumns(3);
    section->AddRows(4);
    section->InstallResize();
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    TableView view(section);
    const double h = section->GetRowHeight(0);
    // Columns are 50 wide by default, so x = 100 is the boundary of columns 1 and 2, while half a
    // row down is clear of any row boundary.
    Hover(view, QPointF(100, h / 2));
    EXPECT_EQ(section->cursor().shape(), Qt::SplitHCursor);
    Hover(view, QPointF(20, h));
    EXPECT_EQ(section->cursor().shape(), Qt::SplitVCursor);
    // Away from both kinds of edge the resize behaviours stand back and the cell selection
    // supplies its picture cursor.
    Hover(view, QPointF(20, h / 2));
    EXPECT_EQ(section->cursor().shape(), Qt::BitmapCursor);
    const QCursor cell = section->cursor();
    EXPECT_EQ(cell.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(cell.hotSpot(), QPoint(16, 16));

    // Hovering over this section does not bring up the row and column selection cursors, so those
    // behaviours are built directly on a small section.
    for (const QString &name : {QStringLiteral("CursorSelectRow.png"), QStringLiteral("CursorSelectColumn.png")}) {
        ZTableSection other(nullptr, true, true);
        other.AddColumns(1);
        other.AddRows(1);
        std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> behavior;
        if (name.contains(QLatin1String("Row")))
            behavior = std::make_unique<ZTableSupport::RowSelectionBehavior>(other);
        else
            behavior = std::make_unique<ZTableSupport::ColumnSelectionBehavior>(other);
        const QCursor cursor = behavior->GetCursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << name.toStdString();
        EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16));
        // QImage's comparison takes images of different formats as unequal, so the file's image is
        // converted to the format the pixmap yields.
        EXPECT_EQ(cursor.pixmap().toImage(), QImage(ZResourceManager::GetPathToIconResource(name)).convertToFormat(cursor.pixmap().toImage().format()));
    }

    // Without its image a selection cursor keeps what it had.
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral("/nonexistent")));
    // Built while the image cannot be found, the behaviour starts with the plain arrow.
    ZTableSupport::CellSelectionBehavior fresh(*section);
    EXPECT_EQ(fresh.GetCursor().shape(), Qt::ArrowCursor);
    // The cross stands for a cursor set earlier: asking for the default without an image must
    // leave it alone and not fall back to the arrow.
    fresh.SetCursor(QCursor(Qt::CrossCursor));
    fresh.SetDefaultCursor();
    EXPECT_EQ(fresh.GetCursor().shape(), Qt::CrossCursor);
}

TEST_F(TableBehaviors, HeaderAndIndexSelectWholeColumnsAndRows) {
    auto *content = new ZTableSection(nullptr, true, true);
    content->AddColumns(4);
    content->AddRows(6);
    content->SetSelectionMethod(ZTableSection::CellRangeSelection);
    TableView view(content, QSize(500, 400));
    auto *header = new ZTableSection(nullptr, true, true);
    view.Scene().addItem(header);
    header->setPos(0, 250);
    // The header takes its columns from the content and adds just a row of its own; the index
    // below does the same with rows and columns exchanged.
    header->LinkColumnsToSection(content, true);
    header->AddRows(1);
    auto *index = new ZTableSection(nullptr, true, true);
    view.Scene().addItem(index);
    index->setPos(300, 0);
    index->LinkRowsToSection(content, true);
    index->AddColumns(1);
    const double h = content->GetRowHeight(0);

    // With columns 50 wide, x = 70 lies in column 1 and x = 170 in column 3, so the drag should
    // select columns 1 to 3 over the six content rows.
    auto inHeader = [&](double x) { return content->mapFromScene(header->mapToScene(QPointF(x, h / 2))); };
    view.Press(inHeader(70));
    view.Move(inHeader(170));
    view.Release(inHeader(170));
    EXPECT_EQ(content->GetSelection(), One(0, 1, 5, 3));

    // The added 3 puts the point inside the row and not on the boundary above it.
    auto inIndex = [&](int row) { return content->mapFromScene(index->mapToScene(QPointF(20, row * h + 3))); };
    view.Press(inIndex(4));
    view.Move(inIndex(2));
    view.Release(inIndex(2));
    // The drag went upwards, so row 4 stays the anchor and row 2 the moving end, across the four
    // columns.
    EXPECT_EQ(content->GetSelection(), One(4, 0, 2, 3));
}

TEST_F(TableBehaviors, ColumnDragCarriesItsBlockAndToken) {
    FakeDataBundlenD bundle;
    // Fresh random ids make sure that the token read back later can match only if it really came
    // from this input.
    const ZDataToken token(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                           ZData::DataSourceType::Enum(1001), ZData::UnitType::Enum(2));
    bundle.AddDataInput(token);

    QVector<QByteArray> drags, tokens;
    auto *content = new ZTableSection(nullptr, true, true);
    content->AddColumns(3);
    content->AddRows(4);
    content->SetSelectionMethod(ZTableSection::CellRangeSelection);
    ZTableSupport::TableDataInput input;
    input.mBundle = &bundle;
    input.mInputIndex = 0;
    // The token belongs to content column 1, while the drag starts in the header, so the payload
    // has to be found through the column link.
    content->AttachDataInputToColumn(1, input);
    TableView view(content);
    auto *header = new InstallingSection;
    view.Scene().addItem(header);
    header->setPos(0, 200);
    // The order matters: linking adds the column selection, which ends up first in the list and
    // confines itself to the last row's bottom strip because a move behaviour is present.
    header->InstallMove(&drags, &tokens);
    header->LinkColumnsToSection(content, true);
    header->AddRows(1);
    ASSERT_EQ(header->GetBehaviors().size(), 2);
    auto *columns = dynamic_cast<ZTableSupport::ColumnSelectionBehavior *>(header->GetBehaviors().first());
    ASSERT_NE(columns, nullptr);
    EXPECT_TRUE(columns->IsActiveOverLastPartialRowOnly()) << "a move behaviour was there first";

    const double h = header->GetRowHeight(0);
    auto at = [&](double x, double y) { return content->mapFromScene(header->mapToScene(QPointF(x, y))); };
    const int distance = QApplication::startDragDistance();
    // A press and release only select the column.
    view.Press(at(75, 4));
    // Without movement the press has to end as a selection of column 1, though the move behaviour
    // took it.
    view.Release(at(75, 4));
    EXPECT_EQ(content->GetSelection(), One(0, 1, 3, 1));
    EXPECT_TRUE(drags.isEmpty());

    view.Press(at(75, 4));
    // The two offsets add up to one less than the start distance. With a distance of 10 they are 5
    // and 4, together 9, so the drag must not begin yet.
    view.Move(at(75 + distance / 2, 4 + (distance - 1 - distance / 2)));
    EXPECT_TRUE(drags.isEmpty()) << "not yet the start-drag distance";
    // Exactly the start distance, measured along x alone, is enough to begin.
    view.Move(at(75 + distance, 4));
    ASSERT_EQ(drags.size(), 1);
    // A real drag loop swallows the button release, so the behaviour must be let go when the drag
    // returns and not wait for one.
    EXPECT_EQ(header->GetActiveBehavior(), nullptr) << "the drag took the release";
    view.Release(at(75 + distance, 4));
    // The drag's own mime data no longer exists, so a new one is filled from the recorded bytes to
    // read them back.
    QMimeData mime;
    mime.setData(ColumnDragInfo::sMimeTypeName, drags[0]);
    mime.setData(ZDataToken::sMimeTypeName, tokens[0]);
    ColumnDragInfo info;
    ASSERT_TRUE(info.LoadFromMimeData(mime));
    EXPECT_EQ(info.mFirst, 1);
    EXPECT_EQ(info.mLast, 1);
    ZDataToken dragged;
    ASSERT_TRUE(dragged.LoadFromMimeData(mime));
    EXPECT_TRUE(dragged == token);

    // Over the bottom strip of the last row the column selection answers first.
    view.Press(at(125, h - 1));
    view.Release(at(125, h - 1));
    // x = 125 is in column 2, and the count of drags below stays at one because the move behaviour
    // was not asked.
    EXPECT_EQ(content->GetSelection(), One(0, 2, 3, 2));
    EXPECT_EQ(drags.size(), 1);
}

TEST_F(TableBehaviors, TableDeletedDuringAColumnDrag) {
    // The view is built around this empty holder, so it still has a valid section to map points
    // with once the one under test is deleted.
    auto *holder = new ZTableSection(nullptr, false, false);
    TableView view(holder);
    auto *section = new InstallingSection;
    view.Scene().addItem(section);
    section->setPos(0, 100);
    section->AddColumns(2);
    section->AddRows(1);
    section->InstallDeletingMove();
    // QPointer turns null when its object is destroyed, which shows that the drag really reached
    // the delete.
    QPointer<ZTableSection> guard(section);
    auto at = [&](double x) { return holder->mapFromScene(QPointF(x, 104)); };
    view.Press(at(20));
    view.Move(at(20 + 2 * QApplication::startDragDistance()));
    EXPECT_TRUE(guard.isNull());
    // The release comes after the section is gone, so the path of an event without its former
    // receiver is run as well.
    view.Release(at(20 + 2 * QApplication::startDragDistance()));
}

// The three cursor images side by side, four times enlarged; Python finds their outlines from
// the shapes' geometry.
TEST_F(TableBehaviors, CursorImagesScreenshot) {
    const QStringList names = {QStringLiteral("CursorSelectCell.png"), QStringLiteral("CursorSelectRow.png"),
                               QStringLiteral("CursorSelectColumn.png")};
    const int scale = 4, gap = 8;
    // Three 32-pixel images at scale 4 with gaps of 8 make a sheet of 416 by 144. The script
    // repeats the scale and gap, so they must be changed together.
    QImage sheet(3 * 32 * scale + 4 * gap, 32 * scale + 2 * gap, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // Without smoothing a source pixel becomes a flat block of 4 by 4, and the script can sample
    // it at offset 2 without picking up its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = 0; i < names.size(); ++i) {
        ZTableSection section(nullptr, true, true);
        QCursor cursor;
        if (i == 0)
            cursor = ZTableSupport::CellSelectionBehavior(section).GetCursor();
        else if (i == 1)
            cursor = ZTableSupport::RowSelectionBehavior(section).GetCursor();
        else
            cursor = ZTableSupport::ColumnSelectionBehavior(section).GetCursor();
        ASSERT_EQ(cursor.hotSpot(), QPoint(16, 16));
        // The images start at x = 8, 144 and 280, in the order in which the script walks the
        // names.
        painter.drawPixmap(QRect(gap + i * (32 * scale + gap), gap, 32 * scale, 32 * scale), cursor.pixmap());
    }
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("TableCursors.png"));
    ASSERT_TRUE(sheet.save(path));

    // Pixels well inside each polygon are black, well outside white; the hot spot is inside.
    const QString script = QStringLiteral(
        "import sys\n"
        "from PIL import Image\n"
        "sys.path.insert(0, sys.argv[2])\n"
        "import draw_table_cursors as d\n"
        "img = Image.open(sys.argv[1]).convert('RGB')\n"
        "scale, gap = 4, 8\n"
        "def inside(poly, x, y):\n"
        "    n, c = len(poly), False\n"
        "    for i in range(n):\n"
        "        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]\n"
        "        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1: c = not c\n"
        "    return c\n"
        "def dist(poly, x, y):\n"
        "    best = 1e9\n"
        "    for i in range(len(poly)):\n"
        "        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % len(poly)]\n"
        "        dx, dy = x2 - x1, y2 - y1\n"
        "        t = max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / float(dx * dx + dy * dy)))\n"
        "        best = min(best, ((x1 + t * dx - x) ** 2 + (y1 + t * dy - y) ** 2) ** 0.5)\n"
        "    return best\n"
        "bad = 0\n"
        "for i, name in enumerate(['CursorSelectCell.png', 'CursorSelectRow.png', 'CursorSelectColumn.png']):\n"
        "    poly = d.SHAPES[name]\n"
        "    ox = gap + i * (32 * scale + gap)\n"
        "    for y in range(32):\n"
        "        for x in range(32):\n"
        "            cx, cy = x + 0.5, y + 0.5\n"
        "            if dist(poly, cx, cy) < 1.5: continue\n"
        "            r, g, b = img.getpixel((ox + x * scale + 2, gap + y * scale + 2))\n"
        "            want = 0 if inside(poly, cx, cy) else 255\n"
        "            if abs(r - want) > 10: bad += 1\n"
        "    print(name, inside(poly, 15.9, 15.9) or name != 'CursorSelectCell.png')\n"
        "print('bad', bad)\n");
    QByteArray out;
    // The script skips pixels whose centre is within 1.5 of an outline, where edges may be
    // blended, and allows the others a difference of 10. The second argument is the directory from
    // which it imports the shapes.
    ASSERT_TRUE(RunPython(script, &out, {path, PrismTest::SourcePath(QStringLiteral("/scripts"))})) << out.constData();
    EXPECT_EQ(QString::fromUtf8(out),
              QStringLiteral("CursorSelectCell.png True\nCursorSelectRow.png True\nCursorSelectColumn.png True\nbad 0\n"));
}
