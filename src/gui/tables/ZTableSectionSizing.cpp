// Section links, column and row sizing, column inputs and mementos of ZTableSection.
#include "gui/tables/ZTableSection.h"

#include "gui/tables/ZTableBehaviors.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZLocaleSettings.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsSceneResizeEvent>

#include <algorithm>
#include <cmath>

using ZTableSupport::Cell;
using ZTableSupport::CellInfo;
using ZTableSupport::ColumnInfo;
using ZTableSupport::ColumnMoveInfo;

namespace {

// Characters of a cell text that measuring looks at: more than any cell can show.
constexpr int kMaxMeasuredLength = 8192;

using CountDelegate = ZTwoArgDelegate<ZTableSection, ZTableSection, int, int>;
using IndexDelegate = ZOneArgDelegate<ZTableSection, ZTableSection, int>;
using SectionDelegate = ZOneArgDelegate<ZTableSection, ZTableSection, ZTableSection &>;
using DestroyedDelegate = ZOneArgDelegate<ZTableSection, ZTableSection, ZTableSection *>;
using MovedDelegate = ZOneArgDelegate<ZTableSection, ZTableSection, const ColumnMoveInfo &>;

// Rebuilds the hash under new keys instead of editing it in place. During a move the new key of
// one column is the old key of another, so an in-place change could overwrite an entry not yet
// moved. The row part of the key is kept.
template <class T> void MoveColumnKeys(QHash<Cell, T> &map, const ColumnMoveInfo &info) {
    QHash<Cell, T> moved;
    moved.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        moved.insert(Cell(it.key().mRow, info.MapColumn(it.key().mColumn)), it.value());
    map.swap(moved);
}

}  // namespace

// ---- links ----

bool ZTableSection::WouldLinkCycle(const ZTableSection *section, bool columns) const {
    // Follows the chain of leaders upward from the proposed one. A null section skips the loop and
    // returns false, so unlinking is allowed. The walk ends because both link methods refuse a
    // link that would close a loop.
    for (const ZTableSection *s = section; s; s = columns ? s->mColumnLink : s->mRowLink)
        if (s == this)
            return true;
    return false;
}

// Undoes the subscriptions made in LinkColumnsToSection, so an event added there needs its removal
// here. It leaves mColumnLink set; the caller must overwrite it afterwards.
void ZTableSection::UnsubscribeColumnLink() {
    ZTableSection *link = mColumnLink;
    if (!link)
        return;
    link->ColumnsInserted.RemoveDelegate(CountDelegate(this, &ZTableSection::OnLinkColumnsInserted));
    link->ColumnsRemoved.RemoveDelegate(CountDelegate(this, &ZTableSection::OnLinkColumnsRemoved));
    link->ColumnsAboutToBeRemoved.RemoveDelegate(CountDelegate(this, &ZTableSection::OnLinkColumnsAboutToBeRemoved));
    link->ColumnSizeChanged.RemoveDelegate(IndexDelegate(this, &ZTableSection::OnLinkColumnSizeChanged));
    link->ColumnsMoved.RemoveDelegate(MovedDelegate(this, &ZTableSection::OnLinkColumnsMoved));
    // The row link may be the same section and still want these two.
    if (link != mRowLink) {
        link->SelectionChanged.RemoveDelegate(SectionDelegate(this, &ZTableSection::OnLinkSelectionChanged));
        link->SectionDestroyed.RemoveDelegate(DestroyedDelegate(this, &ZTableSection::OnLinkTableSectionDestroyed));
    }
}

void ZTableSection::UnsubscribeRowLink() {
    ZTableSection *link = mRowLink;
    if (!link)
        return;
    link->RowsInserted.RemoveDelegate(CountDelegate(this, &ZTableSection::OnLinkRowsInserted));
    link->RowsRemoved.RemoveDelegate(CountDelegate(this, &ZTableSection::OnLinkRowsRemoved));
    link->RowSizeChanged.RemoveDelegate(IndexDelegate(this, &ZTableSection::OnLinkRowSizeChanged));
    // The column link may be the same section, in which case its selection and destruction events
    // must keep arriving.
    if (link != mColumnLink) {
        link->SelectionChanged.RemoveDelegate(SectionDelegate(this, &ZTableSection::OnLinkSelectionChanged));
        link->SectionDestroyed.RemoveDelegate(DestroyedDelegate(this, &ZTableSection::OnLinkTableSectionDestroyed));
    }
}

// Passing null drops the current link. The section's own column count goes to zero either way,
// because a follower's columns belong to the section at the top of the chain.
void ZTableSection::LinkColumnsToSection(ZTableSection *section, bool withSelection) {
    if (WouldLinkCycle(section, true)) {
        qWarning() << "ZTableSection::LinkColumnsToSection: a section cannot follow its own columns";
        return;
    }
    // A second link replaces the first: the old section's events no longer reach this one.
    UnsubscribeColumnLink();
    mColumnLink = section;
    mColumnCount = 0;
    InvalidateColumnGeometry();
    if (withSelection) {
        auto behavior = std::make_unique<ZTableSupport::ColumnSelectionBehavior>(*this);
        // The flag has to be set before the insertion, which gives the pointer away. Column
        // selection goes in at index 0, while LinkRowsToSection appends its behaviour at the end.
        if (GetColumnMoveBehavior())
            behavior->SetActiveOverLastPartialRowOnly(true);
        InsertBehavior(0, std::move(behavior));
    }
    if (section) {
        section->ColumnsInserted.AddDelegate(CountDelegate(this, &ZTableSection::OnLinkColumnsInserted));
        section->ColumnsRemoved.AddDelegate(CountDelegate(this, &ZTableSection::OnLinkColumnsRemoved));
        section->ColumnsAboutToBeRemoved.AddDelegate(
            CountDelegate(this, &ZTableSection::OnLinkColumnsAboutToBeRemoved));
        section->ColumnSizeChanged.AddDelegate(IndexDelegate(this, &ZTableSection::OnLinkColumnSizeChanged));
        section->SelectionChanged.AddDelegate(SectionDelegate(this, &ZTableSection::OnLinkSelectionChanged));
        section->SectionDestroyed.AddDelegate(DestroyedDelegate(this, &ZTableSection::OnLinkTableSectionDestroyed));
        section->ColumnsMoved.AddDelegate(MovedDelegate(this, &ZTableSection::OnLinkColumnsMoved));
    }
    // Runs once the new link is in place, so that the table bounds it resizes to are those of the
    // linked columns. The hook after it then sees the finished link and size.
    CheckAutoSizeWidth();
    OnLinkColumnsToSection(section);
}

// Row counterpart of LinkColumnsToSection, with the same cycle check and the same treatment of
// null. It subscribes to fewer events: there is none for rows about to be removed or for moved
// rows.
void ZTableSection::LinkRowsToSection(ZTableSection *section, bool withSelection) {
    if (WouldLinkCycle(section, false)) {
        qWarning() << "ZTableSection::LinkRowsToSection: a section cannot follow its own rows";
        return;
    }
    UnsubscribeRowLink();
    mRowLink = section;
    // Cleared together with the cached row geometry, since both described the rows the section had
    // before the link changed.
    mRowCount = 0;
    InvalidateRowGeometry();
    if (withSelection)
        AppendBehavior(std::make_unique<ZTableSupport::RowSelectionBehavior>(*this));
    if (section) {
        section->RowsInserted.AddDelegate(CountDelegate(this, &ZTableSection::OnLinkRowsInserted));
        section->RowsRemoved.AddDelegate(CountDelegate(this, &ZTableSection::OnLinkRowsRemoved));
        section->RowSizeChanged.AddDelegate(IndexDelegate(this, &ZTableSection::OnLinkRowSizeChanged));
        section->SelectionChanged.AddDelegate(SectionDelegate(this, &ZTableSection::OnLinkSelectionChanged));
        section->SectionDestroyed.AddDelegate(DestroyedDelegate(this, &ZTableSection::OnLinkTableSectionDestroyed));
    }
    CheckAutoSizeHeight();
    OnLinkRowsToSection(section);
}

void ZTableSection::OnLinkColumnsInserted(int first, int count) {
    if (first < 0 || count <= 0)
        return;
    // False shifts the entries along columns; OnLinkRowsInserted passes true to shift them along
    // rows.
    ShiftEntries(false, first, count);
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkColumnsRemoved(int first, int count) {
    if (first < 0 || count <= 0)
        return;
    RemoveColumnEntries(first, count);
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkColumnsMoved(const ColumnMoveInfo &info) {
    // Column records and cell records are separate maps keyed by column, so both must go through
    // the same mapping or a column's cells would part from its settings. The stored text lengths
    // are looked up by column too and become stale with the move. Widgets are placed last, from
    // the new geometry.
    MoveColumnKeys(mColumnMap, info);
    InvalidateColumnGeometry();
    MoveColumnKeys(mCellMap, info);
    InvalidateStoredTextLengths();
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkRowsInserted(int first, int count) {
    if (first < 0 || count <= 0)
        return;
    ShiftEntries(true, first, count);
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkRowsRemoved(int first, int count) {
    if (first < 0 || count <= 0)
        return;
    RemoveRowEntries(first, count);
    UpdateCellWidgetGeometries();
    update();
}

// The width itself is stored by the leader, so a follower has only to place its widgets again and
// repaint.
void ZTableSection::OnLinkColumnSizeChanged(int column) {
    Q_UNUSED(column)
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkRowSizeChanged(int row) {
    Q_UNUSED(row)
    UpdateCellWidgetGeometries();
    update();
}

void ZTableSection::OnLinkSelectionChanged(ZTableSection &section) {
    Q_UNUSED(section)
    update();  // a follower draws its leader's selection
}

void ZTableSection::OnLinkTableSectionDestroyed(ZTableSection *section) {
    // One section can be both column and row leader. The first block then leaves the two shared
    // subscriptions alone because mRowLink still matches, and clears mColumnLink. That lets
    // UnsubscribeRowLink in the second block see different links and remove them. Each pointer
    // must therefore be cleared right after its own unsubscribe call.
    if (section == mColumnLink) {
        UnsubscribeColumnLink();
        mColumnLink = nullptr;
        InvalidateColumnGeometry();
    }
    if (section == mRowLink) {
        UnsubscribeRowLink();
        mRowLink = nullptr;
        InvalidateRowGeometry();
    }
}

// ---- column widths ----

void ZTableSection::SetColumnWidth(int column, double width, bool userResized) {
    // An index outside the current columns is ignored without a warning.
    if (column < 0 || column >= GetColumnCount())
        return;
    // Widths belong to the leader. The call climbs the chain until it reaches a section without a
    // column link, and followers hear of the change through ColumnSizeChanged.
    if (mColumnLink) {
        mColumnLink->SetColumnWidth(column, width, userResized);
        return;
    }
    // Must come before the clamping: std::max would pass a NaN in its first argument straight
    // through, and the stored width would spoil every position computed from it.
    if (!std::isfinite(width)) {
        qWarning() << "ZTableSection::SetColumnWidth: not a width" << width;
        return;
    }
    double w = std::max(width, GetColumnMinimumWidth(column));
    // In stretch mode a resize takes its space from the next column, so the pair keeps its total
    // width. This is off while RunColumnStretch sets the columns one by one, and for the last
    // column, which has no right neighbour.
    const bool neighbour = mStretchColumns && !mStretchInProgress && column + 1 < GetColumnCount();
    double pair = 0.0;
    if (neighbour) {
        pair = GetColumnWidth(column) + GetColumnWidth(column + 1);
        // With widths 60 and 40, minimums of 20 and a request for 90, the pair is 100, w is cut to
        // 80 and the neighbour gets 20.
        w = std::min(w, pair - GetColumnMinimumWidth(column + 1));
    }
    // Both fields are written before the neighbour's record is looked up, because that lookup may
    // insert into the hash and invalidate this reference.
    ColumnInfo &info = mColumnMap[Cell(-2, column)];
    info.mWidth = w;
    info.mUserResized = userResized;
    if (neighbour)
        mColumnMap[Cell(-2, column + 1)].mWidth = pair - w;
    InvalidateColumnGeometry();
    // Wrapped texts change height with the column width, so rows are refitted, and only after the
    // old column geometry has been dropped, since measuring uses the cell bounds.
    CheckAdjustRowHeightsToContent();
    OnColumnResized(column, w, userResized);
    if (neighbour)
        OnColumnResized(column + 1, pair - w, userResized);
    ColumnSizeChanged.Raise(column);
    // The decimal point position is computed from half the column width, so it has to follow each
    // width change.
    if (GetColumnAttributes(column).IsNumeric())
        UpdateColumnDecimalPointLocation(column);
    if (neighbour) {
        if (GetColumnAttributes(column + 1).IsNumeric())
            UpdateColumnDecimalPointLocation(column + 1);
        ColumnSizeChanged.Raise(column + 1);
    }
    CheckAutoSizeWidth();
    UpdateCellWidgetGeometries();
    update();
}

// Looks the record up without creating one; a column that has no record counts as not adjusted.
bool ZTableSection::IsColumnWidthUserAdjusted(int column) const {
    const auto it = mColumnMap.constFind(Cell(-2, column));
    return it != mColumnMap.cend() && it->mUserResized;
}

bool ZTableSection::HasUserResizedColumn() const {
    const ZTableSection *root = GetColumnRoot();
    // Records can lie outside the current column range, and those must not switch stretching from
    // even to proportional shares.
    for (auto it = root->mColumnMap.cbegin(); it != root->mColumnMap.cend(); ++it)
        if (it.key().mColumn >= 0 && it.key().mColumn < root->mColumnCount && it->mUserResized)
            return true;
    return false;
}

// Does nothing unless stretching is on. It is also skipped when called from within a running
// stretch, which happens when SetColumnWidth auto-sizes the section and the resize arrives back
// through resizeEvent.
void ZTableSection::CheckStretchColumnsToFitWidth(double oldWidth, double newWidth) {
    Q_UNUSED(oldWidth)
    if (!mStretchColumns || mStretchGuard)
        return;
    if (!std::isfinite(newWidth)) {
        qWarning() << "ZTableSection::CheckStretchColumnsToFitWidth: not a width" << newWidth;
        return;
    }
    RunColumnStretch(newWidth);
    // Stretching may have resized the section itself; then its own width wins, once.
    if (size().width() != newWidth)
        RunColumnStretch(size().width());
    UpdateScrollBar();
}

void ZTableSection::RunColumnStretch(double width) {
    // The first flag blocks a nested stretch; the second stops SetColumnWidth from adjusting the
    // right neighbour, which would disturb columns this loop has yet to set.
    mStretchGuard = true;
    mStretchInProgress = true;
    const int n = GetColumnCount();
    // Once the user has sized a column, the proportions are kept; otherwise all columns get equal
    // shares.
    if (n > 0 && HasUserResizedColumn()) {
        std::vector<double> widths(size_t(n), 0.0);
        double total = 0.0;
        for (int i = 0; i < n; ++i) {
            // All widths are read before the first one is set, so every share refers to the same
            // old total. Widths 100, 50 and 50 stretched to 400 become 200, 100 and 100.
            widths[size_t(i)] = GetColumnWidth(i);
            total += widths[size_t(i)];
        }
        double acc = 0.0;
        for (int i = 0; i < n - 1; ++i) {
            const double share = widths[size_t(i)] / total * width;
            // SetColumnWidth overwrites the user flag, so the present value is handed back.
            // Passing false would lose it, and the next stretch would make the columns even.
            SetColumnWidth(i, share, IsColumnWidthUserAdjusted(i));
            acc += share;
        }
        // The last column takes what the others leave instead of its own share, so rounding errors
        // do not add up to a gap at the right edge.
        SetColumnWidth(n - 1, width - acc, IsColumnWidthUserAdjusted(n - 1));
    } else if (n > 0) {
        const double even = width / n;
        for (int i = 0; i < n - 1; ++i)
            SetColumnWidth(i, even, false);
        SetColumnWidth(n - 1, width - (n - 1) * even, false);
    }
    // Both flags are reset by hand, so a return added above this point would leave stretching
    // blocked.
    mStretchGuard = false;
    mStretchInProgress = false;
}

void ZTableSection::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // A follower has no widths of its own to stretch, and a change in height alone does not affect
    // the columns.
    if (!mColumnLink && event->oldSize().width() != event->newSize().width())
        CheckStretchColumnsToFitWidth(event->oldSize().width(), event->newSize().width());
    UpdateCellWidgetGeometries();
    UpdateScrollBar();
}

// Only the width follows the table bounds; the height stays. AutoSized is raised on each call with
// auto-sizing on, even if the size turns out the same.
void ZTableSection::CheckAutoSizeWidth() {
    if (!mAutoSizeWidth)
        return;
    resize(GetTableBounds().width(), size().height());
    AutoSized.Raise(*this);
}

void ZTableSection::CheckAutoSizeHeight() {
    if (!mAutoSizeHeight)
        return;
    resize(size().width(), GetTableBounds().height());
    AutoSized.Raise(*this);
}

// ---- row heights ----

void ZTableSection::SetRowHeight(int row, double height, bool userResized) {
    if (row < 0 || row >= GetRowCount())
        return;
    // Heights belong to the row leader, just as widths belong to the column leader; followers are
    // told through RowSizeChanged.
    if (mRowLink) {
        mRowLink->SetRowHeight(row, height, userResized);
        return;
    }
    if (!std::isfinite(height)) {
        qWarning() << "ZTableSection::SetRowHeight: not a height" << height;
        return;
    }
    const double h = std::max(GetRowMinimumHeight(row), height);
    ZTableSupport::RowInfo &info = mRowMap[Cell(row, -2)];
    info.mHeight = h;
    info.mUserResized = userResized;
    // Switching to variable heights moves every row below row 0; otherwise only those below this one.
    InvalidateRowGeometry(mVariableRowHeights ? row : 0);
    // Set only after the geometry was invalidated, because that call depends on the old value.
    mVariableRowHeights = true;
    CheckAutoSizeHeight();
    UpdateScrollBar();
    UpdateCellWidgetGeometries();
    update();
    // The hook gets the height cut to a whole number, while the record keeps the fraction. Hook
    // and event come last, when layout and scroll bar already reflect the new height.
    OnRowResized(row, int(h), userResized);
    RowSizeChanged.Raise(row);
}

// Turning the option on fits the rows at once; turning it off leaves the heights as they are.
void ZTableSection::SetAutoFitRowHeightsToContent(bool on) {
    mAutoFitRowHeights = on;
    if (on)
        CheckAdjustRowHeightsToContent();
}

void ZTableSection::CheckAdjustRowHeightsToContent() {
    if (!mAutoFitRowHeights)
        return;
    int n = GetScrollRowCount();
    const int rows = GetRowCount();
    // Rows past the data that were made taller are fitted back too.
    for (auto it = mRowMap.cbegin(); it != mRowMap.cend(); ++it) {
        const int row = it.key().mRow;
        // With 10 scroll rows, 40 rows in all and row 14 at height 60 against a default of 25, n
        // becomes 15. Heights are compared as whole numbers, as in SetFittedRowHeight.
        if (row >= n && row < rows && std::trunc(it->mHeight) != mDefaultRowHeight)
            n = row + 1;
    }
    n = std::min(n, rows);
    // Fitting may insert row records, so it has to wait until the loop over mRowMap has finished.
    for (int row = 0; row < n; ++row)
        FitRowHeightToContent(row, 5);
}

// The margin is added above and below: a tallest content of 16 with margin 5 asks for a height of
// 26.
void ZTableSection::FitRowHeightToContent(int row, int margin) {
    double tallest = 0.0;
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column)
        tallest = std::max(tallest, MeasureCellContent(row, column).height());
    SetFittedRowHeight(row, tallest + 2 * margin);
}

void ZTableSection::SetFittedRowHeight(int row, double height) {
    // A fit that finds the height the row already has changes nothing: a live table refits every
    // new row, and resizing each one would redo the scroll bar and the row positions for nothing.
    const ZTableSection *root = GetRowRoot();
    // A bad row or height skips the comparison and goes on to SetRowHeight, which rejects it.
    if (row >= 0 && row < root->mRowCount && std::isfinite(height)) {
        const double h = std::trunc(std::max(root->GetRowMinimumHeight(row), height));
        const auto it = root->mRowMap.constFind(Cell(row, -2));
        // A row without a record has the default height. A row sized by the user is passed on even
        // at an equal height, so that SetRowHeight clears its user flag.
        if (it == root->mRowMap.cend() ? h == root->mDefaultRowHeight
                                       : !it->mUserResized && h == std::trunc(it->mHeight))
            return;
    }
    SetRowHeight(row, height, false);
}

// Measures what occupies the cell, in order of precedence: a widget, then an open editor, then the
// text.
QSizeF ZTableSection::MeasureCellContent(int row, int column) const {
    if (const QGraphicsWidget *widget = GetCellWidget(row, column))
        return widget->size();
    // Takes off 10 in each direction, which the row fit's margin of 5 on both sides puts back for
    // the height.
    if (mCellEditor && mEditCell == Cell(row, column))
        return mCellEditor->boundingRect().size() - QSizeF(10.0, 10.0);
    QString text = GetCellText(row, column);
    // No cell shows more than this; a pasted megabyte is measured by its start.
    if (text.size() > kMaxMeasuredLength)
        text.truncate(kMaxMeasuredLength);
    // An empty cell reports the default height less 10, so a row of empty cells fitted with margin
    // 5 ends up at the default height again.
    if (text.isEmpty())
        return QSizeF(GetColumnMinimumWidth(column), mDefaultRowHeight - 10.0);
    const QFontMetricsF metrics(mTableFont);
    // Text cells wrap inside the cell less 5 on each side, so their height depends on the current
    // column width. Other cells are measured as tight bounds, without wrapping.
    if (GetCellAttributes(row, column).IsText()) {
        const QRectF cell = GetCellBounds(row, column).adjusted(5, 5, -5, -5);
        return metrics.boundingRect(cell, Qt::TextWordWrap, text).size();
    }
    const QRectF tight = metrics.tightBoundingRect(text);
    return QSizeF(tight.width() + 2.0, tight.height());
}

double ZTableSection::FindColumnMaxWidthContent(int column, int &row) const {
    row = -1;
    double widest = 0.0;
    const int rows = GetRowCount();
    for (int r = 0; r < rows; ++r) {
        const double width = MeasureCellContent(r, column).width();
        // The first row is taken even at width 0, so row stays -1 only when there are no rows.
        // Among equally wide cells the first one wins.
        if (row < 0 || width > widest) {
            widest = width;
            row = r;
        }
    }
    return widest;
}

void ZTableSection::UpdateColumnDecimalPointLocation(int column) {
    if (!GetColumnAttributes(column).IsNumeric())
        return;
    ColumnInfo &info = mColumnMap[Cell(-2, column)];
    // Set before any of the early returns below, so that they leave "no position" and not the
    // result of an earlier call.
    info.mDecimalPoint = -1.0;
    const int n = GetScrollRowCount();
    if (n < 1 || n > kMaxDecimalPointRows)
        return;
    QString longest;
    if (ShowsStoredCellTexts()) {
        // The cells show what they store: the first longest text comes from the lengths index.
        EnsureStoredTextLengths();
        const auto lengths = mStoredTextLengths.constFind(column);
        if (lengths != mStoredTextLengths.cend()) {
            const int *const data = lengths->data();
            // The index may hold fewer rows than the table scrolls over, so the scan stops at the
            // shorter of the two.
            const int end = int(std::min(lengths->size(), size_t(n)));
            int best = -1;
            int bestLength = 0;
            for (int row = 0; row < end; ++row) {
                // Strictly longer, so the first of several equally long texts is chosen and empty
                // texts are passed over. The other branch follows the same rule.
                if (data[row] > bestLength) {
                    bestLength = data[row];
                    best = row;
                }
            }
            if (best >= 0)
                longest = GetCellText(best, column);
        }
    } else {
        // A section may show texts it does not store: ask for each one.
        for (int row = 0; row < n; ++row) {
            QString text = GetCellText(row, column);
            if (text.size() > longest.size())
                longest.swap(text);
        }
    }
    if (longest.isEmpty())
        return;
    const QFontMetricsF metrics(mTableFont);
    const double textWidth = metrics.horizontalAdvance(longest);
    const double columnWidth = GetColumnWidth(column);
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    // An empty decimal point would be "found" in front of every text.
    const int p = point.isEmpty() ? -1 : longest.indexOf(point, 0, Qt::CaseSensitive);
    // The longest text is taken as centred in the column. In a column of 100 with a text 40 wide
    // whose part up to and including the point is 25, the position is 50 - 20 + 25 = 55. Without a
    // point it is the text's right end, 50 + 20 = 70.
    if (p >= 0)
        info.mDecimalPoint = columnWidth * 0.5 - textWidth * 0.5 + metrics.tightBoundingRect(longest.left(p + 1)).width();
    else
        info.mDecimalPoint = columnWidth * 0.5 + textWidth * 0.5;
}

// A column without a record yields the record default of 0, which differs from the -1 stored when
// a search found no position.
double ZTableSection::GetColumnDecimalPointLocation(int column) const {
    const auto it = mColumnMap.constFind(Cell(-2, column));
    return it == mColumnMap.cend() ? ColumnInfo().mDecimalPoint : it->mDecimalPoint;
}

// ---- column inputs and mementos ----

void ZTableSection::AttachDataInputToColumn(int column, const ZTableSupport::TableDataInput &input) {
    // Stored with the section at the top of the column chain, where GetAttachedDataInputForColumn
    // looks from any follower.
    GetColumnRoot()->mColumnMap[Cell(-2, column)].mInput = input;
}

ZTableSupport::TableDataInput ZTableSection::GetAttachedDataInputForColumn(int column) const {
    if (mColumnLink)
        return mColumnLink->GetAttachedDataInputForColumn(column);
    const auto it = mColumnMap.constFind(Cell(-2, column));
    return it == mColumnMap.cend() ? ZTableSupport::TableDataInput() : it->mInput;
}

// Returns the first matching column, or -1. A column without an input carries the default index,
// the largest unsigned value, so searching for that value finds such a column.
int ZTableSection::FindColumnMatchingDataInputIndex(unsigned int index) {
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column)
        if (GetAttachedDataInputForColumn(column).mInputIndex == index)
            return column;
    return -1;
}

std::unique_ptr<ZTableSupport::ColumnMemento> ZTableSection::CreateColumnMemento(int column) {
    // Works on a copy, so caching the token does not touch the live record. The lookup creates a
    // default record if the column has none.
    ColumnInfo copy = mColumnMap[Cell(-2, column)];
    copy.mInput.CacheDataToken();
    return std::make_unique<ZTableSupport::ColumnMemento>(column, copy);
}

void ZTableSection::RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool flag) {
    Q_UNUSED(flag)
    if (!memento || memento->mColumn < 0)
        return;
    const Cell key(-2, memento->mColumn);
    ColumnInfo info = memento->mInfo;
    // The column's input keeps its place among the bundle's inputs as it is now.
    info.mInput.mInputIndex = mColumnMap.value(key).mInput.mInputIndex;
    mColumnMap.insert(key, info);
    InvalidateColumnGeometry();
    // The restored width may upset the total, so the columns are stretched again to the unchanged
    // section width.
    CheckStretchColumnsToFitWidth(size().width(), size().width());
}
