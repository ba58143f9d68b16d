/*
 * Tests how the composite table places its sections, scrolls them together and accepts dropped
 * tokens, using plain sections in a scene without a view. Showing or hiding the scroll bar and
 * auto-size notifications post a layout event, which the test table counts before handing it on.
 * The tests therefore call processEvents before they read geometry or counts, whereas a resize
 * lays out at once. Expected rectangles are worked out from the sizes of the index column, header
 * and bar.
 */
#include "gui/tables/ZDataTable.h"

#include "gui/tables/TableTestSupport.h"
#include "gui/tables/ZDataStatsHeaderTable.h"
#include "gui/tables/ZIndexTable.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/core/ZDataToken.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// A header that grows from one row height to another once its columns follow new widths, as a
// header of pickers refits its rows.
class GrowingHeader : public ZTableSection {
public:
    // The single row is the one whose height changes later, so it must exist before any columns
    // are linked.
    GrowingHeader() : ZTableSection(nullptr, true, false) { AddRows(1); }
    void OnLinkColumnSizeChanged(int column) override {
        // The base class takes over the new column width first; the row then grows while the table
        // is still in the middle of its layout, which is the situation under test.
        ZTableSection::OnLinkColumnSizeChanged(column);
        if (grow)
            SetRowHeight(0, 40.0, false);
    }
    // Starts off so that a test can note the original header height before switching it on.
    bool grow = false;
};

// A table of plain sections, counting the layout events it receives and the tokens dropped on it.
class TestTable : public ZDataTable {
public:
    // Virtual calls made from this constructor reach the overrides below, since this is the class
    // being constructed. They read mRows, which the initializer list has set by then.
    explicit TestTable(int rows) : ZDataTable(nullptr), mRows(rows) { InitializeContent(); }
    void customEvent(QEvent *event) override {
        if (event->type() == ZUpdateLayoutEvent::sEventType)
            ++layoutEvents;
        // Counting must not swallow the event: without this call the layout would never run.
        ZDataTable::customEvent(event);
    }
    int layoutEvents = 0;
    QList<ZDataToken> dropped;
    // Filled in by CreateHeaderSection and not owned here; it gives tests access to the grow
    // switch.
    GrowingHeader *header = nullptr;

protected:
    ZData::IDataBundlenD *CreateDataBundle() override { return nullptr; }
    ZTableSection *CreateContentSection() override {
        auto *content = new ZTableSection(nullptr, false, false);
        content->SetSelectionMethod(ZTableSection::CellRangeSelection);
        content->AddColumns(3);
        content->AddRows(mRows);
        return content;
    }
    ZIndexTable *CreateIndexSection() override { return new ZIndexTable(nullptr); }
    ZTableSection *CreateHeaderSection() override { return header = new GrowingHeader; }
    ZTableSection *CreateBottomSection() override { return nullptr; }
    ZDataStatsHeaderTable *CreateBottomLeftHeader() override { return nullptr; }
    // Records the token instead of acting on it, so a test can count the drops that got through.
    void DropDataToken(ZDataToken &token) override { dropped << token; }

private:
    int mRows;
};

class DataTable : public ::testing::Test {
protected:
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
    void Make(int rows, QSize size = QSize(400, 300)) {
        table = new TestTable(rows);
        // Replacing the scene also deletes the previous one together with its table.
        scene = std::make_unique<QGraphicsScene>();
        scene->addItem(table);  // the scene owns it
        table->resize(size);
        // Delivers the layouts posted during set-up, so that they do not end up in a test's
        // counts.
        QCoreApplication::processEvents();
    }
    static QRectF Geometry(const QGraphicsWidget *item) { return item->geometry(); }
    std::unique_ptr<QGraphicsScene> scene;
    TestTable *table = nullptr;
};

TEST_F(DataTable, ContentAloneTakesTheWidthTheScrollBarLeaves) {
    Make(3);
    EXPECT_FALSE(table->GetScrollBarProxy()->isVisible());
    EXPECT_EQ(Geometry(table->GetContentSection()), QRectF(0, 0, 400, 300));
    // Rows beyond the view give the bar a range: it shows after one posted layout.
    table->GetContentSection()->AddRows(200);
    // The bar becomes visible at once, but the sections keep their old geometry until the posted
    // layout is delivered. The count is therefore taken between the two.
    table->GetContentSection()->UpdateScrollBar();
    ASSERT_TRUE(table->GetScrollBarProxy()->isVisible());
    const int before = table->layoutEvents;
    QCoreApplication::processEvents();
    EXPECT_EQ(table->layoutEvents, before + 1);
    const double s = table->GetScrollBarProxy()->size().width();
    EXPECT_GT(s, 0.0);
    EXPECT_EQ(Geometry(table->GetContentSection()), QRectF(0, 0, 400 - s, 300));
    EXPECT_EQ(table->GetScrollBarProxy()->pos(), QPointF(400 - s, 0));
    // An empty range hides it again, and one layout gives the content the width back.
    table->GetContentSection()->RemoveRows(3, 200);
    // Removing 200 rows from row 3 on leaves the original three, which fit again.
    table->GetContentSection()->UpdateScrollBar();
    EXPECT_FALSE(table->GetScrollBarProxy()->isVisible());
    QCoreApplication::processEvents();
    // One layout for showing the bar and one for hiding it.
    EXPECT_EQ(table->layoutEvents, before + 2);
    EXPECT_EQ(Geometry(table->GetContentSection()), QRectF(0, 0, 400, 300));
}

TEST_F(DataTable, SectionsStandLeftToRightAndRightToLeft) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QGuiApplication::setLayoutDirection(direction);
        Make(200);
        table->ShowHeader(true);
        table->ShowIndexColumn(true);
        table->GetContentSection()->UpdateScrollBar();
        QCoreApplication::processEvents();
        ASSERT_TRUE(table->GetScrollBarProxy()->isVisible());
        const double w = table->GetIndexSection()->GetDesiredWidth();
        const double s = table->GetScrollBarProxy()->size().width();
        const double h = table->GetHeaderSection()->size().height();
        const bool ltr = direction == Qt::LeftToRight;
        // The header and content start after whatever stands on the left: the index column in
        // left-to-right, the scroll bar in right-to-left.
        const double x = ltr ? w : s;
        EXPECT_EQ(Geometry(table->GetHeaderSection()), QRectF(x, 0, 400 - w - s, h));
        EXPECT_EQ(Geometry(table->GetContentSection()), QRectF(x, h, 400 - w - s, 300 - h));
        EXPECT_EQ(Geometry(table->GetIndexSection()), QRectF(ltr ? 0 : 400 - w, h, w, 300 - h));
        // The bar is a proxy for a QWidget, whose geometry is in whole pixels, hence the int
        // conversions.
        EXPECT_EQ(table->GetScrollBarProxy()->pos(), QPointF(ltr ? int(400 - s) : 0, int(h)));
        EXPECT_EQ(table->GetScrollBarProxy()->size().height(), int(300 - h));
        EXPECT_EQ(table->GetHeaderSection()->objectName(), QStringLiteral("ColumnHeader"));
        EXPECT_EQ(table->GetIndexSection()->objectName(), QStringLiteral("IndexColumn"));
        // The header takes its columns and the index its rows from the content: 3 and 200.
        EXPECT_EQ(table->GetHeaderSection()->GetColumnCount(), 3);
        EXPECT_EQ(table->GetIndexSection()->GetRowCount(), 200);
        // The old table goes before the direction changes for the next pass.
        scene.reset();
    }
}

TEST_F(DataTable, AHeaderThatGrowsPushesTheContentDownInTheSamePass) {
    Make(3);
    table->ShowHeader(true);
    const double before = table->GetHeaderSection()->size().height();
    table->header->grow = true;
    table->resize(500, 300);  // one layout: the content's columns stretch, the header refits
    // No events are processed in between, so these checks pass only if the resize itself placed
    // the content below the grown header. Its top must follow the new height while its bottom
    // stays at 300.
    EXPECT_GT(table->GetHeaderSection()->size().height(), before);
    EXPECT_DOUBLE_EQ(Geometry(table->GetContentSection()).top(), table->GetHeaderSection()->size().height());
    EXPECT_DOUBLE_EQ(Geometry(table->GetContentSection()).bottom(), 300.0);
}

TEST_F(DataTable, EachAutoSizeNotificationLaysOutOnce) {
    Make(3);
    table->ShowHeader(true);
    // Clears out any layout posted by showing the header before the count is taken.
    QCoreApplication::processEvents();
    const int before = table->layoutEvents;
    for (int i = 0; i < 3; ++i)
        table->OnTableSectionAutoSized(*table->GetHeaderSection());
    EXPECT_EQ(table->layoutEvents, before);  // posted, not run
    QCoreApplication::processEvents();
    // Three notifications give three layouts; the posted events are not merged into one.
    EXPECT_EQ(table->layoutEvents, before + 3);
}

TEST_F(DataTable, ScrollingMovesContentAndIndexTogetherAndOnlyVerticalWheelsReachTheBar) {
    Make(200);
    table->ShowIndexColumn(true);
    table->GetContentSection()->UpdateScrollBar();
    QCoreApplication::processEvents();
    QScrollBar *bar = table->GetVerticalScrollBar();
    // The bar's value is the number of the first row shown, not a pixel offset.
    bar->setValue(10);
    EXPECT_EQ(table->GetContentSection()->GetFirstVisibleRow(false), 10);
    EXPECT_EQ(table->GetIndexSection()->GetFirstVisibleRow(false), 10);
    const QPointF content = table->GetContentSection()->GetTableOffset();
    const QPointF index = table->GetIndexSection()->GetTableOffset();
    bar->setValue(7);
    const double three = 3 * table->GetContentSection()->GetDefaultRowHeight();
    // Going back from row 10 to row 7 moves the table down, so the offset grows by three row
    // heights.
    EXPECT_DOUBLE_EQ(table->GetContentSection()->GetTableOffset().y() - content.y(), three);
    EXPECT_DOUBLE_EQ(table->GetIndexSection()->GetTableOffset().y() - index.y(), three);
    EXPECT_EQ(table->GetIndexSection()->GetFirstVisibleRow(false), 7);
    // QScrollBar does not signal an unchanged value, and the rows must stay where they are.
    bar->setValue(7);
    EXPECT_EQ(table->GetContentSection()->GetFirstVisibleRow(false), 7);

    const auto wheel = [&](Qt::Orientation orientation) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setPos(QPointF(20.7, 30.2));
        // A negative delta turns the wheel towards the user, which scrolls down.
        event.setDelta(-120);
        event.setOrientation(orientation);
        scene->sendEvent(table, &event);
    };
    wheel(Qt::Horizontal);
    EXPECT_EQ(bar->value(), 7);
    wheel(Qt::Vertical);
    // Only the direction is checked, because the number of lines per wheel step is an application
    // setting.
    EXPECT_GT(bar->value(), 7);
    EXPECT_EQ(table->GetContentSection()->GetFirstVisibleRow(false), bar->value());
}

TEST_F(DataTable, OnlyTokensOfDataAreDroppedOnTheTable) {
    Make(3);
    const auto drag = [&](QEvent::Type type, const QMimeData &mime) {
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(&mime);
        event.setPossibleActions(Qt::CopyAction | Qt::MoveAction);
        // Cleared beforehand, so a true result means that the table itself accepted the event.
        event.setAccepted(false);
        scene->sendEvent(table, &event);
        return event.isAccepted();
    };
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    struct Case {
        const char *name;
        int type;  // a source type, or -1 for bytes that do not load
        bool accepted;
    };
    const Case cases[] = {{"a user-entered measurement", ZData::DataSourceType::UserEnteredData, true},
                          {"a constant", ZData::DataSourceType::ExperimentalConstant, true},
                          {"time", ZData::DataSourceType::Time, true},
                          {"a video source", ZData::DataSourceType::VideoDataSource, false},
                          {"bytes that do not load", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        if (c.type >= 0)
            ZDataToken(id, id, ZData::DataSourceType::Enum(c.type), ZData::UnitType::Enum(-1)).SaveAsMimeData(mime);
        else
            mime.setData(ZDataToken::sMimeTypeName, QByteArray("\x01\x02", 2));
        // The unreadable bytes are stored under the token's own mime type, so looking at the
        // format alone would not be enough to refuse them.
        const int before = table->dropped.size();
        EXPECT_EQ(drag(QEvent::GraphicsSceneDragEnter, mime), c.accepted);
        EXPECT_EQ(table->IsDropHighlighted(), c.accepted);
        // The drop is sent even after a refused enter, so the table must turn the token down at
        // this point too.
        drag(QEvent::GraphicsSceneDrop, mime);
        EXPECT_EQ(table->dropped.size(), before + (c.accepted ? 1 : 0));
        EXPECT_FALSE(table->IsDropHighlighted());
        // Ends the drag so that the next case starts without one in progress.
        drag(QEvent::GraphicsSceneDragLeave, mime);
    }
}

} // namespace
