/*
 * Drives a unit converter through set-up, single values and whole blocks. Hand-picked temperatures
 * fix the status codes and show which values pass through unchanged. The pair test writes each
 * case it converted to a text file, has Python work out the same cases with fractions, and
 * compares the two result lists by position. The block test takes the single-value conversion as
 * its reference, so it shows agreement between the two paths and leaves correctness to the other
 * tests. The unit manager is shared state, so the pair test loads it first and initializes it
 * again at the end.
 */
#include "data/bundles/ZUnitConverter.h"

#include "base/PythonRunner.h"
#include "data/bundles/InputTestSupport.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using Unit = ZData::UnitType::Enum;

// How many doubles lie between a and b.
std::int64_t UlpsApart(double a, double b) {
    std::int64_t ia, ib;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // The bits of negative doubles, read as integers, rise as the value falls. Subtracting them
    // from the smallest integer puts both signs on one rising scale: 5e-324 becomes 1, both zeros
    // become 0 and -5e-324 becomes -1, so those two subnormals are 2 apart.
    if (ia < 0)
        ia = std::numeric_limits<std::int64_t>::min() - ia;
    if (ib < 0)
        ib = std::numeric_limits<std::int64_t>::min() - ib;
    return ia > ib ? ia - ib : ib - ia;
}

// Seventeen significant digits are enough for any finite double to be read back with the same
// bits, so Python starts from exactly the inputs the converter had.
QString Repr(double value) {
    return QString::number(value, 'g', 17);
}

} // namespace

TEST(ZUnitConverter, EdgesOfTheSetUp) {
    InputTest::TemperatureUnits units;
    {
        // A fresh converter takes one unit for both and converts nothing.
        ZUnitConverter converter;
        EXPECT_EQ(converter.SetOutUnit(InputTest::Fahrenheit), 0);
        EXPECT_EQ(converter.GetInUnit(), InputTest::Fahrenheit);
        EXPECT_FALSE(converter.IsActive());
        ZDataValue v(100.0);
        converter.ConvertDataValueOut(v);
        EXPECT_EQ(v.GetNumber(), 100.0);
    }
    {
        // °C as °F: 100 out is 212, 212 in is 100; empty and non-numeric values pass.
        ZUnitConverter converter = InputTest::CelsiusAsFahrenheit();
        EXPECT_TRUE(converter.IsActive());
        ZDataValue v(100.0);
        converter.ConvertDataValueOut(v);
        EXPECT_EQ(v.GetNumber(), 212.0);
        converter.ConvertDataValueIn(v);
        // The value converted out above goes back in, so this checks the round trip and not just
        // one direction.
        EXPECT_EQ(v.GetNumber(), 100.0);
        ZDataValue empty;
        converter.ConvertDataValueOut(empty);
        converter.ConvertDataValueIn(empty);
        EXPECT_TRUE(empty.IsEmpty());
        ZDataValue imaginary(100.0);
        imaginary.SetFlags(ZData::DataValueKind::Imaginary);
        converter.ConvertDataValueOut(imaginary);
        EXPECT_EQ(imaginary.GetNumber(), 100.0);
        // The current in unit again: nothing is redone.
        EXPECT_EQ(converter.SetInUnit(InputTest::Celsius), 0);
        EXPECT_TRUE(converter.IsActive());
    }
    {
        // Units of two groups: refused, values unchanged; a missing unit likewise.
        ZUnitConverter converter;
        converter.SetInUnit(InputTest::Celsius);
        // The return value tells the failures apart: 2 for units of different groups, 1 further
        // down for a missing unit, and 0 for success.
        EXPECT_EQ(converter.SetOutUnit(ZData::UnitType::m), 2);
        EXPECT_FALSE(converter.IsActive());
        ZDataValue v(5.0);
        converter.ConvertDataValueOut(v);
        EXPECT_EQ(v.GetNumber(), 5.0);
        ZUnitConverter none;
        EXPECT_EQ(none.SetupConversionParameters(), 1);
    }
}

// Every pair of convertible units of the shipped unit table, both ways, against an exact rational
// evaluation of the conversion formula.
TEST(ZUnitConverter, EveryUnitPairMatchesExactArithmetic) {
    // The datasheets and their strings are loaded before the unit manager is initialized; the loop
    // below then reads its table.
    const QString folder = PrismTest::TestDataPath(QStringLiteral("/datasheets/"));
    DatasheetManager::ReleaseInstance();
    DatasheetManager::instance()->LoadIndex(folder);
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
    ZUnitManager::Initialize();

    QList<Unit> units;
    for (int group = 0; group < 64; ++group)
        for (int id = 0; id < 64; ++id) {
            // The group sits above the low eight bits and the id within them: group 2, id 3 gives
            // 0x203. Of the 4096 codes tried, only those whose table entry reports the same code
            // back are kept, which drops codes without an entry of their own.
            const Unit unit = Unit(group << 8 | id);
            if (ZUnitManager::GetUnitInfo(unit).mUnitType == unit)
                units.append(unit);
        }
    // Guards against a table that failed to load, which would leave few or no pairs to check.
    ASSERT_GT(units.size(), 20);
    const double values[] = {1.0, 100.0, -12.5, 12345.678};
    QStringList lines;
    QList<double> results;
    for (Unit in : std::as_const(units))
        for (Unit out : std::as_const(units)) {
            if (in == out || !ZUnitManager::UnitsAreInSameGroup(in, out))
                continue;
            ZUnitConverter converter;
            converter.SetInUnit(in);
            if (converter.SetOutUnit(out) != 0 || !converter.IsActive())
                continue;
            const auto base = ZUnitManager::GetUnitInfo(ZUnitManager::GetUnitGroupBaseUnit(in));
            const auto a = ZUnitManager::GetUnitInfo(in);
            const auto b = ZUnitManager::GetUnitInfo(out);
            // The formula divides by the base scale and by the source scale, and each unit of the
            // pair is the source in one of the two directions.
            if (a.mScale == 0.0 || b.mScale == 0.0 || base.mScale == 0.0)
                continue; // a unit without a scale converts nothing
            for (double v : values) {
                for (bool outward : {true, false}) {
                    ZDataValue value(v);
                    outward ? converter.ConvertDataValueOut(value) : converter.ConvertDataValueIn(value);
                    // Inward conversion runs from the out unit to the in unit, so the two swap
                    // roles.
                    const auto &from = outward ? a : b;
                    const auto &to = outward ? b : a;
                    // The seven fields stand in the order in which the Python script unpacks them.
                    // A line and its result are added together, so one index serves both lists.
                    lines << QStringList{Repr(v), Repr(from.mScale), Repr(from.mOffset), Repr(to.mScale), Repr(to.mOffset),
                                         Repr(base.mScale), Repr(base.mOffset)}
                                 .join(' ');
                    results << value.GetNumber();
                }
            }
        }
    ASSERT_FALSE(lines.isEmpty());
    QTemporaryDir scratch;
    QFile cases(scratch.filePath(QStringLiteral("cases")));
    ASSERT_TRUE(cases.open(QIODevice::WriteOnly));
    // Joined without a final line break: the script splits on line breaks, and an empty last line
    // would fail to unpack into seven numbers.
    cases.write(lines.join('\n').toLatin1());
    // Closing writes out the buffered data before the other process opens the file.
    cases.close();
    QByteArray out;
    // Fractions hold each double exactly, so the only rounding is the final float(r). With scale
    // ratios of 1 and 1.8 and offset differences of 0 and 32, a value of 100 gives 100 / 1 * 1.8 +
    // 32 = 212.
    ASSERT_TRUE(RunPython(QStringLiteral("from fractions import Fraction as F\n"
                                         "import sys\n"
                                         "for line in open(sys.argv[1]).read().split('\\n'):\n"
                                         "    v, fs, fo, ts, to, bs, bo = (F(float(t)) for t in line.split())\n"
                                         "    r = ((v - (fo - bo)) / (fs / bs)) * (ts / bs) + (to - bo)\n"
                                         "    print(repr(float(r)))\n"),
                          &out, {cases.fileName()}))
        << out.constData();
    // Trimming removes the line break after the last print, which would otherwise add an empty
    // entry and upset the size check.
    const QList<QByteArray> exact = out.trimmed().split('\n');
    ASSERT_EQ(exact.size(), results.size());
    int far = 0;
    for (int i = 0; i < exact.size(); ++i) {
        const double expected = exact[i].toDouble();
        // The converter works in doubles and may round at several steps, so two representable
        // values of difference are allowed. ADD_FAILURE does not end the test, so every pair that
        // is off gets listed.
        if (UlpsApart(results[i], expected) > 2) {
            ++far;
            ADD_FAILURE() << lines[i].toStdString() << ": " << results[i] << " vs " << expected;
        }
    }
    EXPECT_EQ(far, 0);
    DatasheetManager::ReleaseInstance();
    ZHWResourceInfo::Instance()->BuildStringMaps(QString());
    ZUnitManager::Initialize();
}

// A block converts every value to the same bits as the value-by-value conversion, whether or not
// the block leaves out steps that cannot change a double: signed zeros (an offset of 0 still makes
// -0 into +0), NaN, infinities, subnormals, attributes, empty and imaginary values.
TEST(ZUnitConverter, BlockConversionMatchesValueByValue) {
    InputTest::TemperatureUnits units;
    const Unit metre = ZData::UnitType::m;
    // Relies on centimetre directly following metre in the unit numbering; the factor of 100
    // checked at the end would show a change.
    const Unit centimetre = Unit(ZData::UnitType::m + 1);
    const Unit pairs[][2] = {{InputTest::Celsius, InputTest::Fahrenheit}, {InputTest::Fahrenheit, InputTest::Celsius},
                             {InputTest::Celsius, InputTest::Kelvin},     {InputTest::Kelvin, InputTest::Fahrenheit},
                             {metre, centimetre},                         {centimetre, metre},
                             {InputTest::Celsius, InputTest::Celsius}};
    const double inf = std::numeric_limits<double>::infinity();
    const double numbers[] = {0.0, -0.0, 1.0, -40.0, 100.0, 0.1, 12345.678, 5e-324, -5e-324, 1e308, -1e308,
                              inf, -inf, std::numeric_limits<double>::quiet_NaN()};
    QVector<ZDataValue> values;
    for (double number : numbers) {
        // Each number adds three entries, plain, preview and imaginary, so the plain form of
        // numbers[k] is at index 3 * k. The single empty value comes last.
        values << ZDataValue(number) << ZDataValue(ZData::DataValueAttribute::Preview, number);
        ZDataValue imaginary(number);
        imaginary.SetFlags(ZData::DataValueKind::Imaginary);
        values << imaginary;
    }
    values << ZDataValue();
    for (const auto &pair : pairs) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(int(pair[0])).arg(int(pair[1])).toStdString());
        ZUnitConverter converter;
        // The out unit goes in first here, the reverse of the pair test, so both orders of set-up
        // are covered.
        converter.SetOutUnit(pair[1]);
        converter.SetInUnit(pair[0]);
        EXPECT_EQ(converter.IsActive(), pair[0] != pair[1]);
        // QVector shares its data until written to; the non-const data() call below detaches the
        // block, so values keeps the unconverted input.
        QVector<ZDataValue> block = values;
        converter.ConvertDataValuesOut(block.data(), block.size());
        for (int i = 0; i < values.size(); ++i) {
            ZDataValue one = values[i];
            converter.ConvertDataValueOut(one);
            // Comparing bytes also covers the flags and tells -0 from +0, and it lets equal NaNs
            // match, which == would not.
            EXPECT_EQ(std::memcmp(&one, &block[i], sizeof one), 0)
                << Repr(values[i].GetNumber()).toStdString() << " flags " << values[i].GetFlags() << ": "
                << Repr(block[i].GetNumber()).toStdString() << " vs " << Repr(one.GetNumber()).toStdString();
        }
        // The metre pair leaves out every step but the offset: -0 m is +0 cm.
        if (pair[0] == metre) {
            // Index 3 is the plain -0.0 and index 18 the plain 12345.678. The sign bit has to be
            // read because -0.0 == 0.0 is true.
            EXPECT_FALSE(std::signbit(block[3].GetNumber()));
            EXPECT_EQ(block[6 * 3].GetNumber(), 100.0 * 12345.678);
        }
    }
}
