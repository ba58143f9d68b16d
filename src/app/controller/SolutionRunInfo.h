#pragma once

#include "base/core/ExperimentUID.h"

#include <QMap>

// What the controller keeps of a solution run: its calibration line and the concentration
// calculation measurement of each time run computed from that line. A plain value of the
// controller's map.
struct SolutionRunInfo {
    double mSlope = 1.0;
    double mIntercept = 0.0;
    int mSource = -1;  // SpectrometerTypes::SlopeInterceptSource: -1 new, 0 curve fit
    QMap<unsigned, ExperimentUID> mEntries;  // time run -> calculation measurement

    friend bool operator==(const SolutionRunInfo &a, const SolutionRunInfo &b) {
        return a.mSlope == b.mSlope && a.mIntercept == b.mIntercept && a.mSource == b.mSource &&
               a.mEntries == b.mEntries;
    }
};
