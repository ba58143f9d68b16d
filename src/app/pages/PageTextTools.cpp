/*
 * Text widgets for the page tools: two editors that announce a finished edit when the focus leaves
 * them, a label for a run's name and a label for an analysis wavelength. The run name tool
 * forwards its editor's signals, and CommitRunName writes the editor's text to the data set of the
 * run last given to SetRun, so SetRun has to come first. Both label tools fall back to a resource
 * text in Clear and fetch their texts through PageToolServices.
 */
#include "app/pages/PageTextTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"
#include "app/pages/SpectrometerTypes.h"

#include "data/core/IRepository.h"
#include "data/core/ZDataDefs.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include "base/locale/ZNumberFormatter.h"

#include <QBoxLayout>
#include <QLabel>

FocusTextEdit::FocusTextEdit(QWidget *parent) : ZLineEdit(parent) {}

void FocusTextEdit::focusOutEvent(QFocusEvent *event) {
    ZLineEdit::focusOutEvent(event);
    // QLineEdit raises the modified flag when the user edits and lowers it in setText, so a name
    // placed by SetRun does not signal. The flag stays up here: until someone lowers it, as
    // CommitRunName does, a further loss of focus signals again.
    if (isModified())
        emit SignalLostFocus();
}

FocusNumberEdit::FocusNumberEdit(ZNumberEdit::NumberType type, double value, QWidget *parent)
    : ZNumberEdit(type, value, parent) {
    // These are hints to an input method such as an on-screen keyboard; they do not filter what a
    // hardware keyboard types.
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);
}

void FocusNumberEdit::focusOutEvent(QFocusEvent *event) {
    ZNumberEdit::focusOutEvent(event);
    if (isModified())
        emit SignalLostFocus();
}

RunNameEditorTool::RunNameEditorTool(int measurementKind, int runKind, QWidget *parent)
    : QFrame(parent), mMeasurementKind(measurementKind), mRunKind(runKind) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto *layout = new QVBoxLayout(this);
    mLabel = new QLabel(GetTitle(), this);
    // It shows the run's name as the user typed it: "<b>" is no markup there.
    mLabel->setTextFormat(Qt::PlainText);
    mLabel->setWordWrap(true);
    mLabel->setObjectName(QStringLiteral("SolutionNameLabel"));
    layout->addWidget(mLabel);
    mLineEdit = new FocusTextEdit(this);
    layout->addWidget(mLineEdit);
    mLineEdit->setVisible(false);
    // textEdited fires for the user's edits but not for setText, so SetRun and Clear raise no
    // SignalRunNameEdited. Enter and a lost focus both lead to SignalRunNameModified, so one edit
    // can raise it twice unless the modified flag is lowered in between.
    connect(mLineEdit, &QLineEdit::textEdited, this, &RunNameEditorTool::SignalRunNameEdited);
    connect(mLineEdit, &ZLineEdit::EnterPressed, this, &RunNameEditorTool::SignalRunNameModified);
    connect(mLineEdit, &FocusTextEdit::SignalLostFocus, this, &RunNameEditorTool::SignalRunNameModified);
}

QString RunNameEditorTool::GetTitle() const {
    // Run kind 1 takes the light source title, and every other kind takes the solution title.
    return PageToolServices::LoadString(mRunKind == 1 ? PageToolStrings::LightSourceNameLabel
                                                      : PageToolStrings::SolutionNameLabel);
}

void RunNameEditorTool::UpdateLanguage() {
    mLabel->setText(GetTitle());
}

void RunNameEditorTool::Clear() {
    // Run 0 stands for no run; CommitRunName renames nothing for it.
    mRun = 0;
    mLineEdit->clear();
    mLabel->setText(GetTitle());
}

bool RunNameEditorTool::SetRun(ZData::ZRunNumber run) {
    mRun = run;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    QString name;
    if (!helper || !helper->GetRunName(run, SpectrometerTypes::MeasurementType(mMeasurementKind), mRunKind, name))
        return false;
    mLineEdit->setText(name);
    mLabel->setText(name);
    return true;
}

bool RunNameEditorTool::ClearRun(ZData::ZRunNumber run) {
    // With run 5 shown, ClearRun(4) returns false and leaves the display alone, while ClearRun(5)
    // clears it and returns true.
    if (run != mRun)
        return false;
    Clear();
    return true;
}

bool RunNameEditorTool::CommitRunName() {
    const QString text = mLineEdit->text();
    bool renamed = false;
    ISpectrometerController *controller = PageToolServices::Controller();
    ZData::IRepository *repository = ZData::Repository();
    // The data set is reached in steps: the controller's token names the data source, the
    // repository finds its measurement, and the measurement finds the run's data info. A missing
    // link at any step leaves the name as it was, and the result is false.
    if (controller && repository && mRun != 0) {
        const ZDataToken token =
            controller->GetMeasurementDataToken(SpectrometerTypes::MeasurementType(mMeasurementKind), false);
        if (!token.GetDataSourceID().IsNull()) {
            ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(token.GetDataSourceID());
            ZData::IDataInfo *dataSet =
                measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), mRun) : nullptr;
            // An equal name is not written, so true reports a real change.
            if (dataSet && dataSet->GetName() != text) {
                dataSet->SetName(text);
                renamed = true;
            }
        }
    }
    PageToolServices::SetExperimentModified();
    // Lowered whether or not a name was written, so that the next loss of focus does not announce
    // the same edit again.
    mLineEdit->setModified(false);
    return renamed;
}

AnalysisWavelengthTool::AnalysisWavelengthTool(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto *layout = new QVBoxLayout(this);
    mCaption = new QLabel(PageToolServices::LoadString(PageToolStrings::AnalysisWavelengthLabel), this);
    mCaption->setObjectName(QStringLiteral("PageSliderToolLabel"));
    mCaption->setWordWrap(true);
    mCaption->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(mCaption);
    mValueLabel = new QLabel(PageToolServices::LoadString(PageToolStrings::AnalysisWavelengthHint), this);
    mValueLabel->setObjectName(QStringLiteral("PageSliderToolHintLabel"));
    mValueLabel->setWordWrap(true);
    mValueLabel->setContentsMargins(2, 0, 2, 0);
    // Ignored makes the layout disregard the label's size hint, so a long hint text cannot widen
    // the tool.
    mValueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(mValueLabel);
}

void AnalysisWavelengthTool::UpdateLanguage() {
    mCaption->setText(PageToolServices::LoadString(PageToolStrings::AnalysisWavelengthLabel));
    mValueLabel->setText(PageToolServices::LoadString(PageToolStrings::AnalysisWavelengthHint));
}

void AnalysisWavelengthTool::Clear() {
    mWavelength = -1.0;
    mValueLabel->setText(PageToolServices::LoadString(PageToolStrings::AnalysisWavelengthHint));
}

void AnalysisWavelengthTool::SetWavelength(double wavelength) {
    mWavelength = wavelength;
    const QString format = PageToolServices::LoadString(PageToolStrings::WavelengthAndUnitFormat);
    mValueLabel->setText(format.arg(ZNumberFormatter::DoubleToString(wavelength, false, 3, false, true))
                             .arg(PageToolServices::UnitName(ZData::UnitType::nm)));
}

void AnalysisWavelengthTool::SetWavelengthText(const QString &text) {
    // GetWavelength reports the parsed number while the label shows the text itself, so "450.10"
    // keeps its last zero.
    mWavelength = ZNumberFormatter::StringToNumber(text);
    const QString unit = PageToolServices::UnitName(ZData::UnitType::nm);
    const QString format =
        PageToolServices::ValueUnitFormat(PageToolServices::LoadString(PageToolStrings::WavelengthAndUnitFormat), unit);
    // Each arg call fills the lowest-numbered marker left, so the number takes %1 and the unit %2
    // even when the format is "%2 %1".
    mValueLabel->setText(format.arg(text).arg(unit));
}
