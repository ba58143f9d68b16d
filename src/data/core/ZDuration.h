#pragma once

#include "data/core/ZPhysicalQuantity.h"

// A time span in a time unit, convertible between seconds and the other time units in one step.
class ZDuration : public ZPhysicalQuantity {
public:
    using ZPhysicalQuantity::ZPhysicalQuantity;

    bool CanConvertTo(ZData::UnitType::Enum target) const;
    // The number in the target unit, with no attribute bits and the valid flag set; false, and no
    // change, when the pair is not convertible in one step.
    bool ConvertTo(ZData::UnitType::Enum target);

    static const ZDuration Shortest; // 0 seconds
    static const ZDuration Longest;  // the largest double, in seconds
    static const ZDuration Null;     // 0, no unit
};
