#pragma once

#include "gui/tables/ZTableSection.h"

// The header section of a statistics table: one column of labels whose width follows its widest
// text. Owned by its parent item; GUI thread only.
class ZDataStatsHeaderTable : public ZTableSection {
    Q_OBJECT
public:
    ZDataStatsHeaderTable(QGraphicsItem *parent, bool autoSizeHeight, bool autoSizeWidth)
        : ZTableSection(parent, autoSizeHeight, autoSizeWidth) {}

    // The widest content of the first column with a margin of 10.
    double GetDesiredWidth() const;
};
