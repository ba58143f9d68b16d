/*
 * Checks how style attributes become fonts, colours and pixel lengths. Most tests parse a formula,
 * find a token and ask it for its font, script level or colour, which the token works out from its
 * own attributes and those of the elements around it. Others call the length functions directly
 * with chosen em and ex values, so the results are exact whatever the font. Wrong values are
 * expected to give a fallback result, in many cases with a message, which a MessageCapture created
 * beforehand collects. The base font size of 22 pixels runs through the expected numbers.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "gui/foundation/mathml/MmlLengths.h"

#include "base/MessageCapture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using MmlTest::Find;
using MmlTest::Parse;

TEST(MmlStyle, ScriptLevelsSizeTheFont) {
    struct Case {
        const char *level;
        int pixels;
    };
    // The sizes agree with dividing by the square root of two for each level and dropping the
    // fraction every time: 22, 15.6 to 15, 10.6 to 10, 7.07 to 7, 4.9 to 4. From there on 4 is the
    // lower limit, and 2048 is the upper one for strongly negative levels. The last level is one
    // more than a 32-bit int can hold and must still end at the smallest size.
    const Case cases[] = {{"0", 22}, {"1", 15}, {"2", 10}, {"3", 7},       {"4", 4},
                          {"5", 4},  {"9", 4},  {"-1", 31}, {"-400", 2048}, {"2147483648", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const auto document =
            Parse(QStringLiteral("<mstyle scriptlevel=\"%1\"><mi>x</mi></mstyle>").arg(QLatin1String(c.level)));
        EXPECT_EQ(Find(*document, Mml::MiNode)->font().pixelSize(), c.pixels);
    }

    // Relative levels add to the inherited one; scripts count one more.
    const auto nested = Parse(QStringLiteral(
        "<mstyle scriptlevel=\"+1\"><mstyle scriptlevel=\"-2\"><msup><mi>a</mi><mi>b</mi></msup></mstyle></mstyle>"));
    // The levels add up from the outside in: 0 + 1 - 2 = -1 for the base. The superscript is one
    // higher, at 0, and so its text is back at the full 22 pixels.
    EXPECT_EQ(Find(*nested, Mml::MiNode, 0)->scriptlevel(), -1);
    EXPECT_EQ(Find(*nested, Mml::MiNode, 1)->scriptlevel(), 0);
    EXPECT_EQ(Find(*nested, Mml::TextNode, 1)->font().pixelSize(), 22);

    // A bad level counts as 0, be it relative or absolute. The two kinds are parsed separately and
    // have different messages, so both are tested, one nested in the other.
    MessageCapture capture;
    const auto bad = Parse(QStringLiteral("<mstyle scriptlevel=\"+x\"><mstyle scriptlevel=\"y\"><mi>a</mi></mstyle></mstyle>"));
    EXPECT_EQ(Find(*bad, Mml::MiNode)->scriptlevel(), 0);
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("MmlNode::scriptlevel(): bad value +x")));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("MmlNode::scriptlevel(): could not parse value: \"y\"")));
}

TEST(MmlStyle, FontAttributesNearestWins) {
    struct Case {
        const char *text;
        bool italic;
        bool bold;
    };
    // An mi of one letter is italic by default and a longer one such as "sin" is upright. A
    // mathvariant on the token overrides an outer fontstyle, yet an outer bold and an inner italic
    // combine, as they concern different properties. The operator stays plain in spite of its
    // mathvariant.
    const Case cases[] = {
        {"<mi>x</mi>", true, false},
        {"<mi>sin</mi>", false, false},
        {"<mi mathvariant=\"normal\">x</mi>", false, false},
        {"<mstyle mathvariant=\"bold\"><mi fontstyle=\"italic\">x</mi></mstyle>", true, true},
        {"<mstyle fontstyle=\"italic\"><mi mathvariant=\"normal\">x</mi></mstyle>", false, false},
        {"<mstyle fontweight=\"bold\"><mi>sin</mi></mstyle>", false, true},
        {"<mstyle fontweight=\"bold\"><mstyle fontweight=\"normal\"><mi>sin</mi></mstyle></mstyle>", false, false},
        {"<mo mathvariant=\"bold-italic\">+</mo>", false, false},
        {"<mi mathvariant=\"sans-serif-bold-italic\">x</mi>", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(QString::fromUtf8(c.text));
        // Find gives null when a formula has no mi, which happens in the one case that tests an
        // operator.
        const MmlNode *token = Find(*document, Mml::MiNode) ? Find(*document, Mml::MiNode) : Find(*document, Mml::MoNode);
        const QFont font = token->font();
        EXPECT_EQ(font.italic(), c.italic);
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(token->firstChild()->font(), font);  // text asks its parent
    }

    const auto families = Parse(QStringLiteral(
        "<mi mathvariant=\"fraktur\">a</mi><!----><!---->"));
    // QFont::family returns the name that was asked for, not the font that was matched, so this
    // holds without a Fraktur font installed.
    EXPECT_EQ(Find(*families, Mml::MiNode)->font().family(), QStringLiteral("Fraktur"));
    const auto family = Parse(QStringLiteral("<mstyle fontfamily=\"DejaVu Sans\"><mi>a</mi></mstyle>"));
    EXPECT_EQ(Find(*family, Mml::MiNode)->font().family(), QStringLiteral("DejaVu Sans"));
}

TEST(MmlStyle, MathSizeAndFontSize) {
    // em as the font is before its attributes apply: upright, at the base size.
    const auto metrics = Parse(QStringLiteral("<mo>x</mo>"));
    const int em = Find(*metrics, Mml::MoNode)->em();
    // With an em of 0 the "2em" case would expect 0 pixels and prove nothing.
    ASSERT_GT(em, 0);
    struct Case {
        const char *attributes;
        int pointSize;  // -1: sized in pixels
        int pixelSize;
    };
    // The size words, known or not, leave the base size of 22. Lengths are kept between 1 and 2048
    // pixels, so "0px" gives 1 and "1e9px" gives 2048. With both attributes present mathsize wins
    // over fontsize.
    const Case cases[] = {
        {"mathsize=\"12pt\"", 12, -1},
        {"mathsize=\"2em\"", -1, 2 * em},
        {"mathsize=\"30px\"", -1, 30},
        {"mathsize=\"small\"", -1, 22},
        {"mathsize=\"big\"", -1, 22},
        {"mathsize=\"huge\"", -1, 22},
        {"mathsize=\"1e9px\"", -1, 2048},
        {"mathsize=\"0px\"", -1, 1},
        {"fontsize=\"9pt\"", 9, -1},
        {"fontsize=\"15px\"", -1, 15},
        {"mathsize=\"15px\" fontsize=\"9pt\"", -1, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto document = Parse(QStringLiteral("<mstyle %1><mi>x</mi></mstyle>").arg(QLatin1String(c.attributes)));
        const QFont font = Find(*document, Mml::MiNode)->font();
        // QFont gives -1 for the point size when the font was sized in pixels, so this check also
        // tells which of the two units was used.
        EXPECT_EQ(font.pointSize(), c.pointSize);
        if (c.pixelSize > 0) {
            EXPECT_EQ(font.pixelSize(), c.pixelSize);
        }
    }
    MessageCapture capture;
    // The result is thrown away: parsing alone already works out the fonts, and the message
    // appears then.
    Parse(QStringLiteral("<mstyle mathsize=\"huge\"><mi>x</mi></mstyle>"));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("interpretMathSize(): could not parse mathsize \"huge\"")));
}

TEST(MmlStyle, ColoursFromStyleAndErrors) {
    const auto document = Parse(QStringLiteral(
        "<mrow><mstyle mathcolor=\"#0000ff\" background=\"yellow\"><mi>a</mi></mstyle>"
        "<mi color=\"green\" mathbackground=\"#102030\">b</mi>"
        "<merror><mstyle mathcolor=\"blue\"><mi>c</mi></mstyle></merror><mi>d</mi></mrow>"));
    // The older names color and background work like mathcolor and mathbackground; the formula
    // uses both kinds.
    EXPECT_EQ(Find(*document, Mml::MiNode, 0)->color(), QColor(Qt::blue));
    EXPECT_EQ(Find(*document, Mml::MiNode, 0)->background(), QColor(Qt::yellow));
    EXPECT_EQ(Find(*document, Mml::MiNode, 1)->color(), QColor(QStringLiteral("green")));
    // The text node has no attributes of its own and reports the background of the mi around it.
    EXPECT_EQ(Find(*document, Mml::TextNode, 1)->background(), QColor(0x10, 0x20, 0x30));
    // Inside merror red wins, even over an mstyle that is nearer to the token.
    EXPECT_EQ(Find(*document, Mml::MiNode, 2)->color(), QColor(Qt::red));
    // An invalid colour means that none was set on the token or around it, which differs from
    // black or white being set.
    EXPECT_FALSE(Find(*document, Mml::MiNode, 3)->color().isValid());
    EXPECT_FALSE(Find(*document, Mml::MiNode, 3)->background().isValid());
}

TEST(MmlStyle, InterpretSpacing) {
    struct Case {
        const char *value;
        int em, ex;
        bool ok;
        int pixels;
        const char *message;  // null: none
    };
    // Results are cut to whole pixels: 0.5 times an ex of 9 is 4.5 and gives 4. With an em of 18
    // the named spaces come out as whole numbers, thickmathspace as 5 and "thin", "medium" and
    // "thick" as 1, 2 and 3. A bare number counts as pixels, and units are case-sensitive. Huge
    // values are held at MaxPixels, as converting them to int directly would overflow, while
    // negative values and "nan" are refused.
    const Case cases[] = {
        {"2em", 10, 9, true, 20, nullptr},
        {"0.5ex", 10, 9, true, 4, nullptr},
        {"-1em", 10, 9, false, 0, "interpretSpacing(): could not parse \"-1em\""},
        {"thickmathspace", 18, 9, true, 5, nullptr},
        {"veryverythinmathspace", 18, 9, true, 1, nullptr},
        {"thin", 18, 9, true, 1, nullptr},
        {"medium", 18, 9, true, 2, nullptr},
        {"thick", 18, 9, true, 3, nullptr},
        {"12", 10, 9, true, 12, nullptr},
        {"12.7px", 10, 9, true, 12, nullptr},
        {"-3px", 10, 9, false, 0, "interpretSpacing(): could not parse \"-3px\""},
        {"abc", 10, 9, false, 0, "interpretSpacing(): could not parse \"abc\""},
        {"xex", 10, 9, false, 0, "interpretSpacing(): could not parse \"xex\""},
        {"2EM", 10, 9, false, 0, "interpretSpacing(): could not parse \"2EM\""},
        {"1e30em", 10, 9, true, MmlLimits::MaxPixels, nullptr},
        {"1e9px", 10, 9, true, MmlLimits::MaxPixels, nullptr},
        {"nanem", 10, 9, false, 0, "interpretSpacing(): could not parse \"nanem\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        MessageCapture capture;
        // Starts as the opposite of what is expected, so the check fails if the function leaves
        // the flag untouched.
        bool ok = !c.ok;
        EXPECT_EQ(interpretSpacing(QLatin1String(c.value), c.em, c.ex, &ok), c.pixels);
        EXPECT_EQ(ok, c.ok);
        if (c.message) {
            // Compares the complete list, so a second message for the same value would fail as
            // well.
            EXPECT_EQ(capture.Texts(), QStringList{QLatin1String(c.message)});
        }
        else
            EXPECT_TRUE(capture.Texts().isEmpty());
    }
    // The flag is optional, and a caller may pass null for it.
    EXPECT_EQ(interpretSpacing(QStringLiteral("3"), 1, 1, nullptr), 3);
}

TEST(MmlStyle, PhysicalUnitsFollowTheScreen) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Pixels per millimetre are taken from the screen's width, so the expected values follow the
    // machine the test runs on.
    const float perMm = float(screen->geometry().width()) / float(screen->physicalSize().width());
    ASSERT_GT(perMm, 0.0f);
    struct Case {
        const char *value;
        float millimetres;
    };
    const Case cases[] = {{"2cm", 20.0f}, {"7mm", 7.0f}, {"1.5in", 1.5f * 25.4f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        bool ok = false;
        const int pixels = interpretSpacing(QLatin1String(c.value), 10, 10, &ok);
        EXPECT_TRUE(ok);
        // One pixel of tolerance covers the cut to whole pixels and small differences in
        // floating-point arithmetic.
        EXPECT_NEAR(pixels, c.millimetres * perMm, 1.0);
    }
}

TEST(MmlStyle, PointAndPercentSizes) {
    MessageCapture capture;
    bool ok = false;
    // Points must come to at least 1: "0.5pt" is cut to 0 and counts as a failure. A percentage is
    // taken of the given base and cut, so 50% of 31 is 15.5 and gives 15.
    EXPECT_EQ(interpretPointSize(QStringLiteral("12pt"), &ok), 12);
    EXPECT_TRUE(ok);
    EXPECT_EQ(interpretPointSize(QStringLiteral("0.5pt"), &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(interpretPointSize(QStringLiteral("12px"), &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(interpretPointSize(QStringLiteral("xpt"), &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(interpretPercentSpacing(QStringLiteral("50%"), 31, &ok), 15);
    EXPECT_TRUE(ok);
    EXPECT_EQ(interpretPercentSpacing(QStringLiteral("-5%"), 31, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(interpretPercentSpacing(QStringLiteral("50"), 31, &ok), 0);
    EXPECT_FALSE(ok);
    // A missing unit, as in "12px" read as points or "50" read as a percentage, fails silently,
    // and so does "0.5pt". Messages come just from the two values that have the right unit but an
    // unusable number.
    EXPECT_EQ(capture.Texts(), (QStringList{QStringLiteral("interpretPointSize(): could not parse \"xpt\""),
                                            QStringLiteral("interpretPercentSpacing(): could not parse \"-5%\"")}));
}

TEST(MmlStyle, EmAndExFromTheNodesFont) {
    const auto document = Parse(QStringLiteral("<msup><mi>a</mi><mi>b</mi></msup>"));
    for (int i = 0; i < 2; ++i) {
        const MmlNode *mi = Find(*document, Mml::MiNode, i);
        // The metrics are made anew for each token because the superscript has a smaller font than
        // its base, and its em and ex must follow that font.
        const QFontMetrics metrics(mi->font());
        // The em is the width of the ink box of "m", not the advance to the next letter, and the
        // ex is the ink height of "x".
        EXPECT_EQ(mi->em(), metrics.boundingRect(QLatin1Char('m')).width());
        EXPECT_EQ(mi->ex(), metrics.boundingRect(QLatin1Char('x')).height());
        bool ok = false;
        // The node's own interpretSpacing takes no em or ex from the caller; it uses those of the
        // node's font, so the same "2em" is shorter in the superscript.
        EXPECT_EQ(mi->interpretSpacing(QStringLiteral("2em"), &ok), 2 * mi->em());
    }
}
