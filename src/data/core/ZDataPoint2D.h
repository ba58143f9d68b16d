#pragma once

#include "data/core/ZDataValue.h"

// An x and a y value; a new point holds two numbers 0.0.
struct ZDataPoint2D {
    ZDataValue x{0.0};
    ZDataValue y{0.0};
};
