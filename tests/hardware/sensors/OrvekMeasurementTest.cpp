/*
 * Checks how a measurement reads its names, flags, ranges, units and constants from datasheet
 * attributes, and which events it raises when they change. The fixture loads a test index and
 * string table into two process-wide singletons before each test and clears them afterwards, since
 * tags and units are resolved through them. Most tests build a measurement with Built and compare
 * its getters with the attributes; the event tests attach a Listener and count what it recorded.
 */
#include "hardware/sensors/OrvekMeasurement.h"

#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include "base/MessageCapture.h"
#include "hardware/sensors/SensorTestSupport.h"
#include "support/FakeQuorvBase.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// The trailing slash matters, because file names are appended to this path directly.
const QString sFolder = PrismTest::TestDataPath(QStringLiteral("/datasheets/"));

// Counts the measurement events it hears.
class Listener : public ZEventHandlerHost {
public:
    void OnNameChanged(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
        mNames << args.GetMeasurement();
    }
    // Stores the flag and colour from before and after the change, so a test can check that both
    // pairs in the event are right.
    void OnColor(Quorv::IMeasurement &, Quorv::MeasurementPreferredColorChangedEventArgs &args) {
        mColors.push_back({args.GetOldHasPreference(), args.GetNewHasPreference(),
                           args.GetOldColor().GetValue(), args.GetNewColor().GetValue()});
    }
    void OnDigits(Quorv::IMeasurement &, Quorv::MeasurementNumFmtDigitsCountChangedEventArgs &args) {
        mDigits << args.GetDisplayDigitsCount();
    }
    struct Color {
        bool oldFlag, newFlag;
        quint32 oldColor, newColor;
    };
    QList<Quorv::IMeasurement *> mNames;
    std::vector<Color> mColors;
    QList<int> mDigits;
};

// Builds measurements against the test index and its strings.
class OrvekMeasurementTest : public testing::Test {
protected:
    // The old index is released first so that the test index loads into a new instance. If loading
    // fails, the assertion ends the setup and the test body doesn't run.
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(sFolder));
        ZHWResourceInfo::Instance()->BuildStringMaps(sFolder + QStringLiteral("DatasheetStrings_enu.txt"));
    }
    // The default units name is static, so a test that sets it would otherwise change the unit
    // names seen by later tests.
    void TearDown() override {
        OrvekMeasurement::SetDefaultUnitsName(QString());
        DatasheetManager::ReleaseInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
    }
    // Builds from a measurement element and, where given, attributes of the sensor around it,
    // which affect how names are chosen. The measurement refers to the fixture's sensor, which
    // outlives the local variables of a test.
    std::unique_ptr<OrvekMeasurement> Built(const QString &attributes,
                                            const QString &sensorAttributes = QString()) {
        const MeasurementElement xml(attributes, sensorAttributes);
        auto measurement = std::make_unique<OrvekMeasurement>();
        measurement->SetSensor(&mSensor);
        // An ASSERT can't be used here because it returns without a value, which only a void
        // function allows. A failed build is therefore reported and the test carries on.
        EXPECT_TRUE(measurement->BuildFromDatasheet(xml.element));
        return measurement;
    }
    IDSensor mSensor{3001};
};

} // namespace

// These are the constructor's values. Building from a datasheet replaces several of them even when
// the attribute is absent, as FlagsRangesAndFormat shows.
TEST_F(OrvekMeasurementTest, FreshMeasurement) {
    OrvekMeasurement measurement;
    EXPECT_EQ(measurement.GetID(), 0);
    EXPECT_EQ(measurement.GetGenericMeasurementType(), 0);
    EXPECT_EQ(measurement.GetDefaultUnitType(), -1);
    EXPECT_EQ(measurement.GetDisplayDigitsCount(), 2.0);
    EXPECT_EQ(measurement.GetNumericOutputFormatMode(), 1);
    EXPECT_EQ(measurement.GetResolution(), 1e-6);
    EXPECT_EQ(measurement.GetAccuracy(), 1.0);
    EXPECT_EQ(measurement.GetMinimum(), -10.0);
    EXPECT_EQ(measurement.GetMaximum(), 10.0);
    EXPECT_EQ(measurement.GetTypicalMinimum(), -10.0);
    EXPECT_EQ(measurement.GetTypicalMaximum(), 10.0);
    EXPECT_TRUE(measurement.IsValid());
    EXPECT_FALSE(measurement.IsVisible());
    EXPECT_TRUE(measurement.IsEnabled());
    EXPECT_EQ(measurement.GetQuadrelMeasType(), -1);
    EXPECT_FALSE(measurement.HasColorPreference());
    EXPECT_EQ(measurement.GetPreferredColor().GetValue(), 0u);
    // The cast turns the address into that of the right base class, so that like pointers are
    // compared.
    EXPECT_EQ(measurement.GetDataStreamProvider(), static_cast<Quorv::IDataStreamProvider *>(&measurement));
    EXPECT_NE(measurement.GetEUID(), OrvekMeasurement().GetEUID());
}

TEST_F(OrvekMeasurementTest, NamesFromTagsOrTheElement) {
    struct Case {
        const char *attributes, *sensor;
        const char *name, *shortName, *symbol;
    };
    // The element's own Name counts only if the sensor has a Name too. A tag found in the string
    // table comes first; an unknown one falls back to that Name, or shows as the tag between
    // question marks. The short name follows the same rules with its own attributes and, when it
    // has none, repeats the name. Ordinal replaces %1, so "Channel %1" with ordinal 2 becomes
    // "Channel 2".
    const Case cases[] = {
        {R"(NameTag="Position" SymbolTag="x")", "", "Position", "Position", "x"},
        {R"(Name="Own")", R"(Name="Probe")", "Own", "Own", ""},
        {R"(Name="Own")", "", "", "", ""},
        {R"(NameTag="Unknown" Name="Own")", R"(Name="Probe")", "Own", "Own", ""},
        {R"(NameTag="Unknown" Name="Own")", "", "?Unknown?", "?Unknown?", ""},
        {R"(NameTag="Position" ShortNameTag="Pos")", "", "Position", "?Pos?", ""},
        {R"(NameTag="Position" ShortNameTag="Nope" ShortName="P")", R"(ShortName="S")", "Position", "P", ""},
        {R"(Name="Channel %1" ShortName="Ch %1" SymbolTag="Sym" Ordinal="2")", R"(Name="x" ShortName="y")",
         "Channel 2", "Ch 2", "S2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto measurement = Built(QString::fromUtf8(c.attributes), QString::fromUtf8(c.sensor));
        EXPECT_EQ(measurement->GetName(), QString::fromUtf8(c.name));
        EXPECT_EQ(measurement->GetShortName(), QString::fromUtf8(c.shortName));
        EXPECT_EQ(measurement->GetSymbolName(), QString::fromUtf8(c.symbol));
    }
}

TEST_F(OrvekMeasurementTest, FlagsRangesAndFormat) {
    const auto m = Built(QStringLiteral(
        R"(ID="4" Type="Direct" Internal="0" InternalUnit="1" Visible="1" Hidden="1" IsPhotogateSpacing="1" )"
        R"(StoreValueOnSensor="1" OffsetZero="1" IsISE="1" IsDefaultMeas="1" IsPreferredMeas="0" Minimum="-2" )"
        R"(Maximum="8" TypicalMax="5" Accuracy="0.25" Precision="3" OutputFormatMode="" CalibrationID="7" )"
        R"(ConstType="Declination" IsRange="1" HasCustom="1" CustomNameTag="Position" CanChangeSign="1" )"
        R"(Description="Desc" MeasType="Pressure" IndMeasType="Temperature" PreferredColor="0xFF0000")"));
    EXPECT_EQ(m->GetID(), 4);
    // Either attribute is enough: Internal is 0 here, but InternalUnit is 1.
    EXPECT_TRUE(m->IsInternal());
    EXPECT_TRUE(m->IsVisible());
    EXPECT_TRUE(m->IsConstantHidden());
    EXPECT_TRUE(m->IsPhotogateSpacing());
    EXPECT_TRUE(m->StoresValueOnSensor());
    EXPECT_TRUE(m->IsISE());
    EXPECT_TRUE(m->IsDefaultMeasurement());
    EXPECT_FALSE(m->IsPreferredMeasurement());
    EXPECT_EQ(m->GetMinimum(), -2.0);
    EXPECT_EQ(m->GetMaximum(), 8.0);
    EXPECT_EQ(m->GetTypicalMinimum(), -2.0); // copied: no "TypicalMin"
    EXPECT_EQ(m->GetTypicalMaximum(), 5.0);
    EXPECT_EQ(m->GetAccuracy(), 0.25);
    EXPECT_EQ(m->GetDisplayDigitsCount(), 3.0);
    EXPECT_EQ(m->GetNumericOutputFormatMode(), 1); // empty: kept
    EXPECT_EQ(m->GetCalibrationMeasurementID(), 7);
    EXPECT_EQ(m->GetConstantType(), 2);
    EXPECT_TRUE(m->IsRange());
    EXPECT_EQ(m->GetCustomName(), QStringLiteral("Position"));
    // Description is a tag looked up in the string table, not the text itself.
    EXPECT_EQ(m->GetDescription(), QStringLiteral("A description"));
    EXPECT_EQ(m->GetGenericMeasurementType(), 2);
    EXPECT_EQ(m->GetIndependentGenericMeasurementType(), 1);
    EXPECT_TRUE(m->HasColorPreference());
    // The number is taken as written, so without alpha digits the alpha byte stays 0.
    EXPECT_EQ(m->GetPreferredColor().GetValue(), 0xFF0000u);
    EXPECT_EQ(m->GetQuadrelMeasType(), 0);
    ASSERT_NE(m->GetMacro(), nullptr);
    EXPECT_TRUE(m->GetMacro()->CanChangeSign());
    ASSERT_NE(m->GetMacro()->GetCalibration(), nullptr); // offset zero: scale 1, offset 0
    EXPECT_EQ(m->GetMacro()->GetCalibration()->GetScale(), 1.0);
    EXPECT_EQ(m->GetMacro()->GetCalibration()->GetOffset(), 0.0);

    // Missing numbers read as 0, not the constructor's values; unknown tags as -1.
    const auto bare =
        Built(QStringLiteral(R"(ID="1" MeasType="Nope" PreferredColor="blue" ConstType="speedofsound")"));
    EXPECT_EQ(bare->GetMinimum(), 0.0);
    EXPECT_EQ(bare->GetMaximum(), 0.0);
    EXPECT_EQ(bare->GetTypicalMaximum(), 0.0);
    EXPECT_EQ(bare->GetAccuracy(), 0.0);
    // The digit count is an exception: with no Precision it keeps the constructor's 2.
    EXPECT_EQ(bare->GetDisplayDigitsCount(), 2.0);
    EXPECT_EQ(bare->GetGenericMeasurementType(), -1);
    // The attribute's presence alone sets the preference. "blue" isn't a number, so the colour
    // itself reads as 0.
    EXPECT_TRUE(bare->HasColorPreference());
    EXPECT_EQ(bare->GetPreferredColor().GetValue(), 0u);
    EXPECT_EQ(bare->GetConstantType(), 0);
    EXPECT_FALSE(bare->IsInternal());

    EXPECT_EQ(Built(QStringLiteral(R"(PreferredColor="010")"))->GetPreferredColor().GetValue(), 8u); // octal
}

TEST_F(OrvekMeasurementTest, CalibrationKinds) {
    // The type is split at colons and empty parts are skipped, so "Ysi:7" and "::Ysi" both name
    // Ysi. The comparison is case sensitive, which rules out "ysi".
    const struct {
        const char *type;
        bool ysi, constant;
    } cases[] = {{"Ysi:7", true, false}, {"Constant", false, true}, {"Polynomial", false, false},
                 {"ysi", false, false},  {"", false, false},        {"::Ysi", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const auto m = Built(QStringLiteral(R"(UserCalType="%1")").arg(QLatin1String(c.type)));
        EXPECT_EQ(m->IsYsiCalibration(), c.ysi);
        EXPECT_EQ(m->IsConstantCalibration(), c.constant);
    }
    // A two-point calibration's datasheet points become its factory default.
    const auto cal = Built(QStringLiteral(R"(Type="UserCal" Params="0,10,1,30")"));
    // Constants 4 to 7 repeat 0 to 3, here 0, 10, 1 and 30.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cal->GetMacro()->GetConstant(4 + i), cal->GetMacro()->GetConstant(i)) << i;
}

TEST_F(OrvekMeasurementTest, UnitsFromTheCatalogue) {
    // Unit numbers are a multiple of 256 plus a position: e0 is 10240, its fourth unit e0 + 3 is
    // 10243, and the 259 expected for minutes is 256 + 3.
    const int e0 = 40 * 256;
    const auto m = Built(QStringLiteral(R"(UnitType="e0" UnitGroup="Sub1" IndUnitType="Minutes")"));
    EXPECT_EQ(m->GetUnitType(), e0);
    EXPECT_EQ(m->GetIndependentUnitType(), 259);
    // The default unit is not the UnitType that was given but one of the selectable units that the
    // group Sub1 leaves.
    EXPECT_EQ(m->GetDefaultUnitType(), e0 + 3);
    QVector<ZData::UnitType::Enum> types;
    EXPECT_TRUE(m->GetSelectableUnitTypes(types));
    EXPECT_EQ(QVector<int>(types.cbegin(), types.cend()), (QVector<int>{e0 + 1, e0 + 3}));

    const auto seconds = Built(QStringLiteral(R"(UnitType="Nope")"));
    EXPECT_EQ(seconds->GetUnitType(), -1);
    EXPECT_EQ(seconds->GetIndependentUnitType(), -1); // "s" is no tag of the test index

    // Internal and not ISE: no selectable units, unless "DefaultUnit" names one.
    const auto internal = Built(QStringLiteral(R"(UnitType="e0" Internal="1")"));
    EXPECT_EQ(internal->GetDefaultUnitType(), -1);
    // The comma expression makes the call first and then looks at its result. The vector still
    // held two units from the call above, so this also shows that the call clears it.
    EXPECT_TRUE((internal->GetSelectableUnitTypes(types), types.isEmpty()));
    EXPECT_EQ(Built(QStringLiteral(R"(UnitType="e0" Internal="1" DefaultUnit="e2")"))->GetDefaultUnitType(),
              e0 + 2);
    // Being an ISE lifts the restriction on internal measurements, and a default is chosen without
    // DefaultUnit.
    EXPECT_EQ(Built(QStringLiteral(R"(UnitType="e0" Internal="1" IsISE="1")"))->GetDefaultUnitType(), e0 + 1);
}

TEST_F(OrvekMeasurementTest, UnitNames) {
    ZHWResourceInfo::Instance()->BuildStringMaps(sFolder + QStringLiteral("DatasheetStrings_enu.txt"));
    const auto m = Built(QStringLiteral(R"(UnitType="DegC" Type="LinearConv")"));
    EXPECT_EQ(m->GetMeasurementUnitName(false), QStringLiteral("°C"));
    // The name is set after the measurement was built and still takes effect, so it is looked up
    // on each call.
    OrvekMeasurement::SetDefaultUnitsName(QStringLiteral("(none)"));
    // Passing true asks for the unit of the macro's input instead of the measurement's own.
    EXPECT_EQ(m->GetMeasurementUnitName(true), QStringLiteral("(none)")); // no input macros
    const auto input = Built(QStringLiteral(R"(UnitType="in" Type="Direct")"));
    // The macro gets a plain pointer to the input's macro, so the input measurement has to stay
    // alive while the name is asked for.
    m->GetMacro()->SetInputMacros({input->GetMacro()});
    EXPECT_EQ(m->GetMeasurementUnitName(true), QStringLiteral("in"));
    m->SetCustomCalibrationUnit(QStringLiteral("drops"));
    // A custom unit replaces both the unit type and the default type with 32768, the number that
    // stands for custom text.
    EXPECT_EQ(m->GetUnitType(), 32768);
    EXPECT_EQ(m->GetDefaultUnitType(), 32768);
    EXPECT_EQ(m->GetMeasurementUnitName(false), QStringLiteral("drops"));
    input->SetCustomCalibrationUnit(QStringLiteral("theirs"));
    EXPECT_EQ(m->GetMeasurementUnitName(true), QStringLiteral("drops")); // the custom text is this one's
    // Dropping back to no unit brings the default name into use again, although a custom text had
    // been set before.
    m->SetCalibrationUnitType(ZData::UnitType::None);
    EXPECT_EQ(m->GetMeasurementUnitName(false), QStringLiteral("(none)"));
    OrvekMeasurement::SetDefaultUnitsName(QString());
    EXPECT_EQ(m->GetMeasurementUnitName(false), QString());
}

TEST_F(OrvekMeasurementTest, GenericTypeNames) {
    ZHWResourceInfo::Instance()->BuildStringMaps(sFolder + QStringLiteral("DatasheetStrings_enu.txt"));
    OrvekMeasurement m;
    // The given text counts only for the Custom type. Any other type takes its name from the
    // string table, so "ignored" below has no effect.
    m.SetGenericMeasurementType(ZData::GenericMeasurementType::Custom, QStringLiteral("Mine"));
    EXPECT_EQ(m.GetMeasurementTypeName(), QStringLiteral("Mine"));
    m.SetGenericMeasurementType(ZData::GenericMeasurementType::Enum(1), QStringLiteral("ignored"));
    EXPECT_EQ(m.GetMeasurementTypeName(), QStringLiteral("Temperature"));
    m.SetGenericMeasurementType(ZData::GenericMeasurementType::Custom, QString());
    EXPECT_EQ(m.GetMeasurementTypeName(), QString());
}

TEST_F(OrvekMeasurementTest, ConstantsAndRangeDigits) {
    // Values alternates names and numbers, with the names looked up as tags, so "Water", which has
    // no entry, comes back between question marks. In the range setting, 5 is the ID of the
    // controlling measurement and 1:2:3 are the digit counts for its ranges 0 to 2.
    const auto air =
        Built(QStringLiteral(R"(Values="Position:343:Water:1482" RangeSettingsDigitsCounts="5|1:2:3")"));
    EXPECT_EQ(air->GetConstantNames(), (QStringList{"Position", "?Water?"}));
    EXPECT_EQ(air->GetConstantValueList(), (QVector<double>{343, 1482}));
    EXPECT_EQ(air->GetRangeControllingMeasurementID(), 5);
    EXPECT_EQ(air->GetRangeDigitCounts(), (QVector<int>{1, 2, 3}));
    // A trailing name without a number is kept, so the two lists can differ in length and mustn't
    // be walked in parallel without checking both sizes.
    EXPECT_EQ(Built(QStringLiteral(R"(Values="a:1:b")"))->GetConstantNames().size(), 2);
    EXPECT_EQ(Built(QStringLiteral(R"(Values="a:1:b")"))->GetConstantValueList().size(), 1);
    // The setting needs exactly two parts around the bar. With one or three it is ignored as a
    // whole, and not even the ID is kept.
    for (const char *range : {"5", "5|1|2"}) {
        const auto m = Built(QStringLiteral(R"(RangeSettingsDigitsCounts="%1")").arg(QLatin1String(range)));
        EXPECT_EQ(m->GetRangeControllingMeasurementID(), -1) << range;
        EXPECT_TRUE(m->GetRangeDigitCounts().isEmpty()) << range;
    }

    Listener listener;
    air->NumFmtDigitsCountChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, Quorv::IMeasurement &,
                        Quorv::MeasurementNumFmtDigitsCountChangedEventArgs &>(&listener,
                                                                               &Listener::OnDigits));
    const auto controller = Built(QStringLiteral(R"(ID="5")"));
    const auto other = Built(QStringLiteral(R"(ID="6")"));
    air->NotifyRangeSettingsChanged(controller.get(), 3, 0); // index past the counts
    air->NotifyRangeSettingsChanged(other.get(), 1, 0);      // not the controlling measurement
    air->NotifyRangeSettingsChanged(nullptr, 1, 0);
    air->NotifyRangeSettingsChanged(controller.get(), -1, 0);
    EXPECT_EQ(air->GetDisplayDigitsCount(), 2.0);
    // Index 2 picks the third count, which is 3.
    air->NotifyRangeSettingsChanged(controller.get(), 2, 0);
    EXPECT_EQ(air->GetDisplayDigitsCount(), 3.0);
    // A single entry shows that the four rejected calls raised no event either.
    EXPECT_EQ(listener.mDigits, QList<int>{3});
}

TEST_F(OrvekMeasurementTest, NameAndColourEvents) {
    FakeQuorvBase hardware;
    hardware.Install();
    Listener listener;
    // Name changes are announced by the installed hardware layer, unlike colour changes, which the
    // measurement raises itself.
    hardware.MeasurementNameChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, Quorv::IQuorv &, Quorv::MeasurementEventArgs &>(
            &listener, &Listener::OnNameChanged));
    OrvekMeasurement m;
    m.PreferredColorChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, Quorv::IMeasurement &,
                        Quorv::MeasurementPreferredColorChangedEventArgs &>(&listener, &Listener::OnColor));
    m.SetName(QString()); // the current name: no event
    m.SetName(QStringLiteral("Force"));
    m.SetName(QStringLiteral("Force"));
    // Three calls lead to one event, since only the second changes the name.
    EXPECT_EQ(listener.mNames, QList<Quorv::IMeasurement *>{&m});
    EXPECT_EQ(m.GetName(), QStringLiteral("Force"));

    m.SetPreferredColor(ZColor(0)); // the same colour raises all the same
    m.SetHasColorPreference(true);
    m.SetPreferredColorPreference(false, ZColor(0xFF00FF00));
    // The count has to be right before the entries are indexed, so this check stops the test on
    // failure.
    ASSERT_EQ(listener.mColors.size(), 3u);
    EXPECT_EQ(listener.mColors[0].oldColor, listener.mColors[0].newColor);
    // The second event comes from setting the flag alone, the third from changing flag and colour
    // together.
    EXPECT_FALSE(listener.mColors[1].oldFlag);
    EXPECT_TRUE(listener.mColors[1].newFlag);
    EXPECT_TRUE(listener.mColors[2].oldFlag);
    EXPECT_FALSE(listener.mColors[2].newFlag);
    EXPECT_EQ(listener.mColors[2].newColor, 0xFF00FF00u);
    EXPECT_EQ(m.GetPreferredColor().GetValue(), 0xFF00FF00u);
    // Uninstalling the layer before the last rename shows that SetName works without one; the
    // listener's count stays at 1.
    hardware.Uninstall();
    m.SetName(QStringLiteral("No layer")); // nothing to tell
    EXPECT_EQ(listener.mNames.size(), 1);
}
