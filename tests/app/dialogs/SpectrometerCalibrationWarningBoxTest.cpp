/*
 * Drives the calibration warning box against a fake controller and checks its result, its check
 * marks and which buttons it enables. The fixture installs a source function that hands the
 * controller to the dialog data, so a test steers the scene by writing fields of mController and
 * reads the effect back from its run counters. ExecWith opens a box, performs the given steps
 * while it is open and returns the result, or StillOpen if the box did not close in the time
 * allowed. Controller flags that a box should show must be set before the box is built.
 */
#include "app/dialogs/SpectrometerCalibrationWarningBox.h"

#include "base/MessageCapture.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"

#include <cmath>

using namespace DialogTest;

namespace {

class SpectrometerCalibrationWarning : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A local that lives to the end of the function, so it is in place for the whole of
        // LoadStrings.
        MessageCapture quiet;
        LoadStrings();
    }
    void SetUp() override {
        // The flag is read at each call and not just once here, so a test can take the controller
        // away halfway through by clearing mWithController.
        SpectrometerDialogs::sControllerSource = [this] { return mWithController ? &mController : nullptr; };
    }
    // The source is static and its lambda holds this, so it must be cleared before the fixture
    // object is gone.
    void TearDown() override { SpectrometerDialogs::sControllerSource = nullptr; }

    using Box = SpectrometerCalibrationWarningBox;
    // Judged by opacity: a check mark that is laid out but transparent counts as not shown.
    static bool Shown(Box &box, const char *name) { return Item(box, name)->opacity() > 0.5; }
    static bool Enabled(Box &box, const char *name) { return Item(box, name)->isEnabled(); }
    static bool CloseEnabled(Box &box) { return Panel(box)->property("closeButtonEnabled").toBool(); }

    FakeDialogController mController;
    bool mWithController = true;
    QmlFixture f;
    // One object serves several boxes in turn while the tests replace the controller's state
    // underneath it.
    SpectrometerCalibrationDialogData mData;
};

}  // namespace

TEST_F(SpectrometerCalibrationWarning, DarkThenReferenceClosesWithOne) {
    Box box(&mData, &f.engine, &f.parent);
    EXPECT_EQ(Panel(box)->property("message").toString(),
              QStringLiteral("You should calibrate the Spectrometer (Dark and Reference) before recording."));
    // The first press leaves the box open and unlocks the reference button. The second completes
    // the pair, and the box then closes itself with 1, without a click on any closing button.
    const int result = ExecWith<Box>(box, [this](Box &b) {
        EXPECT_FALSE(Shown(b, "darkCheckMark"));
        EXPECT_FALSE(Enabled(b, "lightButton"));
        Click(b, "darkButton");
        EXPECT_TRUE(Shown(b, "darkCheckMark"));
        EXPECT_TRUE(Enabled(b, "lightButton"));
        EXPECT_TRUE(CloseEnabled(b));
        Click(b, "lightButton");
        EXPECT_TRUE(Shown(b, "lightCheckMark"));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(mController.mDarkRuns, 1);
    EXPECT_EQ(mController.mLightRuns, 1);
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerCalibrationWarning, StateAtOpeningDecidesWhatOnePressDoes) {
    struct Case {
        const char *name;
        bool dark, light;
        const char *press;
        int result, darkRuns, lightRuns;
    };
    const Case cases[] = {
        {"dark done before: one reference press", true, false, "lightButton", 1, 0, 1},
        {"reference done: a dark success closes at once", false, true, "darkButton", 1, 1, 0},
        {"nothing done: reference disabled", false, false, "lightButton", StillOpen, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake clears both flags and both counters, so each case counts from zero. Assigning
        // to the member keeps its address, which is what the source returns.
        mController = FakeDialogController();
        mController.mDark = c.dark;
        mController.mLight = c.light;
        Box box(&mData, &f.engine, &f.parent);
        EXPECT_EQ(Shown(box, "darkCheckMark"), c.dark);
        EXPECT_EQ(Shown(box, "lightCheckMark"), c.light);
        // The reference button follows the dark state alone. In the second case the reference is
        // done and its check mark shows, yet the button is disabled because dark is not done.
        EXPECT_EQ(Enabled(box, "lightButton"), c.dark);
        // That a box stays open can only be shown by waiting, so that case gets a fixed 1000. The
        // others may use the ceiling, as they return once the box closes.
        EXPECT_EQ(ExecWith<Box>(box, [&c](Box &b) { Click(b, c.press); }, c.result == StillOpen ? 1000 : WaitCeilingMs),
                  c.result);
        EXPECT_EQ(mController.mDarkRuns, c.darkRuns);
        EXPECT_EQ(mController.mLightRuns, c.lightRuns);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerCalibrationWarning, FailuresAndBusyPressesLeaveItOpen) {
    {
        // A failed calibration keeps the close button disabled; Escape still leaves.
        mController.mFail = true;
        Box box(&mData, &f.engine, &f.parent);
        EXPECT_EQ(ExecWith<Box>(box, [](Box &b) {
                      Click(b, "darkButton");
                      EXPECT_FALSE(CloseEnabled(b));
                      EXPECT_FALSE(Shown(b, "darkCheckMark"));
                      EXPECT_FALSE(Enabled(b, "lightButton"));
                      PressEscape(b);
                  }),
                  -1);
        // The failed attempt is counted too, so 1 proves that the press reached the controller.
        EXPECT_EQ(mController.mDarkRuns, 1);
    }
    {
        // A press while the controller calibrates does nothing, also from inside that calibration.
        mController = FakeDialogController();
        mController.mCalibrating = true;
        // Called on the data itself with no scene in between, so the refusal has to come from the
        // data and not from a disabled button.
        mData.CalibrateDark();
        mData.CalibrateLight();
        EXPECT_EQ(mController.mDarkRuns + mController.mLightRuns, 0);
        mController.mCalibrating = false;
        // Presses again from within the running calibration. A count of 2 below would mean that
        // the nested call got through.
        mController.mWhileCalibrating = [this] { mData.CalibrateDark(); };
        mData.CalibrateDark();
        EXPECT_EQ(mController.mDarkRuns, 1);
    }
    {
        // Changes made elsewhere while open are not shown; the next press reads them.
        mController = FakeDialogController();
        Box box(&mData, &f.engine, &f.parent);
        EXPECT_EQ(ExecWith<Box>(box, [this](Box &b) {
                      mController.mDark = true;
                      mController.mLight = true;
                      QmlFixture::Spin(100); // a check that nothing shows them: no event would come
                      EXPECT_FALSE(Shown(b, "darkCheckMark"));
                      EXPECT_FALSE(Enabled(b, "lightButton"));
                      Click(b, "darkButton");  // succeeds; reference already done: closes
                  }),
                  1);
    }
    {
        // Without a controller nothing is calibrated and nothing runs.
        mWithController = false;
        EXPECT_FALSE(mData.IsDarkCalibrated());
        EXPECT_FALSE(mData.IsLightCalibrated());
        Box box(&mData, &f.engine, &f.parent);
        EXPECT_EQ(ExecWith<Box>(box, [](Box &b) {
                      Click(b, "darkButton");
                      Click(b, "closeButton");  // disabled by the press
                      QmlFixture::Spin(700);  // a check that it does nothing: no event would come
                      PressEscape(b);
                  }),
                  -1);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerCalibrationWarning, LoadsInBothDirectionsAndSizesByItsRule) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        QGuiApplication::setLayoutDirection(direction);
        // A fixture for each direction: its scenes are built after the direction is set, and its
        // warnings belong to that direction alone.
        QmlFixture g;
        Box box(&mData, &g.engine, &g.parent);
        ASSERT_NE(Panel(box), nullptr);
        EXPECT_TRUE(OpenAndClose(box, 5));
        QQuickItem *measure = Item(box, "messageMeasure");
        QQuickItem *button = Item(box, "lightButton");
        // Both buttons are as wide as the wider one, in whole pixels: implicit widths of 61.2 and
        // 74.5 give 75.
        const double buttonWidth = std::ceil(std::max(Item(box, "darkButton")->implicitWidth(), button->implicitWidth()));
        const double rowHeight = std::max(36.0, button->implicitHeight());
        // With buttons of 75 the row needs 36 + 5 + 36 + 5 + 75 = 157. A message measuring 400 on
        // one line needs only 420 / 3 = 140, so the width is 36 + 157 + 25 = 218. A message of 700
        // needs 240 and gives 301.
        const int width = 36 + int(std::max(std::ceil((measure->implicitWidth() + 20) / 3), 36 + 5 + 36 + 5 + buttonWidth)) + 25;
        // With a line height of 16 and rows of 36 this is 48 + 51 + 72 + 20 = 191, and the next
        // line makes it 192, since the height must be even.
        int height = int(std::ceil(measure->property("paintedHeight").toDouble() * 3 + 5 + 35 + 10 + 1 + 2 * rowHeight + 4 * 5));
        height += height % 2;
        EXPECT_EQ(Panel(box)->property("desiredWidth").toInt(), width);
        EXPECT_EQ(Panel(box)->property("desiredHeight").toInt(), height);
        EXPECT_TRUE(g.warnings.isEmpty()) << Warnings(g);
    }
    // The direction belongs to the whole application and TearDown does not reset it, so later
    // tests would run right to left.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}
