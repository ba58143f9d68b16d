/*
 * Shows the integration time in whole milliseconds and hands it on in microseconds. The slider,
 * the step buttons and SetValue all end in SlotValueChanged, which passes the time to the
 * spectrometer settings and the parameter helper, then refreshes the number and the step buttons.
 * A time coming in through SetIntegrationTime takes the same path, so it is limited to the
 * slider's range and sent out again. The constructor has to create slider, step buttons and number
 * display in that order, because the display's first text already runs this handler.
 */
#include "app/pages/IntegrationTimeTool.h"

#include "app/controller/ISpectrometerController.h"
#include "app/controller/IDataParameterHelper.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZToolButton.h"

#include "hardware/interfaces/ISpectrometerSettings.h"

#include "data/core/ZDataDefs.h"

#include "base/locale/ZLocaleSettings.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSlider>

// Languages whose "Auto Set" is too long to share a row with the number.
static bool StacksNumberAboveAutoButton() {
    // Two letters decide, so "de" also covers any longer abbreviation that starts with it; "chz"
    // needs its own test because "ch" is not in the list. Only the constructor asks, so a later
    // UpdateLanguage changes the texts but not the arrangement.
    const QString language = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageAbbreviation();
    static const QStringList stacked = {QStringLiteral("ru"), QStringLiteral("de"), QStringLiteral("th"),
                                        QStringLiteral("ce"), QStringLiteral("sv"), QStringLiteral("fi"),
                                        QStringLiteral("pt"), QStringLiteral("po"), QStringLiteral("nl"),
                                        QStringLiteral("it"), QStringLiteral("sk"), QStringLiteral("vi"),
                                        QStringLiteral("fr"), QStringLiteral("es")};
    return stacked.contains(language.left(2)) || language.left(3) == QLatin1String("chz");
}

IntegrationTimeTool::IntegrationTimeTool(QWidget *parent) : PageEnhancedSliderTool(parent) {
    SetUnit(PageToolServices::UnitName(ZData::UnitType::Milliseconds));
    auto *layout = new QVBoxLayout(this);
    mCaption = CreateCaption(PageToolServices::LoadString(PageToolStrings::IntegrationTimeLabel), this);
    layout->addWidget(mCaption);

    CreateSlider(1, 1000, DefaultValue, 10);
    auto *stepRow = new QHBoxLayout;
    CreateStepButtons(stepRow);
    layout->addLayout(stepRow);

    mAutoButton = new ZToolButton(this);
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    mAutoButton->setObjectName(appearance && appearance->IsHighResolution() ? QStringLiteral("HighDPIChooseItemToolButton")
                                                                            : QStringLiteral("ChooseItemToolButton"));
    mAutoButton->setCheckable(true);
    mAutoButton->setChecked(false);
    connect(mAutoButton, &QToolButton::clicked, this, &IntegrationTimeTool::SlotAutoButtonClicked);
    UpdateLanguage();

    // Creating the number display in either branch runs SlotValueChanged with the slider's 10, so
    // building the tool already sends 10000 microseconds to the settings.
    if (StacksNumberAboveAutoButton()) {
        auto *column = new QVBoxLayout;
        CreateNumberDisplay(column);
        column->addWidget(mAutoButton, 0, Qt::AlignHCenter);
        layout->addLayout(column);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(mAutoButton);
        CreateNumberDisplay(row);
        layout->addLayout(row);
    }
}

void IntegrationTimeTool::SetIntegrationTime(int microseconds) {
    // 2500 becomes 2 and goes out again as 2000; 500 becomes 0, which SetValue raises to 1.
    SetValue(microseconds / 1000);
}

void IntegrationTimeTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::IntegrationTimeLabel));
    mAutoButton->setText(PageToolServices::LoadString(PageToolStrings::AutoSetButton));
    mAutoButton->setToolTip(PageToolServices::LoadString(PageToolStrings::AutoSetTooltip));
}

void IntegrationTimeTool::SlotValueChanged(int value) {
    const int microseconds = value * 1000;
    // Settings and helper may each be missing; the number is shown and the buttons are updated all
    // the same.
    if (Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings())
        settings->SetIntegrationTime(microseconds);
    if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
        helper->UpdateRecordingRunSetting(IDataParameterHelper::IntegrationTimeSetting, microseconds);
    PageSliderTool::SlotValueChanged(value);
    // The slider's ends in microseconds: at 1 ms the decrement button goes off, at 1000 ms the
    // increment button.
    mDecrementButton->setEnabled(microseconds > 1000);
    mIncrementButton->setEnabled(microseconds < 1000000);
}

// Makes the same call whether the click checked or unchecked the button; without a controller the
// click changes nothing but the button.
void IntegrationTimeTool::SlotAutoButtonClicked(bool) {
    if (ISpectrometerController *controller = PageToolServices::Controller())
        controller->AutoSetIntegrationTime(this, false);
}
