/*
 * Draws one text in the scene and can choose the font size at which that text fills the element.
 * Changes to the text, the margin or the font size call updateGeometry, so the surrounding layout
 * asks sizeHint again. A resize of a visible element, or a direct call to ScaleFontToFitBounds,
 * runs the functor, which measures the text, estimates a size and sets the corrected font on the
 * element. Fitting and painting must inset the text by the same margin, or fitted text would no
 * longer match the area it is drawn in.
 */
#include "gui/foundation/ZTextElement.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"
#include "gui/foundation/QFontHelper.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

void ZTextFontScalerFunctor::operator()(const QString &text, int flags) {
    if (text.isEmpty())
        return;
    // The text is painted inside the margin, so that is the room it must fit: fitted to the whole
    // element it would run into the margin and be cut where the element's bounds end.
    const double margin = mElement->GetMargin();
    const QRectF box(margin, margin, std::max(0.0, mElement->size().width() - 2 * margin),
                     std::max(0.0, mElement->size().height() - 2 * margin));
    QFont font = mElement->font();
    const QRectF measured = QFontHelper::MeasureTextContentBounds(font, text, 0, text.size(), flags, box);
    if (measured.width() <= 0 || measured.height() <= 0)
        return;  // nothing visible to fit
    // The tighter direction decides. A box of 196 by 46 and text of 98 by 20 give ratios 2.0 and
    // 2.3, so a 12 px font is tried at 24 px.
    const float scale = static_cast<float>(
        std::min(box.width() / measured.width(), box.height() / measured.height()));
    // A ratio within 0.4 percent of 1 keeps the present font and saves the search below.
    if (scale > 0.996f && scale < 1.004f)
        return;
    // pixelSize() is -1 for a font set in points; the height of its line then serves as the
    // starting size.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height();
    int size = static_cast<int>(std::clamp<double>(scale * pixelSize, mMinimumPixelSize, mMaximumPixelSize));
    // Each trial leaves the captured font at the tried size, whether it fits or not.
    const auto fits = [&](int pixels) {
        font.setPixelSize(pixels);
        return box.contains(QFontHelper::MeasureTextContentBounds(font, text, 0, text.size(), flags, box));
    };
    // Text does not grow exactly in proportion to its font size, so the estimate is only a start.
    // From a fitting size the search goes up until the next one fails; at the upper limit the
    // clamp returns the same size and ends it.
    if (fits(size)) {
        while (true) {
            const int next = std::clamp(size + 1, mMinimumPixelSize, mMaximumPixelSize);
            if (next == size || !fits(next))
                break;
            size = next;
        }
    } else {
        // Shrink to the first size at which the text fits (or the smallest allowed).
        while (true) {
            const int next = std::clamp(size - 1, mMinimumPixelSize, mMaximumPixelSize);
            if (next == size)
                break;
            size = next;
            if (fits(size))
                break;
        }
    }
    // The last trial may have been one pixel too large, so the chosen size is set again before the
    // font is handed over.
    font.setPixelSize(size);
    mElement->setFont(font);
}

ZTextElement::ZTextElement(QGraphicsItem *parent)
    : ZTextElement(QString(), parent) {}

ZTextElement::ZTextElement(const QString &text, QGraphicsItem *parent)
    : QGraphicsWidget(parent)
    , mText(text) {
    mTextOption.setAlignment(mAlignment);
    mTextOption.setWrapMode(QTextOption::NoWrap);
    SetFontPixelSize(12);
    updateGeometry();
}

// When the mark is added it becomes part of the stored text, so GetText returns it too. The font
// is not refitted here; unless a resize follows, the caller has to run ScaleFontToFitBounds.
void ZTextElement::setText(const QString &text) {
    mText = text;
    const ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // A negative number in the language's own digits reads right to left: mark it so that the
    // minus stays in front.
    if (!locale.GetApplicationUsesEuropeanNumerals() && mText.size() >= 2 && mText.at(0) == QLatin1Char('-') &&
        locale.GetApplicationNonEuropeanNumerals().contains(mText.at(1)))
        mText.prepend(QStringHelper::mRightToLeftMarker);
    updateGeometry();
    update();
}

void ZTextElement::SetFontPixelSize(int pixels) {
    QFont f = font();
    f.setPixelSize(pixels);
    setFont(f);
    updateGeometry();
}

void ZTextElement::SetTextFont(QFont &font) {
    setFont(font);
    updateGeometry();
}

void ZTextElement::SetShowBoldText(bool on) {
    mShowBold = on;
    QFont f = font();
    f.setWeight(on ? QFont::Bold : QFont::Normal);
    setFont(f);
}

void ZTextElement::ScaleFontToFitBounds() {
    if (mScaleFontToFit && !mText.isEmpty())
        mFontScaler(mText, static_cast<int>(mAlignment));
}

void ZTextElement::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // A hidden element is not fitted. After it is shown, the fit comes with the next resize or an
    // explicit ScaleFontToFitBounds.
    if (mScaleFontToFit && isVisible())
        ScaleFontToFitBounds();
}

// Moves the text's box out by the margin and widens it by twice that. With a margin of 2, a box at
// (50, 10) of 40 by 15 becomes one at (48, 8) of 44 by 19.
QRectF ZTextElement::MeasureText(const QString &text) const {
    const QRectF box(QPointF(0, 0), size());
    return QFontMetricsF(font())
        .boundingRect(box, static_cast<int>(mAlignment), text)
        .translated(-mMargin, -mMargin)
        .adjusted(0, 0, 2 * mMargin, 2 * mMargin);
}

QSizeF ZTextElement::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const {
    Q_UNUSED(constraint)
    switch (which) {
    case Qt::PreferredSize: {
        int flags = static_cast<int>(mAlignment);
        // The font metrics know nothing of the text option, so its wrap mode is passed on as a
        // flag.
        if (mTextOption.wrapMode() != QTextOption::NoWrap)
            flags |= Qt::TextWordWrap;
        const QRectF text = QFontMetricsF(font()).boundingRect(QRectF(), flags, mText);
        return QSizeF(text.width() + 2 * mMargin, text.height());
    }
    case Qt::MaximumSize:
        return QSizeF(16777215, 16777215);
    default:
        return QSizeF(0, 0);
    }
}

void ZTextElement::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(mColor);
    painter->setFont(font());
    const QRectF box(QPointF(0, 0), size());
    if (mShowFrame)
        painter->drawRect(box);
    // The margin on every side, as the size hint counts it.
    const QRectF textRect(mMargin, mMargin, box.width() - 2 * mMargin, box.height() - 2 * mMargin);
    QTextOption textOption = mTextOption;
    // The element's own alignment wins over any alignment in an option given to SetTextOption.
    textOption.setAlignment(mAlignment);
    painter->drawText(textRect, mText, textOption);
    if (mShowUnderline) {
        // The line follows the measured text and not the element's width, two units below the
        // text: a bottom edge at 30 puts it at 32.
        const QRectF text = QFontMetricsF(font()).boundingRect(box, static_cast<int>(mAlignment), mText);
        const double y = text.bottom() + 2;
        painter->drawLine(QPointF(text.left(), y), QPointF(text.right(), y));
    }
    painter->restore();
}
