#pragma once

#include "data/core/SamplingRate.h"

#include <cmath>
#include <limits>

namespace Quorv { class ISensor; }

// How experiment control orders sampling rates: by their periods in seconds, a shorter period
// being the faster rate. A rate that is no usable period compares as NaN: no order holds with it.
namespace ExperimentControls::Rates {

inline double PeriodInSeconds(const SamplingRate &rate) {
    if (rate.IsEmpty() || rate.IsImaginary() || !rate.CanConvertTo(ZData::UnitType::Seconds))
        return std::numeric_limits<double>::quiet_NaN();
    return rate.toSeconds().GetNumber();
}

// a's period is longer than b's.
inline bool Slower(const SamplingRate &a, const SamplingRate &b) {
    return PeriodInSeconds(a) > PeriodInSeconds(b);
}

inline bool SlowerOrEqual(const SamplingRate &a, const SamplingRate &b) {
    return PeriodInSeconds(a) >= PeriodInSeconds(b);
}

// Periods within 2^-52 of each other.
inline bool Equals(const SamplingRate &a, const SamplingRate &b) {
    return a == b;
}

// A rate a setter may store: a finite number in a period or frequency unit. Zero passes (it is
// stored and logged where it arrives); NaN, the infinities and other units do not.
inline bool IsUsable(const SamplingRate &rate) {
    return !rate.IsEmpty() && !rate.IsImaginary() && std::isfinite(rate.GetNumber()) &&
           rate.CanConvertTo(ZData::UnitType::Seconds);
}

inline SamplingRate FromSeconds(double seconds) {
    return SamplingRate(seconds, ZData::UnitType::Seconds);
}

// A usable period: finite and above zero.
inline bool IsUsablePeriod(double seconds) {
    return std::isfinite(seconds) && seconds > 0;
}

// A sensor's default rate: its default period in seconds, one second shown as 1 Hz.
SamplingRate DefaultRateOf(const Quorv::ISensor &sensor);

// Whether experiment control's current settings record in fast-monitor mode, which changes the
// fastest period a sensor offers.
bool CurrentSettingsFastMonitor();

} // namespace ExperimentControls::Rates
