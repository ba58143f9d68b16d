/*
 * Holds the conversions for time spans as one table, from source unit to target unit to function,
 * which the check and the conversion both hand to the base class so that they work from the same
 * pairs.
 */
#include "data/core/ZDuration.h"

#include "base/numeric/ZDoubleHelper.h"

namespace {
using Unit = ZData::UnitType::Enum;

// A duration converts only to or from seconds. Built on first use, read-only afterwards, so any
// thread may read it.
const QMap<Unit, QMap<Unit, double (*)(double)>> &Table() {
    // Seconds is the hub: hours to minutes has no entry and takes two calls, 2 h to 7200 s and
    // then to 120 min.
    static const QMap<Unit, QMap<Unit, double (*)(double)>> sConversionTable = {
        {ZData::UnitType::Hours, {{ZData::UnitType::Seconds, [](double x) { return x * 3600; }}}},
        {ZData::UnitType::Minutes, {{ZData::UnitType::Seconds, [](double x) { return x * 60; }}}},
        {ZData::UnitType::Seconds,
         {{ZData::UnitType::Hours, [](double x) { return x * 0.0002777777777777778; }},
          {ZData::UnitType::Minutes, [](double x) { return x * 0.016666666666666666; }},
          {ZData::UnitType::Seconds, [](double x) { return x; }},
          {ZData::UnitType::Microseconds, [](double x) { return x * 1000000; }},
          {ZData::UnitType::Milliseconds, [](double x) { return x * 1000; }}}},
        {ZData::UnitType::Milliseconds, {{ZData::UnitType::Seconds, [](double x) { return x * 0.001; }}}},
        {ZData::UnitType::Microseconds, {{ZData::UnitType::Seconds, [](double x) { return x * 1e-6; }}}},
    };
    return sConversionTable;
}
} // namespace

const ZDuration ZDuration::Shortest(0.0, ZData::UnitType::Seconds);
// Converting this to milliseconds or microseconds overflows to infinity.
const ZDuration ZDuration::Longest(ZDoubleHelper::Max, ZData::UnitType::Seconds);
// None has no entry in the table, neither as source nor as target.
const ZDuration ZDuration::Null(0.0, ZData::UnitType::None);

bool ZDuration::CanConvertTo(ZData::UnitType::Enum target) const {
    return CanConvertWith(Table(), target);
}

bool ZDuration::ConvertTo(ZData::UnitType::Enum target) {
    return ConvertWith(Table(), target);
}
