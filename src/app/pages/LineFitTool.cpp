/*
 * Lets the user see or type a line's slope and intercept and reports them by signal. Values enter
 * through ShowSolutionRun or ResetValues, which also remember the field texts as the fallback for
 * a refused entry. Typing only announces that something was edited; Enter or a loss of focus
 * checks both fields, puts the remembered text back where one is refused, and then emits the
 * numbers. The remembered texts must therefore be renewed whenever the program fills the fields,
 * or a refusal would bring back the values of an earlier run.
 */
#include "app/pages/LineFitTool.h"

#include "app/controller/ISpectrometerController.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"
#include "app/pages/SpectrometerTypes.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>

namespace {
constexpr unsigned STR_NUMBER_FIELD_NOT_A_NUMBER_FORMAT = 11285;
constexpr unsigned STR_NUMBER_FIELD_ZERO_SLOPE_FORMAT = 11290;
// The panel's width for a field showing a short value.
constexpr int kNarrowestField = 64;
}  // namespace

static QLabel *CreateLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

LineFitTool::LineFitTool(int measurementKind, QWidget *parent) : QFrame(parent), mMeasurementKind(measurementKind) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    mTitle = CreateLabel(QStringLiteral("PageSliderToolLabel"), this);
    mSlopeLabel = CreateLabel(QStringLiteral("PageSliderToolLabel"), this);
    mSlopeLabel->setWordWrap(!QGuiApplication::isRightToLeft());
    mSlopeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mSlopeEdit = new FocusNumberEdit(ZNumberEdit::FloatingPoint, 1.0, this);
    mInterceptLabel = CreateLabel(QStringLiteral("PageSliderToolLabel"), this);
    mInterceptLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mInterceptEdit = new FocusNumberEdit(ZNumberEdit::FloatingPoint, 0.0, this);
    for (FocusNumberEdit *edit : {mSlopeEdit, mInterceptEdit}) {
        edit->setObjectName(QStringLiteral("PageToolNumberEdit"));
        // textChanged also fires when the program sets the text, so the width follows loaded
        // values as well as typed ones.
        connect(edit, &QLineEdit::textChanged, this, [edit] { FitToText(edit); });
        // The field refused the input itself and still holds its old text, so that text is given
        // as the kept one and nothing has to be restored.
        connect(edit, &ZNumberEdit::InputRefused, this,
                [this, edit](const QString &wouldBe) {
                    ShowRefusal(STR_NUMBER_FIELD_NOT_A_NUMBER_FORMAT, wouldBe, edit->text());
                });
        // textEdited comes from the user's typing only, unlike textChanged, so putting a kept text
        // back with setText neither marks the experiment modified nor hides the refusal just
        // shown.
        connect(edit, &QLineEdit::textEdited, this, &LineFitTool::SlotTextEdited);
        connect(edit, &ZLineEdit::EnterPressed, this, &LineFitTool::SlotTextEntered);
        connect(edit, &FocusNumberEdit::SignalLostFocus, this, &LineFitTool::SlotLostFocus);
    }
    mAnalysedLabel = CreateLabel(QStringLiteral("PageSliderToolLabel"), this);
    mAnalysedLabel->hide();
    mHintLabel = CreateLabel(QStringLiteral("PageSliderToolHintLabel"), this);
    mRefusalLabel = CreateLabel(QStringLiteral("PageToolRefusalLabel"), this);
    mRefusalLabel->hide();
    UpdateLanguage();
    RememberValues();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mTitle);
    auto *slopeRow = new QHBoxLayout;
    slopeRow->addStretch();
    slopeRow->addWidget(mSlopeLabel);
    slopeRow->addWidget(mSlopeEdit);
    layout->addLayout(slopeRow);
    auto *interceptRow = new QHBoxLayout;
    interceptRow->addStretch();
    interceptRow->addWidget(mInterceptLabel);
    interceptRow->addWidget(mInterceptEdit);
    layout->addLayout(interceptRow);
    layout->addWidget(mRefusalLabel);
    layout->addWidget(mAnalysedLabel);
    layout->addWidget(mHintLabel);
}

// Empty for a measurement kind other than the three handled here; the title label then stays
// blank.
QString LineFitTool::TitleText() const {
    QString quantity;
    switch (mMeasurementKind) {
    case SpectrometerTypes::TimeFluorescence500Measurement:
        quantity = PageToolServices::LoadLocalizedString(PageToolStrings::FluorescenceGreenAxisName);
        break;
    case SpectrometerTypes::TimeFluorescence405Measurement:
        quantity = PageToolServices::LoadLocalizedString(PageToolStrings::FluorescenceVioletAxisName);
        break;
    case SpectrometerTypes::TimeAbsorbanceMeasurement:
        quantity = PageToolServices::LoadString(PageToolStrings::AbsorbanceDisplayName);
        break;
    default:
        return QString();
    }
    return PageToolServices::LoadString(PageToolStrings::SlopeInterceptTitleFormat)
        .arg(quantity)
        .arg(PageToolServices::LoadString(PageToolStrings::ConcentrationLongName));
}

void LineFitTool::UpdateLanguage() {
    mTitle->setText(TitleText());
    mSlopeLabel->setText(PageToolServices::LoadString(PageToolStrings::SlopeLabel));
    mInterceptLabel->setText(PageToolServices::LoadString(PageToolStrings::InterceptLabel));
    mAnalysedLabel->setText(PageToolServices::LoadString(PageToolStrings::ConcentrationAnalyzedLabel));
    mHintLabel->setText(PageToolServices::LoadString(PageToolStrings::DefaultSlopeInterceptHint));
}

// Fills the fields from the run and decides whether they can be typed in. Without a controller
// everything stays as it was. A run the controller has no line for gets 1 and 0 and is editable,
// as is one whose source is not 0.
void LineFitTool::ShowSolutionRun(ZData::ZRunNumber run) {
    ISpectrometerController *controller = PageToolServices::Controller();
    if (!controller)
        return;
    double slope = 1.0, intercept = 0.0;
    int source = -1;
    bool editable = true;
    if (controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source)) {
        mSlopeEdit->SetDoubleValue(slope);
        mInterceptEdit->SetDoubleValue(intercept);
        // Source 0: the line comes from the Concentration page's fit.
        editable = source != 0;
    } else {
        mSlopeEdit->SetDoubleValue(1.0);
        mInterceptEdit->SetDoubleValue(0.0);
    }
    // Exactly one of the two labels is left unhidden: the analyzed label for a line from the fit,
    // the hint for one that can be typed.
    mAnalysedLabel->setHidden(editable);
    mHintLabel->setHidden(!editable);
    mSlopeEdit->setEnabled(editable);
    mInterceptEdit->setEnabled(editable);
    // A value longer than its field then shows its leading digits instead of its end.
    mSlopeEdit->setCursorPosition(0);
    mInterceptEdit->setCursorPosition(0);
    // A refusal still on show speaks of the run displayed before.
    mRefusalLabel->hide();
    RememberValues();
}

void LineFitTool::ResetValues() {
    mAnalysedLabel->hide();
    mSlopeEdit->SetDoubleValue(1.0);
    mInterceptEdit->SetDoubleValue(0.0);
    mRefusalLabel->hide();
    // From here on a refused text gives way to 1 and 0, not to a value from before the reset.
    RememberValues();
}

// Keeps the texts, not the numbers, so that a restored field looks exactly as it did. It takes
// them unchecked, so call it only when both fields hold values worth returning to.
void LineFitTool::RememberValues() {
    mSlopeText = mSlopeEdit->text();
    mInterceptText = mInterceptEdit->text();
}

bool LineFitTool::HasCompleteValues() const {
    // The texts are tested first because an unfinished one such as "1e" still reads as some
    // number; the slope counts only once its text is complete.
    return mSlopeEdit->IsTextComplete() && mInterceptEdit->IsTextComplete() && GetSlope() != 0.0;
}

void LineFitTool::ShowRefusal(unsigned format, const QString &typed, const QString &kept) {
    // Both texts go into a single arg call, so a "%2" inside the typed text is shown as typed and
    // not replaced by the kept value.
    mRefusalLabel->setText(PageToolServices::LoadString(format).arg(typed, kept));
    mRefusalLabel->show();
}

void LineFitTool::FitToText(FocusNumberEdit *edit) {
    // Applies the style sheet's font first; before that the text could be measured in a different
    // font from the one it is drawn in.
    edit->ensurePolished();
    const QMargins margins = edit->textMargins();
    // The frame and the line edit's own inner margin on each side, and room for the caret.
    const int width = edit->fontMetrics().horizontalAdvance(edit->text()) + margins.left() + margins.right() + 16;
    // With no margins, a text 40 pixels wide needs 56 and gets 64, while one of 70 gets 86. The
    // minimum is set anew for each text, so it also shrinks again after a long one.
    edit->setMinimumWidth(std::max(kNarrowestField, width));
}

double LineFitTool::GetSlope() const {
    return mSlopeEdit->GetDoubleValue();
}

double LineFitTool::GetIntercept() const {
    return mInterceptEdit->GetDoubleValue();
}

void LineFitTool::MarkValuesStored() {
    // Without this, a text refused later would bring back the values from before the store.
    RememberValues();
    mSlopeEdit->setModified(false);
    mInterceptEdit->setModified(false);
}

void LineFitTool::SlotTextEdited(const QString &) {
    // A reason given for an earlier text no longer speaks of what the field holds.
    mRefusalLabel->hide();
    PageToolServices::SetExperimentModified();
    // Carries no numbers, since the text may be unfinished at this point; they follow with
    // SignalSlopeInterceptChanged.
    emit SignalSlopeInterceptEdited();
}

void LineFitTool::SlotTextEntered() {
    // A text still being typed ("1e", "-", nothing) read as some number and was stored as one:
    // it is refused, said so, and the value it would have replaced stays. So is a slope of 0,
    // which the concentration would divide by.
    bool refused = false;
    // Each field is paired with its own remembered text. Both are checked even if the slope is
    // refused; there is one label, so when both fail the intercept's reason is the one that stays.
    for (auto [edit, kept] : {std::pair<FocusNumberEdit *, QString *>{mSlopeEdit, &mSlopeText},
                              std::pair<FocusNumberEdit *, QString *>{mInterceptEdit, &mInterceptText}}) {
        unsigned reason = 0;
        if (!edit->IsTextComplete())
            reason = STR_NUMBER_FIELD_NOT_A_NUMBER_FORMAT;
        else if (edit == mSlopeEdit && GetSlope() == 0.0)
            reason = STR_NUMBER_FIELD_ZERO_SLOPE_FORMAT;
        if (reason == 0)
            continue;
        // Must come before setText, which overwrites the typed text the message quotes. With "2"
        // kept, typing "1e" as the slope shows the reason, puts "2" back and lets the signal below
        // carry 2.
        ShowRefusal(reason, edit->text(), *kept);
        edit->setText(*kept);
        refused = true;
    }
    if (!refused)
        mRefusalLabel->hide();
    PageToolServices::SetExperimentModified();
    // Sent after a refusal too, by then with the restored value. The zero test applies to the
    // slope alone, so an intercept of 0 goes through.
    emit SignalSlopeInterceptChanged(GetSlope(), GetIntercept());
    MarkValuesStored();
}

// Leaving a field commits like Enter, with the same checks on both fields.
void LineFitTool::SlotLostFocus() {
    SlotTextEntered();
}
