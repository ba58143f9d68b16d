/*
 * Works out which cells a selection covers, where columns land when a block is moved, and how a
 * dragged block travels as mime data. Ranges may run backwards, so the span methods sort the
 * corners first and the containment tests and cell lists build on them. Saving and loading a drag
 * share one format name and byte layout and must change together.
 */
#include "gui/tables/ZTableSupport.h"

#include "data/bundles/IDataBundlenD.h"

#include <QDataStream>
#include <QMimeData>

#include <algorithm>

namespace ZTableSupport {

void CellRange::GetRowSpan(int &first, int &last) const {
    first = std::min(mAnchorRow, mEndRow);
    last = std::max(mAnchorRow, mEndRow);
}

void CellRange::GetColumnSpan(int &first, int &last) const {
    first = std::min(mAnchorColumn, mEndColumn);
    last = std::max(mAnchorColumn, mEndColumn);
}

bool CellRange::ContainsRow(int row) const {
    // Tested before the span is taken, because there -2 would count as an ordinary row number.
    if (mAnchorRow == -2 || mEndRow == -2)
        return true;
    int first = 0, last = 0;
    GetRowSpan(first, last);
    return first <= row && row <= last;
}

bool CellRange::ContainsColumn(int column) const {
    if (mAnchorColumn == -2 || mEndColumn == -2)
        return true;
    int first = 0, last = 0;
    GetColumnSpan(first, last);
    return first <= column && column <= last;
}

bool CellRange::ContainsCell(const Cell &cell) const {
    if (mAnchorRow != -2 && mEndRow != -2 && !ContainsRow(cell.mRow))
        return false;
    return ContainsColumn(cell.mColumn);
}

QList<Cell> CellRange::GetCells() const {
    int firstRow = 0, lastRow = 0;
    GetRowSpan(firstRow, lastRow);
    return GetCellsInRowRange(firstRow, lastRow);
}

QList<Cell> CellRange::GetCellsInRowRange(int first, int last) const {
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    GetRowSpan(firstRow, lastRow);
    GetColumnSpan(firstColumn, lastColumn);
    // Intersects the two row ranges: rows 8 to 2 limited to 4..20 give 4..8.
    firstRow = std::max(firstRow, first);
    lastRow = std::min(lastRow, last);
    QList<Cell> cells;
    if (firstRow > lastRow)
        return cells;
    // 64-bit counters: a range ending at INT_MAX must not wrap.
    for (qint64 column = firstColumn; column <= lastColumn; ++column)
        for (qint64 row = firstRow; row <= lastRow; ++row)
            cells.append(Cell(int(row), int(column)));
    return cells;
}

void TableDataInput::CacheDataToken() {
    ZData::IDataBundlenD *bundle = mBundle ? mBundle : mSingleBundle;
    // Without a bundle the earlier token stays.
    if (bundle)
        mCachedToken = bundle->GetDataTokenForInput(mInputIndex);
}

int ColumnMoveInfo::MapColumn(int x) const {
    const int a = mFirst, b = mLast, c = mInsertion;
    if (x == -2 || a < 0 || b < a)
        return x;
    // Move to the right: block 1..2 in front of 5 sends 1 to 3 and 2 to 4, while 3 and 4 close up
    // to 1 and 2.
    if (a < c) {
        // An insertion column inside the block would land two columns on one key.
        if (c <= b || x < a || x >= c)
            return x;
        if (x > b)
            return x - (b - a + 1);
        return x + (c - b - 1);
    }
    // Move to the left: block 3..4 in front of 1 sends 3 to 1 and 4 to 2, while 1 and 2 make room
    // at 3 and 4.
    if (x < c || x > b)
        return x;
    if (x < a)
        return x + (b - a + 1);
    return x + (c - a);
}

const QString ColumnDragInfo::sMimeTypeName;

void ColumnDragInfo::SaveAsMimeData(QMimeData &mime) const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Two qint32 values make the 8 bytes that loading insists on.
    stream << mFirst << mLast;
    mime.setData(sMimeTypeName, bytes);
}

bool ColumnDragInfo::LoadFromMimeData(const QMimeData &mime) {
    const QByteArray bytes = mime.data(sMimeTypeName);
    if (bytes.isEmpty())
        return false;
    // Exactly two integers: anything else was not written by a table.
    if (bytes.size() != 8)
        return false;
    QDataStream stream(bytes);
    qint32 first = 0, last = 0;
    stream >> first >> last;
    if (stream.status() != QDataStream::Ok)
        return false;
    mFirst = first;
    mLast = last;
    return true;
}

}  // namespace ZTableSupport
