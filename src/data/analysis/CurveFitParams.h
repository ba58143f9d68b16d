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

// The outcome of a fit; 0 to 3 are successes. Saved with a document's fits, so values never change.
enum Error : int {
    USER_CANCELED = -1,
    SUCCESS_CONVERGENCE = 0,
    SUCCESS_SUM_SQUARES_SMALL = 1,
    SUCCESS_ERROR_SMALL = 2,
    SUCCESS_SUM_AND_ERROR_SMALL = 3,
    FAIL_ORTHO = 4,
    FAIL_MAX_ITERATONS = 5,
    FAIL_SUM_SQUARES_UNDERFLOW = 6,
    FAIL_ERROR_UNDERFLOW = 7,
    FAIL_ORTHO_UNDERFLOW = 8,
    FAIL_MEMORY = 9,
    INVALID_INPUT = 10,
    ERROR_USER = 11,
    IN_PROGRESS = 12,
};

} // namespace CurveFit
} // namespace ZData
