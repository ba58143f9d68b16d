/*
 * Checks that sensor, unit, measurement and interface names are found in a strings file, and what
 * stands in when a text is missing. Two process-wide singletons work together: DatasheetManager
 * turns numeric types and sensor numbers into tags, and ZHWResourceInfo turns tags into localized
 * text. The fixture loads the test index before each test and clears both singletons afterwards.
 * Tests then fill the strings from the test data, from a file written into a temporary folder, or
 * through Initialize.
 */
#include "hwresource/ZHWResourceInfo.h"

#include "hwresource/DatasheetManager.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

namespace {

// Writes a strings file with the given text in the given encoding.
QString WriteStrings(const QTemporaryDir &dir, const QString &text, const char *codec = "UTF-8",
                     bool bom = false) {
    // The name is fixed, so a second call with the same folder replaces the earlier file.
    const QString path = dir.filePath(QStringLiteral("DatasheetStrings_enu.txt"));
    QFile file(path);
    // Failure to open gives an empty path instead of a test failure here; callers notice it when
    // they assert the result of BuildStringMaps.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // With DefaultConversion the Unicode codecs put a byte order mark in front of the text, and
    // IgnoreHeader leaves it out.
    QTextCodec::ConverterState state(bom ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader);
    const QByteArray bytes =
        QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
    // The data reaches the disk when file is destroyed on return, which is before the caller can
    // open the path.
    file.write(bytes);
    return path;
}

// Surrounds each test with a freshly loaded index and an unused temporary folder. If an assertion
// in SetUp fails, the test body is skipped but TearDown still runs.
class ZHWResourceInfoTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        // Drops whatever instance an earlier test left behind, so the index is loaded into a new
        // one.
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(
            DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/datasheets/"))));
    }
    void TearDown() override {
        DatasheetManager::ReleaseInstance();
        // The resource object outlives the test, so its strings are emptied here to keep them from
        // leaking into the next one.
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
    }
    // The strings of the test index; null when they cannot be read.
    static ZHWResourceInfo *LoadTestStrings() {
        // Returns the singleton, which the caller does not own. Tests assert that it is not null
        // before using it.
        ZHWResourceInfo *info = ZHWResourceInfo::Instance();
        return info->BuildStringMaps(
                   PrismTest::TestDataPath(QStringLiteral("/datasheets/DatasheetStrings_enu.txt")))
                   ? info
                   : nullptr;
    }
    QTemporaryDir mDir;
};

} // namespace

TEST_F(ZHWResourceInfoTest, UnitNamesOfTagsAndTypes) {
    ZHWResourceInfo *info = LoadTestStrings();
    ASSERT_NE(info, nullptr);
    // A type is looked up in two steps, first type to tag and then tag to text, and the
    // placeholder shows which step failed. 1282 has the tag mm but no text, so the tag is shown.
    // 1285 has no tag, so it is split into 5 * 256 + 5 and shown as 5:5. The last three values are
    // not treated as missing units and give an empty name.
    const struct {
        int type;
        const char *name;
    } types[] = {{256, "s"},
                 {512, "°C"},
                 {1283, "in"},
                 {7936, "Hz"},
                 {1282, "?mm?"},      // the index knows the tag, the strings have no text
                 {1285, "?unit5:5?"}, // no tag for the type
                 {-1, ""},
                 {0, ""},
                 {0x8003, ""}};
    for (const auto &c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(info->GetLocalizedUnitName(static_cast<ZData::UnitType::Enum>(c.type)),
                  QString::fromUtf8(c.name));
    }
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("DegF")), QStringLiteral("°F"));
    // A tag without an entry comes back between question marks, whereas an entry with empty text,
    // such as Unitless below, is a valid empty name.
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Volt")), QStringLiteral("?Volt?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Unitless")), QString()); // present but empty
    EXPECT_EQ(info->GetLocalizedUnitName(QString()), QString());
}

TEST_F(ZHWResourceInfoTest, StringsFileSyntax) {
    // The line has 300 characters in all, so the limit of 256 leaves 251 of the 295 x characters
    // in the value and pushes the other 44 onto the next line.
    const QString longValue(300 - 5, QLatin1Char('x')); // "Long=" + 295 characters
    // Covers the parsing rules in one file. The first equals sign ends the tag, so A gets "B=C".
    // Blanks before a tag belong to it, and a repeated tag keeps its last text. Headers are
    // matched with case, so [unitstrings] does not count as one and the entry after it still lands
    // in the unit section.
    const QString text = QStringLiteral("Early=ignored before any header\n"
                                        "[UnitStrings]\r\n"
                                        "A=B=C\n"
                                        " Blank=leading blank kept in the tag\n"
                                        "NoEquals\n"
                                        "=NoTag\n"
                                        "Twice=first\n"
                                        "Twice=second\n"
                                        "Long=") +
                         longValue +
                         QStringLiteral("\n"
                                        "[unitstrings]\n"
                                        "AfterBadHeader=still a unit string\n"
                                        "[SensorStrings]\n"
                                        "Sensorish=not a unit\n");
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    ASSERT_TRUE(info->BuildStringMaps(WriteStrings(mDir, text)));
    // Entries ahead of the first header belong to no section and are not found.
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Early")), QStringLiteral("?Early?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("A")), QStringLiteral("B=C"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral(" Blank")),
              QStringLiteral("leading blank kept in the tag"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Blank")), QStringLiteral("?Blank?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Twice")), QStringLiteral("second"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("AfterBadHeader")),
              QStringLiteral("still a unit string"));
    // The tag was read under [SensorStrings], so a unit look-up must not see it.
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Sensorish")), QStringLiteral("?Sensorish?"));
    // A line is at most 256 characters: the value is cut there and the rest is a line of its own.
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Long")), longValue.left(256 - 5));

    // A missing file empties what was read before.
    EXPECT_FALSE(info->BuildStringMaps(mDir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("A")), QStringLiteral("?A?"));
}

TEST_F(ZHWResourceInfoTest, ByteOrderMarkSelectsEncoding) {
    const QString text = QStringLiteral("[UnitStrings]\nOhm=Ω\n");
    for (const char *codec : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(codec);
        ZHWResourceInfo *info = ZHWResourceInfo::Instance();
        // Only the two UTF-16 files carry a mark; the UTF-8 file has none and must be recognised
        // without it. The same file is rewritten in each pass, and the new strings take the place
        // of the old.
        ASSERT_TRUE(info->BuildStringMaps(WriteStrings(mDir, text, codec, qstrcmp(codec, "UTF-8") != 0)));
        EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Ohm")), QStringLiteral("Ω"));
    }
}

// Initialize reads the strings of the current language from the "Sensors" folder of the common
// resources: the program's own English strings here.
TEST_F(ZHWResourceInfoTest, InitializeReadsTheCurrentLanguageFromTheDatasheetFolder) {
    // These settings are static and shared with other tests, so they are saved here and put back
    // at the end.
    const QString savedCommon = ZModuleInstance::GetCommonResourcePath();
    const QDir savedResources = ZModuleInstance::GetResourcePath();
    const QString savedModule = ZModuleInstance::GetModuleName();
    // A path starting with ":/" lies in Qt's resource system inside the program, while the common
    // resource path set below is a folder on disk in the source tree.
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
    // The texts expected below are English, so the test stops here if another language is active.
    ASSERT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix(), QStringLiteral("enu"));

    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    // The folder is returned with a trailing slash, so a file name can be appended directly.
    EXPECT_EQ(info->GetSensorDataSheetPath(), PrismTest::SourcePath(QStringLiteral("/resources/Sensors/")));
    info->Initialize();
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("KiloHertz")), QStringLiteral("kHz"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("um")), QStringLiteral("µm"));

    ZModuleInstance::SetCommonResourcePath(savedCommon);
    ZModuleInstance::SetResourcePath(savedResources);
    ZModuleInstance::SetModuleName(savedModule);
}

TEST_F(ZHWResourceInfoTest, LookupsOfEverySection) {
    ZHWResourceInfo *info = LoadTestStrings();
    ASSERT_NE(info, nullptr);
    // Holds one finished look-up and its expected text. The look-ups run while the table is being
    // built, and the loop at the end only compares.
    struct Case {
        QString actual;
        const char *expected;
    };
    const Case cases[] = {
        {info->GetLocalizedSensorName(QStringLiteral("Beta")), "Beta"},
        {info->GetLocalizedSensorName(QStringLiteral("Force")), "?Force%1?"},
        {info->GetLocalizedSensorName(QStringLiteral("Empty")), "?Empty%1?"}, // an empty text is missing
        {info->GetLocalizedSensorName(QString()), ""},
        {info->GetLocalizedSensorName(3002), "Beta"},
        {info->GetLocalizedSensorName(3003), "?Zeta?"},
        {info->GetLocalizedSensorName(4242), "?sensor4242?"},
        // The datasheet's own name stands in only for a missing name.
        {info->GetLocalizedSensorName(3002, QStringLiteral("Own")), "Beta"},
        {info->GetLocalizedSensorName(3003, QStringLiteral("Own")), "Own"},
        {info->GetLocalizedSensorName(4242, QStringLiteral("Own")), "Own"},
        {info->GetLocalizedSensorName(4242, QString()), "?sensor4242?"},
        {info->GetLocalizedSensorMeasurementName(QStringLiteral("Position")), "Position"},
        {info->GetLocalizedSensorMeasurementName(QStringLiteral("Speed")), "?Speed?"},
        {info->GetLocalizedSensorMeasurementName(QString()), ""},
        {info->GetLocalizedMeasurementSymbolName(QStringLiteral("x")), "x"},
        {info->GetLocalizedMeasurementSymbolName(QStringLiteral("y")), "?y?"},
        {info->GetLocalizedGenericMeasurementName(QStringLiteral("Temperature")), "Temperature"},
        {info->GetLocalizedGenericMeasurementName(QStringLiteral("None")), ""},
        {info->GetLocalizedGenericMeasurementName(QStringLiteral("Pressure")), "?Pressure?"},
        {info->GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum(1)), "Temperature"},
        {info->GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum(0)), ""},
        {info->GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Custom), ""},
        {info->GetLocalizedInterfaceName(ZData::InterfaceType::UX930), "UX 930"},
        {info->GetLocalizedInterfaceName(ZData::InterfaceType::Tethrix), "IFace #3"},
        {info->GetLocalizedInterfaceName(ZData::InterfaceType::VYX), "IFace #6"},       // present but empty
        {info->GetLocalizedInterfaceName(ZData::InterfaceType::Computer), "IFace #14"}, // no row
        {info->GetLocalizedInterfaceName(QStringLiteral("UX930")), "UX 930"},
        {info->GetLocalizedInterfaceName(QStringLiteral("Unknown")), "Unknown"},
        {info->GetLocalizedDescription(QStringLiteral("Desc")), "A description"},
        {info->GetLocalizedDescription(QStringLiteral("Other")), "?Other?"},
        {info->GetLocalizedDescription(QString()), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

TEST_F(ZHWResourceInfoTest, SectionsKeepTheirOwnTags) {
    // The tag T appears in several sections with different texts, which would overwrite each other
    // if the sections shared one map. The interface entry also shows that a tag may contain a
    // blank.
    const QString text = QStringLiteral("[SensorStrings]\nForce=Kraft\nT=sensor\n"
                                        "[SymbolStrings]\nT=symbol\n"
                                        "[InterfaceStrings]\nZyron QMi=QMi\n"
                                        "[SensorStrings] \nT=still a sensor\n");
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    ASSERT_TRUE(info->BuildStringMaps(WriteStrings(mDir, text)));
    EXPECT_EQ(info->GetLocalizedSensorName(QStringLiteral("Force")), QStringLiteral("Kraft"));
    // Had the last header been accepted in spite of its trailing blank, the later entry would have
    // replaced this text.
    EXPECT_EQ(info->GetLocalizedSensorName(QStringLiteral("T")), QStringLiteral("sensor"));
    // A header with a trailing blank is an ignored line: the entry stays among the interfaces.
    EXPECT_EQ(info->GetLocalizedMeasurementSymbolName(QStringLiteral("T")), QStringLiteral("symbol"));
    EXPECT_EQ(info->GetLocalizedInterfaceName(QStringLiteral("T")), QStringLiteral("still a sensor"));
    // Types 25 and 26 share one key.
    EXPECT_EQ(info->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(25)), QStringLiteral("QMi"));
    EXPECT_EQ(info->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(26)), QStringLiteral("QMi"));
    EXPECT_EQ(info->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(1046)),
              QStringLiteral("IFace #1046"));
}

TEST_F(ZHWResourceInfoTest, ResourceFoldersAndIcons) {
    const QString savedCommon = ZModuleInstance::GetCommonResourcePath();
    // The temporary folder holds no files in this test, so the paths below are composed without
    // the folders or icons having to exist.
    ZModuleInstance::SetCommonResourcePath(mDir.path());
    DatasheetManager::instance()->SummarizeSensors();
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    EXPECT_EQ(info->GetHardwareImagePath(), mDir.path() + QStringLiteral("/Hardware/"));
    // The firmware folder is expected as an absolute path, while the image folder above keeps the
    // common path as it was set.
    EXPECT_EQ(info->GetFirmwarePath(), QDir(mDir.path()).absolutePath() + QStringLiteral("/Firmware/"));
    // The icon number from the index becomes part of the file name: sensor 3001 has icon 12, hence
    // Icon12.ico.
    EXPECT_EQ(info->GetSensorIconFileName(3001), mDir.path() + QStringLiteral("/Hardware/Icon12.ico"));
    EXPECT_EQ(info->GetSensorIconFileName(3002), QString()); // icon 0
    // A sensor number that is not in the index gives an empty name too, the same answer as for
    // icon 0.
    EXPECT_EQ(info->GetSensorIconFileName(4242), QString());
    // The checks above do not stop the test when they fail, so the shared path is restored in that
    // case as well.
    ZModuleInstance::SetCommonResourcePath(savedCommon);
}
