/*
 * Computes one value from two bracketing samples by the chosen method, and finds those two samples
 * in an input's data stream for time alignment. The alignment walks from the input's cursor to the
 * rows around a time, passes them to the linear formula and stores the lower row as the next
 * starting point. Rising times therefore cost few reads per call. Times closer than sEpsilon count
 * as equal, which also keeps near-zero time differences out of the alignment's divisions.
 */
#include "data/bundles/ZInterpolationHelper.h"

#include "data/bundles/ZDataInput.h"

#include "base/numeric/ZDoubleHelper.h"

#include <cmath>

// Not const: assigning it changes the nearest-point choice and the alignment together.
double ZInterpolationHelper::sEpsilon = ZData::MaxMeasurementEpsilon;

namespace {

constexpr unsigned NoRow = 0xFFFFFFFFu;

// ZDoubleHelper::Compare, inline: the alignment compares times on every row.
inline int CompareWithin(double a, double b, double tolerance) {
    // A difference of exactly the tolerance counts as unequal. With NaN on either side both tests
    // fail and the result is 1, so a NaN time in a row ends the upward walk below.
    if (std::fabs(b - a) < tolerance)
        return 0;
    return a < b ? -1 : 1;
}

// Neither empty nor imaginary: what the value operators combine as plain numbers.
inline bool IsPlainReal(const ZDataValue &v) {
    return !v.IsEmpty() && !v.IsImaginary();
}

} // namespace

ZDataValue ZInterpolationHelper::AsReal(const ZDataValue &value) {
    if (!value.IsImaginary())
        return value;
    return ZDataValue(value.GetAttributes(), ZDoubleHelper::Nan);
}

void ZInterpolationHelper::MarkInterpolated(ZDataValue &value) {
    // The low byte is part of its own mask and so survives. Flags 0x11001 become 0x11101 with the
    // new bit, and the mask 0x20F01 leaves 0x101.
    const unsigned flags = value.GetFlags();
    value.SetFlags((flags | ZData::DataValueAttribute::Interpolated) & ((flags & 0xFFu) | 0x20F00u));
}

ZDataValue ZInterpolationHelper::DoLinearInterpolation(const ZDataValue &value, const ZDataValue &x0,
                                                       const ZDataValue &x1, const ZDataValue &y0,
                                                       const ZDataValue &y1) {
    // Real values, none empty (every aligned row): the same arithmetic on doubles, in the same
    // order, and the flags the value operators would give, value's kind with every attribute.
    if (IsPlainReal(value) && IsPlainReal(x0) && IsPlainReal(x1) && IsPlainReal(y0) && IsPlainReal(y1)) {
        // For value 3 between x 2 and 4 with y 10 and 20 this is 1 * (10 / 2) + 10 = 15. A value
        // outside the pair extrapolates: 1 gives 5. Equal x0 and x1 divide by zero, so the
        // alignment sorts such pairs out first.
        const double number = (value.GetNumber() - x0.GetNumber()) *
                                  ((y1.GetNumber() - y0.GetNumber()) / (x1.GetNumber() - x0.GetNumber())) +
                              y0.GetNumber();
        ZDataValue out(number);
        out.SetFlags(value.GetFlags() | x0.GetAttributes() | x1.GetAttributes() | y0.GetAttributes() |
                     y1.GetAttributes());
        MarkInterpolated(out);
        return out;
    }
    const ZDataValue ry0 = AsReal(y0);
    // Empty or kind 3 operands take this way, where the operators decide emptiness and flags and
    // AsReal has turned kind 3 into NaN.
    ZDataValue out = (AsReal(value) - AsReal(x0)) * ((AsReal(y1) - ry0) / (AsReal(x1) - AsReal(x0))) + ry0;
    MarkInterpolated(out);
    return out;
}

ZDataValue ZInterpolationHelper::DoNearestPointInterpolation(const ZDataValue &value, const ZDataValue &x0,
                                                             const ZDataValue &x1, const ZDataValue &y0,
                                                             const ZDataValue &y1) {
    // On the falling segment x0 = 10, x1 = 4 the value 5 has distances 5 and 1 and gets y1; signed
    // differences -5 and -1 would have picked y0. Distances equal within sEpsilon give y0.
    const double v = ZData::RealNumber(value);
    // Distances, so that a falling segment (x1 below x0) picks its nearer sample too.
    const double d0 = std::abs(v - ZData::RealNumber(x0));
    const double d1 = std::abs(ZData::RealNumber(x1) - v);
    return ZDoubleHelper::Compare(d0, d1, sEpsilon) <= 0 ? y0 : y1;
}

ZDataValue ZInterpolationHelper::Interpolate(int method, const ZDataValue &value, const ZDataValue &x0,
                                             const ZDataValue &x1, const ZDataValue &y0, const ZDataValue &y1) {
    // The numbers are those of InterpolationMethod. Methods 2 and 3 hand back a sample unmarked,
    // and an unknown number gives a default value.
    switch (method) {
    case 1:
        return DoLinearInterpolation(value, x0, x1, y0, y1);
    case 2:
        return y1;
    case 3:
        return y0;
    case 4:
        return DoNearestPointInterpolation(value, x0, x1, y0, y1);
    default:
        return ZDataValue();
    }
}

ZData::DataError::Enum ZInterpolationHelper::CalculateInterpolatedValueForAlignment(ZDataValue &out,
                                                                                    ZDataInput *input,
                                                                                    const ZDataValue &t) {
    using ZData::DataError::NoError;
    // Emptied first, so that a failed read leaves no old value in out.
    out.SetEmpty();
    if (!input)
        return ZData::DataError::NoDataConnection;
    const double time = ZData::RealNumber(t);
    ZDataValue x0;
    ZData::DataError::Enum result = input->GetFirstIndependentValueFromDataStream(x0);
    if (result != NoError)
        return result;

    // One sample, or two of one time, has no slope: its own value stands for the row.
    auto sampleItself = [&out](const ZDataValue &y) {
        out = y;
        MarkInterpolated(out);
        return NoError;
    };

    // Before the first sample the first two give the slope: t = 0 with x 1, 2 and y 10, 12 yields
    // 8. If the second is unreadable or at the same time, the first stands alone.
    if (CompareWithin(time, ZData::RealNumber(x0), sEpsilon) < 0) {
        ZDataValue x1, y0, y1;
        result = input->GetIndependentVarAtIndexFromDataStream(0, x0);
        if (result == NoError)
            result = input->GetDataAtIndexFromDataStream(0, y0);
        if (result != NoError)
            return result;
        if (input->GetIndependentVarAtIndexFromDataStream(1, x1) != NoError ||
            input->GetDataAtIndexFromDataStream(1, y1) != NoError ||
            CompareWithin(ZData::RealNumber(x1), ZData::RealNumber(x0), sEpsilon) == 0)
            return sampleItself(y0);
        out = DoLinearInterpolation(t, x0, x1, y0, y1);
        return NoError;
    }

    // A negative cursor means no starting point yet, so the walk begins at row 0.
    const int cursor = input->GetNextReferenceIndex();
    unsigned upper = cursor < 0 ? 0u : unsigned(cursor);
    ZDataValue xu;
    for (;; ++upper) {
        result = input->GetIndependentVarAtIndexFromDataStream(upper, xu);
        // A time after the last sample ends here with the failed read's code; there is no
        // extrapolation at this end.
        if (result != NoError)
            return result;
        if (CompareWithin(ZData::RealNumber(xu), time, sEpsilon) >= 0)
            break;
        // Stops before the increment could reach NoRow.
        if (upper == NoRow - 1)
            return ZData::DataError::InvalidIndex;
    }
    // With cursor 0, times 1, 2, 3 and time 2.5, upper stops at row 2 and lower steps down to row
    // 1. For time 2 both stay on row 1.
    unsigned lower = upper;
    ZDataValue xl = xu;
    while (lower > 0 && CompareWithin(ZData::RealNumber(xl), time, sEpsilon) > 0) {
        --lower;
        result = input->GetIndependentVarAtIndexFromDataStream(lower, xl);
        if (result != NoError)
            return result;
    }
    ZDataValue yl, yu;
    result = input->GetDataAtIndexFromDataStream(lower, yl);
    if (result == NoError)
        result = input->GetDataAtIndexFromDataStream(upper, yu);
    if (result != NoError)
        return result;
    // The lower row is kept because the next time may lie in the same segment. The cursor moves
    // once all reads have succeeded.
    input->SetNextReferenceIndex(int(lower));
    // An exact hit or two rows of one time leave no slope to compute; the row matching the time is
    // preferred.
    if (lower == upper || CompareWithin(ZData::RealNumber(xu), ZData::RealNumber(xl), sEpsilon) == 0)
        return sampleItself(CompareWithin(ZData::RealNumber(xl), time, sEpsilon) == 0 ? yl : yu);
    out = DoLinearInterpolation(t, xl, xu, yl, yu);
    return NoError;
}
