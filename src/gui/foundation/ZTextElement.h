#pragma once

#include <QColor>
#include <QGraphicsWidget>
#include <QTextOption>

class ZTextElement;

// Scales a text element's font so that its text fills the element's bounds, within 1 to 500 px.
class ZTextFontScalerFunctor {
public:
    explicit ZTextFontScalerFunctor(ZTextElement *element) : mElement(element) {}

    void operator()(const QString &text, int flags);

    int GetMinimumPixelSize() const { return mMinimumPixelSize; }
    int GetMaximumPixelSize() const { return mMaximumPixelSize; }

private:
    ZTextElement *mElement;  // the owner
    int mMinimumPixelSize = 1;
    int mMaximumPixelSize = 500;
};

// A light text label of the graphics scene: one text inside a margin, optionally framed,
// underlined or bold, sized by layouts, and able to fit its font to its bounds. Owned by its
// parent item; GUI thread.
class ZTextElement : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit ZTextElement(QGraphicsItem *parent = nullptr);
    ZTextElement(const QString &text, QGraphicsItem *parent = nullptr);

    QString GetText() const { return mText; }
    void setText(const QString &text);
    void SetFontPixelSize(int pixels);
    void SetTextFont(QFont &font);
    void SetShowBoldText(bool on);
    void SetShowUnderlinedText(bool on) { mShowUnderline = on; update(); }
    void SetShowFrame(bool on) { mShowFrame = on; update(); }
    void SetMargin(double margin) { mMargin = margin; updateGeometry(); }
    double GetMargin() const { return mMargin; }
    void SetAlignment(Qt::Alignment alignment) { mAlignment = alignment; update(); }
    Qt::Alignment GetAlignment() const { return mAlignment; }
    void SetColor(const QColor &color) { mColor = color; update(); }
    void SetTextOption(const QTextOption &option) { mTextOption = option; updateGeometry(); }
    void SetScaleFontToFitBounds(bool on) { mScaleFontToFit = on; }
    void ScaleFontToFitBounds();

    // The text's box in the element's font, with the margin around it.
    QRectF MeasureText(const QString &text) const;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    bool mScaleFontToFit = false;
    bool mShowFrame = false;
    bool mShowUnderline = false;
    bool mShowBold = false;
    double mMargin = 2.0;
    Qt::Alignment mAlignment = Qt::AlignCenter;
    QString mText;
    ZTextFontScalerFunctor mFontScaler{this};
    QColor mColor = Qt::black;
    QTextOption mTextOption;
};
