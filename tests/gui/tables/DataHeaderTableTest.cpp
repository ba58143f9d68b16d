/*
 * Checks the header over a data table by linking it to the fixture's table and comparing its
 * pickers, painted lock, drop results and column mementos with the state of the bundle. A test
 * first calls Make for the columns, adjusts the bundle's inputs where it needs to, and then calls
 * MakeHeader, which puts the header into the view's scene. Drag sends synthetic events through
 * that scene and TestHeader records the drops that reach its handlers. Render paints the header
 * into an image, which ShowsLock searches for the lock's colour.
 */
#include "gui/tables/ZDataHeaderTable.h"

#include "gui/tables/DataTableTestSupport.h"

#include "data/core/ZDataIdentifiers.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include <QGraphicsSceneDragDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>

#include "base/module/ZModuleInstance.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The application's header as far as the tests need it: a run picker with its data-set menu and
// a measurement picker per column, drops recorded.
class TestHeader : public ZDataHeaderTable {
public:
    using ZDataHeaderTable::ZDataHeaderTable;
    // One {first, last, insertion} entry per call of the handler, so an empty list means that the
    // header refused the drop.
    QList<QVector<int>> droppedColumns;
    QList<QPair<int, bool>> droppedTokens;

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
    void OnColumnsDropped(int first, int last, int insertion) override {
        droppedColumns << QVector<int>{first, last, insertion};
    }
    // The token itself is ignored; the tests compare the column and whether the drop replaces it
    // (true) or inserts before it (false).
    void OnDataTokenDropped(ZDataToken &, int column, bool replace) override {
        droppedTokens << qMakePair(column, replace);
    }
};

class DataHeaderTable : public DataTableFixture {
protected:
    void SetUp() override {
        DataTableFixture::SetUp();
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    }
    // Needs Make to have run, since it uses the bundle, the view and the table's width. The header
    // takes the table's width and keeps its own height.
    void MakeHeader() {
        header = new TestHeader(nullptr, bundle.get());
        view->Scene().addItem(header);  // the scene owns it
        // Away from the scene's origin, item and scene coordinates differ: header point (10, 5) is
        // scene point (10, 405), which is why Drag sets both.
        header->setPos(0, 400);
        header->LinkColumnsToSection(table, true);
        header->resize(table->size().width(), header->size().height());
    }
    // Sends a synthetic drag event of the type at a header point; whether it was accepted.
    bool Drag(QEvent::Type type, const QMimeData &mime, QPointF at) {
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(&mime);
        event.setPos(at);
        event.setScenePos(header->mapToScene(at));
        event.setPossibleActions(Qt::CopyAction | Qt::MoveAction);
        // An event starts out accepted, so the flag is cleared first; true on return then comes
        // from the header's handling.
        event.setAccepted(false);
        // Delivery goes straight to the header without a hit test, so a point outside its cells
        // can be sent as well.
        view->Scene().sendEvent(header, &event);
        return event.isAccepted();
    }
    // Calls paint directly, so the child pickers are not drawn and cannot hide or imitate the
    // lock. The image uses the header's own coordinates, which lets ShowsLock index it with
    // GetCellBounds.
    QImage Render() {
        QImage image(header->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        header->paint(&painter, &option, nullptr);
        return image;
    }
    // Whether the lock's gold body shows in the data-set cell of the column.
    bool ShowsLock(const QImage &image, int column) {
        // Looks at a patch 12 pixels wide and 14 high, set in by 3 from the cell's top left
        // corner. One pixel within 15 of the gold on all three channels is enough: for red, 0xc8
        // is 200, so 185 to 215 match and 184 does not.
        const QRect cell = header->GetCellBounds(ZDataHeaderTable::kDataSetRow, column).toRect();
        for (int y = cell.top() + 3; y < cell.top() + 17 && y < image.height(); ++y)
            for (int x = cell.left() + 3; x < cell.left() + 15; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 0xc8) < 16 && std::abs(c.green() - 0x9b) < 16 && std::abs(c.blue() - 0x2c) < 16)
                    return true;
            }
        return false;
    }
    // Null until MakeHeader has run.
    TestHeader *header = nullptr;
};

TEST_F(DataHeaderTable, ColumnsWithABundleGetTwoPickersSizedToThem) {
    Make(3, {Numbers, Numbers, Texts});
    // A default input takes the place of the column's bundle input, so the header has nothing to
    // offer pickers for and both getters return null.
    table->AttachDataInputToColumn(2, ZTableSupport::TableDataInput());
    MakeHeader();
    EXPECT_EQ(header->GetRowCount(), 2);
    for (int column = 0; column < 2; ++column) {
        ASSERT_NE(header->GetColumnRunPicker(column), nullptr);
        ASSERT_NE(header->GetColumnMeasurementPicker(column), nullptr);
        EXPECT_DOUBLE_EQ(header->GetColumnMeasurementPicker(column)->size().width(), table->GetColumnWidth(column) - 4.0);
    }
    EXPECT_EQ(header->GetColumnRunPicker(2), nullptr);
    EXPECT_EQ(header->GetColumnMeasurementPicker(2), nullptr);
    // The lookup goes from the bundle's input index back to the picker; in this test input 1 sits
    // in column 1.
    EXPECT_EQ(header->FindRunSelectorForDataInputIndex(1), header->GetColumnRunPicker(1));
    // Following the content's widths.
    table->SetColumnWidth(0, 120.0, true);
    // The picker stays 4 narrower than its column: 120 - 4 = 116.
    EXPECT_DOUBLE_EQ(header->GetColumnMeasurementPicker(0)->size().width(), 116.0);
    // Hiding the data-set row hides its pickers and takes its height.
    header->ShowDataSetRow(false);
    EXPECT_FALSE(header->IsDataSetRowShown());
    EXPECT_FALSE(header->GetColumnRunPicker(0)->isVisible());
    header->ShowDataSetRow(true);
    EXPECT_TRUE(header->IsDataSetRowShown());
    EXPECT_TRUE(header->GetColumnRunPicker(0)->isVisible());
}

TEST_F(DataHeaderTable, AutoTimeConnectsTimeColumnsToTheRunOnTheirRight) {
    Make(4, {Numbers, Numbers, Numbers, Numbers});
    // time, run-tracked, time, index
    bundle->At(0).mSourceType = ZData::DataSourceType::Time;
    bundle->At(1).mRunTracked = true;
    bundle->At(2).mSourceType = ZData::DataSourceType::Time;
    bundle->At(3).mSourceType = ZData::DataSourceType::Index;
    MakeHeader();
    // Read before auto time is switched, as the run that time column 0 has to take from column 1.
    const ExperimentUID run = bundle->GetDataTokenForInput(1).GetDataSetID();
    EXPECT_TRUE(header->IsAutoTimeEnabled());
    EXPECT_FALSE(header->GetColumnRunPicker(0)->isVisible());
    EXPECT_TRUE(header->GetColumnRunPicker(1)->isVisible());
    EXPECT_FALSE(header->GetColumnRunPicker(3)->isVisible());

    header->EnableAutoTime(false);
    using Connection = QPair<unsigned, ExperimentUID>;
    // Columns are handled from right to left, and the list compares that order too. Column 2 comes
    // first and finds just the index column on its right, which is not run-tracked, so it gets the
    // null set. Column 0 then finds run-tracked column 1 and takes its run.
    EXPECT_EQ(bundle->mConnections, (QList<Connection>{{2u, ZData::NullSetID}, {0u, run}}));
    EXPECT_TRUE(bundle->IsInputTrackingDataSets(0));
    EXPECT_TRUE(header->GetColumnRunPicker(0)->isVisible());
    header->ShowDataSetRow(true);
    EXPECT_FALSE(header->GetColumnRunPicker(3)->isVisible());  // the index never shows a run

    // Emptied so that the next comparison sees the connections of the second switch alone.
    bundle->mConnections.clear();
    header->EnableAutoTime(true);
    EXPECT_EQ(bundle->mConnections, (QList<Connection>{{2u, ZData::AutoSetID}, {0u, ZData::AutoSetID}}));
    EXPECT_FALSE(bundle->IsInputTrackingDataSets(0));
    EXPECT_FALSE(header->GetColumnRunPicker(2)->isVisible());
    header->EnableAutoTime(true);  // again: nothing
    // The size is still 2 from the switch before, so enabling what is already enabled connects
    // nothing.
    EXPECT_EQ(bundle->mConnections.size(), 2);
}

TEST_F(DataHeaderTable, TheLockShowsOnColumnsFixedToOneRunExceptAutoTime) {
    Make(3, {Numbers, Numbers, Numbers});
    bundle->At(2).mSourceType = ZData::DataSourceType::Time;
    MakeHeader();
    // No events are processed between a lock change and Render, so the change has to show in the
    // very next paint.
    bundle->LockInputDataSetTracking(1);
    bundle->LockInputDataSetTracking(2);
    QImage image = Render();
    EXPECT_FALSE(ShowsLock(image, 0));
    EXPECT_TRUE(ShowsLock(image, 1));
    EXPECT_FALSE(ShowsLock(image, 2));  // time while auto time is on
    bundle->UnlockInputDataSetTracking(1);
    image = Render();
    EXPECT_FALSE(ShowsLock(image, 1));
}

TEST_F(DataHeaderTable, DropsOfColumnsAndTokensLandWhereTheyPoint) {
    Make(4, {Numbers, Numbers, Numbers, Numbers});
    MakeHeader();
    const QRectF two = header->GetCellBounds(ZDataHeaderTable::kMeasurementRow, 2);
    // The points lie at three quarters and one quarter of the cell's width. In a cell from 200 to
    // 300 they are 275 and 225: the right half inserts after column 2, at 3, and the left half
    // before it, at 2.
    const QPointF rightHalf(two.center().x() + two.width() / 4, two.center().y());
    const QPointF leftHalf(two.center().x() - two.width() / 4, two.center().y());
    EXPECT_EQ(header->FindColumnMoveInsertion(rightHalf), 3);
    EXPECT_EQ(header->FindColumnMoveInsertion(leftHalf), 2);

    struct Case {
        const char *name;
        int first, last;
        QPointF at;
        QList<QVector<int>> dropped;
    };
    const QPointF outside(header->GetTableBounds().right() + 30, two.center().y());
    // Four columns give valid indices 0 to 3, so a range ending at 9 or starting at -1 must be
    // refused, as must one whose first exceeds its last. In the good case column 0 goes to
    // insertion 3.
    const Case cases[] = {
        {"right half of column 2", 0, 0, rightHalf, {{0, 0, 3}}},
        {"outside every cell", 0, 0, outside, {}},
        {"first after last", 2, 1, rightHalf, {}},
        {"last beyond the columns", 1, 9, rightHalf, {}},
        {"negative first", -1, 0, rightHalf, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        header->droppedColumns.clear();
        QMimeData mime;
        ZTableSupport::ColumnDragInfo(c.first, c.last).SaveAsMimeData(mime);
        // Entering is accepted for the bad ranges too, so their refusal shows in the empty list
        // after the drop.
        EXPECT_TRUE(Drag(QEvent::GraphicsSceneDragEnter, mime, c.at));
        Drag(QEvent::GraphicsSceneDragMove, mime, c.at);
        Drag(QEvent::GraphicsSceneDrop, mime, c.at);
        EXPECT_EQ(header->droppedColumns, c.dropped);
        // The marker must be gone after a refused drop as well as after a good one.
        EXPECT_EQ(header->GetInsertionMarkerColumn(), -1);
    }
    // A column drag whose bytes do not load.
    QMimeData broken;
    // The MIME type is that of a column drag, so the header has to notice the bad content while
    // loading it.
    broken.setData(ZTableSupport::ColumnDragInfo::sMimeTypeName, QByteArray("\x01", 1));
    header->droppedColumns.clear();
    Drag(QEvent::GraphicsSceneDrop, broken, rightHalf);
    EXPECT_TRUE(header->droppedColumns.isEmpty());

    // Data tokens: on a column it is replaced, at an edge one is inserted; other sources are refused.
    const ZDataToken data = bundle->GetDataTokenForInput(0);
    QMimeData tokenMime;
    data.SaveAsMimeData(tokenMime);
    EXPECT_TRUE(Drag(QEvent::GraphicsSceneDragEnter, tokenMime, leftHalf));
    Drag(QEvent::GraphicsSceneDragMove, tokenMime, leftHalf);
    // A quarter of the width away from the edge, the drop means the whole column, so all of column
    // 2 is highlighted.
    EXPECT_EQ(header->GetDropHighlight(), header->GetColumnBounds(2));
    Drag(QEvent::GraphicsSceneDrop, tokenMime, leftHalf);
    // The right edge of column 1 is the gap before column 2, hence marker 2 and an insertion there
    // instead of a replacement.
    const QPointF edge(header->GetColumnBounds(1).right(), two.center().y());
    Drag(QEvent::GraphicsSceneDragMove, tokenMime, edge);
    EXPECT_EQ(header->GetInsertionMarkerColumn(), 2);
    Drag(QEvent::GraphicsSceneDrop, tokenMime, edge);
    EXPECT_EQ(header->droppedTokens, (QList<QPair<int, bool>>{{2, true}, {2, false}}));
    QMimeData video;
    // Keeps the IDs of the accepted token, so the refusal comes from the source type or the unit.
    ZDataToken(data.GetDataSourceID(), data.GetDataSetID(), ZData::DataSourceType::VideoDataSource,
               ZData::UnitType::Enum(-1))
        .SaveAsMimeData(video);
    EXPECT_FALSE(Drag(QEvent::GraphicsSceneDragEnter, video, leftHalf));
    EXPECT_FALSE(header->IsDataDragOver());
}

TEST_F(DataHeaderTable, MementosKeepEachPickerAliveExactlyOnce) {
    Make(2, {Numbers, Numbers});
    MakeHeader();
    // Taken and released unused: the section holds them again (ASan sees any second delete).
    {
        std::unique_ptr<ZTableSupport::ColumnMemento> memento = header->CreateColumnMemento(0);
        header->ReleaseColumnMemento(memento.get(), false);
        EXPECT_NE(header->GetColumnRunPicker(0), nullptr);
    }
    // Taken, replaced by new pickers and restored: the new ones go, the kept ones come back.
    {
        std::unique_ptr<ZTableSupport::ColumnMemento> memento = header->CreateColumnMemento(1);
        // A QPointer turns null when its object is deleted, which tells a deleted picker from one
        // merely taken out of the header.
        QPointer<ZDataSelectorGraphicsItem> keptRun = header->GetColumnRunPicker(1);
        QPointer<ZDataSelectorGraphicsItem> keptMeasurement = header->GetColumnMeasurementPicker(1);
        header->InsertNewColumnData(1);
        QPointer<ZDataSelectorGraphicsItem> newRun = header->GetColumnRunPicker(1);
        // If both were the same picker, the checks after the restore would prove nothing.
        ASSERT_NE(newRun.data(), keptRun.data());
        header->RestoreColumnMemento(memento.get(), false);
        // No events run in between, so the new picker has to be deleted within the restore itself.
        EXPECT_TRUE(newRun.isNull());
        EXPECT_EQ(header->GetColumnRunPicker(1), keptRun.data());
        EXPECT_EQ(header->GetColumnMeasurementPicker(1), keptMeasurement.data());
    }
    // Taken, replaced, then discarded: the kept ones are deleted, the new ones stay.
    {
        std::unique_ptr<ZTableSupport::ColumnMemento> memento = header->CreateColumnMemento(0);
        QPointer<ZDataSelectorGraphicsItem> keptRun = header->GetColumnRunPicker(0);
        header->InsertNewColumnData(0);
        QPointer<ZDataSelectorGraphicsItem> newRun = header->GetColumnRunPicker(0);
        // Passing true gives up the kept pickers, where false above left them with the header.
        header->ReleaseColumnMemento(memento.get(), true);
        EXPECT_TRUE(keptRun.isNull());
        EXPECT_FALSE(newRun.isNull());
    }
}

} // namespace
