/*
 * Exercises DatasheetManager, a process-wide catalogue that reads datasheets.xml from a folder and
 * answers questions about its units, sensors, groups, outputs and interfaces. Tests on
 * DatasheetManagerTest start without an instance and load the index they need;
 * DatasheetCatalogueTest also builds the string maps, loads the test index and summarises its
 * sensors, in that order. Unit types throughout are numbers made of group ID times 256 plus unit
 * ID, so 513 is unit 1 of group 2. Many cases also pin down what happens to output arguments when
 * a lookup fails, which differs from method to method.
 */
#include "hwresource/DatasheetManager.h"

#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include "data/core/ZUnitManager.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The slash at the end is needed, since file names such as the string table's are appended to it
// directly.
const QString sFixtureFolder = PrismTest::TestDataPath(QStringLiteral("/datasheets/"));

// The catalogue is process-wide; each test gets a fresh one.
class DatasheetManagerTest : public testing::Test {
protected:
    // Releasing before the test as well as after it covers an instance that some other test in the
    // same process left behind.
    void SetUp() override { DatasheetManager::ReleaseInstance(); }
    void TearDown() override { DatasheetManager::ReleaseInstance(); }
};

} // namespace

TEST_F(DatasheetManagerTest, LoadsTheIndexOnce) {
    DatasheetManager *manager = DatasheetManager::instance();
    ASSERT_EQ(manager, DatasheetManager::instance());
    ASSERT_TRUE(manager->LoadIndex(sFixtureFolder));
    EXPECT_FALSE(manager->GetIndexDocument().documentElement().firstChildElement("Units").isNull());
    EXPECT_EQ(manager->GetDatasheetPath(), sFixtureFolder);

    // Later calls keep the index already read, whatever folder they name.
    EXPECT_TRUE(manager->LoadIndex(QStringLiteral("/nonexistent/")));
    EXPECT_EQ(manager->GetDatasheetPath(), sFixtureFolder);
    // 1283 is 5 * 256 + 3. The answer still comes from the first folder, so the second call
    // neither replaced nor emptied the index.
    EXPECT_EQ(manager->GetUnitTagFromUnitType(1283), QStringLiteral("in"));
}

// A failed load must leave an instance that can still be asked: the document has no root, tags
// come back empty and measurement lookups return false.
TEST_F(DatasheetManagerTest, MissingOrDamagedIndexLeavesCatalogueEmpty) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    struct Case {
        QString folder;
        QString message;
    };
    const Case cases[] = {
        {empty.path() + QLatin1Char('/'), QStringLiteral("datasheets.xml file not found")},
        {PrismTest::TestDataPath(QStringLiteral("/datasheets-malformed/")), QStringLiteral("cannot parse")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // LoadIndex keeps an index it has already read, so each folder needs a new instance to be
        // tried at all.
        DatasheetManager::ReleaseInstance();
        MessageCapture capture;
        DatasheetManager *manager = DatasheetManager::instance();
        EXPECT_FALSE(manager->LoadIndex(c.folder));
        EXPECT_TRUE(manager->GetIndexDocument().documentElement().isNull());
        // Exactly one message may contain the text, but other messages are tolerated; the whole
        // capture is printed if the check fails.
        EXPECT_TRUE(capture.Texts().filter(c.message).size() == 1)
            << capture.Texts().join('\n').toStdString();
        EXPECT_TRUE(manager->GetUnitTagFromUnitType(256).isEmpty());
        ZData::UnitType::Enum metric = ZData::UnitType::None;
        ZData::UnitType::Enum us = ZData::UnitType::None;
        EXPECT_FALSE(manager->GetUnitFormatTypesFromSensorMeasurement(2002, 0, metric, us));
    }
}

TEST_F(DatasheetManagerTest, UnitTagFromUnitType) {
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(sFixtureFolder));
    // Each type splits into group and unit: 7937 is 31 * 256 + 1, 1285 is 5 * 256 + 5 and 1023 is
    // 3 * 256 + 255. Whatever cannot be resolved, -1 included, gives an empty tag and not an
    // error.
    const struct {
        int type;
        const char *tag;
    } cases[] = {{256, "Seconds"}, {513, "DegF"},       {1283, "in"},
                 {1288, "nm"},     {7937, "KiloHertz"}, {1285, ""}, // no unit at index 5 of the group
                 {1023, ""},                                        // no group 3
                 {-1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(DatasheetManager::instance()->GetUnitTagFromUnitType(c.type), QString::fromUtf8(c.tag));
    }
}

TEST_F(DatasheetManagerTest, UnitFormatTypesOfSensorMeasurements) {
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(sFixtureFolder));
    // The metric and US columns hold for failed lookups too. The row with metric -1 and US 1537
    // shows that one output can be filled although the call returns false, so callers have to go
    // by the return value and not by the outputs.
    const struct {
        int sensor, measurement;
        bool found;
        int metric, us;
        const char *why;
    } cases[] = {
        {2001, 0, true, 514, 513, "subset without locale sets both, the usc subset overrides US"},
        {2001, 1, true, 512, 513, "no subset: the group's Default and USDefault"},
        {2002, 0, true, 1281, 1283, "length group defaults"},
        {2002, 3, true, 7936, 7936, "group without defaults: its first unit for both"},
        {2002, 1, false, -1, 1537, "metric default names an unknown tag"},
        {2002, 2, false, -1, -1, "unit tag not in any group"},
        {2002, 9, false, -1, -1, "no such measurement"},
        {9999, 0, false, -1, -1, "no such sensor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Both outputs start as None, which the rows write as -1, so a value the lookup did not
        // set is recognisable.
        ZData::UnitType::Enum metric = ZData::UnitType::None;
        ZData::UnitType::Enum us = ZData::UnitType::None;
        EXPECT_EQ(DatasheetManager::instance()->GetUnitFormatTypesFromSensorMeasurement(
                      c.sensor, c.measurement, metric, us),
                  c.found);
        EXPECT_EQ(metric, c.metric);
        EXPECT_EQ(us, c.us);
    }
}

namespace {

// A catalogue summarised over the test index, with the test strings.
class DatasheetCatalogueTest : public DatasheetManagerTest {
protected:
    void SetUp() override {
        // The base class releases the old instance, so it has to run first; run later, it would
        // throw away the index loaded below.
        DatasheetManagerTest::SetUp();
        ZHWResourceInfo::Instance()->BuildStringMaps(sFixtureFolder +
                                                     QStringLiteral("DatasheetStrings_enu.txt"));
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // rely on a loaded index.
        ASSERT_TRUE(manager()->LoadIndex(sFixtureFolder));
        manager()->SummarizeSensors();
    }
    void TearDown() override {
        // The strings belong to ZHWResourceInfo's own instance, which releasing the catalogue does
        // not address, so they are rebuilt separately.
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
        DatasheetManagerTest::TearDown();
    }
    // Asks for the instance on each use, because a stored pointer would go stale when SetUp and
    // TearDown release it.
    static DatasheetManager *manager() { return DatasheetManager::instance(); }

    // Reduces a group's summary to its sensor IDs in the order given, so comparing the lists
    // checks the sorting as well as the membership.
    static QList<int> SummaryIDs(int group) {
        QList<DatasheetSummaryItem> items;
        manager()->GetSensorSummary(group, items);
        QList<int> ids;
        for (const DatasheetSummaryItem &item : std::as_const(items))
            ids << item.mSensorID;
        return ids;
    }
};

} // namespace

TEST_F(DatasheetCatalogueTest, SummaryOfKnownSensors) {
    const QList<DatasheetSummaryItem> summary = manager()->GetSummary();
    QList<int> ids;
    for (const DatasheetSummaryItem &item : summary)
        ids << item.mSensorID;
    // ID 0 and a sensor without a tag are left out; both 3001 stay, in index order.
    EXPECT_EQ(ids, (QList<int>{2001, 2002, 3001, 3002, 3003, 3004, 3005, 3001, 23050, 23001, 23005, 23052, 21000}));
    // The result is the number of summarised sensors. Getting 13 again means that a second run
    // does not count on top of the first.
    EXPECT_EQ(manager()->SummarizeSensors(), ids.size()); // again, from the kept index

    const DatasheetSummaryItem *alpha = manager()->FindSummaryItem(3001);
    // The checks below go through this pointer, so a missing sensor has to end the test here.
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->mName, QStringLiteral("Alpha")); // the first of the two
    EXPECT_EQ(alpha->mListName, QStringLiteral("Alpha (list)"));
    EXPECT_EQ(alpha->mIconID, 12);
    EXPECT_EQ(alpha->mVersion, 0x20001u); // "2.01 beta": the first four characters
    EXPECT_EQ(alpha->mNumInputs, 1);
    EXPECT_EQ(alpha->mFileName, QStringLiteral("alpha.bin"));
    EXPECT_EQ(manager()->FindSummaryItem(3002)->mListName, QStringLiteral("Beta")); // no list tag
    EXPECT_EQ(manager()->FindSummaryItem(3002)->mVersion, 0x10001u);
    EXPECT_EQ(manager()->FindSummaryItem(3003)->mName, QStringLiteral("?Zeta%1?"));
    EXPECT_EQ(manager()->FindSummaryItem(3004)->mNumInputs, 2);
    EXPECT_EQ(manager()->FindSummaryItem(0), nullptr);
    EXPECT_EQ(manager()->FindSummaryItem(3006), nullptr);
    EXPECT_EQ(manager()->FindIconID(3001), 12);
    EXPECT_EQ(manager()->FindIconID(3002), 0);

    // The datasheet is the index's own element, not a copy.
    QDomElement element;
    ASSERT_TRUE(manager()->GetDatasheet(3001, element));
    EXPECT_EQ(element.attribute(QStringLiteral("Tag")), QStringLiteral("Alpha"));
    // A QDomElement is a handle to a shared node, so an attribute set through one handle shows
    // through the other. A caller that edits the element it was given therefore edits the
    // catalogue.
    element.setAttribute(QStringLiteral("Marked"), 1);
    QDomElement again;
    ASSERT_TRUE(manager()->GetDatasheet(3001, again));
    EXPECT_EQ(again.attribute(QStringLiteral("Marked")), QStringLiteral("1"));
    // The element starts with a recognisable tag to show that a failed lookup leaves the caller's
    // element as it was.
    QDomElement untouched = manager()->GetIndexDocument().createElement(QStringLiteral("Kept"));
    EXPECT_FALSE(manager()->GetDatasheet(3006, untouched));
    EXPECT_EQ(untouched.tagName(), QStringLiteral("Kept"));

    EXPECT_EQ(manager()->GetSensorNameTagFromID(3001), QStringLiteral("Alpha"));
    EXPECT_EQ(manager()->GetSensorNameTagFromID(3006), QString());
    EXPECT_EQ(manager()->GetSensorNameTagFromID(4242), QString());
}

TEST_F(DatasheetCatalogueTest, SensorAndInterfaceGroups) {
    // For group 1 the rows try 100 and 199, one ID between them and 200 just beyond, so both ends
    // count as members. 205 shows that membership can resume after a gap.
    const struct {
        int id, group;
        bool in;
    } cases[] = {{150, 1, true},  {100, 1, true},  {199, 1, true},  {205, 1, true},   {200, 1, false},
                 {999, 1, false}, // a later group with the same ID is never read
                 {100, 2, true},  {101, 2, false}, {3001, 6, true}, {3007, 6, false}, {3005, 16, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " in " << c.group);
        EXPECT_EQ(manager()->IsSensorInGroup(c.id, c.group), c.in);
    }

    // Malformed groups fail every time with their line and are never cached.
    const struct {
        int group;
        const char *line;
    } failures[] = {{13, "Sensor Group ID 13, item 1 number was invalid"},
                    {4, "Sensor Group ID 4, item 0 format was invalid"},
                    {5, "Sensor Group ID 5 was empty"},
                    {77, "Could not find sensor Group ID 77"}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.line);
        // The second attempt has its own capture and must produce the line again. If the first
        // failure were remembered as an empty group, the answer would still be false but the
        // message would be missing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            MessageCapture capture;
            EXPECT_FALSE(manager()->IsSensorInGroup(7, f.group));
            EXPECT_EQ(capture.Texts(), QStringList{QString::fromLatin1(f.line)});
        }
    }

    // One capture spans all five interface queries, so the final check covers those that fail as
    // well as those that succeed.
    MessageCapture capture;
    EXPECT_TRUE(manager()->IsInterfaceInGroup(4, 1));
    EXPECT_TRUE(manager()->IsInterfaceInGroup(9, 1));
    EXPECT_FALSE(manager()->IsInterfaceInGroup(6, 1));
    EXPECT_FALSE(manager()->IsInterfaceInGroup(1, 2));
    EXPECT_FALSE(manager()->IsInterfaceInGroup(1, 3));
    EXPECT_TRUE(capture.Texts().isEmpty()) << "interface groups fail silently";
}

// In group 6, sensor 3005 belongs to group 16 and gets rank 1. Those with one input follow with
// rank 2, sorted by name as Alpha twice, Beta and Zeta, and 3004 with two inputs comes last with
// rank 3. In plain character order '?' precedes the letters, so "?Zeta%1?" would move ahead of
// Alpha if its marks were not ignored.
TEST_F(DatasheetCatalogueTest, GroupOrderOfSensorSummaries) {
    // Default order: group 16 first (rank 1), then by inputs + 1, then by name without its '?'.
    EXPECT_EQ(SummaryIDs(6), (QList<int>{3005, 3001, 3001, 3002, 3003, 3004}));
    // Group 19: its priority sensors first in their list's order, the rest as summarised.
    EXPECT_EQ(SummaryIDs(19), (QList<int>{23005, 23001, 23050, 3002, 3003}));
    // Group 20: its priority sensors first, the rest in the default order.
    EXPECT_EQ(SummaryIDs(20), (QList<int>{23050, 23052, 3002, 3004}));
    // An unknown group gives an empty list, not the whole summary.
    EXPECT_TRUE(SummaryIDs(77).isEmpty());

    NameValuePairVector choices;
    choices.AddItem(QStringLiteral("kept"), -1);
    // This overload appends name and ID pairs to what the vector already holds: one kept entry
    // plus the four sensors of group 20 make five. The list overload and this one have to agree on
    // the order.
    manager()->GetSensorSummary(20, choices);
    // A fatal check, because the lines below index up to element 4.
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0], std::make_pair(QStringLiteral("kept"), -1));
    EXPECT_EQ(choices[1], std::make_pair(QStringLiteral("P50"), 23050));
    EXPECT_EQ(choices[4], std::make_pair(QStringLiteral("Gamma"), 3004));
}

TEST_F(DatasheetCatalogueTest, GenericMeasurementsOutputsAndInterfaces) {
    EXPECT_EQ(manager()->GetGenericMeasurementTypeFromTag(QStringLiteral("Pressure")), 2);
    // Tags are compared with case, and an unknown one gives -1.
    EXPECT_EQ(manager()->GetGenericMeasurementTypeFromTag(QStringLiteral("pressure")), -1);
    EXPECT_EQ(manager()->GetGenericMeasurementTagFromType(1), QStringLiteral("Temperature"));
    EXPECT_EQ(manager()->GetGenericMeasurementTagFromType(9), QString());
    // The lists start with stale entries to prove that the call replaces their content and does
    // not append to it.
    QStringList tags{QStringLiteral("stale")};
    QList<int> ids{42};
    EXPECT_TRUE(manager()->GetGenericMeasurementLists(tags, ids));
    EXPECT_EQ(tags, (QStringList{"None", "Temperature", "Pressure", "TemperatureAgain"}));
    // Two tags share ID 1. Looking up type 1 above returned "Temperature", so the first entry in
    // index order wins.
    EXPECT_EQ(ids, (QList<int>{0, 1, 2, 1}));

    QDomElement element;
    EXPECT_FALSE(manager()->GetOutputDatasheet(0, element)); // type 0 never matches
    EXPECT_FALSE(manager()->GetInterfaceDatasheet(0, element));
    EXPECT_TRUE(element.isNull());
    EXPECT_TRUE(manager()->GetOutputDatasheet(7, element));
    EXPECT_EQ(element.attribute(QStringLiteral("Tag")), QStringLiteral("FunctionGenerator"));
    EXPECT_TRUE(manager()->GetInterfaceDatasheet(13, element));
    EXPECT_EQ(element.attribute(QStringLiteral("Tag")), QStringLiteral("UX930"));
    EXPECT_FALSE(manager()->GetInterfaceDatasheet(14, element));
    // The failed lookup for 14 leaves the element from the successful one for 13 in place, so the
    // return value alone tells a hit from a miss.
    EXPECT_EQ(element.attribute(QStringLiteral("Tag")), QStringLiteral("UX930"));
}

TEST_F(DatasheetCatalogueTest, UnitTypesAndTags) {
    EXPECT_EQ(manager()->GetUnitTypeFromUnitTag(QStringLiteral("e3")), 40 * 256 + 3);
    EXPECT_EQ(manager()->GetUnitTypeFromUnitTag(QStringLiteral("DegF")), 513);
    EXPECT_EQ(manager()->GetUnitTypeFromUnitTag(QStringLiteral("degf")), -1);
    // Two units of group 40 have ID 3. Going from type to tag takes the first, while the
    // conversion in ScaleAndOffsetBetweenUnits takes the later one, so a change to one lookup must
    // not be assumed to suit the other.
    EXPECT_EQ(manager()->GetUnitTagFromUnitType(40 * 256 + 3), QStringLiteral("e3")); // the first with ID 3
}

TEST_F(DatasheetCatalogueTest, SelectableUnitsOfASubset) {
    const int e0 = 40 * 256, e1 = e0 + 1, e2 = e0 + 2, e3 = e0 + 3;
    const struct {
        const char *unit, *subset;
        bool found;
        // Types are expected in index order and duplicates are kept: the unit ID 3 that occurs
        // twice in group 40 gives e3 twice.
        QVector<int> types;
        // The default is worked out separately from the list, as "Sub4" shows with e3 beside a
        // list of e0 and e1. For an unknown unit it is -1.
        int defaultType;
        const char *why;
    } cases[] = {
        {"e0", "", true, {e0, e1, e2, e3, e3}, e1, "no subset: every unit, the group's default"},
        {"e0", "Sub1", true, {e1, e3}, e3, "the enu subset wins over the one for all languages"},
        {"e0", "Sub2", true, {e1}, e1, "enu first: still chosen"},
        {"e0", "Sub3", true, {e0, e1, e2, e3, e3}, e1, "only fra: none chosen"},
        {"e0", "Sub4", true, {e0, e1}, e3, "the default need not be listed"},
        {"e0", "Sub5", true, {e2}, e2, "an empty locale serves every language"},
        {"e0", "Nope", true, {e0, e1, e2, e3, e3}, e1, "an unknown subset"},
        {"f1", "", true, {41 * 256, 41 * 256 + 1}, 41 * 256 + 1, "no default: the unit itself"},
        {"Furlong", "", false, {}, -1, "unknown unit"},
    };
    // The second pass gets the answers the first one kept.
    for (int pass = 0; pass < 2; ++pass)
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        SCOPED_TRACE(pass);
        // Both outputs start with a real unit, so the row for the unknown unit proves that they
        // are reset and not merely left alone. The other rows prove that the list is replaced.
        QVector<ZData::UnitType::Enum> types{ZData::UnitType::Seconds};
        ZData::UnitType::Enum defaultType = ZData::UnitType::Seconds;
        EXPECT_EQ(manager()->GetSelectableUnitTypesFromUnitTag(
                      QString::fromLatin1(c.unit), QString::fromLatin1(c.subset), types, defaultType),
                  c.found);
        // Converted to plain integers so that the list can be compared with the numbers of the
        // table.
        QVector<int> ints(types.cbegin(), types.cend());
        EXPECT_EQ(ints, c.types);
        EXPECT_EQ(defaultType, c.defaultType);
    }
}

// An empty Locale attribute is treated differently here than in GetSelectableUnitTypesFromUnitTag:
// there it serves every language, here the subset is passed over and the defaults of the group
// decide.
TEST_F(DatasheetCatalogueTest, DefaultUnitsWithLocaleSubsets) {
    // Group 40 begins at 10240. For measurement 0 the metric unit is the group's default, 10241,
    // and the US unit falls back to the first, 10240.
    const int e0 = 40 * 256;
    const struct {
        int measurement;
        int metric, us;
    } cases[] = {
        {0, e0 + 1, e0},         // "Sub5" has a Locale, empty: passed over; no USDefault: the first unit
        {1, 41 * 256, 41 * 256}, // no defaults, no subset: the first unit for both
        {2, e0 + 2, e0 + 3},     // usc decides US; usc,enu is not the US subset
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.measurement);
        ZData::UnitType::Enum metric = ZData::UnitType::None, us = ZData::UnitType::None;
        EXPECT_TRUE(manager()->GetUnitFormatTypesFromSensorMeasurement(3001, c.measurement, metric, us));
        EXPECT_EQ(metric, c.metric);
        EXPECT_EQ(us, c.us);
    }
}

TEST_F(DatasheetCatalogueTest, ScaleAndOffsetBetweenUnits) {
    const struct {
        int from, to;
        bool ok;
        // A value converts as value * scale + offset: 100 in unit 512 becomes 100 * 1.8 + 32 = 212
        // in unit 513. The reverse row divides both by 1.8 and negates the offset, which brings
        // 212 back to 100.
        double scale, offset;
    } cases[] = {
        {512, 513, true, 1.8, 32},
        {513, 512, true, 1 / 1.8, -32 / 1.8},
        {513, 513, true, 1, 0},
        {512, 1280, false, 0, 0},              // different groups
        {40 * 256, 40 * 256 + 2, false, 0, 0}, // zero scale
        {40 * 256, 40 * 256 + 3, true, 8, 2},  // a later unit with the same ID counts
        {40 * 256, 40 * 256 + 9, false, 0, 0}, // no such unit
        {42 * 256, 42 * 256 + 1, false, 0, 0}, // no such group
        {1537, 1538, false, 0, 0},             // a unit without "Scale"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The value -7 occurs in no row, so finding it afterwards proves that a refused conversion
        // wrote neither output.
        double scale = -7, offset = -7;
        EXPECT_EQ(manager()->GetUnitScaleAndOffset(ZData::UnitType::Enum(c.from), ZData::UnitType::Enum(c.to),
                                                   scale, offset),
                  c.ok);
        EXPECT_NEAR(scale, c.ok ? c.scale : -7, 1e-12);
        EXPECT_NEAR(offset, c.ok ? c.offset : -7, 1e-12);
    }
}

// The shipped index converts as textbooks do: 0.3048 m per foot, 2.54 cm per inch, numpy's
// degrees, 60 s per minute.
TEST_F(DatasheetManagerTest, ShippedIndexConvertsAsTextbooks) {
    // Loads the index from the source tree's resources instead of the test data, so a wrong factor
    // in the real file fails here.
    ASSERT_TRUE(
        DatasheetManager::instance()->LoadIndex(PrismTest::SourcePath(QStringLiteral("/resources/Sensors/"))));
    QByteArray out;
    // Python's repr prints enough digits to read back the same double, so passing the number as
    // text loses nothing. On failure the captured output becomes the message.
    ASSERT_TRUE(RunPython(QStringLiteral("import numpy\nprint(repr(float(numpy.degrees(1.0))))"), &out))
        << out.toStdString();
    const double degreesPerRadian = out.trimmed().toDouble();
    const struct {
        ZData::UnitType::Enum from, to;
        double scale;
    } cases[] = {{ZData::UnitType::m, ZData::UnitType::ft, 1 / 0.3048},
                 {ZData::UnitType::cm, ZData::UnitType::in, 1 / 2.54},
                 {ZData::UnitType::Rad, ZData::UnitType::Deg, degreesPerRadian},
                 {ZData::UnitType::Seconds, ZData::UnitType::Minutes, 1 / 60.0},
                 {ZData::UnitType::ft, ZData::UnitType::m, 0.3048}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Neither start value is an expected result, so outputs left unset would fail the checks.
        double scale = 0, offset = -1;
        ASSERT_TRUE(DatasheetManager::instance()->GetUnitScaleAndOffset(c.from, c.to, scale, offset));
        // The tolerance grows with the factor, which keeps the check equally strict for 0.3048 and
        // for values near 57.
        EXPECT_NEAR(scale, c.scale, 1e-12 * c.scale);
        EXPECT_EQ(offset, 0.0);
    }
}

// The catalogue is the unit manager's while it exists.
TEST_F(DatasheetManagerTest, InstallsItselfAsTheUnitCatalogue) {
    DatasheetManager *manager = DatasheetManager::instance();
    // Obtaining the instance is enough to register it; no index has to be loaded.
    EXPECT_EQ(ZUnitManager::GetUnitCatalogue(), manager);
    DatasheetManager::ReleaseInstance();
    // Releasing must also clear the registration, or the unit manager would keep a pointer to a
    // released catalogue.
    EXPECT_EQ(ZUnitManager::GetUnitCatalogue(), nullptr);
}

// The index answers unit tags as a walk of its groups would: each group through its first unit of
// the tag, a refused unit leaving the tag to a later group. Sensors and measurements of the index
// give the attributes read with it; a copy elsewhere (same place in its text) is read afresh.
TEST_F(DatasheetManagerTest, IndexLooksUpUnitsAndAttributesOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The IDs and tags are picked to collide: "A", "B" and "C" each occur in two groups, and 300
    // and "x" cannot serve as unit IDs. Taken at face value, 5 * 256 + 300 is 1580, which would
    // read as unit 44 of group 6.
    const QByteArray text = R"(<Datasheets><Sensors>
<Sensor ID="1" Name="One"><Measurement ID="1" Type="RawDigital" DataSize="2"/><Measurement ID="2" UnitType="B"/></Sensor>
<Sensor ID="2" Name="Two"/>
</Sensors><Units>
<UnitGroup ID="5" Default="A"><Unit ID="300" Tag="A"/><Unit ID="1" Tag="C"/></UnitGroup>
<UnitGroup ID="6"><Unit ID="2" Tag="A"/><Unit ID="x" Tag="B"/><Unit ID="3" Tag="B"/></UnitGroup>
<UnitGroup ID="7"><Unit ID="4" Tag="B"/><Unit ID="5"/><Unit ID="6" Tag="C"/></UnitGroup>
</Units></Datasheets>)";
    QFile file(folder.filePath(QStringLiteral("datasheets.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out what is still buffered before LoadIndex opens the same file by name.
    file.close();
    DatasheetManager *manager = DatasheetManager::instance();
    MessageCapture capture; // the refused units warn
    ASSERT_TRUE(manager->LoadIndex(folder.path() + QLatin1Char('/')));

    const struct {
        const char *tag;
        int type;
        bool found;
        // The selectable units come from the first group holding the tag, even if that unit itself
        // is refused. "A" therefore has type 1538 from group 6 but lists 1281 from group 5, and
        // the two answers name different groups.
        QVector<int> selectable;
    } cases[] = {
        {"A", 6 * 256 + 2, true, {5 * 256 + 1}},                 // 300 is refused; group 5 still holds "A"
        {"B", 7 * 256 + 4, true, {6 * 256 + 2, 6 * 256 + 3}},     // "x" is refused, the next "B" of 6 not asked
        {"C", 5 * 256 + 1, true, {5 * 256 + 1}},                 // the first group wins
        {"", 7 * 256 + 5, true, {7 * 256 + 4, 7 * 256 + 5, 7 * 256 + 6}}, // a unit without "Tag"
        {"D", -1, false, {}},
        {"a", -1, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(manager->GetUnitTypeFromUnitTag(QString::fromLatin1(c.tag)), c.type);
        QVector<ZData::UnitType::Enum> types;
        ZData::UnitType::Enum defaultType = ZData::UnitType::None;
        EXPECT_EQ(manager->GetSelectableUnitTypesFromUnitTag(QString::fromLatin1(c.tag), QString(), types,
                                                             defaultType),
                  c.found);
        EXPECT_EQ(QVector<int>(types.cbegin(), types.cend()), c.selectable);
    }

    const QDomElement sensors = manager->GetIndexDocument().documentElement().firstChildElement("Sensors");
    const QDomElement one = sensors.firstChildElement("Sensor");
    const QDomElement second = one.firstChildElement("Measurement").nextSiblingElement("Measurement");
    // Covers a sensor with children, a nested measurement and a sensor without children.
    for (const QDomElement &element : {one, second, one.nextSiblingElement("Sensor")}) {
        const ZElementAttributes attributes = manager->GetElementAttributes(element);
        const QDomNamedNodeMap all = element.attributes();
        ASSERT_EQ(attributes.Count(), all.count());
        // Values are looked up by name, so the order in which the attributes are kept does not
        // matter. The Latin-1 view points into a temporary that lasts until the end of the
        // statement, which is long enough for the call.
        for (int i = 0; i < all.count(); ++i)
            EXPECT_EQ(attributes.Value(QLatin1String(all.item(i).nodeName().toLatin1())), all.item(i).nodeValue());
    }
    // The same text but one value: its measurement starts where the index's does.
    QDomDocument other;
    // The replacement has the same length, so every element of the copy starts at the same line
    // and column as in the index.
    ASSERT_TRUE(other.setContent(QByteArray(text).replace(R"(UnitType="B")", R"(UnitType="C")")));
    const QDomElement lookalike = other.documentElement()
                                      .firstChildElement("Sensors")
                                      .firstChildElement("Sensor")
                                      .firstChildElement("Measurement")
                                      .nextSiblingElement("Measurement");
    // The case proves something only if both positions coincide, so that is made certain first.
    ASSERT_EQ(lookalike.lineNumber(), second.lineNumber());
    ASSERT_EQ(lookalike.columnNumber(), second.columnNumber());
    // A lookup keyed by position alone would answer "B" for the copy. The check after it makes
    // sure that asking about the copy did not disturb the answer for the index's own element.
    EXPECT_EQ(manager->GetElementAttributes(lookalike).Value(QLatin1String("UnitType")), QStringLiteral("C"));
    EXPECT_EQ(manager->GetElementAttributes(second).Value(QLatin1String("UnitType")), QStringLiteral("B"));
}
