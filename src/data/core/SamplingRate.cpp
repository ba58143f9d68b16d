/*
 * Converts sampling rates between periods and frequencies through one table of functions, looked
 * up by source unit and then by target unit. The conversion methods hand that table to the base
 * class, which does the lookup. Equality builds on them: both sides are brought to seconds on
 * copies, so neither operand changes, and the periods are then compared with a tolerance.
 */
#include "data/core/SamplingRate.h"

#include "data/core/ZStringBuilder.h"

#include "base/numeric/ZDoubleHelper.h"

#include <limits>

namespace {
using Unit = ZData::UnitType::Enum;

// Periods and frequencies, one step each: a period T in seconds is a frequency of 1 / T hertz.
// Built on first use, read-only afterwards, so any thread may read it.
const QMap<Unit, QMap<Unit, double (*)(double)>> &Table() {
    using namespace ZData::UnitType;
    // The outer key is the unit held now, the inner key the unit wanted. Pairs are not chained:
    // Hertz to Milliseconds has no entry, so 50 Hz must go to 0.02 s first and then to 20 ms. Only
    // Seconds and Hertz map to themselves. A zero passed to a reciprocal entry gives infinity, not
    // a failure.
    static const QMap<Unit, QMap<Unit, double (*)(double)>> sConversionTable = {
        {Days, {{Seconds, [](double x) { return x * 60 * 60 * 24; }}}},
        {Hours, {{Seconds, [](double x) { return x * 3600; }}}},
        {Minutes, {{Seconds, [](double x) { return x * 60; }}}},
        {Seconds,
         {{Days, [](double x) { return x / 86400; }},
          {Hours, [](double x) { return x * 0.0002777777777777778; }},
          {Minutes, [](double x) { return x * 0.016666666666666666; }},
          {Seconds, [](double x) { return x; }},
          {Microseconds, [](double x) { return x * 1000000; }},
          {Milliseconds, [](double x) { return x * 1000; }},
          {Hertz, [](double x) { return 1 / x; }},
          {KiloHertz, [](double x) { return 1 / (x * 1000); }},
          {MegaHertz, [](double x) { return 1 / (x * 1000000); }},
          {GigaHertz, [](double x) { return 1 / (x * 1e9); }}}},
        {Milliseconds,
         {{Seconds, [](double x) { return x * 0.001; }}, {Hertz, [](double x) { return 1 / (x * 0.001); }}}},
        {Microseconds,
         {{Hertz, [](double x) { return 1000000 / x; }}, {Seconds, [](double x) { return x * 1e-6; }}}},
        {Hertz,
         {{Seconds, [](double x) { return 1 / x; }},
          {Hertz, [](double x) { return x; }},
          {KiloHertz, [](double x) { return x * 0.001; }},
          {Microseconds, [](double x) { return 1000000 / x; }},
          {MegaHertz, [](double x) { return x * 1e-6; }},
          {GigaHertz, [](double x) { return x * 1e-9; }}}},
        {KiloHertz,
         {{Hertz, [](double x) { return x * 1000; }}, {Seconds, [](double x) { return 1 / (x * 1000); }}}},
        {MegaHertz,
         {{Seconds, [](double x) { return 1 / (x * 1000000); }},
          {Hertz, [](double x) { return x * 1000000; }}}},
        {GigaHertz,
         {{Seconds, [](double x) { return 1 / (x * 1e9); }}, {Hertz, [](double x) { return x * 1e9; }}}},
    };
    return sConversionTable;
}

// Rates compare to within the machine epsilon.
constexpr double sRateTolerance = std::numeric_limits<double>::epsilon();
} // namespace

// These limits carry different units, so their raw numbers cannot be ranked: the same largest
// double is a vanishingly short period in hertz and an immense one in seconds.
const SamplingRate SamplingRate::Fastest(ZDoubleHelper::Max, ZData::UnitType::Hertz);
const SamplingRate SamplingRate::Slowest(ZDoubleHelper::Max, ZData::UnitType::Seconds);
const SamplingRate SamplingRate::Null(0.0, ZData::UnitType::None);

bool SamplingRate::CanConvertTo(ZData::UnitType::Enum target) const {
    return CanConvertWith(Table(), target);
}

bool SamplingRate::ConvertTo(ZData::UnitType::Enum target) {
    return ConvertWith(Table(), target);
}

SamplingRate SamplingRate::toSeconds() const {
    SamplingRate seconds(*this);
    // The result is ignored on purpose: a failed conversion leaves the copy as it was, so callers
    // must check the unit if they need real seconds.
    seconds.ConvertTo(ZData::UnitType::Seconds);
    return seconds;
}

QString SamplingRate::ToString() const {
    return ZPhysicalQuantity::ToString();
}

QString SamplingRate::ToDebugString() const {
    ZStringBuilder builder;
    builder << "{"
            << "Value: " << RealNumber() << ", UnitType: " << int(mUnits) << "}";
    return builder.toString();
}

bool operator==(const SamplingRate &a, const SamplingRate &b) {
    const SamplingRate left = a.toSeconds();
    const SamplingRate right = b.toSeconds();
    // The tolerance absorbs rounding from the different conversion paths: 100 Hz becomes 1 / 100
    // and 10 ms becomes 10 * 0.001, both meaning 0.01 s.
    return ZDoubleHelper::Compare(left.RealNumber(), right.RealNumber(), sRateTolerance) == 0;
}
