/*
 * Keeps rows, columns and cells in sparse maps and turns them into positions, hit tests and scroll
 * ranges. Sections can be chained: row questions are answered by the section at the end of the
 * mRowLink chain, column questions by the one at the end of the mColumnLink chain. A structural
 * change moves the map entries first, then the count, then drops cached positions, and only then
 * calls the hook and raises the event, so listeners meet a consistent table. Position caches are
 * filled on demand by const getters, so code that changes a height or width must invalidate them.
 */
#include "gui/tables/ZTableSection.h"

#include "gui/tables/ZTableBehaviors.h"
#include "gui/foundation/ZMessageBubble.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;
using ZTableSupport::CellInfo;
using ZTableSupport::CellRange;
using ZTableSupport::ColumnInfo;
using ZTableSupport::RowInfo;

namespace {

// A quotient of positions as a row index; far outside any table answers -1.
int ToRowIndex(double quotient) {
    const double q = std::trunc(quotient);
    // The negated test also catches NaN, for which both comparisons are false. Converting a double
    // outside the int range would be undefined behaviour.
    if (!(q > double(INT_MIN) && q < double(INT_MAX)))
        return -1;
    return int(q);
}

// Moves every key at or past `first` along one axis by `delta`; the -2 keys stay.
template <class T> void ShiftKeys(QHash<Cell, T> &map, bool rows, int first, int delta) {
    // A second map is needed because hash keys can't be changed in place, and because re-inserting
    // into the same map could overwrite an entry still waiting to move: with a delta of 1, row 3
    // would land on row 4. The same code opens a gap with a positive delta and closes one with a
    // negative delta.
    QHash<Cell, T> moved;
    moved.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        Cell key = it.key();
        int &index = rows ? key.mRow : key.mColumn;
        if (index != -2 && index >= first)
            index += delta;
        moved.insert(key, it.value());
    }
    map.swap(moved);
}

}  // namespace

// Columns stretch only when the section doesn't size itself to their width, so mStretchColumns
// starts as the opposite of autoSizeWidth. The row height is computed in the body because it needs
// mTableFont.
ZTableSection::ZTableSection(QGraphicsItem *parent, bool autoSizeHeight, bool autoSizeWidth)
    : QGraphicsWidget(parent)
    , mAutoSizeHeight(autoSizeHeight)
    , mAutoSizeWidth(autoSizeWidth)
    , mStretchColumns(!autoSizeWidth)
    , mTableFont(QStringLiteral("DejaVu Sans"), 8) {
#if defined(__GNUC__) && !defined(__clang__)
    // While this constructor runs the object is a ZTableSection: this resolves to the base's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
    mBaseCellTextFunction = reinterpret_cast<const void *>(this->*(&ZTableSection::GetCellText));
#pragma GCC diagnostic pop
#endif
    ComputeDefaultRowHeight();
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemAcceptsInputMethod, true);
    // An auto-sized direction starts at zero and grows as rows or columns are inserted.
    if (autoSizeHeight)
        resize(size().width(), 0.0);
    if (autoSizeWidth)
        resize(0.0, size().height());
}

// Tears down in a fixed order: behaviours go first because they refer to this section, then
// listeners are told while the maps and links still exist, then the links are dropped and the cell
// objects deleted.
ZTableSection::~ZTableSection() {
    mActiveBehavior = nullptr;
    for (ZTableSupport::IMouseTrackingBehavior *behavior : std::as_const(mBehaviors))
        delete behavior;
    mBehaviors.clear();
    // Handlers run while the members are intact, but virtual calls they make no longer reach a
    // subclass, whose part is already destroyed.
    SectionDestroyed.Raise(this);
    UnsubscribeColumnLink();
    mColumnLink = nullptr;
    UnsubscribeRowLink();
    mRowLink = nullptr;
    // Owned objects are not items: nothing else would delete them. Widgets are child items.
    for (CellInfo &info : mCellMap) {
        if (info.mObject && info.mOwnsObject)
            delete info.mObject;
        info.mObject = nullptr;
    }
    delete mCellMessage.data();  // a top-level item: the scene would keep it
}

// ---- link roots ----

const ZTableSection *ZTableSection::GetColumnRoot() const {
    // A section without a link is its own root. The links must not form a ring, or this walk would
    // not end.
    const ZTableSection *section = this;
    while (section->mColumnLink)
        section = section->mColumnLink;
    return section;
}

// The writable twin, which InsertColumns uses to change the root's columns.
ZTableSection *ZTableSection::GetColumnRoot() {
    ZTableSection *section = this;
    while (section->mColumnLink)
        section = section->mColumnLink;
    return section;
}

// Rows have a chain of their own, so a section may take its rows from one section and its columns
// from another.
const ZTableSection *ZTableSection::GetRowRoot() const {
    const ZTableSection *section = this;
    while (section->mRowLink)
        section = section->mRowLink;
    return section;
}

ZTableSection *ZTableSection::GetRowRoot() {
    ZTableSection *section = this;
    while (section->mRowLink)
        section = section->mRowLink;
    return section;
}

// ---- structure ----

int ZTableSection::GetRowCount() const {
    return GetRowRoot()->mRowCount;
}

int ZTableSection::GetColumnCount() const {
    return GetColumnRoot()->mColumnCount;
}

bool ZTableSection::HasVariableRowHeights() const {
    return GetRowRoot()->mVariableRowHeights;
}

void ZTableSection::AddRows(int count) {
    InsertRows(GetRowCount(), count);
}

// Only the section at the end of the row chain inserts rows; a linked one returns without doing
// anything. InsertColumns differs: it passes the call on to its root.
void ZTableSection::InsertRows(int first, int count) {
    if (mRowLink)
        return;
    if (first < 0 || count <= 0) {
        // A count of zero is a silent no-op; only negative arguments are reported.
        if (first < 0 || count < 0)
            qWarning() << "ZTableSection::InsertRows: ignored" << first << count;
        return;
    }
    // Written as a subtraction because mRowCount + count could itself overflow before being
    // compared.
    if (count > INT_MAX - mRowCount) {
        qWarning() << "ZTableSection::InsertRows: too many rows" << mRowCount << "+" << count;
        return;
    }
    // A position past the end means append: with 5 rows, 9 becomes 5.
    first = std::min(first, mRowCount);
    // Appending moves no existing entry, so the rebuild of the maps is skipped.
    if (first < mRowCount)
        ShiftEntries(true, first, count);
    mRowCount += count;
    InvalidateRowGeometry(first);
    // The hook runs before the event, so a subclass has adapted its own data by the time listeners
    // ask for it.
    OnRowsInserted(first, count);
    RowsInserted.Raise(first, count);
    CheckAutoSizeHeight();
    UpdateScrollBar();
    UpdateCellWidgetGeometries();
}

// A start outside the table is ignored, while a count that runs past the end is cut: with 10 rows,
// first 8 and count 5 remove two.
void ZTableSection::RemoveRows(int first, int count) {
    if (mRowLink || first < 0 || first >= mRowCount || count <= 0)
        return;
    const int n = std::min(count, mRowCount - first);
    // Entries go while the count still includes the removed rows; the count, the cached positions
    // and the notifications follow.
    RemoveRowEntries(first, n);
    mRowCount -= n;
    InvalidateRowGeometry(first);
    OnRowsRemoved(first, n);
    RowsRemoved.Raise(first, n);
    ValidateSelection();
    CheckAutoSizeHeight();
    UpdateScrollBar();
    UpdateCellWidgetGeometries();
}

// Makes room before an insert. The axis map, the cell map and the edited cell have to move by the
// same amount, or sizes, texts and the editor would end up on different rows or columns. Row
// positions are not touched here: InsertRows invalidates them once the count is right.
void ZTableSection::ShiftEntries(bool rows, int first, int delta) {
    if (rows)
        ShiftKeys(mRowMap, true, first, delta);
    else
        ShiftKeys(mColumnMap, false, first, delta);
    InvalidateColumnGeometry();
    ShiftKeys(mCellMap, rows, first, delta);
    // The lengths are indexed by row and column, so a shift makes them stale;
    // EnsureStoredTextLengths builds them again when asked.
    InvalidateStoredTextLengths();
    ShiftEditedCell(rows, first, delta);
}

// Empties the range and then closes the gap. Removing 3 rows from row 2 gives end 5, and the old
// row 5 becomes row 2.
void ZTableSection::RemoveRowEntries(int first, int count) {
    const int end = first + count;
    for (auto it = mRowMap.begin(); it != mRowMap.end();) {
        if (it.key().mRow >= first && it.key().mRow < end)
            it = mRowMap.erase(it);
        else
            ++it;
    }
    for (auto it = mCellMap.begin(); it != mCellMap.end();) {
        if (it.key().mRow >= first && it.key().mRow < end) {
            // Owned widgets and objects are deleted before the entry that holds their pointers is
            // erased.
            DeleteCellContents(it.value());
            it = mCellMap.erase(it);
        } else {
            ++it;
        }
    }
    // Must follow the erasing: a row moved into the gap would otherwise meet an old entry with the
    // same key.
    ShiftKeys(mRowMap, true, end, -count);
    ShiftKeys(mCellMap, true, end, -count);
    InvalidateStoredTextLengths();
    RemoveEditedCell(true, first, count);
}

// The column counterpart of RemoveRowEntries. It also calls OnDelete on each column entry before
// dropping it, and invalidates the column positions itself, where the row version leaves that to
// RemoveRows.
void ZTableSection::RemoveColumnEntries(int first, int count) {
    const int end = first + count;
    for (auto it = mColumnMap.begin(); it != mColumnMap.end();) {
        if (it.key().mColumn >= first && it.key().mColumn < end) {
            it.value().OnDelete();
            it = mColumnMap.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mCellMap.begin(); it != mCellMap.end();) {
        if (it.key().mColumn >= first && it.key().mColumn < end) {
            DeleteCellContents(it.value());
            it = mCellMap.erase(it);
        } else {
            ++it;
        }
    }
    ShiftKeys(mColumnMap, false, end, -count);
    ShiftKeys(mCellMap, false, end, -count);
    InvalidateStoredTextLengths();
    InvalidateColumnGeometry();
    RemoveEditedCell(false, first, count);
}

// Releases the widget and object but leaves the entry and its text to the caller. What the cell
// doesn't own is only forgotten. Since both pointers end up null, a second call does nothing.
void ZTableSection::DeleteCellContents(CellInfo &info) {
    if (info.mWidget) {
        // Counted down only when a widget was there, because UpdateCellWidgetGeometries skips its
        // walk when the count is zero.
        --mWidgetCellCount;
        if (info.mOwnsWidget)
            delete info.mWidget;
    }
    info.mWidget = nullptr;
    if (info.mObject && info.mOwnsObject)
        delete info.mObject;
    info.mObject = nullptr;
}

void ZTableSection::AddColumns(int count) {
    InsertColumns(GetColumnCount(), count);
}

void ZTableSection::InsertColumns(int first, int count) {
    ZTableSection *root = GetColumnRoot();
    if (root != this) {
        // The root does the whole job, so its hook and its event fire, not those of the linked
        // section.
        root->InsertColumns(first, count);
        return;
    }
    if (first < 0 || count <= 0) {
        if (first < 0 || count < 0)
            qWarning() << "ZTableSection::InsertColumns: ignored" << first << count;
        return;
    }
    if (count > INT_MAX - mColumnCount) {
        qWarning() << "ZTableSection::InsertColumns: too many columns" << mColumnCount << "+" << count;
        return;
    }
    first = std::min(first, mColumnCount);
    if (first < mColumnCount)
        ShiftEntries(false, first, count);
    mColumnCount += count;
    // Needed although ShiftEntries invalidates too: an append skips that call, and the cached
    // lefts have to be rebuilt with the new count.
    InvalidateColumnGeometry();
    OnColumnsInserted(first, count);
    ColumnsInserted.Raise(first, count);
    CheckAutoSizeWidth();
    if (!mAutoSizeWidth)
        CheckStretchColumnsToFitWidth(size().width(), size().width());
    UpdateCellWidgetGeometries();
    UpdateScrollBar();
}

double ZTableSection::GetColumnWidth(int column) const {
    const ZTableSection *root = GetColumnRoot();
    if (column < 0 || column >= root->mColumnCount)
        return 0.0;
    // Column entries are keyed with row -2. A column without one has the root's default width, so
    // changing that default reaches only such columns.
    const auto it = root->mColumnMap.constFind(Cell(-2, column));
    return it == root->mColumnMap.cend() ? root->mDefaultColumnWidth : it->mWidth;
}

double ZTableSection::GetRowHeight(int row) const {
    const ZTableSection *root = GetRowRoot();
    if (row < 0 || row >= root->mRowCount)
        return 0.0;
    const auto it = root->mRowMap.constFind(Cell(row, -2));
    // Stored heights are cut to whole units, 17.8 to 17, whereas the default height is returned as
    // it is.
    return it == root->mRowMap.cend() ? root->mDefaultRowHeight : std::trunc(it->mHeight);
}

// ---- row position cache ----

void ZTableSection::InvalidateRowGeometry(int fromRow) {
    // The top of a row depends only on the rows above it, so the top of fromRow itself stays
    // valid: 3 keeps the four tops 0 to 3. The minimum below means a call can shorten a cache but
    // never mark unfilled values as valid.
    const int keep = std::max(fromRow, 0) + 1;
    mRowSumsCount = std::min(mRowSumsCount, keep);
    mRowScanCount = std::min(mRowScanCount, keep);
}

// Extends the running sums just as far as the row asked for. Entry i is the top of row i without
// the table offset, and the entry after the last row is the total height: heights 20, 30 and 20
// give 0, 20, 50, 70. Called on the row root, whose count it uses.
void ZTableSection::EnsureRowSums(int row) const {
    if (row < mRowSumsCount)
        return;
    const size_t size = size_t(mRowCount) + 1;
    // Resizing keeps the leading values, so the part that InvalidateRowGeometry left valid need
    // not be summed again.
    if (mRowSums.size() != size) {
        mRowSums.resize(size);
        mRowHeights.resize(size);
    }
    if (mRowSumsCount == 0) {
        mRowSums[0] = 0.0;
        mRowSumsCount = 1;
    }
    row = std::min(row, mRowCount);
    for (; mRowSumsCount <= row; ++mRowSumsCount) {
        const size_t i = size_t(mRowSumsCount);
        // The height of a row is stored only when the boundary below it is reached, so a caller
        // that reads mRowHeights[row] has to ask for row + 1.
        mRowHeights[i - 1] = GetRowHeight(mRowSumsCount - 1);
        mRowSums[i] = mRowSums[i - 1] + mRowHeights[i - 1];
    }
}

// Unlike the row sums, the column positions are rebuilt as a whole. The extra last entry holds the
// total width, so mColumnCount is a valid argument; the range is not checked.
double ZTableSection::GetColumnLeft(int column) const {
    if (!mColumnCacheValid || mColumnLefts.size() != size_t(mColumnCount) + 1) {
        mColumnLefts.assign(size_t(mColumnCount) + 1, 0.0);
        mColumnWidths.assign(size_t(mColumnCount) + 1, 0.0);
        for (int i = 0; i < mColumnCount; ++i) {
            mColumnWidths[size_t(i)] = GetColumnWidth(i);
            mColumnLefts[size_t(i) + 1] = mColumnLefts[size_t(i)] + mColumnWidths[size_t(i)];
        }
        mColumnCacheValid = true;
    }
    return mColumnLefts[size_t(column)];
}

double ZTableSection::GetCachedColumnWidth(int column) const {
    // Called for its side effect of refreshing mColumnWidths; the result is not needed.
    GetColumnLeft(column);
    return mColumnWidths[size_t(column)];
}

// Fills row boundaries in section coordinates, offset included, until one lies past y or the rows
// run out, and returns how many are valid. With offset -30, rows of 20 and y 0 it needs -30, -10
// and 10, and returns 3 from an empty cache. Entries beyond the returned count must not be read.
int ZTableSection::EnsureRowScanBeyond(double y) const {
    const size_t size = size_t(mRowCount) + 1;
    if (mRowScan.size() != size)
        mRowScan.resize(size);
    // The offset is part of each entry, so a scroll makes them all wrong. Comparing it here spares
    // the scrolling code an invalidate call.
    if (mRowScanCount == 0 || mRowScanOffset != mTableOffset.y()) {
        mRowScanOffset = mTableOffset.y();
        mRowScan[0] = mRowScanOffset;
        mRowScanCount = 1;
    }
    for (; mRowScanCount <= mRowCount && mRowScan[size_t(mRowScanCount) - 1] <= y; ++mRowScanCount)
        mRowScan[size_t(mRowScanCount)] = mRowScan[size_t(mRowScanCount) - 1] + GetRowHeight(mRowScanCount - 1);
    return mRowScanCount;
}

// The row may equal the row count, which gives the bottom of the table; other values outside the
// table are not caught. Offset not included.
double ZTableSection::GetRowTop(int row) const {
    const ZTableSection *root = GetRowRoot();
    if (root->mVariableRowHeights) {
        root->EnsureRowSums(row);
        return root->mRowSums[size_t(row)];
    }
    return row * GetRowHeight(0);
}

// ---- geometry ----

QPointF ZTableSection::GetTableOffset() const {
    // A linked section thus scrolls sideways with its column root and up and down with its row
    // root.
    return QPointF(GetColumnRoot()->mTableOffset.x(), GetRowRoot()->mTableOffset.y());
}

QRectF ZTableSection::GetTableBounds() const {
    const QPointF offset = GetTableOffset();
    const ZTableSection *columns = GetColumnRoot();
    // The left edge one past the last column is the total width.
    const double width = columns->GetColumnLeft(columns->mColumnCount);
    const ZTableSection *root = GetRowRoot();
    double height = root->mRowCount * GetRowHeight(0);
    if (root->mVariableRowHeights) {
        root->EnsureRowSums(root->mRowCount);
        height = root->mRowSums[size_t(root->mRowCount)];
    }
    return QRectF(offset.x(), offset.y(), width, height);
}

QRectF ZTableSection::GetCellBounds(int row, int column) const {
    // Asked for every cell of every paint: the roots are found once.
    const ZTableSection *columns = GetColumnRoot();
    const ZTableSection *rows = GetRowRoot();
    if (row < 0 || column < 0 || row >= rows->mRowCount || column >= columns->mColumnCount)
        return QRectF();
    double top = 0.0, height = 0.0;
    if (rows->mVariableRowHeights) {
        // Asks for row + 1 because the height of a row is cached together with the boundary below
        // it.
        rows->EnsureRowSums(row + 1);
        top = rows->mRowSums[size_t(row)];
        height = rows->mRowHeights[size_t(row)];
    } else {
        top = row * GetRowHeight(0);
        height = GetRowHeight(row);
    }
    // Must come before mColumnWidths is read below, since this call is what brings that array up
    // to date.
    const double left = columns->GetColumnLeft(column);
    return QRectF(columns->mTableOffset.x() + left, rows->mTableOffset.y() + top, columns->mColumnWidths[size_t(column)],
                  height);
}

QRectF ZTableSection::GetColumnBounds(int column) const {
    if (column < 0 || column >= GetColumnCount())
        return QRectF();
    const QRectF table = GetTableBounds();
    const ZTableSection *columns = GetColumnRoot();
    return QRectF(table.x() + columns->GetColumnLeft(column), table.y(), columns->GetCachedColumnWidth(column),
                  table.height());
}

Cell ZTableSection::FindCellHitBy(const QPointF &point) const {
    Cell cell;
    const QPointF offset = GetTableOffset();
    const ZTableSection *root = GetRowRoot();
    if (root->mVariableRowHeights) {
        const int count = root->EnsureRowScanBeyond(point.y());
        const double *tops = root->mRowScan.data();
        // The last row whose top is at or above the point; it holds the point unless past the end.
        const long index = long(std::upper_bound(tops, tops + count, point.y()) - tops) - 1;
        // With boundaries 0, 20 and 50, a point at 20 belongs to row 1, so a shared edge goes to
        // the lower row. A point above the table gives -1 and one at 60 gives 2, the row count;
        // both leave the row unset.
        if (index >= 0 && index < long(root->mRowCount))
            cell.mRow = int(index);
    } else {
        // Without rows, or with a row 0 of no height, no quotient exists.
        const double height = GetRowHeight(0);
        if (height > 0.0)
            cell.mRow = ToRowIndex((point.y() - offset.y()) / height);
    }
    double left = offset.x();
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column) {
        const double width = GetColumnWidth(column);
        // The right side is excluded, so a point on a shared edge belongs to the right-hand column
        // and a column of no width is never hit.
        if (left <= point.x() && point.x() < left + width) {
            cell.mColumn = column;
            break;
        }
        left += width;
    }
    return cell;
}

bool ZTableSection::IsOverColumnEdge(const QPointF &point, int &edge) const {
    double x = GetTableOffset().x();
    const int columns = GetColumnCount();
    // There is one edge more than columns: edge i is the left side of column i, and the last one
    // is the right side of the table. With two columns of 50 and no offset, x 51 gives edge 1.
    // Where narrow columns put two edges in reach, the left one wins. `edge` is written only on a
    // hit.
    for (int i = 0; i <= columns; ++i) {
        if (i > 0)
            x += GetColumnWidth(i - 1);
        if (x - 2.0 <= point.x() && point.x() <= x + 2.0) {
            edge = i;
            return true;
        }
    }
    return false;
}

bool ZTableSection::IsOverRowEdge(const QPointF &point, int &edge, int tolerance) const {
    const ZTableSection *root = GetRowRoot();
    const int rows = root->mRowCount;
    if (root->mVariableRowHeights) {
        // Scans past the lower end of the tolerance so that a boundary within reach is sure to be
        // in the cache.
        const int count = root->EnsureRowScanBeyond(point.y() + tolerance);
        const double *tops = root->mRowScan.data();
        // The first boundary not above the tolerance band is a hit if it isn't below the band
        // either. With boundaries 0, 20, 50, a point at 22 and a tolerance of 3, the band is 19 to
        // 25 and edge 1 is found.
        const double *it = std::lower_bound(tops, tops + count, point.y() - tolerance);
        if (it != tops + count && *it <= point.y() + tolerance) {
            edge = int(it - tops);
            return true;
        }
        return false;
    }
    // Uniform rows: the boundaries are summed from the top until they pass the point.
    const double height = GetRowHeight(0);
    double y = root->mTableOffset.y();
    for (int i = 0; i <= rows; ++i) {
        if (i > 0)
            y += height;
        if (y - tolerance <= point.y() && point.y() <= y + tolerance) {
            edge = i;
            return true;
        }
        if (y - tolerance > point.y())
            break;
    }
    return false;
}

// True only when the whole cell fits. A cell outside the table has an empty rectangle at the
// origin and passes, which makes ScrollToCell leave the bar alone.
bool ZTableSection::IsCellVisible(int row, int column) const {
    const QRectF cell = GetCellBounds(row, column);
    return cell.y() >= 0.0 && cell.y() + cell.height() <= size().height() && cell.x() >= 0.0 &&
           cell.x() + cell.width() <= size().width();
}

int ZTableSection::GetFirstVisibleRow(bool partial) const {
    const ZTableSection *root = GetRowRoot();
    const int rows = root->mRowCount;
    const double y0 = root->mTableOffset.y();
    if (root->mVariableRowHeights) {
        const int count = root->EnsureRowScanBeyond(0.0);
        const double *tops = root->mRowScan.data();
        if (partial) {
            // Starts at the second boundary to look for the first row bottom at or below the top
            // edge. With boundaries -30, -10 and 10 that is index 2, so row 1 is the one cut by
            // the edge.
            const double *it = std::lower_bound(tops + 1, tops + count, 0.0);
            return it == tops + count ? 0 : int(it - tops) - 1;
        }
        // The last boundary is the bottom of the table and not the top of a row, so it is left out
        // of the search for a row that starts in view.
        const double *end = tops + std::min(count, rows);
        const double *it = std::lower_bound(tops, end, 0.0);
        if (it != end && *it <= root->size().height())
            return int(it - tops);
        return 0;
    }
    const double height = GetRowHeight(0);
    if (rows == 0 || height <= 0.0)
        return 0;
    const int n = std::max(ToRowIndex(-y0 / height), 0);
    if (partial)
        return n;
    // With offset -30 and rows of 20, n is 1: row 1 is partly hidden and the first whole row is 2.
    // At offset -40, n is 2 and row 2 starts exactly at the edge, so it counts as whole.
    return -y0 > n * height ? n + 1 : n;
}

int ZTableSection::GetLastVisibleRow(bool partial) const {
    // The whole question goes to the link, because the answer depends on that section's own height
    // and not on this one's.
    if (mRowLink)
        return mRowLink->GetLastVisibleRow(partial);
    const int rows = mRowCount;
    const double h = size().height();
    const double y0 = mTableOffset.y();
    int last = 0;
    if (mVariableRowHeights) {
        const int count = EnsureRowScanBeyond(h);
        const double *tops = mRowScan.data();
        const double *it = std::upper_bound(tops + 1, tops + count, h);
        if (it == tops + count) {
            last = rows - 1;
        } else {
            // This row crosses the bottom edge. With height 45 and boundaries 0, 20, 40, 60 it is
            // row 2: the answer is 2 when partial rows count and 1 otherwise.
            const int row = int(it - tops) - 1;
            last = std::max(row - 1, 0) + (partial ? 1 : 0);
        }
    } else {
        const double height = GetRowHeight(0);
        if (rows > 0 && height > 0.0) {
            const int n = std::max(ToRowIndex((h - y0) / height), 0);
            // With height 110, no offset and rows of 20, n is 5: row 5 is cut by the edge and row
            // 4 is the last whole one.
            last = partial ? n : (h - y0 >= n * height ? n - 1 : n);
        }
    }
    // An empty table gives -1, which makes GetVisibleRowCount come out as 0.
    return std::min(last, rows - 1);
}

int ZTableSection::GetVisibleRowCount() const {
    return GetLastVisibleRow(false) - GetFirstVisibleRow(false) + 1;
}

// ---- scrolling ----

void ZTableSection::SetVerticalScrollBar(QScrollBar *bar) {
    mScrollBar = bar;
    UpdateScrollBar();
}

void ZTableSection::UpdateScrollBar() {
    if (!mScrollBar)
        return;
    // The largest of the three, so that the focus row and the rows now in view stay within reach
    // of the bar even when GetScrollRowCount is smaller.
    const int total = std::max({GetScrollRowCount(), mFocusRow + 1, GetLastVisibleRow(false) + 1});
    const int page = GetVisibleRowCount();
    // With 100 rows and a page of 10 the maximum is 90, where row 99 is the last one shown.
    int maximum = total - page;
    if (total == 1 && page == 0)
        maximum = mScrollBar->isVisible() ? 0 : 1;
    mScrollBar->setRange(0, maximum);
    mScrollBar->setPageStep(page);
    mScrollBar->setSingleStep(1);
    // The scroll position counts downwards from zero as the table scrolls towards its end, so
    // three rows down is -3 here and 3 on the bar.
    mScrollBar->setValue(int(-mRowScrollPosition));
}

void ZTableSection::ScrollBy(int columns, int rows, bool flag) {
    Q_UNUSED(columns)
    Q_UNUSED(flag)
    const int count = GetRowCount();
    // The clamp below widens to qint64 before negating because the negative of INT_MIN doesn't fit
    // an int.
    const int first = GetFirstVisibleRow(false);
    // Only rows that exist scroll past, so the offset and the scroll position stay in step.
    if (rows > 0)
        rows = std::min(rows, first);
    else if (rows < 0)
        rows = -std::min(-qint64(rows), qint64(std::max(count - 1 - first, 0)));
    // The shift is the sum of the heights of the rows passed, since these may differ. With row 5
    // first, a count of 2 adds the heights of rows 4 and 3, and -2 subtracts those of rows 5 and
    // 6.
    double dy = 0.0;
    if (rows > 0) {
        for (int row = first - 1; row >= first - rows; --row)
            dy += GetRowHeight(row);
    } else if (rows < 0) {
        for (int row = first; row < first - rows; ++row)
            dy -= GetRowHeight(row);
    }
    if (rows == 0)
        return;
    // Position and offset have to change together: the bar reads the first, while hit tests and
    // cell bounds read the second.
    mRowScrollPosition += rows;
    mTableOffset.setY(mTableOffset.y() + dy);
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::ScrollToCell(int row, int column) {
    if (!mScrollBar || IsCellVisible(row, column))
        return;
    int target = row;
    // A row further down is brought to the bottom of the view instead of the top. With rows 10 to
    // 19 in view, row 25 gives 25 + 10 - 19 = 16, which shows 16 to 25 when the rows are equally
    // high.
    if (row >= mScrollBar->value())
        target = row + GetFirstVisibleRow(false) - GetLastVisibleRow(false);
    mScrollBar->setValue(target);
}

// ---- cell store ----

void ZTableSection::SetCellText(int row, int column, const QString &text) {
    mCellMap[Cell(row, column)].mText = text;
    // Keeps the length cache in step with the new text, which saves rebuilding it after each edit.
    NoteStoredTextLength(row, column, text.size());
    // For a cell outside the table the bounds are a null rectangle, which Qt takes as a request to
    // repaint the whole item.
    update(GetCellBounds(row, column));
    if (GetCellAttributes(row, column).IsNumeric())
        UpdateColumnDecimalPointLocation(column);
}

QString ZTableSection::GetCellText(int row, int column) const {
    // Looks up without operator[], so asking for the text of an empty cell doesn't create an
    // entry.
    const auto it = mCellMap.constFind(Cell(row, column));
    return it == mCellMap.cend() ? QString() : it->mText;
}

QString ZTableSection::GetCellEditText(int row, int column) const {
    return GetCellText(row, column);
}

void ZTableSection::DeleteCellContent(int row, int column) {
    const auto it = mCellMap.find(Cell(row, column));
    if (it == mCellMap.end())
        return;
    // Takes away widget, object and text but keeps the entry in the map.
    DeleteCellContents(it.value());
    it->mText.clear();
    NoteStoredTextLength(row, column, 0);
    update(GetCellBounds(row, column));
    CheckAdjustRowHeightsToContent();
}

bool ZTableSection::ShowsStoredCellTexts() const {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
    // Finds the function that a virtual call on this object would reach. If it is the one recorded
    // in the constructor, no subclass has replaced GetCellText, and the stored texts are the ones
    // shown. Other compilers can't tell and answer false.
    const void *function = reinterpret_cast<const void *>(this->*(&ZTableSection::GetCellText));
#pragma GCC diagnostic pop
    return mBaseCellTextFunction && function == mBaseCellTextFunction;
#else
    return false;
#endif
}

void ZTableSection::NoteStoredTextLength(int row, int column, int length) {
    // While the cache is invalid there is nothing to keep in step: EnsureStoredTextLengths will
    // read the texts from mCellMap. Rows from kMaxDecimalPointRows on are not tracked.
    if (!mTextLengthsValid || row < 0 || row >= kMaxDecimalPointRows || column < 0)
        return;
    std::vector<int> &lengths = mStoredTextLengths[column];
    if (size_t(row) >= lengths.size()) {
        // A row past the end of the vector already counts as empty, so a zero needs no room.
        if (length == 0)
            return;
        lengths.resize(size_t(row) + 1, 0);
    }
    lengths[size_t(row)] = length;
}

void ZTableSection::EnsureStoredTextLengths() const {
    if (mTextLengthsValid)
        return;
    mStoredTextLengths.clear();
    // The hash gives cells in no fixed order, so each vector grows to the highest row met so far
    // and the gaps are filled with zero.
    for (auto it = mCellMap.cbegin(); it != mCellMap.cend(); ++it) {
        const Cell &cell = it.key();
        if (it->mText.isEmpty() || cell.mRow < 0 || cell.mRow >= kMaxDecimalPointRows || cell.mColumn < 0)
            continue;
        std::vector<int> &lengths = mStoredTextLengths[cell.mColumn];
        if (size_t(cell.mRow) >= lengths.size())
            lengths.resize(size_t(cell.mRow) + 1, 0);
        lengths[size_t(cell.mRow)] = it->mText.size();
    }
    mTextLengthsValid = true;
}

int ZTableSection::GetScrollRowCount() const {
    return GetRowCount();
}

void ZTableSection::SetCellWidget(int row, int column, QGraphicsWidget *widget, bool owns) {
    if (!widget)
        return;
    // As a child item the widget is deleted along with the section whatever `owns` says. It also
    // has to be a child before it is placed, as its geometry is relative to the parent.
    widget->setParentItem(this);
    CellInfo &info = mCellMap[Cell(row, column)];
    // Replacing a widget leaves the number of widget cells unchanged.
    if (!info.mWidget)
        ++mWidgetCellCount;
    info.mWidget = widget;
    info.mOwnsWidget = owns;
    UpdateCellWidgetGeometry(row, column);
}

QGraphicsWidget *ZTableSection::GetCellWidget(int row, int column) const {
    const auto it = mCellMap.constFind(Cell(row, column));
    return it == mCellMap.cend() ? nullptr : it->mWidget;
}

void ZTableSection::SetOwnsCellWidget(int row, int column, bool owns) {
    mCellMap[Cell(row, column)].mOwnsWidget = owns;
}

void ZTableSection::SetCellObject(int row, int column, QObject *object, bool owns) {
    // Null doesn't clear the cell; RemoveCellObject does that.
    if (!object)
        return;
    CellInfo &info = mCellMap[Cell(row, column)];
    info.mObject = object;
    info.mOwnsObject = owns;
}

QObject *ZTableSection::GetCellObject(int row, int column) const {
    const auto it = mCellMap.constFind(Cell(row, column));
    return it == mCellMap.cend() ? nullptr : it->mObject;
}

void ZTableSection::SetOwnsCellObject(int row, int column, bool owns) {
    mCellMap[Cell(row, column)].mOwnsObject = owns;
}

void ZTableSection::RemoveCellObject(int row, int column) {
    const auto it = mCellMap.find(Cell(row, column));
    if (it == mCellMap.end())
        return;
    if (it->mObject && it->mOwnsObject)
        delete it->mObject;
    it->mObject = nullptr;
    it->mOwnsObject = false;
}

void ZTableSection::UpdateCellWidgetGeometry(int row, int column) {
    QGraphicsWidget *widget = GetCellWidget(row, column);
    if (!widget)
        return;
    const QRectF cell = GetCellBounds(row, column);
    const QSizeF size = widget->size();
    // Centres the widget at its own size: a 40 by 10 widget in a 100 by 20 cell sits 30 from the
    // left and 5 from the top.
    widget->setGeometry(QRectF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2,
                               size.width(), size.height()));
}

void ZTableSection::UpdateCellWidgetGeometries() {
    // Comes before the early return because the editor isn't counted in mWidgetCellCount.
    PlaceCellEditor();
    // Runs on every scroll and resize: a table of texts has no widgets to walk for.
    if (mWidgetCellCount == 0)
        return;
    for (auto it = mCellMap.cbegin(); it != mCellMap.cend(); ++it)
        if (it->mWidget)
            UpdateCellWidgetGeometry(it.key().mRow, it.key().mColumn);
}

void ZTableSection::SetColumnAttributes(int column, const CellAttributes &attributes) {
    mColumnMap[Cell(-2, column)].mAttributes = attributes;
}

CellAttributes ZTableSection::GetColumnAttributes(int column) const {
    const auto it = mColumnMap.constFind(Cell(-2, column));
    return it == mColumnMap.cend() ? CellAttributes() : it->mAttributes;
}

// In a plain section the row makes no difference: a cell has the attributes of its column.
CellAttributes ZTableSection::GetCellAttributes(int row, int column) const {
    Q_UNUSED(row)
    return GetColumnAttributes(column);
}

void ZTableSection::ClearCustomRowData() {
    // With the flag off, positions come from multiplying one height, which holds only once the
    // individual heights are gone too.
    mVariableRowHeights = false;
    mRowMap.clear();
    InvalidateRowGeometry();
}

void ZTableSection::ComputeDefaultRowHeight() {
    mDefaultRowHeight = QFontMetricsF(mTableFont).boundingRect(QStringLiteral("Mj")).height() + 10.0;
}

void ZTableSection::SetDefaultRowHeight(double height) {
    mDefaultRowHeight = height;
    InvalidateRowGeometry();
    update();
}

// The default height comes first because the steps after it build on it. The hook runs last, when
// the sizes and the open editor already follow the new font.
void ZTableSection::SetTableFont(const QFont &font) {
    mTableFont = font;
    ComputeDefaultRowHeight();
    InvalidateRowGeometry();
    CheckAdjustRowHeightsToContent();
    CheckAutoSizeHeight();
    CheckAutoSizeWidth();
    if (mCellEditor)
        mCellEditor->setFont(mTableFont);
    OnTableFontChanged();
}

// ---- hooks with nothing to do in a plain section ----

void ZTableSection::OnRowsInserted(int, int) {}
void ZTableSection::OnRowsRemoved(int, int) {}
void ZTableSection::OnRowResized(int, int, bool) {}
void ZTableSection::OnColumnsInserted(int, int) {}
void ZTableSection::OnColumnResized(int, double, bool) {}
void ZTableSection::OnColumnsAboutToBeRemoved(int, int) {}
void ZTableSection::OnColumnsRemoved(int, int) {}
void ZTableSection::OnLinkColumnsToSection(ZTableSection *) {}
void ZTableSection::OnLinkRowsToSection(ZTableSection *) {}
void ZTableSection::OnTableFontChanged() {}
void ZTableSection::OnSelectionChanged() {}
void ZTableSection::OnLinkColumnsAboutToBeRemoved(int, int) {}

double ZTableSection::GetColumnMinimumWidth(int) const {
    return 5.0;
}

void ZTableSection::SetRowMinimumHeight(int height) {
    // A negative minimum would let rows overlap.
    mRowMinimumHeight = std::max(height, 0);
}

double ZTableSection::GetRowMinimumHeight(int) const {
    return mRowMinimumHeight;
}

// ---- behaviour factories ----

std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> ZTableSection::CreateColumnResizeBehavior() {
    return std::make_unique<ZTableSupport::ColumnResizeBehavior>(*this, QStringLiteral("@@Column Resize@@"));
}

std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> ZTableSection::CreateRowResizeBehavior() {
    return std::make_unique<ZTableSupport::RowResizeBehavior>(*this, QStringLiteral("@@Row Resize@@"));
}

std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> ZTableSection::CreateColumnMoveBehavior() {
    return std::make_unique<ZTableSupport::ColumnMoveBehavior>(*this);
}

// The list holds raw pointers, so release() hands ownership to the section, whose destructor
// deletes them. Behaviours are consulted in list order, so one appended here comes after those
// already present.
void ZTableSection::AppendBehavior(std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> behavior) {
    if (behavior)
        mBehaviors.append(behavior.release());
}

void ZTableSection::InsertBehavior(int index, std::unique_ptr<ZTableSupport::IMouseTrackingBehavior> behavior) {
    // The index is clamped instead of refused: with three behaviours, 9 appends and -1 puts the
    // new one first.
    if (behavior)
        mBehaviors.insert(std::clamp(index, 0, int(mBehaviors.size())), behavior.release());
}
