#pragma once

#include <QBrush>
#include <QFont>
#include <QLinearGradient>
#include <QObject>
#include <QPen>

// The application's colours, pens, brushes, gradients, fonts and scale factors, as the GUI library
// asks for them. The application implements it exactly once; the object registers itself while it
// exists, so library code checks Instance() for null and then does without. GUI thread.
class IGUIAppearance : public QObject {
    Q_OBJECT
public:
    IGUIAppearance();
    ~IGUIAppearance() override;

    static IGUIAppearance *Instance();

    virtual QBrush GetBackgroundBrush() = 0;
    virtual QPen GetDarkGreyPen() = 0;
    virtual QPen GetBluePen() = 0;
    virtual QBrush GetLightBlueBrush() = 0;
    virtual QBrush GetMidBlueBrush() = 0;
    virtual QPen GetTableBorderPen() = 0;
    virtual QPen GetTableHeaderPen() = 0;
    virtual QBrush GetTableHeaderBrush() = 0;
    virtual QPen GetMutedRedPen() = 0;
    virtual QFont GetLargeFont() = 0;
    virtual QFont GetMediumFont() = 0;
    virtual QFont GetSmallFont() = 0;
    virtual QPen GetSelectorPen() = 0;
    // Drop feedback of tables: the outline of a drop target, and the insertion marker's pen and fill.
    virtual QPen GetDropTargetPen() = 0;
    virtual QPen GetInsertionMarkerPen() = 0;
    virtual QBrush GetInsertionMarkerBrush() = 0;
    virtual QFont GetTableFont() = 0;
    virtual QLinearGradient GetSelectorGradient() = 0;
    virtual QLinearGradient GetSelectorSecondGradient() = 0;
    virtual QLinearGradient GetSelectorThirdGradient() = 0;
    virtual QFont GetBaseDisplayFont() = 0;
    virtual QFont GetSecondDisplayFont() = 0;
    virtual QFont GetThirdDisplayFont() = 0;
    virtual QFont GetFourthDisplayFont() = 0;
    virtual QFont GetFifthDisplayFont() = 0;
    // Emits UpdateFontAppearance() and then UpdateLegacyFonts(useLegacy, secondFlag).
    virtual void UseLegacyFonts(bool useLegacy, bool secondFlag) = 0;
    virtual bool IsUsingLegacyFonts() = 0;
    // Chooses the row of font pixel sizes; leaves legacy fonts; emits UpdateFontAppearance().
    virtual void SetFontSizeIndex(int index) = 0;
    virtual int GetFontSizeIndex() = 0;
    virtual bool IsHighResolution() = 0;
    // Factor for the font sizes of QML dialogs.
    virtual double GetFontScaleFactor() = 0;
    // 1 normally, larger on high-resolution screens.
    virtual int GetScaleFactor() = 0;
    // The plain scheme used while a page is photographed; emits UpdateColorAppearance only on a
    // change.
    virtual void SetColorAppearance(bool plain) = 0;

signals:
    void UpdateColorAppearance(bool plain);
    void UpdateFontAppearance();
    void UpdateLegacyFonts(bool useLegacy, bool secondFlag);

private:
    static IGUIAppearance *sAppearance;
};
