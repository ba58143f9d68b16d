/*
 * Sends mouse, key and touch events to a plot area shown in a real view and checks how the ranges
 * of its two axes respond. The fixture builds the scene, gives the data area the focus and sets
 * both axes to 0..10, so expected limits can be stated as plain offsets from that range. Input
 * reaches the data area through the view or the scene, and results are read from the axes.
 * CountingPlotArea records whether a drag ended as completed or cancelled. Ranges and locks
 * persist within a test, so steps that depend on them reset them first.
 */
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "base/PythonRunner.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>
#include <QTouchDevice>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts how drags end.
class CountingPlotArea : public ZPlotArea {
public:
    // Both overrides count and then forward the record, so the plot area's own handling of a
    // finished drag still takes place.
    void DataAreaTranslationCompleted(UndoDataAreaTranslate *record) override {
        ++mCompleted;
        ZPlotArea::DataAreaTranslationCompleted(record);
    }
    void DataAreaTranslationCancelled(UndoDataAreaTranslate *record) override {
        ++mCancelled;
        ZPlotArea::DataAreaTranslationCancelled(record);
    }
    // The counts are not reset within a test; the expectations are running totals. A new fixture
    // for each test starts them at zero.
    int mCompleted = 0;
    int mCancelled = 0;
};

// A plot area with one near-side axis in a view, both axes at 0..10.
class DataAreaInteraction : public testing::Test {
protected:
    void SetUp() override {
        mPlotArea = new CountingPlotArea;
        // The scene owns the plot area from here on and deletes it; the pointers kept in the
        // fixture do not.
        mScene.addItem(mPlotArea);
        mPlotArea->resize(500, 400);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        // Small steps near zero would snap back to it.
        Horizontal().SetSnapToOrigin(false);
        mVertical->SetSnapToOrigin(false);
        ResetRanges();
        // Larger than the 500 by 400 scene rectangle, so the whole plot area is visible and
        // reachable by events.
        mView.setFixedSize(560, 460);
        mView.setSceneRect(0, 0, 500, 400);
        mView.show();
        QApplication::setActiveWindow(&mView);
        // Key events and item focus need an active window. The wait lasts at most 30 seconds, and
        // a fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mView, 30000));
        // Keys sent to the view go to the scene's focus item, which has to be the data area.
        Area().setFocus();
        // The tests read these two axes, so they must be the ones that the data area's gestures
        // control.
        ASSERT_EQ(Area().GetControllingHorizontalAxis(), &Horizontal());
        ASSERT_EQ(Area().GetControllingVerticalAxis(), mVertical);
    }
    void ResetRanges() {
        Horizontal().SetUnitMinimumAndMaximumValues(0, 10);
        mVertical->SetUnitMinimumAndMaximumValues(0, 10);
    }
    ZDataArea &Area() { return *mPlotArea->GetDataArea(); }
    ZLinearAxis &Horizontal() { return *mPlotArea->GetIndependentAxis(); }
    // Goes from the area's own coordinates through the scene to viewport pixels. The view is not
    // scaled, so an offset of 20 in the area is 20 pixels on the screen.
    QPoint ViewPoint(const QPointF &areaPoint) { return mView.mapFromScene(Area().mapToScene(areaPoint)); }
    QPointF Middle() { return Area().rect().center(); }

    // The scene must come before the view: the view's initialiser takes its address, and reverse
    // destruction removes the view first.
    QGraphicsScene mScene;
    QGraphicsView mView{&mScene};
    CountingPlotArea *mPlotArea = nullptr; // the scene's
    ZLinearAxis *mVertical = nullptr;
};

} // namespace

// A left drag translates both axes and completes; a click without a move cancels; a right click
// does neither.
TEST_F(DataAreaInteraction, MouseDrags) {
    // A graphics view receives mouse and touch input on its viewport, not on the view widget
    // itself.
    QWidget *viewport = mView.viewport();
    const QPointF start = Middle();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, ViewPoint(start));
    // QTest's move carries no buttons: the held button goes in by hand.
    QMouseEvent move(QEvent::MouseMove, ViewPoint(start + QPointF(40, -30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, ViewPoint(start + QPointF(40, -30)));
    EXPECT_EQ(mPlotArea->mCompleted, 1);
    EXPECT_EQ(mPlotArea->mCancelled, 0);
    // Moving right by 40 pixels pulls lower values in at the left edge, so the minimum drops below
    // 0.
    EXPECT_LT(Horizontal().GetUnitMinimum(), 0) << "the data follows the pointer to the right";
    // A translation shifts both limits alike and keeps the span of 10.
    EXPECT_NEAR(Horizontal().GetUnitMaximum() - Horizontal().GetUnitMinimum(), 10, 1e-9);
    EXPECT_NE(mVertical->GetUnitMinimum(), 0);

    // The press starts a drag and the release ends it with no movement, so it counts as cancelled
    // and the completed total stays at 1.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, ViewPoint(start));
    EXPECT_EQ(mPlotArea->mCompleted, 1);
    EXPECT_EQ(mPlotArea->mCancelled, 1);
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, ViewPoint(start));
    EXPECT_EQ(mPlotArea->mCompleted, 1);
    EXPECT_EQ(mPlotArea->mCancelled, 1);
}

// Single keys: Z centres by modifiers, G and M toggle the divisions, O the opacity (passed on),
// W the colours; other keys are not taken.
TEST_F(DataAreaInteraction, Keys) {
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The maxima are not listed. Centring puts the value 0 in the middle of a span of 10,
        // hence a minimum of -5; an axis left alone keeps 0.
        double horizontalMin, verticalMin; // after, from 0..10
    };
    const Case cases[] = {
        {"Z centres both", Qt::Key_Z, Qt::NoModifier, -5, -5},
        {"Shift+Z centres the horizontal axis only", Qt::Key_Z, Qt::ShiftModifier, -5, 0},
        {"Control+Z centres the vertical axis only", Qt::Key_Z, Qt::ControlModifier, 0, -5},
        {"Shift+Control+Z centres neither", Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier, 0, 0},
        {"a key outside the map", Qt::Key_Q, Qt::NoModifier, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetRanges();
        // Built by hand instead of with keyClick, because the test needs the event afterwards to
        // ask whether it was accepted.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&mView, &press);
        // Z is accepted with any of these modifiers, even with Shift+Control where no axis moves.
        EXPECT_EQ(press.isAccepted(), c.key != Qt::Key_Q);
        EXPECT_NEAR(Horizontal().GetUnitMinimum(), c.horizontalMin, 1e-9);
        EXPECT_NEAR(mVertical->GetUnitMinimum(), c.verticalMin, 1e-9);
    }
    // Scaling-locked axes stay where they are.
    ResetRanges();
    // The lock is set on the horizontal axis, so that is the one checked, and it is lifted again
    // before the next keys.
    Horizontal().SetScalingLocked(true);
    QTest::keyClick(&mView, Qt::Key_Z);
    EXPECT_NEAR(Horizontal().GetUnitMinimum(), 0, 1e-9);
    Horizontal().SetScalingLocked(false);

    // The starting states are read instead of assumed; the checks below ask just that each one
    // flips.
    const bool major = Area().GetShowMajorDivisions(), minor = Area().GetShowMinorDivisions();
    const bool opacity = Area().GetUseOpacity();
    QTest::keyClick(&mView, Qt::Key_G);
    QTest::keyClick(&mView, Qt::Key_M);
    EXPECT_EQ(Area().GetShowMajorDivisions(), !major);
    EXPECT_EQ(Area().GetShowMinorDivisions(), !minor);
    QKeyEvent o(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
    // Goes straight to the area through the scene, so the accepted flag shows the area's own
    // answer: it toggles the opacity and still leaves the key for others.
    mScene.sendEvent(&Area(), &o);
    EXPECT_EQ(Area().GetUseOpacity(), !opacity);
    EXPECT_FALSE(o.isAccepted());
    // W replaces four colours together: major grid, minor grid, origin and border.
    QTest::keyClick(&mView, Qt::Key_W);
    EXPECT_EQ(Area().GetMajorGridColor(), QColor(Qt::cyan));
    EXPECT_EQ(Area().GetMinorGridColor(), QColor(Qt::lightGray));
    EXPECT_EQ(Area().GetOriginColor(), QColor(Qt::darkMagenta));
    EXPECT_EQ(Area().GetBorderColor(), QColor(Qt::darkCyan));
}

// Touch through a registered touch device: one finger pans without an undo step, two pinch, three
// do nothing; each edge of a range follows the finger nearest to it.
TEST_F(DataAreaInteraction, Touch) {
    // Qt keeps registered devices for the process; one is enough for every run of the test.
    static QTouchDevice *const device = QTest::createTouchDevice();
    QWidget *viewport = mView.viewport();
    // The value that 20 pixels cover at the range 0..10, the distance by which most fingers below
    // move. Taking it from the axis keeps the expectations independent of the area's exact size.
    const double step = Horizontal().PixelChangeToValueChange(20);
    const double vstep = mVertical->PixelChangeToValueChange(20);
    // A step of zero would make moved and unmoved ranges look the same, and a negative one would
    // turn the signs in the table round.
    ASSERT_GT(step, 0);
    ASSERT_GT(vstep, 0);
    struct Finger { QPointF from, to; };
    struct Case {
        const char *name;
        std::vector<Finger> fingers;
        // The scaling lock applies to the horizontal axis alone, the translation lock to both
        // axes.
        bool lockHorizontalScaling, lockTranslation;
        double hMin, hMax, vMin, vMax;
    };
    const QPointF m = Middle();
    // One finger moving 20 pixels left drags the data along, so both limits rise by a step.
    // Spreading moves the left finger 20 pixels left, and the minimum rises by a step while the
    // maximum falls by one. In the widening case the first finger is the lower right one, so edges
    // are matched by position, not by finger number. Fingers at the same x have no horizontal
    // distance to scale by.
    const Case cases[] = {
        {"one finger pans", {{m, m + QPointF(-20, 0)}}, false, false, step, 10 + step, 0, 10},
        {"two fingers apart narrow both ranges",
         {{m + QPointF(-50, -50), m + QPointF(-70, -70)}, {m + QPointF(50, 50), m + QPointF(70, 70)}}, false, false,
         step, 10 - step, vstep, 10 - vstep},
        {"two fingers together widen them",
         {{m + QPointF(70, 70), m + QPointF(50, 50)}, {m + QPointF(-70, -70), m + QPointF(-50, -50)}}, false, false,
         -step, 10 + step, -vstep, 10 + vstep},
        {"fingers at one x leave the horizontal range",
         {{m + QPointF(0, -50), m + QPointF(0, -70)}, {m + QPointF(0, 50), m + QPointF(0, 70)}}, false, false, 0, 10,
         vstep, 10 - vstep},
        {"a scaling-locked axis keeps its range",
         {{m + QPointF(-50, -50), m + QPointF(-70, -70)}, {m + QPointF(50, 50), m + QPointF(70, 70)}}, true, false,
         0, 10, vstep, 10 - vstep},
        {"both axes locked against translation refuse the pinch",
         {{m + QPointF(-50, -50), m + QPointF(-70, -70)}, {m + QPointF(50, 50), m + QPointF(70, 70)}}, false, true,
         0, 10, 0, 10},
        {"three fingers do nothing",
         {{m, m + QPointF(-20, 0)}, {m + QPointF(30, 0), m + QPointF(50, 0)}, {m + QPointF(0, 30), m + QPointF(0, 60)}},
         false, false, 0, 10, 0, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetRanges();
        // Set for every case, true or false, so a lock from the previous case does not carry over.
        Horizontal().SetScalingLocked(c.lockHorizontalScaling);
        Horizontal().SetTranslationLocked(c.lockTranslation);
        mVertical->SetTranslationLocked(c.lockTranslation);
        // Points collected in one sequence are sent by a single commit, so the area sees all
        // fingers in one event. The index serves as the touch ID and must be the same in press,
        // move and release.
        auto press = QTest::touchEvent(viewport, device);
        for (size_t i = 0; i < c.fingers.size(); ++i)
            press.press(int(i), ViewPoint(c.fingers[i].from), viewport);
        press.commit();
        auto move = QTest::touchEvent(viewport, device);
        for (size_t i = 0; i < c.fingers.size(); ++i)
            move.move(int(i), ViewPoint(c.fingers[i].to), viewport);
        move.commit();
        // Released where the move ended, so lifting the fingers adds no further movement.
        auto release = QTest::touchEvent(viewport, device);
        for (size_t i = 0; i < c.fingers.size(); ++i)
            release.release(int(i), ViewPoint(c.fingers[i].to), viewport);
        release.commit();
        EXPECT_NEAR(Horizontal().GetUnitMinimum(), c.hMin, 1e-9);
        EXPECT_NEAR(Horizontal().GetUnitMaximum(), c.hMax, 1e-9);
        EXPECT_NEAR(mVertical->GetUnitMinimum(), c.vMin, 1e-9);
        EXPECT_NEAR(mVertical->GetUnitMaximum(), c.vMax, 1e-9);
    }
    // Clears the locks whatever the last case in the table left behind, since the checks below
    // rely on free axes.
    Horizontal().SetScalingLocked(false);
    Horizontal().SetTranslationLocked(false);
    mVertical->SetTranslationLocked(false);
    // Covers all the cases above, because the counters run through the whole test.
    EXPECT_EQ(mPlotArea->mCompleted + mPlotArea->mCancelled, 0) << "touch starts no undo step";

    // An update without points changes nothing; after touch, mouse drags no longer translate.
    ResetRanges();
    // A touch update with an empty point list must neither fail nor move an axis.
    QTouchEvent empty(QEvent::TouchUpdate, device);
    mScene.sendEvent(&Area(), &empty);
    EXPECT_NEAR(Horizontal().GetUnitMinimum(), 0, 1e-9);
    QMouseEvent drag(QEvent::MouseMove, ViewPoint(m + QPointF(40, 40)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // The same kind of press, move and release that translates the axes in MouseDrags; here, after
    // touch input, both minima must stay at 0.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, ViewPoint(m));
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, ViewPoint(m + QPointF(40, 40)));
    EXPECT_NEAR(Horizontal().GetUnitMinimum(), 0, 1e-9);
    EXPECT_NEAR(mVertical->GetUnitMinimum(), 0, 1e-9);
}
