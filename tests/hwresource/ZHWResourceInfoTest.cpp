#include "hwresource/ZHWResourceInfo.h"

#include "hwresource/DatasheetManager.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

namespace {

// Writes a strings file with the given text in the given encoding.
QString WriteStrings(const QTemporaryDir &dir, const QString &text, const char *codec = "UTF-8",
                     bool bom = false) {
    const QString path = dir.filePath(QStringLiteral("DatasheetStrings_enu.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QTextCodec::ConverterState state(bom ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader);
    const QByteArray bytes =
        QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &state);
    file.write(bytes);
    return path;
}

class ZHWResourceInfoTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(
            DatasheetManager::instance()->LoadIndex(QStringLiteral(PRISM_TEST_DATA_DIR "/datasheets/")));
    }
    void TearDown() override {
        DatasheetManager::ReleaseInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
    }
    QTemporaryDir mDir;
};

} // namespace

TEST_F(ZHWResourceInfoTest, UnitNamesOfTagsAndTypes) {
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    ASSERT_TRUE(
        info->BuildStringMaps(QStringLiteral(PRISM_TEST_DATA_DIR "/datasheets/DatasheetStrings_enu.txt")));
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
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Volt")), QStringLiteral("?Volt?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Unitless")), QString()); // present but empty
    EXPECT_EQ(info->GetLocalizedUnitName(QString()), QString());
}

TEST_F(ZHWResourceInfoTest, StringsFileSyntax) {
    const QString longValue(300 - 5, QLatin1Char('x')); // "Long=" + 295 characters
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
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Early")), QStringLiteral("?Early?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("A")), QStringLiteral("B=C"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral(" Blank")),
              QStringLiteral("leading blank kept in the tag"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Blank")), QStringLiteral("?Blank?"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Twice")), QStringLiteral("second"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("AfterBadHeader")),
              QStringLiteral("still a unit string"));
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
        ASSERT_TRUE(info->BuildStringMaps(WriteStrings(mDir, text, codec, qstrcmp(codec, "UTF-8") != 0)));
        EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("Ohm")), QStringLiteral("Ω"));
    }
}

// Initialize reads the strings of the current language from the "Sensors" folder of the common
// resources: the program's own English strings here.
TEST_F(ZHWResourceInfoTest, InitializeReadsTheCurrentLanguageFromTheDatasheetFolder) {
    const QString savedCommon = ZModuleInstance::GetCommonResourcePath();
    const QDir savedResources = ZModuleInstance::GetResourcePath();
    const QString savedModule = ZModuleInstance::GetModuleName();
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetCommonResourcePath(QStringLiteral(PRISM_SOURCE_DIR "/resources"));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
    ASSERT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix(), QStringLiteral("enu"));

    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    EXPECT_EQ(info->GetSensorDataSheetPath(), QStringLiteral(PRISM_SOURCE_DIR "/resources/Sensors/"));
    info->Initialize();
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("KiloHertz")), QStringLiteral("kHz"));
    EXPECT_EQ(info->GetLocalizedUnitName(QStringLiteral("um")), QStringLiteral("µm"));

    ZModuleInstance::SetCommonResourcePath(savedCommon);
    ZModuleInstance::SetResourcePath(savedResources);
    ZModuleInstance::SetModuleName(savedModule);
}
