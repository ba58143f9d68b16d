// Excluding, including, highlighting and removing recorded points of the content table, and
// fixing columns to their run. The bundle keeps exclusions and selections; the table turns its
// selection into bundle calls.
#include "gui/tables/ZDataContentTable.h"

#include "data/analysis/ZSelection.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZStringValue.h"

#include "base/locale/ZResourceManager.h"

#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPixmap>

#include <algorithm>

using ZTableSupport::Cell;
using ZTableSupport::CellRange;

namespace {

// Mask for a value's flags; GetSelectionExcludedData lists a cell when this bit is set in what the
// bundle returned for its row.
constexpr quint32 kExcludedBit = 0x20000;

// A range's spans; -2 (whole rows or columns) spans all count of them.
void Span(int a, int b, int count, int &first, int &last) {
    // One end at -2 is enough to take the whole extent. With a count of 0 that gives 0 to -1,
    // which the loops and the last < first tests treat as empty. Otherwise the ends are only put
    // in order: 5 and 2 become 2 to 5, while -1 passes through as first, so callers must test or
    // clamp it.
    if (a == -2 || b == -2) {
        first = 0;
        last = count - 1;
    } else {
        first = std::min(a, b);
        last = std::max(a, b);
    }
}

} // namespace

// Calls visit(input, firstRow, lastRow) for every column of every range that has a bundle input,
// range by range and left to right.
template <class Visit> static void ForEachSelectedInput(const ZDataContentTable &table, Visit visit) {
    // The visitor gets the range, the column, the input index and the ordered first and last row.
    // Rows are handed over unclamped, so a visitor that converts them to unsigned has to reject
    // negatives first. A column covered by two ranges is visited twice.
    for (const CellRange &range : table.GetSelection()) {
        int firstColumn = 0, lastColumn = 0, first = 0, last = 0;
        Span(range.mAnchorColumn, range.mEndColumn, table.GetColumnCount(), firstColumn, lastColumn);
        Span(range.mAnchorRow, range.mEndRow, table.GetRowCount(), first, last);
        for (int column = std::max(firstColumn, 0); column <= lastColumn && column < table.GetColumnCount(); ++column) {
            const ZTableSupport::TableDataInput input = table.GetAttachedDataInputForColumn(column);
            // Since a null bundle is rejected here, a visit also proves that GetBundle() is not
            // null; the visitors below rely on this and use the bundle without a check of their
            // own.
            if (input.mBundle && input.mBundle == table.GetBundle())
                visit(range, column, input.mInputIndex, first, last);
        }
    }
}

// ---- exclusion and inclusion ----

QList<QList<unsigned>> ZDataContentTable::InputsOfSelectedColumns() const {
    // Keeps one inner list per range, so the callers make one bundle call for each range. A range
    // without any attached input adds nothing, which spares the bundle an empty list.
    QList<QList<unsigned>> perRange;
    for (const CellRange &range : GetSelection()) {
        int firstColumn = 0, lastColumn = 0;
        Span(range.mAnchorColumn, range.mEndColumn, GetColumnCount(), firstColumn, lastColumn);
        QList<unsigned> inputs;
        for (int column = std::max(firstColumn, 0); column <= lastColumn; ++column) {
            unsigned input = 0;
            if (ColumnInput(column, input))
                inputs.append(input);
        }
        if (!inputs.isEmpty())
            perRange.append(inputs);
    }
    return perRange;
}

// Builds one batch per visited column and sends them together. Rows 2 to 4 over two attached
// columns give two batches, each from 2 to 4.
void ZDataContentTable::ExcludeSelectedData() {
    QList<ZData::ZInputBatchInfo> batches;
    ForEachSelectedInput(*this, [&](const CellRange &, int, unsigned input, int first, int last) {
        // A negative row must not reach the cast, where -1 would turn into the largest unsigned
        // value.
        if (first >= 0 && last >= first)
            batches.append(ZData::ZInputBatchInfo(input, unsigned(first), unsigned(last), true));
    });
    if (!batches.isEmpty())
        mBundle->ExcludeDataForInputs(batches);
}

// Each cell becomes a batch of a single row, with the same first and last. Cells with a negative
// row or in a column without an input are dropped, and a cell listed twice yields two batches.
void ZDataContentTable::ExcludedDataForCells(const QList<Cell> &cells) {
    QList<ZData::ZInputBatchInfo> batches;
    for (const Cell &cell : cells) {
        unsigned input = 0;
        if (cell.mRow >= 0 && ColumnInput(cell.mColumn, input))
            batches.append(ZData::ZInputBatchInfo(input, unsigned(cell.mRow), unsigned(cell.mRow), true));
    }
    if (!batches.isEmpty())
        mBundle->ExcludeDataForInputs(batches);
}

// The table selection only supplies the columns here; which points go is decided by the selections
// the bundle keeps for those inputs, not by the selected rows.
void ZDataContentTable::ExcludeAllHighlightedDataForSelectedColumns() {
    if (!mBundle)
        return;
    for (const QList<unsigned> &inputs : InputsOfSelectedColumns())
        mBundle->ExcludeSelectedDataForInputs(inputs);
}

// With allRows the row span is ignored, so a column counts even when its span is empty or starts
// below 0. At most one of the two lists is filled, and an input under two overlapping ranges
// appears in it twice.
void ZDataContentTable::IncludeSelectedData(bool allRows) {
    QList<unsigned> inputs;
    QList<ZData::ZInputBatchInfo> batches;
    ForEachSelectedInput(*this, [&](const CellRange &, int, unsigned input, int first, int last) {
        if (allRows)
            inputs.append(input);
        else if (first >= 0 && last >= first)
            batches.append(ZData::ZInputBatchInfo(input, unsigned(first), unsigned(last), true));
    });
    if (allRows && !inputs.isEmpty())
        mBundle->IncludeAllDataForInputs(inputs);
    else if (!allRows && !batches.isEmpty())
        mBundle->IncludeDataForInputs(batches);
}

// Appends to the caller's list without clearing it, column by column and top down within each
// column. Overlapping ranges add the same cell more than once.
void ZDataContentTable::GetSelectionExcludedData(QList<Cell> &cells, bool wholeColumns) const {
    ForEachSelectedInput(*this, [&](const CellRange &, int column, unsigned input, int first, int last) {
        if (wholeColumns) {
            first = 0;
            // The cap keeps the size within int and leaves room for ++row to pass last without
            // overflowing.
            last = int(std::min<unsigned>(mBundle->GetDataSizeForInput(input), INT_MAX - 1));
        }
        for (int row = std::max(first, 0); row <= last; ++row) {
            ZStringValue value;
            // The flags are looked at only after the read succeeded, so a row for which the bundle
            // reports an error is passed over.
            if (mBundle->GetDataFromInput(input, unsigned(row), value) == ZData::DataError::NoError &&
                (value.GetFlags() & kExcludedBit))
                cells.append(Cell(row, column));
        }
    });
}

// Makes the same bundle call as UndoLastInclusion. What gets reversed is whichever transaction the
// bundle holds as its last, so neither method picks by kind.
void ZDataContentTable::UndoLastExclusion() {
    if (mBundle)
        mBundle->ReverseLastIncludeExcludeTransaction();
}

void ZDataContentTable::UndoLastInclusion() {
    if (mBundle)
        mBundle->ReverseLastIncludeExcludeTransaction();
}

// ---- removal ----

void ZDataContentTable::RemoveAllExcludedDataForSelectedColumns() {
    if (!mBundle)
        return;
    // The list is built in full before the first deletion, so a table selection that changes while
    // the bundle deletes does not alter which inputs are handled.
    for (const QList<unsigned> &inputs : InputsOfSelectedColumns())
        mBundle->DeleteExcludedDataForInputs(inputs);
}

void ZDataContentTable::RemoveAllHighlightedDataForSelectedColumns() {
    if (!mBundle)
        return;
    for (const QList<unsigned> &inputs : InputsOfSelectedColumns())
        mBundle->DeleteSelectedDataForInputs(inputs);
}

// ---- queries ----

namespace {

// Exclude and Highlight both ask for a point that is not yet excluded, Include for one that is.
// Exclude alone passes over time columns.
enum class Decider { Exclude, Include, Highlight };

} // namespace

// Asks one column per range, the leftmost that qualifies, and stops with true at the first range
// that says yes. For a range made of a time column followed by a measurement, Exclude takes its
// answer from the measurement, while Include and Highlight take it from the time column if that
// has data at the first row.
static bool FirstColumnDecides(const ZDataContentTable &table, Decider kind) {
    const ZData::IDataBundlenD *bundle = table.GetBundle();
    for (const CellRange &range : table.GetSelection()) {
        int firstColumn = 0, lastColumn = 0, first = 0, last = 0;
        Span(range.mAnchorColumn, range.mEndColumn, table.GetColumnCount(), firstColumn, lastColumn);
        Span(range.mAnchorRow, range.mEndRow, table.GetRowCount(), first, last);
        // Drops a span that starts at -1 and the empty span of a table without rows, which keeps
        // the casts to unsigned below valid.
        if (first < 0 || last < first)
            continue;
        for (int column = std::max(firstColumn, 0); column <= lastColumn && column < table.GetColumnCount(); ++column) {
            const ZTableSupport::TableDataInput attached = table.GetAttachedDataInputForColumn(column);
            if (!attached.mBundle || attached.mBundle != bundle)
                continue;
            const unsigned input = attached.mInputIndex;
            if (kind == Decider::Exclude && bundle->GetSourceTypeOfInput(input) == ZData::DataSourceType::Time)
                continue;
            // An input that ends above the range cannot answer for it. With 5 values, a range
            // starting at row 5 moves on to the next column, and one starting at row 4 is decided
            // here.
            if (bundle->GetDataSizeForInput(input) <= unsigned(first))
                continue;
            // Only this column decides for its range.
            const bool yes = kind == Decider::Include
                                 ? bundle->HasExcludedDataInRangeForInput(input, unsigned(first), unsigned(last))
                                 : bundle->HasNonExcludedDataInRangeForInput(input, unsigned(first), unsigned(last));
            if (yes)
                return true;
            break;
        }
    }
    return false;
}

bool ZDataContentTable::CanExcludeSelectedData() const {
    return mBundle && FirstColumnDecides(*this, Decider::Exclude);
}

bool ZDataContentTable::CanIncludeSelectedData() const {
    return mBundle && FirstColumnDecides(*this, Decider::Include);
}

bool ZDataContentTable::CanHighlightSelectedData() const {
    return mBundle && FirstColumnDecides(*this, Decider::Highlight);
}

// Looks at whole inputs, whatever rows are selected. One qualifying column is enough; after that
// the walk goes on, but can || short-circuits the remaining tests.
bool ZDataContentTable::CanExcludeHighlightedDataForSelectedColumns() const {
    bool can = false;
    ForEachSelectedInput(*this, [&](const CellRange &, int, unsigned input, int, int) {
        const unsigned size = mBundle->GetDataSizeForInput(input);
        // The size > 0 test has to come before size - 1 is used, since an empty input would wrap
        // to the largest unsigned value and ask for a huge range.
        can = can || (mBundle->IsInputUsingSelections(input) && size > 0 &&
                      mBundle->HasNonExcludedDataInRangeForInput(input, 0, size - 1));
    });
    return can;
}

bool ZDataContentTable::CanIncludeAllDataForSelectedColumns() const {
    bool can = false;
    ForEachSelectedInput(*this, [&](const CellRange &, int, unsigned input, int, int) {
        const unsigned size = mBundle->GetDataSizeForInput(input);
        can = can || (size > 0 && mBundle->HasExcludedDataInRangeForInput(input, 0, size - 1));
    });
    return can;
}

bool ZDataContentTable::CanClearHighlightingForSelectedColumns() const {
    bool can = false;
    ForEachSelectedInput(*this, [&](const CellRange &, int, unsigned input, int, int) {
        can = can || mBundle->IsInputUsingSelections(input);
    });
    return can;
}

// Both conditions have to hold for the same column; a removable column without selections and a
// second one with selections that may not lose data do not add up to a yes.
bool ZDataContentTable::CanRemoveHighlightedDataForSelectedColumns() const {
    bool can = false;
    ForEachSelectedInput(*this, [&](const CellRange &, int column, unsigned input, int, int) {
        can = can || (CanRemoveDataInColumn(column) && mBundle->IsInputUsingSelections(input));
    });
    return can;
}

bool ZDataContentTable::CanRemoveExcludedDataForSelectedColumns() const {
    bool can = false;
    ForEachSelectedInput(*this, [&](const CellRange &, int column, unsigned input, int, int) {
        can = can || (CanRemoveDataInColumn(column) && mBundle->InputHasExcludedData(input));
    });
    return can;
}

// Scans the columns of the whole table, independent of the selection; a single input with data is
// enough.
bool ZDataContentTable::CanHighlightData() const {
    for (int column = 0; column < GetColumnCount(); ++column) {
        unsigned input = 0;
        if (ColumnInput(column, input) && mBundle->GetDataSizeForInput(input) > 0)
            return true;
    }
    return false;
}

// ---- highlighting mode ----

void ZDataContentTable::EnableDataHighlighting(bool on) {
    mDataHighlighting = on;
    if (on) {
        const QPixmap image(ZResourceManager::GetPathToIconResource(QStringLiteral("CursorSelectData.png")));
        // The numbers are the hot spot, the pixel of the image that marks the pointer position.
        SetSelectionCursor(QCursor(image, 1, 23));
        // Entering the mode starts with no owned selections, so those already in the bundle count
        // as foreign until SelectDataFromSelection takes them over. Leaving the mode touches
        // neither this list nor the bundle's selections.
        mOwnSelections.clear();
    } else {
        SetDefaultSelectionCursor();
    }
    update();
}

bool ZDataContentTable::IsSessionDataSelection(const ExperimentUID &id) const {
    return mOwnSelections.contains(id);
}

// Makes the bundle's selections follow the table's first range: columns inside it get the row
// span, columns outside lose a selection this session owns. If a drag over columns 1 to 3 shrinks
// to 1 to 2, the selection of column 3 is deleted, because its ID went into mOwnSelections while
// the column was inside. Outside the range, selections with other IDs stay.
void ZDataContentTable::SelectDataFromSelection() {
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty() || !mBundle)
        return;
    int first = 0, last = 0, firstColumn = 0, lastColumn = 0;
    Span(selection.first().mAnchorRow, selection.first().mEndRow, GetRowCount(), first, last);
    Span(selection.first().mAnchorColumn, selection.first().mEndColumn, GetColumnCount(), firstColumn, lastColumn);
    if (first < 0 || last < first)
        return;
    for (int column = 0; column < GetColumnCount(); ++column) {
        unsigned input = 0;
        if (!ColumnInput(column, input) || mBundle->IsInputEmpty(input))
            continue;
        const QVector<ZSelection> selections = mBundle->GetSelectionList(input);
        if (column >= firstColumn && column <= lastColumn) {
            if (!selections.isEmpty()) {
                ZSelection taken = selections.first();
                // Recording the ID makes an existing selection this session's own, so it too is
                // deleted if the column later leaves the range. The test keeps an ID from being
                // listed twice.
                if (!IsSessionDataSelection(taken.GetSelectionID()))
                    mOwnSelections.append(taken.GetSelectionID());
                taken.SetActive(true);
                taken.SetIndexRange(unsigned(first), unsigned(last));
                mBundle->UpdateSelection(input, taken, false);
            } else {
                const ZSelection made = mBundle->AddSelection(input, unsigned(first), unsigned(last));
                mOwnSelections.append(made.GetSelectionID());
            }
        } else if (!selections.isEmpty() && IsSessionDataSelection(selections.first().GetSelectionID())) {
            mBundle->DeleteSelection(input, selections.first().GetSelectionID());
        }
    }
}

// The list is emptied before the base class handles the press, so a SelectDataFromSelection that
// follows from it finds nothing of its own to delete outside the new range.
void ZDataContentTable::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // A new click starts a new set; what was highlighted before stays in the bundle.
    if (mDataHighlighting)
        mOwnSelections.clear();
    ZTableSection::mousePressEvent(event);
}

void ZDataContentTable::focusOutEvent(QFocusEvent *event) {
    // A popup taking the focus, such as a context menu, leaves the mode on, and so does having no
    // listener on DataHighlightingEnded. The mode is switched off before the event is raised, so
    // listeners find it already ended.
    if (mDataHighlighting && event->reason() != Qt::PopupFocusReason && DataHighlightingEnded.GetDelegateCount() > 0) {
        EnableDataHighlighting(false);
        DataHighlightingEnded.Raise(*this);
    }
    ZTableSection::focusOutEvent(event);
}

void ZDataContentTable::OnInputSelectionUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &args) {
    if (!mDataHighlighting) {
        const int a = GetFirstVisibleRow(false);
        const int b = GetLastVisibleRow(false);
        unsigned start = 0, end = 0;
        args.GetSelection().GetOrderedIndexRange(start, end);
        if (a != -1 && b != -1 && start != ZSelection::NoIndex && start <= unsigned(INT_MAX)) {
            const int s = int(start);
            // A selection without an end counts as its start row alone.
            const int e = end == ZSelection::NoIndex ? s : int(std::min<unsigned>(end, INT_MAX));
            // A start above the view is scrolled to directly. Otherwise the target is the
            // selection's end, limited to one page past the start: with rows 10 to 19 visible, a
            // selection of 30 to 50 gives min(50, 30 + 19 - 10 + 1) = 40, and one of 30 to 33
            // gives 33. The sum is done in qint64, so a start near INT_MAX does not overflow.
            if (s < a)
                ScrollToCell(s, 0);
            else if (s > b || (a < s && s < b))
                ScrollToCell(int(std::min<qint64>(e, qint64(s) + b - a + 1)), 0);
        }
    }
    update();
}

// ---- locking columns to their run ----

void ZDataContentTable::LockSelectedColumnData(bool lock) {
    // Works on the first range alone, as IsSelectedColumnDataLocked does, so the state reported
    // and the change applied refer to the same columns.
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty() || !mBundle)
        return;
    int firstColumn = 0, lastColumn = 0;
    Span(selection.first().mAnchorColumn, selection.first().mEndColumn, GetColumnCount(), firstColumn, lastColumn);
    for (int column = std::max(firstColumn, 0); column <= lastColumn; ++column) {
        unsigned input = 0;
        if (!ColumnInput(column, input))
            continue;
        if (lock)
            mBundle->LockInputDataSetTracking(input);
        else
            mBundle->UnlockInputDataSetTracking(input);
    }
}

bool ZDataContentTable::IsSelectedColumnDataLocked(bool &mixed) const {
    // Set before the early return, so the caller's flag is defined even without a selection.
    mixed = false;
    const QVector<CellRange> selection = GetSelection();
    if (selection.isEmpty() || !mBundle)
        return false;
    int firstColumn = 0, lastColumn = 0;
    Span(selection.first().mAnchorColumn, selection.first().mEndColumn, GetColumnCount(), firstColumn, lastColumn);
    int tracking = 0, fixed = 0;
    for (int column = std::max(firstColumn, 0); column <= lastColumn; ++column) {
        unsigned input = 0;
        if (!ColumnInput(column, input))
            continue;
        if (mBundle->IsInputTrackingDataSets(input))
            ++tracking;
        else
            ++fixed;
    }
    // One tracking and two fixed columns give mixed and a false result; three fixed ones give
    // true. A range without inputs leaves both counts at 0 and gives false for both.
    mixed = tracking > 0 && fixed > 0;
    return tracking == 0 && fixed > 0;
}
