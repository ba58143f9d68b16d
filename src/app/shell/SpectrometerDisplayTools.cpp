/*
 * Builds the tool bar above the graphs and keeps it in step with the current page, the recording
 * and the spectrometer. User clicks leave as signals, and those of the display tools also mark the
 * experiment as modified. State comes the other way through the setters, which change check marks
 * and visibility without raising a click, so the two directions do not feed each other.
 * Calibration makes a round trip: a button emits a request, and its check mark changes when
 * SlotSpectrometerCalibrated reports the outcome. While mRecording is set, the run picker and the
 * comparison button stay off even if SetToolsEnabled asks otherwise.
 */
#include "app/shell/SpectrometerDisplayTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/controller/SpectrometerController.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/shell/ReferenceSpectraTool.h"
#include "app/shell/SpectrometerCalibrationDoneWidget.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZResourceManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// Stretches sideways and has no say in the height of the bar. The layout it is added to takes
// ownership.
QSpacerItem *Spacer() {
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored);
}

void SetShown(QWidget *widget, bool shown) {
    if (widget)
        widget->setVisible(shown);
}

// Tests bit n counted from 0: for mask 18, binary 10010, bits 1 and 4 are set, so Bit(18, 4) is
// true and Bit(18, 3) is false.
bool Bit(int mask, int n) {
    return (mask >> n) & 1;
}

}  // namespace

// Takes the record action from the concrete controller and leaves the rest to the constructor
// below, which needs just the interface. Without a controller the action is null and the record
// button stays without one.
SpectrometerDisplayTools::SpectrometerDisplayTools(SpectrometerController *controller, QWidget *parent)
    : SpectrometerDisplayTools(controller ? controller->GetRecordAction() : nullptr, controller, parent) {}

SpectrometerDisplayTools::SpectrometerDisplayTools(QAction *recordAction, ISpectrometerController *controller,
                                                   QWidget *parent)
    : QFrame(parent), mController(controller) {
    // Queued connections look argument types up by name, so both enums are registered before any
    // signal carrying them can be emitted.
    qRegisterMetaType<SpectrometerTypes::DisplayToolsType>("SpectrometerTypes::DisplayToolsType");
    qRegisterMetaType<SpectrometerTypes::TabType::Enum>("SpectrometerTypes::TabType::Enum");

    // Must be set before the first button is made: MakeButton multiplies the icon size by it, so a
    // scale of 2 gives 72 pixel icons instead of 36.
    mScale = SpectrometerServices::ScaleFactor();
    setObjectName(mScale > 1 ? QStringLiteral("HighDPIDisplayToolBarFrame") : QStringLiteral("DisplayToolBarFrame"));
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);

    mMainLayout = new QHBoxLayout(this);
    mMainLayout->setSpacing(18);
    mMainLayout->setContentsMargins(5, 0, 5, 0);

    mRecordButton = new ZToolButton(this);
    mRecordButton->setObjectName(QStringLiteral("RecordButton"));
    mRecordButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mRecordButton->setIconSize(QSize(36 * mScale, 36 * mScale));
    // The button takes its icon, text and tool tip from the action and triggers it when clicked,
    // which is why no slot of this class is connected to it.
    if (recordAction)
        mRecordButton->setDefaultAction(recordAction);
    mRecordButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *recordLayout = new QVBoxLayout;
    recordLayout->setSpacing(0);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->addWidget(mRecordButton);

    mCalibrateFrame = new QFrame(this);
    mCalibrateFrame->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    auto *calibrateLayout = new QHBoxLayout(mCalibrateFrame);
    calibrateLayout->setSpacing(18);
    calibrateLayout->setContentsMargins(5, 0, 5, 0);
    mCalibrateDarkButton = MakeClickableButton(mCalibrateFrame, QStringLiteral(":/Resources/Images/CalibrateDark.ico"),
                                               11025, &SpectrometerDisplayTools::SlotCalibrateDark);
    mCalibrateButton = MakeClickableButton(mCalibrateFrame, QStringLiteral(":/Resources/Images/Calibrate.ico"), 11026,
                                           &SpectrometerDisplayTools::SlotCalibrate);
    // Both wait for SlotSpectrometerConnected. SetToolsEnabled leaves them alone, so the
    // connection decides about them, not the page.
    mCalibrateDarkButton->setEnabled(false);
    mCalibrateButton->setEnabled(false);
    calibrateLayout->addWidget(mCalibrateDarkButton);
    calibrateLayout->addWidget(mCalibrateButton);
    // The mark is a child of its button, placed by hand in the top left corner and outside any
    // layout, so it disappears with the button. Its own hidden flag is separate from that and
    // records whether the calibration is done; SetVisibleTools reads it to decide on blinking.
    auto makeCheckMark = [](ZToolButton *button) {
        auto *mark = new SpectrometerCalibrationDoneWidget(button);
        mark->setObjectName(QStringLiteral("DisplayToolBarLabel"));
        mark->setGeometry(2, 2, 24, 24);
        mark->hide();
        return mark;
    };
    mDarkCheckMark = makeCheckMark(mCalibrateDarkButton);
    mReferenceCheckMark = makeCheckMark(mCalibrateButton);

    mScaleToFitButton = MakeClickableButton(this, QStringLiteral(":/Resources/Images/AutoScale.ico"), 11027,
                                            &SpectrometerDisplayTools::SlotScaleToFit);
    // Checkable, but connected to a slot without an argument: a click asks for the tool, and the
    // resulting check state is set from outside through SetLinearFitChecked.
    mLinearFitButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/ShowLinearFit.ico"), 11030,
                                           &SpectrometerDisplayTools::SlotCreateCurveFit);
    mCoordinatesButton = MakeClickableButton(this, QStringLiteral(":/Resources/Images/CoordinatesTool.ico"), 11028,
                                             &SpectrometerDisplayTools::SlotCreateSmartTool);
    mAnnotationButton = MakeClickableButton(this, QStringLiteral(":/Resources/Images/AnnotationTool.ico"), 11029,
                                            &SpectrometerDisplayTools::SlotCreateAnnotation);
    mComparisonButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/ShowAllRuns.ico"), 11035,
                                            &SpectrometerDisplayTools::SlotToggleComparisonMode);
    mColorSpectrumButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/ShowGradient.ico"), 11032,
                                               &SpectrometerDisplayTools::SlotToggleColorSpectrumBackground);
    mDualAxesButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/ShowTwoAxes.ico"), 11033,
                                          &SpectrometerDisplayTools::SlotToggleDualYAxes);
    mRunPicker = new SpectrometerRunItemPickerTool(1, 2, this);
    connect(mRunPicker, &SpectrometerRunItemPickerTool::SignalRunItemSelected, this,
            &SpectrometerDisplayTools::SlotRunItemSelected);
    mReferenceSpectraTool = new ReferenceSpectraTool(this);
    // Passed straight on as this class's own signal; no slot in between, and the experiment is not
    // marked as modified here.
    connect(mReferenceSpectraTool, &ReferenceSpectraTool::SignalReferenceSpectrumChanged, this,
            &SpectrometerDisplayTools::SignalReferenceSpectrumChanged);
    mSelectionButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/SelectTool.ico"), 11031,
                                           &SpectrometerDisplayTools::SlotCreateSelection);
    mLiveScanButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/ShowWavelengthScanGraph.ico"), 11034,
                                          &SpectrometerDisplayTools::SlotToggleLiveScanDisplay);
    mMonitorButton = MakeCheckableButton(this, QStringLiteral(":/Resources/Images/MonitorTool.ico"), 11141,
                                         &SpectrometerDisplayTools::SlotToggleMonitorDisplay);

    mLogo = new QLabel(this);
    mLogo->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    mLogo->setPixmap(QPixmap(QStringLiteral(":/Resources/Images/ORVEKLogo.png")));

    // The order of these calls fixes the order on screen, whatever the order of creation above.
    // The spacers between the groups take up the spare width and keep the groups apart.
    mMainLayout->addLayout(recordLayout);
    mMainLayout->addWidget(mRunPicker);
    mMainLayout->addItem(Spacer());
    mMainLayout->addWidget(mCalibrateFrame);
    mMainLayout->addItem(Spacer());
    for (QWidget *button : {mScaleToFitButton, mCoordinatesButton, mAnnotationButton, mLinearFitButton,
                            mSelectionButton, mComparisonButton, mColorSpectrumButton, mLiveScanButton,
                            mDualAxesButton, mMonitorButton})
        mMainLayout->addWidget(button);
    mMainLayout->addItem(Spacer());
    mMainLayout->addWidget(mReferenceSpectraTool);
    mMainLayout->addItem(Spacer());
    mMainLayout->addWidget(mLogo);
    // Clicked, never typed at, as Qt's own tool bars: a button holding the keyboard focus, which
    // its flat look does not show, took the space typed for a graph as a click on Record.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->setFocusPolicy(Qt::NoFocus);
}

// Common part of the three makers below: size, icon, tool tip and object name. The slot is left to
// the caller, since its signature differs. The frame becomes the parent and so owns the button.
ZToolButton *SpectrometerDisplayTools::MakeButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                                  const QString &objectName) {
    auto *button = new ZToolButton(frame);
    button->setObjectName(objectName);
    button->setIconSize(QSize(36 * mScale, 36 * mScale));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QIcon picture;
    picture.addFile(icon, QSize(), QIcon::Normal, QIcon::Off);
    // A greyed picture only where one was drawn; Qt greys the normal one otherwise.
    const QString disabled = icon.left(icon.indexOf(QLatin1Char('.'))) + QStringLiteral("_Disabled.ico");
    // The name is cut at the first dot, so AutoScale.ico leads to AutoScale_Disabled.ico in the
    // same folder. A dot earlier in the path, in a folder name for instance, would cut it too soon
    // and the greyed picture would not be found.
    if (QFile::exists(disabled))
        picture.addFile(disabled, QSize(), QIcon::Disabled, QIcon::Off);
    button->setIcon(picture);
    button->setToolTip(LoadString(toolTip));
    return button;
}

// For tools that act once and hold no state. The checked argument of clicked is dropped, as the
// slot takes none.
ZToolButton *SpectrometerDisplayTools::MakeClickableButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                                           void (SpectrometerDisplayTools::*slot)()) {
    ZToolButton *button = MakeButton(frame, icon, toolTip, QStringLiteral("DisplayToolBarClickableTool"));
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

// For tools that are on or off. The slot hangs on clicked and not on toggled: clicked carries the
// new state but is raised by the user alone, so setChecked from the setters below does not come
// back as a command.
ZToolButton *SpectrometerDisplayTools::MakeCheckableButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                                           void (SpectrometerDisplayTools::*slot)(bool)) {
    ZToolButton *button = MakeButton(frame, icon, toolTip, QStringLiteral("DisplayToolBarCheckableTool"));
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

// The same for a slot that has no use for the new state. The type of the slot passed in selects
// the overload.
ZToolButton *SpectrometerDisplayTools::MakeCheckableButton(QWidget *frame, const QString &icon, unsigned toolTip,
                                                           void (SpectrometerDisplayTools::*slot)()) {
    ZToolButton *button = MakeButton(frame, icon, toolTip, QStringLiteral("DisplayToolBarCheckableTool"));
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

// Null for the run picker, calibration and reference spectra, which are not single buttons of this
// kind, so callers have to test the result. The switch has no default, which lets a compiler warn
// when an enumerator is added; the return after it covers values outside the enum.
ZToolButton *SpectrometerDisplayTools::GetToolButton(SpectrometerTypes::DisplayToolsType type) const {
    using namespace SpectrometerTypes;
    switch (type) {
    case ScaleToFitDisplayTool:
        return mScaleToFitButton;
    case CoordinatesDisplayTool:
        return mCoordinatesButton;
    case AnnotationDisplayTool:
        return mAnnotationButton;
    case LinearFitDisplayTool:
        return mLinearFitButton;
    case ComparisonDisplayTool:
        return mComparisonButton;
    case ColorSpectrumDisplayTool:
        return mColorSpectrumButton;
    case DualAxesDisplayTool:
        return mDualAxesButton;
    case SelectionDisplayTool:
        return mSelectionButton;
    case LiveScanDisplayTool:
        return mLiveScanButton;
    case MonitorDisplayTool:
        return mMonitorButton;
    case RunPickerDisplayTool:
    case CalibrateDisplayTool:
    case ReferenceSpectraDisplayTool:
        return nullptr;
    }
    return nullptr;
}

// Each bit shows or hides one tool, except bit 3, which governs both calibrate buttons. A mask of
// 24, bits 3 and 4, leaves the calibrate buttons and scale to fit visible and hides the other
// tools handled here. Bits 0 and 2 are not read, and the record button and logo are not affected.
void SpectrometerDisplayTools::SetVisibleTools(int mask) {
    SetShown(mRunPicker, Bit(mask, 1));
    for (auto [button, mark] : {std::pair{mCalibrateDarkButton, mDarkCheckMark},
                                std::pair{mCalibrateButton, mReferenceCheckMark}}) {
        if (!button)
            continue;
        if (!Bit(mask, 3)) {
            // isHidden reads the button's own flag, while isVisible would also be false as long as
            // the bar itself is not on screen.
            if (!button->isHidden())
                button->hide();
            continue;
        }
        if (button->isHidden())
            button->show();
        // A calibration not yet done reminds the user each time such a tab is chosen.
        if (!mark || mark->isHidden())
            Blink(button);
    }
    SetShown(mScaleToFitButton, Bit(mask, 4));
    SetShown(mLinearFitButton, Bit(mask, 7));
    SetShown(mCoordinatesButton, Bit(mask, 5));
    SetShown(mAnnotationButton, Bit(mask, 6));
    SetShown(mComparisonButton, Bit(mask, 8));
    SetShown(mColorSpectrumButton, Bit(mask, 9));
    SetShown(mDualAxesButton, Bit(mask, 10));
    SetShown(mReferenceSpectraTool, Bit(mask, 11));
    SetShown(mSelectionButton, Bit(mask, 12));
    SetShown(mLiveScanButton, Bit(mask, 13));
    SetShown(mMonitorButton, Bit(mask, 14));
}

// Fades the button out and in for three seconds. It relies on the button having a property called
// Alpha that can be animated. The animation deletes itself at the end; until then the tool bar
// owns it.
void SpectrometerDisplayTools::Blink(ZToolButton *button) {
    auto *animation = new QPropertyAnimation(button, QByteArrayLiteral("Alpha"), this);
    animation->setDuration(3000);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setKeyValueAt(0.0, 1.0);
    double step = 0.0;
    // Keys lie 300 ms apart and alternate between 0.5 and 0.0: 0.5 at step 0.1, 0.0 at 0.2, 0.5 at
    // 0.3 and so on. Ten additions of 0.1 in a double end a hair below 1.0, so the step stays
    // within the permitted range of 0 to 1.
    for (int i = 0; i < 10; ++i) {
        step += 0.1;
        animation->setKeyValueAt(step, i % 2 == 0 ? 0.5 : 0.0);
    }
    // Ends at the full value, so the button does not stay faded once the animation is gone.
    animation->setKeyValueAt(1.0, 1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Page-wide switch for the tools. The picker has a flag of its own, so (false, true) greys the
// tools but still lets the user choose another run. The colour spectrum and dual axes buttons are
// not in the list and keep their state.
void SpectrometerDisplayTools::SetToolsEnabled(bool enabled, bool runPickerEnabled) {
    if (mRecordButton) {
        // The record action is the controller's; the button alone is held back without a spectrometer.
        const bool connected = mController && mController->IsSpectrometerConnected();
        mRecordButton->setEnabled(enabled && connected);
    }
    for (QWidget *button : {mScaleToFitButton, mLinearFitButton, mCoordinatesButton, mAnnotationButton,
                            mSelectionButton, mComparisonButton, mLiveScanButton, mMonitorButton}) {
        if (button)
            button->setEnabled(enabled);
    }
    if (mRunPicker)
        mRunPicker->setEnabled(enabled || runPickerEnabled);
    // A recording keeps these two off whatever the page manager asks meanwhile.
    if (mRecording)
        SetRecording(true);
}

// Puts the four toggles in line with the page's display. setChecked does not raise clicked, so
// nothing is emitted and the experiment is not marked as modified.
void SpectrometerDisplayTools::SetDisplayToggleStates(bool comparison, bool colourSpectrum, bool dualAxes,
                                                      bool liveScan) {
    using namespace SpectrometerTypes;
    if (mComparisonButton)
        mComparisonButton->setChecked(comparison);
    if (mColorSpectrumButton)
        mColorSpectrumButton->setChecked(colourSpectrum);
    if (mDualAxesButton)
        mDualAxesButton->setChecked(dualAxes);
    if (mLiveScanButton)
        mLiveScanButton->setChecked(liveScan);

    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    // Relies on the order of the page types: those before ConcentrationPage need nothing more.
    if (!page || page->GetPageType() < PageType::ConcentrationPage)
        return;
    // From ConcentrationPage on, the colour spectrum setting is carried over from the same tab of
    // the solution page: read there under index 0 and written to the current page under index 3.
    // It comes from that display, not from the colourSpectrum argument.
    ISpectrometerPage *solutionTab = owner->GetTabPage(PageType::AnalyzeSolutionPage, page->GetTabType());
    ISpectrometerPageDisplayContainer *solutionDisplay = solutionTab ? solutionTab->GetDisplayContainer() : nullptr;
    ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer();
    if (!solutionDisplay || !display)
        return;
    display->SetDisplayToolToggled(3, ColorSpectrumDisplayTool,
                                   solutionDisplay->IsDisplayToolToggled(0, ColorSpectrumDisplayTool));
}

// Run 0 stands for no run and empties the picker. If the helper is absent or does not know the
// run, the picker keeps what it shows.
void SpectrometerDisplayTools::UpdateRunPicker(ZData::ZRunNumber run) {
    if (!mRunPicker)
        return;
    if (run == 0) {
        mRunPicker->Reset();
        return;
    }
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    // Starting values for the output arguments; they go no further unless GetRunTypes succeeds.
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::IntensityMeasurement;
    int runType = 0;
    if (helper && helper->GetRunTypes(run, type, runType))
        mRunPicker->SetRun(type, runType, run);
}

// False as well when there is no picker.
bool SpectrometerDisplayTools::SetSelectedRun(ZData::ZRunNumber run) {
    return mRunPicker && mRunPicker->SetSelectedRun(run);
}

void SpectrometerDisplayTools::SetLinearFitChecked(bool checked) {
    if (mLinearFitButton)
        mLinearFitButton->setChecked(checked);
}

void SpectrometerDisplayTools::SetSelectionChecked(bool checked) {
    if (mSelectionButton)
        mSelectionButton->setChecked(checked);
}

void SpectrometerDisplayTools::SetMonitorChecked(bool checked) {
    if (mMonitorButton)
        mMonitorButton->setChecked(checked);
}

// Tools without a button and plain push buttons are passed over, so a caller may hand in any type:
// ScaleToFitDisplayTool, for example, changes nothing.
void SpectrometerDisplayTools::SetToolChecked(SpectrometerTypes::DisplayToolsType type, bool checked) {
    ZToolButton *button = GetToolButton(type);
    if (button && button->isCheckable())
        button->setChecked(checked);
}

// Also false for a tool that cannot be checked.
bool SpectrometerDisplayTools::IsToolChecked(SpectrometerTypes::DisplayToolsType type) const {
    ZToolButton *button = GetToolButton(type);
    return button && button->isCheckable() && button->isChecked();
}

int SpectrometerDisplayTools::GetReferenceSpectrum() const {
    if (!mReferenceSpectraTool)
        return 0;
    const int index = mReferenceSpectraTool->mCurrentIndex;
    // An index outside 0 to 9 reads as 0, so a value of -1 in the tool is reported as the first
    // entry.
    return index >= 0 && index <= 9 ? index : 0;
}

void SpectrometerDisplayTools::SetReferenceSpectrum(int index) {
    if (!mReferenceSpectraTool)
        return;
    // The tool lists ten entries; documents only ever name 0 to 9.
    if (index < 0 || index > 9 || index >= mReferenceSpectraTool->GetNames().size())
        return;
    // ApplySelection takes no argument, so the index has to be stored before the call.
    mReferenceSpectraTool->mCurrentIndex = index;
    mReferenceSpectraTool->ApplySelection();
}

// Locks the run picker and the comparison button for the length of a recording. SetToolsEnabled
// calls this again at its end, because its own loop may just have enabled them.
void SpectrometerDisplayTools::SetRecording(bool recording) {
    // Stored first and whatever is visible, as SetToolsEnabled goes by it later.
    mRecording = recording;
    if (mRunPicker && !mRunPicker->isHidden())
        mRunPicker->setEnabled(!recording);
    if (mComparisonButton)
        mComparisonButton->setEnabled(!recording);
}

// Clears what belongs to the previous document: the chosen run, the reference spectrum and both
// calibration marks. With the marks hidden, the calibrate buttons blink again at the next
// SetVisibleTools that includes them. Toggles and enabled states are left as they are.
void SpectrometerDisplayTools::ResetForDocument() {
    if (mRunPicker)
        mRunPicker->Reset();
    if (mReferenceSpectraTool) {
        mReferenceSpectraTool->mCurrentIndex = 0;
        mReferenceSpectraTool->ApplySelection();
    }
    if (mDarkCheckMark)
        mDarkCheckMark->hide();
    if (mReferenceCheckMark)
        mReferenceCheckMark->hide();
}

// Counterpart of the disabled start in the constructor. The record button is not touched here; it
// looks at the connection when SetToolsEnabled runs.
void SpectrometerDisplayTools::SlotSpectrometerConnected() {
    if (mCalibrateDarkButton)
        mCalibrateDarkButton->setEnabled(true);
    if (mCalibrateButton)
        mCalibrateButton->setEnabled(true);
}

// Disables the buttons but leaves the check marks, which change through SlotSpectrometerCalibrated
// and ResetForDocument.
void SpectrometerDisplayTools::SlotSpectrometerDisconnected(bool) {
    if (mCalibrateDarkButton)
        mCalibrateDarkButton->setEnabled(false);
    if (mCalibrateButton)
        mCalibrateButton->setEnabled(false);
}

void SpectrometerDisplayTools::SlotRunItemSelected(ZData::ZRunNumber runNumber) {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    if (!page)
        return;
    // Comes before the tool states are read, so that they are asked for after the page has
    // switched to the new run.
    page->SelectSolutionRun(runNumber);
    if (page->GetPageType() == SpectrometerTypes::PageType::ConcentrationPage) {
        // Stay false when the page has no display, which unchecks the three buttons.
        bool linearFit = false, selection = false, monitor = false;
        if (ISpectrometerPageDisplayContainer *display = page->GetDisplayContainer())
            display->GetToolStates(linearFit, selection, monitor);
        SetLinearFitChecked(linearFit);
        SetSelectionChecked(selection);
        SetMonitorChecked(monitor);
    }
    // A run has been chosen, so the tools become usable; during a recording the lock is put back
    // inside this call.
    SetToolsEnabled(true, true);
}

// Without a current page the calibration falls back to LightTab. The result is an int, which the
// two callers cast back to the enum.
int SpectrometerDisplayTools::CurrentTabForCalibration() const {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    return page ? page->GetTabType() : SpectrometerTypes::TabType::LightTab;
}

// False asks for the dark calibration, true in SlotCalibrate for the reference one. The check mark
// is not set here, since the calibration may still fail.
void SpectrometerDisplayTools::SlotCalibrateDark() {
    emit SignalCalibrateSpectrometer(SpectrometerTypes::TabType::Enum(CurrentTabForCalibration()), false);
}

void SpectrometerDisplayTools::SlotCalibrate() {
    emit SignalCalibrateSpectrometer(SpectrometerTypes::TabType::Enum(CurrentTabForCalibration()), true);
}

// The tab is ignored: there is one pair of marks for the whole bar. A report of not calibrated
// hides the mark again, and the button then blinks the next time its tab is shown.
void SpectrometerDisplayTools::SlotSpectrometerCalibrated(SpectrometerTypes::TabType::Enum, bool reference,
                                                          bool calibrated) {
    SetShown(reference ? mReferenceCheckMark : mDarkCheckMark, calibrated);
}

// For tools that act without a state. The signal goes first, so directly connected receivers have
// finished their work by the time the experiment is marked as modified.
void SpectrometerDisplayTools::EmitTriggered(SpectrometerTypes::DisplayToolsType tool) {
    emit SignalDisplayToolTriggered(tool);
    SpectrometerServices::SetExperimentModified();
}

// As EmitTriggered, but with the new check state, so that receivers need not ask the button.
void SpectrometerDisplayTools::EmitToggled(SpectrometerTypes::DisplayToolsType tool, bool state) {
    emit SignalDisplayToolToggled(tool, state);
    SpectrometerServices::SetExperimentModified();
}

// Does by hand what the two helpers do, because this signal carries no tool type.
void SpectrometerDisplayTools::SlotShowPageTools(bool checked) {
    emit SignalPageToolVisibilityTriggered(checked);
    SpectrometerServices::SetExperimentModified();
}

void SpectrometerDisplayTools::SlotScaleToFit() {
    EmitTriggered(SpectrometerTypes::ScaleToFitDisplayTool);
}

void SpectrometerDisplayTools::SlotCreateSmartTool() {
    EmitTriggered(SpectrometerTypes::CoordinatesDisplayTool);
}

void SpectrometerDisplayTools::SlotCreateAnnotation() {
    EmitTriggered(SpectrometerTypes::AnnotationDisplayTool);
}

void SpectrometerDisplayTools::SlotCreateCurveFit() {
    EmitTriggered(SpectrometerTypes::LinearFitDisplayTool);
}

void SpectrometerDisplayTools::SlotCreateSelection() {
    EmitTriggered(SpectrometerTypes::SelectionDisplayTool);
}

// The state that clicked delivers is dropped: like the linear fit and the selection this goes out
// as a trigger, and SetMonitorChecked sets the button afterwards.
void SpectrometerDisplayTools::SlotToggleMonitorDisplay(bool) {
    EmitTriggered(SpectrometerTypes::MonitorDisplayTool);
}

// This and the three slots below pass the check state on, as their tools are plain on or off
// settings of the display.
void SpectrometerDisplayTools::SlotToggleComparisonMode(bool checked) {
    EmitToggled(SpectrometerTypes::ComparisonDisplayTool, checked);
}

void SpectrometerDisplayTools::SlotToggleColorSpectrumBackground(bool checked) {
    EmitToggled(SpectrometerTypes::ColorSpectrumDisplayTool, checked);
}

void SpectrometerDisplayTools::SlotToggleDualYAxes(bool checked) {
    EmitToggled(SpectrometerTypes::DualAxesDisplayTool, checked);
}

void SpectrometerDisplayTools::SlotToggleLiveScanDisplay(bool checked) {
    EmitToggled(SpectrometerTypes::LiveScanDisplayTool, checked);
}
