// What a plot area does with a user's request: the undo commands it pushes, grouped into one
// step where several objects change.
#include "gui/graph/ZPlotArea.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotAreaUndoCommands.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetUndoCommands.h"
#include "gui/foundation/ZUndoStack.h"

#include "data/core/IUnitCatalogue.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZUnitManager.h"

namespace {

// Data group numbers compared with an item's GetDataGroup. An item with neither value is worded as
// a data stream.
constexpr int RunOfData = 1;
constexpr int UserEnteredDataSet = 0xFFF;

// Takes ownership of the command. Without an undo stack the change is still made, but cannot be
// undone: the command is run once and deleted. Callers must therefore not touch the pointer after
// this call.
void Push(QUndoCommand *command) {
    if (ZUndoStack *stack = ZUndoStack::Instance()) {
        stack->Push(command);
    } else {
        command->redo();
        delete command;
    }
}

// One undo step of several commands, the macro closed whatever happens inside.
class Macro {
public:
    // The stack is looked up once and kept, so the destructor closes the macro on the same stack
    // that opened it. Without a stack both ends do nothing.
    explicit Macro(const QString &text) : mStack(ZUndoStack::Instance()) {
        if (mStack)
            mStack->BeginMacro(text);
    }
    ~Macro() {
        if (mStack)
            mStack->EndMacro();
    }
    // A copy would end the same macro a second time when it is destroyed.
    Macro(const Macro &) = delete;
    Macro &operator=(const Macro &) = delete;

private:
    ZUndoStack *mStack;
};

} // namespace

// ---- dependent axes ----

void ZPlotArea::RequestCreateDependentAxis(const ZDataToken &token, const ZAxisUsage &usage, ZLinearAxis **axisOut,
                                           ZRenderSet **renderSetOut) {
    // Both out parameters are optional and are written before the early return, so a caller that
    // passes them gets null, not an old value, when no axis could be made.
    ZLinearAxis *axis = CreateLinearAxis(false);
    if (axisOut)
        *axisOut = axis;
    if (renderSetOut)
        *renderSetOut = nullptr;
    if (!axis)
        return;
    {
        // The inner block limits the macro to the two creation commands; the scaling and layout
        // work below runs after it has closed.
        Macro macro(GetCreateDependentAxisWithDataText());
        Push(new UndoLinearAxisCreation(this, axis, usage));
        ZRenderSet *renderSet = CreateRenderSet();
        if (renderSetOut)
            *renderSetOut = renderSet;
        if (renderSet) {
            // Axis and render set are linked before the command is pushed, since Push may run its
            // redo at once. The axis command goes first, so undoing in reverse takes the render
            // set away before its axis.
            axis->SetILinearAxisOwner(renderSet);
            renderSet->SetDependentAxis(axis);
            Push(new UndoRenderSetCreation(this, token, renderSet));
        }
    }
    // The new axis adopts the master axis' scaling, unless it is the master itself.
    if (mMasterDependentAxis && mMasterDependentAxis != axis)
        axis->SynchronizeToAxis(ZLinearAxis::ScalingChanged, *mMasterDependentAxis);
    axis->CheckBoundsAndRequestSpace();
    axis->update();
    axis->SetAxisFont(GetBaseFont());
    // Layout comes last because the space request and the font set just above affect how much room
    // the axis takes.
    LayoutAxesAndDataArea();
}

// Creates an axis with an empty data token at a place the plot area picks; the caller learns
// neither the axis nor the render set.
void ZPlotArea::RequestCreateDependentAxis() {
    RequestCreateDependentAxis(ZDataToken(), DetermineAxisPlacement(2), nullptr, nullptr);
}

// Keeps at least one dependent axis: with one near and none far the sum is 1 and the request is
// refused, with one on each side it is 2 and goes ahead. False also covers an axis that is on
// neither side, and in all these cases nothing is pushed.
bool ZPlotArea::RequestRemoveDependentAxis(ZLinearAxis *axis) {
    if (mNearSideAxes.size() + mFarSideAxes.size() < 2 || !axis)
        return false;
    ZAxisUsage usage;
    // The usage is the side plus the position in that side's list, so the second far axis becomes
    // FarSide with 1. It is worked out before the deletion, which shifts the positions.
    if (const int near = mNearSideAxes.indexOf(axis); near >= 0)
        usage = ZAxisUsage(this, ZAxisUsage::NearSide, near);
    else if (const int far = mFarSideAxes.indexOf(axis); far >= 0)
        usage = ZAxisUsage(this, ZAxisUsage::FarSide, far);
    else
        return false;
    // Looked up ahead of the deletion only to name the step: the render set's own deletion text if
    // there is one, else the plain axis text.
    const ZRenderSet *renderSet = FindAssociatedRenderSet(axis);
    Macro macro(renderSet ? renderSet->GetRenderSetDeletionText() : GetLinearAxisDeletionText());
    Push(new UndoLinearAxisDelete(this, usage));
    // The axis is already out of the layout here, but the pointer still serves to find its render
    // set because the deletion only hides the axis. This command joins the open macro, so one undo
    // brings both back.
    RequestRemoveAssociatedRenderSet(axis);
    return true;
}

// Pushes a single command with no macro of its own, so a caller that wants it grouped must have
// one open. False means that nothing was pushed.
bool ZPlotArea::RequestRemoveAssociatedRenderSet(ZLinearAxis *axis) {
    ZRenderSet *renderSet = axis ? FindAssociatedRenderSet(axis) : nullptr;
    if (!renderSet)
        return false;
    Push(new UndoRenderSetDeletion(this, renderSet));
    return true;
}

void ZPlotArea::UndoableSetBehaviorWhenNewDataSetAdded(RendererActionWhenDataSetAdded action) {
    Macro macro(QStringLiteral("UndoableSetBehaviorWhenNewDataSetAdded"));
    // The current behavior is read here, before the push, and becomes the value undo returns to.
    Push(new ZUndoRedoBehaviorWhenNewDataSetAdded(this, GetBehaviorWhenNewDataSetAdded(), action));
}

// ---- the independent axis ----

void ZPlotArea::UserRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                          const ZDataToken &oldToken) {
    // Only the independent axis is horizontal; dependent axes go through their render sets.
    if (!axis || !axis->IsHorizontal())
        return;
    // The text is built before any change, while mIndependentMeasurementName still holds the old
    // name.
    Macro macro(GetIndependentMeasurementChangeMacroText().arg(mIndependentMeasurementName,
                                                               ZRenderSet::GetMeasurementNameFromToken(newToken)));
    // The render sets go first and the plot area's own command last, so an undo in reverse order
    // restores the axis and its scale before the render sets. An empty old token may be passed on:
    // the command then asks the axis for it.
    UndoableUpdateRenderSetsToNewIndependentVariable(newToken, oldToken);
    Push(new ZRedoUndoIndependentMeasurementChange(*this, newToken, oldToken));
}

void ZPlotArea::ReplaceMeasurementRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &newToken,
                                                                        const ZDataToken &oldToken) {
    UserRequestedChangeOfDisplayedMeasurement(axis, newToken, oldToken);
}

// For a change that arrives from a synchronized axis: it updates the render sets directly and
// pushes no command here, unlike the user's path above.
void ZPlotArea::SynchronizedAxisRequestedChangeOfDisplayedMeasurement(ZLinearAxis *axis, const ZDataToken &token) {
    if (axis && axis->IsHorizontal())
        DirectUpdateRenderSetsToNewIndependentVariable(token);
}

// The shared step of the measurement command's redo and undo, which is why it pushes nothing. The
// name is stored first and the owner told last, so an owner that asks for the name gets the new
// one.
void ZPlotArea::SetIndependentAxisMeasurement(const ZDataToken &token) {
    mIndependentMeasurementName = ZRenderSet::GetMeasurementNameFromToken(token);
    if (mIndependentAxis)
        mIndependentAxis->ChangeAxisMeasurement(token);
    if (mOwner)
        mOwner->IndependentMeasurementChanged(this, token);
}

void ZPlotArea::UndoableUpdateRenderSetsToNewIndependentVariable(const ZDataToken &newToken,
                                                                 const ZDataToken &oldToken) {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfIndependentMeasurement(newToken, oldToken);
}

void ZPlotArea::DirectUpdateRenderSetsToNewIndependentVariable(const ZDataToken &token) {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->SetIndependentAxisMeasurement(token, false);
}

// The axis argument is ignored, as the command works on the independent axis. No macro is needed,
// since this one command covers the render sets as well.
void ZPlotArea::UserRequestedChangeOfUnitOfMeasure(ZLinearAxis *, ZData::UnitType::Enum unit) {
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    Push(new ZRedoUndoPlotAreaUnitOfMeasureChange(*this, unit,
                                                  catalogue ? catalogue->GetLocalizedUnitName(unit) : QString()));
}

// Passes the unit to the render sets only; neither the axis nor the owner is told from here.
void ZPlotArea::SynchronizedAxisRequestedChangeOfUnitOfMeasure(ZLinearAxis *, ZData::UnitType::Enum unit) {
    DirectUpdateRenderSetsToNewIndependentUnitOfMeasure(unit);
}

void ZPlotArea::DirectUpdateRenderSetsToNewIndependentUnitOfMeasure(ZData::UnitType::Enum unit) {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->SetIndependentAxisUnitOfMeasure(unit);
}

void ZPlotArea::UserRequestedAdapterChange(ZLinearAxis *, const ZAdapterToken &adapter) {
    Push(new ZRedoUndoPlotAreaAdapterChange(*this, adapter));
}

// The adapter command calls this from both redo and undo, with the adapter or its reversing token.
void ZPlotArea::DirectUpdateRenderSetsToNewIndependentAdapterToken(const ZAdapterToken &adapter) {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->SetIndependentAxisAdapterToken(adapter);
}

// ---- renderers of a chosen data set ----

void ZPlotArea::UserRequestedChangeVisibilityOfMatchingRenderers(const ZAvailableDataSetListItem &item, bool show) {
    // Picks the text by data group, then by direction. An item named A in group 0xFFF with show
    // false gives "ZPA Hide this user entered data set: A".
    QString text;
    if (item.GetDataGroup() == RunOfData)
        text = show ? GetShowRunText() : GetHideRunText();
    else if (item.GetDataGroup() == UserEnteredDataSet)
        text = show ? GetShowUserEnteredDataSetText() : GetHideUserEnteredDataSetText();
    else
        text = show ? GetShowDataStreamText() : GetHideDataStreamText();
    // The macro has to outlive the loop, so that whatever the render sets push becomes one step.
    Macro macro(text.arg(item.GetName()));
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedShowSelectedDataSet(item, show, true);
}

// Built like the visibility request above, with the lock texts and the render sets' lock call.
void ZPlotArea::UserRequestedChangeLockOfMatchingRenderers(const ZAvailableDataSetListItem &item, bool lock) {
    QString text;
    if (item.GetDataGroup() == RunOfData)
        text = lock ? GetLockRunText() : GetUnlockRunText();
    else if (item.GetDataGroup() == UserEnteredDataSet)
        text = lock ? GetLockUserEnteredDataSetText() : GetUnlockUserEnteredDataSetText();
    else
        text = lock ? GetLockDataStreamText() : GetUnlockDataStreamText();
    Macro macro(text.arg(item.GetName()));
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedLockSelectedDataSet(item, lock, true);
}

// ---- the active renderers ----

void ZPlotArea::UserRequestedChangeOfOffsetToActiveRenderers(AffectedAxisChoice choice, RendererOffSetChange type,
                                                             double value) {
    QString text;
    switch (type) {
    case 0: text = GetRemoveOffsetText(choice); break;
    // Precision -1 means the default six significant digits, so 1234567 reads 1.23457e+06 in the
    // text. The render sets below receive the unrounded value.
    case 1: text = GetSetOffsetText(choice).arg(value, 0, 'g', -1); break;
    case 2: text = GetIncrementOffsetText(choice); break;
    case 3: text = GetDecrementOffsetText(choice); break;
    default: break;
    }
    Macro macro(text);
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfOffsetToActiveRenderers(choice, type, value);
}

// Whether any render set has an active renderer: a request for none pushes nothing.
static bool AnyActiveRenderer(const QList<ZRenderSet *> &renderSets) {
    // Stops at the first render set that reports an active renderer. The list is made anew for
    // each one, so no entry carries over.
    for (ZRenderSet *renderSet : renderSets) {
        QList<ZTwoDimensionDataRender *> active;
        if (renderSet)
            renderSet->GetActiveDataRenderers(active);
        if (!active.isEmpty())
            return true;
    }
    return false;
}

void ZPlotArea::UserRequestedChangeOfSmoothingToActiveRenderers(int points) {
    // Checked before the macro opens; otherwise a request with nothing to change would leave an
    // empty step on the stack.
    if (!AnyActiveRenderer(mRenderSets))
        return;
    // One step for the whole request, however many renderers it changes.
    Macro macro(GetUndoRedoName(DataSmoothingSpan));
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfSmoothingToActiveRenderers(points);
}

void ZPlotArea::UserRequestedChangeOfShowAreaUnderCurve(bool show) {
    if (!AnyActiveRenderer(mRenderSets))
        return;
    Macro macro(GetUndoRedoName(ShowAreaUnderCurve));
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfShowAreaUnderCurve(show);
}

void ZPlotArea::UserRequestedChangeOfCurveFitToActiveRenderers(int fit, bool add, const ZCheckListWithStateType &list) {
    Macro macro((add ? GetAddCurveFitText() : GetRemoveCurveFitText()).arg(GetCurveFitName(fit)));
    // The check list is part of the same step, so undoing a fit also restores the list that showed
    // it as checked. The list passed in is the state after the change.
    Push(new ZRedoUndoPlotAreaCurveFitUpdate(this, list));
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfCurveFitToActiveRenderers(fit, add, list.mEnabled);
}

void ZPlotArea::UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(const ZCheckListWithStateType &list) {
    // Only the list's enabled flag is used: it picks the text and is handed to the render sets,
    // and the stored check list is not updated here.
    Macro macro(list.mEnabled ? GetShowCurveFitsText() : GetHideCurveFitsText());
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfCurveFitVisibilityToActiveRenderers(list.mEnabled);
}

// Adds fit type 1 when show is true and removes it when false. It opens no macro and leaves the
// check list alone, so a caller that wants one step has to group it.
void ZPlotArea::ShowLinearCurveFit(bool show) {
    for (ZRenderSet *renderSet : std::as_const(mRenderSets))
        if (renderSet)
            renderSet->UserRequestedChangeOfCurveFitToActiveRenderers(1, show, true);
}
