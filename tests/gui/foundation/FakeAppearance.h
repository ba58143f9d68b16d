/*
 * Answers each question of the appearance interface with a constant, so code that draws or
 * measures can run without the application's own settings. Only the font scale factor varies, and
 * it is fixed at construction. The setters ignore their arguments, so no call changes a later
 * answer. The class does not register itself: IGUIAppearanceTest shows that the base makes the
 * newest object the one Instance() returns, so an object must outlive the code that uses it.
 */
#pragma once

#include "gui/foundation/IGUIAppearance.h"

// An appearance with fixed values and a font scale factor the test chooses.
class FakeAppearance : public IGUIAppearance {
public:
    // The factor is kept as given, without a range check.
    explicit FakeAppearance(double fontScale = 1.0) : mFontScale(fontScale) {}

    QBrush GetBackgroundBrush() override { return QBrush(Qt::white); }
    QPen GetDarkGreyPen() override { return QPen(Qt::darkGray); }
    QPen GetBluePen() override { return QPen(Qt::blue); }
    QBrush GetLightBlueBrush() override { return QBrush(Qt::cyan); }
    QBrush GetMidBlueBrush() override { return QBrush(Qt::blue); }
    QPen GetTableBorderPen() override { return QPen(Qt::black); }
    QPen GetTableHeaderPen() override { return QPen(Qt::black); }
    QBrush GetTableHeaderBrush() override { return QBrush(Qt::gray); }
    QPen GetMutedRedPen() override { return QPen(Qt::darkRed); }
    // A default QFont is the application's default font, so the fonts here are all alike and text
    // measured with them depends on the platform.
    QFont GetLargeFont() override { return QFont(); }
    QFont GetMediumFont() override { return QFont(); }
    QFont GetSmallFont() override { return QFont(); }
    QPen GetSelectorPen() override { return QPen(Qt::black); }
    // Two pixels wide, unlike the other pens, which keep the default width of one.
    QPen GetDropTargetPen() override { return QPen(QColor(0, 0, 255), 2); }
    QPen GetInsertionMarkerPen() override { return QPen(QColor(0, 0, 128)); }
    QBrush GetInsertionMarkerBrush() override { return QBrush(QColor(255, 0, 0)); }
    QFont GetTableFont() override { return QFont(); }
    // No colour stops are set on the gradients.
    QLinearGradient GetSelectorGradient() override { return QLinearGradient(); }
    QLinearGradient GetSelectorSecondGradient() override { return QLinearGradient(); }
    QLinearGradient GetSelectorThirdGradient() override { return QLinearGradient(); }
    QFont GetBaseDisplayFont() override { return QFont(); }
    QFont GetSecondDisplayFont() override { return QFont(); }
    QFont GetThirdDisplayFont() override { return QFont(); }
    QFont GetFourthDisplayFont() override { return QFont(); }
    QFont GetFifthDisplayFont() override { return QFont(); }
    // Has no effect: IsUsingLegacyFonts stays false, just as the size index below stays 1 after
    // SetFontSizeIndex.
    void UseLegacyFonts(bool, bool) override {}
    bool IsUsingLegacyFonts() override { return false; }
    void SetFontSizeIndex(int) override {}
    int GetFontSizeIndex() override { return 1; }
    bool IsHighResolution() override { return false; }
    double GetFontScaleFactor() override { return mFontScale; }
    int GetScaleFactor() override { return 1; }
    void SetColorAppearance(bool) override {}

private:
    double mFontScale;
};
