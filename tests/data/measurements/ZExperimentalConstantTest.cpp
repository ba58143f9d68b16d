/*
 * Checks single constant values with their events, units and saved form, and the unit converter on
 * its own. The tests load the shipped datasheet index once, because the unit codes get their
 * meaning and factors from it. A constant keeps its number in the base unit and converts on the
 * way in and out, and values or units that do not fit are turned down without changing what is
 * stored. Expected factors for customary units come from scipy.
 */
#include "data/measurements/ZExperimentalConstant.h"

#include "base/PythonRunner.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

using Unit = ZData::UnitType::Enum;

// Counts the value and symbol events of a single value.
class SingleValueLog : public ZEventHandlerHost {
public:
    // Subscribes on construction, so only changes made after the log is created are counted.
    explicit SingleValueLog(ZData::ISingleValueDataSource &source) {
        source.DataValueChangedEvent.AddDelegate(
            ZTwoArgDelegate<SingleValueLog, SingleValueLog, ZData::ISingleValueDataSource &,
                            ZData::ZSingleValueChangedEventArgs &>(this, &SingleValueLog::OnValue));
        source.DataSymbolChangedEvent.AddDelegate(
            ZTwoArgDelegate<SingleValueLog, SingleValueLog, ZData::ISingleValueDataSource &,
                            ZData::ZDataSymbolChangedEventArgs &>(this, &SingleValueLog::OnSymbol));
    }
    int mValues = 0;
    int mSymbols = 0;

private:
    void OnValue(ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &) { ++mValues; }
    void OnSymbol(ZData::ISingleValueDataSource &, ZData::ZDataSymbolChangedEventArgs &) { ++mSymbols; }
};

// The shipped datasheet index gives the units.
class ShippedUnitsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The old instance goes first so that the index is loaded into a fresh one, and the unit
        // manager is initialized last because it takes its units from that index.
        DatasheetManager::ReleaseInstance();
        DatasheetManager::instance()->LoadIndex(PrismTest::SourcePath(QStringLiteral("/resources/Sensors/")));
        ZUnitManager::Initialize();
    }
    static void TearDownTestSuite() {
        // Drops the shipped index and initializes the units again, so later suites do not run with
        // the units loaded here.
        DatasheetManager::ReleaseInstance();
        ZUnitManager::Initialize();
    }
};

const ExperimentUID kConstantID = ExperimentUID::FromString(QStringLiteral("{c0c0c0c0-1111-4222-8333-444455556666}"));

} // namespace

TEST_F(ShippedUnitsTest, SettingTheValue) {
    ZExperimentalConstant constant(kConstantID, true);
    SingleValueLog log(constant);
    constant.SetDataValue(ZDataValue(5.0));
    // Events depend on the number alone: the attribute is stored, as the flags below show, but the
    // count stays at 1.
    constant.SetDataValue(ZDataValue(0x100u | 1u, 5.0)); // the same number with an attribute
    EXPECT_EQ(log.mValues, 1);
    ZDataValue value;
    constant.GetDataValue(value);
    EXPECT_EQ(value.GetFlags(), 1u);
    // A constant has no spread, so both typical limits follow its value and the accuracy is 0.
    EXPECT_EQ(constant.GetMinimumTypicalValue(), 5.0);
    EXPECT_EQ(constant.GetMaximumTypicalValue(), 5.0);
    EXPECT_EQ(constant.GetDefaultAccuracy(), 0.0);
    // NaN, an empty value and a number with these flags are all ignored: the 5.0 stays and no
    // event is raised.
    const ZDataValue refused[] = {ZDataValue(std::numeric_limits<double>::quiet_NaN()), ZDataValue(),
                                  ZDataValue(0x10000001u, 7.0)};
    for (const ZDataValue &bad : refused)
        constant.SetDataValue(bad);
    constant.GetDataValue(value);
    EXPECT_EQ(value.GetNumber(), 5.0);
    EXPECT_EQ(log.mValues, 1);

    const ZDataSymbol drawn = constant.GetDataSymbol();
    EXPECT_FALSE(drawn != constant.GetDataSymbol());
    // Setting the symbol it already has must not raise an event.
    constant.SetDataSymbol(drawn);
    EXPECT_EQ(log.mSymbols, 0);
    EXPECT_TRUE(constant.IsUserDefined());
    EXPECT_EQ(constant.GetDataGroup(), ZData::DataParameter::DataGroup::Enum(5));
}

TEST_F(ShippedUnitsTest, UnitsInAndOut) {
    ZExperimentalConstant constant(kConstantID, false);
    // A constant cannot set its own units; the repository makes it in metres shown as centimetres.
    constant.ZDataSource::_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(4), Unit(0x500), true,
                                                     false, false);
    constant.SetDefaultUnit(Unit(0x501));
    // 150 in the default unit of centimetres is stored as 1.5 in the base unit of metres and comes
    // back as 150.
    constant.SetDataValueInDefaultUnit(ZDataValue(150.0));
    ZDataValue value;
    constant.GetDataValue(value);
    EXPECT_NEAR(value.GetNumber(), 1.5, 1e-15);
    constant.GetDataValueInDefaultUnit(value);
    EXPECT_NEAR(value.GetNumber(), 150.0, 1e-12);
    EXPECT_EQ(constant.SetDataValueInSpecifiedUnit(ZDataValue(2.0), Unit(0x500)), 0);
    // Seconds are no length: nothing is stored.
    EXPECT_EQ(constant.SetDataValueInSpecifiedUnit(ZDataValue(9.0), Unit(256)), ZData::DataError::InvalidOperation);
    // Making seconds the default unit must not open a way around the check: the 9.0 is not stored,
    // and the 2.0 from above remains.
    constant.SetDefaultUnit(Unit(256));
    constant.SetDataValueInDefaultUnit(ZDataValue(9.0));
    constant.GetDataValue(value);
    EXPECT_EQ(value.GetNumber(), 2.0);
    EXPECT_EQ(constant.GetDataValueInSpecifiedUnit(value, Unit(256)), ZData::DataError::InvalidOperation);
    EXPECT_EQ(value.GetNumber(), 2.0);
}

// A constant entered in a customary unit stores what scipy.constants gives in the base unit.
TEST_F(ShippedUnitsTest, CustomaryUnitsAgainstScipy) {
    // Each row holds the name of a scipy.constants attribute, the code of the base unit and the
    // code of the unit to enter the value in.
    const struct {
        const char *name;
        int base;
        int unit;
    } units[] = {{"inch", 0x500, 0x503}, {"foot", 0x500, 0x504}, {"mile", 0x500, 0x505},
                 {"pound_force", 0x600, 0x601}, {"g", 0x800, 0x801}, {"knot", 0x900, 0x904},
                 {"mph", 0x900, 0x903}};
    QStringList names;
    for (const auto &u : units)
        names << QString::fromLatin1(u.name);
    QByteArray out;
    // The names are passed as arguments and come back as a JSON array in the same order, so
    // expected[i] belongs to units[i]. Each factor is already multiplied by the 2.5 entered below.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, json, scipy.constants as c\n"
                                         "print(json.dumps([getattr(c, n) * 2.5 for n in sys.argv[1:]]))"),
                          &out, names))
        << out.constData();
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Guards the loop, which uses one index for both lists.
    ASSERT_EQ(expected.size(), int(std::size(units)));
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(units[i].name);
        ZExperimentalConstant constant(kConstantID, true);
        constant.ZDataSource::_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(4), Unit(units[i].base),
                                                         true, false, false);
        constant.SetDefaultUnit(Unit(units[i].unit));
        // For the inch, 2.5 * 0.0254 must be stored as 0.0635.
        constant.SetDataValueInDefaultUnit(ZDataValue(2.5));
        ZDataValue value;
        constant.GetDataValue(value);
        const double want = expected[i].toDouble();
        // The tolerance grows with the value, since the results range from 0.0635 for the inch to
        // 4023.36 for the mile.
        EXPECT_NEAR(value.GetNumber(), want, std::fabs(want) * 1e-12);
    }
}

TEST_F(ShippedUnitsTest, SaveAndOpen) {
    ZExperimentalConstant constant(kConstantID, true);
    constant.SetConstantType(3);
    constant.SetLongName(QStringLiteral("g"));
    constant.SetDataValue(ZDataValue(9.80665));
    const ZDataSymbol symbol = constant.GetDataSymbol();
    SourceEventLog sourceLog(constant);
    constant.SetDefaultAccuracy(0.5); // constants have no error event
    EXPECT_EQ(sourceLog.Count(QStringLiteral("Error")), 0);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Constant"));
    document.appendChild(element);
    constant.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("IsUserDefined")), QStringLiteral("TRUE"));

    // Built without an ID or settings, so everything checked below must come from the element.
    ZExperimentalConstant opened;
    // Attached before Open, which shows that loading a value does not count as a change.
    SingleValueLog log(opened);
    opened.Open(element);
    ZDataValue value;
    opened.GetDataValue(value);
    EXPECT_EQ(value.GetNumber(), 9.80665);
    EXPECT_EQ(log.mValues, 0);
    EXPECT_EQ(opened.GetMaximumTypicalValue(), 9.80665); // as saved, not reset by the value
    EXPECT_TRUE(opened.IsUserDefined());
    EXPECT_EQ(opened.GetConstantType(), 3);
    EXPECT_EQ(opened.GetDataSourceID(), kConstantID);
    EXPECT_FALSE(opened.GetDataSymbol() != symbol);

    // A missing value opens as a real 0.0 and not as an empty value.
    element.removeAttribute(QStringLiteral("Value"));
    ZExperimentalConstant bare;
    bare.Open(element);
    bare.GetDataValue(value);
    EXPECT_FALSE(value.IsEmpty());
    EXPECT_EQ(value.GetNumber(), 0.0);
}

TEST_F(ShippedUnitsTest, UnitConverter) {
    ZUnitConverter fresh;
    // With no input unit yet, the first output unit is taken for both sides. Equal units need no
    // conversion, so the converter stays inactive.
    EXPECT_EQ(fresh.SetOutUnit(Unit(0x501)), 0);
    EXPECT_EQ(fresh.GetInUnit(), Unit(0x501));
    EXPECT_FALSE(fresh.IsActive());

    ZUnitConverter converter;
    converter.SetInUnit(Unit(0x500));
    // These two units differ by a factor of 1000: 1.25 becomes 1250 on the way out and returns as
    // 1.25.
    EXPECT_EQ(converter.SetOutUnit(Unit(0x502)), 0);
    ZDataValue value(1.25);
    converter.ConvertDataValueOut(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 1250.0);
    converter.ConvertDataValueIn(value);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 1.25);
    ZDataValue empty;
    // An empty value has no number to scale and must stay empty instead of turning into 0.
    converter.ConvertDataValueOut(empty);
    EXPECT_TRUE(empty.IsEmpty());
    // After a unit of another group is refused, the earlier conversion is no longer applied
    // either: 3.0 stays 3.0 and does not become 3000.
    EXPECT_EQ(converter.SetOutUnit(Unit(256)), ZUnitConverter::DifferentGroups);
    ZDataValue untouched(3.0);
    converter.ConvertDataValueOut(untouched);
    EXPECT_EQ(untouched.GetNumber(), 3.0);
    EXPECT_EQ(converter.SetInUnit(Unit(256)), 0);
    // A code that belongs to no known unit gets its own error, distinct from the one for units of
    // different groups.
    EXPECT_EQ(converter.SetInUnit(Unit(-1)), ZUnitConverter::MissingUnit);
}
