/*
 * Holds one set of pens, brushes, fonts and gradients and hands them to drawing code through the
 * IGUIAppearance getters. Most getters are inline and return a stored member as it stands; the
 * table getters map a role onto one of the red members. The setters for legacy fonts, font size
 * and plain colours change this shared state, so a view that keeps what it fetched earlier goes on
 * drawing with the old values until it asks again.
 */
#pragma once

#include "gui/foundation/IGUIAppearance.h"

// The application's colours, pens, brushes, gradients and fonts for the GUI library and its own
// views. One per main window, registered as IGUIAppearance::Instance() while it lives. GUI thread.
class SpectrometerAppearance : public IGUIAppearance {
    Q_OBJECT
public:
    SpectrometerAppearance();
    ~SpectrometerAppearance() override;

    QBrush GetBackgroundBrush() override;
    // Returned by value: Qt's pens, brushes and fonts share their data until written to, so the
    // copy is cheap and a caller that alters it leaves the member untouched.
    QPen GetDarkGreyPen() override { return mDarkGreyPen; }
    QPen GetBluePen() override { return mBluePen; }
    QBrush GetLightBlueBrush() override { return mLightBlueBrush; }
    QBrush GetMidBlueBrush() override { return mMidBlueBrush; }
    // The border takes mRedDashPen and the header mRedPen, so a change to either member changes
    // how tables are drawn.
    QPen GetTableBorderPen() override { return mRedDashPen; }
    QPen GetTableHeaderPen() override { return mRedPen; }
    QBrush GetTableHeaderBrush() override { return mRedBrush; }
    QPen GetMutedRedPen() override { return mMutedRedPen; }
    QFont GetLargeFont() override { return mLargeFont; }
    QFont GetMediumFont() override { return mMediumFont; }
    QFont GetSmallFont() override { return mSmallFont; }
    QPen GetSelectorPen() override;
    QPen GetDropTargetPen() override;
    QPen GetInsertionMarkerPen() override;
    QBrush GetInsertionMarkerBrush() override;
    QFont GetTableFont() override;
    QLinearGradient GetSelectorGradient() override;
    QLinearGradient GetSelectorSecondGradient() override;
    QLinearGradient GetSelectorThirdGradient() override;
    QFont GetBaseDisplayFont() override { return mBaseDisplayFont; }
    QFont GetSecondDisplayFont() override { return mSecondDisplayFont; }
    QFont GetThirdDisplayFont() override { return mThirdDisplayFont; }
    QFont GetFourthDisplayFont() override { return mFourthDisplayFont; }
    QFont GetFifthDisplayFont() override { return mFifthDisplayFont; }
    void UseLegacyFonts(bool legacy, bool notify) override;
    bool IsUsingLegacyFonts() override { return mLegacyFonts; }
    // Index 0 to 2; anything else is ignored.
    void SetFontSizeIndex(int index) override;
    int GetFontSizeIndex() override { return mFontSizeIndex; }
    bool IsHighResolution() override;
    double GetFontScaleFactor() override;
    int GetScaleFactor() override;
    void SetColorAppearance(bool plain) override;

    static constexpr double LegacyFontFactor = 1.33;

private:
    void ApplyPixelSizes();

    QFont mBaseDisplayFont, mSecondDisplayFont, mThirdDisplayFont, mFourthDisplayFont, mFifthDisplayFont;
    QBrush mBackgroundBrush;
    QPen mBluePen;
    QBrush mLightBlueBrush, mMidBlueBrush;
    QPen mDarkGreyPen, mMutedRedPen;
    QFont mMediumFont, mLargeFont, mSmallFont;
    QPen mRedDashPen, mRedPen;
    QBrush mRedBrush;
    QPen mSelectorPen;
    QLinearGradient mFirstGradient, mSecondGradient;
    bool mLegacyFonts = false;
    // Starts at the middle of the three sizes, 0 to 2.
    int mFontSizeIndex = 1;
    bool mColorAppearance = false;
    QLinearGradient mWhiteGradient;
};
