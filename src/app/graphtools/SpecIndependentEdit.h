#pragma once

#include "gui/foundation/ZTextItemWidget.h"

#include <QRectF>
#include <QString>

// The single-line digits editor on the first line of a coordinates tool's read-out: a number
// validator (digits with at most one decimal point), and a small prompt while nothing was typed.
// Owned by its parent item (the read-out box); GUI thread.
class SpecIndependentEdit : public ZTextItemWidget {
    Q_OBJECT
public:
    SpecIndependentEdit(QGraphicsItem *parent, int pageType, bool useEditStack, bool unused);

    // The pattern of admitted texts for a decimal point, the point taken literally.
    static QString ValidatorPattern(const QString &decimalPoint);

    // The prompt's font: ten points of the appearance font.
    static constexpr int kPromptPointSize = 10;
    QFont PromptFont() const;

    void ShowPrompt();
    void ClearPrompt();
    QRectF GetPromptRect() const;
    bool IsPromptShown() const { return mPrompt; }
    void SetPromptFlag(bool prompt) { mPrompt = prompt; }
    QString GetPromptText() const { return mPromptText; }
    QRegExpValidator *GetNumberValidator() const { return mNumberValidator; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

public slots:
    void SlotEditingFocused(bool focused);

private:
    QFont SizedFont(int size) const;

    bool mPrompt = true;
    // Each editor keeps its own prompt: a tool on another page must not change it.
    QString mPromptText;
    QRegExpValidator *mNumberValidator = nullptr;  // child of the text item
};
