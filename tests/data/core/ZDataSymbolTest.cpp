/*
 * Checks how a ZDataSymbol gets its shape and colour: by default, from a shared cycle, through
 * setters, or from XML attributes. NextSymbol, NextShapeOnly and NextColorOnly advance static
 * state that Reset rewinds, so tests of the cycle use a fixture that resets it. Each symbol also
 * keeps a colour index, which setters invalidate and which neither comparison nor Open takes into
 * account.
 */
#include "data/core/ZDataSymbol.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

namespace {

// Declared in the order in which the cycle hands them out. The top byte is 0, and GetValue is
// compared whole, so a standard colour with an alpha of 255 would fail.
constexpr quint32 sRed = 0xFF0000, sGreen = 0x00FF00, sBlue = 0x0000FF, sCyan = 0x00FFFF, sMagenta = 0xFF00FF,
                  sYellow = 0xFFFF00;

QDomElement ElementFrom(QDomDocument &doc, const QString &xml) {
    doc.setContent(xml);
    return doc.documentElement();
}

// The cycle is static and outlives a test, so it is rewound both before and after each one;
// otherwise results would depend on the order of the tests.
class ZDataSymbolCycle : public testing::Test {
protected:
    void SetUp() override { ZDataSymbol::Reset(); }
    void TearDown() override { ZDataSymbol::Reset(); }
};

} // namespace

TEST(ZDataSymbol, Construction) {
    const ZDataSymbol symbol;
    EXPECT_EQ(symbol.GetShape(), ZDataSymbol::Hourglass);
    EXPECT_EQ(symbol.GetSize(), 64);
    // Index 5 is the last of the six standard colours, yellow.
    EXPECT_EQ(symbol.GetColorIndex(), 5);
    EXPECT_EQ(symbol.GetColor().GetValue(), sYellow);
    EXPECT_EQ(symbol.GetSecondColor().GetValue(), 0u);
    EXPECT_EQ(ZDataSymbol(ZDataSymbol::Diamond).GetShape(), ZDataSymbol::Diamond);
    EXPECT_EQ(ZDataSymbol::EmptySymbol.GetShape(), -1);
    const QList<ZColor> colors = ZDataSymbol::StandardColors();
    ASSERT_EQ(colors.size(), 6);
    EXPECT_EQ(colors.first().GetValue(), sRed);
    EXPECT_EQ(colors.last().GetValue(), sYellow);
}

TEST_F(ZDataSymbolCycle, NineSymbolsAfterReset) {
    // Six colours meet nine shapes, so the colours wrap first: symbol 6 is red again while its
    // shape is still new.
    const quint32 colors[] = {sRed, sGreen, sBlue, sCyan, sMagenta, sYellow, sRed, sGreen, sBlue};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const ZDataSymbol symbol = ZDataSymbol::NextSymbol();
        EXPECT_EQ(symbol.GetShape(), i);
        EXPECT_EQ(symbol.GetColor().GetValue(), colors[i]);
    }
    // Shapes repeat every nine, colours every six: pairs repeat every eighteen.
    ZDataSymbol::Reset();
    QList<QPair<int, quint32>> pairs;
    for (int i = 0; i < 36; ++i) {
        const ZDataSymbol symbol = ZDataSymbol::NextSymbol();
        pairs.append({symbol.GetShape(), symbol.GetColor().GetValue()});
    }
    EXPECT_EQ(pairs.mid(0, 18), pairs.mid(18, 18));
    // Symbol 9 has shape 0 again, but colour 9 mod 6 = 3, cyan instead of red.
    EXPECT_NE(pairs.mid(0, 9), pairs.mid(9, 9));
}

TEST_F(ZDataSymbolCycle, ShapeAndColourStepsMatchOneNextSymbol) {
    // Moves off the start, so the single steps must give shape 1 and green. If either step also
    // advanced the other's position, the pair would differ from the whole symbol below.
    ZDataSymbol::NextSymbol();
    const ZDataSymbol::SymbolShape shape = ZDataSymbol::NextShapeOnly();
    const ZColor color = ZDataSymbol::NextColorOnly();
    ZDataSymbol::Reset();
    ZDataSymbol::NextSymbol();
    const ZDataSymbol whole = ZDataSymbol::NextSymbol();
    EXPECT_EQ(shape, whole.GetShape());
    EXPECT_EQ(color, whole.GetColor());
}

TEST(ZDataSymbol, SettersResetTheColourIndexOnlyOnChange) {
    ZDataSymbol symbol(ZDataSymbol::Circle);
    symbol.SetShape(ZDataSymbol::Circle);
    EXPECT_EQ(symbol.GetColorIndex(), 5);
    symbol.SetColor(ZColor(sYellow));
    EXPECT_EQ(symbol.GetColorIndex(), 5);
    // A real change of shape also drops the colour index to -1, although the colour itself stays.
    symbol.SetShape(ZDataSymbol::Square);
    EXPECT_EQ(symbol.GetColorIndex(), -1);
    EXPECT_EQ(symbol.NextColor().GetValue(), sRed); // from -1 to the first colour
    EXPECT_EQ(symbol.GetColorIndex(), 0);
    symbol.SetColor(ZColor(0xFF123456));
    EXPECT_EQ(symbol.GetColorIndex(), -1);
    EXPECT_EQ(symbol.GetColor().GetValue(), 0xFF123456u);
}

TEST(ZDataSymbol, InequalityComparesShapeAndColourOnly) {
    ZDataSymbol a(ZDataSymbol::Square);
    ZDataSymbol b(ZDataSymbol::Square);
    b.NextColor();
    // NextColor took b away from yellow, so setting yellow again counts as a change and leaves
    // index -1, against 5 in a.
    b.SetColor(a.GetColor()); // same colour, other colour index
    EXPECT_FALSE(a != b);
    b.SetShape(ZDataSymbol::Circle);
    EXPECT_TRUE(a != b);
}

TEST(ZDataSymbol, SaveAndOpen) {
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("DataSet"));
    ZDataSymbol saved(ZDataSymbol::TriangleLeft);
    saved.SetColor(ZColor(0xFFFF0000));
    saved.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Shape")), QStringLiteral("8"));
    // The colour is written as an unsigned decimal with its alpha byte: 0xFFFF0000 is 4294901760.
    EXPECT_EQ(element.attribute(QStringLiteral("RGBColor")), QStringLiteral("4294901760"));
    ZDataSymbol opened;
    opened.Open(element);
    EXPECT_FALSE(opened != saved);

    ZDataSymbol empty = ZDataSymbol::EmptySymbol;
    // Reuses the element, so saving must replace the earlier shape 8.
    empty.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Shape")), QStringLiteral("-1"));
    opened.Open(element);
    EXPECT_EQ(opened.GetShape(), ZDataSymbol::None);
}

// Each case opens into a fresh default symbol, so shape 6 and yellow mean that nothing was taken
// from the XML. In the second case R 16 and B 255 give 0x001000FF, with alpha and green 0. In the
// third, 65280 is 0x0000FF00. Shapes run from 0 to 8, so 9 is refused, whereas -1 was accepted in
// the test above.
TEST(ZDataSymbol, OpenOlderAndPartialForms) {
    const struct {
        const char *xml;
        int shape;
        quint32 color;
        const char *why;
    } cases[] = {
        {"<S Shape='3' RGBColor='1'><Color A='255' R='1' G='2' B='3'/></S>", 3, 0xFF010203, "child wins"},
        {"<S><Color R='16' B='255'/></S>", 6, 0x001000FF, "missing channels count as 0"},
        {"<S RGBColor='65280'/>", 6, 0x0000FF00, "colour only"},
        {"<S Shape='2'/>", 2, sYellow, "shape only"},
        {"<S/>", 6, sYellow, "nothing: unchanged"},
        {"<S Shape='9'/>", 6, sYellow, "unknown shape ignored"},
        {"<S Shape='x'/>", 6, sYellow, "unreadable shape ignored"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        MessageCapture quiet;
        QDomDocument doc;
        QDomElement element = ElementFrom(doc, QString::fromUtf8(c.xml));
        ZDataSymbol symbol;
        symbol.Open(element);
        EXPECT_EQ(symbol.GetShape(), c.shape);
        EXPECT_EQ(symbol.GetColor().GetValue(), c.color);
        // Unlike SetColor, Open leaves the index alone even when it changes the colour, so
        // afterwards the index need not match the colour.
        EXPECT_EQ(symbol.GetColorIndex(), 5); // not read
    }
}
