/*
 * Checks how language tables are read, how one of them becomes the application language, and which
 * number, date and digit conventions follow from it. Tests write tables into a temporary resource
 * root, put a fixed or environment-based system provider into a ZLocaleSettings, and then call
 * Initialize, which looks for the tables and makes the choice. Tables and provider therefore have
 * to be in place before Initialize runs. The fixture keeps the debug messages of the latest
 * initialisation, so that failures can be told apart by their warnings. Reading a single header
 * needs no initialisation and is tested directly on files.
 */
#include "base/locale/ZLocaleSettings.h"

#include "base/MessageCapture.h"
#include "base/locale/FixedSystemLocale.h"
#include "base/locale/StringTableFiles.h"
#include "base/module/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <clocale>
#include <optional>

namespace {

// The environment's languages with fixed number conventions.
class EnvironmentSystem : public ZSystemLocaleProvider {
public:
    // Only the number locale is overridden. The preferred languages still come from the base
    // class, which is what the environment test is after, while the C locale keeps the machine's
    // own number conventions out of the result.
    QLocale GetSystemLocale() const override { return QLocale::c(); }
};

// Sets or clears an environment variable for its lifetime.
class ScopedEnvironment {
public:
    // A null value means that the variable is to be absent, which differs from an empty string:
    // LANGUAGE="" is a case of its own in the environment test.
    ScopedEnvironment(const char *name, const char *value)
        : mName(name) {
        // The old value is stored only if the variable exists. The destructor can then tell "was
        // unset" from "was empty" and restores either state exactly.
        if (qEnvironmentVariableIsSet(name))
            mOld = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        if (mOld)
            qputenv(mName, *mOld);
        else
            qunsetenv(mName);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The callers here
    // pass string literals.
    const char *mName;
    std::optional<QByteArray> mOld;
};

class ZLocaleSettingsTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
    // unusable resource root.
    void SetUp() override { ASSERT_TRUE(mRoot.IsValid()); }

    // Initialises the settings on the given system; the debug messages are kept for checks.
    void Initialize(const QString &code, QStringList preferred, QLocale locale = QLocale::c(),
                    bool useSystemNumberFormats = true) {
        // The provider goes in before Initialize, which takes the system's languages and number
        // locale from it. Each call installs a new one, so a test can initialise the same settings
        // several times with different systems.
        mSettings.SetSystemLocaleProvider(std::make_unique<FixedSystemLocale>(std::move(preferred), locale));
        MessageCapture capture;
        mSettings.Initialize(code, useSystemNumberFormats);
        // The messages are replaced, not appended. A check after a second Initialize sees nothing
        // of the first one, which the test without tables relies on.
        mMessages = capture.Texts();
    }

    // Declared before mSettings, so the root is built first and destroyed last, and the settings
    // live entirely within its lifetime.
    TemporaryResourceRoot mRoot;
    ZLocaleSettings mSettings;
    QStringList mMessages;
};

} // namespace

TEST_F(ZLocaleSettingsTest, ReadsEveryShippedLanguageHeader) {
    for (const LanguageHeader &header : sLanguageHeaders) {
        const QString abbreviation = QString::fromUtf8(header.abbreviation);
        SCOPED_TRACE(abbreviation.toStdString());
        ASSERT_TRUE(mRoot.WriteLanguage(abbreviation));
        const QString path = mRoot.StringsFile(QStringLiteral("Test_%1.txt").arg(abbreviation));
        ZAvailableLanguageResource language;
        // Extraction works from the path alone; mSettings has not been initialised here.
        ASSERT_TRUE(mSettings.ExtractLanguageDefinitionFromFile(path, language));

        EXPECT_EQ(language.mFilePath, path);
        EXPECT_EQ(language.mAbbreviation, abbreviation);
        // The language numbers stand in the table as hexadecimal text. Norwegian's primary number
        // 14, for example, is read as 20. Text that is no number would turn into 0 here, because
        // toInt gets no flag to report it.
        EXPECT_EQ(language.mPrimaryLanguage, QString(header.primary).toInt(nullptr, 16));
        EXPECT_EQ(language.mSubLanguage, QString(header.sub).toInt(nullptr, 16));
        EXPECT_EQ(language.mDescription, QString::fromUtf8(header.description));
        EXPECT_EQ(language.mDescription2, QString::fromUtf8(header.description2));
        EXPECT_EQ(language.mDecimalPoint, QString::fromUtf8(header.decimalPoint));
        EXPECT_EQ(language.mFunctionArgumentSeparator, QString::fromUtf8(header.argumentSeparator));
        EXPECT_EQ(language.mHoursMinutesSeparator, QString::fromUtf8(header.hoursMinutes));
        EXPECT_EQ(language.mMinutesSecondsSeparator, QString::fromUtf8(header.minutesSeconds));
        EXPECT_EQ(language.mNumericDateSeparator, QString::fromUtf8(header.dateSeparator));
        EXPECT_EQ(language.mDateComponentOrder, QString::fromUtf8(header.dateOrder));
        // A separator equal to the decimal point is kept as a blank.
        const QString separator = QString::fromUtf8(header.numericSeparator);
        EXPECT_EQ(language.mNumericSeparator, separator == language.mDecimalPoint ? QString(" ") : separator);
        // The clock wants "True" exactly ("FALSE", "Väärin" are false); the layout ignores case.
        EXPECT_EQ(language.m24HourClock, QString(header.clock24) == "True");
        EXPECT_EQ(language.mRightToLeftLayout, abbreviation == "arx");
        EXPECT_TRUE(language.mUsesEuropeanNumerals);
        EXPECT_TRUE(language.mNonEuropeanNumerals.isEmpty());
    }
}

TEST_F(ZLocaleSettingsTest, HeaderSpellingsAndFileForms) {
    // German writes "," both as decimal point and as separator, and "True" for its clock.
    const QString path = mRoot.StringsFile("Test_xyz.txt");
    const QStringList header = LanguageHeaderOf("dex").Lines();
    QStringList upperCase = header;
    // The first replacement makes the clock "TRUE", the second makes the layout "TRUE" as well.
    // The clock is then read as false, since it wants "True" exactly, and the layout as true,
    // since its case is ignored: hence false and true in the case below.
    upperCase.replaceInStrings("\tTrue", "\tTRUE");
    upperCase.replaceInStrings("\tFalse", "\tTRUE");
    QStringList separatorFirst = header;
    // Moves the separator line ahead of the decimal point. The blank is put in only if the decimal
    // point is already known when the separator is read, so in this order the "," survives.
    separatorFirst.move(7, 1);
    // QStringList::indexOf matches a pattern against the whole string, so the trailing ".*" is
    // needed to find the line whatever its value is. Both keys must be present in the header: an
    // index of -1 would be invalid for the accesses below.
    const QRegularExpression separatorLine("STR_NUMERIC_SEPERATOR\t.*");
    const QRegularExpression clockLine("STR_24_HOUR_CLOCK_BOOLEAN\t.*");
    QStringList withoutSeparator = header;
    withoutSeparator.removeAt(withoutSeparator.indexOf(separatorLine));
    QStringList withoutClock = header;
    withoutClock.removeAt(withoutClock.indexOf(clockLine));
    QStringList commentedClock = header;
    // With the slash in front, the line no longer supplies the clock key, and the table is
    // rejected just as if the line had been removed.
    commentedClock[commentedClock.indexOf(clockLine)].prepend("/");
    QStringList fourFields = header;
    fourFields[fourFields.indexOf(clockLine)].append("\textra");
    QStringList blankLines = header;
    blankLines.insert(3, QString());
    // Both insertions use index 3, so the lone name ends up before the empty line. Neither has a
    // value to read, and both are passed over without disqualifying the table.
    blankLines.insert(3, "STR_LONELY_NAME");

    struct Case {
        const char *name;
        QStringList lines;
        bool utf16;
        bool qualifies;
        // The expected values from here on are compared only for tables that qualify; in the
        // rejected cases they are mere fillers.
        bool clock24, rightToLeft;
        const char *numericSeparator;
    };
    const Case cases[] = {
        {"UTF-16 as shipped", header, true, true, true, false, " "},
        {"UTF-8 without a mark", header, false, true, true, false, " "},
        {"TRUE in capitals", upperCase, true, true, false, true, " "},
        {"separator before the decimal point", separatorFirst, true, true, true, false, ","},
        {"no numeric separator", withoutSeparator, true, true, true, false, ""},
        {"empty and one-field lines", blankLines, true, true, true, false, " "},
        {"no clock key", withoutClock, true, false, false, false, ""},
        {"clock key commented out", commentedClock, true, false, false, false, ""},
        {"clock key with four fields", fourFields, true, false, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten in each round, so the extraction has to read its contents
        // anew every time.
        ASSERT_TRUE(WriteStringTable(path, c.lines, c.utf16));
        ZAvailableLanguageResource language;
        // A marker for the rejected cases: a failed extraction must leave the caller's object as
        // it was instead of filling it halfway.
        language.mDescription = "untouched";
        ASSERT_EQ(mSettings.ExtractLanguageDefinitionFromFile(path, language), c.qualifies);
        if (!c.qualifies) {
            EXPECT_EQ(language.mDescription, "untouched");
            continue;
        }
        EXPECT_EQ(language.mDescription, "Deutsch");
        EXPECT_EQ(language.mPrimaryLanguage, 7);
        EXPECT_EQ(language.m24HourClock, c.clock24);
        EXPECT_EQ(language.mRightToLeftLayout, c.rightToLeft);
        EXPECT_EQ(language.mNumericSeparator, QString(c.numericSeparator));
    }
    ZAvailableLanguageResource language;
    EXPECT_FALSE(mSettings.ExtractLanguageDefinitionFromFile(mRoot.StringsFile("missing.txt"), language));
}

TEST_F(ZLocaleSettingsTest, ChoosesTheLanguage) {
    struct Case {
        const char *name;
        QStringList tables; // empty: all 28
        QStringList preferred;
        const char *code;
        const char *chosen;
    };
    // Outline of the choice: a known code wins, then comes the table for the system's language,
    // then one with the same primary language, then English, then the first in the list. With only
    // enu and ptb, pt-PT therefore gives ptb. With rux, dex and esx, sv gives dex, because the
    // list is sorted by description and "Deutsch" precedes the Spanish and Russian names, whatever
    // order the files were written in.
    const Case cases[] = {
        {"system pt-PT", {}, {"pt-PT", "en"}, "", "ptp"},
        {"system es-419", {}, {"es-419"}, "", "esl"},
        {"system es", {}, {"es"}, "", "esx"},
        {"system nb", {}, {"nb"}, "", "nor"},
        {"code wins over the system", {}, {"de"}, "jpn", "jpn"},
        {"unknown code falls back to the system", {}, {"de"}, "xyz", "dex"},
        {"system language the table lacks", {}, {"es-MX"}, "", "enu"},
        {"no preferred language", {}, {}, "", "enu"},
        {"same language, other region", {"enu", "ptb"}, {"pt-PT"}, "", "ptb"},
        {"English when nothing fits", {"dex", "enu", "rux"}, {"sv"}, "", "enu"},
        {"first listed without English", {"rux", "dex", "esx"}, {"sv"}, "", "dex"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, so tables of an earlier round cannot take part in the
        // choice. An empty table list stands for all languages; having no tables at all is tested
        // separately.
        TemporaryResourceRoot root;
        if (c.tables.isEmpty()) {
            ASSERT_TRUE(root.WriteAllLanguages());
        }
        for (const QString &table : c.tables)
            ASSERT_TRUE(root.WriteLanguage(table));
        ZLocaleSettings settings;
        settings.SetSystemLocaleProvider(std::make_unique<FixedSystemLocale>(c.preferred, QLocale::c()));
        MessageCapture quiet;
        settings.Initialize(c.code, true);
        EXPECT_EQ(settings.GetApplicationLanguageAbbreviation(), QString(c.chosen));
        EXPECT_EQ(settings.GetCompleteFilenameSuffix(), QString(c.chosen));
    }

    // Spanish of Spain is not there: the system's language numbers point to Latin America
    // before the first table of the same language (Mexico, by its description) is taken.
    ASSERT_TRUE(mRoot.WriteLanguage("esm"));
    QStringList latinAmerica = LanguageHeaderOf("esl").Lines();
    // The new description moves Latin America behind Mexico in the sorted list, as the check on
    // index 0 confirms. Without it esl would come first anyway, and the result could not show that
    // the language numbers are tried before the list order.
    latinAmerica.replaceInStrings(QString::fromUtf8(u8"Español (América Latina)"), "Zona latina");
    ASSERT_TRUE(WriteStringTable(mRoot.StringsFile("Test_esl.txt"), latinAmerica));
    Initialize("", {"es"});
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(0), "esm");
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "esl");
}

TEST_F(ZLocaleSettingsTest, ChoosesTheLanguageFromTheEnvironment) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        const char *chosen;
    };
    // The order of precedence is LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An empty LANGUAGE counts as
    // unset, and empty entries in its colon-separated list are skipped, so ":pt_PT" gives ptp even
    // with LC_ALL naming the C locale. Japanese can be chosen by code, yet ja_JP from the
    // environment leads to English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "pt_PT.UTF-8", "ptp"},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "ptb"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "dex"},
        {nullptr, nullptr, nullptr, "de_AT.ISO-8859-1@euro", "dex"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "enu"},
        {nullptr, nullptr, nullptr, "nb_NO.UTF-8", "nor"},
        {nullptr, nullptr, nullptr, "es_419.UTF-8", "esl"},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "enu"},
        {nullptr, nullptr, nullptr, "C", "enu"},
        {nullptr, nullptr, nullptr, nullptr, "enu"},
        {nullptr, nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "sve"},
        {nullptr, "it_IT.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8", "ita"},
        {"fr_CA:fr", "it_IT.UTF-8", nullptr, nullptr, "frc"},
        {"", nullptr, nullptr, "ru_RU.UTF-8", "rux"},
        {":pt_PT", "C.UTF-8", nullptr, nullptr, "ptp"},
    };
    ASSERT_TRUE(mRoot.WriteAllLanguages());
    for (const Case &c : cases) {
        // The dash marks an unset variable and keeps it distinct from an empty one in a failure
        // message.
        SCOPED_TRACE(testing::Message() << "LANGUAGE=" << (c.language ? c.language : "-")
                                        << " LC_ALL=" << (c.lcAll ? c.lcAll : "-")
                                        << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-")
                                        << " LANG=" << (c.lang ? c.lang : "-"));
        // All four variables are set or cleared in every round, so nothing from the machine's own
        // environment reaches the result. The former values return at the end of the round.
        ScopedEnvironment language("LANGUAGE", c.language), lcAll("LC_ALL", c.lcAll),
            lcMessages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        ZLocaleSettings settings;
        settings.SetSystemLocaleProvider(std::make_unique<EnvironmentSystem>());
        MessageCapture quiet;
        settings.Initialize(QString(), true);
        EXPECT_EQ(settings.GetApplicationLanguageAbbreviation(), QString(c.chosen));
    }
}

TEST(ZSystemLocaleProvider, NormalizesPosixLocaleNames) {
    // Encoding and modifier are cut off, and the region stays only where a variant of its own is
    // distinguished: pt_PT becomes "pt-PT", while en_GB and es_MX shrink to "en" and "es". C and
    // POSIX name no language and give an empty text.
    const struct {
        const char *posix, *normalized;
    } cases[] = {
        {"pt_PT.UTF-8", "pt-PT"},
        {"pt_BR", "pt-BR"},
        {"es_419.UTF-8", "es-419"},
        {"fr_CA.UTF-8", "fr-CA"},
        {"en_US.UTF-8", "en-US"},
        {"en_GB.UTF-8", "en"},
        {"de_DE.UTF-8@euro", "de"},
        {"de", "de"},
        {"es_MX", "es"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(ZSystemLocaleProvider::NormalizeLocaleName(c.posix), QString(c.normalized));
    }
}

TEST_F(ZLocaleSettingsTest, NumberConventionsFollowTheSystemOrTheLanguage) {
    ASSERT_TRUE(mRoot.WriteAllLanguages());
    const QLocale german(QLocale::German, QLocale::Germany);

    // English is chosen by code, but the numbers follow the German system. The argument separator
    // is ";" here because "," is already the decimal point, and "1,5" could otherwise be read as
    // two arguments.
    Initialize("enu", {"de"}, german, true);
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "enu");
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ",");
    EXPECT_EQ(mSettings.GetApplicationNumericSeperator(), ".");
    EXPECT_EQ(mSettings.GetApplicationArgumentSeparator(), ";");
    EXPECT_EQ(mSettings.GetApplicationDateComponentOrder(), "MM_DD_YYYY"); // dates stay the language's

    // Same language and system, but without the system's number formats: all three signs now come
    // from the English table. Since the settings object is reused, this also shows that nothing of
    // the previous initialisation remains.
    Initialize("enu", {"de"}, german, false);
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ".");
    EXPECT_EQ(mSettings.GetApplicationNumericSeperator(), ",");
    EXPECT_EQ(mSettings.GetApplicationArgumentSeparator(), ",");

    // Without any preferred language the numbers still get a decimal point.
    Initialize("", {}, QLocale::c(), true);
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "enu");
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ".");
    EXPECT_EQ(mSettings.GetApplicationArgumentSeparator(), ",");
}

TEST_F(ZLocaleSettingsTest, ArabicSystemDigitsStayWithAnyLanguage) {
    ASSERT_TRUE(mRoot.WriteAllLanguages());
    QString arabicIndic;
    // U+0660 to U+0669 are the Arabic-Indic digits zero to nine, so a digit's position in the
    // string equals its value.
    for (char16_t digit = 0x0660; digit <= 0x0669; ++digit)
        arabicIndic.append(QChar(digit));

    const QLocale egypt(QLocale::Arabic, QLocale::Egypt);
    // The test makes sense only if Qt's locale data give Egypt digits of its own. If they had the
    // European zero, the checks below would fail for a reason outside the settings.
    ASSERT_NE(egypt.zeroDigit(), QLatin1Char('0'));
    Initialize("enu", {"en"}, egypt);
    EXPECT_FALSE(mSettings.GetApplicationUsesEuropeanNumerals());
    EXPECT_EQ(mSettings.GetApplicationNonEuropeanNumerals(), arabicIndic);
    // Switching the language goes through a different path than Initialize and must not reset the
    // digits, which belong to the system.
    ASSERT_TRUE(mSettings.ChangeSelectedLanguageByAbbreviation("dex"));
    EXPECT_FALSE(mSettings.GetApplicationUsesEuropeanNumerals());
    EXPECT_EQ(mSettings.GetApplicationNonEuropeanNumerals(), arabicIndic);

    // Arabic with European digits, and European locales, keep 0 to 9.
    for (const QLocale &locale : {QLocale(QLocale::Arabic, QLocale::Morocco), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The Arabic language by itself brings no Arabic digits; only the system locale decides.
        Initialize("arx", {"en"}, locale);
        EXPECT_TRUE(mSettings.GetApplicationUsesEuropeanNumerals());
        EXPECT_TRUE(mSettings.GetApplicationNonEuropeanNumerals().isEmpty());
    }
}

TEST_F(ZLocaleSettingsTest, LanguageNamesAreSortedAndDirectionEmbedded) {
    ASSERT_TRUE(mRoot.WriteAllLanguages());
    // Files that are not languages of this module, or not languages at all, are not offered.
    ASSERT_TRUE(WriteStringTable(mRoot.StringsFile("Other_zzz.txt"), LanguageHeaderOf("dex").Lines()));
    ASSERT_TRUE(WriteStringTable(mRoot.StringsFile("Test_calc_tokens.txt"), {"LanguagePairs\t9,1"}));

    Initialize("enu", {"en"});
    QStringList names;
    // The return value is the position of the selected language in the filled list.
    // GetLanguageAbbreviation uses the same positions, so an index can be carried from one to the
    // other.
    const unsigned long selected = mSettings.GetAvailablePrimaryLanguageNames(names, false);
    ASSERT_EQ(names.size(), 28);
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(static_cast<int>(selected)), "enu");

    QStringList expected;
    for (const LanguageHeader &header : sLanguageHeaders)
        expected << QString::fromUtf8(header.description);
    // QString's operator< compares character codes, not by the rules of a locale, and the settings
    // must sort the same way for the positions to agree.
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(expected.at(i).toStdString());
        const bool arabic = mSettings.GetLanguageAbbreviation(i) == "arx";
        // U+202A opens a left-to-right and U+202B a right-to-left embedding. Just one mark is put
        // in front, and none closes the name.
        EXPECT_EQ(names.at(i), QChar(arabic ? 0x202B : 0x202A) + expected.at(i));
    }
    EXPECT_EQ(names.first(), QChar(0x202A) + QString("Dansk")); // Latin letters sort first
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(-1), "");
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(28), "");

    mSettings.GetAvailablePrimaryLanguageNames(names, true);
    EXPECT_TRUE(names.contains(QChar(0x202A) + QString::fromUtf8(u8"Español")));

    // A right-to-left interface shows the names as they are.
    ASSERT_TRUE(mSettings.ChangeSelectedLanguageByAbbreviation("arx"));
    EXPECT_TRUE(mSettings.GetApplicationUsesRightToLeftLayout());
    EXPECT_TRUE(mSettings.GetApplicationUsesX10ExponentialNotationOnly());
    mSettings.GetAvailablePrimaryLanguageNames(names, false);
    // The list passed in still held the names of the previous call, so equality also shows that it
    // is replaced rather than extended.
    EXPECT_EQ(names, expected);
}

TEST_F(ZLocaleSettingsTest, SelectionAndLanguageIdentifiers) {
    ASSERT_TRUE(mRoot.WriteAllLanguages());
    Initialize("esl", {"en"});
    // The identifier is the primary number plus the sublanguage shifted by ten bits: 10 + 21 *
    // 1024 = 21514. Norwegian below gives 20 + 1024 = 1044.
    EXPECT_EQ(mSettings.GetApplicationLanguageID(), 10 + 21 * 1024);
    EXPECT_TRUE(mSettings.GetApplication24HourClock());
    EXPECT_FALSE(mSettings.GetApplicationUsesX10ExponentialNotationOnly());
    EXPECT_EQ(mSettings.GetApplicationHoursMinutesSeparator(), ":");
    EXPECT_EQ(mSettings.GetApplicationNumericDateSeparator(), "/");

    QStringList names;
    const unsigned long selected = mSettings.GetAvailablePrimaryLanguageNames(names, false);
    // With 28 languages the valid positions are 0 to 27, so 28 is the first one to be refused.
    EXPECT_FALSE(mSettings.ChangeSelectedLanguageByIndex(28));
    EXPECT_FALSE(mSettings.ChangeSelectedLanguageByAbbreviation("xyz"));
    EXPECT_EQ(mSettings.GetAvailablePrimaryLanguageNames(names, false), selected); // unchanged by failures
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "esl");

    ASSERT_TRUE(mSettings.ChangeSelectedLanguageByAbbreviation("nor"));
    EXPECT_EQ(mSettings.GetApplicationLanguageID(), 0x14 + (1 << 10));
    EXPECT_EQ(mSettings.GetApplicationMinutesSecondsSeparator(), ".");
    EXPECT_EQ(mSettings.GetApplicationDateComponentOrder(), "DD_MM_YYYY");
}

TEST_F(ZLocaleSettingsTest, NoTablesLeaveTheSystemLanguage) {
    // The root is still empty, so the requested code finds no table and has no effect. Language
    // and decimal point then come from the German system.
    Initialize("enu", {"de"}, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(mMessages.contains("WARNING: No candidate resource string files found!"));
    EXPECT_TRUE(mMessages.contains("WARNING: No language resource string files found!"));
    EXPECT_TRUE(mMessages.contains("WARNING: Language resource string file did not load!"));
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "dex"); // the system's, copied
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ",");
    // A leftover entry shows that the list is cleared even when there is nothing to offer.
    QStringList names{"stale"};
    mSettings.GetAvailablePrimaryLanguageNames(names, false);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(mSettings.ChangeSelectedLanguageByIndex(0));

    // A table that lacks a required key is no language.
    QStringList lines = LanguageHeaderOf("dex").Lines().filter(QRegularExpression("^(?!STR_NUMERIC_DATE)"));
    ASSERT_TRUE(WriteStringTable(mRoot.StringsFile("Test_dex.txt"), lines));
    Initialize("", {"de"});
    // By its name the file is a candidate, so the first warning is gone; by its contents it is no
    // language, so the second remains.
    EXPECT_FALSE(mMessages.contains("WARNING: No candidate resource string files found!"));
    EXPECT_TRUE(mMessages.contains("WARNING: No language resource string files found!"));
}

TEST(ZLocaleSettings, ShippedEnglishTable) {
    TemporaryResourceRoot restore; // brings back the test root's predecessor afterwards
    {
        MessageCapture quiet;
        // Path and module name determine which tables are looked for, so both are set before
        // Initialize. They are changed only after the temporary root exists, since that is what
        // restores the earlier state.
        ZModuleInstance::SetResourcePath(QDir(":/Resources"));
        ZModuleInstance::SetModuleName("Prismalytica");
    }
    ZLocaleSettings settings;
    settings.SetSystemLocaleProvider(std::make_unique<FixedSystemLocale>(QStringList{"de"}, QLocale::c()));
    MessageCapture quiet;
    // The system prefers German, yet English is expected from the shipped tables. The numbers come
    // from the table because the system's formats are switched off.
    settings.Initialize(QString(), false);
    EXPECT_EQ(settings.GetApplicationLanguageAbbreviation(), "enu");
    EXPECT_EQ(settings.GetApplicationLanguageID(), 9 + 1024);
    EXPECT_EQ(settings.GetApplicationDecimalPoint(), ".");
    EXPECT_EQ(settings.GetApplicationNumericSeperator(), ",");
    EXPECT_EQ(settings.GetApplicationDateComponentOrder(), "MM_DD_YYYY");
    EXPECT_FALSE(settings.GetApplication24HourClock());
    EXPECT_FALSE(settings.GetApplicationUsesRightToLeftLayout());
    EXPECT_TRUE(settings.ReadSavedSensorMeasurementNamesFromFile());
    // The C library's character type is UTF-8 for the log's wide characters.
    EXPECT_NE(QString(std::setlocale(LC_CTYPE, nullptr)).indexOf("UTF-8"), -1);
}
