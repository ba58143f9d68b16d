/*
 * Measures the label column of a statistics header for the table layout.
 */
#include "gui/tables/ZDataStatsHeaderTable.h"

double ZDataStatsHeaderTable::GetDesiredWidth() const {
    int row = -1;
    return FindColumnMaxWidthContent(0, row) + 10.0;
}
