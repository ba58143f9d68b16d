/*
 * Three slider tools that turn a position into a spectrometer setting and a run parameter. Their
 * constructors lay out a caption above a row of slider and number display, and SlotValueChanged
 * then passes each new position on to the settings and the parameter helper, as far as these
 * exist. Averaging and smoothing use the position as it is and address the recording run.
 * Bandwidth counts in tenths and addresses the run given to SetRun.
 */
#include "app/pages/PageValueSliderTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"

#include "hardware/interfaces/ISpectrometerSettings.h"

#include "data/core/ZDataDefs.h"

#include "base/locale/ZNumberFormatter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSlider>

#include <cmath>
#include <limits>

// Caption over a row of slider and number display.
template <typename Tool>
static QLabel *LayOutCaptionAndRow(Tool *tool, unsigned caption, QBoxLayout *&row) {
    // Creating the layout with the tool as parent installs it there, so this can be used once per
    // tool. The row belongs to the outer layout after addLayout, and the caller fills it from left
    // to right.
    auto *layout = new QVBoxLayout(tool);
    QLabel *label = new QLabel(PageToolServices::LoadString(caption), tool);
    label->setObjectName(QStringLiteral("PageSliderToolLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);
    row = new QHBoxLayout;
    layout->addLayout(row);
    return label;
}

NumberOfScansToAverageTool::NumberOfScansToAverageTool(QWidget *parent) : PageSliderTool(parent) {
    QBoxLayout *row = nullptr;
    mCaption = LayOutCaptionAndRow(this, PageToolStrings::ScansToAverageLabel, row);
    // Has to come before the row is filled, because it creates mSlider.
    CreateSlider(1, 25, 1, 1);
    row->addWidget(mSlider);
    CreateNumberDisplay(row);
}

void NumberOfScansToAverageTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::ScansToAverageLabel));
}

void NumberOfScansToAverageTool::SlotValueChanged(int value) {
    if (Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings())
        settings->SetAveraging(value);
    // The value goes to the recording run; unlike BandwidthTool, this tool remembers no run
    // number. The base class is called even when settings and helper are both missing, so the
    // slider also works without a spectrometer.
    if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
        helper->UpdateRecordingRunSetting(IDataParameterHelper::ScansToAverageSetting, value);
    PageSliderTool::SlotValueChanged(value);
}

SmoothingTool::SmoothingTool(QWidget *parent) : PageSliderTool(parent) {
    QBoxLayout *row = nullptr;
    mCaption = LayOutCaptionAndRow(this, PageToolStrings::SmoothingLabel, row);
    CreateSlider(1, 25, 1, 1);
    row->addWidget(mSlider);
    CreateNumberDisplay(row);
}

void SmoothingTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::SmoothingLabel));
}

void SmoothingTool::SlotValueChanged(int value) {
    if (Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings())
        settings->SetSmoothingSpan(value);
    if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
        helper->UpdateRecordingRunSetting(IDataParameterHelper::SmoothingSetting, value);
    PageSliderTool::SlotValueChanged(value);
}

BandwidthTool::BandwidthTool(QWidget *parent) : PageSliderTool(parent) {
    SetUnit(PageToolServices::UnitName(ZData::UnitType::nm));
    QBoxLayout *row = nullptr;
    mCaption = LayOutCaptionAndRow(this, PageToolStrings::BandwidthLabel, row);
    // Positions are tenths of a nanometre: 0 to 100 covers 0.0 to 10.0 nm, the start at 10 is 1.0
    // nm, and a page step moves by 1.0 nm.
    CreateSlider(0, 100, 10, 10);
    row->addWidget(mSlider);
    CreateNumberDisplay(row);
}

void BandwidthTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::BandwidthLabel));
}

void BandwidthTool::SetRun(ZData::ZRunNumber run) {
    // Kept before the lookup, so that the user's later moves are stored for this run even if it
    // has no bandwidth yet.
    mRun = run;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    double bandwidth = 0.0;
    if (!helper || !helper->GetRunBandwidth(run, bandwidth))
        return;
    // Run parameters come from documents: only a tenth count that fits an int is a position.
    const double tenths = std::trunc(bandwidth * 10);
    // Converting a double that does not fit an int is undefined, so this test must precede the
    // cast. A stored 2.57 becomes position 25; a stored 15.0 gives 150, which passes here and is
    // clamped by SetValue.
    if (!std::isfinite(tenths) || tenths < std::numeric_limits<int>::min() || tenths > std::numeric_limits<int>::max())
        return;
    // While the flag is up, SlotValueChanged still sets the spectrometer and the number display
    // but neither writes the run's parameter nor marks the experiment as modified. The rollback
    // restores it on leaving the function.
    const QScopedValueRollback<bool> showing(mShowingRun, true);
    SetValue(static_cast<int>(tenths));
}

void BandwidthTool::SlotValueChanged(int value) {
    const double bandwidth = value * 0.1;
    if (Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings())
        settings->SetTimeAcquisitionBandwidth(bandwidth);
    // Run 0 means that no run is shown, so there is nothing to store the value for.
    if (mRun != 0 && !mShowingRun) {
        if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
            helper->SetRunBandwidthSetting(IDataParameterHelper::BandwidthSetting, mRun, bandwidth);
    }
    QString number;
    // The right end is written as the integer 10 without decimals, while position 25 reads "2.5".
    if (value == 100) {
        number = ZNumberFormatter::IntegerToString(10, false, false);
    } else if (value == 0) {
        // The plain conversion writes zero without decimals; the left end reads "0.0" like its neighbours.
        number = ZNumberFormatter(0.0, NumericOutputFormatMode::FixedDecimals, 1).GetTextualRepresentation(0.0);
        // The formatter is used directly in this branch, so the user's native digits are put in by
        // a separate call.
        ZNumberFormatter::CheckSubstituteNativeDigits(number);
    } else {
        number = ZNumberFormatter::DoubleToString(bandwidth, false, 1, false, true);
    }
    ShowNumber(number);
    // A page that shows a run's bandwidth has changed nothing; a user's move of the slider has.
    if (!mShowingRun)
        PageToolServices::SetExperimentModified();
}
