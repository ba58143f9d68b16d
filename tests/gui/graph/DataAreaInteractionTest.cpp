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
    void DataAreaTranslationCompleted(UndoDataAreaTranslate *record) override {
        ++mCompleted;
        ZPlotArea::DataAreaTranslationCompleted(record);
    }
    void DataAreaTranslationCancelled(UndoDataAreaTranslate *record) override {
        ++mCancelled;
        ZPlotArea::DataAreaTranslationCancelled(record);
    }
    int mCompleted = 0;
    int mCancelled = 0;
};

// A plot area with one near-side axis in a view, both axes at 0..10.
class DataAreaInteraction : public testing::Test {
protected:
    void SetUp() override {
        mPlotArea = new CountingPlotArea;
        mScene.addItem(mPlotArea);
        mPlotArea->resize(500, 400);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        ResetRanges();
        mView.setFixedSize(560, 460);
        mView.setSceneRect(0, 0, 500, 400);
        mView.show();
        QApplication::setActiveWindow(&mView);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mView));
        Area().setFocus();
        ASSERT_EQ(Area().GetControllingHorizontalAxis(), &Horizontal());
        ASSERT_EQ(Area().GetControllingVerticalAxis(), mVertical);
    }
    void ResetRanges() {
        Horizontal().SetUnitMinimumAndMaximumValues(0, 10);
        mVertical->SetUnitMinimumAndMaximumValues(0, 10);
    }
    ZDataArea &Area() { return *mPlotArea->GetDataArea(); }
    ZLinearAxis &Horizontal() { return *mPlotArea->GetIndependentAxis(); }
    QPoint ViewPoint(const QPointF &areaPoint) { return mView.mapFromScene(Area().mapToScene(areaPoint)); }
    QPointF Middle() { return Area().rect().center(); }

    QGraphicsScene mScene;
    QGraphicsView mView{&mScene};
    CountingPlotArea *mPlotArea = nullptr; // the scene's
    ZLinearAxis *mVertical = nullptr;
};

} // namespace

// A left drag translates both axes and completes; a click without a move cancels; a right click
// does neither.
TEST_F(DataAreaInteraction, MouseDrags) {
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
    EXPECT_LT(Horizontal().GetUnitMinimum(), 0) << "the data follows the pointer to the right";
    EXPECT_NEAR(Horizontal().GetUnitMaximum() - Horizontal().GetUnitMinimum(), 10, 1e-9);
    EXPECT_NE(mVertical->GetUnitMinimum(), 0);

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
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&mView, &press);
        EXPECT_EQ(press.isAccepted(), c.key != Qt::Key_Q);
        EXPECT_NEAR(Horizontal().GetUnitMinimum(), c.horizontalMin, 1e-9);
        EXPECT_NEAR(mVertical->GetUnitMinimum(), c.verticalMin, 1e-9);
    }
    // Scaling-locked axes stay where they are.
    ResetRanges();
    Horizontal().SetScalingLocked(true);
    QTest::keyClick(&mView, Qt::Key_Z);
    EXPECT_NEAR(Horizontal().GetUnitMinimum(), 0, 1e-9);
    Horizontal().SetScalingLocked(false);

    const bool major = Area().GetShowMajorDivisions(), minor = Area().GetShowMinorDivisions();
    const bool opacity = Area().GetUseOpacity();
    QTest::keyClick(&mView, Qt::Key_G);
    QTest::keyClick(&mView, Qt::Key_M);
    EXPECT_EQ(Area().GetShowMajorDivisions(), !major);
    EXPECT_EQ(Area().GetShowMinorDivisions(), !minor);
    QKeyEvent o(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
    mScene.sendEvent(&Area(), &o);
    EXPECT_EQ(Area().GetUseOpacity(), !opacity);
    EXPECT_FALSE(o.isAccepted());
    QTest::keyClick(&mView, Qt::Key_W);
    EXPECT_EQ(Area().GetMajorGridColor(), QColor(Qt::cyan));
    EXPECT_EQ(Area().GetMinorGridColor(), QColor(Qt::lightGray));
    EXPECT_EQ(Area().GetOriginColor(), QColor(Qt::darkMagenta));
    EXPECT_EQ(Area().GetBorderColor(), QColor(Qt::darkCyan));
}
