/*
 * Numbers the rows of the linked content section and fits the single column to the largest number.
 * Row links drive it: linking a section or inserting rows measures the width anew, and drawing
 * asks the linked section for its focus and selection.
 */
#include "gui/tables/ZIndexTable.h"

#include "base/locale/ZNumberFormatter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <climits>

ZIndexTable::ZIndexTable(QGraphicsItem *parent) : ZTableSection(parent, false, true) {
    AddColumns(1);
    SetStretchColumns(true);
    setFocusPolicy(Qt::NoFocus);
}

QString ZIndexTable::GetCellText(int row, int) const {
    // Whole numbers written out in the language's digits: a number format with no decimals turns to
    // exponent form from ten million on, and row numbers must stay exact.
    if (row < 0 || row == INT_MAX)
        return ZNumberFormatter::IntegerToString(row < 0 ? 0 : row, true, false);
    return ZNumberFormatter::IntegerToString(row + 1, true, false);
}

double ZIndexTable::GetDesiredWidth() const {
    const QFontMetricsF metrics(GetTableFont());
    // The last row has the largest number. An empty table asks for row -1, which GetCellText turns
    // into 0, so the width still has a digit to go by.
    return metrics.boundingRect(GetCellText(GetRowCount() - 1, 0)).width() + 10.0;
}

void ZIndexTable::OnLinkRowsInserted(int first, int count) {
    // The base class goes first, since the width is measured from the row count.
    ZTableSection::OnLinkRowsInserted(first, count);
    SetColumnWidth(0, GetDesiredWidth(), false);
}

void ZIndexTable::OnLinkRowsToSection(ZTableSection *) {
    SetColumnWidth(0, GetDesiredWidth(), false);
}

void ZIndexTable::DrawCellBackground(QPainter &painter, int row, int, const QRectF &cell,
                                     const ZTableSupport::CellAttributes &) {
    const ZTableSection *rows = GetRowLinkSection();
    if (!rows || !rows->hasFocus() || !rows->IsRowInSelection(row))
        return;
    QLinearGradient gradient(0.0, 0.0, GetColumnWidth(0), 0.0);
    gradient.setColorAt(0.0, QColor(255, 255, 255, 100));
    gradient.setColorAt(1.0, QColor(150, 150, 150, 100));
    painter.fillRect(cell, gradient);
}
