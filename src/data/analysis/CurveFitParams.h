#pragma once

#include <QVector>

namespace ZData {
namespace CurveFit {

// One fit parameter: the starting value before a fit, the fitted value and its uncertainty after it.
struct Params {
    double value = 0.0;
    double uncertainty = 0.0; // NaN when the fit judged it meaningless
    bool locked = false;      // held fixed during a fit
    bool estimateInitialGuess = false; // the engine replaces the value by an estimate from the data
};

// Element i is the parameter p<i> of a model's formula.
using ParamList = QVector<Params>;

} // namespace CurveFit
} // namespace ZData
