/*
 * Lets the user set the active sensor's sampling rate with step buttons or from a menu of its
 * valid rates. Both ways end in SetRate, which brings mRate, the sensor, the experiment's common
 * rate and the button text into line. ApplyToSettings writes mRate out to the settings, and
 * TakeSettingsRate reads the common rate back in. While the tool is visible and has no sensor, a
 * timer keeps looking for one; UpdateButtons starts and stops it along with enabling the buttons.
 */
#include "app/pages/SampleRateTool.h"

#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"

#include "experimentcontrol/IExperimentSettings.h"
#include "experimentcontrol/ISensorSettings.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "data/core/ZDataDefs.h"

#include "base/locale/ZNumberFormatter.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

#include <cmath>

// NaN for a rate without a real number.
static double NumberOf(const SamplingRate &rate) {
    // An empty rate is caught before the conversion; callers recognise it with isnan or isfinite.
    return rate.IsEmpty() ? std::nan("") : ZData::RealNumber(rate);
}

static bool IsHighResolution() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    // Without an appearance object the screen counts as normal resolution.
    return appearance && appearance->IsHighResolution();
}

static ZToolButton *CreateStepButton(QWidget *parent) {
    auto *button = new ZToolButton(parent);
    button->setObjectName(IsHighResolution() ? QStringLiteral("HighDPIIncDecToolButton") : QStringLiteral("IncDecToolButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

SampleRateTool::SampleRateTool(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto *layout = new QVBoxLayout(this);
    mCaption = new QLabel(this);
    mCaption->setObjectName(QStringLiteral("PageSliderToolLabel"));
    mCaption->setWordWrap(true);
    layout->addWidget(mCaption);
    auto *row = new QHBoxLayout;
    layout->addLayout(row);

    mMenu = new ZMenu;
    connect(mMenu, &QMenu::aboutToShow, this, &SampleRateTool::SlotAboutToShowMenu);
    connect(mMenu, &QMenu::triggered, this, &SampleRateTool::SlotMenuTriggered);

    mDecrementButton = CreateStepButton(this);
    connect(mDecrementButton, &QToolButton::clicked, this, &SampleRateTool::SlotDecrementClicked);

    mRateButton = new ZToolButton(this);
    mRateButton->setObjectName(IsHighResolution() ? QStringLiteral("HighDPIChooseItemToolButton")
                                                  : QStringLiteral("ChooseItemToolButton"));
    mRateButton->setAutoRaise(true);
    // A press opens the menu at once instead of clicking the button, so the choice arrives through
    // the menu's triggered signal.
    mRateButton->setPopupMode(QToolButton::InstantPopup);
    mRateButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mRateButton->setCheckable(true);
    mRateButton->setMenu(mMenu);
    mRateButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mRateButton->setMinimumSize(0, 0);
    mRateButton->setText(FormatRate(mRate));

    mIncrementButton = CreateStepButton(this);
    connect(mIncrementButton, &QToolButton::clicked, this, &SampleRateTool::SlotIncrementClicked);

    row->addWidget(mDecrementButton);
    row->addWidget(mRateButton);
    row->addWidget(mIncrementButton);

    // Created but not started: UpdateButtons starts it once the tool is visible and lacks a
    // sensor. It then looks every 500 ms.
    mSensorCheck = new QTimer(this);
    mSensorCheck->setInterval(500);
    connect(mSensorCheck, &QTimer::timeout, this, &SampleRateTool::RefreshButtons);
    // These two come last because they use the buttons, the caption and the timer created above.
    UpdateLanguage();
    RefreshButtons();
}

SampleRateTool::~SampleRateTool() {
    // The menu has no parent, and QToolButton::setMenu does not take ownership, so it is deleted
    // here.
    delete mMenu;
}

void SampleRateTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::SampleRateLabel));
    mRateButton->setToolTip(PageToolServices::LoadString(PageToolStrings::SampleRateTooltip));
    mDecrementButton->setText(PageToolServices::LoadString(PageToolStrings::DecreaseButton));
    mDecrementButton->setToolTip(PageToolServices::LoadString(PageToolStrings::DecreaseRateTooltip));
    mIncrementButton->setText(PageToolServices::LoadString(PageToolStrings::IncreaseButton));
    mIncrementButton->setToolTip(PageToolServices::LoadString(PageToolStrings::IncreaseRateTooltip));
}

QString SampleRateTool::FormatRate(const SamplingRate &rate) {
    using namespace ZData::UnitType;
    // The copy is first converted to seconds per sample to pick a readable unit, then to that
    // unit. 0.5 s is shown as 2 in hertz, 2.5 s stays in seconds, 90 s becomes 1.5 minutes and
    // 7200 s becomes 2 hours.
    SamplingRate converted(rate);
    converted.ConvertTo(Seconds);
    const double seconds = NumberOf(converted);
    Enum unit = Days;
    // Exactly 1 s counts as hertz and exactly 60 s as minutes. Comparisons with NaN are false, so
    // a rate without a number falls through to days.
    if (seconds <= 1)
        unit = Hertz;
    else if (seconds < 60)
        unit = Seconds;
    else if (seconds < 3600)
        unit = Minutes;
    else if (seconds < 86400)
        unit = Hours;
    converted.ConvertTo(unit);
    const QString number = ZNumberFormatter().FormatString(NumberOf(converted));
    const QString unitName = PageToolServices::UnitName(unit);
    return PageToolServices::LoadString(PageToolStrings::SampleRateFormat).arg(number).arg(unitName);
}

ExperimentControls::ISensorSettings *SampleRateTool::GetActiveSensorSettings() {
    return PageToolServices::ActiveSensorSettings();
}

void SampleRateTool::SetRate(ExperimentControls::ISensorSettings *sensor, const SamplingRate &rate, const QString &text) {
    // The sensor must not be null; Step and SlotMenuTriggered check it before calling. The buttons
    // are updated after the sensor has its new rate, because they ask it whether a further step is
    // possible.
    mRate = rate;
    sensor->SetSamplingRate(rate, false);
    if (ExperimentControls::IExperimentSettings *settings = PageToolServices::TimeSettings())
        settings->SetCommonSamplingRate(rate);
    UpdateButtons(sensor);
    mRateButton->setText(text);
    PageToolServices::SetExperimentModified();
}

void SampleRateTool::UpdateButtons(ExperimentControls::ISensorSettings *sensor) {
    mDecrementButton->setEnabled(sensor && sensor->CanDecreaseSamplingRate());
    mIncrementButton->setEnabled(sensor && sensor->CanIncreaseSamplingRate());
    mRateButton->setEnabled(sensor != nullptr);
    // The timer runs only while the tool is visible without a sensor. It is not started again
    // while active, since that would begin its interval anew and put off the next look.
    if (sensor || !isVisible())
        mSensorCheck->stop();
    else if (!mSensorCheck->isActive())
        mSensorCheck->start();
}

void SampleRateTool::RefreshButtons() {
    UpdateButtons(GetActiveSensorSettings());
}

void SampleRateTool::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // A sensor may have come or gone while the tool was hidden and the timer stopped. Qt marks the
    // widget visible before sending this event, so the timer can start from here.
    RefreshButtons();
}

void SampleRateTool::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    mSensorCheck->stop();
}

void SampleRateTool::Step(bool up) {
    ExperimentControls::ISensorSettings *sensor = GetActiveSensorSettings();
    if (!sensor)
        return;
    const QVector<SamplingRate> rates = sensor->GetValidSamplingRates();
    // A step goes to the neighbour in the sensor's own list, so that list's order decides what up
    // and down mean. With rates 1, 2 and 5 and a current rate of 2, up gives 5 and down gives 1. A
    // current rate that is not in the list has no neighbour and stays.
    const int index = rates.indexOf(mRate);
    if (index < 0)
        return;
    SamplingRate next = mRate;
    if (up && index + 1 < rates.size())
        next = rates[index + 1];
    else if (!up && index > 0)
        next = rates[index - 1];
    // At either end of the list next is still mRate, and skipping SetRate keeps the experiment
    // from being marked as modified.
    if (!(next == mRate))
        SetRate(sensor, next, FormatRate(next));
}

void SampleRateTool::SlotIncrementClicked() {
    Step(true);
}

void SampleRateTool::SlotDecrementClicked() {
    Step(false);
}

void SampleRateTool::SlotAboutToShowMenu() {
    // Entries are added only to an empty menu. If no sensor is there, the menu stays empty and the
    // next opening tries again.
    if (!mMenu->isEmpty())
        return;
    ExperimentControls::ISensorSettings *sensor = GetActiveSensorSettings();
    if (!sensor)
        return;
    const QVector<SamplingRate> rates = sensor->GetValidSamplingRates();
    for (const SamplingRate &rate : rates) {
        QAction *action = mMenu->addAction(FormatRate(rate));
        // The whole value: 0.5 Hz and 2.5 s are valid rates.
        const double value = NumberOf(rate);
        // Number and unit travel with the action as a pair, 0.5 with hertz for instance, and
        // SlotMenuTriggered rebuilds the rate from them. A rate without a number is stored as 0.
        action->setProperty("Rate", std::isnan(value) ? 0.0 : value);
        action->setProperty("Unit", int(rate.GetUnits()));
    }
}

void SampleRateTool::SlotMenuTriggered(QAction *action) {
    ExperimentControls::ISensorSettings *sensor = GetActiveSensorSettings();
    if (!sensor || !action)
        return;
    // Rebuilt from the properties and not from the entry's text, so formatting and language do not
    // affect the rate that is set.
    const SamplingRate rate(action->property("Rate").toDouble(),
                            static_cast<ZData::UnitType::Enum>(action->property("Unit").toInt()));
    SetRate(sensor, rate, action->text());
}

void SampleRateTool::ApplyToSettings() {
    ExperimentControls::ISensorSettings *sensor = GetActiveSensorSettings();
    // The common rate below is written even without a sensor. Unlike SetRate, this leaves the
    // button text and the modified flag alone, because mRate itself does not change.
    if (sensor)
        sensor->SetSamplingRate(mRate, false);
    if (ExperimentControls::IExperimentSettings *settings = PageToolServices::TimeSettings())
        settings->SetCommonSamplingRate(mRate);
    UpdateButtons(sensor);
}

void SampleRateTool::TakeSettingsRate() {
    ExperimentControls::IExperimentSettings *settings = PageToolServices::TimeSettings();
    if (!settings)
        return;
    const SamplingRate rate = settings->GetCommonSamplingRate();
    const double value = NumberOf(rate);
    // A missing, infinite, zero or negative rate is not taken over; the tool then keeps the rate
    // it had.
    if (!std::isfinite(value) || value <= 0)
        return;
    mRate = rate;
    mRateButton->setText(FormatRate(rate));
    // Only the display and the buttons follow the new rate here; the sensor itself receives it
    // through ApplyToSettings.
    RefreshButtons();
}
