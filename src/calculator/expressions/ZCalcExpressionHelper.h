#pragma once

#include "base/core/ExperimentUID.h"

// What expressions ask of the repository about the data sources they read.
class ZCalcExpressionHelper {
public:
    ZCalcExpressionHelper() = delete;

    // The data sets (runs) of a repository data source; tracksRuns tells whether its data sets
    // follow runs. 0 and false for a source the repository does not hold.
    static unsigned int GetNumDataSourceSets(const ExperimentUID &id, bool &tracksRuns);
};
