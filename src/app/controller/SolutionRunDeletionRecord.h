#pragma once

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QVector>

// What a solution run takes with it when it is deleted, noted before its data set goes so that
// the dependents can be removed once it has gone. Kept by the controller until then, never saved.
struct SolutionRunDeletionRecord {
    int mConcentrationRun = 0;
    int mConcentrationGroup = 0;
    QVector<unsigned> mTimeRuns;
    QList<ExperimentUID> mCalculationIDs;  // in the order of mTimeRuns
};
