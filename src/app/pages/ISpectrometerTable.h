#pragma once

#include "base/core/ExperimentUID.h"

// The data table of a page (the Concentration page's standards and unknowns), as the controller
// asks it where the next kept sample goes. GUI thread.
class ISpectrometerTable {
public:
    // Which rows FirstColumnMeasurement asks about.
    enum RowKind { StandardsRows = 1, UnknownsRows = 2 };

    virtual ~ISpectrometerTable() = default;
    // False when no row is selected; standards tells whether the row belongs to the standards.
    virtual bool GetSelectedRow(bool &standards, int &row) = 0;
    // The data source ID of the measurement the first column shows for those rows; null when none.
    virtual ExperimentUID GetFirstColumnMeasurement(RowKind rows) = 0;
};
