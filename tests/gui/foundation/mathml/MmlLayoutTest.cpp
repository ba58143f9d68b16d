/*
 * Checks the rectangles that layout gives to nodes, mostly with empty boxes of known size so that
 * the expected numbers do not depend on a font. A node's myRect is in its own coordinates, with
 * the baseline at y = 0 and y growing downwards, and parentRect is the same box as placed in its
 * parent. Both are integer QRects, whose right() and bottom() are the last pixel inside: left +
 * width - 1 and top + height - 1. Where real glyphs are needed, expectations are computed from the
 * measured base. The last tests paint as well, to cover phantoms and extreme lengths.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "gui/foundation/mathml/MmlLayoutNodes.h"

#include "base/MessageCapture.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using MmlTest::Find;
using MmlTest::Parse;

namespace {

// A box of known size: an empty mpadded.
QString Box(int width, int height, int depth) {
    // Height counts upwards from the baseline and depth downwards, so Box(10, 5, 5) is 10 wide and
    // covers y from -5 to 4.
    return QStringLiteral("<mpadded width=\"%1px\" height=\"%2px\" depth=\"%3px\"/>").arg(width).arg(height).arg(depth);
}

}  // namespace

TEST(MmlLayout, RowLeavesOnePixelBetweenChildren) {
    const auto document = Parse(QStringLiteral("<mrow>%1%2%3</mrow>").arg(Box(10, 5, 5), Box(7, 2, 2), Box(3, 9, 1)));
    const MmlNode *row = Find(*document, Mml::MrowNode, 1);
    // Runs through the expected left edges 0, 11 and 19: each child's width plus the one pixel
    // gap.
    int x = 0;
    for (const MmlNode *child = row->firstChild(); child; child = child->nextSibling()) {
        EXPECT_EQ(child->parentRect().left(), x);
        x += child->parentRect().width() + 1;
    }
    // The row takes the largest height, 9 from the third box, and the largest depth, 5 from the
    // first, although no single child has both. The last child adds no gap after it.
    EXPECT_EQ(row->myRect(), QRect(0, -9, 10 + 1 + 7 + 1 + 3, 14));
    EXPECT_EQ(document->rootNode()->deviceRect(), document->rootNode()->myRect());
}

TEST(MmlLayout, FractionCentresAroundTheBar) {
    const auto document = Parse(QStringLiteral("<mfrac>%1%2</mfrac>").arg(Box(30, 10, 10), Box(11, 10, 10)));
    const MmlNode *frac = Find(*document, Mml::MfracNode);
    const MmlNode *num = frac->firstChild();
    const MmlNode *den = num->nextSibling();
    // Centred on x = 0, so the left edge is -30 / 2. The top follows from the bottom: -23 + 20 - 1
    // = -4.
    EXPECT_EQ(num->parentRect(), QRect(-15, -23, 30, 20));  // s = 4: bottom at y = -4
    // An odd width divides towards zero, -11 / 2 = -5, which leaves the box half a pixel right of
    // centre.
    EXPECT_EQ(den->parentRect(), QRect(-5, 4, 11, 20));     // top at y = 4
    // The bar's box: 34 wide, one pixel high on the axis.
    EXPECT_EQ(frac->myRect(), QRect(-17, -23, 34, 47));

    const auto thin = Parse(QStringLiteral("<mfrac linethickness=\"0\"><mi>a</mi><mi>b</mi></mfrac>"));
    const auto thick = Parse(QStringLiteral("<mfrac linethickness=\"thick\"><mi>a</mi><mi>b</mi></mfrac>"));
    // Line thickness has no part in the layout, so the two extremes must give equal boxes.
    EXPECT_EQ(Find(*thin, Mml::MfracNode)->myRect(), Find(*thick, Mml::MfracNode)->myRect());
}

TEST(MmlLayout, RadicalBoxLeftOfTheBase) {
    const auto document = Parse(QStringLiteral("<msqrt><mi>x</mi></msqrt>"));
    const auto *root = static_cast<const MmlRootBaseNode *>(Find(*document, Mml::MsqrtNode));
    const MmlNode *base = root->firstChild();
    const QRect b = base->myRect();
    // Measured with the root's own font, because the width of the radical sign changes with the
    // font size.
    const int t = QFontMetrics(root->font()).boundingRect(QChar(0x221a)).width();
    // A tenth of the base height, rounded down, is added above and below: a base 13 high gets 1 on
    // each side and a box 15 high.
    const int m = int(0.1 * b.height());
    EXPECT_EQ(root->tailWidth(), t);
    EXPECT_EQ(base->parentRect().left(), 0);
    // The base keeps its place at x = 0 and the sign extends the box to the left, hence the
    // negative left edge.
    EXPECT_EQ(root->myRect(), QRect(-t, b.top() - m, t + b.width(), b.height() + 2 * m));

    const auto indexed = Parse(QStringLiteral("<mroot><mi>x</mi><mn>3</mn></mroot>"));
    const auto *mroot = static_cast<const MmlRootBaseNode *>(Find(*indexed, Mml::MrootNode));
    const MmlNode *index = mroot->index();
    // The index ends over the middle of the sign: with a tail 12 wide its last pixel is at -1 - 6
    // = -7.
    EXPECT_EQ(index->parentRect().right(), -1 - mroot->tailWidth() / 2);
    EXPECT_EQ(index->parentRect().bottom(), -4);
    EXPECT_EQ(index->scriptlevel(), 1);
    EXPECT_EQ(mroot->base()->scriptlevel(), 0);
    EXPECT_EQ(index->font().pixelSize(), 15);
}

TEST(MmlLayout, ScriptsOnTheBaseEdges) {
    const auto document = Parse(QStringLiteral(
        "<mrow><msup><mi>x</mi><mn>2</mn></msup><msub><mi>y</mi><mi>i</mi></msub>"
        "<msubsup><mi>z</mi><mi>j</mi><mi>k</mi></msubsup></mrow>"));
    const auto *msup = static_cast<const MmlSubsupBaseNode *>(Find(*document, Mml::MsupNode));
    // The base lies wholly left of the origin. Its last pixel is at -1 and the script starts at 0,
    // so they touch without overlapping.
    EXPECT_EQ(msup->base()->parentRect().right(), -1);
    EXPECT_EQ(msup->sscript()->parentRect().left(), 0);
    // It is the script's baseline, not its box, that sits on the base's edge: the top edge for a
    // superscript, the bottom edge for a subscript.
    EXPECT_EQ(msup->sscript()->relOrigin().y(), msup->base()->myRect().top());
    EXPECT_EQ(msup->sscript()->font().pixelSize(), 15);
    EXPECT_EQ(msup->base()->font().pixelSize(), 22);

    const auto *msub = static_cast<const MmlSubsupBaseNode *>(Find(*document, Mml::MsubNode));
    EXPECT_EQ(msub->sscript()->relOrigin().y(), msub->base()->myRect().bottom());
    EXPECT_EQ(msub->sscript()->scriptlevel(), 1);

    const auto *msubsup = static_cast<const MmlMsubsupNode *>(Find(*document, Mml::MsubsupNode));
    EXPECT_EQ(msubsup->subscript()->relOrigin().y(), msubsup->base()->myRect().bottom());
    EXPECT_EQ(msubsup->superscript()->relOrigin().y(), msubsup->base()->myRect().top());
    EXPECT_EQ(msubsup->superscript()->scriptlevel(), 1);
    EXPECT_EQ(msubsup->base()->scriptlevel(), 0);
}

TEST(MmlLayout, UnderAndOverScriptsCentred) {
    const auto document =
        Parse(QStringLiteral("<munderover>%1%2%3</munderover>").arg(Box(20, 10, 10), Box(8, 5, 5), Box(13, 5, 5)));
    const MmlNode *node = Find(*document, Mml::MunderoverNode);
    const MmlNode *base = node->firstChild();
    const MmlNode *under = base->nextSibling();
    const MmlNode *over = under->nextSibling();
    const int s = 4;  // a tenth of 20 + 10 + 10
    EXPECT_EQ(base->parentRect(), QRect(-10, -10, 20, 20));
    // The base covers y from -10 to 9, so the script under it starts at 9 + 4 = 13.
    EXPECT_EQ(under->parentRect(), QRect(-4, 9 + s, 8, 10));
    EXPECT_EQ(over->parentRect().bottom(), -10 - s);
    // The script is 13 wide, and -13 / 2 rounds towards zero to -6.
    EXPECT_EQ(over->parentRect().left(), -6);
    EXPECT_EQ(under->scriptlevel(), 1);
    EXPECT_EQ(base->scriptlevel(), 0);
}

TEST(MmlLayout, PaddingValues) {
    const auto document = Parse(QStringLiteral("<mpadded>%1</mpadded>").arg(Box(30, 6, 4)));
    const auto *padded = static_cast<const MmlMpaddedNode *>(Find(*document, Mml::MpaddedNode));
    // Read from the node, so the em cases hold for whatever font is installed.
    const int em = padded->em();
    struct Case {
        const char *value;
        bool ok;
        int pixels;  // base 30
    };
    // A signed value is added to the base, an unsigned plain number multiplies it, and a
    // percentage takes a share of it. A trailing name picks another measure of the content:
    // 0.5height is half of 6, while 1depth gives 3, which is the bottom() of a box with top -6 and
    // height 10. Fractions are cut off, so 25% of 30 is 7. A huge length is limited before it is
    // added, which is why the last case is 30 minus MaxPixels and still counts as parsed.
    const Case cases[] = {
        {"+2em", true, 30 + 2 * em}, {"50%", true, 15},         {"-1em", true, 30 - em},
        {"2", true, 60},             {"2 width", true, 60},     {"0.5height", true, 3},
        {"1depth", true, 3},         {"+10px", true, 40},       {"25%width", true, 7},
        {"abc", false, 0},           {"2bogus", false, 0},      {"-1e30em", true, 30 - MmlLimits::MaxPixels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Starts with the wrong answer, so the check below passes only if the call really writes
        // the flag.
        bool ok = !c.ok;
        EXPECT_EQ(padded->interpretSpacing(QLatin1String(c.value), 30, &ok), c.pixels);
        EXPECT_EQ(ok, c.ok);
    }

    const auto wide = Parse(QStringLiteral("<mpadded width=\"+2em\" lspace=\"3px\">%1</mpadded>").arg(Box(30, 6, 4)));
    // The lspace of 3 moves the left edge to -3 and also adds to the width; height and depth stay
    // those of the content.
    EXPECT_EQ(Find(*wide, Mml::MpaddedNode)->myRect(), QRect(-3, -6, 3 + 30 + 2 * em, 10));
    const auto half = Parse(QStringLiteral("<mpadded width=\"50%\">%1</mpadded>").arg(Box(30, 6, 4)));
    EXPECT_EQ(Find(*half, Mml::MpaddedNode)->myRect().width(), 30);  // the content widens it again

    // Has to exist before the parse so that a warning given during it is recorded.
    MessageCapture capture;
    const auto bad = Parse(QStringLiteral("<mpadded lspace=\"abc\">%1</mpadded>").arg(Box(30, 6, 4)));
    // An lspace that cannot be parsed counts as zero: the box is the plain content, not shifted.
    EXPECT_EQ(Find(*bad, Mml::MpaddedNode)->myRect(), QRect(0, -6, 30, 10));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("MmlMpaddedNode::interpretSpacing(): could not parse \"abc\"")));
}

TEST(MmlLayout, PhantomTakesSpaceAndPaintsNothing) {
    const auto document = Parse(QStringLiteral("<mrow><mphantom><mi>x</mi></mphantom><mi>x</mi></mrow>"));
    const MmlNode *phantom = Find(*document, Mml::MphantomNode);
    // Index 0 is the mi inside the phantom; index 1 is the visible one with the same letter.
    const MmlNode *shown = Find(*document, Mml::MiNode, 1);
    EXPECT_EQ(phantom->myRect(), shown->myRect());
    EXPECT_EQ(shown->parentRect().left(), phantom->parentRect().width() + 1);

    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Glyphs reach above the baseline, to negative y. Without the shift they would be clipped at
    // the image's edge, and a phantom that did paint could go unnoticed.
    painter.translate(20, 30);
    // Only the phantom is painted, because painting the row would also draw the visible x.
    Find(*document, Mml::MphantomNode)->paint(&painter);
    // The painter must finish before the pixels are read.
    painter.end();
    EXPECT_EQ(image.convertToFormat(QImage::Format_Mono).bitPlaneCount(), 1);
    // ASSERT ends the test at the first coloured pixel and names its position, where EXPECT could
    // report thousands.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
}

// Lengths that overflow int stay within bounds all the way up the tree.
TEST(MmlLayout, HugeValuesAreClamped) {
    // Some lengths are too large for an int by themselves, such as 1e30em. Others only grow too
    // large when combined: 1e9px fits, but doubled twice by nested mpadded it would be 4e9, above
    // the int maximum of 2147483647. These cases need a limit where values are combined, not only
    // where they are read.
    const char *const texts[] = {
        "<mpadded width=\"1e30em\" height=\"1e9px\" depth=\"-1e30em\"><mi>x</mi></mpadded>",
        "<mstyle scriptlevel=\"-400\"><mfrac><mi>a</mi><mi>b</mi></mfrac></mstyle>",
        "<mtable width=\"1e9px\" columnspacing=\"1e30em\" rowspacing=\"1e9px\"><mtr><mtd><mi>a</mi></mtd>"
        "<mtd><mi>b</mi></mtd></mtr><mtr><mtd/></mtr></mtable>",
        "<mtable columnwidth=\"1e-30% 1e30%\"><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr></mtable>",
        "<mrow><mpadded width=\"2\"><mpadded width=\"2\"><mpadded width=\"1e9px\"/></mpadded></mpadded>"
        "<mpadded width=\"1e9px\"/><mpadded width=\"1e9px\"/></mrow>",
    };
    MessageCapture capture;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const auto document = Parse(QLatin1String(text));
        const QRect rect = document->rootNode()->myRect();
        // Widened to 64 bits before qAbs, since the smallest int has no positive counterpart. The
        // bound is a multiple of MaxPixels because a parent may add up several children that are
        // each at the limit.
        EXPECT_LE(qAbs(qint64(rect.left())), 64LL * MmlLimits::MaxPixels);
        EXPECT_LE(qint64(rect.width()), 64LL * MmlLimits::MaxPixels);
        QImage image(10, 10, QImage::Format_RGB32);
        // Painting only has to run through with these sizes; the pixels are not looked at. The
        // painter is declared after the image so that it is destroyed first.
        QPainter painter(&image);
        document->rootNode()->paint(&painter);
    }
}
