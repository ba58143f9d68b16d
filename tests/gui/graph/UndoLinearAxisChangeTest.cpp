#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZLinearAxis.h"

#include "gui/foundation/ZUndoStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class UndoLinearAxisChangeTest : public testing::Test {
protected:
    void SetUp() override {
        ZUndoStack::InitInstance(true);
        mAxis = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, true, true);
        mAxis->ConstructionCompleteInitialization();
        mAxis->resize(500, 30);
        mAxis->SetSnapToOrigin(false);
        mAxis->SetUnitMinimumAndMaximumValues(0, 10);
    }
    void TearDown() override {
        mAxis.reset();
        ZUndoStack::ExitInstance();
    }
    QUndoStack *Stack() const { return ZUndoStack::Instance()->GetMainStack(); }
    // One gesture as the axis records it: a command made before, changed axis, redo state, push.
    void Gesture(bool translate, bool mergeable, const std::function<void()> &change) {
        auto *command = new UndoLinearAxisChange(mAxis.get(), translate, mergeable);
        change();
        command->UpdateRedo();
        ZUndoStack::Instance()->Push(command);
    }
    std::unique_ptr<ZLinearAxis> mAxis;
};

} // namespace

TEST_F(UndoLinearAxisChangeTest, MergingAndUndo) {
    const ZLinearScaleValuesStateControls before = mAxis->GetScaleValues().GetState();
    Gesture(true, true, [this] { mAxis->TranslateAxisRulerDataSpace(1, true); });
    const double afterFirst = mAxis->GetUnitMinimum();
    Gesture(true, true, [this] { mAxis->TranslateAxisRulerDataSpace(1, true); });
    EXPECT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->text(0), QStringLiteral("ZLA Axis Translate"));
    EXPECT_NE(afterFirst, mAxis->GetUnitMinimum());
    // Redo right after the push changed nothing: the axis is where the second drag left it.
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), -2);
    Stack()->undo();
    EXPECT_TRUE(mAxis->GetScaleValues().GetState() == before);
    Stack()->redo();
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), -2);

    // A scaling after translations is a command of its own.
    Gesture(false, true, [this] { mAxis->ZoomToSpecifiedPoint(1.1, 5, true); });
    EXPECT_EQ(Stack()->count(), 2);
    EXPECT_EQ(Stack()->text(1), QStringLiteral("ZLA Axis Scale"));
}

TEST_F(UndoLinearAxisChangeTest, StateComparisonAndLostAxis) {
    UndoLinearAxisChange command(mAxis.get(), false, false);
    EXPECT_EQ(command.id(), 727);
    EXPECT_FALSE(command.UpdateRedo()); // nothing changed
    EXPECT_FALSE(command.UpdateUndo());
    // Same ends, other divisions: still a change.
    mAxis->GetScaleValues().UseNextTickSettings();
    EXPECT_TRUE(command.UpdateRedo());
    EXPECT_TRUE(command.UpdateUndo());

    // Once the axis is gone, undo and redo touch nothing.
    auto *orphan = new UndoLinearAxisChange(mAxis.get(), true, false);
    mAxis->TranslateAxisRulerDataSpace(2, true);
    orphan->UpdateRedo();
    ZUndoStack::Instance()->Push(orphan);
    mAxis.reset();
    EXPECT_EQ(orphan->GetAxis(), nullptr);
    Stack()->undo();
    Stack()->redo();
    UndoLinearAxisChange none(nullptr, true, false);
    EXPECT_TRUE(none.text().isEmpty());
    EXPECT_TRUE(none.UpdateUndo());
}
