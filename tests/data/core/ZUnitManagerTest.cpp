/*
 * Checks the unit manager against a small test index, then against an empty folder, the shipped
 * index and a file of unusable IDs. A unit type is one number, group × 256 + index, so 1288 is
 * index 8 of group 5, and 0x8000 starts the custom units. The manager and the datasheet classes
 * keep static state: the fixture reloads the test index before each of its tests, and a test that
 * needs another index loads it over that one. The tables hold plain numbers, cast by U, and
 * Convert turns the scales and offsets read into values that can be compared with known
 * conversions.
 */
#include "data/core/ZUnitManager.h"

#include "data/measurements/UnitInfo.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "base/MessageCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

using Unit = ZData::UnitType::Enum;

Unit U(int value) {
    return static_cast<Unit>(value);
}

// Reads units from the datasheet index of a folder, as the repository's start-up does.
void InitializeFrom(const QString &folder) {
    // The old instance goes first, so that nothing of a previously loaded index is carried over.
    // Initialize comes last because it builds the manager's records from the index loaded here.
    DatasheetManager::ReleaseInstance();
    DatasheetManager::instance()->LoadIndex(folder);
    // The file name is appended directly, so the folder passed in must end with a slash.
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
    ZUnitManager::Initialize();
}

// A value in one unit expressed in another of its group, from the scales and offsets read: a value
// in a unit is the value in the group's reference unit x scale + offset.
double Convert(double value, Unit from, Unit to) {
    const ZUnitManager::UnitConversionInfo in = ZUnitManager::GetUnitInfo(from);
    const ZUnitManager::UnitConversionInfo out = ZUnitManager::GetUnitInfo(to);
    // Back to the reference unit first, then out to the target: 212 Fahrenheit to kelvin is (212 -
    // 32) / 1.8 * 1 + 273.15 = 373.15. A unit whose scale reads as 0, such as 1538 in the test
    // index, cannot be the source, as this would divide by zero.
    return (value - in.mOffset) / in.mScale * out.mScale + out.mOffset;
}

class ZUnitManagerTest : public testing::Test {
protected:
    // Runs before each test, since some tests leave a different index loaded.
    void SetUp() override { InitializeFrom(PrismTest::TestDataPath(QStringLiteral("/datasheets/"))); }
    // The singletons outlive the fixture, so they are reset once after its last test; otherwise
    // suites run later in the same process would still see these units.
    static void TearDownTestSuite() {
        DatasheetManager::ReleaseInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
        ZUnitManager::Initialize();
    }
};

} // namespace

TEST_F(ZUnitManagerTest, RecordsOfTheIndex) {
    const struct {
        int unit;
        // The mUnitType expected in the record: the unit itself when there is one, -1 when there
        // is none. A missing record still carries scale 1 and offset 0, so converting with it
        // leaves a value unchanged.
        int recorded;
        double scale, offset;
    } cases[] = {
        {256, 256, 1, 0},       {260, 260, 0.0002777777777777778, 0},
        {513, 513, 1.8, 32},    {514, 514, 1, 273.15},
        {1288, 1288, 1e9, 0},   {7937, 7937, 0.001, 0},
        {1538, 1538, 0, 0},     // a unit without "Scale" or "Offset" reads them as 0
        {1285, -1, 1, 0},       // no unit at that index
        {0x8000, 0x8000, 1, 0}, // the base of the custom units
        {0x8001, -1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        const ZUnitManager::UnitConversionInfo info = ZUnitManager::GetUnitInfo(U(c.unit));
        EXPECT_EQ(info.mUnitType, c.recorded);
        EXPECT_DOUBLE_EQ(info.mScale, c.scale);
        EXPECT_DOUBLE_EQ(info.mOffset, c.offset);
    }
}

TEST_F(ZUnitManagerTest, ConversionsWithinAGroupByScaleAndOffset) {
    const struct {
        double value;
        int from, to;
        double expected;
    } cases[] = {
        {1, 1283, 1281, 2.54},                            // in to cm
        {2.5, 1286, 1280, 2500},                          // km to m
        {3, 1288, 1287, 0.003},                           // nm to um
        {100, 512, 513, 212},                             // degrees Celsius to Fahrenheit
        {-40, 513, 512, -40},    {212, 513, 514, 373.15}, // Fahrenheit to kelvin
        {90, 259, 260, 1.5},                              // minutes to hours
        {250, 257, 256, 0.25},                            // milliseconds to seconds
        {4000, 7936, 7937, 4},                            // hertz to kilohertz
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
        // Convert goes through a reference unit shared by the group, so its result means nothing
        // across groups; a wrong row stops the test here.
        ASSERT_TRUE(ZUnitManager::UnitsAreInSameGroup(U(c.from), U(c.to)));
        // The tolerance is relative above 1 and absolute below: 2500 may be off by 2.5e-6, 0.25 by
        // 1e-9.
        EXPECT_NEAR(Convert(c.value, U(c.from), U(c.to)), c.expected,
                    1e-9 * std::max(1.0, std::fabs(c.expected)));
    }
}

// Runs without the fixture, because these answers follow from the unit number and need no index of
// their own.
TEST(ZUnitManagerGroups, BaseUnitsAndGroupTests) {
    // 1283 is 5 * 256 + 3, so its base is 5 * 256 = 1280. Custom units have no base and give -1.
    EXPECT_EQ(ZUnitManager::GetUnitGroupBaseUnit(U(1283)), 1280);
    EXPECT_EQ(ZUnitManager::GetUnitGroupBaseUnit(U(7939)), 7936);
    EXPECT_EQ(ZUnitManager::GetUnitGroupBaseUnit(U(0x8003)), -1);

    const struct {
        int a, b;
        // Two units can be convertable without sharing a group: the pairs from groups 1 (256 and
        // up) and 31 (7936 and up) are. Being in one group implies being convertable in these
        // rows.
        bool same, convertable;
    } cases[] = {
        {1281, 1287, true, true},        {1280, 2048, false, false}, {-1, -1, false, false},
        {0x8001, 0x8001, false, false}, // custom units are never in one group
        {0x8001, 1, false, false},       {257, 7938, false, true},   {7936, 256, false, true},
        {261, 7939, false, true},        {256, 1280, false, false},  {7936, 7937, true, true},
        {0x18000, 0x8000, false, false}, // bits above the low 16 do not hide a custom unit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(ZUnitManager::UnitsAreInSameGroup(U(c.a), U(c.b)), c.same);
        EXPECT_EQ(ZUnitManager::UnitsAreConvertable(U(c.a), U(c.b)), c.convertable);
        // Asked in both orders, as the answer must not depend on which unit comes first.
        EXPECT_EQ(ZUnitManager::UnitsAreConvertable(U(c.b), U(c.a)), c.convertable);
    }
}

TEST_F(ZUnitManagerTest, DefaultUnits) {
    const struct {
        // What each lookup returns. Without a usable default it is the group's base unit, worked
        // out from the number even if the index lacks the group; a custom unit has no base to fall
        // back on and gives -1.
        int unit, metric, us;
        const char *why;
    } cases[] = {
        {1288, 1281, 1283, "Default cm, USDefault in, from any unit of the group"},
        {1280, 1281, 1283, "from the base unit too"},
        {258, 256, 256, "Default is the base unit itself: nothing recorded, base returned"},
        {1537, 1536, 1537, "Default names an unknown tag: ignored"},
        {7938, 7936, 7936, "no defaults"},
        {3072, 3072, 3072, "group the index does not have"},
        {0x8004, -1, -1, "custom unit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(U(c.unit)), c.metric);
        EXPECT_EQ(ZUnitManager::GetDefaultUSCustomaryUnit(U(c.unit)), c.us);
    }
}

TEST_F(ZUnitManagerTest, SensorMeasurementDefaultsFallBackToTheGroup) {
    // Here the datasheet answers, and its units win over the unit passed in.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricSensorMeasurementUnit(2001, 0, U(512)), 514);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(2001, 0, U(512)), 513);
    // The datasheet does not answer for both units: the group's defaults of the given unit.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricSensorMeasurementUnit(2002, 1, U(1536)), 1536);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(2002, 1, U(1536)), 1537);
    // Nothing is found for 9999, so the results are those the group defaults give for any unit of
    // group 5: 1281 and 1283.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricSensorMeasurementUnit(9999, 0, U(1282)), 1281);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(9999, 0, U(1282)), 1283);
}

TEST_F(ZUnitManagerTest, UnitListsStopAtTheFirstMissingIndex) {
    // Starts with a leftover entry to show that the call replaces the list's contents and does not
    // append to them.
    QList<ZData::UnitInfo> list{ZData::UnitInfo(U(1), QStringLiteral("stale"))};
    // The unit asked about need not appear in the result: 1288 has a record, but it lies behind
    // the gap at 1285 and is not listed.
    ZUnitManager::GetUnitInfoListForMeasurement(U(1288), list);
    ASSERT_EQ(list.size(), 5); // indexes 0 to 4; index 5 is missing
    const char *names[] = {"m", "cm", "?mm?", "in", "?ft?"};
    // The size was asserted above because names has just five entries; a longer list would read
    // past its end.
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].mUnitType, 1280 + i);
        EXPECT_EQ(list[i].mName, QString::fromUtf8(names[i]));
    }
    // Any custom unit gets a list holding just the custom base, whatever its own number.
    ZUnitManager::GetUnitInfoListForMeasurement(U(0x8005), list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].mUnitType, 0x8000);
    // The list still holds the custom base from the call before, so an empty result shows that an
    // unknown group clears it.
    ZUnitManager::GetUnitInfoListForMeasurement(U(3072), list);
    EXPECT_TRUE(list.isEmpty());
    ZUnitManager::GetUnitInfoListForMeasurement(ZData::UnitType::None, list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ZUnitManagerTest, MissingIndexLeavesOnlyTheCustomBase) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Installed before the load, since the message checked below is logged during Initialize.
    MessageCapture capture;
    InitializeFrom(empty.path() + QLatin1Char('/'));
    EXPECT_EQ(capture.Texts().filter(QStringLiteral("ZUnitManager::Initialize")).size(), 1);
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(256)).mUnitType, -1); // nothing left of the earlier index
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(0x8000)).mUnitType, 0x8000);
    // With the test index this gives 1281. With no defaults recorded, the base unit computed from
    // the number is left.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(U(1288)), 1280);
    QList<ZData::UnitInfo> list;
    ZUnitManager::GetUnitInfoListForMeasurement(U(256), list);
    EXPECT_TRUE(list.isEmpty());
}

// The index shipped with the program must name every unit the code names, under the code's key
// text, with a display name, and convert between them correctly.
TEST_F(ZUnitManagerTest, ShippedIndexCoversTheNamedUnits) {
    // Replaces the test index that SetUp has just loaded.
    const QString folder = PrismTest::SourcePath(QStringLiteral("/resources/Sensors/"));
    InitializeFrom(folder);
    const int named[] = {0,    256,  257,  258,  259,  260,  261,  1280, 1281, 1282, 1283, 1284,
                         1286, 1287, 1288, 1536, 1537, 2048, 2049, 2050, 2051, 2052, 2053, 2054,
                         2055, 2304, 2305, 2306, 2307, 2308, 2309, 2310, 2311, 2312, 2313, 2560,
                         2561, 2816, 2817, 3072, 3073, 7936, 7937, 7938, 7939};
    for (int unit : named) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(ZUnitManager::GetUnitInfo(U(unit)).mUnitType, unit);
        EXPECT_EQ(DatasheetManager::instance()->GetUnitTagFromUnitType(unit),
                  ZData::UnitType::ToString(U(unit)));
        QList<ZData::UnitInfo> list;
        // The list ends at the first missing index, so a gap in the shipped IDs would hide the
        // units after it. 1286 is found here only if 1285 exists too, though 1285 is not among the
        // named units.
        ZUnitManager::GetUnitInfoListForMeasurement(U(unit), list);
        const auto listed = std::find_if(list.cbegin(), list.cend(), [unit](const ZData::UnitInfo &info) {
            return info.mUnitType == unit;
        });
        // Must be an ASSERT, as the iterator is dereferenced below.
        ASSERT_NE(listed, list.cend()) << "not offered in the unit menu of its group";
        // Unit 0 has to be listed but is exempt from the check on its name.
        if (unit != 0) {
            EXPECT_FALSE(listed->mName.isEmpty() || listed->mName.startsWith(QLatin1Char('?')))
                << listed->mName.toStdString();
        }
    }
    const struct {
        double value;
        int from, to;
        double expected;
    } cases[] = {
        {1, 260, 256, 3600},
        {1, 261, 259, 1440},
        {1, 1284, 1283, 12},
        {1, 2307, 2306, 1.609344},
        {1, 2049, 2048, 9.80665},
        {180, 2561, 2560, M_PI},
        {1, 1537, 1536, 4.4482216152605},
        {5, 7939, 7938, 5000},
        {1, 2308, 2304, 0.514444444444},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.from << " -> " << c.to);
        // The expected values may be rounded: 0.514444444444 stops after twelve digits, an error
        // far below the 1e-9 allowed.
        EXPECT_NEAR(Convert(c.value, U(c.from), U(c.to)), c.expected,
                    1e-9 * std::max(1.0, std::fabs(c.expected)));
    }
}

// IDs whose unit type would not fit, or would fall into another group, are refused with a warning;
// the units beside them are read as usual.
TEST_F(ZUnitManagerTest, HostileIDsAreRefused) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile index(folder.path() + QStringLiteral("/datasheets.xml"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Five units must be refused. Group 8388608 times 256 is 2^31, one more than a 32-bit int
    // holds; -1 and "x" are no usable group IDs; 2147483647 overflows once 768 is added; and index
    // 256 in group 3 would become 1024, the first unit of group 4. Indexes 0 and 255 are the two
    // ends of the valid range.
    index.write(R"(<Datasheets><Units>
        <UnitGroup ID="8388608" Default="Big"><Unit ID="1" Tag="Big" Scale="1" Offset="0"/></UnitGroup>
        <UnitGroup ID="-1"><Unit ID="1" Tag="Negative" Scale="1" Offset="0"/></UnitGroup>
        <UnitGroup ID="x"><Unit ID="1" Tag="Unreadable" Scale="1" Offset="0"/></UnitGroup>
        <UnitGroup ID="3" Default="Fine">
          <Unit ID="2147483647" Tag="Huge" Scale="1" Offset="0"/>
          <Unit ID="256" Tag="NextGroup" Scale="1" Offset="0"/>
          <Unit ID="0" Tag="Fine" Scale="2" Offset="0"/>
          <Unit ID="255" Tag="Last" Scale="3" Offset="0"/>
        </UnitGroup></Units></Datasheets>)");
    // Closing flushes the text to disk before the index is read back by path.
    index.close();
    MessageCapture capture;
    InitializeFrom(folder.path() + QLatin1Char('/'));
    EXPECT_EQ(capture.Texts().filter(QStringLiteral("refused unit ID")).size(), 5)
        << capture.Texts().join(QLatin1Char('|')).toStdString();
    // 3 * 256 + 0 = 768 and 3 * 256 + 255 = 1023. The differing scales, 2 and 3, show that each
    // record came from its own element.
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(768)).mScale, 2.0);
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(1023)).mScale, 3.0);
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(1024)).mUnitType, -1);
}
