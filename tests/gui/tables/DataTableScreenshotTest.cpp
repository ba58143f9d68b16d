/*
 * Renders a composite data table with header, index column and scroll bar into a PNG, once per
 * layout direction, and lets a Python script measure the saved pixels. The fixture supplies the
 * columns, values and view, but its own table is hidden and a second table over the same bundle is
 * shown instead. The geometry the widgets report travels to the script as JSON, next to the image
 * path. Connecting inputs, updating the scroll bar and delivering posted events must come before
 * anything is measured, because the layout runs from an event.
 */
#include "gui/tables/ZDataTable.h"

#include "base/PythonRunner.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/tables/DataTableTestSupport.h"
#include "gui/tables/ZDataHeaderTable.h"
#include "gui/tables/ZDataStatsHeaderTable.h"
#include "gui/tables/ZIndexTable.h"
#include "support/TestPaths.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>

#include "base/module/ZModuleInstance.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class ScreenshotHeader : public ZDataHeaderTable {
public:
    using ZDataHeaderTable::ZDataHeaderTable;

protected:
    ZDataSelectorGraphicsItem *CreateRunPicker() override {
        auto *picker = new ZDataSelectorGraphicsItem(this);
        picker->SetDataSetPickerEnabled(true);
        return picker;
    }
    // In the table-column mode: as wide as its column, its name on several lines.
    ZDataSelectorGraphicsItem *CreateMeasurementPicker() override {
        auto *picker = new ZDataSelectorGraphicsItem(this);
        picker->SetLookAndFeel(Qt::Horizontal, true);
        return picker;
    }
    // The test sends drag enter and move but no drop, so this override has nothing to carry out.
    void OnColumnsDropped(int, int, int) override {}
};

// The whole table over the fixture's bundle: content, header with pickers, index column.
class ScreenshotTable : public ZDataTable {
public:
    // The table only borrows the bundle; the fixture holds it in a unique_ptr and deletes the
    // scene first.
    explicit ScreenshotTable(ZData::IDataBundlenD *bundle) : ZDataTable(nullptr), mBundle(bundle) {}
    using ZDataTable::InitializeContent;

protected:
    ZData::IDataBundlenD *CreateDataBundle() override { return mBundle; }
    ZTableSection *CreateContentSection() override {
        auto *content = new ZDataContentTable(nullptr, mBundle);
        // Range selection is needed for the block of cells that the test selects to reach the
        // index column as shaded rows.
        content->SetSelectionMethod(ZTableSection::CellRangeSelection);
        return content;
    }
    ZIndexTable *CreateIndexSection() override { return new ZIndexTable(nullptr); }
    ZTableSection *CreateHeaderSection() override { return new ScreenshotHeader(nullptr, mBundle); }
    // With nothing below the content, it reaches the bottom edge, which the script relies on when
    // it expects a height of H - h.
    ZTableSection *CreateBottomSection() override { return nullptr; }
    ZDataStatsHeaderTable *CreateBottomLeftHeader() override { return nullptr; }

private:
    ZData::IDataBundlenD *mBundle;
};

// The order x, y, width, height is what the script indexes as r[0] to r[3].
QJsonArray Rect(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

class DataTableScreenshot : public DataTableFixture {
protected:
    void SetUp() override {
        DataTableFixture::SetUp();
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    }
    void TearDown() override {
        // The layout direction belongs to the application, not the test. Resetting it here also
        // covers a failed ASSERT that leaves the loop during the right-to-left pass.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        DataTableFixture::TearDown();
    }
};

TEST_F(DataTableScreenshot, HeaderIndexAndContentLeftToRightAndRightToLeft) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool ltr = direction == Qt::LeftToRight;
        SCOPED_TRACE(ltr ? "ltr" : "rtl");
        QGuiApplication::setLayoutDirection(direction);
        // The fixture's columns, data and view; the composite table is shown in its scene.
        Make(3, {Numbers, Numbers, Numbers}, QSize(520, 320), 0);
        for (unsigned input = 0; input < 3; ++input) {
            QVector<double> values;
            // Each column gets its own hundred: input 1, row 5 holds 100 * 2 + 5 = 205.
            for (int row = 0; row < 40; ++row)
                values << 100.0 * (input + 1) + row;
            Append(input, values);
        }
        table->hide();  // the fixture's own table; the composite shows the same data
        auto *composite = new ScreenshotTable(bundle.get());
        view->Scene().addItem(composite);  // the scene owns it
        composite->setPos(0, 0);
        composite->setZValue(10);
        composite->InitializeContent();
        // The cast holds because CreateContentSection above creates a ZDataContentTable.
        auto *content = static_cast<ZDataContentTable *>(composite->GetContentSection());
        content->AddColumns(3);
        content->AddRows(40);
        // The composite's columns have their own attached inputs, so each is looked up through the
        // content and connected to the measurement and run of the fixture's matching column.
        for (unsigned input = 0; input < 3; ++input) {
            const FakeDataBundlenD::Input &in = bundle->At(input);
            bundle->Connect(unsigned(content->GetAttachedDataInputForColumn(int(input)).mInputIndex), in.mMeasurement,
                            in.mToken.GetDataSetID());
        }
        composite->ShowHeader(true);
        composite->ShowIndexColumn(true);
        composite->resize(520, 320);
        // Forty rows do not fit the height, so this makes the bar appear; the posted layout that
        // makes room for it runs in processEvents.
        content->UpdateScrollBar();
        QCoreApplication::processEvents();
        ASSERT_TRUE(composite->GetScrollBarProxy()->isVisible());

        // Column 1 is fixed to its run, rows 2-4 of columns 0-1 selected with the content focused,
        // and a column drag shows its marker at column 2.
        auto *header = static_cast<ScreenshotHeader *>(composite->GetHeaderSection());
        bundle->LockInputDataSetTracking(unsigned(content->GetAttachedDataInputForColumn(1).mInputIndex));
        // The range is given as top row, left column, bottom row, right column, with both ends
        // included.
        content->SetSelection({ZTableSupport::CellRange(2, 0, 4, 1)});
        // The index column shades selected rows only while the content has the focus.
        content->setFocus();
        ASSERT_TRUE(content->hasFocus());
        // The events keep just a pointer to the mime data, so it is declared outside the loop and
        // outlives them both.
        QMimeData mime;
        ZTableSupport::ColumnDragInfo(0, 0).SaveAsMimeData(mime);
        const QRectF cell = header->GetCellBounds(ZDataHeaderTable::kMeasurementRow, 2);
        // No leave or drop follows, so the marker is still showing when the scene is rendered.
        for (QEvent::Type type : {QEvent::GraphicsSceneDragEnter, QEvent::GraphicsSceneDragMove}) {
            QGraphicsSceneDragDropEvent event(type);
            event.setMimeData(&mime);
            // Three pixels inside the left edge lies in the near half of column 2, so the
            // insertion place is before it and not after.
            event.setPos(QPointF(cell.left() + 3, cell.center().y()));
            event.setPossibleActions(Qt::MoveAction);
            view->Scene().sendEvent(header, &event);
        }
        ASSERT_EQ(header->GetInsertionMarkerColumn(), 2);

        QImage image(520, 320, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The scope ends the painter before the image is saved. Source and target rectangles
            // are equal, so one scene unit is one pixel and widget geometry can be used to address
            // the image.
            QPainter painter(&image);
            view->Scene().render(&painter, QRectF(0, 0, 520, 320), QRectF(0, 0, 520, 320));
        }
        const QString path =
            PrismTest::ScreenshotPath(ltr ? QStringLiteral("data-table-ltr.png") : QStringLiteral("data-table-rtl.png"));
        ASSERT_TRUE(image.save(path));

        ZIndexTable *index = composite->GetIndexSection();
        QJsonObject json;
        json["ltr"] = ltr;
        json["size"] = QJsonArray{520, 320};
        json["indexWidth"] = index->GetDesiredWidth();
        json["barWidth"] = composite->GetScrollBarProxy()->size().width();
        json["headerHeight"] = header->size().height();
        json["header"] = Rect(header->geometry());
        json["content"] = Rect(content->geometry());
        json["index"] = Rect(index->geometry());
        json["bar"] = Rect(composite->GetScrollBarProxy()->geometry());
        QJsonArray selected, plain;
        // Cell bounds are relative to their section; adding its position gives image coordinates,
        // since the composite stands at 0, 0.
        for (int row : {2, 3, 4})
            selected.append(Rect(index->GetCellBounds(row, 0).translated(index->pos())));
        // These unselected rows supply the background. The script repeats the pair, so rows 2 and
        // 4 are compared with 6, and row 3 with 7.
        for (int row : {6, 7})
            plain.append(Rect(index->GetCellBounds(row, 0).translated(index->pos())));
        json["selectedRows"] = selected;
        json["plainRows"] = plain;
        json["lockCell"] = Rect(header->GetCellBounds(ZDataHeaderTable::kDataSetRow, 1).translated(header->pos()));
        json["markerX"] = header->GetColumnBounds(2).left() + 1 + header->pos().x();
        json["headerTop"] = header->pos().y();

        // Shading example: halfway across, t = 0.5 gives grey 202.5, and over white that is 255 -
        // 52.5 * 100 / 255, about 234. For the marker, a header 56 high has 40 rows sampled, of
        // which at least 32 must be dark.
        const QString script = QStringLiteral(R"PY(
import sys, json
from PIL import Image
g = json.loads(sys.argv[1]); img = Image.open(sys.argv[2]).convert('RGB')
W, H = g['size']; w = g['indexWidth']; s = g['barWidth']; h = g['headerHeight']; ltr = g['ltr']
bad = []
# Where the sections belong, from the sizes alone.
x = w if ltr else s
want = {'header': [x, 0, W - w - s, h], 'content': [x, h, W - w - s, H - h],
        'index': [0 if ltr else W - w, h, w, H - h], 'bar': [W - s if ltr else 0, h, s, H - h]}
for name, r in want.items():
    if any(abs(a - b) > 1 for a, b in zip(g[name], r)): bad.append((name, g[name], r))
# Rows selected in the content are shaded in the index column: white at its start, grey at its end,
# each at alpha 100/255 over what an unselected row shows there.
def px(x, y): return img.getpixel((int(x), int(y)))[0]
for r, p in zip(g['selectedRows'], g['plainRows'] * 2):
    y = r[1] + r[3] / 2; py = p[1] + p[3] / 2
    for xx in (r[0] + 1, r[0] + r[2] - 3):
        t = (xx - r[0] + 0.5) / r[2]
        c = 255 + t * (150 - 255)
        bg = px(xx, py)
        expect = bg + (c - bg) * 100 / 255
        if abs(px(xx, y) - expect) > 3: bad.append(('shade', xx, y, px(xx, y), round(expect, 1)))
# The lock's gold body in the data-set cell of column 1.
lx, ly, lw, lh = g['lockCell']
gold = sum(1 for yy in range(int(ly) + 3, int(ly) + 17) for xx in range(int(lx) + 3, int(lx) + 15)
           if all(abs(a - b) < 20 for a, b in zip(img.getpixel((xx, yy)), (0xc8, 0x9b, 0x2c))))
if gold < 10: bad.append(('no lock', gold))
# The marker bar at column 2's left edge, down the header's height.
mx = g['markerX']; top = g['headerTop']
dark = sum(1 for yy in range(int(top) + 8, int(top + h) - 8) if sum(img.getpixel((int(mx - 1), yy))) < 600)
if dark < (h - 16) * 0.8: bad.append(('no marker', dark, h))
print('bad', len(bad), bad[:6])
)PY");
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), path}))
            << out.constData();
        // Mismatches are collected rather than raised, so a failure shows their count and the
        // first six.
        EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");
        // Deletes the scene with both tables while their bundle is still alive, and before the
        // next pass changes the direction.
        view.reset();
    }
}

} // namespace
