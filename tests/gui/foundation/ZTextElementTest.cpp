/*
 * Checks how a text element chooses its font size for the room it has, when it leaves the font
 * alone, what size it reports to layouts, and which texts get a right-to-left mark. The scaling
 * tests set font and flag first and resize last, so that the resize does the scaling. Sizes that
 * depend on the font are compared with a bisection of their own, which shares no code with the
 * element.
 */
#include "gui/foundation/ZTextElement.h"

#include "gui/foundation/NumberLocale.h"

#include "base/strings/QStringHelper.h"

#include <QFontMetricsF>
#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace {

// The largest pixel size (1 to 500) at which text fits box, by bisection: the reference the
// scaler's stepping must agree with.
int LargestFittingSize(QFont font, const QString &text, int flags, const QRectF &box) {
    // The font is a by-value parameter, so changing its size here leaves the caller's font alone.
    // Text that doesn't fit gives a rectangle reaching outside the box.
    const auto fits = [&](int pixels) {
        font.setPixelSize(pixels);
        return box.contains(QFontMetricsF(font).boundingRect(box, flags, text));
    };
    // 1 is the floor and is returned even when the text doesn't fit at that size.
    if (!fits(1))
        return 1;
    int low = 1, high = 500;
    // Ruling out 500 here sets up the loop, which needs a high end that doesn't fit.
    if (fits(high))
        return high;
    // Throughout, low fits and high doesn't, so low is the answer once they are neighbours. The
    // first middle is 250, and about nine rounds cover the range. This relies on a text that fits
    // at one size fitting at every smaller one.
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

}  // namespace

// The font fits the room the text is painted in: the element less its margin of 2 on every side.
TEST(ZTextElement, FontFitsItsBoundsFromAboveAndBelow) {
    QGraphicsScene scene;
    // An expected size of -1 asks for the bisection; a positive one is compared as it stands.
    struct Case { const char *text; QSizeF size; int startPixels; int expected; };
    const Case cases[] = {
        {"Temperature", {200, 60}, 12, -1},      // grows
        {"Temperature", {60, 20}, 40, -1},       // shrinks to the first size that fits
        {"Wide label text", {3, 2}, 30, 1},      // never below 1
        {"x", {5000, 5000}, 12, 500},            // never above 500
        {"Two\nlines", {80, 90}, 10, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto *element = new ZTextElement(QString::fromLatin1(c.text));
        scene.addItem(element);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(c.startPixels);
        element->SetTextFont(font);
        element->SetScaleFontToFitBounds(true);
        // Resized last, so that scaling starts from startPixels and has to step up or down from
        // there.
        element->resize(c.size);
        // A 200 x 60 element leaves a room of 196 x 56 at (2, 2). The 3 x 2 element has no room
        // left after the margin, hence its written-out 1.
        const int expected = c.expected > 0 ? c.expected
                                            : LargestFittingSize(font, element->GetText(), Qt::AlignCenter,
                                                                 QRectF(QPointF(2, 2), c.size - QSizeF(4, 4)));
        EXPECT_EQ(element->font().pixelSize(), expected);
    }
}

TEST(ZTextElement, ScalingLeavesAlone) {
    QGraphicsScene scene;
    auto *element = new ZTextElement(QStringLiteral("Pressure"));
    scene.addItem(element);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    element->SetTextFont(font);
    // Flag off: nothing, even after a resize.
    element->resize(300, 100);
    element->ScaleFontToFitBounds();
    EXPECT_EQ(element->font().pixelSize(), 20);
    // A box the text fills to within 0.4 % keeps the font.
    element->SetScaleFontToFitBounds(true);
    const QRectF text = QFontMetricsF(font).boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignCenter, element->GetText());
    // A text 100 wide gets 104.3, which is 100.3 after the margins. The extra height makes the
    // width the tighter side, so only the width decides.
    element->resize(text.width() * 1.003 + 4, text.height() * 1.5);
    EXPECT_EQ(element->font().pixelSize(), 20);
    // An empty text is never scaled.
    element->setText(QString());
    // This room would allow a far larger font, so an unchanged 20 shows that the empty text was
    // skipped.
    element->resize(600, 300);
    EXPECT_EQ(element->font().pixelSize(), 20);
}

TEST(ZTextElement, SizeAndMeasure) {
    ZTextElement element(QStringLiteral("Volts"));
    EXPECT_EQ(element.font().pixelSize(), 12);
    // An empty rectangle puts no bounds on the text, so this is its natural size. The preferred
    // width adds the margin of 2 on both sides; the height adds nothing.
    const QRectF text = QFontMetricsF(element.font()).boundingRect(QRectF(), Qt::AlignCenter, element.GetText());
    const QSizeF preferred = element.effectiveSizeHint(Qt::PreferredSize);
    EXPECT_DOUBLE_EQ(preferred.width(), text.width() + 4);
    EXPECT_DOUBLE_EQ(preferred.height(), text.height());
    EXPECT_EQ(element.effectiveSizeHint(Qt::MinimumSize), QSizeF(0, 0));
    element.resize(100, 40);
    const QRectF inBox = QFontMetricsF(element.font()).boundingRect(QRectF(0, 0, 100, 40), Qt::AlignCenter,
                                                                    element.GetText());
    // The measured rectangle is the centred text's own, grown by 2 on every side.
    EXPECT_EQ(element.MeasureText(element.GetText()), inBox.adjusted(-2, -2, 2, 2));
    element.SetShowBoldText(true);
    EXPECT_EQ(element.font().weight(), QFont::Bold);
}

TEST(ZTextElement, NegativeNativeNumbersGetTheRightToLeftMark) {
    NumberLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt), Qt::RightToLeft);
    ZTextElement element;
    // A minus sign and the Arabic-Indic digits 3 and 5. The same number in ASCII digits, or a
    // minus with no digit after it, stays without the mark under the same locale.
    element.setText(QString::fromUtf16(u"-\u0663\u0665"));
    EXPECT_EQ(element.GetText(), QString(QStringHelper::mRightToLeftMarker) + QString::fromUtf16(u"-\u0663\u0665"));
    element.setText(QStringLiteral("-35"));
    EXPECT_EQ(element.GetText(), QStringLiteral("-35"));
    element.setText(QStringLiteral("-"));
    EXPECT_EQ(element.GetText(), QStringLiteral("-"));
}
