// The axis' pointer, wheel and key gestures through a real view on the offscreen platform, and
// what each leaves on the undo stack.
#include "gui/graph/ZLinearAxis.h"

#include "gui/foundation/ZUndoStack.h"

#include "base/PythonRunner.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// One axis alone in a shown view, its widget at the scene's origin, so the view's viewport
// coordinates are the axis' own.
class GraphUndoAxisGesture : public testing::Test {
protected:
    void SetUp() override {
        ZUndoStack::InitInstance(true);
        mScene.setSceneRect(0, 0, 600, 400);
        mView = std::make_unique<QGraphicsView>(&mScene);
        mView->setFrameShape(QFrame::NoFrame);
        mView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->setFixedSize(600, 400);
        mView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        mView->show();
        QApplication::setActiveWindow(mView.get());
        (void)QTest::qWaitForWindowExposed(mView.get(), 30000);
    }
    void TearDown() override {
        mView.reset();
        delete mAxis; // before the scene, which would delete it too
        mAxis = nullptr;
        ZUndoStack::ExitInstance();
    }
    ZLinearAxis &MakeAxis(bool horizontal, double minimum, double maximum, QSizeF size = QSizeF(500, 30)) {
        mAxis = new ZLinearAxis(nullptr, nullptr, nullptr, horizontal, true);
        mAxis->ConstructionCompleteInitialization();
        mScene.addItem(mAxis);
        mAxis->setPos(0, 0);
        mAxis->resize(size);
        mAxis->SetSnapToOrigin(false);
        EXPECT_TRUE(mAxis->SetUnitMinimumAndMaximumValues(minimum, maximum));
        return *mAxis;
    }
    QWidget *Viewport() const { return mView->viewport(); }
    QPoint At(QPointF point) const { return mView->mapFromScene(mAxis->mapToScene(point)); }
    void Press(QPointF point) { QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(point)); }
    void MoveHeld(QPointF point) {
        const QPoint at = At(point);
        QMouseEvent move(QEvent::MouseMove, at, Viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(Viewport(), &move);
    }
    void Release(QPointF point) { QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(point)); }
    // A drag along the axis in steps moves, from one coordinate to another (x or y by orientation).
    void Drag(double from, double to, int steps = 5, double across = 15) {
        const bool horizontal = mAxis->IsHorizontal();
        auto point = [&](double c) { return horizontal ? QPointF(c, across) : QPointF(across, c); };
        Press(point(from));
        for (int i = 1; i <= steps; ++i)
            MoveHeld(point(from + (to - from) * i / steps));
        Release(point(to));
    }
    void Wheel(QPointF point, int delta, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint at = At(point);
        QWheelEvent wheel(at, Viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewport(), &wheel);
    }
    void Key(int key) {
        mAxis->setFocus();
        QTest::keyClick(mView.get(), static_cast<Qt::Key>(key));
    }
    QUndoStack *Stack() const { return ZUndoStack::Instance()->GetMainStack(); }

    QGraphicsScene mScene;
    std::unique_ptr<QGraphicsView> mView;
    ZLinearAxis *mAxis = nullptr;
};

} // namespace

TEST_F(GraphUndoAxisGesture, DragStretchesAboutTheGrabbedValue) {
    struct Case {
        const char *name;
        double minimum, maximum, from, to;
        double newMinimum, newMaximum;
    };
    const Case cases[] = {
        // The value 5 grabbed at 250 follows the pointer to 125 with 0 fixed.
        {"zone 1", 0, 10, 250, 125, 0, 20},
        // Zero stays at pixel 250, the value 1 moves from 300 to 350.
        {"zone 3", -5, 5, 300, 350, -2.5, 2.5},
        // The maximum fixed: the value -5 grabbed at 250 follows to 375.
        {"zone 2", -10, 0, 250, 375, -20, 0},
        {"zone 4", -5, 5, 200, 150, -2.5, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeAxis(true, c.minimum, c.maximum);
        const int before = Stack()->count();
        Drag(c.from, c.to, 7);
        EXPECT_NEAR(mAxis->GetUnitMinimum(), c.newMinimum, 1e-9);
        EXPECT_NEAR(mAxis->GetUnitMaximum(), c.newMaximum, 1e-9);
        // Seven moves, one step.
        ASSERT_EQ(Stack()->count(), before + 1);
        EXPECT_EQ(Stack()->text(before), QStringLiteral("ZLA Axis Scale"));
        Stack()->undo();
        EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), c.minimum);
        EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), c.maximum);
        Stack()->redo();
        EXPECT_NEAR(mAxis->GetUnitMaximum(), c.newMaximum, 1e-9);
        delete mAxis;
        mAxis = nullptr;
        Stack()->clear();
    }
}

TEST_F(GraphUndoAxisGesture, VerticalDragKeepsTheValueUnderThePointer) {
    // 0..10 over 500 pixels upwards: the value 5 at y 250, dragged down to y 375, stays under the
    // pointer with 0 fixed at the bottom: new maximum = 500 / ((500 - 375) / 5) = 20.
    MakeAxis(false, 0, 10, QSizeF(30, 500));
    Drag(250, 375);
    EXPECT_NEAR(mAxis->GetUnitMaximum(), 20, 1e-9);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), 0);
    EXPECT_EQ(Stack()->count(), 1);
}

TEST_F(GraphUndoAxisGesture, DragsThatChangeNothingLeaveNoStep) {
    struct Case {
        const char *name;
        double minimum, maximum, from, to;
        double across;
    };
    // With zero at an end (zones 1 and 2) the only way against the zone is off the widget.
    const Case cases[] = {
        {"zone 3 past the origin pixel", -5, 5, 300, 200, 15},
        {"zone 4 past the origin pixel", -5, 5, 200, 300, 15},
        {"onto the origin pixel", -5, 5, 300, 250, 15},
        {"zone 1 off the widget", 0, 10, 250, 125, 60},
        {"zone 2 off the widget, past its end", -10, 0, 250, 520, 15 + 0.5},
        {"a press without moving", 0, 10, 250, 250, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeAxis(true, c.minimum, c.maximum);
        const ZLinearScaleValuesStateControls before = mAxis->GetScaleValues().GetState();
        // Off the widget: press inside, then every move outside it.
        if (c.across != 15) {
            Press(QPointF(c.from, 15));
            MoveHeld(QPointF(c.to, c.across));
            Release(QPointF(c.to, c.across));
        } else {
            Drag(c.from, c.to, 1);
        }
        EXPECT_TRUE(mAxis->GetScaleValues().GetState() == before);
        EXPECT_EQ(Stack()->count(), 0);
        EXPECT_FALSE(mAxis->HasPendingChange());
        delete mAxis;
        mAxis = nullptr;
    }
}

TEST_F(GraphUndoAxisGesture, StretchesThatOverflowKeepTheLastGoodRange) {
    // Ranges reaching the ends of the doubles: the formula gives infinities, the axis keeps a
    // finite, ordered range and the drag goes on.
    MakeAxis(true, 0, 1e308);
    Drag(250, 1, 3);
    EXPECT_TRUE(std::isfinite(mAxis->GetUnitMaximum()));
    EXPECT_LT(mAxis->GetUnitMinimum(), mAxis->GetUnitMaximum());
    delete mAxis;
    mAxis = nullptr;
    Stack()->clear();

    // Zone 3: the second move already gives a width beyond the doubles, the third infinite ends.
    MakeAxis(true, -5e307, 5e307);
    Drag(300, 251, 3);
    EXPECT_TRUE(std::isfinite(mAxis->GetUnitMaximum() - mAxis->GetUnitMinimum()));
    EXPECT_LT(mAxis->GetUnitMinimum(), 0);
    EXPECT_GT(mAxis->GetUnitMaximum(), 5e307);
    EXPECT_EQ(Stack()->count(), 1);
}

TEST_F(GraphUndoAxisGesture, LockedDivisionsStepTheTickSettings) {
    MakeAxis(true, 0, 10);
    mAxis->SetLockDivisionSettings(true);
    const double size = mAxis->GetScaleValues().GetMajorDivisionSize();
    const double pixelsPerMajor = size * mAxis->GetScale();
    // Below 0.3 majors in one move: nothing.
    const int small = static_cast<int>(0.25 * pixelsPerMajor);
    const int index = mAxis->GetScaleValues().GetCurrentTickSettingsIndex();
    Press(QPointF(250, 15));
    MoveHeld(QPointF(250 + small, 15));
    Release(QPointF(250 + small, 15));
    EXPECT_EQ(mAxis->GetScaleValues().GetCurrentTickSettingsIndex(), index);
    EXPECT_EQ(Stack()->count(), 0);
    // Above 0.3 majors: the previous (coarser or finer) settings, one step.
    const int large = static_cast<int>(std::ceil(0.35 * pixelsPerMajor)) + 1;
    Press(QPointF(250, 15));
    MoveHeld(QPointF(250 + large, 15));
    Release(QPointF(250 + large, 15));
    EXPECT_NE(mAxis->GetScaleValues().GetCurrentTickSettingsIndex(), index);
    EXPECT_EQ(Stack()->count(), 1);
    Stack()->undo();
    EXPECT_EQ(mAxis->GetScaleValues().GetCurrentTickSettingsIndex(), index);
}

TEST_F(GraphUndoAxisGesture, WheelZoomsAboutThePointer) {
    // Both against exact rational arithmetic of a zoom about the value 5.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(
                              "from fractions import Fraction as F\n"
                              "for f in (F(11, 10), 1 / F(11, 10)):\n"
                              "    r = 10 * f\n"
                              "    lo = 5 - F(1, 2) * r\n"
                              "    print(repr(float(lo)), repr(float(lo + r)))\n"),
                          &out));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    struct Case {
        int delta;
        int line;
    };
    for (const Case &c : {Case{120, 0}, Case{-120, 1}, Case{960, 0}, Case{7, 0}, Case{-60, 1}}) {
        SCOPED_TRACE(c.delta);
        MakeAxis(true, 0, 10);
        Wheel(QPointF(250, 15), c.delta);
        const QList<QByteArray> ends = lines[c.line].split(' ');
        EXPECT_NEAR(mAxis->GetUnitMinimum(), ends[0].toDouble(), 1e-12);
        EXPECT_NEAR(mAxis->GetUnitMaximum(), ends[1].toDouble(), 1e-12);
        EXPECT_EQ(Stack()->count(), 1);
        delete mAxis;
        mAxis = nullptr;
        Stack()->clear();
    }
    // A zero delta says no direction: nothing happens.
    MakeAxis(true, 0, 10);
    Wheel(QPointF(250, 15), 0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), 0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 10);
    EXPECT_EQ(Stack()->count(), 0);
    // Two steps are one entry; undo goes back over both.
    Wheel(QPointF(250, 15), 120);
    Wheel(QPointF(250, 15), 120);
    EXPECT_EQ(Stack()->count(), 1);
    EXPECT_NEAR(mAxis->GetUnitMaximum() - mAxis->GetUnitMinimum(), 12.1, 1e-9);
    Stack()->undo();
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), 0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 10);
    // Locks leave the wheel without effect and the stack without a step.
    Stack()->clear();
    mAxis->SetScalingLocked(true);
    Wheel(QPointF(250, 15), 120);
    mAxis->SetScalingLocked(false);
    mAxis->SetLockDivisionSettings(true);
    Wheel(QPointF(250, 15), 120);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 10);
    EXPECT_EQ(Stack()->count(), 0);
}

TEST_F(GraphUndoAxisGesture, ModifiedWheelTranslatesBySnapSteps) {
    // 200 pixels give the default snap distance of 10 and a step of 11 pixels; 400 give 20 and 22.
    struct Case {
        bool horizontal;
        double length;
        int delta;
        Qt::KeyboardModifiers modifiers;
        double pixels; // signed movement of the range, in pixels of data
    };
    const Case cases[] = {
        {true, 200, 120, Qt::ControlModifier, -11}, {true, 200, -120, Qt::ControlModifier, 11},
        {true, 200, 7, Qt::ShiftModifier, -11},     {true, 200, -60, Qt::AltModifier, 11},
        {true, 400, 120, Qt::ControlModifier, -22}, {true, 400, -960, Qt::ControlModifier, 22},
        {false, 200, 120, Qt::ControlModifier, -11}, {false, 200, -120, Qt::ControlModifier, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " " << c.length << " " << c.delta);
        MakeAxis(c.horizontal, 0, 10, c.horizontal ? QSizeF(c.length, 30) : QSizeF(30, c.length));
        const double scale = mAxis->GetScale();
        Wheel(c.horizontal ? QPointF(c.length / 2, 15) : QPointF(15, c.length / 2), c.delta, c.modifiers);
        EXPECT_NEAR(mAxis->GetUnitMinimum(), c.pixels / scale, 1e-9);
        EXPECT_NEAR(mAxis->GetUnitMaximum() - mAxis->GetUnitMinimum(), 10, 1e-9);
        EXPECT_EQ(Stack()->count(), 1);
        EXPECT_EQ(Stack()->text(0), QStringLiteral("ZLA Axis Translate"));
        delete mAxis;
        mAxis = nullptr;
        Stack()->clear();
    }
}

TEST_F(GraphUndoAxisGesture, KeysTranslateAndToggle) {
    MakeAxis(true, 0, 10, QSizeF(200, 30));
    const double scale = mAxis->GetScale();
    Key(Qt::Key_Right);
    EXPECT_NEAR(mAxis->GetUnitMinimum(), -11 / scale, 1e-9);
    Key(Qt::Key_Left);
    EXPECT_NEAR(mAxis->GetUnitMinimum(), 0, 1e-9);
    EXPECT_EQ(Stack()->count(), 2);
    // Arrows across the axis, keys outside the map: nothing, nothing pushed.
    for (int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_E), int(Qt::Key_Z), int(Qt::Key_F1)}) {
        SCOPED_TRACE(key);
        Key(key);
        EXPECT_NEAR(mAxis->GetUnitMinimum(), 0, 1e-9);
        EXPECT_EQ(Stack()->count(), 2);
    }
    struct Toggle {
        int key;
        std::function<bool(const ZLinearAxis &)> get;
    };
    const Toggle toggles[] = {
        {Qt::Key_D, [](const ZLinearAxis &a) { return a.GetShowScaleValues(); }},
        {Qt::Key_V, [](const ZLinearAxis &a) { return a.GetShowScaleValues(); }},
        {Qt::Key_I, [](const ZLinearAxis &a) { return a.GetIntegerScaleValues(); }},
        {Qt::Key_L, [](const ZLinearAxis &a) { return a.GetLockDivisionSettings(); }},
        {Qt::Key_M, [](const ZLinearAxis &a) { return a.GetShowMinorDivisions(); }},
        {Qt::Key_T, [](const ZLinearAxis &a) { return a.GetShowMajorDivisions(); }},
        {Qt::Key_O, [](const ZLinearAxis &a) { return a.GetFade(); }},
    };
    for (const Toggle &t : toggles) {
        SCOPED_TRACE(t.key);
        const bool before = t.get(*mAxis);
        Key(t.key);
        EXPECT_EQ(t.get(*mAxis), !before);
        Key(t.key);
        EXPECT_EQ(t.get(*mAxis), before);
    }
    const bool manual = mAxis->GetScaleValues().GetState().manuallyControlMinorDivisionCount;
    Key(Qt::Key_Apostrophe);
    EXPECT_NE(mAxis->GetScaleValues().GetState().manuallyControlMinorDivisionCount, manual);
}

TEST_F(GraphUndoAxisGesture, MinorChoicesCycle) {
    MakeAxis(true, 0, 10);
    const std::vector<double> &choices = mAxis->GetScaleValues().GetMinorDivisionChoices();
    auto current = [&] {
        return choices[static_cast<std::size_t>(mAxis->GetScaleValues().GetState().currentlySelectedMinorDivisionIndex)];
    };
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(current(), 2);
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        Key(Qt::Key_N);
        seen.push_back(current());
    }
    EXPECT_EQ(seen, (std::vector<double>{4, 5, 10, 2, 4}));
    Key(Qt::Key_P);
    Key(Qt::Key_P);
    EXPECT_EQ(current(), 10);
    // Under manual control the choice is the minor count drawn.
    Key(Qt::Key_Apostrophe);
    Key(Qt::Key_N);
    EXPECT_EQ(mAxis->GetScaleValues().GetNumberOfMinorDivisions(), 2);
}

TEST_F(GraphUndoAxisGesture, FocusLossDropsThePendingChange) {
    MakeAxis(true, 0, 10);
    mAxis->setFocus();
    Press(QPointF(250, 15));
    MoveHeld(QPointF(125, 15));
    EXPECT_TRUE(mAxis->HasPendingChange());
    mAxis->clearFocus();
    EXPECT_FALSE(mAxis->HasPendingChange());
    Release(QPointF(125, 15));
    EXPECT_EQ(Stack()->count(), 0);

    // A double click neither starts a drag nor changes the range.
    mAxis->SetUnitMinimumAndMaximumValues(0, 10);
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, At(QPointF(250, 15)));
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 10);
    EXPECT_EQ(Stack()->count(), 0);
}

TEST_F(GraphUndoAxisGesture, DataAreaDragIsOneStepOnlyWhenItMoved) {
    MakeAxis(true, 0, 10);
    mAxis->InitializeTranslateDataArea();
    mAxis->CompleteTranslateDataArea();
    EXPECT_EQ(Stack()->count(), 0);
    mAxis->InitializeTranslateDataArea();
    for (int i = 0; i < 3; ++i) {
        mAxis->TranslateAxisRulerPixelSpace(10.0, true);
        mAxis->UpdateTranslateDataArea();
    }
    mAxis->CompleteTranslateDataArea();
    ASSERT_EQ(Stack()->count(), 1);
    Stack()->undo();
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), 0);
    mAxis->InitializeTranslateDataArea();
    mAxis->TranslateAxisRulerPixelSpace(10.0, true);
    mAxis->CancelTranslateDataArea();
    EXPECT_FALSE(mAxis->HasPendingChange());
}
