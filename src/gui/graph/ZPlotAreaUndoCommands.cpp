/*
 * Implements the plot area's undo commands as pairs of an old and a new value. Most constructors
 * record the old state from the live plot area, so a command must be built before its own change
 * is made; redo then writes the new value and undo the old one. Where both directions take the
 * same steps, a private Apply does the work for either value. Changes to the independent axis go
 * to the render sets, the axis and the owner, and the measurement and unit commands finish an undo
 * by restoring the saved scale.
 */
#include "gui/graph/ZPlotAreaUndoCommands.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

// Gives an empty name when no unit catalogue is set, so the undo text still forms, with a blank in
// place of the unit.
static QString LocalizedUnitName(ZData::UnitType::Enum unit) {
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedUnitName(unit) : QString();
}

// ---- independent measurement ----

ZRedoUndoIndependentMeasurementChange::ZRedoUndoIndependentMeasurementChange(ZPlotArea &plotArea,
                                                                             const ZDataToken &newToken,
                                                                             const ZDataToken &oldToken)
    : mPlotArea(&plotArea)
    , mOldToken(oldToken)
    , mNewToken(newToken)
    , mOldName(plotArea.GetIndependentMeasurementName()) {
    // May be null; the command then still changes the measurement but has no scale to restore.
    ZLinearAxis *axis = plotArea.GetIndependentAxis();
    if (oldToken == ZDataToken::EMPTY_TOKEN) {
        // The caller did not know it: the axis' own input says what was shown.
        mOldToken = (axis && axis->GetDataBundle()) ? axis->GetDataBundle()->GetGeneralDataTokenForInput(0)
                                                    : ZDataToken();
    }
    // The scale is recorded now because redo has not run yet; later it would be the scale of the
    // new measurement.
    if (axis) {
        mHasScale = true;
        mScale = axis->GetScaleValues().GetState();
    }
    // The two-argument form of arg replaces both places in one pass, so a measurement name that
    // itself contains %1 or %2 is left as it is.
    setText(plotArea.GetIndependentMeasurementChangeText().arg(mOldName,
                                                                ZRenderSet::GetMeasurementNameFromToken(newToken)));
}

void ZRedoUndoIndependentMeasurementChange::redo() {
    if (mPlotArea)
        mPlotArea->SetIndependentAxisMeasurement(mNewToken);
}

void ZRedoUndoIndependentMeasurementChange::undo() {
    if (!mPlotArea)
        return;
    // Measurement first, scale second: the saved scale belongs to the old measurement and has to
    // override whatever the switch back did to the axis.
    mPlotArea->SetIndependentAxisMeasurement(mOldToken);
    // The axis is fetched afresh instead of being kept from the constructor, so no pointer to it
    // can go stale between redo and undo.
    if (ZLinearAxis *axis = mPlotArea->GetIndependentAxis(); axis && mHasScale)
        axis->ApplyUndoRedoSettings(mScale);
}

// ---- dependent axes ----

UndoLinearAxisCreation::UndoLinearAxisCreation(ZPlotArea *plotArea, ZLinearAxis *axis, const ZAxisUsage &usage)
    : mPlotArea(plotArea)
    , mAxis(axis)
    , mUsage(usage) {
    if (plotArea)
        setText(plotArea->GetLinearAxisCreationText());
}

void UndoLinearAxisCreation::redo() {
    if (!mPlotArea || !mAxis)
        return;
    // Adds at the recorded usage, the same one undo removes from. Nothing happens if the axis has
    // been destroyed since, as the guarded pointer is then null.
    mPlotArea->AddVerticalAxis(mAxis, mUsage);
    mRemoved = false;
}

void UndoLinearAxisCreation::undo() {
    if (!mPlotArea)
        return;
    // Takes out whichever axis sits at the usage, without comparing it to mAxis. This relies on
    // later changes to the side having been undone first, as an undo stack does.
    mPlotArea->RemoveVerticalAxis(mUsage);
    mRemoved = true;
}

UndoLinearAxisDelete::UndoLinearAxisDelete(ZPlotArea *plotArea, const ZAxisUsage &usage)
    : mPlotArea(plotArea)
    , mUsage(usage) {
    if (plotArea)
        setText(plotArea->GetLinearAxisDeletionText());
}

void UndoLinearAxisDelete::redo() {
    if (!mPlotArea)
        return;
    // The axis becomes known only here, not in the constructor, so GetAxis returns null until the
    // first redo. Each redo looks it up again.
    mAxis = mPlotArea->RemoveVerticalAxis(mUsage);
    if (mAxis)
        mAxis->hide();
    mRemoved = true;
}

void UndoLinearAxisDelete::undo() {
    // A null axis means that redo found none at the usage or that it has been destroyed since;
    // there is nothing to put back.
    if (!mPlotArea || !mAxis)
        return;
    mPlotArea->AddVerticalAxis(mAxis, mUsage);
    // Pairs with the hide in redo; adding the axis to the layout comes first.
    mAxis->show();
    mRemoved = false;
}

// ---- unit and adapter ----

ZRedoUndoPlotAreaUnitOfMeasureChange::ZRedoUndoPlotAreaUnitOfMeasureChange(ZPlotArea &plotArea,
                                                                           ZData::UnitType::Enum newUnit,
                                                                           const QString &newUnitName)
    : mPlotArea(&plotArea)
    , mNewUnit(newUnit)
    , mNewUnitName(newUnitName) {
    // Without a data bundle mOldUnit keeps its initial 0, while the scale is still recorded as
    // long as there is an axis.
    if (ZLinearAxis *axis = plotArea.GetIndependentAxis()) {
        if (axis->GetDataBundle())
            mOldUnit = axis->GetDataBundle()->GetCurrentUnitForInput(0);
        mHasScale = true;
        mScale = axis->GetScaleValues().GetState();
    }
    mOldUnitName = LocalizedUnitName(mOldUnit);
    setText(plotArea.GetIndependentUnitChangeText().arg(plotArea.GetIndependentMeasurementName(), mOldUnitName,
                                                         mNewUnitName));
}

// Expects a live plot area, which redo and undo check before calling. The owner is told last, when
// the render sets and the axis have already been given the unit.
void ZRedoUndoPlotAreaUnitOfMeasureChange::Apply(ZData::UnitType::Enum unit) {
    for (ZRenderSet *renderSet : std::as_const(mPlotArea->GetRenderSets()))
        if (renderSet)
            renderSet->SetIndependentAxisUnitOfMeasure(unit);
    if (ZLinearAxis *axis = mPlotArea->GetIndependentAxis())
        axis->ChangeAxisUnitOfMeasure(unit);
    if (IPlotAreaOwner *owner = mPlotArea->GetOwner())
        owner->IndependentUnitChanged(mPlotArea, unit);
}

void ZRedoUndoPlotAreaUnitOfMeasureChange::redo() {
    if (mPlotArea)
        Apply(mNewUnit);
}

void ZRedoUndoPlotAreaUnitOfMeasureChange::undo() {
    if (!mPlotArea)
        return;
    // As with the measurement, the scale follows the unit because its numbers are expressed in the
    // old unit.
    Apply(mOldUnit);
    if (ZLinearAxis *axis = mPlotArea->GetIndependentAxis(); axis && mHasScale)
        axis->ApplyUndoRedoSettings(mScale);
}

ZRedoUndoPlotAreaAdapterChange::ZRedoUndoPlotAreaAdapterChange(ZPlotArea &plotArea, const ZAdapterToken &adapter)
    : mPlotArea(&plotArea)
    , mAdapter(adapter) {
    ZLinearAxis *axis = plotArea.GetIndependentAxis();
    if (axis && axis->GetDataBundle()) {
        ZAdapterToken current;
        // Asks for the adapter of the same type as the new one that is in force now. The input
        // depends on the axis' direction: 0 for a horizontal axis, 1 otherwise.
        axis->GetDataBundle()->QueryAdapterToken(axis->IsHorizontal() ? 0u : 1u, adapter.GetAdapterType(), current);
        // The reversing token is built from both the new adapter and the current one, so it has to
        // be made before redo replaces the current one.
        mUndoAdapter = ZAdapterToken::CreateUndoAdapterToken(adapter, current);
    }
    setText(QStringLiteral("!Adapter Change!"));
}

// With no independent axis the render sets are left alone too, so the two cannot end up with
// different adapters.
void ZRedoUndoPlotAreaAdapterChange::Apply(const ZAdapterToken &adapter) {
    ZLinearAxis *axis = mPlotArea ? mPlotArea->GetIndependentAxis() : nullptr;
    if (!axis)
        return;
    mPlotArea->DirectUpdateRenderSetsToNewIndependentAdapterToken(adapter);
    axis->ChangeAxisAdapter(adapter);
}

void ZRedoUndoPlotAreaAdapterChange::redo() {
    Apply(mAdapter);
}

void ZRedoUndoPlotAreaAdapterChange::undo() {
    Apply(mUndoAdapter);
}

// ---- plot-wide settings ----

ZRedoUndoPlotAreaCurveFitUpdate::ZRedoUndoPlotAreaCurveFitUpdate(ZPlotArea *plotArea,
                                                                 const ZCheckListWithStateType &list)
    : mPlotArea(plotArea)
    , mAfter(list) {
    // Copies the list as it stands before redo overwrites it; this copy is all that undo has to go
    // by.
    if (plotArea)
        mBefore = plotArea->GetCurveFitCheckList();
}

void ZRedoUndoPlotAreaCurveFitUpdate::Apply(const ZCheckListWithStateType &list) {
    if (!mPlotArea)
        return;
    mPlotArea->SetCurveFitCheckList(list);
    // The enabled flag travels inside the list, but is also passed on through its own setter, in
    // both directions.
    mPlotArea->SetCurveFitState(list.mEnabled);
}

void ZRedoUndoPlotAreaCurveFitUpdate::redo() {
    Apply(mAfter);
}

void ZRedoUndoPlotAreaCurveFitUpdate::undo() {
    Apply(mBefore);
}

// Takes the old action from the caller instead of reading it, and sets no text: the macro it is
// pushed in carries the name.
ZUndoRedoBehaviorWhenNewDataSetAdded::ZUndoRedoBehaviorWhenNewDataSetAdded(
    ZPlotArea *plotArea, IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded oldAction,
    IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded newAction)
    : mPlotArea(plotArea)
    , mOld(oldAction)
    , mNew(newAction) {}

void ZUndoRedoBehaviorWhenNewDataSetAdded::redo() {
    if (mPlotArea)
        mPlotArea->SetBehaviorWhenNewDataSetAdded(mNew);
}

void ZUndoRedoBehaviorWhenNewDataSetAdded::undo() {
    if (mPlotArea)
        mPlotArea->SetBehaviorWhenNewDataSetAdded(mOld);
}
