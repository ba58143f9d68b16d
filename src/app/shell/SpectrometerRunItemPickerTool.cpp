/*
 * Lets the user pick a stored run from a button's menu and hands that run's settings to the
 * spectrometer. The menu is filled anew each time it opens; a choice goes through
 * SlotMenuTriggered to SelectRun, which stores the run, applies its settings and then emits the
 * selection signal. Code can also set the run with SetRun, ShowRun or SetSelectedRun, which differ
 * in whether they lock the button and apply settings. The apply methods take no argument and read
 * mRun, so it has to be set before they are called. The small run record at the top looks up
 * names, colours and text widths for the legend.
 */
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZResourceManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

}  // namespace

// ---- the legend's run record ----

bool SpectrometerRunItem::GetRunName(ZData::IDataMeasurement *measurement, QString &name) const {
    // A null measurement and an unknown data set end the same way: false, with the caller's name
    // left as it was.
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(mRunDataSetID) : nullptr;
    if (!info)
        return false;
    name = info->GetName();
    return true;
}

bool SpectrometerRunItem::GetRunNameAndColor(ZData::IDataMeasurement *measurement, QString &name, ZColor &color) const {
    ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(mRunDataSetID) : nullptr;
    if (!info)
        return false;
    name = info->GetName();
    color = info->GetDataSetColor();
    return true;
}

// The width is the name's advance plus 10 pixels, so a name 62 pixels wide gives 72. A run whose
// name cannot be found gets 40.
void SpectrometerRunItem::UpdateWidth(ZData::IDataMeasurement *measurement, const QFontMetrics &metrics) {
    QString name;
    mTextWidth = GetRunName(measurement, name) ? metrics.horizontalAdvance(name) + 10 : 40;
}

// ---- the picker ----

SpectrometerRunItemPickerTool::SpectrometerRunItemPickerTool(int measurementType, int runType, QWidget *parent)
    : QFrame(parent)
    , mMeasurementType(measurementType)
    , mRunType(runType) {
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    // The signal's argument by its own name, for queued connections and spies.
    qRegisterMetaType<ZData::ZRunNumber>("ZData::ZRunNumber");
    mCaption = new QLabel(this);
    mCaption->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    mButton = new ZToolButton(this);
    // Only solution runs are picked here; other kinds would need texts of their own.
    if (runType == 2) {
        mCaption->setText(LoadString(11022));
        mButton->setToolTip(LoadString(11024));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(2);
    layout->addWidget(mCaption);
    layout->addWidget(mButton);

    // Created without a parent, and setMenu() does not take ownership, so the destructor has to
    // delete it.
    mMenu = new ZMenu(nullptr);
    connect(mMenu, &QMenu::aboutToShow, this, &SpectrometerRunItemPickerTool::SlotOnAboutToShowMenu);
    connect(mMenu, &QMenu::triggered, this, &SpectrometerRunItemPickerTool::SlotMenuTriggered);

    mButton->setObjectName(QStringLiteral("ChooseItemToolButton"));
    mButton->setAutoRaise(true);
    // A press opens the menu at once; the button has no click action of its own.
    mButton->setPopupMode(QToolButton::InstantPopup);
    mButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mButton->setCheckable(false);
    mButton->setMenu(mMenu);
    // The same text that Reset puts back when no run is chosen.
    mButton->setText(LoadString(11023));
    mButton->setEnabled(true);
}

SpectrometerRunItemPickerTool::~SpectrometerRunItemPickerTool() {
    delete mMenu;
}

// Qt reads a single "&" in menu and button texts as the mark of a shortcut key. Doubled it is
// shown as one, so "A&B" is passed as "A&&B" and appears as "A&B".
QString SpectrometerRunItemPickerTool::EscapeName(const QString &name) {
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Expects text that has already been through EscapeName, as it sets it unchanged.
void SpectrometerRunItemPickerTool::SetButtonText(const QString &text) {
    mButton->setText(text);
    // The tool bar widens the button for a longer name only when its layout request comes round:
    // a page shown meanwhile would paint the name cut at both ends ("olution #"). Laid out now.
    if (QWidget *bar = parentWidget(); bar && bar->layout())
        bar->layout()->activate();
    if (layout())
        layout()->activate();
}

void SpectrometerRunItemPickerTool::SlotOnAboutToShowMenu() {
    // Cleared before anything can fail, so without a helper or a run list the menu is empty and
    // offers no runs from an earlier opening.
    mMenu->clear();
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    if (!helper)
        return;
    QList<unsigned> runs;
    QStringList names;
    if (!helper->GetRunList(SpectrometerTypes::MeasurementType(mMeasurementType), mRunType, false, runs, names))
        return;
    for (int i = 0; i < runs.size(); ++i) {
        // Should the name list be shorter than the run list, the remaining runs get an empty text
        // and the index stays in range.
        const QString text = EscapeName(i < names.size() ? names[i] : QString());
        double wavelength = -1;
        // A run without a wavelength is still listed, with its name set into another text, but it
        // is disabled and cannot be picked.
        const bool hasWavelength = helper->GetRunWavelength(runs[i], wavelength);
        QAction *action = mMenu->addAction(hasWavelength ? text : LoadString(11085).arg(text));
        action->setEnabled(hasWavelength);
        action->setCheckable(false);
        // The run number travels with the action, and SlotMenuTriggered reads it back from there;
        // the text alone would not tell two runs of the same name apart.
        action->setData(QVariant::fromValue(runs[i]));
    }
}

void SpectrometerRunItemPickerTool::SlotMenuTriggered(QAction *action) {
    if (!action)
        return;
    // The action's text was escaped when the menu was filled; escaping it again would show a
    // doubled "&".
    SetButtonText(action->text());
    // An action that carries no run number changes the button's text and nothing else.
    if (!action->data().isValid())
        return;
    SelectRun(action->data().toUInt());
    SpectrometerServices::SetExperimentModified();
}

// Run 0 means no run: its settings are skipped, but the signal is still sent. For other runs the
// signal comes last, so receivers find the run's settings already applied.
void SpectrometerRunItemPickerTool::SelectRun(ZData::ZRunNumber run) {
    mRun = run;
    if (run != 0) {
        ApplyRunSpectrumSettings();
        ApplyRunBandwidth();
    }
    emit SignalRunItemSelected(run);
}

// The two types are stored first because ShowRun looks the name up by them. ShowRun locks the
// button when it finds the name, so it is enabled again afterwards. The selection signal is not
// emitted here.
void SpectrometerRunItemPickerTool::SetRun(int measurementType, int runType, ZData::ZRunNumber run) {
    mMeasurementType = measurementType;
    mRunType = runType;
    ShowRun(run);
    mButton->setEnabled(true);
    ApplyRunSpectrumSettings();
    ApplyRunBandwidth();
}

// Shows a run that is not to be changed: the button is locked and the parameters are reported as
// not editable. When the name is not found, mRun has changed already, but text and button stay as
// they were.
void SpectrometerRunItemPickerTool::ShowRun(ZData::ZRunNumber run) {
    mRun = run;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    QString name;
    if (!helper || !mButton ||
        !helper->GetRunName(run, SpectrometerTypes::MeasurementType(mMeasurementType), mRunType, name))
        return;
    SetButtonText(EscapeName(name));
    mButton->setEnabled(false);
    emit SignalRunItemParametersEditable(false);
}

// Changes the run and the text only, without touching the button's enabled state, applying
// settings or emitting a signal. False means that no name was found, though mRun already holds the
// new run.
bool SpectrometerRunItemPickerTool::SetSelectedRun(ZData::ZRunNumber run) {
    mRun = run;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    QString name;
    if (!helper || !mButton ||
        !helper->GetRunName(run, SpectrometerTypes::MeasurementType(mMeasurementType), mRunType, name))
        return false;
    SetButtonText(EscapeName(name));
    return true;
}

// Back to no run, silently: no signal is emitted and the spectrometer keeps its settings.
void SpectrometerRunItemPickerTool::Reset() {
    SetButtonText(LoadString(11023));
    mButton->setEnabled(true);
    mRun = 0;
}

// Passes on only what the run has stored. Each value starts at -1, and one still at -1 leaves that
// setting alone: a run with 3 scans and no smoothing changes the averaging and nothing else.
void SpectrometerRunItemPickerTool::ApplyRunSpectrumSettings() {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    if (!helper)
        return;
    double wavelength = -1;
    int integrationTime = -1, scans = -1, smoothing = -1, sgSmoothing = -1;
    if (!helper->GetRunSpectrumSettings(mRun, wavelength, integrationTime, scans, smoothing, sgSmoothing))
        return;
    Quorv::ISpectrometerSettings *settings = SpectrometerServices::SpectrometerSettings();
    if (!settings)
        return;
    // A run without an analysis wavelength reads -1: the spectrometer keeps the one it follows.
    if (std::isfinite(wavelength) && wavelength >= 0)
        settings->SetTimeAcquisitionWavelength(wavelength);
    if (scans != -1)
        settings->SetAveraging(scans);
    if (smoothing != -1)
        settings->SetSmoothingSpan(smoothing);
    if (sgSmoothing != -1)
        settings->SetTimeAcquisitionSmoothingSpan(sgSmoothing);
}

// The bandwidth is applied only while a concentration or time page is shown; on other pages the
// call does nothing.
void SpectrometerRunItemPickerTool::ApplyRunBandwidth() {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    if (!page)
        return;
    const int kind = page->GetPageType();
    if (kind != SpectrometerTypes::PageType::ConcentrationPage && kind != SpectrometerTypes::PageType::TimePage)
        return;
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    Quorv::ISpectrometerSettings *settings = SpectrometerServices::SpectrometerSettings();
    if (!helper || !settings)
        return;
    // Starts at 0 so that a -1.0 after a failed call can only have come from the helper. In that
    // case 1.0 is stored for the run and set on the spectrometer, which keeps the two equal. A
    // failure that leaves any other value changes neither.
    double bandwidth = 0;
    if (helper->GetRunBandwidth(mRun, bandwidth)) {
        settings->SetTimeAcquisitionBandwidth(bandwidth);
    } else if (bandwidth == -1.0) {
        helper->SetRunBandwidth(mRun, 1.0);
        settings->SetTimeAcquisitionBandwidth(1.0);
    }
}
