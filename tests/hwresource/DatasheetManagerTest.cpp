#include "hwresource/DatasheetManager.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <QDomElement>
#include <QTemporaryDir>

namespace {

const QString sFixtureFolder = QStringLiteral(PRISM_TEST_DATA_DIR "/datasheets/");

// The catalogue is process-wide; each test gets a fresh one.
class DatasheetManagerTest : public testing::Test {
protected:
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
    EXPECT_EQ(manager->GetUnitTagFromUnitType(1283), QStringLiteral("in"));
}

TEST_F(DatasheetManagerTest, MissingOrDamagedIndexLeavesCatalogueEmpty) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    struct Case {
        QString folder;
        QString message;
    };
    const Case cases[] = {
        {empty.path() + QLatin1Char('/'), QStringLiteral("datasheets.xml file not found")},
        {QStringLiteral(PRISM_TEST_DATA_DIR "/datasheets-malformed/"), QStringLiteral("cannot parse")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        DatasheetManager::ReleaseInstance();
        MessageCapture capture;
        DatasheetManager *manager = DatasheetManager::instance();
        EXPECT_FALSE(manager->LoadIndex(c.folder));
        EXPECT_TRUE(manager->GetIndexDocument().documentElement().isNull());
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
        ZData::UnitType::Enum metric = ZData::UnitType::None;
        ZData::UnitType::Enum us = ZData::UnitType::None;
        EXPECT_EQ(DatasheetManager::instance()->GetUnitFormatTypesFromSensorMeasurement(
                      c.sensor, c.measurement, metric, us),
                  c.found);
        EXPECT_EQ(metric, c.metric);
        EXPECT_EQ(us, c.us);
    }
}
