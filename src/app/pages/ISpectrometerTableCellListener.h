#pragma once

class ISpectrometerTable;
class QRectF;

// The page display as its tables report to it: selection, values, rows, scrolling and in-place
// editing. The first argument is always the reporting table. GUI thread.
class ISpectrometerTableCellListener {
public:
    virtual ~ISpectrometerTableCellListener() = default;
    virtual void OnTableSelectionChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell,
                                         bool byMouse) = 0;
    virtual void OnTableCellValueChanged(ISpectrometerTable *table, int row, int column, const QRectF &cell) = 0;
    virtual void OnTableRowAdded(ISpectrometerTable *table, int rowCount) = 0;
    virtual void OnTableRowRemoved(ISpectrometerTable *table, int rowCount) = 0;
    virtual void OnTableSamplingTargetCleared(ISpectrometerTable *table) = 0;
    virtual void OnTableHeaderRowResized(ISpectrometerTable *table, int row) = 0;
    virtual void OnTableScrolled(ISpectrometerTable *table) = 0;
    virtual void OnTableCellEditStarted(ISpectrometerTable *table, int row, int column) = 0;
    virtual void OnTableCellEditFinished(ISpectrometerTable *table) = 0;
};
