#pragma once

#include "data/core/ZPhysicalQuantity.h"

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QVector>

// The record in which a statistics calculation reports its results for one data set: nine
// statistics as physical quantities, none valid until the calculation sets it. The data bundles
// fill it and fix the meaning of its fields.
struct ZStatisticsInfo {
    ZStatisticsInfo();

    bool mComplete = false;
    // The data set is still being computed: the results will change.
    bool mBusy = false;
    // The data will still change (a replay, rows the bundle has not aligned yet).
    bool mTransient = false;
    // The input's bundle holds selections on it: results then count the selected points only.
    bool mHasSelections = false;
    int mProgress = 0;
    int mInputIndex = 0;
    ExperimentUID mDataSetID; // ZData::NullSetID
    QVector<double> mModeValues;
    // 0 the running minimum (starts at the largest double), 1 the running maximum (its negative),
    // 2 to 8 the others (start at 0); all Unitless.
    QList<ZPhysicalQuantity> mStatistics;
};
