/*
 * Covers the text helpers that build and take apart measurement names, along with token filtering,
 * style sheet conversion, date formats and the character tables. The name builders read shared
 * static format strings, so their tests use a fixture that empties the formats first and then
 * assign what they need. The position lookups work backwards from the same formats, taking the
 * text between the placeholders as the divider. The remaining tests use plain TEST because they
 * assign no formats.
 */
#include "base/strings/QStringHelper.h"
#include "base/strings/QCharHelper.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The formats are process-wide; each test starts from the state before language loading (all
// empty) and leaves the process as it found it.
class QStringHelperTest : public testing::Test {
protected:
    // Tests also call this in the middle of a run to get back to empty formats.
    void SetUp() override {
        for (size_t i = 0; i < sFormats.size(); ++i) {
            mSaved[i] = *sFormats[i];
            sFormats[i]->clear();
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < sFormats.size(); ++i)
            *sFormats[i] = mSaved[i];
    }

    // What the application assigns from the English string table.
    static void AssignEnglishFormats() {
        // Only these three formats are set; the channel, symbol and video formats stay empty,
        // which BuildDataNames depends on.
        QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
        QStringHelper::mMLNameUnitsFormat = QStringLiteral("%1\n(%2)");
        QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    }

    // Holds addresses, so that SetUp and TearDown act on the live formats. mSaved is matched to it
    // by index, so a format added here needs both array sizes raised.
    static inline const std::array<QString *, 7> sFormats{&QStringHelper::mNameUnitsFormat,
                                                          &QStringHelper::mMLNameUnitsFormat,
                                                          &QStringHelper::mDelimitedUnitFormat,
                                                          &QStringHelper::mMeasNameWithChannelFormat,
                                                          &QStringHelper::mMeasSymbolWithChannelFormat,
                                                          &QStringHelper::mMeasNameWithSymbolNameFormat,
                                                          &QStringHelper::mVideoAnalysisObjectNameFormat};
    std::array<QString, 7> mSaved;
};

} // namespace

TEST_F(QStringHelperTest, BuildMeasurementUnitName) {
    struct Case {
        bool english;
        QString unit;
        bool multiLine, force;
        QString expected;
    };
    // A blank unit yields the name alone unless force is set, which keeps the empty parentheses.
    // Each layout gives the same text with English formats as with empty ones.
    const Case cases[] = {
        {true, "V", false, false, "Voltage (V)"},  {true, "V", true, false, "Voltage\n(V)"},
        {false, "V", false, false, "Voltage (V)"}, {false, "V", true, false, "Voltage\n(V)"},
        {true, "", false, false, "Voltage"},       {false, "", true, false, "Voltage"},
        {true, "", false, true, "Voltage ()"},     {false, "", false, true, "Voltage ()"},
        {false, "", true, true, "Voltage\n()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "english " << c.english << " unit '" << c.unit.toStdString()
                                        << "' multiLine " << c.multiLine << " force " << c.force);
        // With the formats empty, the same layouts have to come from the helper's own fallback.
        if (c.english)
            AssignEnglishFormats();
        else
            SetUp();
        EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Voltage", c.unit, c.multiLine, c.force),
                  c.expected);
    }
}

TEST_F(QStringHelperTest, AssignedFormatTakesEffectAtOnceAndKeepsPlaceholdersInNames) {
    QStringHelper::mNameUnitsFormat = QStringLiteral("[%2] %1");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Pressure", "kPa", false, false), "[kPa] Pressure");
    AssignEnglishFormats();
    // A typed name that holds a placeholder must come out as typed, not with the unit inside it.
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Yield %2", "g", false, false), "Yield %2 (g)");
    // Chained QString::arg calls would fail here. Filling "%1 (%2)" with this name gives "Yield %1
    // (%2)", and the next call would replace the lowest marker, the one in the name, giving "Yield
    // g (%2)". The following line checks the reverse case, a marker inside the unit.
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Yield %1", "g", false, false), "Yield %1 (g)");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Yield", "%1", false, false), "Yield (%1)");
}

TEST_F(QStringHelperTest, MeasurementUnitNameDivider) {
    struct Case {
        QString format;
        bool multiLine;
        QString divider;
        bool nameBeforeUnit; // the flag starts as the opposite of the expected value unless untouched
        bool touched;
    };
    // The divider is the text between "%1" and "%2", so "%1 (%2)" gives " (". With the unit first
    // the divider is empty and the flag becomes false; without a usable "%2" the flag is not
    // written at all.
    const Case cases[] = {
        {"%1 (%2)", false, " (", true, true},
        {"%1\n(%2)", true, "\n(", true, true},
        {"(%2) %1", false, "", false, true},
        {"%1", false, "", false, false},
        {"", false, "", false, false},
        {"%2 %1", false, "", false, false}, // "%2" at position 0 does not count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        (c.multiLine ? QStringHelper::mMLNameUnitsFormat : QStringHelper::mNameUnitsFormat) = c.format;
        // Rows that expect a write start from the opposite value, so a missing write shows.
        // Untouched rows start from true, so a stray false shows.
        const bool initial = c.touched ? !c.nameBeforeUnit : true;
        bool nameBeforeUnit = initial;
        EXPECT_EQ(QStringHelper::GetMeasurementUnitNameDivider(c.multiLine, nameBeforeUnit), c.divider);
        EXPECT_EQ(nameBeforeUnit, c.touched ? c.nameBeforeUnit : initial);
    }
}

TEST_F(QStringHelperTest, UnitNamePositions) {
    AssignEnglishFormats();
    struct Case {
        QString text;
        bool multiLine, fromEnd;
        bool found;
        int start, end;
        QString unit;
    };
    // The start is where the divider ends and the end is where the closing delimiter stands. In
    // "Voltage (V)" the divider " (" is at 7 and 2 long, so start is 9 and ")" is at 10. An empty
    // unit has start equal to end and counts as not found, yet both positions are still written.
    // With a divider but no closing parenthesis, only end becomes -1.
    const Case cases[] = {
        {"Voltage (V)", false, false, true, 9, 10, "V"},
        {"Voltage ()", false, false, false, 9, 9, ""},
        {"Voltage", false, false, false, -1, -2, ""}, // end untouched (-2 is the sentinel)
        {"Voltage (V", false, false, false, 9, -1, ""},
        {"Flow (in) (L/s)", false, false, true, 6, 8, "in"},
        {"Flow (in) (L/s)", false, true, true, 11, 14, "L/s"},
        {"Flow\n(in)\n(L/s)", true, false, true, 11, 14, "L/s"}, // several lines search from the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.toStdString() << " fromEnd " << c.fromEnd);
        int start = -2, end = -2;
        EXPECT_EQ(QStringHelper::GetUnitNamePositions(c.text, c.multiLine, c.fromEnd, start, end), c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // A failed search can leave -1 or the sentinel in the positions, so the unit is cut out
        // only on success.
        if (c.found) {
            EXPECT_EQ(c.text.mid(start, end - start), c.unit);
        }
    }
}

TEST_F(QStringHelperTest, UnitNamePositionsNeedTheFormats) {
    int start = -2, end = -2;
    // No delimited-unit format: nothing is touched.
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    EXPECT_FALSE(QStringHelper::GetUnitNamePositions("Voltage (V)", false, false, start, end));
    EXPECT_EQ(start, -2);
    EXPECT_EQ(end, -2);
    // No name-and-unit format: there is no divider to find, at any position.
    SetUp();
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    EXPECT_FALSE(QStringHelper::GetUnitNamePositions("Voltage (V)", false, false, start, end));
    EXPECT_EQ(start, -1);
    // Starts at 5 so that the -1 proves a write. QString::indexOf finds an empty string at 0, so
    // an empty divider cannot simply be searched for.
    int position = 5;
    EXPECT_FALSE(QStringHelper::GetMeasurementUnitNameDividerPos("Voltage (V)", false, false, position));
    EXPECT_EQ(position, -1);
}

TEST_F(QStringHelperTest, BuildDataNames) {
    // As this system runs: the channel and symbol formats are never assigned.
    AssignEnglishFormats();
    EXPECT_EQ(QStringHelper::BuildDataName("Temperature", "", false), "Temperature");
    // Unassigned channel formats join name and channel plainly: a name is never lost to them.
    EXPECT_EQ(QStringHelper::BuildDataName("Temperature", "CH 2", false), "Temperature CH 2");
    EXPECT_EQ(QStringHelper::BuildDataName("T", "2", true), "T 2");
    EXPECT_EQ(QStringHelper::BuildDataName("Temperature", "", "°C", false), "Temperature (°C)");
    // Without a symbol format the result is empty, not the plain name. The name survives if the
    // last argument is true or the symbol is blank.
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Temperature", "T", false), "");
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Temperature", "T", true), "Temperature");
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Temperature", "", false), "Temperature");
    EXPECT_EQ(QStringHelper::BuildVideoAnalysisObjectName("X", "Ball"), "");

    // The separators differ so that the result shows which format was used: with the last argument
    // true, "T" and "2" give "T_2" instead of "T 2".
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1 %2");
    QStringHelper::mMeasSymbolWithChannelFormat = QStringLiteral("%1_%2");
    QStringHelper::mMeasNameWithSymbolNameFormat = QStringLiteral("%1 [%2]");
    QStringHelper::mVideoAnalysisObjectNameFormat = QStringLiteral("%2: %1");
    EXPECT_EQ(QStringHelper::BuildDataName("Temperature", "CH 2", false), "Temperature CH 2");
    EXPECT_EQ(QStringHelper::BuildDataName("T", "2", true), "T_2");
    // The channel is joined first and the unit is then added to the joined name, which is why the
    // unit comes last.
    EXPECT_EQ(QStringHelper::BuildDataName("Temperature", "CH 2", "°C", false), "Temperature CH 2 (°C)");
    EXPECT_EQ(QStringHelper::BuildDataName("T", "2", "°C", true), "T_2 (°C)");
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Temperature", "T", false), "Temperature [T]");
    EXPECT_EQ(QStringHelper::BuildVideoAnalysisObjectName("X", "Ball"), "Ball: X");
}

TEST(QStringHelper, CalculatorTokenCharacters) {
    struct Case {
        char16_t code;
        bool invalidFirst, invalidLater;
    };
    // Letters are accepted anywhere. Decimal digits, the underscore, the period and the listed
    // subscript signs are refused only in first place, and the other symbols and blanks are
    // refused everywhere.
    const Case cases[] = {
        {u'a', false, false},      {u'Z', false, false}, {u'7', true, false},
        {u'_', true, false},       {u'.', true, false},  {u' ', true, true},
        {u'#', true, true},        {u'-', true, true},   {u'\u00E9', false, false}, // é
        {u'\u03B1', false, false},                                                  // Greek alpha
        {u'\u2082', true, false},                                                   // subscript two
        {u'\u208E', true, false},  // subscript right parenthesis
        {u'\u2094', false, false}, // subscript schwa is a letter to Qt
        {u'\u1D62', false, false}, // subscript i is a letter to Qt
        {u'\u1D6A', false, false}, // subscript chi is a letter to Qt
        {u'\u208B', true, false},  // subscript minus
        {u'\u0663', true, false},  // Arabic-Indic three, a decimal digit
        {u'\u00B0', true, true},   // degree sign
        {u'\u00B2', true, true},   // superscript two is no decimal digit
        {u'\u2095', false, false}, // beyond the subscript range but a letter
        {u'\u00A0', true, true},   // no-break space
    };
    for (const Case &c : cases) {
        // The cast makes the stream print the code as a hexadecimal number, so that a failure
        // names the character.
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << unsigned(c.code));
        EXPECT_EQ(QStringHelper::IsNotValidCalculatorTokenCharacter(QChar(c.code), true), c.invalidFirst);
        EXPECT_EQ(QStringHelper::IsNotValidCalculatorTokenCharacter(QChar(c.code), false), c.invalidLater);
    }
}

TEST(QStringHelper, ForceStringToValidCalculatorToken) {
    struct Case {
        QString input, expected;
        bool dropped;
    };
    // The result tells whether anything was dropped. In "2nd Run #1" the leading 2 goes by the
    // first-character rule and the blanks and "#" by the later rule, while the final 1 stays.
    const Case cases[] = {
        {"2nd Run #1", "ndRun1", true},
        {"Run_1", "Run_1", false},
        {"", "", false},
        {"_x", "x", true},
        {"12", "2", true}, // only the first character is held to the first-character rule
        {QString::fromUtf8("CO₂ (ppm)"), QString::fromUtf8("CO₂ppm"), true},
        {QString::fromUtf8("Température"), QString::fromUtf8("Température"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        QString out;
        EXPECT_EQ(QStringHelper::ForceStringToValidCalculatorToken(c.input, out), c.dropped);
        EXPECT_EQ(out, c.expected);
    }
    // The token is appended to what the output already holds, so a caller that wants only the
    // token must pass an empty string.
    QString out = QStringLiteral("pre");
    QStringHelper::ForceStringToValidCalculatorToken("x1", out);
    EXPECT_EQ(out, "prex1");
}

TEST(QStringHelper, ConvertFontPointSizeToPixelSize) {
    struct Case {
        QString styleSheet;
        int dpi;
        QString expected;
    };
    // Pixels are points times dpi / 72, rounded: 10.5 * 96 / 72 = 14. Nothing changes at 72 dpi,
    // with a blank after the colon, or when the number is missing or too large. A skipped entry
    // does not stop the scan, so the 6pt after "font-size:pt;" still becomes 8px.
    const Case cases[] = {
        {"font-size:12pt;", 96, "font-size:16px;"},
        {"font-size:10.5pt;", 96, "font-size:14px;"},
        {"font-size:.5pt;", 144, "font-size:1px;"},
        {"font-size:13pt;", 96, "font-size:17px;"}, // 17.33 rounds down
        {"font-size: 12pt;", 96, "font-size: 12pt;"},
        {"font-size:12pt;", 72, "font-size:12pt;"},
        {"font-size:12px;", 96, "font-size:12px;"},
        {"QLabel { font-size:9pt; color: red; } QPushButton { font-size:18pt; }", 120,
         "QLabel { font-size:15px; color: red; } QPushButton { font-size:30px; }"},
        {"font-size:99999999999999pt;", 96, "font-size:99999999999999pt;"}, // beyond int: left alone
        {"font-size:pt;font-size:6pt;", 96, "font-size:pt;font-size:8px;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.styleSheet.toStdString() << " at " << c.dpi);
        // The conversion edits its argument in place, so each row works on a copy.
        QString text = c.styleSheet;
        QStringHelper::ConvertFontPointSizeToPixelSize(text, c.dpi);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(QStringHelper, BuildQtDateFormat) {
    struct Case {
        QString order, separator;
        bool day, month, year;
        QString expected;
    };
    // The order is split at underscores and the parts are rejoined with the separator. A true flag
    // selects the long form, such as "dd" over "d". Empty or unknown parts add no text but keep
    // their separator: "XX_MM" gives "/MM".
    const Case cases[] = {
        {"DD_MM_YYYY", ".", true, true, true, "dd.MM.yyyy"},
        {"MM_DD_YYYY", "/", false, false, false, "M/d/yy"},
        {"YYYY_MM_DD", "-", true, true, true, "yyyy-MM-dd"},
        {"DD__YYYY", ".", true, true, true, "dd..yyyy"},
        {"XX_MM", "/", true, true, true, "/MM"},
        {"", "/", true, true, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order.toStdString());
        EXPECT_EQ(QStringHelper::BuildQtDateFormat(c.order, c.separator, c.day, c.month, c.year), c.expected);
    }
}

TEST(QStringHelper, DigitsAndByteLength) {
    EXPECT_TRUE(QStringHelper::StringContainsEnglishDigits("Run 1"));
    EXPECT_FALSE(QStringHelper::StringContainsEnglishDigits(QString::fromUtf8("١٢٣")));
    EXPECT_FALSE(QStringHelper::StringContainsEnglishDigits(""));
    // Length counts UTF-16 storage at two bytes per code unit, so "abc" takes 6 and a surrogate
    // pair takes 4.
    EXPECT_EQ(QStringHelper::GetByteLength("abc"), 6);
    EXPECT_EQ(QStringHelper::GetByteLength(""), 0);
    EXPECT_EQ(QStringHelper::GetByteLength(QString::fromUtf8("𝛼")), 4); // one surrogate pair
}

TEST(QCharHelper, Tables) {
    // The sizes are asserted first because the at() calls below need valid indexes.
    ASSERT_EQ(QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.size(), 12);
    ASSERT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.size(), 29);
    ASSERT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.size(), 24);
    // The number formatter finds a digit's superscript by its value.
    EXPECT_EQ(
        QCharHelper::UNICODE_SUPERSCRIPT_LETTERS,
        QString::fromUtf16(u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079\u207A\u207B"));
    EXPECT_EQ(QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.at(10), QCharHelper::UNICODE_SUPERSCRIPT_PLUS);
    EXPECT_EQ(QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.at(11), QCharHelper::UNICODE_SUPERSCRIPT_MINUS);
    // Positions in the table matter, not just its contents: index 2 must hold subscript two, and
    // index 28 is the last entry.
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(2).unicode(), 0x2082);
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(12).unicode(), 0x1D62); // subscript i
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(19).unicode(), 0x1D66); // subscript beta
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(28).unicode(), 0x208E); // subscript ")"
    EXPECT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS,
              QString::fromUtf16(u"\u00B1\u00B0\u0394\u2126\u00B5\u2191\u2193\u2192\u2190\u21C6\u221E\u2211"
                                 u"\u03C0>\u2265<\u2264\u221A\u2245\u222B\u225F\u2260\u222E\u221D"));
    EXPECT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.at(0), QCharHelper::UNICODE_PLUS_MINUS_SIGN);
    EXPECT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.at(1), QCharHelper::UNICODE_DEGREE_SIGN);
    EXPECT_EQ(QStringHelper::mLeftToRightMarker.unicode(), 0x200E);
    EXPECT_EQ(QStringHelper::mRightToLeftMarker.unicode(), 0x200F);
}
