#pragma once

#include "base/core/ExperimentUID.h"

// The axis ranges a solution run's graph last showed, for up to two dependent data sources. An
// empty set has a null source and the ranges 0..100.
struct GraphAxisScales {
    struct Set {
        ExperimentUID mDataSource;
        double mXMin = 0.0, mXMax = 100.0, mYMin = 0.0, mYMax = 100.0;

        friend bool operator==(const Set &a, const Set &b) {
            return a.mDataSource == b.mDataSource && a.mXMin == b.mXMin && a.mXMax == b.mXMax && a.mYMin == b.mYMin &&
                   a.mYMax == b.mYMax;
        }
    };
    Set mSet1;
    Set mSet2;

    friend bool operator==(const GraphAxisScales &a, const GraphAxisScales &b) {
        return a.mSet1 == b.mSet1 && a.mSet2 == b.mSet2;
    }
};
