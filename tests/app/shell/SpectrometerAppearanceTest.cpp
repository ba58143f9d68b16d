/*
 * Checks the fonts, pens, brushes and gradients that an appearance object hands out, and the
 * signals it sends when the colour scheme, the font size or the legacy font setting changes. The
 * object registers itself as the global instance while it lives, so each test creates its own on
 * the stack. Spies are attached to the signals of the interface, which is how other code would
 * listen.
 */
#include "app/shell/SpectrometerAppearance.h"

#include "base/locale/ZLocaleSettings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

TEST(SpectrometerAppearance, ConstructedStateAndRegistration) {
    // Has to run before the inner scope: together with the same check after it, this shows that
    // the instance is set by construction and cleared by destruction.
    EXPECT_EQ(IGUIAppearance::Instance(), nullptr);
    {
        SpectrometerAppearance appearance;
        EXPECT_EQ(IGUIAppearance::Instance(), &appearance);
        EXPECT_EQ(appearance.GetFontSizeIndex(), 1);
        EXPECT_FALSE(appearance.IsUsingLegacyFonts());
        // Qt reports -1 for pixelSize when a font was sized in points, and the reverse, so each of
        // these checks also fixes the unit in which the font was set.
        EXPECT_EQ(appearance.GetBaseDisplayFont().pixelSize(), 14);
        EXPECT_EQ(appearance.GetSecondDisplayFont().pointSize(), 12);
        EXPECT_EQ(appearance.GetThirdDisplayFont().pixelSize(), 20);
        EXPECT_EQ(appearance.GetFourthDisplayFont().pixelSize(), 16);
        EXPECT_EQ(appearance.GetFifthDisplayFont().pixelSize(), 14);
        EXPECT_EQ(appearance.GetBackgroundBrush().color(), QColor(QStringLiteral("#E6E7E8")));
        EXPECT_EQ(appearance.GetSelectorPen().color(), QColor(67, 127, 192));
        EXPECT_TRUE(appearance.GetSelectorPen().isCosmetic());
        EXPECT_EQ(appearance.GetTableBorderPen().style(), Qt::DashLine);
        EXPECT_EQ(appearance.GetTableBorderPen().width(), 2);
        EXPECT_EQ(appearance.GetDarkGreyPen().color(), QColor(25, 25, 25));
        EXPECT_EQ(appearance.GetMediumFont().pointSize(), 12);
        EXPECT_EQ(appearance.GetLargeFont().pointSize(), 14);
        EXPECT_EQ(appearance.GetSmallFont().pointSize(), 8);
        EXPECT_EQ(appearance.GetScaleFactor(), 1);
        EXPECT_FALSE(appearance.IsHighResolution());
    }
    EXPECT_EQ(IGUIAppearance::Instance(), nullptr);
}

TEST(SpectrometerAppearance, ColourAppearanceSignalsOnlyChanges) {
    SpectrometerAppearance appearance;
    QSignalSpy colour(&appearance, &IGUIAppearance::UpdateColorAppearance);
    appearance.SetColorAppearance(true);
    // The second call passes the value already in force and must stay silent, which keeps the
    // count at 1.
    appearance.SetColorAppearance(true);
    EXPECT_EQ(colour.count(), 1);
    EXPECT_EQ(appearance.GetBackgroundBrush().color(), QColor(Qt::white));
    EXPECT_EQ(appearance.GetSelectorPen().color(), QColor(Qt::black));
    EXPECT_EQ(appearance.GetSelectorGradient().stops().first().second, QColor(Qt::white));
    EXPECT_EQ(appearance.GetSelectorThirdGradient().stops().last().second, QColor(Qt::white));
    appearance.SetColorAppearance(false);
    EXPECT_EQ(colour.count(), 2);
    EXPECT_EQ(appearance.GetBackgroundBrush().color(), QColor(QStringLiteral("#E6E7E8")));
    EXPECT_EQ(appearance.GetSelectorPen().color(), QColor(67, 127, 192));
    // Going back must restore the gradients as well as the brush and the pen, so the first stop is
    // transparent again instead of white.
    EXPECT_EQ(appearance.GetSelectorGradient().stops().first().second, QColor(Qt::transparent));
}

TEST(SpectrometerAppearance, FontSizesLegacyAndIndexes) {
    SpectrometerAppearance appearance;
    QSignalSpy fonts(&appearance, &IGUIAppearance::UpdateFontAppearance);
    QSignalSpy legacy(&appearance, &IGUIAppearance::UpdateLegacyFonts);
    appearance.UseLegacyFonts(true, false);
    EXPECT_TRUE(appearance.IsUsingLegacyFonts());
    // The legacy base font is sized in fractional points, 1.33 * 8 = 10.64, so it is read with
    // pointSizeF; pointSize would round it.
    EXPECT_DOUBLE_EQ(appearance.GetBaseDisplayFont().pointSizeF(), 1.33 * 8);
    EXPECT_EQ(appearance.GetFifthDisplayFont().pixelSize(), 10);
    EXPECT_EQ(fonts.count(), 1);
    ASSERT_EQ(legacy.count(), 1);
    EXPECT_EQ(legacy[0][0].toBool(), true);
    // The legacy signal carries both arguments of the call in their order.
    EXPECT_EQ(legacy[0][1].toBool(), false);

    struct Case {
        int index, base, third, fourth, fifth;
    };
    // Pixel sizes per index. Row 1 repeats the sizes of a newly constructed appearance, whose
    // index is 1.
    const Case rows[] = {{0, 10, 16, 14, 12}, {1, 14, 20, 16, 14}, {2, 18, 20, 18, 16}};
    for (const Case &c : rows) {
        SCOPED_TRACE(c.index);
        appearance.SetFontSizeIndex(c.index);
        // The first row is reached with legacy fonts on, so choosing a size also has to switch
        // them off.
        EXPECT_FALSE(appearance.IsUsingLegacyFonts());
        EXPECT_EQ(appearance.GetFontSizeIndex(), c.index);
        EXPECT_EQ(appearance.GetBaseDisplayFont().pixelSize(), c.base);
        EXPECT_EQ(appearance.GetThirdDisplayFont().pixelSize(), c.third);
        EXPECT_EQ(appearance.GetFourthDisplayFont().pixelSize(), c.fourth);
        EXPECT_EQ(appearance.GetFifthDisplayFont().pixelSize(), c.fifth);
        EXPECT_EQ(appearance.GetSecondDisplayFont().pointSize(), 12);
    }
    // Outside 0-2: nothing changes and nothing is announced.
    const int before = fonts.count();
    for (int bad : {-1, 3}) {
        appearance.SetFontSizeIndex(bad);
        // Still 2, the index left by the last row of the loop above.
        EXPECT_EQ(appearance.GetFontSizeIndex(), 2);
    }
    EXPECT_EQ(fonts.count(), before);
    // The index is still 2, so with the second flag set the second font changes from 12 points to
    // the 18 pixels of that row.
    appearance.UseLegacyFonts(false, true);
    EXPECT_EQ(appearance.GetSecondDisplayFont().pixelSize(), 18);  // the base font's row
    EXPECT_TRUE(appearance.GetBaseDisplayFont().styleStrategy() & 0x0400);  // whole-pixel metrics
}
