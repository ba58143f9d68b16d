/*
 * Writes string tables into a temporary resource root, has ZResourceManager load them and looks
 * the texts up by number. The language goes by way of shared state: Load sets the process-wide
 * locale settings, and the manager then picks the table whose file name ends in that language. A
 * failed lookup or load shows as the bad-ID text, an empty list or false. The last tests do the
 * same for calculator names, where one row holds names for several languages; one test reads the
 * shipped English table instead.
 */
#include "base/locale/ZResourceManager.h"

#include "base/MessageCapture.h"
#include "base/locale/StringTableFiles.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// The text LoadStringResource gives for a number without an entry; an entry with empty text gives
// an empty string.
const QString sBad = QStringLiteral("bad resource ID");

// Language tables in a temporary resource root; the process-wide locale settings choose among
// them, as the string tables follow the application language.
class ZResourceManagerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRoot.IsValid());
        // A row is name, number and text, parted by tabs. The broken rows stand among good ones,
        // so a test sees that they are passed over and the rows after them still load.
        mLines = QStringList{
            "// Table written as the program ships it",
            "STR_TILDE\t 7\ta~b",
            "STR_NO_TEXT\t 8",
            "STR_FOUR_FIELDS\t 9\tx\ty",
            "//STR_COMMENT\t 10\tcomment",
            "/STR_SINGLE_SLASH\t 11\tcomment",
            QString::fromUtf8(u8"STR_MULTI_LINE\t 12\t%1␊(%2)"),
            "STR_FIRST\t 13\tfirst",
            "STR_SECOND\t13\tsecond",
            "STR_BLANKS\t  14  \tspaced",
            "STR_NOT_A_NUMBER\tabc\tzero",
            "STR_ONE_FIELD",
            "",
            "STR_OK\t 5013\tOK",
            QString::fromUtf8(u8"STR_NATIVE\t 15\tčesky 日本語"),
        };
    }

    // Makes the language current and loads its table into mManager.
    bool Load(const QString &language, bool debug = false) {
        MessageCapture quiet;
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(language, false);
        // Stops if the settings settled on another language; the load after it would then read a
        // different table.
        if (ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix() != language)
            return false;
        mManager.mDebug = debug;
        return mManager.LoadLanguageResources("Test");
    }

    TemporaryResourceRoot mRoot;
    QStringList mLines;
    ZResourceManager mManager;
};

} // namespace

TEST_F(ZResourceManagerTest, ReadsTheLinesOfATable) {
    ASSERT_TRUE(mRoot.WriteLanguage("enu", mLines));
    ASSERT_TRUE(mRoot.WriteLanguage("tha", mLines));
    const struct {
        unsigned int id;
        const char *text;
    } cases[] = {
        {8, ""},                // a name and a number: an empty text, not a missing one
        {9, nullptr},           // four fields
        {10, nullptr},          // comments, even with three fields
        {11, nullptr},          //
        {12, "%1\n(%2)"},       // the visible line feed
        {13, "second"},         // a later line replaces an earlier one
        {14, "spaced"},         // blanks around the number
        {0, "zero"},            // a number that does not parse
        {5013, "OK"},           //
        {15, u8"česky 日本語"}, // UTF-16 beyond Latin-1
        {16, nullptr},          // never written
        {5000, "enu"},          // the header keys are entries too
    };
    ASSERT_TRUE(Load("enu"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(mManager.LoadStringResource(c.id), c.text ? QString::fromUtf8(c.text) : sBad);
    }
    // "~" is a right-to-left mark, except in Thai, where it marks a word break.
    EXPECT_EQ(mManager.LoadStringResource(7), QString("a") + QChar(0x200F) + "b");
    // The same manager loads a second language; number 5000 then answers tha, so the new table has
    // taken the place of the old.
    ASSERT_TRUE(Load("tha"));
    EXPECT_EQ(mManager.LoadStringResource(7), QString("a") + QChar(0x200B) + "b");
    EXPECT_EQ(mManager.LoadStringResource(5000), "tha");
}

TEST_F(ZResourceManagerTest, DebugModeNamesEachText) {
    ASSERT_TRUE(mRoot.WriteLanguage("enu", mLines));
    ASSERT_TRUE(Load("enu", true));
    EXPECT_EQ(mManager.LoadStringResource(5013), "OK(STR_OK)");
    // The name is added after the text, so an empty text leaves only the name in brackets, and a
    // number without an entry still gives the bad-ID text.
    EXPECT_EQ(mManager.LoadStringResource(8), "(STR_NO_TEXT)");
    EXPECT_EQ(mManager.LoadStringResource(12), "%1\n(%2)(STR_MULTI_LINE)");
    EXPECT_EQ(mManager.LoadStringResource(16), sBad);
}

TEST_F(ZResourceManagerTest, UnreadableTableLeavesNothing) {
    ASSERT_TRUE(WriteStringTable(mRoot.StringsFile("Test_enu.txt"), LanguageHeaderOf("enu").Lines() + mLines,
                                 /*utf16=*/false));
    ASSERT_TRUE(Load("enu"));
    EXPECT_EQ(mManager.LoadStringResource(15), QString::fromUtf8(u8"česky 日本語")); // UTF-8 is read too

    MessageCapture quiet;
    // The failed load also drops the table loaded before it: 5013 had a text and 8 an empty one,
    // and both are gone.
    EXPECT_FALSE(mManager.LoadLanguageResources("Missing"));
    EXPECT_EQ(mManager.LoadStringResource(5013), sBad);
    EXPECT_EQ(mManager.LoadStringResource(8), sBad);
}

TEST(ZResourceManager, ResourcePaths) {
    TemporaryResourceRoot restore;
    {
        MessageCapture quiet;
        ZModuleInstance::SetResourcePath(QDir(":/Resources"));
    }
    // The last argument decides whether the language goes into the name; the second call passes
    // enu and still gets a name without it.
    EXPECT_EQ(ZResourceManager::BuildResourceFileName("Strings/Prismalytica", "txt", "enu", true),
              ":/Resources/Strings/Prismalytica_enu.txt");
    EXPECT_EQ(ZResourceManager::BuildResourceFileName("Strings/Prismalytica", "txt", "enu", false),
              ":/Resources/Strings/Prismalytica.txt");
    EXPECT_EQ(ZResourceManager::GetPathToIconResource("deleteTool.svg"), ":/Resources/Images/deleteTool.svg");
}

// Every text that start-up hands to the number formatter, the string helpers, the run parameters
// and the name factory is in the shipped English table.
TEST(ZResourceManager, ShippedEnglishTable) {
    TemporaryResourceRoot restore;
    MessageCapture quiet;
    ZModuleInstance::SetResourcePath(QDir(":/Resources"));
    ZModuleInstance::SetModuleName("Prismalytica");
    ZLocaleSettings::sLocaleSettingsInstance.Initialize("enu", true);
    ZResourceManager manager;
    ASSERT_TRUE(manager.LoadLanguageResources("Prismalytica"));

    // In the templates %1 is the mantissa and %2 the exponent, so 9097 gives 5.68x10 and then the
    // power. The two Arabic ones put %2 first, so code filling them must go by number and not by
    // position.
    const struct {
        unsigned int id;
        const char *text;
    } cases[] = {
        {5000, "0x09"},
        {5001, "0x01"},
        {5013, "OK"},
        {9054, "+"},
        {9055, "-"},
        {9056, "*"},
        {9057, "x"},
        {9060, "^"},
        {9064, "E"},
        {9070, u8"∞"},
        {9071, u8"-∞"},
        {9072, "NAN"},
        {9097, "%1x10%2"},
        {9098, "%1*10%2"},
        {9100, "%1E%2"},
        {9104, u8"%2١٠x%1"},
        {9105, u8"%2١٠*%1"},
        {10000, "Number"},
        {10001, "Name"},
        {10002, "Start Time"},
        {10003, "Stop Time"},
        {10004, "Recording Start"},
        {10005, "Rates"},
        {10006, "Mode"},
        {10007, "Time"},
        {10008, "Run #%1"},
        {10009, "No Run"},
        {10010, "%1 (%2)"},
        {10011, "%1\n(%2)"},
        {11082, "Source #%1"},
        {11083, "Solution #%1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(manager.LoadStringResource(c.id), QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(manager.LoadCalculatorTokenResources("Prismalytica")); // none shipped
    EXPECT_EQ(manager.GetNumCalculatorTokenIDs(), 0);
}

TEST_F(ZResourceManagerTest, CalculatorTokens) {
    const QString tokens = mRoot.StringsFile("Test_calc_tokens.txt");
    // The header gives the languages in the order of the name columns, as hexadecimal pairs; bad
    // and 1,2,3 are no pairs and drop out, leaving four. Rows before the header, without names or
    // with another kind of row name add no token, so just 9011 and 9019 count. The RB19 rows hold
    // legacy names, tied to the current ones by number.
    ASSERT_TRUE(WriteStringTable(
        tokens,
        {
            "// Calculator function names",
            "STR_CALCULATOR_FUNCTION_TOKEN_EARLY\t 1\tearly\tbefore the header",
            "LanguagePairs\t09,01\t07,01\t0c,03\tbad\t1,2,3\t0a,15",
            "STR_CALCULATOR_FUNCTION_TOKEN_ABSOLUTE_VALUE\t 9011\tabs\tBetrag",
            "STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM\t 9019\tsum\tSumme\tsomme\tsuma",
            "STR_CALCULATOR_FUNCTION_TOKEN_SHORT\t 9020",
            "",
            "STR_RB19_CALCULATOR_FUNCTION_TOKEN_ABSOLUTE_VALUE\t 9011\told_abs\t\tvieux\textra\tbeyond",
            "STR_RB19_CALCULATOR_FUNCTION_TOKEN_UNKNOWN\t 777\told_unknown",
            "STR_OTHER\t 5\ta\tb",
        }));

    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("Test"));
    // Each ID is the first number plus the second shifted by 10 bits: 09,01 is 9 + 1024 = 1033,
    // and 0a,15 is 10 + 21 * 1024 = 21514, as 15 is hexadecimal.
    const QList<unsigned short> languages{9 + (1 << 10), 7 + (1 << 10), 0x0c + (3 << 10),
                                          0x0a + (0x15 << 10)};
    EXPECT_EQ(mManager.GetLanguageIDList(), languages);

    ASSERT_EQ(mManager.GetNumCalculatorTokenIDs(), 2);
    // Only two names for four languages: the last one, Betrag, fills the missing places.
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(9011), QStringList({"abs", "Betrag", "Betrag", "Betrag"}));
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(9019), QStringList({"sum", "Summe", "somme", "suma"}));
    EXPECT_TRUE(mManager.GetCalculatorTokenListByID(1).isEmpty()); // before the header
    EXPECT_TRUE(mManager.GetCalculatorTokenListByID(9020).isEmpty());

    QSet<unsigned int> visited;
    for (int index = 0; index < mManager.GetNumCalculatorTokenIDs(); ++index) {
        unsigned int id = 0;
        const QStringList names = mManager.GetCalculatorTokenListByIndex(index, id);
        EXPECT_EQ(names, mManager.GetCalculatorTokenListByID(id));
        visited.insert(id);
    }
    EXPECT_EQ(visited, QSet<unsigned int>({9011, 9019}));
    // A start value that no token has, to see that an index out of range leaves the output alone.
    unsigned int id = 42;
    EXPECT_TRUE(mManager.GetCalculatorTokenListByIndex(2, id).isEmpty());
    EXPECT_TRUE(mManager.GetCalculatorTokenListByIndex(-1, id).isEmpty());
    EXPECT_EQ(id, 42u);

    // Empty names are skipped, names beyond the fourth language dropped.
    ASSERT_EQ(mManager.GetNumCalculatorLegacyTokens(), 4);
    // The five names of 9011 give three entries: old_abs for the first language, none for the
    // empty second, vieux and extra for the third and fourth, none for beyond. The row of 777 is
    // the fourth entry; it counts, but looking it up fails. The current name is the one of the
    // first language, abs, even for an entry of another language.
    const struct {
        int index;
        bool found;
        const char *current;
        unsigned short language;
        const char *legacy;
    } legacyCases[] = {
        {0, true, "abs", languages[0], "old_abs"},
        {1, true, "abs", languages[2], "vieux"},
        {2, true, "abs", languages[3], "extra"},
        {3, false, "", 0, ""}, // 777 has no current names
        {4, false, "", 0, ""},
        {-1, false, "", 0, ""},
    };
    for (const auto &c : legacyCases) {
        SCOPED_TRACE(c.index);
        // Fresh for each case, so a failed lookup is seen to hand nothing out, not even
        // old_unknown.
        QString current, legacy;
        unsigned short language = 0;
        ASSERT_EQ(mManager.GetCalculatorLegacyTokenByIndex(c.index, current, language, legacy), c.found);
        EXPECT_EQ(current, QString(c.current));
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(legacy, QString(c.legacy));
    }

    // A second load adds to what is there; its legacy names take the languages of its own header.
    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("Test"));
    // Languages and legacy names are appended, 4 + 4 = 8 each, while tokens are kept by number and
    // stay at 2.
    EXPECT_EQ(mManager.GetLanguageIDList().size(), 8);
    EXPECT_EQ(mManager.GetNumCalculatorTokenIDs(), 2);
    EXPECT_EQ(mManager.GetNumCalculatorLegacyTokens(), 8);
}

TEST_F(ZResourceManagerTest, CalculatorTokenFilesWithoutLanguages) {
    const QString tokens = mRoot.StringsFile("Test_calc_tokens.txt");
    // None of the three gives a usable language pair, and without one the load fails and keeps
    // nothing, even where the token row is well formed.
    const struct {
        const char *name;
        QStringList lines;
    } cases[] = {
        {"no header", {"STR_CALCULATOR_FUNCTION_TOKEN_ABS\t 9011\tabs"}},
        {"header without pairs",
         {"LanguagePairs\tbad\t1,2,3", "STR_CALCULATOR_FUNCTION_TOKEN_ABS\t 9011\tabs"}},
        {"header alone", {"LanguagePairs"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteStringTable(tokens, c.lines));
        ZResourceManager manager;
        MessageCapture quiet;
        EXPECT_FALSE(manager.LoadCalculatorTokenResources("Test"));
        EXPECT_EQ(manager.GetNumCalculatorTokenIDs(), 0);
        EXPECT_TRUE(manager.GetLanguageIDList().isEmpty());
    }
    MessageCapture quiet;
    EXPECT_FALSE(mManager.LoadCalculatorTokenResources("Missing"));
}
