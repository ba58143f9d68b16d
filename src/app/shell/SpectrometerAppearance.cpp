/*
 * Supplies the fonts, pens, brushes and gradients used for drawing, in a coloured look or a plain
 * black and white one. The constructor builds the tools and picks font row 1; after that the
 * getters return copies, choosing by mColorAppearance at the moment of the call. Code that keeps a
 * copy therefore has to fetch it again when an Update signal arrives. Fonts follow either the
 * pixel size tables, through mFontSizeIndex, or the legacy factor, and the setters change state
 * before they emit, so a slot reads the new values.
 */
#include "app/shell/SpectrometerAppearance.h"

#include "base/locale/ZLocaleSettings.h"

#include <QApplication>
#include <QDebug>

namespace {

// Pixel sizes by font-size index 0, 1, 2.
constexpr int BaseSizes[3] = {10, 14, 18};  // also the second display font's row
// Rows 1 and 2 are equal here, so going from index 1 to 2 enlarges the other table fonts but not
// this one.
constexpr int ThirdSizes[3] = {16, 20, 20};
constexpr int FourthSizes[3] = {14, 16, 18};
constexpr int FifthSizes[3] = {12, 14, 16};

// Whole-pixel glyph metrics (0x400): Qt keeps the value but marks its name deprecated.
constexpr QFont::StyleStrategy ForceIntegerMetrics = QFont::StyleStrategy(0x0400);

// Takes over only the family of the application font, so the QApplication must exist first. A
// pointSize of zero or less keeps the default size, as Qt rejects such sizes.
QFont ApplicationFont(double pointSize = -1) {
    QFont font;
    font.setFamily(QApplication::font().family());
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

// A cosmetic pen keeps its width in device pixels under any painter transform; a non-cosmetic one
// is scaled with the drawing.
QPen Pen(QColor colour, int width, bool cosmetic, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style);
    pen.setCosmetic(cosmetic);
    return pen;
}

}  // namespace

SpectrometerAppearance::SpectrometerAppearance()
    : mBaseDisplayFont(ApplicationFont()),
      mSecondDisplayFont(ApplicationFont()),
      mThirdDisplayFont(ApplicationFont()),
      mFourthDisplayFont(ApplicationFont()),
      mFifthDisplayFont(ApplicationFont()),
      mBackgroundBrush(QColor(QStringLiteral("#E6E7E8"))),
      mBluePen(QColor(42, 85, 255)),
      mLightBlueBrush(QColor(226, 232, 254)),
      mMidBlueBrush(QColor(188, 202, 255)),
      mDarkGreyPen(Pen(QColor(25, 25, 25), 2, true)),
      mMutedRedPen(Pen(QColor(190, 90, 90), 1, false)),
      mMediumFont(ApplicationFont(12)),
      mLargeFont(ApplicationFont(14)),
      mSmallFont(ApplicationFont(8)),
      mRedDashPen(Pen(QColor(255, 0, 0), 2, true, Qt::DashLine)),
      mRedPen(Pen(QColor(255, 0, 0), 1, true)),
      mRedBrush(QColor(255, 0, 0)),
      mSelectorPen(Pen(QColor(67, 127, 192), 1, true)) {
    // Both stops carry the same colour, so these gradients paint an even fill while still fitting
    // callers that expect a gradient.
    mFirstGradient.setColorAt(0, Qt::transparent);
    mFirstGradient.setColorAt(1, Qt::transparent);
    mSecondGradient = mFirstGradient;
    mWhiteGradient.setColorAt(0, Qt::white);
    mWhiteGradient.setColorAt(1, Qt::white);
    // Sets the integer-metrics strategy on all five fonts; SetFontSizeIndex then fixes the sizes,
    // for example 14 pixels for the base font and 20 for the third.
    UseLegacyFonts(false, false);
    SetFontSizeIndex(1);
}

SpectrometerAppearance::~SpectrometerAppearance() = default;

// True in mColorAppearance means the plain look, here a white background.
QBrush SpectrometerAppearance::GetBackgroundBrush() {
    return mColorAppearance ? QBrush(Qt::white) : mBackgroundBrush;
}

QPen SpectrometerAppearance::GetSelectorPen() {
    return mColorAppearance ? QPen(Qt::black) : mSelectorPen;
}

QPen SpectrometerAppearance::GetDropTargetPen() {
    return mColorAppearance ? QPen(Qt::black, 2) : QPen(QColor(67, 127, 192), 2);
}

QPen SpectrometerAppearance::GetInsertionMarkerPen() {
    return mColorAppearance ? QPen(Qt::black) : QPen(QColor(32, 64, 128));
}

QBrush SpectrometerAppearance::GetInsertionMarkerBrush() {
    return mColorAppearance ? QBrush(Qt::black) : QBrush(QColor(67, 127, 192));
}

QFont SpectrometerAppearance::GetTableFont() {
    return mBaseDisplayFont;
}

QLinearGradient SpectrometerAppearance::GetSelectorGradient() {
    return mColorAppearance ? mWhiteGradient : mFirstGradient;
}

QLinearGradient SpectrometerAppearance::GetSelectorSecondGradient() {
    return mColorAppearance ? mWhiteGradient : mSecondGradient;
}

QLinearGradient SpectrometerAppearance::GetSelectorThirdGradient() {
    return GetSelectorSecondGradient();
}

// Leaves out the second display font, which each caller sizes itself. The index is not checked
// here and must be 0 to 2.
void SpectrometerAppearance::ApplyPixelSizes() {
    const int i = mFontSizeIndex;
    mBaseDisplayFont.setPixelSize(BaseSizes[i]);
    mThirdDisplayFont.setPixelSize(ThirdSizes[i]);
    mFourthDisplayFont.setPixelSize(FourthSizes[i]);
    mFifthDisplayFont.setPixelSize(FifthSizes[i]);
}

void SpectrometerAppearance::UseLegacyFonts(bool legacy, bool notify) {
    mLegacyFonts = legacy;
    if (legacy) {
        // In Qt a point size replaces a pixel size and the reverse, so the size unit not in use
        // reads -1 in the log line below.
        for (QFont *font : {&mBaseDisplayFont, &mThirdDisplayFont, &mFourthDisplayFont})
            font->setPointSizeF(LegacyFontFactor * 8);
        mFifthDisplayFont.setPixelSize(int(8 * LegacyFontFactor));
    } else {
        for (QFont *font : {&mBaseDisplayFont, &mSecondDisplayFont, &mThirdDisplayFont, &mFourthDisplayFont, &mFifthDisplayFont})
            font->setStyleStrategy(ForceIntegerMetrics);
        ApplyPixelSizes();
        // Here the second font shares the base row in pixels, whereas SetFontSizeIndex gives it 12
        // points.
        mSecondDisplayFont.setPixelSize(BaseSizes[mFontSizeIndex]);
    }
    emit UpdateFontAppearance();
    emit UpdateLegacyFonts(legacy, notify);
    qDebug() << "Inside SpectrometerAppearance::UseLegacyFonts() where mBaseDisplayFont's pt size"
             << mBaseDisplayFont.pointSize() << ", pt size F is " << mBaseDisplayFont.pointSizeF()
             << ", and pixel size is " << mBaseDisplayFont.pixelSize();
}

void SpectrometerAppearance::SetFontSizeIndex(int index) {
    // An index outside the tables is logged and changes nothing, which keeps the array reads in
    // ApplyPixelSizes in range.
    if (index < 0 || index > 2) {
        qWarning() << "SpectrometerAppearance::SetFontSizeIndex: no row" << index;
        return;
    }
    mFontSizeIndex = index;
    ApplyPixelSizes();
    mSecondDisplayFont.setPointSize(12);
    // Choosing a row ends legacy mode, since the table sizes have just replaced the legacy ones.
    mLegacyFonts = false;
    emit UpdateFontAppearance();
}

bool SpectrometerAppearance::IsHighResolution() {
    return GetScaleFactor() > 1;
}

double SpectrometerAppearance::GetFontScaleFactor() {
    if (IsHighResolution())
        return 1.33;
    // Only the first two letters count, so any abbreviation beginning "ch" gives 1.5.
    const QString language = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageAbbreviation().left(2);
    if (language == QLatin1String("ar"))
        return 1.333;
    if (language == QLatin1String("ch") || language == QLatin1String("th") || language == QLatin1String("jp"))
        return 1.5;
    return 1.33;
}

int SpectrometerAppearance::GetScaleFactor() {
    // The user-interface scale stays 1: high-resolution screens are scaled by Qt itself.
    return 1;
}

void SpectrometerAppearance::SetColorAppearance(bool plain) {
    // Setting the current value again emits nothing, which spares listeners a needless redraw.
    if (plain == mColorAppearance)
        return;
    mColorAppearance = plain;
    emit UpdateColorAppearance(plain);
}
