/*
 * Tests the display tool bar by applying masks, clicking buttons, invoking slots and then reading
 * the state of the controls, the signals sent and the count of modified marks. The fixture builds
 * one bar over a fake controller and a record action; tests that need a shown page install a page
 * owner in the shared services first. Expected mask decompositions and blink curves come from
 * small Python scripts, so that they are worked out independently of the bar. A click announces
 * itself and may mark the experiment, while states set by code stay silent.
 */
#include "app/shell/SpectrometerDisplayTools.h"

#include "app/shell/FakePageDisplay.h"
#include "app/shell/ReferenceSpectraTool.h"
#include "app/shell/SpectrometerCalibrationDoneWidget.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "app/pages/FakeRunServices.h"

#include "gui/foundation/ZToolButton.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"

#include <QAction>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace SpectrometerTypes;

// An enum argument a spy recorded (the enums are registered by name only).
int EnumArg(const QVariant &value) {
    // Reads the stored bytes in place without checking the type, so it fits only variants holding
    // an enum as wide as an int.
    return *static_cast<const int *>(value.constData());
}

// A controller whose connection answer the test can switch at will; it starts out disconnected.
class ConnectableController : public FakeDialogController {
public:
    bool mConnected = false;
    bool IsSpectrometerConnected() override { return mConnected; }
};

// The controller is placed in the services and the record action gets its icon and checkable state
// before the bar is built, so the constructor already finds them complete.
class DisplayTools : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadProgramStrings());
        mServices.mController = &mController;
        mRecordAction.setIcon(QIcon(QStringLiteral(":/Resources/Images/AppRecord.ico")));
        mRecordAction.setCheckable(true);
        mBar = std::make_unique<SpectrometerDisplayTools>(&mRecordAction, &mController);
    }

    // Every control the mask can show, by its tool value.
    std::map<int, QWidget *> Controls() const {
        // The run picker and the reference spectra tool are not plain tool buttons, so they are
        // entered by hand; numbers for which the bar returns no button are skipped in the loop.
        std::map<int, QWidget *> controls{{1, mBar->GetRunPicker()}, {11, mBar->GetReferenceSpectraTool()}};
        for (int tool = 4; tool <= 14; ++tool) {
            if (ZToolButton *button = mBar->GetToolButton(DisplayToolsType(tool)))
                controls[tool] = button;
        }
        return controls;
    }
    // The tool values whose control is not hidden; the calibrate buttons count as 3.
    QList<int> ShownTools() const {
        QList<int> shown;
        for (auto [tool, widget] : Controls()) {
            // isHidden looks at the widget's own state, so it gives a useful answer even while the
            // bar itself is not on the screen, where isVisible would be false.
            if (!widget->isHidden())
                shown << tool;
        }
        // One mask bit stands for two buttons. Value 3 is reported when both are shown, and a pair
        // of which only one is shown fails the test here.
        if (!mBar->GetCalibrateDarkButton()->isHidden() && !mBar->GetCalibrateButton()->isHidden())
            shown << 3;
        else
            EXPECT_EQ(mBar->GetCalibrateDarkButton()->isHidden(), mBar->GetCalibrateButton()->isHidden());
        // Value 3 was appended last, while the expected lists are in ascending order.
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    // Finds animations anywhere below the bar by the object they act on. Those of earlier blinks
    // count too for as long as they exist.
    QList<QPropertyAnimation *> BlinksOf(QObject *button) const {
        QList<QPropertyAnimation *> found;
        for (QPropertyAnimation *animation : mBar->findChildren<QPropertyAnimation *>()) {
            if (animation->targetObject() == button)
                found << animation;
        }
        return found;
    }

    TestShellServices mServices;
    ConnectableController mController;
    QAction mRecordAction;
    // Declared last and therefore destroyed first, while the action and the controller it was
    // given are still alive.
    std::unique_ptr<SpectrometerDisplayTools> mBar;
};

}  // namespace

// What the constructor builds: names, buttons, disabled calibrate buttons with hidden check marks,
// tool tips from the string table and greyed pictures only where one was drawn.
TEST_F(DisplayTools, ConstructionNamesAndPictures) {
    EXPECT_EQ(mBar->objectName(), QStringLiteral("DisplayToolBarFrame"));
    EXPECT_TRUE(mBar->autoFillBackground());
    EXPECT_EQ(mBar->GetRecordButton()->objectName(), QStringLiteral("RecordButton"));
    EXPECT_EQ(mBar->GetRecordButton()->defaultAction(), &mRecordAction);
    EXPECT_EQ(mBar->GetCalibrateFrame()->objectName(), QStringLiteral("DisplayToolBarLabel"));
    EXPECT_EQ(mBar->GetLogo()->objectName(), QStringLiteral("DisplayToolBarLabel"));
    EXPECT_FALSE(mBar->GetLogo()->pixmap(Qt::ReturnByValue).isNull());
    for (ZToolButton *button : {mBar->GetCalibrateDarkButton(), mBar->GetCalibrateButton()}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->parent(), mBar->GetCalibrateFrame());
    }
    for (SpectrometerCalibrationDoneWidget *mark : {mBar->GetDarkCheckMark(), mBar->GetReferenceCheckMark()}) {
        // The marks are children of the calibrate buttons, so their geometry is relative to the
        // button, with its corner at 2, 2.
        EXPECT_TRUE(mark->isHidden());
        EXPECT_EQ(mark->geometry(), QRect(2, 2, 24, 24));
        EXPECT_EQ(mark->objectName(), QStringLiteral("DisplayToolBarLabel"));
    }
    EXPECT_EQ(mBar->GetDarkCheckMark()->parent(), mBar->GetCalibrateDarkButton());
    EXPECT_EQ(mBar->GetCalibrateButton()->toolTip(), QStringLiteral("Calibrate Reference"));

    // Expected tip, checkable state and presence of a drawn grey picture, by tool value. Value 11
    // is missing because that control is not a plain button.
    const struct {
        int tool;
        const char *tip;
        bool checkable;
        bool greyDrawn;
    } rows[] = {{4, "Scale to Fit", false, true},          {5, "Add Coordinate Tool", false, false},
                {6, "Add Annotation Tool", false, false},  {7, "Show Linear Fit", true, false},
                {8, "Show Comparison Mode", true, true},   {9, "Show Color Spectrum Background", true, false},
                {10, "Show Dual Y-Axes", true, false},     {12, "Show Selection Tool", true, false},
                {13, "Show Live Scan Display", true, false}, {14, "Show Monitor Tool", true, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tool);
        ZToolButton *button = mBar->GetToolButton(DisplayToolsType(row.tool));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(row.tip));
        EXPECT_EQ(button->isCheckable(), row.checkable);
        EXPECT_EQ(button->objectName(), row.checkable ? QStringLiteral("DisplayToolBarCheckableTool")
                                                      : QStringLiteral("DisplayToolBarClickableTool"));
        EXPECT_EQ(button->iconSize(), QSize(36, 36));
        EXPECT_FALSE(button->icon().availableSizes(QIcon::Normal).isEmpty());
        // The icon lists sizes for the disabled mode only if a picture was added for it; otherwise
        // Qt derives the grey look from the normal picture when painting.
        EXPECT_EQ(!button->icon().availableSizes(QIcon::Disabled).isEmpty(), row.greyDrawn);
    }
}

// The shown controls of the pages' masks, of 0 and of 200 random masks are exactly the mask's
// bits (Python's decomposition) that name a control; record button and logo always show.
TEST_F(DisplayTools, MaskShowsItsBitsControls) {
    // Each printed line is a mask followed by the tools it shows. Mask 373 has bits 0, 2, 4, 5, 6
    // and 8; 0 and 2 name no control, so the line reads 373 4 5 6 8.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import random
rng = random.Random(75)
masks = [2933, 1917, 885, 8438, 29175, 373, 0] + [rng.randrange(0, 1 << 15) for _ in range(200)]
controls = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}
for m in masks:
    print(m, ' '.join(str(n) for n in range(15) if m >> n & 1 and n in controls))
)"), &out)) << out.constData();
    int rows = 0;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        // Mask 0 prints no tools, and after trimming only the mask itself is left, which gives an
        // empty expected list.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        const int mask = fields[0].toInt();
        QList<int> expected;
        for (int i = 1; i < fields.size(); ++i)
            expected << fields[i].toInt();
        // The same bar takes all masks in turn, so each one must also hide what the previous one
        // had shown.
        mBar->SetVisibleTools(mask);
        EXPECT_EQ(ShownTools(), expected) << "mask " << mask;
        EXPECT_FALSE(mBar->GetRecordButton()->isHidden());
        EXPECT_FALSE(mBar->GetLogo()->isHidden());
        ++rows;
    }
    // Seven fixed masks and 200 random ones; the count catches a script that printed too little.
    EXPECT_EQ(rows, 207);
}

// A blink samples, every 100 ms of its 3 s, as numpy interpolates the keys: 1 at 0, then 0.5 and
// 0 alternating at 0.1, 0.2, ... (the tenth a float step below 1), 1 at the end.
TEST_F(DisplayTools, BlinkFollowsItsKeys) {
    // Mask 1917 contains bit 3, which shows the calibrate buttons and starts their blinking.
    mBar->SetVisibleTools(1917);
    const QList<QPropertyAnimation *> blinks = BlinksOf(mBar->GetCalibrateButton());
    ASSERT_EQ(blinks.size(), 1);
    QPropertyAnimation *blink = blinks.first();
    EXPECT_EQ(blink->propertyName(), QByteArray("Alpha"));
    EXPECT_EQ(blink->duration(), 3000);
    EXPECT_EQ(blink->state(), QAbstractAnimation::Running);
    QByteArray out;
    // The keys are built by repeated addition of 0.1 in floating point, so the tenth position
    // falls just short of 1 and the final key at 1.0 stays a separate one.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import numpy as np
xs, ys, step = [0.0], [1.0], 0.0
for i in range(10):
    step += 0.1
    xs.append(step); ys.append(0.5 if i % 2 == 0 else 0.0)
xs.append(1.0); ys.append(1.0)
for t in range(0, 3001, 100):
    print(repr(float(np.interp(t / 3000.0, xs, ys))))
)"), &out)) << out.constData();
    const QList<QByteArray> expected = out.trimmed().split('\n');
    // Both ends are included: 0 to 3000 ms in steps of 100 gives 31 samples.
    ASSERT_EQ(expected.size(), 31);
    // Paused, so that time advances only through setCurrentTime below.
    blink->pause();
    for (int i = 0; i <= 30; ++i) {
        blink->setCurrentTime(i * 100);
        // At 100 ms the progress is 1/30, a third of the way from 1 at 0 to 0.5 at 0.1, so the
        // alpha is about 0.833; at 300 ms it is 0.5 and at 600 ms 0.
        EXPECT_NEAR(mBar->GetCalibrateButton()->GetAlpha(), expected[i].toDouble(), 1e-9) << "at " << i * 100 << " ms";
    }
}

// Bit 3 blinks only the calibrate buttons whose calibration is not done, every time it is applied.
TEST_F(DisplayTools, BlinksOnlyUncalibratedButtons) {
    // The slot is looked up by name at run time, so the argument types must be spelled as in its
    // signature. With the flags false and true, the dark mark appears and the reference mark does
    // not.
    QMetaObject::invokeMethod(mBar.get(), "SlotSpectrometerCalibrated", Q_ARG(SpectrometerTypes::TabType::Enum, TabType::AbsorbanceTransmittanceTab),
                              Q_ARG(bool, false), Q_ARG(bool, true));
    EXPECT_FALSE(mBar->GetDarkCheckMark()->isHidden());
    EXPECT_TRUE(mBar->GetReferenceCheckMark()->isHidden());
    mBar->SetVisibleTools(1917);
    EXPECT_EQ(BlinksOf(mBar->GetCalibrateDarkButton()).size(), 0);
    EXPECT_EQ(BlinksOf(mBar->GetCalibrateButton()).size(), 1);
    mBar->SetVisibleTools(1917);
    // Applying an unchanged mask starts another animation next to the first one, which still
    // exists, so the count rises to 2.
    EXPECT_EQ(BlinksOf(mBar->GetCalibrateButton()).size(), 2);
    // Mask 885 is 1917 without bits 3 and 10: it starts no new blink, and the two earlier
    // animations are still found.
    mBar->SetVisibleTools(885);
    EXPECT_EQ(BlinksOf(mBar->GetCalibrateButton()).size(), 2);
    // A later report with both flags false takes back the mark that the first report had shown.
    QMetaObject::invokeMethod(mBar.get(), "SlotSpectrometerCalibrated", Q_ARG(SpectrometerTypes::TabType::Enum, TabType::LightTab),
                              Q_ARG(bool, false), Q_ARG(bool, false));
    EXPECT_TRUE(mBar->GetDarkCheckMark()->isHidden());
}

// Each button announces its tool (toggles with their new state) and marks the experiment; the
// calibrate buttons ask for the shown tab, tab 3 without one, and mark nothing.
TEST_F(DisplayTools, ButtonsAnnounceTheirTools) {
    QSignalSpy triggered(mBar.get(), &SpectrometerDisplayTools::SignalDisplayToolTriggered);
    QSignalSpy toggled(mBar.get(), &SpectrometerDisplayTools::SignalDisplayToolToggled);
    QSignalSpy calibrate(mBar.get(), &SpectrometerDisplayTools::SignalCalibrateSpectrometer);
    QSignalSpy pageTools(mBar.get(), &SpectrometerDisplayTools::SignalPageToolVisibilityTriggered);
    // Linear fit, selection and monitor (7, 12 and 14) are checkable but still use the triggered
    // signal, which carries no state.
    for (int tool : {4, 5, 6, 7, 12, 14}) {
        triggered.clear();
        mBar->GetToolButton(DisplayToolsType(tool))->click();
        ASSERT_EQ(triggered.size(), 1) << tool;
        EXPECT_EQ(EnumArg(triggered[0][0]), tool);
    }
    for (int tool : {8, 9, 10, 13}) {
        // The toggles start unchecked, so the first click reports true and the second false.
        for (bool state : {true, false}) {
            toggled.clear();
            mBar->GetToolButton(DisplayToolsType(tool))->click();
            ASSERT_EQ(toggled.size(), 1) << tool;
            EXPECT_EQ(EnumArg(toggled[0][0]), tool);
            EXPECT_EQ(toggled[0][1].toBool(), state);
        }
    }
    QMetaObject::invokeMethod(mBar.get(), "SlotShowPageTools", Q_ARG(bool, true));
    ASSERT_EQ(pageTools.size(), 1);
    EXPECT_TRUE(pageTools[0][0].toBool());
    // Six triggered clicks, two clicks on each of four toggles, and one change of the page tools:
    // 15 marks.
    EXPECT_EQ(mServices.mModified, 6 + 8 + 1);

    // The calibrate buttons start out disabled, and click() does nothing on a disabled button, so
    // the connection has to be reported first.
    mBar->SlotSpectrometerConnected();
    // No page owner is installed yet, so this request falls back to LightTab.
    mBar->GetCalibrateDarkButton()->click();
    FakeSpectrometerPageOwner owner;
    DisplayedFakePage page(PageType::TimePage, 2);
    owner.mCurrent = &page;
    mServices.mOwner = &owner;
    mBar->GetCalibrateButton()->click();
    ASSERT_EQ(calibrate.size(), 2);
    EXPECT_EQ(EnumArg(calibrate[0][0]), TabType::LightTab);
    // The second argument tells the two buttons apart: false for dark, true for reference.
    EXPECT_FALSE(calibrate[0][1].toBool());
    EXPECT_EQ(EnumArg(calibrate[1][0]), TabType::Fluorescence500Tab);
    EXPECT_TRUE(calibrate[1][1].toBool());
    // Unchanged at 15 after both calibration requests.
    EXPECT_EQ(mServices.mModified, 15);
    mBar->SlotSpectrometerDisconnected(true);
    EXPECT_FALSE(mBar->GetCalibrateButton()->isEnabled());
}

// The record button needs a connected spectrometer; recording keeps the comparison button and the
// run picker off whatever enabling comes meanwhile; colour spectrum and dual axes are never touched.
TEST_F(DisplayTools, EnablingAndRecording) {
    // With the action itself enabled, a disabled record button can only result from the bar's own
    // rules.
    mRecordAction.setEnabled(true);
    // One of the two untouched buttons is off and the other on, so the loop would notice a stray
    // enable as well as a stray disable.
    mBar->GetToolButton(DualAxesDisplayTool)->setEnabled(false);
    for (bool connected : {false, true}) {
        mController.mConnected = connected;
        mBar->SetToolsEnabled(true, false);
        EXPECT_EQ(mBar->GetRecordButton()->isEnabled(), connected);
        // The two flags are independent: the second keeps the run picker on although the first
        // switches the tools off.
        mBar->SetToolsEnabled(false, true);
        EXPECT_FALSE(mBar->GetRecordButton()->isEnabled());
        EXPECT_TRUE(mBar->GetRunPicker()->isEnabled());
        EXPECT_FALSE(mBar->GetToolButton(ScaleToFitDisplayTool)->isEnabled());
        EXPECT_TRUE(mBar->GetToolButton(ColorSpectrumDisplayTool)->isEnabled());
        EXPECT_FALSE(mBar->GetToolButton(DualAxesDisplayTool)->isEnabled());
    }
    mBar->SetToolsEnabled(false, false);
    EXPECT_FALSE(mBar->GetRunPicker()->isEnabled());

    mBar->SetToolsEnabled(true, true);
    mBar->SetRecording(true);
    EXPECT_FALSE(mBar->GetToolButton(ComparisonDisplayTool)->isEnabled());
    EXPECT_FALSE(mBar->GetRunPicker()->isEnabled());
    // Asks for everything to be enabled in the middle of a recording. The monitor button follows,
    // but the comparison button and the picker must remain off.
    mBar->SetToolsEnabled(true, true);
    EXPECT_FALSE(mBar->GetToolButton(ComparisonDisplayTool)->isEnabled());
    EXPECT_FALSE(mBar->GetRunPicker()->isEnabled());
    EXPECT_TRUE(mBar->GetToolButton(MonitorDisplayTool)->isEnabled());
    // Ending the recording is enough to bring both back, with no further SetToolsEnabled call.
    mBar->SetRecording(false);
    EXPECT_TRUE(mBar->GetToolButton(ComparisonDisplayTool)->isEnabled());
    EXPECT_TRUE(mBar->GetRunPicker()->isEnabled());

    // Without a controller the record button stays off.
    SpectrometerDisplayTools bare(&mRecordAction, nullptr);
    bare.SetToolsEnabled(true, true);
    EXPECT_FALSE(bare.GetRecordButton()->isEnabled());
}

// Checked states of the toggles, set quietly; only the checkable tools answer.
TEST_F(DisplayTools, CheckedStatesPerTool) {
    QSignalSpy toggled(mBar.get(), &SpectrometerDisplayTools::SignalDisplayToolToggled);
    // The range runs past both ends of the tool values, so numbers without a control are covered
    // too: setting them has no effect and they read as unchecked.
    for (int tool = 0; tool <= 15; ++tool) {
        const bool checkable = QList<int>{7, 8, 9, 10, 12, 13, 14}.contains(tool);
        mBar->SetToolChecked(DisplayToolsType(tool), true);
        EXPECT_EQ(mBar->IsToolChecked(DisplayToolsType(tool)), checkable) << tool;
        mBar->SetToolChecked(DisplayToolsType(tool), false);
        EXPECT_FALSE(mBar->IsToolChecked(DisplayToolsType(tool))) << tool;
    }
    mBar->SetLinearFitChecked(true);
    mBar->SetSelectionChecked(true);
    mBar->SetMonitorChecked(true);
    EXPECT_TRUE(mBar->IsToolChecked(LinearFitDisplayTool));
    EXPECT_TRUE(mBar->IsToolChecked(SelectionDisplayTool));
    EXPECT_TRUE(mBar->IsToolChecked(MonitorDisplayTool));
    // The four states are comparison, colour spectrum, dual axes and live scan, in this order.
    mBar->SetDisplayToggleStates(true, false, true, true);
    EXPECT_TRUE(mBar->IsToolChecked(ComparisonDisplayTool));
    EXPECT_FALSE(mBar->IsToolChecked(ColorSpectrumDisplayTool));
    EXPECT_TRUE(mBar->IsToolChecked(DualAxesDisplayTool));
    EXPECT_TRUE(mBar->IsToolChecked(LiveScanDisplayTool));
    // States set by code must not look like user clicks, or restoring a page would announce tools
    // and mark the experiment as modified.
    EXPECT_EQ(toggled.size(), 0);
    EXPECT_EQ(mServices.mModified, 0);
}

// The live-scan inset of the Concentration and Time pages follows the colour-spectrum toggle of
// the same tab on the Analyze Solution page; other pages are left alone.
TEST_F(DisplayTools, LiveScanColourFollowsSolutionTab) {
    FakeSpectrometerPageOwner owner;
    mServices.mOwner = &owner;
    DisplayedFakePage solutionTab(PageType::AnalyzeSolutionPage, 1);
    owner.mTabPages[qMakePair(1, 1)] = &solutionTab;
    // Of the four page kinds, only 2 and 3 pass the colour state on to their display.
    for (int pageKind : {0, 1, 2, 3}) {
        for (bool colour : {true, false}) {
            DisplayedFakePage shown(pageKind, 1);
            owner.mCurrent = &shown;
            solutionTab.mDisplay.mColorSpectrum = colour;
            // All four arguments are false, yet the expected state follows the colour flag, so it
            // must have been read from the solution tab's display.
            mBar->SetDisplayToggleStates(false, false, false, false);
            // The log entry ends in 1 or 0 because arg() formats the bool as a number; 9 is the
            // colour spectrum tool.
            const QStringList expected =
                pageKind >= 2 ? QStringList{QStringLiteral("toggle 3 9 %1").arg(colour)} : QStringList{};
            EXPECT_EQ(shown.mDisplay.mLog, expected) << pageKind;
        }
    }
    // The solution tab serves only as the source of the state and must not be toggled itself.
    EXPECT_TRUE(solutionTab.mDisplay.mLog.isEmpty());
}

// The picker's choice goes to the shown page; on the Concentration page the three tool buttons take
// the display's states; the tools are enabled afterwards. Without a page nothing happens.
TEST_F(DisplayTools, RunPickerChoiceSelectsTheSolutionRun) {
    mBar->SetToolsEnabled(false, false);
    // No owner is installed yet, so the tools disabled above stay disabled.
    mBar->SlotRunItemSelected(4);
    EXPECT_FALSE(mBar->GetToolButton(ScaleToFitDisplayTool)->isEnabled());

    FakeSpectrometerPageOwner owner;
    mServices.mOwner = &owner;
    for (int pageKind : {2, 3}) {
        DisplayedFakePage page(pageKind, 0);
        page.mDisplay.mLinearFit = true;
        page.mDisplay.mMonitor = true;
        owner.mCurrent = &page;
        // Selection starts opposite to linear fit and monitor, so on kind 2 all three buttons have
        // to change and on kind 3 all three have to keep their state.
        mBar->SetToolChecked(SelectionDisplayTool, true);
        mBar->SetToolsEnabled(false, false);
        // Sent as the picker's own signal instead of a direct slot call, so the bar's connection
        // to the picker is tested as well.
        emit mBar->GetRunPicker()->SignalRunItemSelected(7);
        EXPECT_EQ(page.mLog, QStringList{QStringLiteral("select 7")});
        EXPECT_EQ(mBar->IsToolChecked(LinearFitDisplayTool), pageKind == 2);
        EXPECT_EQ(mBar->IsToolChecked(SelectionDisplayTool), pageKind != 2);
        EXPECT_EQ(mBar->IsToolChecked(MonitorDisplayTool), pageKind == 2);
        EXPECT_TRUE(mBar->GetToolButton(ScaleToFitDisplayTool)->isEnabled());
        EXPECT_TRUE(mBar->GetRunPicker()->isEnabled());
        // Both rounds share the bar; left checked, these two would make the second round fail.
        mBar->SetToolChecked(LinearFitDisplayTool, false);
        mBar->SetToolChecked(MonitorDisplayTool, false);
    }
}

// Reference spectra: 0 to 9 only, announced; a document reset goes back to 0 and hides the marks.
TEST_F(DisplayTools, ReferenceSpectrumStaysInRange) {
    QSignalSpy changed(mBar.get(), &SpectrometerDisplayTools::SignalReferenceSpectrumChanged);
    mBar->SetReferenceSpectrum(3);
    EXPECT_EQ(mBar->GetReferenceSpectrum(), 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 3);
    // Refused values keep the old spectrum and send no signal, so the count stays at 1.
    for (int bad : {10, -1, 1000, INT_MIN}) {
        mBar->SetReferenceSpectrum(bad);
        EXPECT_EQ(mBar->GetReferenceSpectrum(), 3) << bad;
    }
    EXPECT_EQ(changed.size(), 1);
    // Written past the setter to get an index out of range into the tool; the getter then answers
    // 0 instead of passing it on.
    mBar->GetReferenceSpectraTool()->mCurrentIndex = 12;
    EXPECT_EQ(mBar->GetReferenceSpectrum(), 0);
    mBar->GetReferenceSpectraTool()->mCurrentIndex = -4;
    EXPECT_EQ(mBar->GetReferenceSpectrum(), 0);

    // Shown by hand, so that the reset has something to hide.
    mBar->GetDarkCheckMark()->show();
    mBar->GetReferenceCheckMark()->show();
    mBar->ResetForDocument();
    EXPECT_EQ(mBar->GetReferenceSpectrum(), 0);
    // The getter already answered 0 before the reset, but the reset still announces 0, so
    // listeners are told in this case too.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toInt(), 0);
    EXPECT_TRUE(mBar->GetDarkCheckMark()->isHidden());
    EXPECT_TRUE(mBar->GetReferenceCheckMark()->isHidden());
}
