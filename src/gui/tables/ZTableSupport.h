#pragma once

#include "base/locale/ZNumberFormatter.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStringValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

class QCursor;
class QGraphicsSceneMouseEvent;
class QGraphicsWidget;
class QMimeData;
class QObject;
namespace ZData { class IDataBundlenD; }

// The small values that table sections pass around, and the interface of their mouse behaviours.
namespace ZTableSupport {

// A cell address. -1 in a member means no row or column (a point outside the grid); a row of -2
// means the whole column and keys per-column records, a column of -2 per-row records.
struct Cell {
    Cell() = default;  // (-1, -1): no cell
    Cell(int row, int column) : mRow(row), mColumn(column) {}
    bool IsValid() const { return mRow >= 0 && mColumn >= 0; }
    friend bool operator==(const Cell &a, const Cell &b) { return a.mRow == b.mRow && a.mColumn == b.mColumn; }
    friend bool operator!=(const Cell &a, const Cell &b) { return !(a == b); }

    int mRow = -1;
    int mColumn = -1;
};

// Row times 500 plus column, in unsigned arithmetic: cells far apart may share a bucket.
inline uint qHash(const Cell &cell, uint seed = 0) {
    return (static_cast<uint>(cell.mRow) * 500u + static_cast<uint>(cell.mColumn)) ^ seed;
}

// A rectangle of cells from the anchor (where a selection started) to the end (where it was
// extended to); either corner may be the larger. -2 in a row member means all rows, in a column
// member all columns.
struct CellRange {
    CellRange() = default;
    CellRange(int anchorRow, int anchorColumn, int endRow, int endColumn)
        : mAnchorRow(anchorRow), mAnchorColumn(anchorColumn), mEndRow(endRow), mEndColumn(endColumn) {}

    void GetRowSpan(int &first, int &last) const;
    void GetColumnSpan(int &first, int &last) const;
    bool ContainsRow(int row) const;
    bool ContainsColumn(int column) const;
    bool ContainsCell(const Cell &cell) const;
    // Column by column from the smallest column, and within a column from the smallest row.
    QList<Cell> GetCells() const;
    // The same order, rows limited to first..last.
    QList<Cell> GetCellsInRowRange(int first, int last) const;

    friend bool operator==(const CellRange &a, const CellRange &b) {
        return a.mAnchorRow == b.mAnchorRow && a.mAnchorColumn == b.mAnchorColumn && a.mEndRow == b.mEndRow &&
               a.mEndColumn == b.mEndColumn;
    }
    friend bool operator!=(const CellRange &a, const CellRange &b) { return !(a == b); }

    int mAnchorRow = -1;
    int mAnchorColumn = -1;
    int mEndRow = -1;
    int mEndColumn = -1;
};

// How a column's texts are placed (the kind word of CellAttributes).
namespace TableAlignment {
enum Enum : int {
    Default = 0,       // the alignment word; on the decimal point in numeric columns
    LeftTop = 1,
    Centered = 2,
    RightTop = 3,
    DecimalPoint = 4,
};
}  // namespace TableAlignment

// How a cell is drawn: Qt alignment flags (a new column is centred both ways), a kind word read
// by the content table, and four flags: editable, numeric (aligned on the decimal point), text
// (wrapped, editor grows) and one more for the content table.
struct CellAttributes {
    bool IsEditable() const { return mFlags[0]; }
    bool IsNumeric() const { return mFlags[1]; }
    bool IsText() const { return mFlags[2]; }
    void SetEditable(bool on) { mFlags[0] = on; }
    void SetNumeric(bool on) { mFlags[1] = on; }
    void SetText(bool on) { mFlags[2] = on; }

    friend bool operator==(const CellAttributes &a, const CellAttributes &b) {
        return a.mAlignment == b.mAlignment && a.mKind == b.mKind && a.mFlags[0] == b.mFlags[0] &&
               a.mFlags[1] == b.mFlags[1] && a.mFlags[2] == b.mFlags[2] && a.mFlags[3] == b.mFlags[3];
    }

    qint32 mAlignment = 0x84;  // Qt::AlignHCenter | Qt::AlignVCenter
    qint32 mKind = 0;
    bool mFlags[4] = {false, false, false, false};
};

// What a column shows: one input of a data bundle. The bundles are not owned.
struct TableDataInput {
    // Asks the n-D bundle, else the single bundle, for the input's token; nothing without either.
    void CacheDataToken();
    bool HasBundle() const { return mBundle != nullptr || mSingleBundle != nullptr; }

    ZData::IDataBundlenD *mBundle = nullptr;
    ZData::IDataBundlenD *mSingleBundle = nullptr;
    quint32 mInputIndex = static_cast<quint32>(-1);
    ZDataToken mCachedToken = ZDataToken::EMPTY_TOKEN;
    ZDataToken mSecondToken = ZDataToken::EMPTY_TOKEN;
};

// A section's record of one column, kept in the section's column map under (-2, column).
struct ColumnInfo {
    void OnDelete() {}  // a column record holds nothing that needs releasing

    double mWidth = 50.0;
    bool mUserResized = false;
    // From the column's left edge; -1 when no position was found.
    double mDecimalPoint = 0.0;
    TableDataInput mInput;
    CellAttributes mAttributes;
};

// A section's record of one row, kept under (row, -2).
struct RowInfo {
    double mHeight = 25.0;
    bool mUserResized = false;
    TableDataInput mInput;  // not used by the section
};

// A section's record of one cell. The widget and object are deleted with the cell when owned.
struct CellInfo {
    QGraphicsWidget *mWidget = nullptr;
    QString mText;
    TableDataInput mInput;
    QObject *mObject = nullptr;
    bool mOwnsWidget = true;
    bool mOwnsObject = true;
    ZStringValue mValue;
};

template <class T> using CellDataMap = QHash<Cell, T>;

// A column's number format; the flag belongs to the content table.
struct DataNumberFormat {
    ZNumberFormatter mFormatter;
    bool mFlag = false;
};

// A block of columns first..last (inclusive) moved in front of the insertion column, counted
// before the move.
struct ColumnMoveInfo {
    ColumnMoveInfo() = default;
    ColumnMoveInfo(int first, int last, int insertion) : mFirst(first), mLast(last), mInsertion(insertion) {}

    // Where a record keyed by column x lands; -2 and columns outside the move stay.
    int MapColumn(int x) const;

    qint32 mFirst = -1;
    qint32 mLast = -1;
    qint32 mInsertion = -1;
};

// The block of columns a column drag carries, as two big-endian 32-bit integers.
struct ColumnDragInfo {
    ColumnDragInfo() = default;
    ColumnDragInfo(int first, int last) : mFirst(first), mLast(last) {}

    static const QString sMimeTypeName;  // empty: the format only tables use

    void SaveAsMimeData(QMimeData &mime) const;
    // False, keeping the values, when the format is absent or its bytes are not two integers.
    bool LoadFromMimeData(const QMimeData &mime);

    qint32 mFirst = -1;
    qint32 mLast = -1;
};

// One column's saved state, taken before the column goes and handed back when it returns.
// Sections derive their own.
struct ColumnMemento {
    ColumnMemento(int column, const ColumnInfo &info) : mColumn(column), mInfo(info) {}
    virtual ~ColumnMemento() = default;

    int mColumn;
    ColumnInfo mInfo;
};

// A small object a section owns and consults to turn presses, drags and hovering into
// selections, resizes and column drags. The point is in section coordinates.
class IMouseTrackingBehavior {
public:
    virtual ~IMouseTrackingBehavior() = default;
    virtual bool IsOverTrackingHotSpot(const QPointF &point) const = 0;
    virtual QCursor GetCursor() const = 0;
    virtual void OnMousePressEvent(QGraphicsSceneMouseEvent *event) = 0;
    virtual void OnMouseReleaseEvent(QGraphicsSceneMouseEvent *event) = 0;
    virtual void OnMouseMoveEvent(QGraphicsSceneMouseEvent *event) = 0;
};

}  // namespace ZTableSupport
