#pragma once

#include "base/core/ExperimentUID.h"

#include <QList>

// The page display as its run legend reports to it: activation, selection, renaming and new runs;
// the last three operations are answered by the page display from its legend for graphs and tools.
// GUI thread.
class ISpectrometerRunLegendListener {
public:
    virtual ~ISpectrometerRunLegendListener() = default;
    virtual void RunActivated(unsigned run) = 0;
    // The data source is the run's calculation source while the legend uses calculations (else
    // null), or the measurement itself when a deleted run leaves the selection.
    virtual void RunSelectionChanged(const ExperimentUID &dataSource, const ExperimentUID &runKey, unsigned run,
                                     bool selected, bool active) = 0;
    virtual void RunRenamed(const ExperimentUID &dataSource, const ExperimentUID &calculationDataSet,
                            unsigned run) = 0;
    // The previous run is the one with the greatest number below the new one (null and 0 when none).
    virtual void RunAdded(const ExperimentUID &dataSet, unsigned run, const ExperimentUID &previousDataSet,
                          unsigned previousRun) = 0;
    virtual bool GetActiveRunKey(ExperimentUID &runKey) = 0;
    virtual bool GetActiveRunNumber(unsigned &run) = 0;
    virtual bool GetSelectedRuns(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets) = 0;
};
