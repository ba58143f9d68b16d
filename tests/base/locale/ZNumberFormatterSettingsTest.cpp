/*
 * Checks the settings side of ZNumberFormatter: defaults, limits on digit counts and ranges,
 * comparison, copying, and the texts that formatters share. Settings belong to one formatter,
 * while signs, separators and date patterns are static and are taken from the application
 * language, which the fixture fixes to English on a C locale. A formatter also carries flags for
 * being modified and for having a stale text; setters and formatting change them, and comparison
 * looks at them. Calls that seem to have no effect, such as formatting a number and dropping the
 * result, therefore matter here.
 */
#include "base/locale/ZNumberFormatter.h"

#include "base/locale/NumberTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// A tenth of the largest double. Allowed ranges are cut to plus and minus this value.
constexpr double sLimit = 1.7976931348623158e307;

class ZNumberFormatterSettings : public testing::Test {
protected:
    // The language is in place before mTexts is built and is released after it, following the
    // order of declaration. Both are made anew for each test.
    ScopedApplicationLanguage mLanguage{QStringLiteral("enu"), QLocale::c()};
    EnglishNumberTexts mTexts;
};

TEST_F(ZNumberFormatterSettings, DefaultsOfANewFormatter) {
    const ZNumberFormatter f;
    EXPECT_EQ(f.GetNumericOutputFormatMode(), NumericOutputFormatMode::FixedDecimals);
    EXPECT_EQ(f.GetDisplayDigitsCount(), 2);
    EXPECT_EQ(f.GetSignificantFigures(), 3);
    EXPECT_EQ(f.GetFixedPrecision(), 2);
    EXPECT_EQ(f.GetScientificNotationDigitsCount(), 3);
    EXPECT_EQ(f.GetEngineeringNotationDecimals(), 3);
    EXPECT_TRUE(f.GetAllowAutoTransitionToScientificNotation());
    EXPECT_EQ(f.GetLowerScientificTransitionThresholdExponent(), -4);
    EXPECT_EQ(f.GetUpperScientificTransitionThresholdExponent(), 7);
    EXPECT_EQ(f.GetScientificNotationExponentFormatMode(),
              ScientificNotationExponentFormatMode::ScientificX10ToThe);
    EXPECT_TRUE(f.GetSuperscriptExponent());
    EXPECT_EQ(f.GetDateTimeFormat(), DateTimeFormat::LocaleDateTime);
    EXPECT_FALSE(f.GetAllowZeroThresholdDetection());
    // Starting from 1.0 shows that the getter really writes both values.
    double lower = 1.0, upper = 1.0;
    f.GetZeroLevelThresholds(lower, upper);
    EXPECT_EQ(lower, 0.0);
    // Negative zero compares equal to zero, so only the sign bit reveals that the lower threshold
    // is -0.0.
    EXPECT_TRUE(std::signbit(lower));
    EXPECT_EQ(upper, 0.0);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -sLimit);
    EXPECT_EQ(upper, sLimit);
    EXPECT_EQ(f.mNegativeNumberFormat, 1);
    EXPECT_EQ(f.mOutOfRangeDisplay, 2);
    EXPECT_FALSE(f.mCheckAllowedRange);
    EXPECT_FALSE(f.mShowAccuracy);
    EXPECT_FALSE(f.mShowAsElapsedTime);
    EXPECT_EQ(f.mAccuracy, 0.0);
    EXPECT_FALSE(f.GetUseNativeDigits());
    EXPECT_EQ(f.GetNumericValue(), 0.0);
    EXPECT_EQ(f.GetRangeStatus(), 0);
}

TEST_F(ZNumberFormatterSettings, DigitCountsAreClampedToTheirLimits) {
    struct Case {
        const char *what;
        // The function objects wrap member functions, with the formatter as first argument:
        // c.set(f, 5) on the first row calls f.SetFixedPrecision(5).
        std::function<bool(ZNumberFormatter &, int)> set;
        std::function<int(const ZNumberFormatter &)> get;
        int low, high;
    };
    const Case cases[] = {
        {"fixed decimals", &ZNumberFormatter::SetFixedPrecision, &ZNumberFormatter::GetFixedPrecision, 0, 15},
        {"significant figures", &ZNumberFormatter::SetSignificantFigures,
         &ZNumberFormatter::GetSignificantFigures, 1, 15},
        {"scientific digits", &ZNumberFormatter::SetScientificNotationDigitsCount,
         &ZNumberFormatter::GetScientificNotationDigitsCount, 1, 15},
        {"engineering decimals", &ZNumberFormatter::SetEngineeringNotationDecimals,
         &ZNumberFormatter::GetEngineeringNotationDecimals, 0, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZNumberFormatter f;
        EXPECT_TRUE(c.set(f, c.low));
        EXPECT_EQ(c.get(f), c.low);
        EXPECT_TRUE(c.set(f, c.high));
        EXPECT_EQ(c.get(f), c.high);
        // False means that the count was adjusted, not that it was refused: 15 + 5 is stored as
        // 15, and one below the lower limit is stored as that limit. A caller cannot assume that
        // the old count is still there.
        EXPECT_FALSE(c.set(f, c.high + 5));
        EXPECT_EQ(c.get(f), c.high);
        EXPECT_FALSE(c.set(f, c.low - 1));
        EXPECT_EQ(c.get(f), c.low);
    }
}

TEST_F(ZNumberFormatterSettings, DisplayDigitsFollowTheMode) {
    ZNumberFormatter f;
    const std::pair<NumericOutputFormatMode::Enum, std::function<int(const ZNumberFormatter &)>> modes[] = {
        {NumericOutputFormatMode::ScientificNotation, &ZNumberFormatter::GetScientificNotationDigitsCount},
        {NumericOutputFormatMode::FixedDecimals, &ZNumberFormatter::GetFixedPrecision},
        {NumericOutputFormatMode::SignificantFigures, &ZNumberFormatter::GetSignificantFigures},
        {NumericOutputFormatMode::EngineeringNotation, &ZNumberFormatter::GetEngineeringNotationDecimals},
    };
    // The count rises with each mode, giving 4, 5, 6 and 7. A mode that wrote to another mode's
    // setting would therefore show a wrong number.
    int digits = 4;
    for (const auto &[mode, get] : modes) {
        SCOPED_TRACE(mode);
        f.SetNumericOutputFormatMode(mode);
        EXPECT_TRUE(f.SetDisplayDigitsCount(digits));
        EXPECT_EQ(get(f), digits);
        EXPECT_EQ(f.GetDisplayDigitsCount(), digits);
        // 99 is above the limit of 15 that the four modes share, so the call reports false and
        // leaves 15.
        EXPECT_FALSE(f.SetDisplayDigitsCount(99));
        EXPECT_EQ(f.GetDisplayDigitsCount(), 15);
        ++digits;
    }
    for (const auto mode : {NumericOutputFormatMode::DateTime, NumericOutputFormatMode::LatitudeLongitude,
                            NumericOutputFormatMode::DateTimeMilliseconds}) {
        SCOPED_TRACE(mode);
        // These modes have no digit count: setting one reports false, reading gives 0. The fresh
        // formatter lets the defaults 2 and 3 show that the call did not spill into the other
        // settings.
        ZNumberFormatter g;
        g.SetNumericOutputFormatMode(mode);
        EXPECT_FALSE(g.SetDisplayDigitsCount(6));
        EXPECT_EQ(g.GetDisplayDigitsCount(), 0);
        EXPECT_EQ(g.GetFixedPrecision(), 2);
        EXPECT_EQ(g.GetSignificantFigures(), 3);
    }
    // The three-argument constructor applies the same clamping and stays unmodified.
    const ZNumberFormatter clamped(1.0, NumericOutputFormatMode::SignificantFigures, 40);
    EXPECT_EQ(clamped.GetSignificantFigures(), 15);
    EXPECT_TRUE(clamped == ZNumberFormatter(1.0, NumericOutputFormatMode::SignificantFigures, 15));
}

TEST_F(ZNumberFormatterSettings, AllowedRanges) {
    double lower = 0.0, upper = 0.0;
    ZNumberFormatter f;
    // Bounds given in the wrong order are swapped, so lower <= upper holds afterwards. The
    // single-bound setters below keep the same rule by ignoring a value that would break it.
    f.SetAllowedRanges(5.0, -5.0);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -5.0);
    EXPECT_EQ(upper, 5.0);

    f.SetAllowedRangeLower(10.0); // above the upper bound: ignored
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -5.0);
    f.SetAllowedRangeLower(-100.0);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -100.0);
    f.SetAllowedRangeUpper(-200.0); // below the lower bound: ignored
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(upper, 5.0);

    const double inf = std::numeric_limits<double>::infinity();
    // Infinity is accepted as a bound but stored as the finite limit.
    f.SetAllowedRangeLower(-inf);
    f.SetAllowedRangeUpper(inf);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -sLimit);
    EXPECT_EQ(upper, sLimit);

    // 1e308 is a finite double, yet above the limit of about 1.8e307, so it is cut as well.
    f.SetAllowedRanges(-1e308, 1e308);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -sLimit);
    EXPECT_EQ(upper, sLimit);

    f.SetAllowedRanges(std::nan(""), 3.0); // a bound that is not a number changes nothing
    f.GetAllowedRanges(lower, upper);
    // The call is dropped as a whole: the valid upper bound 3.0 is not taken either.
    EXPECT_EQ(upper, sLimit);
}

TEST_F(ZNumberFormatterSettings, RangeStatusFollowsTheValueAndTheRange) {
    ZNumberFormatter f;
    f.SetAllowedRanges(-1.0, 1.0);
    f.SetNumericValue(2.0);
    // Status 2 stands for a value above the range, 3 for one below and 0 for one inside.
    // Not-a-number also gives 0, as it lies on neither side.
    EXPECT_EQ(f.GetRangeStatus(), 2);
    f.SetNumericValue(-2.0);
    EXPECT_EQ(f.GetRangeStatus(), 3);
    f.SetNumericValue(std::nan(""));
    EXPECT_EQ(f.GetRangeStatus(), 0);
    f.SetNumericValue(-2.0);
    f.SetAllowedRangeLower(-3.0); // the status follows a changed range at once
    EXPECT_EQ(f.GetRangeStatus(), 0);

    // Display 3 shows the violated bound without a mark.
    f.SetCheckAllowedRange(true);
    f.SetOutOfRangeDisplay(3);
    // The range is now -3 to 1, so -7 is shown as the lower bound and 7 as the upper one, both
    // with the default two decimals.
    EXPECT_EQ(f.GetTextualRepresentation(-7.0), QStringLiteral("-3.00"));
    EXPECT_EQ(f.GetTextualRepresentation(7.0), QStringLiteral("1.00"));
    f.SetOutOfRangeDisplay(2);
    EXPECT_EQ(f.GetTextualRepresentation(-7.0), QStringLiteral("-7.00 <"));
    // Without range checking the status is kept but not shown.
    f.SetCheckAllowedRange(false);
    EXPECT_EQ(f.GetTextualRepresentation(7.0), QStringLiteral("7.00"));
    // The last value was 7, above the upper bound of 1, and the status still says so although
    // checking is off.
    EXPECT_EQ(f.GetRangeStatus(), 2);
}

TEST_F(ZNumberFormatterSettings, SymmetricalZeroThresholds) {
    ZNumberFormatter f;
    // The size of the number counts, not its sign: -0.001 gives the thresholds -0.001 and 0.001.
    f.SetSymmetricalZeroLevelThresholds(-0.001, false);
    double lower = 0.0, upper = 0.0;
    f.GetZeroLevelThresholds(lower, upper);
    EXPECT_EQ(lower, -0.001);
    EXPECT_EQ(upper, 0.001);
}

TEST_F(ZNumberFormatterSettings, ComparisonSeesSettingsAndFlagsNotTheValue) {
    ZNumberFormatter a;
    ZNumberFormatter b;
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a == b);

    b.SetFixedPrecision(2); // the value it had: still a change, by the modified flag
    EXPECT_TRUE(a != b);

    ZNumberFormatter c;
    // Only the side effect is wanted. The settings of a and c are still the same, and just the
    // flag of the formatted one makes them differ.
    c.GetTextualRepresentation(1.0); // clears the stale flag
    EXPECT_TRUE(a != c);

    ZNumberFormatter d(123.0); // the value is not compared
    EXPECT_FALSE(a != d);

    ZNumberFormatter e;
    e.SetAccuracy(std::nan(""));
    ZNumberFormatter e2;
    e2.SetAccuracy(std::nan(""));
    // Both went through the same setter, so their flags agree. The difference comes from
    // not-a-number being unequal even to itself.
    EXPECT_TRUE(e != e2); // not-a-number settings always differ
}

TEST_F(ZNumberFormatterSettings, CopiesTakeTheSettingsNotTheValue) {
    ZNumberFormatter source(42.0);
    source.SetNumericOutputFormatMode(NumericOutputFormatMode::SignificantFigures);
    source.SetSignificantFigures(5);
    source.SetAllowedRanges(-10.0, 10.0);
    source.mCheckAllowedRange = true;
    source.mOutOfRangeDisplay = 1;
    source.SetAccuracy(0.25);
    source.SetShowAsElapsedTime(true);
    // Formatting updates the flags of the source, and for this reason the copy below does not
    // compare equal to it.
    source.GetTextualRepresentation(42.0);

    const ZNumberFormatter copy(source);
    EXPECT_EQ(copy.GetNumericValue(), 0.0);
    EXPECT_EQ(copy.GetSignificantFigures(), 5);
    EXPECT_EQ(copy.mAccuracy, 0.25);
    EXPECT_TRUE(copy.mShowAsElapsedTime);
    EXPECT_TRUE(copy.mCheckAllowedRange);
    // A copy starts unmodified and stale: equal to a formatter built with the same setters but
    // not to its source.
    EXPECT_TRUE(copy != source);
    // A copy of a copy has the same settings and the same starting flags, so these two do compare
    // equal.
    ZNumberFormatter fresh(copy);
    EXPECT_FALSE(fresh != copy);

    ZNumberFormatter target(7.0);
    target.GetTextualRepresentation(7.0);
    // Assignment keeps the target's own value, 7, whereas a copy-constructed formatter starts at
    // 0.
    target = source;
    EXPECT_EQ(target.GetNumericValue(), 7.0);
    EXPECT_EQ(target.GetSignificantFigures(), 5);
    // The kept value is judged by the new range: 7 is inside -10 to 10.
    EXPECT_EQ(target.GetRangeStatus(), 0);
    // Without an argument the kept value is formatted. Five significant figures for 7 are one
    // digit before the point and four after it.
    EXPECT_EQ(target.GetTextualRepresentation(), QStringLiteral("7.0000"));
    // 11 exceeds the assigned upper bound of 10, and the out-of-range display 1, taken over from
    // the source, replaces the number with asterisks.
    EXPECT_EQ(target.GetTextualRepresentation(11.0), QStringLiteral("***"));

    // Through the reference the object is assigned to itself, which must leave its settings
    // intact.
    ZNumberFormatter &self = target;
    target = self;
    EXPECT_EQ(target.GetSignificantFigures(), 5);
}

TEST_F(ZNumberFormatterSettings, SharedTextsAreAssignedAndRead) {
    EXPECT_EQ(ZNumberFormatter::GetPositiveSign(), QStringLiteral("+"));
    EXPECT_EQ(ZNumberFormatter::GetNegativeSign(), QStringLiteral("-"));
    EXPECT_EQ(ZNumberFormatter::GetMultiplicationStarSign(), QStringLiteral("*"));
    EXPECT_EQ(ZNumberFormatter::GetMultiplicationXSign(), QStringLiteral("x"));
    EXPECT_EQ(ZNumberFormatter::GetScientificStar10ToTheFormat(), QStringLiteral("%1*10%2"));
    EXPECT_EQ(ZNumberFormatter::GetScientificX10ToTheFormat(), QStringLiteral("%1x10%2"));
    EXPECT_EQ(ZNumberFormatter::GetExponentiationSign(), QStringLiteral("^"));
    EXPECT_EQ(ZNumberFormatter::GetScientificExponentSign(), QStringLiteral("E"));
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    EXPECT_EQ(ZNumberFormatter::GetThousandsSeparator(), QStringLiteral(","));
    EXPECT_EQ(ZNumberFormatter::mSuperscriptMinus, QString(QChar(0x207B)));
    EXPECT_EQ(ZNumberFormatter::mSuperscriptPlus, QString(QChar(0x207A)));

    // The texts are static: set through the class before f exists, they are what f returns.
    ZNumberFormatter::SetNonNumericResultStrings(QStringLiteral("inf"), QStringLiteral("-inf"),
                                                 QStringLiteral("nan"));
    ZNumberFormatter f;
    EXPECT_EQ(f.GetTextualRepresentation(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
    EXPECT_EQ(f.GetTextualRepresentation(-std::numeric_limits<double>::infinity()), QStringLiteral("-inf"));
    EXPECT_EQ(f.GetTextualRepresentation(std::nan("")), QStringLiteral("nan"));

    // The locale's decimal point comes back with the next formatter.
    ZNumberFormatter::mDecimalPoint = QStringLiteral(",");
    // The getter returns the shared text as it stands. Constructing g is what takes the point from
    // the language again, so a directly assigned text lasts only until then.
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral(","));
    ZNumberFormatter g;
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
}

TEST_F(ZNumberFormatterSettings, DateTimeTableOfTheLanguage) {
    struct Case {
        LanguageHeader header;
        QStringList table;
    };
    const LanguageHeader english = LanguageHeaderOf(QStringLiteral("enu"));
    const LanguageHeader german = LanguageHeaderOf(QStringLiteral("dex"));
    LanguageHeader twoParts = english;
    // An order needs three parts to be usable. With two, the table falls back to a fixed pattern.
    twoParts.dateOrder = "MM_DD";
    LanguageHeader longMonth = english;
    // Three parts, but a three-letter month is not accepted in the order either and leads to the
    // same fallback.
    longMonth.dateOrder = "MMM_DD_YYYY";
    LanguageHeader dotted = german;
    dotted.hoursMinutes = ".";
    dotted.minutesSeconds = ".";
    dotted.dateOrder = "dd_MM_yy";
    // The exclamation marks make the fallback visible. The time and date entries are the pieces
    // around its first space, so the time carries only the closing mark, "hh:mm:ss a!", and the
    // date only the opening one, "!MM/dd/yy".
    const QString fallback = QStringLiteral("!MM/dd/yy hh:mm:ss a!");
    const Case cases[] = {
        {english,
         {"", "MM/dd/yyyy hh:mm:ss a", "yyyy", "MMM", "ddd", "hh:mm:ss a", "MMM yyyy", "ddd MM/dd/yyyy",
          "MM/dd/yyyy"}},
        {german,
         {"", "dd.MM.yyyy HH:mm:ss", "yyyy", "MMM", "ddd", "HH:mm:ss", "MMM yyyy", "ddd dd.MM.yyyy",
          "dd.MM.yyyy"}},
        {dotted,
         {"", "dd.MM.yy HH.mm.ss", "yyyy", "MMM", "ddd", "HH.mm.ss", "MMM yyyy", "ddd dd.MM.yy", "dd.MM.yy"}},
        {twoParts,
         {"", fallback, "yyyy", "MMM", "ddd", "hh:mm:ss a!", "MMM yyyy", "ddd !MM/dd/yy", "!MM/dd/yy"}},
        {longMonth,
         {"", fallback, "yyyy", "MMM", "ddd", "hh:mm:ss a!", "MMM yyyy", "ddd !MM/dd/yy", "!MM/dd/yy"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.dateOrder);
        ScopedApplicationLanguage language(c.header, QLocale::c());
        // The formatter is not used further, but its construction brings the shared date and time
        // table in line with the language just set.
        ZNumberFormatter f;
        EXPECT_EQ(ZNumberFormatter::sDateTimeFormatStrings.Get(), c.table);
        // Entry 1 is the full date and time, entry 8 the date alone. English has a 12-hour clock,
        // hence "hh" with "a"; German has a 24-hour one, hence "HH".
        EXPECT_EQ(ZNumberFormatter::ConstructDateTimeLocaleDefaultFormatString(), c.table.at(1));
        EXPECT_EQ(ZNumberFormatter::ConstructDateLocaleDefaultFormatString(), c.table.at(8));
    }
}

// Without the system's conventions (no preferred languages), numbers keep a decimal point and
// times their separators.
TEST_F(ZNumberFormatterSettings, NumbersKeepTheirPointWithoutSystemConventions) {
    TemporaryResourceRoot root;
    ASSERT_TRUE(root.WriteLanguage(QStringLiteral("enu")));
    // The shared instance is needed here, not a local one, because the formatter's static texts
    // are drawn from it.
    ZLocaleSettings &settings = ZLocaleSettings::sLocaleSettingsInstance;
    settings.SetSystemLocaleProvider(std::make_unique<FixedSystemLocale>(QStringList(), QLocale::c()));
    {
        MessageCapture quiet;
        settings.Initialize(QStringLiteral("enu"), true);
    }
    // Emptied first, so that the point found afterwards must come from the update and not from an
    // earlier formatter.
    ZNumberFormatter::mDecimalPoint = QString();
    ZNumberFormatter::UpdateCurrentLocaleSettings();
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    ZNumberFormatter f;
    EXPECT_EQ(f.GetTextualRepresentation(1.5), QStringLiteral("1.50"));
    EXPECT_EQ(ZNumberFormatter::mHoursMinutesSeperator, QStringLiteral(":"));
    EXPECT_EQ(ZNumberFormatter::mMinutesSecondsSeperator, QStringLiteral(":"));
    // Reading uses the same decimal point as writing, so "1.25" has to be understood too.
    EXPECT_EQ(ZNumberFormatter::StringToNumber(QStringLiteral("1.25")), 1.25);
    // The instance outlives this test, so the provider made for it is taken out again.
    settings.SetSystemLocaleProvider(nullptr);
}

} // namespace
