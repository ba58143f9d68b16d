#pragma once

#include <QVector>

namespace ZData::CurveFit {

// One fit parameter as the minimiser reports it.
struct Params {
    double value = 0.0;
    double uncertainty = 0.0;
    bool fixed = false;
};

using ParamList = QVector<Params>;

} // namespace ZData::CurveFit
