/*
 * Edits a single number and shows a prompt in the same text item until one has been set. mPrompt
 * means that the prompt is still in force, not that its text is visible: gaining focus empties the
 * editor but leaves the flag set, so losing focus brings the prompt back. Only
 * SetPromptFlag(false) ends this cycle.
 */
#include "app/graphtools/SpecIndependentEdit.h"

#include "app/graphtools/SpecCoordinatesToolStrings.h"

#include "gui/foundation/IGUIAppearance.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegExp>
#include <QRegExpValidator>
#include <QTextDocument>

SpecIndependentEdit::SpecIndependentEdit(QGraphicsItem *parent, int pageType, bool useEditStack, bool unused)
    : ZTextItemWidget(parent, useEditStack, unused) {
    const QRegExp pattern(ValidatorPattern(ZNumberFormatter::GetDecimalPoint()), Qt::CaseSensitive, QRegExp::RegExp);
    mNumberValidator = new QRegExpValidator(pattern, this);
    SetValidator(mNumberValidator);
    // Any other page type leaves the prompt empty.
    if (pageType == 0 || pageType == 1)
        mPromptText = ZResourceManager::sInstance.LoadStringResource(SpecCoordinatesToolStrings::kEnterWavelengthPrompt);
    else if (pageType == 2 || pageType == 3)
        mPromptText = ZResourceManager::sInstance.LoadStringResource(SpecCoordinatesToolStrings::kInvalidValue);
    connect(this, &ZTextItemWidget::focused, this, &SpecIndependentEdit::SlotEditingFocused);
}

// With "." as the point, "520", "520.5" and ".5" match in full, while "520." still lacks its
// closing digit. An empty decimal point falls back to ".".
QString SpecIndependentEdit::ValidatorPattern(const QString &decimalPoint) {
    // A locale's point may be a character with a meaning in patterns ("." matches anything).
    return QStringLiteral("\\d*%1?\\d+").arg(QRegExp::escape(decimalPoint.isEmpty() ? QStringLiteral(".") : decimalPoint));
}

void SpecIndependentEdit::SlotEditingFocused(bool focused) {
    if (!mPrompt)
        return;
    if (focused)
        ClearPrompt();
    else
        ShowPrompt();
}

QFont SpecIndependentEdit::SizedFont(int size) const {
    QFont font = IGUIAppearance::Instance() ? IGUIAppearance::Instance()->GetBaseDisplayFont() : QFont();
    // pointSizeF() is -1 for a font measured in pixels, so the size is applied in the unit the
    // appearance font already uses.
    if (font.pointSizeF() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    return font;
}

QFont SpecIndependentEdit::PromptFont() const {
    // Ten points whatever the appearance font is measured in: ten pixels of a pixel-sized font are
    // too small to read on a screen of ordinary resolution.
    QFont font = IGUIAppearance::Instance() ? IGUIAppearance::Instance()->GetBaseDisplayFont() : QFont();
    font.setPointSize(kPromptPointSize);
    return font;
}

void SpecIndependentEdit::ShowPrompt() {
    setFont(PromptFont());
    setPlainText(mPromptText);
}

void SpecIndependentEdit::ClearPrompt() {
    setFont(SizedFont(24));
    setPlainText(QString());
}

QRectF SpecIndependentEdit::GetPromptRect() const {
    const QFontMetricsF metrics(PromptFont());
    // Laid out around an empty rectangle, so the size is what counts; the margin makes a text 100
    // wide report 104.
    return metrics.boundingRect(QRectF(), Qt::AlignHCenter | Qt::AlignVCenter, mPromptText).adjusted(-2, -2, 2, 2);
}

void SpecIndependentEdit::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
    painter->save();
    painter->setPen(Qt::black);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    // The white box goes first because the base class then draws the text over it.
    painter->drawRect(boundingRect());
    painter->restore();
    ZTextItemWidget::paint(painter, option, widget);
}
