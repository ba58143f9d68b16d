/*
 * Checks how the table turns a cell selection into exclusions, highlights and column locks, and
 * how it scrolls when a selection in the bundle changes. A test selects ranges, calls the table,
 * and then compares the calls the test bundle recorded with the flags and selections the bundle
 * now holds. The recorded lists show how the work was grouped, for instance two columns in one
 * call, which the flags alone cannot tell. Highlighting keeps state between steps: each new range
 * replaces the selection the table made or took over before, so the order of the steps matters
 * there.
 */
#include "gui/tables/ZDataContentTable.h"

#include "gui/tables/DataTableTestSupport.h"

#include "data/analysis/ZSelection.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "gui/tables/ZTableBehaviors.h"

#include <QDir>

#include <QFocusEvent>

#include <gtest/gtest.h>

namespace {

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

// Adds helpers that read exclusions and selections back from the bundle, so that results are not
// judged by the table's own answers alone.
class DataExclusion : public DataTableFixture {
protected:
    void SetUp() override {
        DataTableFixture::SetUp();
        // SetUp runs before the test body, so the path is in place before Make builds a table.
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    }
    // The excluded bit of every value of the column, row by row.
    QList<bool> Excluded(unsigned input) {
        QList<bool> flags;
        for (unsigned row = 0; row < bundle->GetDataSizeForInput(input); ++row) {
            ZStringValue value;
            bundle->GetDataFromInput(input, row, value);
            flags << bool(value.GetFlags() & 0x20000);
        }
        return flags;
    }
    // An ID stays with a selection when its range changes, so comparing IDs tells a selection that
    // was taken over from one that was deleted and made anew.
    QList<ExperimentUID> SelectionIDs(unsigned input) {
        QList<ExperimentUID> ids;
        for (const ZSelection &selection : bundle->GetSelectionList(input))
            ids << selection.GetSelectionID();
        return ids;
    }
};

TEST_F(DataExclusion, ExcludingRowsOfTwoColumnsIsOneTransactionThatOneUndoTakesBack) {
    Make(2, {Numbers, Numbers});
    Append(0, {0, 1, 2, 3, 4, 5, 6});
    Append(1, {10, 11, 12, 13, 14, 15, 16});
    table->SetSelection({CellRange(2, 0, 4, 1)});
    ASSERT_TRUE(table->CanExcludeSelectedData());
    EXPECT_FALSE(table->CanIncludeSelectedData());
    table->ExcludeSelectedData();
    ASSERT_EQ(bundle->mExcludeCalls.size(), 1);
    // Both columns travel in one call, one batch per input with rows 2 to 4 inclusive. That is why
    // a single undo below can restore all six values.
    EXPECT_EQ(bundle->mExcludeCalls[0],
              (QList<ZData::ZInputBatchInfo>{ZData::ZInputBatchInfo(0, 2, 4, true), ZData::ZInputBatchInfo(1, 2, 4, true)}));
    const QList<bool> rows2to4 = {false, false, true, true, true, false, false};
    EXPECT_EQ(Excluded(0), rows2to4);
    EXPECT_EQ(Excluded(1), rows2to4);
    QList<Cell> cells;
    table->GetSelectionExcludedData(cells, false);
    // The cells are listed column by column, with the rows rising inside each column.
    EXPECT_EQ(cells, (QList<Cell>{Cell(2, 0), Cell(3, 0), Cell(4, 0), Cell(2, 1), Cell(3, 1), Cell(4, 1)}));
    // With every selected value excluded, the two answers swap: there is something to include and
    // nothing left to exclude.
    EXPECT_TRUE(table->CanIncludeSelectedData());
    EXPECT_FALSE(table->CanExcludeSelectedData());
    EXPECT_TRUE(table->CanIncludeAllDataForSelectedColumns());
    EXPECT_TRUE(table->CanRemoveExcludedDataForSelectedColumns());

    table->UndoLastExclusion();
    EXPECT_EQ(Excluded(0), QList<bool>({false, false, false, false, false, false, false}));
    EXPECT_EQ(Excluded(1), QList<bool>({false, false, false, false, false, false, false}));
    EXPECT_EQ(table->GetCellText(3, 1), QStringLiteral("13"));

    // Single cells, then the whole columns included again in one call.
    table->ExcludedDataForCells({Cell(0, 0), Cell(6, 1), Cell(1, 5)});
    // Each cell becomes a batch of one row. Cell(1, 5) names a column the table does not have and
    // is dropped without affecting the others.
    EXPECT_EQ(bundle->mExcludeCalls.last(),
              (QList<ZData::ZInputBatchInfo>{ZData::ZInputBatchInfo(0, 0, 0, true), ZData::ZInputBatchInfo(1, 6, 6, true)}));
    cells.clear();
    table->SetSelection({CellRange(3, 0, 3, 1)});
    // With true the search covers the whole of the selected columns: rows 0 and 6 are found
    // although only row 3 is selected.
    table->GetSelectionExcludedData(cells, true);
    EXPECT_EQ(cells, (QList<Cell>{Cell(0, 0), Cell(6, 1)}));
    // True again means whole columns, so values outside the selected row are included too, and
    // both inputs go to the bundle in one call.
    table->IncludeSelectedData(true);
    EXPECT_EQ(bundle->mIncludeAllCalls, (QList<QList<unsigned>>{{0u, 1u}}));
    EXPECT_EQ(Excluded(0), QList<bool>({false, false, false, false, false, false, false}));
    table->RemoveAllExcludedDataForSelectedColumns();
    EXPECT_EQ(bundle->mDeleteExcludedCalls, (QList<QList<unsigned>>{{0u, 1u}}));
}

TEST_F(DataExclusion, QueriesAskOnlyTheFirstQualifyingColumnOfARange) {
    Make(3, {Numbers, Numbers, None});
    Append(0, {0, 1, 2});
    Append(1, {0, 1, 2, 3, 4, 5});
    struct Case {
        const char *name;
        CellRange range;
        int timeInput;  // input answering the time source type, -1 for none
        bool exclude, highlight;
    };
    // Column 0 has 3 values and column 1 has 6. Rows 4 to 5 over both are past the end of column
    // 0, so column 1 decides and both answers are true. A time column can be highlighted but not
    // excluded, so the range needs column 1 beside it before exclusion is offered.
    const Case cases[] = {
        {"data rows", CellRange(0, 0, 1, 1), -1, true, true},
        {"only a time column", CellRange(0, 0, 2, 0), 0, false, true},
        {"time column left of another", CellRange(0, 0, 2, 1), 0, true, true},
        {"below the column's data", CellRange(4, 0, 5, 0), -1, false, false},
        {"a column too short, the next one decides", CellRange(4, 0, 5, 1), -1, true, true},
        {"only a column without data", CellRange(0, 2, 3, 2), -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The type is set in every case, also back to -1, so a time column from one case does not
        // affect the next.
        bundle->At(0).mSourceType = c.timeInput == 0 ? int(ZData::DataSourceType::Time) : -1;
        table->SetSelection({c.range});
        EXPECT_EQ(table->CanExcludeSelectedData(), c.exclude);
        EXPECT_EQ(table->CanHighlightSelectedData(), c.highlight);
    }
    // Without a selection there is nothing to exclude, but CanHighlightData still answers true, so
    // it does not need selected cells.
    table->ClearSelection(false);
    EXPECT_FALSE(table->CanExcludeSelectedData());
    EXPECT_TRUE(table->CanHighlightData());
}

TEST_F(DataExclusion, HighlightingMovesTheTablesOwnSelectionAndTakesOverAGraphs) {
    Make(4, {Numbers, Numbers, Numbers, Numbers});
    for (unsigned input = 0; input < 4; ++input)
        Append(input, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // A graph's selection on input 3, made before highlighting.
    const ZSelection graphs = bundle->AddSelection(3, 0, 1);
    table->EnableDataHighlighting(true);
    EXPECT_TRUE(table->IsDataHighlightingEnabled());
    const QCursor cursor = table->GetCellSelectionBehavior()->GetCursor();
    EXPECT_FALSE(cursor.pixmap().isNull());
    EXPECT_EQ(cursor.hotSpot(), QPoint(1, 23));

    // With highlighting on, setting the cell selection is enough: the bundle gets a selection of
    // rows 5 to 9 on input 1 without a further call.
    table->SetSelection({CellRange(5, 1, 9, 1)});
    ASSERT_EQ(bundle->GetSelectionList(1).size(), 1);
    const ZSelection onOne = bundle->GetSelectionList(1).first();
    unsigned first = 0, last = 0;
    onOne.GetOrderedIndexRange(first, last);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 9u);
    EXPECT_TRUE(table->IsSessionDataSelection(onOne.GetSelectionID()));
    EXPECT_TRUE(table->CanClearHighlightingForSelectedColumns());
    EXPECT_TRUE(table->CanExcludeHighlightedDataForSelectedColumns());

    // Rows 5-9 of column 2: the one on column 1 is deleted, one on column 2 created.
    table->SetSelection({CellRange(5, 2, 9, 2)});
    EXPECT_TRUE(bundle->GetSelectionList(1).isEmpty());
    ASSERT_EQ(bundle->GetSelectionList(2).size(), 1);
    EXPECT_TRUE(table->IsSessionDataSelection(bundle->GetSelectionList(2).first().GetSelectionID()));

    // The graph's selection is taken over with the new rows, then deleted when the highlight moves.
    table->SetSelection({CellRange(2, 3, 4, 3)});
    // The ID is still the graph's, while its range has gone from rows 0 to 1 to rows 2 to 4: the
    // selection was changed, not replaced. From now on it counts as the table's own.
    EXPECT_EQ(SelectionIDs(3), QList<ExperimentUID>{graphs.GetSelectionID()});
    EXPECT_TRUE(table->IsSessionDataSelection(graphs.GetSelectionID()));
    bundle->GetSelectionList(3).first().GetOrderedIndexRange(first, last);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 4u);
    EXPECT_TRUE(bundle->GetSelectionList(3).first().IsActive());
    table->SetSelection({CellRange(0, 0, 0, 0)});
    EXPECT_TRUE(bundle->GetSelectionList(3).isEmpty());

    // Excluding what is highlighted and removing it go to the bundle per range.
    table->SetSelection({CellRange(0, 0, 3, 1)});
    table->ExcludeAllHighlightedDataForSelectedColumns();
    EXPECT_EQ(bundle->mExcludeSelectedCalls, (QList<QList<unsigned>>{{0u, 1u}}));
    // Five rows are compared so that row 4, the first one outside the highlight, is seen to stay
    // included.
    EXPECT_EQ(Excluded(0).mid(0, 5), (QList<bool>{true, true, true, true, false}));
    table->RemoveAllHighlightedDataForSelectedColumns();
    EXPECT_EQ(bundle->mDeleteSelectedCalls, (QList<QList<unsigned>>{{0u, 1u}}));

    // Without a subscriber highlighting survives focus loss; with one it ends and says so.
    const auto loseFocus = [&](Qt::FocusReason reason) {
        table->setFocus();
        EXPECT_TRUE(table->hasFocus());
        view->Scene().setFocusItem(nullptr, reason);
    };
    loseFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(table->IsDataHighlightingEnabled());
    int ended = 0;
    struct Listener : ZEventHandlerHost {
        int *count;
        void OnEnded(ZDataContentTable &) { ++*count; }
    } listener;
    listener.count = &ended;
    table->DataHighlightingEnded.AddDelegate(
        ZOneArgDelegate<Listener, Listener, ZDataContentTable &>(&listener, &Listener::OnEnded));
    // A popup takes the focus only for a while, so this reason must not end highlighting even
    // though a listener is now attached.
    loseFocus(Qt::PopupFocusReason);
    EXPECT_TRUE(table->IsDataHighlightingEnabled());
    loseFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(table->IsDataHighlightingEnabled());
    // One call in total: the popup case did not raise the event and the mouse case raised it once.
    EXPECT_EQ(ended, 1);
    // The listener is a local object, so its delegate has to go before the test returns and the
    // listener is destroyed.
    table->DataHighlightingEnded.RemoveDelegate(
        ZOneArgDelegate<Listener, Listener, ZDataContentTable &>(&listener, &Listener::OnEnded));
}

TEST_F(DataExclusion, LockingAnswersMixedOverThreeColumns) {
    Make(3, {Numbers, Numbers, Numbers});
    // The flag starts as true, so finding it false shows that the call sets it also when no column
    // is selected.
    bool mixed = true;
    EXPECT_FALSE(table->IsSelectedColumnDataLocked(mixed));
    EXPECT_FALSE(mixed);
    table->SetSelection({CellRange(0, 1, 0, 1)});
    table->LockSelectedColumnData(true);
    table->SetSelection({CellRange(0, 0, 3, 2)});
    // Only column 1 of the three is locked. The answer is then false with mixed set, which differs
    // from the all-unlocked case only in the flag.
    EXPECT_FALSE(table->IsSelectedColumnDataLocked(mixed));
    EXPECT_TRUE(mixed);
    table->LockSelectedColumnData(true);
    EXPECT_TRUE(table->IsSelectedColumnDataLocked(mixed));
    EXPECT_FALSE(mixed);
    table->LockSelectedColumnData(false);
    EXPECT_FALSE(table->IsSelectedColumnDataLocked(mixed));
    EXPECT_FALSE(mixed);
    EXPECT_TRUE(bundle->IsInputTrackingDataSets(1));
}

TEST_F(DataExclusion, ASelectionUpdateScrollsUnlessItStartsAtAVisibleEdge) {
    Make(1, {Numbers}, QSize(300, 200), 200);
    QVector<double> values(200, 1.0);
    Append(0, values);
    // The scroll bar needs a range that covers the new rows first, since a value outside its range
    // would be clamped.
    table->UpdateScrollBar();
    bar->setValue(50);
    const int a = table->GetFirstVisibleRow(false);
    const int b = table->GetLastVisibleRow(false);
    ASSERT_EQ(a, 50);
    // The two edges need some rows between them, or the cases at the first and the last visible
    // row would test the same place.
    ASSERT_GT(b, a + 2);
    struct Case {
        const char *name;
        int start, end;
        bool scrolls;
        int shown;  // a row then in view
    };
    // The two edge cases reach past or stay inside the view, yet neither may scroll, as only the
    // starting row counts. For "below", the row expected in view is limited by the height of the
    // view: with a = 50 and b = 58 it is min(160, 159) = 159.
    const Case cases[] = {
        {"at the first visible row", a, a + 3, false, a},
        {"at the last visible row", b, b + 3, false, b},
        {"above", 10, 12, true, 10},
        {"below", 150, 160, true, std::min(160, 150 + b - a + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from row 50 again, so any other first row afterwards means that the
        // update scrolled.
        bar->setValue(50);
        ZSelection selection = bundle->AddSelection(0, unsigned(c.start), unsigned(c.end));
        bundle->UpdateSelection(0, selection, false);
        EXPECT_EQ(table->GetFirstVisibleRow(false) != 50, c.scrolls);
        EXPECT_TRUE(table->IsCellVisible(c.shown, 0));
        // The selection is deleted so that the next case works with its own selection only.
        bundle->DeleteSelection(0, selection.GetSelectionID());
    }
}

} // namespace
