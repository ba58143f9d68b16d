/*
 * Checks how a formula's operators get their form, spacing and stretching. The first two tests
 * query the static dictionary directly: its order and counts, then the lookup from an operator's
 * text and a wanted form to an entry. The later tests parse small formulas and ask the laid-out mo
 * nodes, so they also cover position in the row, attributes on the element and attributes
 * inherited from an mstyle. A dictionary entry decides the default spaces and the stretch
 * direction, and the node combines these with its place among its siblings. Expected pixel values
 * are computed from the node's own em, so they do not depend on the font installed.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "gui/foundation/mathml/MmlLengths.h"
#include "gui/foundation/mathml/MmlOperatorDictionary.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using MmlTest::Find;
using MmlTest::Parse;

// Guards the table as a whole, so that an entry added, lost or put in the wrong place shows up
// here. The three counts per form add up to the total: 41 + 249 + 44 = 334, so a new entry means
// changing two numbers.
TEST(MmlOperatorDictionary, SortedUniqueAndComplete) {
    int count = 0;
    const MmlOperatorEntry *entries = mmlOperatorDictionary(&count);
    ASSERT_EQ(count, 334);
    int perForm[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        // The form is used directly as an array index, which relies on the three form constants
        // being 0, 1 and 2.
        ++perForm[entries[i].form];
        if (i == 0)
            continue;
        // Order is by the bytes of the name as strcmp sees them, so an entity name such as "&le;"
        // sorts by its ampersand, not by the character it stands for.
        const int order = std::strcmp(entries[i - 1].name, entries[i].name);
        EXPECT_LE(order, 0) << entries[i].name;
        // A name may occur more than once when it has several forms, and such entries sit next to
        // each other; the same name and form twice in a row is a duplicate.
        if (order == 0) {
            EXPECT_NE(entries[i - 1].form, entries[i].form) << entries[i].name;
        }
    }
    EXPECT_EQ(perForm[Mml::PrefixForm], 41);
    EXPECT_EQ(perForm[Mml::InfixForm], 249);
    EXPECT_EQ(perForm[Mml::PostfixForm], 44);

    // The default entry lies outside the counted table. An attribute it does not define comes back
    // as a null string, which callers can tell apart from a value that is set.
    const MmlOperatorEntry &fallback = mmlDefaultOperatorEntry();
    EXPECT_EQ(fallback.form, Mml::InfixForm);
    EXPECT_EQ(fallback.attribute(QStringLiteral("minsize")), QStringLiteral("1"));
    EXPECT_EQ(fallback.attribute(QStringLiteral("lspace")), QStringLiteral("thickmathspace"));
    EXPECT_TRUE(fallback.attribute(QStringLiteral("maxsize")).isNull());
}

// The wanted form is a preference, not a filter: when a name has no entry in that form, another
// form of the same name is returned. Asking for "(" as postfix gives its prefix entry, and ";" as
// prefix gives the infix one although a postfix entry exists too.
TEST(MmlOperatorDictionary, FindsByNameAndForm) {
    struct Case {
        const char *text;
        Mml::FormType wanted;
        const char *name;
        Mml::FormType form;
        MmlStretchDirection stretch;
    };
    // Characters are looked up under their entity names where the table uses those, so U+2264 is
    // found as "&le;" and a plain "<" as "&lt;". U+2211 has the infix form in the result even
    // though prefix was asked for.
    const Case cases[] = {
        {"(", Mml::PrefixForm, "(", Mml::PrefixForm, StretchVertical},
        {"(", Mml::PostfixForm, "(", Mml::PrefixForm, StretchVertical},
        {"+", Mml::PostfixForm, "+", Mml::InfixForm, StretchNone},
        {"!", Mml::PostfixForm, "!", Mml::PostfixForm, StretchNone},
        {"\u2264", Mml::InfixForm, "&le;", Mml::InfixForm, StretchNone},
        {"<", Mml::InfixForm, "&lt;", Mml::InfixForm, StretchNone},
        {"\u221a", Mml::PrefixForm, "&Sqrt;", Mml::PrefixForm, StretchVertical},
        {"\u2211", Mml::PrefixForm, "", Mml::InfixForm, StretchNone},
        {";", Mml::PostfixForm, ";", Mml::PostfixForm, StretchNone},
        {";", Mml::PrefixForm, ";", Mml::InfixForm, StretchNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const MmlOperatorEntry *entry = mmlOperatorEntryForText(QString::fromUtf8(c.text), c.wanted);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->form, c.form);
        EXPECT_EQ(entry->stretchDirection, c.stretch);
    }
}

namespace {

// Picks the nth operator, counted from 0, including the ones mfenced generates. Find gives null
// when there is no such node, so nth must exist in the formula before the result is used.
MmlMoNode *Mo(const MmlDocument &document, int nth = 0) {
    return static_cast<MmlMoNode *>(Find(document, Mml::MoNode, nth));
}

// The cast drops the fraction, and the expected value has to be rounded like this to match the
// layout: with an em of 20, a factor of 0.0555556 gives 1.11 and so 1 pixel.
int Space(const MmlNode *node, float factor) { return static_cast<int>(node->em() * factor); }

}  // namespace

TEST(MmlOperator, FormFromAttributeOrPosition) {
    struct Case {
        const char *text;
        int nth;
        Mml::FormType form;
    };
    // Without a form attribute the position decides: first of several children is prefix, last is
    // postfix, in between or alone is infix. The attribute wins over position, whether it is on
    // the mo itself or inherited from an mstyle.
    const Case cases[] = {
        {"<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>", 0, Mml::PrefixForm},
        {"<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>", 1, Mml::PostfixForm},
        {"<mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>", 0, Mml::InfixForm},
        {"<mo>-</mo>", 0, Mml::InfixForm},
        {"<mstyle form=\"postfix\"><mo>a</mo></mstyle>", 0, Mml::PostfixForm},
        {"<mrow><mo form=\"infix\">a</mo><mi>x</mi></mrow>", 0, Mml::InfixForm},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(Mo(*document, c.nth)->form(), c.form);
    }

    // An unknown form value is reported and then ignored, so the position decides after all: the
    // minus is the first of two children and becomes prefix.
    MessageCapture capture;
    const auto bogus = Parse(QStringLiteral("<mrow><mo form=\"bogus\">-</mo><mi>x</mi></mrow>"));
    EXPECT_EQ(Mo(*bogus)->form(), Mml::PrefixForm);
    const QStringList texts = capture.Texts();
    // Guards the two indexed reads below; further messages may follow, but the first two and their
    // order are fixed.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.at(0), QStringLiteral("interpretForm(): could not parse value \"bogus\""));
    EXPECT_EQ(texts.at(1), QStringLiteral("Could not convert bogus to form"));
}

TEST(MmlOperator, SpacesFromTheDictionary) {
    struct Case {
        const char *text;
        int nth;
        // A negative right value is an exact number of pixels with its sign flipped, so -2.0f
        // means 2 pixels. This covers rspace="2px", which does not scale with em.
        float left, right;  // factors of em
    };
    // The factors are eighteenths of an em: 0.277778 is 5/18, 0.0555556 is 1/18 and 0.333333 is
    // 6/18. In the mfenced case operator 1 is the generated comma, between the two parentheses. An
    // operator without siblings of its own in a row gets no space, which is why the last case
    // yields 0 even with rspace set on the mstyle around it.
    const Case cases[] = {
        {"<mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>", 0, 0.277778f, 0.277778f},
        {"<mrow><mo>+</mo><mi>b</mi></mrow>", 0, 0.0f, 0.0555556f},
        {"<mrow><mi>n</mi><mo>!</mo></mrow>", 0, 0.111111f, 0.0f},
        {"<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>", 0, 0.0f, 0.0f},
        {"<mrow><mi>a</mi><mo>\u2211</mo><mi>b</mi></mrow>", 0, 0.277778f, 0.277778f},
        {"<mrow><mi>a</mi><mo>&le;</mo><mi>b</mi></mrow>", 0, 0.277778f, 0.277778f},
        {"<mfenced><mi>a</mi><mi>b</mi></mfenced>", 1, 0.0f, 0.333333f},
        {"<mrow><mo>+</mo></mrow>", 0, 0.0f, 0.0f},
        {"<mfrac><mo>+</mo><mi>b</mi></mfrac>", 0, 0.0f, 0.0f},
        {"<mrow><mi>a</mi><mo lspace=\"1em\" rspace=\"2px\">+</mo><mi>b</mi></mrow>", 0, 1.0f, -2.0f},
        {"<mrow><mi>a</mi><mstyle rspace=\"3px\"><mo>+</mo></mstyle><mi>b</mi></mrow>", 0, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(QString::fromUtf8(c.text));
        const MmlMoNode *mo = Mo(*document, c.nth);
        const int left = Space(mo, c.left);
        const int right = c.right < 0 ? int(-c.right) : Space(mo, c.right);
        EXPECT_EQ(mo->lspace(), left);
        EXPECT_EQ(mo->rspace(), right);
        const QRect glyph = mo->firstChild()->myRect();
        // The spaces belong to the operator's own box: it starts left of the glyph's origin by
        // lspace and is wider by both spaces, while top and height stay those of the glyph.
        EXPECT_EQ(mo->myRect(), QRect(-left, glyph.top(), glyph.width() + left + right, glyph.height()));
    }

    // An attribute inherited from an mstyle beats the dictionary, even a fence value that is just
    // another word. What no mstyle sets comes from the dictionary, and a name found in neither
    // place gives a null string.
    const auto styled = Parse(QStringLiteral("<mstyle lspace=\"4px\" fence=\"yes\"><mo>(</mo></mstyle>"));
    EXPECT_EQ(Mo(*styled)->dictionaryAttribute(QStringLiteral("lspace")), QStringLiteral("4px"));
    EXPECT_EQ(Mo(*styled)->dictionaryAttribute(QStringLiteral("fence")), QStringLiteral("yes"));
    EXPECT_EQ(Mo(*styled)->dictionaryAttribute(QStringLiteral("stretchy")), QStringLiteral("true"));
    EXPECT_EQ(Mo(*styled)->dictionaryAttribute(QStringLiteral("rspace")), QStringLiteral("0em"));
    EXPECT_TRUE(Mo(*styled)->dictionaryAttribute(QStringLiteral("largeop")).isNull());
    EXPECT_TRUE(Mo(*styled)->dictionaryAttribute(QStringLiteral("bogus")).isNull());
}

TEST(MmlOperator, StretchesToItsParent) {
    const auto fence = Parse(QStringLiteral(
        "<mrow><mo>(</mo><mfrac><mi>a</mi><mi>b</mi></mfrac><mo>)</mo><mo>+</mo><mi>c</mi></mrow>"));
    // The text spells out one mrow, yet the second row node is taken, because the tree also holds
    // a row that the text does not contain.
    const MmlNode *row = Find(*fence, Mml::MrowNode, 1);
    for (int i = 0; i < 2; ++i) {
        const MmlMoNode *mo = Mo(*fence, i);
        EXPECT_TRUE(mo->isStretched());
        // myRect is in the operator's own coordinates, so it is moved by relOrigin into those of
        // the row before the two are compared. Vertical stretching then replaces top and height by
        // the row's and keeps left and width.
        const QRect own = mo->myRect().translated(mo->relOrigin());
        EXPECT_EQ(mo->parentRect(), QRect(own.left(), row->myRect().top(), own.width(), row->myRect().height()));
        // Painting follows the stretched box: the text's device box fills the operator's.
        EXPECT_EQ(mo->deviceRect().height(), row->myRect().height());
    }
    EXPECT_FALSE(Mo(*fence, 2)->isStretched());

    // The escaped ampersand makes the element's text the literal "&OverBar;", which is the
    // spelling dictionary names use.
    const auto over = Parse(QStringLiteral("<mover><mi>abcdef</mi><mo>&amp;OverBar;</mo></mover>"));
    const MmlNode *mover = Find(*over, Mml::MoverNode);
    EXPECT_EQ(Mo(*over)->operatorEntry()->stretchDirection, StretchHorizontal);
    EXPECT_TRUE(Mo(*over)->isStretched());
    EXPECT_EQ(Mo(*over)->parentRect().width(), mover->myRect().width());
    EXPECT_EQ(Mo(*over)->parentRect().left(), mover->myRect().left());

    // Next to a sibling in a row a horizontal operator keeps its natural width; as the only child
    // it stretches.
    const auto inRow = Parse(QStringLiteral("<mrow><mi>a</mi><mo>&amp;OverBar;</mo></mrow>"));
    EXPECT_FALSE(Mo(*inRow)->isStretched());
    const auto alone = Parse(QStringLiteral("<mrow><mo>&amp;OverBar;</mo></mrow>"));
    EXPECT_TRUE(Mo(*alone)->isStretched());
}
