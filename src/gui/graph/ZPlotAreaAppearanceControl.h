#pragma once

#include <QColor>
#include <QFont>

// The appearance of a plot area: the font handed to its axes and render sets, whether the
// independent axis shows, and three colours kept for subclasses.
class ZPlotAreaAppearanceControl {
public:
    virtual ~ZPlotAreaAppearanceControl() = default;

    virtual void SetShowIndependentAxis(bool show) { mShowIndependentAxis = show; }
    virtual bool GetShowIndependentAxis() const { return mShowIndependentAxis; }
    virtual void SetBaseFont(const QFont &font) {
        mBaseFont = font;
        OnBaseFontChanged();
    }
    virtual void OnBaseFontChanged() {}
    QFont GetBaseFont() const { return mBaseFont; }

protected:
    QFont mBaseFont;
    bool mShowIndependentAxis = true;
    QColor mFirstColor = QColor(Qt::cyan);
    QColor mSecondColor = QColor(Qt::lightGray);
    QColor mThirdColor = QColor(Qt::black);
};
