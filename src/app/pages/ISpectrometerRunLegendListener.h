#pragma once

#include "base/core/ExperimentUID.h"

#include <QList>

// The page display as its run legend's selection is read by graphs and tools. GUI thread.
class ISpectrometerRunLegendListener {
public:
    virtual ~ISpectrometerRunLegendListener() = default;
    // False when no run is selected in the legend.
    virtual bool GetSelectedDataSetID(ExperimentUID &setId) = 0;
    // The selected runs as two parallel lists; false when they cannot be given.
    virtual bool GetSelectedRunDataSets(QList<ExperimentUID> &sourceIds, QList<ExperimentUID> &setIds) = 0;
};
