#include "gui/tables/ZDataContentTable.h"

#include "gui/tables/RealBundleTableSupport.h"

#include "data/analysis/ZSelection.h"

#include "base/module/ZModuleInstance.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

// Exclusion and highlighting from the table, carried out by the repository's own bundle on real
// runs: what the data sets end up holding, not what a fake records.
class DataExclusionRealBundle : public RealBundleTableFixture {
protected:
    void SetUp() override {
        RealBundleTableFixture::SetUp();
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    }
    // The excluded bit of every value of the input, row by row, as '0' and '1'.
    QByteArray Excluded(unsigned input) {
        QByteArray mask;
        for (unsigned row = 0; row < bundle->GetDataSizeForInput(input); ++row) {
            ZStringValue value;
            if (bundle->GetDataFromInput(input, row, value) != ZData::DataError::NoError)
                return "<unread>";
            mask += (value.GetFlags() & ZData::DataValueAttribute::Excluded) ? '1' : '0';
        }
        return mask;
    }
    QByteArray Highlighted(unsigned input) {
        QByteArray mask;
        for (unsigned row = 0; row < bundle->GetDataSizeForInput(input); ++row)
            mask += bundle->IsDataManuallySelected(row, input) ? '1' : '0';
        return mask;
    }
    // The first and last row of each selection of the input.
    QList<QPair<unsigned, unsigned>> Ranges(unsigned input) {
        QList<QPair<unsigned, unsigned>> ranges;
        for (const ZSelection &selection : bundle->GetSelectionList(input)) {
            unsigned first = 0, last = 0;
            selection.GetOrderedIndexRange(first, last);
            ranges << qMakePair(first, last);
        }
        return ranges;
    }
};

TEST_F(DataExclusionRealBundle, RowsOfTwoColumnsExcludeAsOneStepThatOneUndoTakesBack) {
    Make(3, {KindNumbers, KindNumbers, KindNumbers});
    Append(0, {0, 1, 2, 3, 4, 5, 6});
    Append(1, {10, 11, 12, 13, 14, 15, 16});
    Append(2, {20, 21, 22, 23, 24, 25, 26});
    ASSERT_EQ(bundle->GetMaxDataSizeOfAllInputs(true), 7u);
    table->SetSelection({CellRange(2, 0, 4, 1)});
    ASSERT_TRUE(table->CanExcludeSelectedData());
    EXPECT_FALSE(table->CanIncludeSelectedData());
    table->ExcludeSelectedData();
    EXPECT_EQ(Excluded(0), "0011100");
    EXPECT_EQ(Excluded(1), "0011100");
    EXPECT_EQ(Excluded(2), "0000000");
    QList<Cell> cells;
    table->GetSelectionExcludedData(cells, false);
    EXPECT_EQ(cells, (QList<Cell>{Cell(2, 0), Cell(3, 0), Cell(4, 0), Cell(2, 1), Cell(3, 1), Cell(4, 1)}));
    EXPECT_TRUE(table->CanIncludeSelectedData());
    EXPECT_FALSE(table->CanExcludeSelectedData());
    // The excluded cells are drawn struck out: their values carry the bit to the painter.
    EXPECT_TRUE(bool(table->GetCellDataValue(3, 1).GetFlags() & ZData::DataValueAttribute::Excluded));

    // One undo restores all six values, and only those.
    table->ExcludedDataForCells({Cell(6, 2)});
    EXPECT_EQ(Excluded(2), "0000001");
    table->UndoLastExclusion();
    EXPECT_EQ(Excluded(2), "0000000");
    EXPECT_EQ(Excluded(0), "0011100");
    table->UndoLastExclusion();
    EXPECT_EQ(Excluded(0), "0000000");
    EXPECT_EQ(Excluded(1), "0000000");
    EXPECT_FALSE(bundle->AnyInputHasExcludedData());
    EXPECT_EQ(table->GetCellText(3, 1), QStringLiteral("13"));

    // Whole columns included again at once, then their excluded rows deleted from the runs.
    table->ExcludedDataForCells({Cell(0, 0), Cell(6, 1), Cell(1, 5)});
    EXPECT_EQ(Excluded(0), "1000000");
    EXPECT_EQ(Excluded(1), "0000001");
    table->SetSelection({CellRange(3, 0, 3, 1)});
    table->IncludeSelectedData(true);
    EXPECT_FALSE(bundle->AnyInputHasExcludedData());
    table->ExcludedDataForCells({Cell(0, 0), Cell(6, 1)});
    table->RemoveAllExcludedDataForSelectedColumns();
    Settle();
    EXPECT_EQ(bundle->GetDataSizeForInput(0), 6u);
    EXPECT_EQ(bundle->GetDataSizeForInput(1), 6u);
    EXPECT_EQ(bundle->GetDataSizeForInput(2), 7u);
    EXPECT_EQ(table->GetCellText(0, 0), QStringLiteral("1"));
}

TEST_F(DataExclusionRealBundle, HighlightingMovesTheTablesOwnSelectionAndTakesOverAGraphs) {
    Make(4, {KindNumbers, KindNumbers, KindNumbers, KindNumbers});
    for (unsigned input = 0; input < 4; ++input)
        Append(input, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // A graph's selection on input 3, made before highlighting.
    const ZSelection graphs = bundle->AddSelection(3, 0, 1);
    ASSERT_FALSE(graphs.IsEmpty());
    table->EnableDataHighlighting(true);

    table->SetSelection({CellRange(5, 1, 9, 1)});
    EXPECT_EQ(Ranges(1), (QList<QPair<unsigned, unsigned>>{{5u, 9u}}));
    ASSERT_EQ(bundle->GetSelectionList(1).size(), 1);
    EXPECT_TRUE(table->IsSessionDataSelection(bundle->GetSelectionList(1).first().GetSelectionID()));
    EXPECT_EQ(Highlighted(1), "000001111100");
    EXPECT_TRUE(bool(table->GetCellDataValue(7, 1).GetFlags() & ZData::DataValueAttribute::Selected));

    // Rows 5-9 of column 2: the one on column 1 goes, one on column 2 comes.
    table->SetSelection({CellRange(5, 2, 9, 2)});
    EXPECT_TRUE(bundle->GetSelectionList(1).isEmpty());
    EXPECT_EQ(Highlighted(1), "000000000000");
    EXPECT_EQ(Ranges(2), (QList<QPair<unsigned, unsigned>>{{5u, 9u}}));

    // The graph's selection is taken over with the new rows, then deleted when the highlight moves.
    table->SetSelection({CellRange(2, 3, 4, 3)});
    ASSERT_EQ(bundle->GetSelectionList(3).size(), 1);
    EXPECT_EQ(bundle->GetSelectionList(3).first().GetSelectionID(), graphs.GetSelectionID());
    EXPECT_EQ(Ranges(3), (QList<QPair<unsigned, unsigned>>{{2u, 4u}}));
    EXPECT_EQ(Highlighted(3), "001110000000");
    table->SetSelection({CellRange(0, 0, 0, 0)});
    EXPECT_TRUE(bundle->GetSelectionList(3).isEmpty());

    // Excluding what is highlighted marks exactly those rows in the runs.
    table->SetSelection({CellRange(0, 0, 3, 1)});
    table->ExcludeAllHighlightedDataForSelectedColumns();
    EXPECT_EQ(Excluded(0), "111100000000");
    EXPECT_EQ(Excluded(1), "111100000000");
    EXPECT_EQ(Excluded(2), "000000000000");
    table->RemoveAllHighlightedDataForSelectedColumns();
    Settle();
    EXPECT_EQ(bundle->GetDataSizeForInput(0), 8u);
    EXPECT_EQ(bundle->GetDataSizeForInput(2), 12u);
}

} // namespace
