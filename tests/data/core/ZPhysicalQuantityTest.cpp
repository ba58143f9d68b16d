/*
 * Exercises conversion, comparison, validity, printing and XML storage of quantities that pair a
 * data value with a unit. A table sends durations and sampling rates through one template, which
 * asks whether a conversion is possible, tries it, and then reads the result, so the answer and
 * the action are held to agree. Further tests cover what a conversion does to flags, how rates
 * compare as periods, and the start values of the class constants and of a default
 * ZStatisticsInfo. The tests share no mutable state, so they can run in any order.
 */
#include "data/core/ZPhysicalQuantity.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDuration.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/ZStringBuilder.h"

#include "data/core/ZDataIdentifiers.h"

#include "base/numeric/ZDoubleHelper.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <limits>

namespace {

using Unit = ZData::UnitType::Enum;
using namespace ZData::UnitType;

// Compared exactly with !=, which works because the table rows copy this very constant. A real
// expected result must not equal it.
constexpr double sNoResult = -12345.0; // marks a pair that must not convert

// Picks the class under test, since the two accept different pairs: Days to Seconds is refused for
// a duration but gives 172800 for a rate of 2 days.
enum class Kind { Duration, Rate };

// Attempt fills this by position in a braced list, so reordering the fields would swap the two
// bools without an error.
struct Outcome {
    bool canConvert;
    bool converted;
    double number;
    Unit units;
};

// One attempt with the class of the kind.
template <class Quantity> Outcome Attempt(double value, Unit from, Unit to) {
    Quantity quantity(value, from);
    // Has to be asked before ConvertTo, which changes the unit. Afterwards the question would be
    // about converting from the new unit.
    const bool canConvert = quantity.CanConvertTo(to);
    const bool converted = quantity.ConvertTo(to);
    // Number and unit are read after the attempt, so a refused conversion can be seen to have left
    // both alone.
    return {canConvert, converted, quantity.GetNumber(), quantity.GetUnits()};
}

} // namespace

// Every conversion in one step, between time units and between periods and frequencies, and the
// pairs that have no step of their own.
TEST(UnitConversion, DurationsAndSamplingRates) {
    // Time units scale by a factor: 90 minutes * 60 = 5400 seconds. Going between a period and a
    // frequency takes the reciprocal: 250 microseconds are 0.00025 seconds, and 1 / 0.00025 = 4000
    // hertz. A unit converts to itself for seconds and hertz, while Minutes to Minutes is refused
    // for a duration.
    const struct {
        Kind kind;
        double value;
        Unit from, to;
        double expected; // sNoResult: refused, the value stays as it was
    } cases[] = {
        {Kind::Duration, 90, Minutes, Seconds, 5400},
        {Kind::Duration, 90, Minutes, Hours, sNoResult}, // through seconds only
        {Kind::Duration, 90, Minutes, Minutes, sNoResult},
        {Kind::Duration, 2.5, Seconds, Seconds, 2.5},
        {Kind::Duration, 7200, Seconds, Hours, 2},
        {Kind::Duration, 30, Seconds, Minutes, 0.5},
        {Kind::Duration, 1.5, Seconds, Milliseconds, 1500},
        {Kind::Duration, 2, Seconds, Microseconds, 2000000},
        {Kind::Duration, 250, Milliseconds, Seconds, 0.25},
        {Kind::Duration, 500, Microseconds, Seconds, 0.0005},
        {Kind::Duration, 1.5, Hours, Seconds, 5400},
        {Kind::Duration, 1, Days, Seconds, sNoResult},
        {Kind::Duration, 1, Seconds, Hertz, sNoResult},
        {Kind::Rate, 50, Hertz, Seconds, 0.02},
        {Kind::Rate, 2, Milliseconds, Hertz, 500},
        {Kind::Rate, 250, Microseconds, Hertz, 4000},
        {Kind::Rate, 4000, Hertz, Microseconds, 250},
        {Kind::Rate, 0.5, Seconds, Hertz, 2},
        {Kind::Rate, 0.001, Seconds, KiloHertz, 1},
        {Kind::Rate, 2e-6, Seconds, MegaHertz, 0.5},
        {Kind::Rate, 4e-9, Seconds, GigaHertz, 0.25},
        {Kind::Rate, 2, KiloHertz, Seconds, 0.0005},
        {Kind::Rate, 4, MegaHertz, Seconds, 2.5e-7},
        {Kind::Rate, 2, GigaHertz, Seconds, 5e-10},
        {Kind::Rate, 2, KiloHertz, Hertz, 2000},
        {Kind::Rate, 3, MegaHertz, Hertz, 3000000},
        {Kind::Rate, 1.5, GigaHertz, Hertz, 1.5e9},
        {Kind::Rate, 2500, Hertz, KiloHertz, 2.5},
        {Kind::Rate, 5e6, Hertz, MegaHertz, 5},
        {Kind::Rate, 7e9, Hertz, GigaHertz, 7},
        {Kind::Rate, 60, Hertz, Hertz, 60},
        {Kind::Rate, 2, Days, Seconds, 172800},
        {Kind::Rate, 43200, Seconds, Days, 0.5},
        {Kind::Rate, 2, Hours, Seconds, 7200},
        {Kind::Rate, 2, Minutes, Seconds, 120},
        {Kind::Rate, 120, Seconds, Minutes, 2},
        {Kind::Rate, 5, Milliseconds, KiloHertz, sNoResult},
        {Kind::Rate, 5, Hertz, Milliseconds, sNoResult},
        {Kind::Rate, 5, Minutes, Hertz, sNoResult},
        {Kind::Rate, 5, KiloHertz, MegaHertz, sNoResult},
        {Kind::Rate, 5, Seconds, Seconds, 5},
        {Kind::Rate, 5, Unitless, Seconds, sNoResult},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message, as the checks below are the same lines for all rows.
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::Duration ? "duration " : "rate ") << c.value
                                        << " " << ZData::UnitType::ToString(c.from).toStdString() << " -> "
                                        << ZData::UnitType::ToString(c.to).toStdString());
        const Outcome outcome = c.kind == Kind::Duration ? Attempt<ZDuration>(c.value, c.from, c.to)
                                                         : Attempt<SamplingRate>(c.value, c.from, c.to);
        const bool convertible = c.expected != sNoResult;
        EXPECT_EQ(outcome.canConvert, convertible);
        EXPECT_EQ(outcome.converted, convertible);
        EXPECT_EQ(outcome.units, convertible ? c.to : c.from);
        // The tolerance is relative because results run from 5e-10 to 7e9: for 5400 it is 5.4e-9,
        // for 5e-10 it is 5e-22. A fixed tolerance fit for the large results would accept almost
        // anything for the small ones. A refused value must match exactly.
        if (convertible)
            EXPECT_NEAR(outcome.number, c.expected, 1e-12 * std::fabs(c.expected));
        else
            EXPECT_EQ(outcome.number, c.value);
    }
}

TEST(UnitConversion, ResultIsAPlainValidNumber) {
    // The selection bit and any other attribute are dropped; an empty quantity converts its number.
    ZDuration selected(ZDataValue(0x10000, 2.0), Minutes);
    // Cleared before the conversion, so that the validity seen afterwards must come from ConvertTo
    // itself.
    selected.SetValid(false);
    ASSERT_TRUE(selected.ConvertTo(Seconds));
    // 1 is the bare kind of a number, so the bit 0x10000 given above is gone.
    EXPECT_EQ(selected.GetFlags(), 1u);
    EXPECT_EQ(selected.GetNumber(), 120.0);
    EXPECT_TRUE(selected.IsValid());

    // The number behind an empty value is 0, and its reciprocal is infinite. ConvertTo still
    // reports success and makes the kind that of a number, so a caller who needs a finite rate has
    // to test the number.
    SamplingRate empty(ZDataValue(), Seconds);
    ASSERT_TRUE(empty.ConvertTo(Hertz));
    EXPECT_EQ(empty.GetKind(), 1u);
    EXPECT_TRUE(std::isinf(empty.GetNumber()));

    // The square root of -4 is imaginary. Its conversion also succeeds with kind 1, but the number
    // is NaN, so neither the return value nor the kind tells that it is unusable.
    ZDataValue imaginary = ZDataValue::Sqrt(ZDataValue(-4.0));
    ASSERT_TRUE(imaginary.IsImaginary());
    SamplingRate period(imaginary, Seconds);
    ASSERT_TRUE(period.ConvertTo(Hertz));
    EXPECT_TRUE(std::isnan(period.GetNumber()));
    EXPECT_EQ(period.GetKind(), 1u);
}

TEST(SamplingRate, EqualityThroughPeriods) {
    // Equality looks at the numbers after both sides are brought to seconds: 50 hertz becomes 0.02
    // seconds, as do 20 milliseconds. Unitless has no step to seconds and keeps its number, which
    // is why 2 Unitless equals 2 Seconds. NaN is unequal even to itself.
    const struct {
        SamplingRate a, b;
        bool equal;
    } cases[] = {
        {SamplingRate(1.0, KiloHertz), SamplingRate(0.001, Seconds), true},
        {SamplingRate(1.0, Hertz), SamplingRate(1.0, Seconds), true},
        {SamplingRate(1.0, Minutes), SamplingRate(60.0, Seconds), true},
        {SamplingRate(50.0, Hertz), SamplingRate(20.0, Milliseconds), true},
        {SamplingRate(50.0, Hertz), SamplingRate(50.0, Seconds), false},
        {SamplingRate(2.0, Unitless), SamplingRate(2.0, Unitless), true}, // compared in their own unit
        {SamplingRate(2.0, Unitless), SamplingRate(2.0, Seconds), true},
        {SamplingRate(ZDataValue(0x10000, 10.0), Hertz), SamplingRate(100.0, Milliseconds), true},
        {SamplingRate(std::nan(""), Hertz), SamplingRate(std::nan(""), Hertz), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.ToDebugString().toStdString() + " " + c.b.ToDebugString().toStdString());
        EXPECT_EQ(c.a == c.b, c.equal);
        // Checks the swapped operands too, as the two sides may take different conversion steps.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    const SamplingRate rate(50.0, Hertz);
    EXPECT_EQ(rate.toSeconds().GetUnits(), Seconds);
    EXPECT_DOUBLE_EQ(rate.toSeconds().GetNumber(), 0.02);
    EXPECT_EQ(rate.GetUnits(), Hertz); // toSeconds converts a copy
    // When no conversion exists, toSeconds hands back the old unit, so the name does not guarantee
    // seconds.
    EXPECT_EQ(SamplingRate(3.0, Unitless).toSeconds().GetUnits(), Unitless);
}

TEST(ZPhysicalQuantity, ConstructionAndValidity) {
    const ZPhysicalQuantity empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetUnits(), Unitless);
    EXPECT_FALSE(empty.IsValid()); // the flag is set, but there is no value

    // An int argument ends up as an ordinary number of kind 1, not as a kind of its own.
    const ZPhysicalQuantity fromInt(3, Minutes);
    EXPECT_EQ(fromInt.GetKind(), 1u);
    EXPECT_EQ(fromInt.GetNumber(), 3.0);
    EXPECT_TRUE(fromInt.IsValid());

    // A copy must carry the cleared validity along instead of starting out valid again.
    ZPhysicalQuantity cleared(2.0, Seconds);
    cleared.SetValid(false);
    const ZPhysicalQuantity copy(cleared);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetUnits(), Seconds);

    // The bit is added to the existing flags, so the value stays a number and the bit alone makes
    // the quantity invalid. NaN and an imaginary value do the same below without any call to
    // SetValid.
    ZDataValue notComparable(2.0);
    notComparable.SetFlags(notComparable.GetFlags() | 0x10000000);
    EXPECT_FALSE(ZPhysicalQuantity(notComparable, Seconds).IsValid());
    EXPECT_FALSE(ZPhysicalQuantity(std::nan(""), Seconds).IsValid());
    EXPECT_FALSE(ZPhysicalQuantity(ZDataValue::Sqrt(ZDataValue(-1.0)), Seconds).IsValid());
    // Selection is a mark for the user and has no bearing on validity.
    EXPECT_TRUE(ZPhysicalQuantity(ZDataValue(0x10000, 1.0), Seconds).IsValid());

    // The quantity is its value: data-value arithmetic applies directly.
    const ZDataValue sum = ZPhysicalQuantity(2.0, Seconds) + ZDataValue(3.0);
    EXPECT_EQ(sum.GetNumber(), 5.0);
}

TEST(ZPhysicalQuantity, Texts) {
    EXPECT_EQ(ZPhysicalQuantity(0.5, Seconds).ToString(), QStringLiteral("0.500000 Seconds"));
    EXPECT_EQ(ZDuration(2.5, Seconds).ToString(), QStringLiteral("2.500000 Seconds"));
    // A number with no matching enumerator still prints, with a fixed text in place of the unit
    // name.
    EXPECT_EQ(ZPhysicalQuantity(1.0, Unit(1285)).ToString(), QStringLiteral("1.000000 ***Bad value***"));
    EXPECT_EQ(ZPhysicalQuantity(-3.0, None).ToString(), QStringLiteral("-3.000000 None"));
    // The debug form differs from ToString: the number has no padding zeros and the unit appears
    // as its enumerator value. SamplingRate labels that unit UnitType where the general class
    // writes Units.
    EXPECT_EQ(ZPhysicalQuantity(2.5, Seconds).ToDebugString(), QStringLiteral("{Value: 2.5, Units: 256}"));
    EXPECT_EQ(ZPhysicalQuantity(0.1, None).ToDebugString(), QStringLiteral("{Value: 0.1, Units: -1}"));
    EXPECT_EQ(SamplingRate(100.0, Hertz).ToDebugString(), QStringLiteral("{Value: 100, UnitType: 7936}"));
    EXPECT_EQ(SamplingRate(0.02, Seconds).ToDebugString(), QStringLiteral("{Value: 0.02, UnitType: 256}"));
    EXPECT_EQ(SamplingRate(100.0, Hertz).ToString(), QStringLiteral("100.000000 Hertz"));
    const ZPhysicalQuantity imaginary(ZDataValue::Sqrt(ZDataValue(-4.0)), Seconds);
    EXPECT_TRUE(imaginary.ToString().startsWith(QStringLiteral("nan")));
    EXPECT_EQ(imaginary.ToDebugString(), QStringLiteral("{Value: nan, Units: 256}"));

    // Reading the text does not use it up: the builder goes on appending after toString.
    ZStringBuilder builder;
    builder << "a" << 1 << ' ' << 2.5;
    EXPECT_EQ(builder.toString(), QStringLiteral("a1 2.5"));
    builder << "!";
    EXPECT_EQ(builder.toString(), QStringLiteral("a1 2.5!"));
}

TEST(ZPhysicalQuantity, SaveAndOpen) {
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Quantity"));
    // Has more digits than the six decimals of ToString, so a loss through that format would show.
    ZPhysicalQuantity saved(1.23456789, Milliseconds);
    saved.Save(element);
    // The value is written as the data value writes it: without loss.
    EXPECT_EQ(element.attribute(QStringLiteral("Value")).toDouble(), 1.23456789);
    EXPECT_EQ(element.attribute(QStringLiteral("Attribute")), QStringLiteral("1"));
    // The unit is stored as its enumerator value, so renumbering the enumeration would change the
    // meaning of saved documents.
    EXPECT_EQ(element.attribute(QStringLiteral("Units")), QStringLiteral("257"));

    // Opened as another class than the one that saved it, which holds both to the same attributes.
    SamplingRate opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetUnits(), Milliseconds);
    EXPECT_EQ(opened.GetNumber(), 1.23456789);
    EXPECT_EQ(opened.GetFlags(), 1u);

    // Saving again into the same element replaces the attributes. The unit None is negative (-1)
    // and must survive, as must the selection bit: 0x10000 | 1 = 0x10001.
    ZPhysicalQuantity none(ZDataValue(0x10000, -2.0), None);
    none.Save(element);
    ZPhysicalQuantity back;
    back.Open(element);
    EXPECT_EQ(back.GetUnits(), None);
    EXPECT_EQ(back.GetFlags(), 0x10001u);

    QDomElement bare = doc.createElement(QStringLiteral("Quantity"));
    bare.setAttribute(QStringLiteral("Units"), QStringLiteral("seconds"));
    // Starts with a value and a unit so that leftovers would show. With Value and Attribute absent
    // and a unit text that is not a number, Open resets the quantity to empty, 0 and Unitless.
    ZPhysicalQuantity defaults(5.0, Hours);
    defaults.Open(bare);
    EXPECT_EQ(defaults.GetUnits(), Unitless);
    EXPECT_EQ(defaults.GetNumber(), 0.0);
    EXPECT_TRUE(defaults.IsEmpty());
}

TEST(ClassConstants, DurationsRatesAndStatistics) {
    EXPECT_EQ(ZDuration::Shortest.GetNumber(), 0.0);
    EXPECT_EQ(ZDuration::Shortest.GetUnits(), Seconds);
    EXPECT_EQ(ZDuration::Longest.GetNumber(), std::numeric_limits<double>::max());
    EXPECT_EQ(ZDuration::Longest.GetUnits(), Seconds);
    EXPECT_EQ(ZDuration::Null.GetUnits(), None);
    EXPECT_EQ(SamplingRate::Fastest.GetNumber(), std::numeric_limits<double>::max());
    EXPECT_EQ(SamplingRate::Fastest.GetUnits(), Hertz);
    // The slowest rate is given as a period while the fastest is a frequency, so their raw numbers
    // cannot be compared without a conversion.
    EXPECT_EQ(SamplingRate::Slowest.GetUnits(), Seconds);
    EXPECT_EQ(SamplingRate::Null.GetUnits(), None);
    EXPECT_EQ(SamplingRate::Null.GetNumber(), 0.0);

    const ZStatisticsInfo info;
    EXPECT_FALSE(info.mComplete);
    EXPECT_EQ(info.mProgress, 0);
    EXPECT_EQ(info.mDataSetID, ZData::NullSetID);
    EXPECT_TRUE(info.mModeValues.isEmpty());
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(info.mStatistics.size(), 9);
    EXPECT_EQ(info.mStatistics[0].GetNumber(), std::numeric_limits<double>::max());
    // The negated maximum is needed here: numeric_limits<double>::min() is the smallest positive
    // normal number, not the lowest one.
    EXPECT_EQ(info.mStatistics[1].GetNumber(), -std::numeric_limits<double>::max());
    for (int i = 0; i < info.mStatistics.size(); ++i) {
        SCOPED_TRACE(i);
        // The slots start invalid although their numbers are finite, so the start values cannot
        // pass for computed results.
        EXPECT_FALSE(info.mStatistics[i].IsValid());
        EXPECT_EQ(info.mStatistics[i].GetUnits(), Unitless);
        if (i >= 2) {
            EXPECT_EQ(info.mStatistics[i].GetNumber(), 0.0);
        }
    }
}
