#pragma once

#include "data/core/ZPhysicalQuantity.h"

// How often something is sampled: a period in a time unit or a frequency in a frequency unit,
// convertible between the two. Experiment control keeps the rates of sensors and of the experiment.
class SamplingRate : public ZPhysicalQuantity {
public:
    SamplingRate() = default; // empty, Unitless
    using ZPhysicalQuantity::ZPhysicalQuantity;

    bool CanConvertTo(ZData::UnitType::Enum target) const;
    // The number in the target unit, with no attribute bits and the valid flag set; false, and no
    // change, when the pair is not convertible in one step.
    bool ConvertTo(ZData::UnitType::Enum target);
    // The period in seconds; unchanged when it cannot be converted.
    SamplingRate toSeconds() const;

    QString ToString() const override;
    // "{Value: 100, UnitType: 7936}".
    QString ToDebugString() const override;

    // Equal periods in seconds, to within the machine epsilon; a side that cannot be converted is
    // compared in its own unit.
    friend bool operator==(const SamplingRate &a, const SamplingRate &b);

    static const SamplingRate Fastest; // the largest double, in hertz
    static const SamplingRate Slowest; // the largest double, in seconds
    static const SamplingRate Null;    // 0, no unit
};
