#pragma once

#include "base/core/ExperimentUID.h"

class QRectF;
class ZDataToken;

// The data table of a page (the Concentration page's standards and unknowns): its rows as the
// page display and the table buttons place things beside them, and, for the controller, where
// the next kept sample goes. Rectangles are in the table's parent coordinates. GUI thread.
class ISpectrometerTable {
public:
    // Which rows FirstColumnMeasurement asks about.
    enum RowKind { StandardsRows = 1, UnknownsRows = 2 };

    virtual ~ISpectrometerTable() = default;
    virtual bool IsUnknownsTable() const = 0;
    // Unknowns table only; true when a row was appended.
    virtual bool AddRow() = 0;
    // Unknowns table only, never below one row; true when a row went.
    virtual bool RemoveRow(int row) = 0;
    virtual bool GetTableHeight(double &height) const = 0;
    virtual bool GetCellRect(int row, QRectF &rect) const = 0;
    virtual bool GetRowRect(int row, QRectF &rect) const = 0;
    // The last row when every row up to the longest input's kept values has a typed value.
    virtual bool GetLastCompleteRowRect(QRectF &rect) const = 0;
    // Rows with both values, up to the longest input's kept values; previews are not counted.
    virtual bool CountCompleteRows(int &count) const = 0;
    virtual bool GetRowCount(int &count) const = 0;
    virtual bool GetVisibleRows(int &first, int &last) const = 0;
    virtual bool GetDataTokens(ZDataToken &input0, ZDataToken &input1) const = 0;
    virtual bool SetCellEditable(int row, int column, bool editable) = 0;
    // False when no row is selected; standards tells whether the row belongs to the standards.
    virtual bool GetSelectedRow(bool &standards, int &row) = 0;
    // The data source ID of the measurement the first column shows for those rows; null when none.
    virtual ExperimentUID GetFirstColumnMeasurement(RowKind rows) = 0;
};
