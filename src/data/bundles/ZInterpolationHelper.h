#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

class ZDataInput;

// The interpolation formulas shared by the bundle's time alignment and its interpolation requests.
// Values of kind 3 count as NaN; the formulas use ZDataValue arithmetic, so empty operands give
// an empty result.
class ZInterpolationHelper {
public:
    ZInterpolationHelper() = delete;

    // Tolerance of every comparison of independent values.
    static double sEpsilon;

    // (value - x0) * ((y1 - y0) / (x1 - x0)) + y0, marked interpolated.
    static ZDataValue DoLinearInterpolation(const ZDataValue &value, const ZDataValue &x0, const ZDataValue &x1,
                                            const ZDataValue &y0, const ZDataValue &y1);
    // y0 when the value is not farther from x0 than from x1, else y1 (copies, not marked).
    static ZDataValue DoNearestPointInterpolation(const ZDataValue &value, const ZDataValue &x0,
                                                  const ZDataValue &x1, const ZDataValue &y0, const ZDataValue &y1);
    // One of the four methods on the bracketing samples.
    static ZDataValue Interpolate(int method, const ZDataValue &value, const ZDataValue &x0, const ZDataValue &x1,
                                  const ZDataValue &y0, const ZDataValue &y1);
    // Bit 0x100 set; kind byte and bits 0x200, 0x400, 0x800 and 0x20000 kept; the rest cleared.
    static void MarkInterpolated(ZDataValue &value);

    // The input's value at time t by its data stream for time-interpolated alignment: linear between
    // the samples around t (walking from the input's cursor, which it moves), extrapolated from
    // the first two samples before the first one. Samples of one time, or a single sample, give
    // that sample's value marked interpolated. NoError, or the failed read's code.
    static ZData::DataError::Enum CalculateInterpolatedValueForAlignment(ZDataValue &out, ZDataInput *input,
                                                                         const ZDataValue &t);
    // Kind 3 turned into a NaN number with the same attributes.
    static ZDataValue AsReal(const ZDataValue &value);
};
