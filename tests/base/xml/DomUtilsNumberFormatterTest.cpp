/*
 * Checks that the settings of a ZNumberFormatter survive being written to a DOM element and read
 * back, and what a reader leaves behind when an element is incomplete or wrong. Saved takes a
 * snapshot of a formatter through its getters and ExpectSame compares two of them, so a round trip
 * is judged by what a caller can observe. The tests differ mainly in the formatter read into,
 * since its old settings must neither block nor leak into the restored ones.
 */
#include "base/xml/DomUtils.h"

#include "base/locale/ZNumberFormatter.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <climits>
#include <cmath>
#include <string>

namespace {

// Every saved setting of a formatter, for comparisons.
struct Saved {
    // These fourteen fields match the fourteen attributes of a saved element one for one. A new
    // setting needs a field here, a line in Of and one in ExpectSame, or the round trips would
    // pass without checking it.
    int mode, fixed, significant, engineering, scientific;
    double rangeLower, rangeUpper, accuracy;
    bool autoScientific;
    int lowerExponent, upperExponent;
    bool zeroDetection;
    double zeroLower, zeroUpper;

    // Reads the formatter after its setters have run, so the comparison is between settings as
    // stored, not as requested.
    static Saved Of(const ZNumberFormatter &f) {
        Saved s{};
        s.mode = f.GetNumericOutputFormatMode();
        s.fixed = f.GetFixedPrecision();
        s.significant = f.GetSignificantFigures();
        s.engineering = f.GetEngineeringNotationDecimals();
        s.scientific = f.GetScientificNotationDigitsCount();
        f.GetAllowedRanges(s.rangeLower, s.rangeUpper);
        s.accuracy = f.mAccuracy;
        s.autoScientific = f.GetAllowAutoTransitionToScientificNotation();
        s.lowerExponent = f.GetLowerScientificTransitionThresholdExponent();
        s.upperExponent = f.GetUpperScientificTransitionThresholdExponent();
        s.zeroDetection = f.GetAllowZeroThresholdDetection();
        f.GetZeroLevelThresholds(s.zeroLower, s.zeroUpper);
        return s;
    }
};

// Equal, or both not a number.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Uses the non-fatal EXPECT forms, so one run reports all the settings that differ. Doubles go
// through SameDouble because a NaN never equals itself, and the cases below save NaN for the
// accuracy and the zero thresholds.
void ExpectSame(const Saved &a, const Saved &b) {
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.fixed, b.fixed);
    EXPECT_EQ(a.significant, b.significant);
    EXPECT_EQ(a.engineering, b.engineering);
    EXPECT_EQ(a.scientific, b.scientific);
    EXPECT_PRED2(SameDouble, a.rangeLower, b.rangeLower);
    EXPECT_PRED2(SameDouble, a.rangeUpper, b.rangeUpper);
    EXPECT_PRED2(SameDouble, a.accuracy, b.accuracy);
    EXPECT_EQ(a.autoScientific, b.autoScientific);
    EXPECT_EQ(a.lowerExponent, b.lowerExponent);
    EXPECT_EQ(a.upperExponent, b.upperExponent);
    EXPECT_EQ(a.zeroDetection, b.zeroDetection);
    EXPECT_PRED2(SameDouble, a.zeroLower, b.zeroLower);
    EXPECT_PRED2(SameDouble, a.zeroUpper, b.zeroUpper);
}

// A formatter that differs from the defaults in every saved setting.
ZNumberFormatter Unusual(NumericOutputFormatMode::Enum mode, double lower, double upper) {
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(mode);
    f.SetFixedPrecision(5);
    f.SetSignificantFigures(7);
    f.SetEngineeringNotationDecimals(4);
    f.SetScientificNotationDigitsCount(9);
    f.SetAllowedRanges(lower, upper);
    // The sum is 0.30000000000000004, not 0.3, so text with too few digits would read back as a
    // different number. The lower zero threshold below, a third of 1e-9, serves the same end.
    f.SetAccuracy(0.1 + 0.2);
    f.SetAllowAutoTransitionToScientificNotation(false);
    f.SetScientificNotationExponentLowerTransitionThreshold(-6);
    f.SetScientificNotationExponentUpperTransitionThreshold(9);
    f.SetAllowZeroThresholdDetection(true);
    f.SetZeroLevelLowerThreshold(-1.0 / 3 * 1e-9);
    f.SetZeroLevelUpperThreshold(2e-9);
    return f;
}

} // namespace

TEST(DomUtilsNumberFormatter, SavesAndOpensEverySetting) {
    const struct {
        const char *name;
        NumericOutputFormatMode::Enum mode;
        double lower, upper;             // the saved range
        // Matters because a reader that set one bound at a time could cross the old range on the
        // way: with 0 to 5 in the target, a saved lower bound of 10 lies above the old upper
        // bound, and a saved upper bound of -10 lies below the old lower one.
        double targetLower, targetUpper; // the range of the formatter read into
    } cases[] = {
        {"engineering notation stays", NumericOutputFormatMode::EngineeringNotation, 10, 20, -1e300, 1e300},
        {"range above the target's", NumericOutputFormatMode::FixedDecimals, 10, 20, 0, 5},
        {"range below the target's", NumericOutputFormatMode::SignificantFigures, -20, -10, 0, 5},
        {"date and time", NumericOutputFormatMode::DateTimeMilliseconds, -0.5, 0.25, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        QDomElement parent = document.createElement("Source");
        const ZNumberFormatter saved = Unusual(c.mode, c.lower, c.upper);
        ASSERT_TRUE(DomUtils::WriteNumberFormatter(parent, "DataSourceNumberFormatter", saved));

        const QDomElement element = parent.firstChildElement("DataSourceNumberFormatter");
        EXPECT_EQ(element.attributes().size(), 14);
        // The mode is stored as its enum number and the flags as 0 or 1, so renumbering the enum
        // would change the meaning of documents already saved.
        EXPECT_EQ(element.attribute("OutputFormatMode"), QString::number(c.mode));
        EXPECT_EQ(element.attribute("SNThresholdAllowed"), "0");
        EXPECT_EQ(element.attribute("ZLThresholdAllowed"), "1");

        ZNumberFormatter opened;
        // Set before reading, so the saved range has to replace this one.
        opened.SetAllowedRanges(c.targetLower, c.targetUpper);
        ASSERT_TRUE(DomUtils::ReadNumberFormatter(parent, "DataSourceNumberFormatter", opened));
        ExpectSame(Saved::Of(opened), Saved::Of(saved));
    }

    // Defaults survive too, the empty name writes onto the parent itself, and readers want a child.
    QDomDocument document;
    QDomElement parent = document.createElement("Input");
    const ZNumberFormatter defaults;
    ASSERT_TRUE(DomUtils::WriteNumberFormatter(parent, "", defaults));
    EXPECT_EQ(parent.attribute("FixedDecimals"), "2");
    // Starts out far from the defaults, so a setting the reader skipped would keep its unusual
    // value and fail the last comparison.
    ZNumberFormatter opened = Unusual(NumericOutputFormatMode::ScientificNotation, 1, 2);
    EXPECT_FALSE(DomUtils::ReadNumberFormatter(parent, "", opened));
    // The settings sit on the Input element itself, and a reader looks for a named child, so the
    // element needs a parent before it can be read.
    QDomElement wrapper = document.createElement("Wrapper");
    wrapper.appendChild(parent);
    ASSERT_TRUE(DomUtils::ReadNumberFormatter(wrapper, "Input", opened));
    ExpectSame(Saved::Of(opened), Saved::Of(defaults));
}

TEST(DomUtilsNumberFormatter, OlderAndDamagedElements) {
    // Placeholder %1 takes the mode and %2 the whole SignificantFigures attribute, which lets a
    // row leave that attribute out altogether.
    const QString complete = R"(<F OutputFormatMode="%1" FixedDecimals="5" %2 EngineeringNotation="4"
        ScientificNotation="7" RangeLower="-10" RangeUpper="10" Resolution="0.5" SNThresholdAllowed="0"
        SNLowerExponent="-3" SNUpperExponent="5" ZLThresholdAllowed="2" ZLLowerValue="-0.01" ZLUpperValue="0.01"/>)";
    const struct {
        const char *name;
        const char *mode;
        const char *significant;
        bool result;
        int expectedMode, expectedFixed, expectedSignificant, expectedScientific;
        // Settings are applied as they are read, and the first failure ends the reading. Without
        // significant figures, the mode 1 and the 5 fixed decimals are already in place, the
        // figures end at 1 rather than their default 3, and the rest keep their defaults. A bad
        // mode stops it at once, so even the fixed decimals stay at 2.
        bool laterRead; // whether the settings after the significant figures were read
    } cases[] = {
        {"engineering notation", "3", R"(SignificantFigures="6")", true, 3, 5, 6, 7, true},
        {"no significant figures", "1", "", false, 1, 5, 1, 3, false},
        {"mode not a number", "x", R"(SignificantFigures="6")", false, 0, 2, 3, 3, false},
        {"mode out of range", "99", R"(SignificantFigures="6")", false, 0, 2, 3, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        ASSERT_TRUE(document.setContent("<Root>" + complete.arg(c.mode, c.significant) + "</Root>"));
        ZNumberFormatter f; // defaults: 2 fixed decimals, 3 digits for the others
        EXPECT_EQ(DomUtils::ReadNumberFormatter(document.documentElement(), "F", f), c.result);
        EXPECT_EQ(f.GetNumericOutputFormatMode(), c.expectedMode);
        EXPECT_EQ(f.GetFixedPrecision(), c.expectedFixed);
        EXPECT_EQ(f.GetSignificantFigures(), c.expectedSignificant);
        EXPECT_EQ(f.GetScientificNotationDigitsCount(), c.expectedScientific);
        EXPECT_EQ(f.GetEngineeringNotationDecimals(), c.laterRead ? 4 : 3);
        // The Resolution attribute is what fills mAccuracy; 0.0 is its default.
        EXPECT_EQ(f.mAccuracy, c.laterRead ? 0.5 : 0.0);
        EXPECT_EQ(f.GetAllowZeroThresholdDetection(), c.laterRead); // any non-zero integer is true
    }
    ZNumberFormatter f;
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString("<Root/>")));
    // An element that does not exist is a failure, not a formatter with default settings.
    EXPECT_FALSE(DomUtils::ReadNumberFormatter(document.documentElement(), "F", f));
}

// A saved range restores exactly, a single value too; crossed bounds fail and change no bound.
TEST(DomUtilsNumberFormatter, RangesRestoreExactly) {
    const struct {
        // Kept as text and put into the XML unchanged, so a row can hold bounds that a formatter
        // might not save itself, such as 7 to 3.
        const char *lower, *upper;
        bool result;
        double expectedLower, expectedUpper;
    } cases[] = {
        {"5", "5", true, 5, 5},
        {"-1e300", "-1e299", true, -1e300, -1e299},
        {"2e300", "3e300", true, 2e300, 3e300},
        {"7", "3", false, -1.0, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lower) + ".." + c.upper);
        QDomDocument document;
        // Only the range varies and the other attributes are valid, so a false result can come
        // from the bounds alone.
        ASSERT_TRUE(document.setContent(
            QString(R"(<Root><F OutputFormatMode="1" FixedDecimals="5" SignificantFigures="6"
                EngineeringNotation="4" ScientificNotation="7" RangeLower="%1" RangeUpper="%2" Resolution="0.5"
                SNThresholdAllowed="0" SNLowerExponent="-3" SNUpperExponent="5" ZLThresholdAllowed="2"
                ZLLowerValue="-0.01" ZLUpperValue="0.01"/></Root>)")
                .arg(c.lower, c.upper)));
        ZNumberFormatter f;
        // The first three saved ranges lie wholly outside -1 to 1. Taking 5 to 5 as an example,
        // the lower bound 5 is above the old upper bound 1, so both bounds have to be replaced
        // together. For 7 to 3 the read fails and -1 to 1 must still be there.
        f.SetAllowedRanges(-1.0, 1.0);
        EXPECT_EQ(DomUtils::ReadNumberFormatter(document.documentElement(), "F", f), c.result);
        double lower = 0, upper = 0;
        f.GetAllowedRanges(lower, upper);
        EXPECT_EQ(lower, c.expectedLower);
        EXPECT_EQ(upper, c.expectedUpper);
    }
}

// Whatever the setters accept comes back equal, crossed transition exponents and extreme ranges too.
TEST(DomUtilsNumberFormatter, AcceptedSettingsReadBackEqual) {
    const struct {
        const char *name;
        int mode, fixed, significant, engineering, scientific;
        // Passed to SetAllowedRanges in this order, which may be reversed: the first row gives
        // 1e308 before 1e20.
        double rangeA, rangeB, accuracy;
        bool autoScientific;
        // The lower exponent may exceed the upper, as with 3 and 0 in the first row, and INT_MIN
        // with INT_MAX checks that the full int range survives the text.
        int lowerExponent, upperExponent;
        bool zeroDetection;
        double zeroLower, zeroUpper;
    } cases[] = {
        {"crossed exponents, reversed huge range", 0, 0, 7, 2, 1, 1e308, 1e20, 0, false, 3, 0, false, 0, 0},
        {"range beyond the limit above", 1, 2, 3, 3, 3, 1e308, 1e308, 0, true, -4, 7, false, 0, 0},
        {"range beyond the limit below", 1, 2, 3, 3, 3, -HUGE_VAL, -HUGE_VAL, 0, true, -4, 7, false, 0, 0},
        {"infinite range", 2, 2, 3, 3, 3, HUGE_VAL, -HUGE_VAL, HUGE_VAL, true, INT_MIN, INT_MAX, true, -HUGE_VAL, HUGE_VAL},
        {"not-a-number accuracy and thresholds", 3, 2, 3, 3, 3, -1, 1, NAN, true, -4, 7, true, NAN, NAN},
        {"smallest numbers", 4, 2, 3, 3, 3, -4.9e-324, 4.9e-324, 4.9e-324, true, -4, 7, true, -2.2250738585072014e-308, 5e-324},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZNumberFormatter saved;
        saved.SetNumericOutputFormatMode(static_cast<NumericOutputFormatMode::Enum>(c.mode));
        saved.SetFixedPrecision(c.fixed);
        saved.SetSignificantFigures(c.significant);
        saved.SetEngineeringNotationDecimals(c.engineering);
        saved.SetScientificNotationDigitsCount(c.scientific);
        // No particular result is expected of reversed or infinite bounds here. The snapshot is
        // taken from the formatter afterwards, so whatever the setter made of them is what must
        // come back.
        saved.SetAllowedRanges(c.rangeA, c.rangeB);
        saved.SetAccuracy(c.accuracy);
        saved.SetAllowAutoTransitionToScientificNotation(c.autoScientific);
        saved.SetScientificNotationExponentLowerTransitionThreshold(c.lowerExponent);
        saved.SetScientificNotationExponentUpperTransitionThreshold(c.upperExponent);
        saved.SetAllowZeroThresholdDetection(c.zeroDetection);
        saved.SetZeroLevelLowerThreshold(c.zeroLower);
        saved.SetZeroLevelUpperThreshold(c.zeroUpper);

        QDomDocument document;
        QDomElement parent = document.createElement("Source");
        // Without this the element would not be part of the document and toString would leave it
        // out.
        document.appendChild(parent);
        ASSERT_TRUE(DomUtils::WriteNumberFormatter(parent, "F", saved));
        // Through text, as a saved document is opened.
        QDomDocument reopened;
        ASSERT_TRUE(reopened.setContent(document.toString()));
        ZNumberFormatter opened;
        // Not an ASSERT, so that after a failed read the comparison below still shows which
        // settings were lost.
        EXPECT_TRUE(DomUtils::ReadNumberFormatter(reopened.documentElement(), "F", opened))
            << document.toString().toStdString();
        ExpectSame(Saved::Of(opened), Saved::Of(saved));
    }
}
