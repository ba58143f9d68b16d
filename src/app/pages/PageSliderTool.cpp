/*
 * Holds a slider, its number display and optional step buttons for tools that adjust one whole
 * number. SetValue, a moved slider and a step click all lead to the virtual SlotValueChanged,
 * where a derived tool passes the value on and the base shows it with its unit. Separate slots for
 * drags and slider actions mark the experiment modified, so loading a value does not. A derived
 * constructor calls CreateSlider first, then CreateStepButtons if it wants them, and
 * CreateNumberDisplay once everything its handler touches exists.
 */
#include "app/pages/PageSliderTool.h"

#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZNumberFormatter.h"

#include <QAbstractSlider>
#include <QBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

PageSliderTool::PageSliderTool(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
}

int PageSliderTool::GetValue() const {
    return mSlider ? mSlider->value() : 0;
}

void PageSliderTool::SetValue(int value) {
    if (!mSlider)
        return;
    // A document or a run may carry any number; the spectrometer must only see what the slider allows.
    value = std::clamp(value, mSlider->minimum(), mSlider->maximum());
    // setValue signals only a real change, so the direct call below makes sure the handler also
    // runs when the slider already stood there. On a change it runs twice with the same value,
    // which overrides must tolerate. On a slider from 1 to 1000, 5000 arrives as 1000.
    mSlider->setValue(value);
    SlotValueChanged(value);
}

void PageSliderTool::SetValueOrDefault(int value) {
    // -1 stands for "no value given", so it cannot be set as a number through here.
    if (value == -1)
        ResetToDefault();
    else
        SetValue(value);
}

void PageSliderTool::SlotValueChanged(int newValue) {
    ShowNumber(ZNumberFormatter::IntegerToString(newValue, false, false));
}

// sliderMoved comes only while the user drags, not from setValue.
void PageSliderTool::SlotSliderMoved(int) {
    PageToolServices::SetExperimentModified();
}

void PageSliderTool::SlotActionTriggered(int action) {
    // The range covers single steps, page steps and jumps to either end. SliderMove lies just
    // above it; drags are reported by SlotSliderMoved.
    if (action >= QAbstractSlider::SliderSingleStepAdd && action <= QAbstractSlider::SliderToMaximum)
        PageToolServices::SetExperimentModified();
}

void PageSliderTool::CreateSlider(int minimum, int maximum, int value, int pageStep) {
    mSlider = new QSlider(Qt::Horizontal, this);
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (appearance && appearance->IsHighResolution())
        mSlider->setObjectName(QStringLiteral("HighDPISlider"));
    // The range goes first, since a new slider ends at 99 and would cut a larger value. The
    // signals are connected last, so this first value does not reach a handler whose buttons and
    // display are still to be created.
    mSlider->setRange(minimum, maximum);
    mSlider->setValue(value);
    mSlider->setPageStep(pageStep);
    connect(mSlider, &QSlider::valueChanged, this, &PageSliderTool::SlotValueChanged);
    connect(mSlider, &QSlider::sliderMoved, this, &PageSliderTool::SlotSliderMoved);
    connect(mSlider, &QSlider::actionTriggered, this, &PageSliderTool::SlotActionTriggered);
}

// Needs the slider; without one the handler would start with 0.
void PageSliderTool::CreateNumberDisplay(QBoxLayout *layout) {
    mNumberDisplay = new QLabel(this);
    mNumberDisplay->setObjectName(QStringLiteral("SliderNumberDisplay"));
    mNumberDisplay->setObjectName(QStringLiteral("PageSliderToolLabel"));
    mNumberDisplay->setAlignment(Qt::AlignCenter);
    layout->addWidget(mNumberDisplay);
    // The first text comes from the tool's own handling, which also hands the initial position on.
    SlotValueChanged(GetValue());
}

void PageSliderTool::ShowNumber(const QString &number) {
    // Lets the handler run in a tool that has no display or has not created it yet.
    if (!mNumberDisplay)
        return;
    if (mUnit.isEmpty()) {
        mNumberDisplay->setText(number);
        return;
    }
    const QString format =
        PageToolServices::ValueUnitFormat(PageToolServices::LoadString(PageToolStrings::ValueUnitFormat), mUnit);
    mNumberDisplay->setText(format.arg(number).arg(mUnit));
}

QLabel *PageSliderTool::CreateCaption(const QString &text, QWidget *parent) {
    auto *caption = new QLabel(text, parent);
    caption->setObjectName(QStringLiteral("PageSliderToolLabel"));
    caption->setWordWrap(true);
    return caption;
}

PageEnhancedSliderTool::PageEnhancedSliderTool(QWidget *parent) : PageSliderTool(parent) {}

void PageEnhancedSliderTool::SlotDecrementClicked() {
    const int value = GetValue() - mSlider->singleStep();
    // SetValue would limit the value anyway; returning here also keeps the handler from sending an
    // unchanged value again. At 1 on a slider from 1 to 1000, a step of 1 gives 0 and nothing
    // happens.
    if (value < mSlider->minimum())
        return;
    SetValue(value);
}

void PageEnhancedSliderTool::SlotIncrementClicked() {
    const int value = GetValue() + mSlider->singleStep();
    // The same rule at the upper end: a step that would pass the maximum is dropped, not shortened
    // to reach it.
    if (value > mSlider->maximum())
        return;
    SetValue(value);
}

static ZToolButton *CreateStepButton(const QString &text, QWidget *parent) {
    auto *button = new ZToolButton(parent);
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    button->setObjectName(appearance && appearance->IsHighResolution() ? QStringLiteral("HighDPIIncDecToolButton")
                                                                        : QStringLiteral("IncDecToolButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(text);
    return button;
}

// Call after CreateSlider: the slider is placed between the two buttons here, and both click slots
// use it unchecked.
void PageEnhancedSliderTool::CreateStepButtons(QHBoxLayout *layout) {
    mDecrementButton = CreateStepButton(PageToolServices::LoadString(PageToolStrings::DecreaseButton), this);
    mIncrementButton = CreateStepButton(PageToolServices::LoadString(PageToolStrings::IncreaseButton), this);
    connect(mDecrementButton, &QToolButton::clicked, this, &PageEnhancedSliderTool::SlotDecrementClicked);
    connect(mIncrementButton, &QToolButton::clicked, this, &PageEnhancedSliderTool::SlotIncrementClicked);
    layout->addWidget(mDecrementButton);
    layout->addWidget(mSlider);
    layout->addWidget(mIncrementButton);
}
