#pragma once

class ISpectrometerTable;

// Told after the keep button kept the live value in a table row. GUI thread.
class ISpectrometerTableKeepWidgetListener {
public:
    virtual ~ISpectrometerTableKeepWidgetListener() = default;
    virtual void OnKeepValue(ISpectrometerTable *table, int row) = 0;
};
