// Painting of ZTableSection: a fixed sequence of virtual steps that the tables replace one by one.
#include "gui/tables/ZTableSection.h"

#include "gui/foundation/ZTextItemWidget.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;
using ZTableSupport::CellRange;

namespace {

// Paints a table section in layers: paint clips to the item's rectangle and runs the steps in a
// set order, so that selection fills lie under the cell texts and grid lines over them. The row
// loops start at or next to GetFirstVisibleRow, which ties their cost to what shows rather than to
// the size of the table. DrawContent works column by column and shares one clip with
// DrawCellContent through mColumnClipped. The painter passes from step to step with the pen and
// brush last set, so a step that draws has to set its own.
const QColor kSelectionFill(222, 230, 255);
const QColor kSelectionOutline(80, 80, 80);
const QColor kFocusFrame(100, 100, 100);

QPen FramePen(QColor color) {
    // A cosmetic pen stays 3 device pixels wide however the view is scaled, and the miter join
    // keeps the frame's corners sharp.
    QPen pen(color, 3.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

// A text longer than the cell could show at one unit a character is cut there: a pasted
// megabyte costs no more to draw than what fits.
QString VisiblePart(const QString &text, const QRectF &rect, const QFontMetricsF &metrics) {
    // One line is added for a partly visible one, and the inner max guards the division against a
    // font without line spacing. A rect of 90 x 20 with a spacing of 16 gives ceil(1.25) + 1 = 3
    // lines, so (90 + 2) * 3 = 276 characters are kept.
    const double lines = std::max(1.0, std::ceil(rect.height() / std::max(metrics.lineSpacing(), 1.0)) + 1.0);
    const double most = (std::max(rect.width(), 0.0) + 2.0) * lines;
    if (text.size() <= most)
        return text;
    return text.left(int(most));
}

}  // namespace

void ZTableSection::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->setPen(QPen(Qt::gray, 1.0));
    painter->save();  // the clip and the antialiasing hint come back as they were
    painter->setRenderHint(QPainter::Antialiasing, false);
    // IntersectClip narrows a clip the caller has already set instead of replacing it.
    painter->setClipRect(QRectF(0.0, 0.0, size().width(), size().height()), Qt::IntersectClip);
    DrawBackground(*painter);
    DrawSelection(*painter, true, true);
    DrawContent(*painter);
    DrawGridLines(*painter);
    DrawColumnMoveHighlight(*painter);
    DrawFocusCell(*painter);
    DrawForeground(*painter);
    DrawTableBorder(*painter);
    painter->restore();
}

// Draws nothing and only leaves a transparent brush behind; a table that wants a background
// replaces this step.
void ZTableSection::DrawBackground(QPainter &painter) {
    painter.setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
}

void ZTableSection::DrawSelection(QPainter &painter, bool fillCells, bool outline) {
    if (mSelection.isEmpty())
        return;
    // Without the keyboard focus the selection fades to an alpha of 80, which fill and outline
    // share.
    const int alpha = hasFocus() ? 255 : 80;
    QColor fill = kSelectionFill;
    fill.setAlpha(alpha);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    const int first = GetFirstVisibleRow(true);
    // The range takes in one row beyond the visible ones, so that the edge of a selection running
    // on out of view is outlined outside it. Visible rows 5 to 20 give 4 to 21; with a first row
    // of 0 or 1 nothing is added above.
    const int from = first > 1 ? first - 1 : first;
    const int to = GetLastVisibleRow(true) + 1;
    const Cell focus(mFocusRow, mFocusColumn);
    QRectF united;
    for (const CellRange &range : std::as_const(mSelection)) {
        for (const Cell &cell : range.GetCellsInRowRange(from, to)) {
            const QRectF rect = GetCellBounds(cell.mRow, cell.mColumn);
            // The focus cell stays unfilled, which sets it apart within the range, but it still
            // counts towards the outline.
            if (fillCells && cell != focus)
                painter.drawRect(rect);
            united = united.isNull() ? rect : united.united(rect);
        }
    }
    // One box around several ranges would also enclose the unselected cells between them, so only
    // a single range gets an outline.
    if (mSelection.size() == 1 && outline && !united.isNull()) {
        QColor line = kSelectionOutline;
        line.setAlpha(alpha);
        painter.setPen(FramePen(line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(united);
    }
}

void ZTableSection::DrawContent(QPainter &painter) {
    painter.setFont(mTableFont);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    const double h = size().height();
    const int first = GetFirstVisibleRow(true);
    const int last = GetLastVisibleRow(true);
    const int columns = GetColumnCount();
    for (int k = 0; k < columns; ++k) {
        const CellAttributes attributes = GetColumnAttributes(k);
        // Backgrounds first, then the texts under one clip to the column's text strip: a line of
        // text that fits its cell's height cannot reach another row, so such a cell needs no clip
        // of its own, and a clip per cell costs a save and restore of the painter's whole state.
        int end = first;
        // Besides painting backgrounds this loop finds where the column's second pass stops: end
        // becomes one past the first row whose top lies below the section. With h = 100 and rows
        // of 30 starting at 0, row 4 has its top at 120, so end is 5.
        for (; end <= last; ++end) {
            const QRectF cell = GetCellBounds(end, k);
            if (cell.bottom() >= 0.0 && (cell.height() != 0.0 || cell.width() != 0.0))
                DrawCellBackground(painter, end, k, cell, attributes);
            if (cell.top() > h) {
                ++end;
                break;
            }
        }
        bool clipped = false;
        for (int r = first; r < end; ++r) {
            const QRectF cell = GetCellBounds(r, k);
            if (cell.bottom() < 0.0 || (cell.height() == 0.0 && cell.width() == 0.0))
                continue;
            const QRectF text(cell.x() + 5.0, cell.y() + 5.0, cell.width() - 10.0, cell.height() - 10.0);
            // The clip is set at the first cell that is really drawn, so a column with nothing to
            // show costs no save. It takes that cell's left edge and width for the whole column: a
            // cell 100 wide at x = 0 has its text from 5 to 95 and the clip from 4 to 95.
            if (!clipped) {
                painter.save();
                painter.setClipRect(QRectF(text.x() - 1.0, 0.0, text.width() + 1.0, h), Qt::IntersectClip);
                clipped = mColumnClipped = true;
            }
            // Set anew for each cell, so that a pen or brush left by one cell's drawing does not
            // colour the next.
            painter.setPen(Qt::black);
            painter.setBrush(Qt::NoBrush);
            DrawCellContent(painter, r, k, text, attributes);
        }
        if (clipped) {
            mColumnClipped = false;
            painter.restore();
        }
    }
}

// Runs before the column's text clip is set, so an override can paint the whole cell, not just the
// inset text area.
void ZTableSection::DrawCellBackground(QPainter &, int, int, const QRectF &, const CellAttributes &) {}

void ZTableSection::DrawCellContent(QPainter &painter, int row, int column, const QRectF &textRect,
                                    const CellAttributes &attributes) {
    if (mCellEditor && mEditCell == Cell(row, column))
        return;  // the editor covers the cell
    const int kind = attributes.mKind;
    const bool decimal = kind == 4 || (kind == 0 && attributes.IsNumeric());
    const QFontMetricsF metrics(painter.font());
    const QString text = VisiblePart(GetCellText(row, column), textRect, metrics);
    if (text.isEmpty())
        return;
    // Under the column's clip, only texts that may take more than one line need their cell's own.
    const bool ownClip = !mColumnClipped || attributes.IsText() || textRect.height() < metrics.height();
    if (ownClip) {
        painter.save();
        painter.setClipRect(QRectF(textRect.x() - 1.0, textRect.y(), textRect.width() + 1.0, textRect.height()),
                            Qt::IntersectClip);
    }
    if (!decimal) {
        int flags = 0x84;
        if (kind == 0)
            flags = attributes.mAlignment;
        else if (kind == 1)
            flags = 0x01;
        else if (kind == 3)
            flags = 0x02;
        if (attributes.IsText())
            flags |= Qt::TextWordWrap;
        painter.drawText(textRect, flags, text);
        if (ownClip)
            painter.restore();
        return;
    }
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    const int p = point.isEmpty() ? -1 : text.indexOf(point, 0, Qt::CaseSensitive);
    const double location = GetColumnDecimalPointLocation(column);
    const bool leftToRight = QGuiApplication::layoutDirection() != Qt::RightToLeft ||
                             QStringHelper::StringContainsEnglishDigits(text);
    if (location == -1.0) {
        painter.drawText(textRect, 0x84 | (leftToRight ? Qt::TextForceLeftToRight : 0), text);
    } else if (leftToRight) {
        // The text up to and including the decimal point, or all of it without one, ends at
        // location, so the points of a column line up. Taking 5 off undoes the text inset, as
        // location counts from the cell's left edge. With textRect.x() = 5, location = 60 and w =
        // 18, x is 42; the width shrinks by 37 so that the right edge stays put.
        const double w = metrics.tightBoundingRect(p >= 0 ? text.left(p + 1) : text).width();
        const double x = textRect.x() - 5.0 + location - w;
        painter.drawText(QRectF(x, textRect.y(), textRect.width() - (x - textRect.x()), textRect.height()), 0x20081, text);
    } else {
        // Mirrored case: w measures from the point to the end of the string, and the rectangle's
        // right edge lies w beyond location, counted from the cell's left edge.
        const double w = metrics.boundingRect(p >= 0 ? text.right(text.size() - p) : text).width();
        painter.drawText(QRectF(textRect.x(), textRect.y(), location - 5.0 + w, textRect.height()), 0x81, text);
    }
    if (ownClip)
        painter.restore();
}

void ZTableSection::DrawGridLines(QPainter &painter) {
    if (!mShowGrid)
        return;
    QPen pen(mGridColor, 1.0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF bounds = GetTableBounds();
    const QPointF offset = GetTableOffset();
    const double w = size().width();
    const double h = size().height();
    const int rows = GetRowCount();
    const int columns = GetColumnCount();

    // Rows above the first visible one would only add to y below 0: start at that row's top,
    // summed as a walk from the offset would sum it.
    const ZTableSection *root = GetRowRoot();
    int i = rows > 0 ? GetFirstVisibleRow(true) : 0;
    double y = offset.y();
    // With variable heights mRowScan already holds the row's y and no offset is added; otherwise
    // each row is as high as row 0. An offset of -100 and a height of 20 put row 5 at y = 0.
    if (i > 0)
        y = root->mVariableRowHeights ? root->mRowScan[size_t(i)] : offset.y() + i * GetRowHeight(0);
    const int left = int(bounds.x());
    const int right = int(bounds.x() + bounds.width());
    // Runs to rows inclusive because the last line closes the bottom row: 3 rows need 4 lines.
    // GetRowHeight is not asked for the row past the end.
    for (; i <= rows; ++i) {
        if (y >= 0.0)
            painter.drawLine(left, int(y), right, int(y));
        if (i < rows)
            y += GetRowHeight(i);
        if (y > h)
            break;
    }
    const int top = int(bounds.y());
    const int bottom = int(bounds.y() + bounds.height());
    double x = offset.x();
    for (int j = 0; j <= columns; ++j) {
        if (x >= 0.0)
            painter.drawLine(int(x), top, int(x), bottom);
        if (j < columns)
            x += GetColumnWidth(j);
        if (x > w)
            break;
    }
}

void ZTableSection::DrawFocusCell(QPainter &painter) {
    // The frame goes round the cell the editor sits on.
    if (!mCellEditor || !mEditCell.IsValid())
        return;
    painter.setPen(FramePen(kFocusFrame));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(GetCellBounds(mEditCell.mRow, mEditCell.mColumn));
}

void ZTableSection::DrawTableBorder(QPainter &painter) {
    // Half of the border's stroke falls outside the item's rectangle, where paint's clip would cut
    // it off. Clipping is turned on again afterwards for whatever draws next.
    painter.setClipping(false);
    painter.setPen(QPen(Qt::gray, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.0, 0.0, size().width(), size().height()));
    painter.setClipping(true);
}

// Empty hook that runs after the editor's frame, so an override paints over cells, grid and frame
// but still under the table border.
void ZTableSection::DrawForeground(QPainter &) {}

void ZTableSection::DrawColumnMoveHighlight(QPainter &) {}
