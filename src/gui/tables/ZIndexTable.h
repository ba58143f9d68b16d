#pragma once

#include "gui/tables/ZTableSection.h"

// The row-number column beside a data table's content: one column whose rows follow the content
// section, showing 1-based row numbers, as wide as the widest number needs, and shading the rows
// selected in the content while it has the focus.
class ZIndexTable : public ZTableSection {
    Q_OBJECT
public:
    explicit ZIndexTable(QGraphicsItem *parent);

    // row + 1, as a whole number.
    QString GetCellText(int row, int column) const override;
    // The width of the last row's number in the table font, plus 10.
    double GetDesiredWidth() const;

    void OnLinkRowsInserted(int first, int count) override;

protected:
    void OnLinkRowsToSection(ZTableSection *section) override;
    void DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                            const ZTableSupport::CellAttributes &attributes) override;
};
