/*
 * Moves renderers, data tokens and axis scales between a render set and its undo commands, so that
 * a change of measurement, data, unit, adapter, curve fit or membership in the plot area can be
 * reversed. Commands that replace or remove data take the live renderers out of the set, own them
 * for the time being and later hand the same objects back; a flag beside the lists says whether
 * the command has to delete them. Held renderers report deletion, recovery and destruction to the
 * command, which keeps its lists in step. Constructors read the state that undo restores, so a
 * command must be built before its change is made, and redo must run before undo. The render set
 * is kept by plain pointer and has to exist whenever redo or undo runs.
 */
#include "gui/graph/ZRenderSetUndoCommands.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"

// Without a catalogue the name is empty, so a command text can still be composed, with nothing in
// the unit's place.
static QString LocalizedUnitName(ZData::UnitType::Enum unit) {
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedUnitName(unit) : QString();
}

// The independent axis belongs to the plot area and not to the render set, so a set outside a plot
// area has none. A null set is accepted and gives null too.
static ZLinearAxis *IndependentAxisOf(const ZRenderSet *renderSet) {
    ZPlotArea *plotArea = renderSet ? renderSet->GetPlotArea() : nullptr;
    return plotArea ? plotArea->GetIndependentAxis() : nullptr;
}

// Both axes' scale states, each when the axis exists.
static void CopyScales(const ZRenderSet &renderSet, ZLinearScaleValuesStateControls &dependent, bool &hasDependent,
                       ZLinearScaleValuesStateControls &independent, bool &hasIndependent) {
    // The flags are raised here and never lowered, so callers must start them at false. A missing
    // axis leaves its state argument untouched.
    if (ZLinearAxis *axis = renderSet.GetDependentAxis()) {
        dependent = axis->GetScaleValues().GetState();
        hasDependent = true;
    }
    if (ZLinearAxis *axis = IndependentAxisOf(&renderSet)) {
        independent = axis->GetScaleValues().GetState();
        hasIndependent = true;
    }
}

// Restores a scale if it was captured and its axis exists now. An axis that has appeared since the
// capture keeps its own scale instead of receiving a default state that describes nothing.
static void ApplyScalesTo(const ZRenderSet &renderSet, const ZLinearScaleValuesStateControls &dependent,
                          bool hasDependent, const ZLinearScaleValuesStateControls &independent, bool hasIndependent) {
    if (ZLinearAxis *axis = IndependentAxisOf(&renderSet); axis && hasIndependent)
        axis->ApplyUndoRedoSettings(independent);
    if (ZLinearAxis *axis = renderSet.GetDependentAxis(); axis && hasDependent)
        axis->ApplyUndoRedoSettings(dependent);
}

// Returns whether the renderer was in the first list, which lets callers try one pair of lists
// after another. When it was not there, nothing is appended.
static bool MoveBetween(QList<ZTwoDimensionDataRender *> &from, QList<ZTwoDimensionDataRender *> &to,
                        ZTwoDimensionDataRender *renderer) {
    if (from.removeAll(renderer) == 0)
        return false;
    to.append(renderer);
    return true;
}

// Called from the commands' destructors, where a callback from a dying renderer would reach an
// object already being torn down. The list ends up empty, so a second call on it does nothing.
void ZHeldRendererOwner::DeleteHeld(QList<ZTwoDimensionDataRender *> &renderers) {
    // Taken out of the list first: a renderer's destructor reports to no one once its owner is null.
    while (!renderers.isEmpty()) {
        ZTwoDimensionDataRender *renderer = renderers.takeFirst();
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitDisplayOwner(nullptr);
        delete renderer;
    }
}

// ---- measurement changes ----

ZRedoUndoRenderSetMeasurementChange::ZRedoUndoRenderSetMeasurementChange(ZRenderSet &renderSet,
                                                                         const ZDataToken &newToken,
                                                                         const ZDataToken &independentToken,
                                                                         const QString &name)
    : mRenderSet(&renderSet)
    , mNewToken(newToken)
    , mName(name)
    , mPreviousPrimaryToken(renderSet.GetPrimaryDataSourceCount() > 0 ? renderSet.GetFirstPrimaryDataSourceToken()
                                                                      : ZDataToken::EMPTY_TOKEN)
    , mDependentAxisName(renderSet.GetDependentAxisName()) {
    ZPlotArea *plotArea = renderSet.GetPlotArea();
    // A token given by the caller wins; otherwise the plot area's present measurement is used, and
    // with no plot area the empty token. The dependent change passes the empty token on purpose,
    // to record what the plot area has now.
    if (!(independentToken == ZDataToken::EMPTY_TOKEN))
        mIndependentToken = independentToken;
    else if (plotArea)
        mIndependentToken = plotArea->GetIndependentAxisMeasurement();
    else
        mIndependentToken = ZDataToken::EMPTY_TOKEN;
    mIndependentName = plotArea ? plotArea->GetIndependentMeasurementName() : renderSet.GetPlotAreaNotAvailableText();
    // The choice is read once, here, so that redo works with what was chosen when the command was
    // made.
    if (plotArea)
        mUseDataSetChoice = plotArea->GetDataSetChoiceForNewMeasurement(mDataSetChoice);
    bool hasDependent = false, hasIndependent = false;
    CopyScales(renderSet, mPreviousDependentScale, hasDependent, mPreviousIndependentScale, hasIndependent);
    // Composes the dependent wording by default. The independent change and the creation command
    // put their own text over it in their constructors.
    ChangeText(mDependentAxisName, false);
}

// The text depends on how many renderers the set shows at construction. Going from A to B with
// three shown fills in A, 3 and B; with none shown the shorter text takes just A and B.
void ZRedoUndoRenderSetMeasurementChange::ChangeText(const QString &from, bool independent) {
    const int shown = mRenderSet->GetCurrentRenderers().size();
    if (shown == 0)
        setText((independent ? mRenderSet->GetChangeIndependentAxisText() : mRenderSet->GetChangeDependentAxisText())
                    .arg(from, mName));
    else
        setText((independent ? mRenderSet->GetChangeIndependentAxisShowingDataSetsText()
                             : mRenderSet->GetChangeDependentAxisShowingDataSetsText())
                    .arg(from)
                    .arg(shown)
                    .arg(mName));
}

// After a redo the command holds the previous state and after an undo the changed one, so at most
// one pair of lists is deleted. The other state belongs to the render set at that moment and must
// be left alone.
ZRedoUndoRenderSetMeasurementChange::~ZRedoUndoRenderSetMeasurementChange() {
    if (mHoldsPrevious) {
        DeleteHeld(mPreviousRenderers);
        DeleteHeld(mPreviousRemovedRenderers);
    }
    if (mHoldsChanged) {
        DeleteHeld(mChangedRenderers);
        DeleteHeld(mChangedRemovedRenderers);
    }
}

// Passing this makes the command the owner the renderers report to. The three lists are
// overwritten, so they must not still hold renderers: redo fills the previous lists, which undo
// has emptied, and undo the changed lists, which redo has emptied.
void ZRedoUndoRenderSetMeasurementChange::TakeState(QList<ZTwoDimensionDataRender *> &renderers,
                                                    QList<ZTwoDimensionDataRender *> &removed,
                                                    QList<ZDataToken> &tokens) {
    renderers = mRenderSet->TakeOwnershipOfTwoDimensionDataRenderList(this);
    removed = mRenderSet->TakeOwnershipOfTwoDimensionDataRemovedRenderList(this);
    tokens = mRenderSet->TakeOwnershipOfPrimaryDataSourceTokensList();
}

void ZRedoUndoRenderSetMeasurementChange::ReturnState(QList<ZTwoDimensionDataRender *> &renderers,
                                                      QList<ZTwoDimensionDataRender *> &removed,
                                                      QList<ZDataToken> &tokens) {
    // The members are emptied before the render set receives the copies, so a callback during the
    // return finds no renderer listed here that the set already has.
    const QList<ZDataToken> tokenCopy = tokens;
    const QList<ZTwoDimensionDataRender *> rendererCopy = renderers, removedCopy = removed;
    tokens.clear();
    renderers.clear();
    removed.clear();
    // Tokens go back first, so the set lists its measurements by the time their renderers arrive.
    mRenderSet->ReturnOwnershipOfPrimaryDataSourceTokensList(tokenCopy);
    mRenderSet->ReturnOwnershipOfTwoDimensionDataRenderList(rendererCopy);
    mRenderSet->ReturnOwnershipOfTwoDimensionDataRemovedRenderList(removedCopy);
}

void ZRedoUndoRenderSetMeasurementChange::ApplyScales(const ZLinearScaleValuesStateControls &dependent,
                                                      const ZLinearScaleValuesStateControls &independent) {
    ApplyScalesTo(*mRenderSet, dependent, mRenderSet->GetDependentAxis() != nullptr, independent,
                  IndependentAxisOf(mRenderSet) != nullptr);
}

// A held renderer whose data set is deleted moves from the live list to the removed list of the
// same state, so that ReturnState later hands it back on the right side. The two states are never
// held at once, so the first match settles the search.
void ZRedoUndoRenderSetMeasurementChange::TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) {
    if (MoveBetween(mPreviousRenderers, mPreviousRemovedRenderers, &renderer))
        return;
    if (mPreviousRemovedRenderers.removeAll(&renderer) > 0)
        return;
    if (MoveBetween(mChangedRenderers, mChangedRemovedRenderers, &renderer))
        return;
    mChangedRemovedRenderers.removeAll(&renderer);
}

// The reverse move, from a removed list to the live list of the same state. Which state is tried
// first makes no difference, as just one of them is held.
void ZRedoUndoRenderSetMeasurementChange::TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) {
    if (MoveBetween(mChangedRemovedRenderers, mChangedRenderers, &renderer))
        return;
    MoveBetween(mPreviousRemovedRenderers, mPreviousRenderers, &renderer);
}

void ZRedoUndoRenderSetMeasurementChange::TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer,
                                                                               ZDataToken &) {
    // The renderer is going away by other means than DeleteHeld, so its pointer is dropped from
    // whichever list has it. If it stayed, the destructor would delete it a second time or
    // ReturnState would hand a dead object to the set.
    for (QList<ZTwoDimensionDataRender *> *list :
         {&mPreviousRenderers, &mPreviousRemovedRenderers, &mChangedRenderers, &mChangedRemovedRenderers}) {
        if (list->contains(&renderer)) {
            renderer.SetCurveFitDisplayOwner(nullptr);
            list->removeAll(&renderer);
            return;
        }
    }
}

// The empty token makes the base class record the plot area's present independent measurement,
// which undo puts back. The previous token serves to tell the plot area what the dependent axis
// shows again after an undo.
ZRedoUndoRenderSetDependentMeasurementChange::ZRedoUndoRenderSetDependentMeasurementChange(
    ZRenderSet &renderSet, const ZDataToken &newToken, const ZDataToken &previousToken, const QString &name,
    bool replace)
    : ZRedoUndoRenderSetMeasurementChange(renderSet, newToken, ZDataToken::EMPTY_TOKEN, name)
    , mPreviousToken(previousToken)
    , mReplace(replace) {}

void ZRedoUndoRenderSetDependentMeasurementChange::redo() {
    // The set has to be emptied before new data goes in; otherwise old and new renderers would
    // share its lists and undo could not tell them apart.
    TakeState(mPreviousRenderers, mPreviousRemovedRenderers, mPreviousTokens);
    mHoldsPrevious = true;
    // On the first run undo has not yet stored anything, so the data must be built from the token.
    // Later runs get the renderers that undo took. If undo found the set wholly empty, the lists
    // are still empty and the next redo builds the data again.
    const bool first = mChangedRenderers.isEmpty() && mChangedRemovedRenderers.isEmpty() && mChangedTokens.isEmpty();
    if (!first) {
        ReturnState(mChangedRenderers, mChangedRemovedRenderers, mChangedTokens);
        mHoldsChanged = false;
    }
    ZPlotArea *plotArea = mRenderSet->GetPlotArea();
    // mIndependentToken is left unchanged in this branch, so undo can go back to having no
    // independent measurement, and a later redo passes through here again.
    if (mIndependentToken.GetDataSourceID().IsNull()) {
        // No independent measurement yet: the one the new measurement is recorded against.
        if (ZData::IDataBundle2D *bundle = mRenderSet->CreateBundleForRenderer()) {
            bundle->DisableBundleStatistics();
            // Input 1 takes the new measurement and input 0 its natural independent, so the token
            // is read from input 0 after both are connected.
            bundle->ConnectInputToData(1, mNewToken);
            bundle->ConnectToNaturalIndependent();
            mNaturalIndependentToken = bundle->GetGeneralDataTokenForInput(0);
            // The token is already stored in a member, and the bundle must not be used after its
            // release.
            if (ZData::IRepository *repository = ZData::Repository())
                repository->ReleaseBundleInterface(bundle);
        }
        if (plotArea)
            plotArea->SetIndependentAxisMeasurement(mNaturalIndependentToken);
        mRenderSet->SetIndependentAxisMeasurement(mNaturalIndependentToken, true);
    }
    // The second argument is true when the data has to be built. On a later redo ReturnState has
    // already brought the renderers back, and the token is added without asking for the data
    // again.
    mRenderSet->AddPrimaryDataSourceToken(mNewToken, first, mUseDataSetChoice, mDataSetChoice, true, false);
    if (first && mReplace) {
        // Data shown beside the replaced measurement is shown again under the new one.
        ZData::IRepository *repository = ZData::Repository();
        // The old renderers are held by this command by now, and here they just tell which data
        // was on show. If the set showed runs of A and one run of B, and A is replaced by C, the
        // runs of A match the previous primary token and are skipped, while B is requested again.
        // A later redo needs none of this, because B's renderer is among those handed back.
        for (ZTwoDimensionDataRender *renderer : std::as_const(mPreviousRenderers)) {
            const ZDataToken shown = renderer->GetDataTokenForDisplayedDataSource();
            if (repository && !repository->CompareTokens(shown, mPreviousPrimaryToken, ZData::MatchCriteria::MatchDataSource))
                mRenderSet->UserRequestedAddDependentAxisData(shown);
        }
    } else if (!first) {
        // These scales were noted by the last undo. The first run has none to apply.
        ApplyScales(mChangedDependentScale, mChangedIndependentScale);
    }
    // The plot area is told last, when the set's tokens, renderers and scales are complete.
    if (plotArea)
        plotArea->RenderSetHasChangeDependentAxisMeasurement(*mRenderSet, mNewToken);
}

void ZRedoUndoRenderSetDependentMeasurementChange::undo() {
    // The changed scales are read before the state is taken, while the axes still show the changed
    // data. Read any later, they could already reflect the emptied set, and redo would restore the
    // wrong range.
    if (ZLinearAxis *axis = mRenderSet->GetDependentAxis())
        mChangedDependentScale = axis->GetScaleValues().GetState();
    if (ZLinearAxis *axis = IndependentAxisOf(mRenderSet))
        mChangedIndependentScale = axis->GetScaleValues().GetState();
    TakeState(mChangedRenderers, mChangedRemovedRenderers, mChangedTokens);
    mHoldsChanged = true;
    ZPlotArea *plotArea = mRenderSet->GetPlotArea();
    // The independent measurement is put back before the previous renderers return, so that they
    // rejoin a set recorded against the measurement they were made for.
    if (plotArea)
        plotArea->SetIndependentAxisMeasurement(mIndependentToken);
    mRenderSet->SetIndependentAxisMeasurement(mIndependentToken, true);
    ReturnState(mPreviousRenderers, mPreviousRemovedRenderers, mPreviousTokens);
    mHoldsPrevious = false;
    // Applied after the data is back, since changing measurement and renderers can move the
    // scales.
    ApplyScales(mPreviousDependentScale, mPreviousIndependentScale);
    if (plotArea)
        plotArea->RenderSetHasChangeDependentAxisMeasurement(*mRenderSet, mPreviousToken);
}

// The previous token becomes the base class's mIndependentToken, the one undo sets. If it is
// empty, the base falls back to the plot area's present measurement.
ZRedoUndoRenderSetIndependentMeasurementChange::ZRedoUndoRenderSetIndependentMeasurementChange(
    ZRenderSet &renderSet, const ZDataToken &newToken, const ZDataToken &previousToken, const QString &name)
    : ZRedoUndoRenderSetMeasurementChange(renderSet, newToken, previousToken, name) {
    ChangeText(mIndependentName, true);
}

// No renderers are taken out here, so both hold flags stay false and the base destructor has
// nothing to delete.
void ZRedoUndoRenderSetIndependentMeasurementChange::redo() {
    mRenderSet->SetIndependentAxisMeasurement(mNewToken, false);
}

void ZRedoUndoRenderSetIndependentMeasurementChange::undo() {
    mRenderSet->SetIndependentAxisMeasurement(mIndependentToken, false);
}

// ---- render-set creation and deletion ----

UndoRenderSetCreation::UndoRenderSetCreation(ZPlotArea *plotArea, const ZDataToken &token, ZRenderSet *renderSet)
    : ZRedoUndoRenderSetDependentMeasurementChange(*renderSet, token, ZDataToken::EMPTY_TOKEN, QString(), false)
    , mPlotArea(plotArea)
    , mCreated(renderSet) {
    // Replaces the text that the base class composed from an empty name. The render set must not
    // be null, since the base class is built from a reference to it.
    setText(renderSet->GetRenderSetCreationText());
}

// Runs ahead of the base destructor, which then deletes the renderers taken by undo without using
// the render set. The set is unlinked from the plot area before it is deleted.
UndoRenderSetCreation::~UndoRenderSetCreation() {
    if (mOwnsRenderSet && mCreated) {
        mCreated->SetPlotArea(nullptr);
        delete mCreated;
        mCreated = nullptr;
    }
}

void UndoRenderSetCreation::redo() {
    // The plot area is a guarded pointer and turns null when the area is deleted. Redo then does
    // nothing, and the ownership of the set stays as it was.
    if (!mPlotArea || !mCreated)
        return;
    // The base redo reaches the plot area and its independent axis through the render set, so the
    // set has to join first.
    mPlotArea->AddRenderSet(mCreated);
    ZRedoUndoRenderSetDependentMeasurementChange::redo();
    mOwnsRenderSet = false;
}

void UndoRenderSetCreation::undo() {
    if (!mPlotArea || !mCreated)
        return;
    // The order of redo turned round: the base undo still needs the set inside the plot area to
    // read and restore the independent axis. Once the set has been removed, nothing else owns it,
    // so the command takes it over.
    ZRedoUndoRenderSetDependentMeasurementChange::undo();
    mPlotArea->RemoveRenderSet(mCreated);
    mOwnsRenderSet = true;
}

UndoRenderSetDeletion::UndoRenderSetDeletion(ZPlotArea *plotArea, ZRenderSet *renderSet)
    : mPlotArea(plotArea)
    , mRenderSet(renderSet) {
    if (renderSet)
        setText(renderSet->GetRenderSetDeletionText());
}

UndoRenderSetDeletion::~UndoRenderSetDeletion() {
    if (mOwnsRenderSet)
        delete mRenderSet;
}

void UndoRenderSetDeletion::redo() {
    if (!mPlotArea)
        return;
    mPlotArea->RemoveRenderSet(mRenderSet);
    // The set lives on outside the plot area for a possible undo, so its GUI elements have to be
    // hidden explicitly.
    if (mRenderSet)
        mRenderSet->HideGuiElements();
    if (IPlotAreaOwner *owner = mPlotArea->GetOwner())
        owner->RenderSetDeletionRedone(mPlotArea);
    // Ownership is taken only for a set that exists; the command accepts a null one.
    mOwnsRenderSet = mRenderSet != nullptr;
}

void UndoRenderSetDeletion::undo() {
    // If the plot area is gone, the set cannot go back, and the command goes on owning it and
    // deletes it in the end.
    if (!mPlotArea || !mRenderSet)
        return;
    mPlotArea->AddRenderSet(mRenderSet);
    mRenderSet->ShowGuiElements();
    // Given up as soon as the set is back in the plot area, or the destructor would delete a set
    // that is in use.
    mOwnsRenderSet = false;
    if (IPlotAreaOwner *owner = mPlotArea->GetOwner())
        owner->RenderSetDeletionUndone(mPlotArea);
}

// ---- data of one measurement or run ----

ZRenderSetRedoUndoAddOrRemoveRenderer::ZRenderSetRedoUndoAddOrRemoveRenderer(ZRenderSet &renderSet,
                                                                             const ZDataToken &token,
                                                                             const QString &name)
    : mRenderSet(&renderSet)
    , mToken(token)
    , mName(name) {
    CopyScales(renderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
    ZData::IRepository *repository = ZData::Repository();
    // A token with a data source but no data set stands for a whole measurement, and its text
    // gives the number of ordinary data sets when the measurement can be found. Any other token is
    // described as a single run; without a repository the run's name stays empty.
    if (token.GetDataSetID().IsNull() && !token.GetDataSourceID().IsNull()) {
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
        if (measurement)
            setText(renderSet.GetRemovingDataSetsText().arg(name).arg(
                measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary)));
        else
            setText(renderSet.GetRemovingText().arg(name));
    } else {
        QString run;
        if (repository)
            repository->GetDataSetName(run, token);
        setText(renderSet.GetRemovingDataSetOnlyText().arg(name, run));
    }
}

ZRenderSetRedoUndoAddOrRemoveRenderer::~ZRenderSetRedoUndoAddOrRemoveRenderer() {
    // The flag decides and not the lists: after a redo of added data, mRenderers still names
    // renderers that the render set owns again.
    if (mHoldsRenderers) {
        DeleteHeld(mRenderers);
        DeleteHeld(mRemovedRenderers);
    }
}

// The subclasses call this at the end of their undo, because adding or removing data can move the
// scales.
void ZRenderSetRedoUndoAddOrRemoveRenderer::undo() {
    ApplyScalesTo(*mRenderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) {
    MoveBetween(mRenderers, mRemovedRenderers, &renderer);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::TwoDimensionDataRenderDataSetRecovered(
    ZTwoDimensionDataRender &renderer) {
    MoveBetween(mRemovedRenderers, mRenderers, &renderer);
}

void ZRenderSetRedoUndoAddOrRemoveRenderer::TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer,
                                                                                 ZDataToken &) {
    // A renderer is in at most one of the two lists, so the second is searched when the first did
    // not have it. Once dropped, it cannot be deleted again by the destructor.
    if (mRenderers.removeAll(&renderer) == 0)
        mRemovedRenderers.removeAll(&renderer);
}

ZRedoUndoRenderSetAddData::ZRedoUndoRenderSetAddData(ZRenderSet &renderSet, const ZDataToken &token,
                                                     const QString &name)
    : ZRenderSetRedoUndoAddOrRemoveRenderer(renderSet, token, name) {
    if (ZPlotArea *plotArea = renderSet.GetPlotArea())
        mUseDataSetChoice = plotArea->GetDataSetChoiceForNewMeasurement(mDataSetChoice);
}

void ZRedoUndoRenderSetAddData::redo() {
    // The list is empty on the first redo, and also after an undo that found no renderers for the
    // token. In both cases the data is built from the token; otherwise the same renderer objects
    // go back into the set.
    if (mRenderers.isEmpty()) {
        mRenderSet->AddPrimaryDataSourceToken(mToken, mAddData, mUseDataSetChoice, mDataSetChoice, false, false);
    } else {
        mRenderSet->ReturnOwnershipOfSpecificRenderers(QList<ZTwoDimensionDataRender *>(mRenderers));
        // Listed again, or the set would draw the data without hearing of its new runs.
        mRenderSet->AddPrimaryDataSourceToken(mToken, false, false);
        mHoldsRenderers = false;
    }
}

void ZRedoUndoRenderSetAddData::undo() {
    // Taken before the token is removed, so that the removal finds none of these renderers left in
    // the set. This call also replaces whatever the list held from an earlier undo.
    mRenderers = mRenderSet->TakeOwnershipOfSpecificRenderers(mToken, this);
    mHoldsRenderers = true;
    mRenderSet->RemovePrimaryDataSourceTokenAndNotifyPlotArea(mToken);
    ZRenderSetRedoUndoAddOrRemoveRenderer::undo();
}

ZRedoUndoRenderSetRemoveData::ZRedoUndoRenderSetRemoveData(ZRenderSet &renderSet, const ZDataToken &token,
                                                           const QString &name)
    : ZRenderSetRedoUndoAddOrRemoveRenderer(renderSet, token, name) {}

void ZRedoUndoRenderSetRemoveData::redo() {
    // The renderers leave first, as in the undo of added data, so that they outlive the removal of
    // their token.
    mRenderers = mRenderSet->TakeOwnershipOfSpecificRenderers(mToken, this);
    mRenderSet->RemovePrimaryDataSourceTokenAndNotifyPlotArea(mToken);
    mHoldsRenderers = true;
}

void ZRedoUndoRenderSetRemoveData::undo() {
    // The member list is emptied before the set gets the copy, so the command no longer lists
    // renderers that it has given back.
    const QList<ZTwoDimensionDataRender *> back = mRenderers;
    mRenderers.clear();
    mRenderSet->ReturnOwnershipOfSpecificRenderers(back);
    mRenderSet->AddPrimaryDataSourceToken(mToken, false, false);
    mHoldsRenderers = false;
    ZRenderSetRedoUndoAddOrRemoveRenderer::undo();
}

// ---- unit and adapter ----

ZRedoUndoRenderSetUnitOfMeasureChange::ZRedoUndoRenderSetUnitOfMeasureChange(ZRenderSet &renderSet,
                                                                             ZData::UnitType::Enum newUnit,
                                                                             const QString &name)
    : mRenderSet(&renderSet)
    , mNewUnit(newUnit)
    , mName(name)
    , mPreviousUnit(renderSet.GetDependentAxisUnitOfMeasureID()) {
    CopyScales(renderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
    setText(renderSet.GetChangeDependentUnitText().arg(renderSet.GetDependentAxisName(),
                                                        LocalizedUnitName(mPreviousUnit), name));
}

void ZRedoUndoRenderSetUnitOfMeasureChange::redo() {
    mRenderSet->SetDependentAxisUnitOfMeasure(mNewUnit);
}

void ZRedoUndoRenderSetUnitOfMeasureChange::undo() {
    // The saved scales were read under the previous unit, so that unit has to be back before they
    // are applied.
    mRenderSet->SetDependentAxisUnitOfMeasure(mPreviousUnit);
    ApplyScalesTo(*mRenderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
}

ZRedoUndoRenderSetAdapterChange::ZRedoUndoRenderSetAdapterChange(ZRenderSet &renderSet, const ZAdapterToken &adapter)
    : mRenderSet(&renderSet)
    , mRedoAdapter(adapter) {
    CopyScales(renderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
    // With no dependent axis, mUndoAdapter keeps its default value. With an axis but no bundle,
    // the undo token is made from the requested adapter and a default current one.
    if (ZLinearAxis *axis = renderSet.GetDependentAxis()) {
        ZAdapterToken current;
        // The input follows the direction of the axis: a horizontal dependent axis reads input 0,
        // a vertical one input 1. The adapter in force must be asked for now, because redo
        // replaces it.
        if (ZData::IDataBundle2D *bundle = axis->GetDataBundle())
            bundle->QueryAdapterToken(axis->IsHorizontal() ? 0u : 1u, adapter.GetAdapterType(), current);
        mUndoAdapter = ZAdapterToken::CreateUndoAdapterToken(adapter, current);
    }
    setText(QStringLiteral("Adapter Change"));
}

void ZRedoUndoRenderSetAdapterChange::redo() {
    mRenderSet->SetDependentAxisAdapterToken(mRedoAdapter);
}

void ZRedoUndoRenderSetAdapterChange::undo() {
    // The adapter goes back before the scales, which were captured while it was in force.
    mRenderSet->SetDependentAxisAdapterToken(mUndoAdapter);
    ApplyScalesTo(*mRenderSet, mDependentScale, mHasDependentScale, mIndependentScale, mHasIndependentScale);
}

// ---- curve fits ----

static QList<QPointer<ZTwoDimensionDataRender>> ActiveRenderersOf(ZRenderSet &renderSet) {
    // The command does not own these renderers, and they may be deleted between a redo and an
    // undo, hence the guarded pointers. The choice is fixed at construction: a renderer activated
    // later is not touched.
    QList<ZTwoDimensionDataRender *> active;
    renderSet.GetActiveDataRenderers(active);
    QList<QPointer<ZTwoDimensionDataRender>> guarded;
    for (ZTwoDimensionDataRender *renderer : std::as_const(active))
        guarded.append(renderer);
    return guarded;
}

// The renderers still alive.
static QList<ZTwoDimensionDataRender *> Alive(const QList<QPointer<ZTwoDimensionDataRender>> &renderers) {
    QList<ZTwoDimensionDataRender *> alive;
    for (const QPointer<ZTwoDimensionDataRender> &renderer : renderers)
        if (renderer)
            alive.append(renderer.data());
    return alive;
}

ZRedoUndoRenderSetAddRemoveCurveFit::ZRedoUndoRenderSetAddRemoveCurveFit(ZRenderSet &renderSet, int fit, bool add,
                                                                         bool flag, const QString &text)
    : mRenderSet(&renderSet)
    , mFit(fit)
    , mAdd(add)
    , mFlag(flag)
    , mRenderers(ActiveRenderersOf(renderSet)) {
    setText(text);
}

// Null entries in the list of fits are passed over.
static bool HasCurveFitOfKind(const ZTwoDimensionDataRender &renderer, int fit) {
    for (const ZCurveFitDisplayItem *item : renderer.GetCurveFits())
        if (item && item->GetCurveFitType() == fit)
            return true;
    return false;
}

// Each redo notes the renderers it changes, and undo turns back only those: undoing a request
// that found the fit already there must not take away a fit an earlier step made.
void ZRedoUndoRenderSetAddRemoveCurveFit::Apply(bool add) {
    QList<ZTwoDimensionDataRender *> renderers;
    // True on redo, false on undo. Say a fit is to be added to A and B and A already has it: redo
    // notes and changes B alone, and undo removes the fit from B. When the command removes a fit,
    // redo notes the renderers that have it and undo adds it to those.
    if (add == mAdd) {
        // Worked out afresh on every redo, since the fits present may differ from those of the
        // previous run.
        mChanged.clear();
        for (ZTwoDimensionDataRender *renderer : Alive(mRenderers))
            if (HasCurveFitOfKind(*renderer, mFit) != add) {
                mChanged.append(renderer);
                renderers.append(renderer);
            }
    } else {
        // Renderers noted by the last redo may have been deleted since, so they are filtered
        // again.
        renderers = Alive(mChanged);
    }
    if (add)
        mRenderSet->AddCurveFitToDataRenderers(renderers, mFit, mFlag);
    else
        mRenderSet->RemoveCurveFitFromDataRenderers(renderers, mFit, mFlag);
}

void ZRedoUndoRenderSetAddRemoveCurveFit::redo() {
    Apply(mAdd);
}

void ZRedoUndoRenderSetAddRemoveCurveFit::undo() {
    Apply(!mAdd);
}

ZRedoUndoRenderSetCurveFitVisibility::ZRedoUndoRenderSetCurveFitVisibility(ZRenderSet &renderSet, bool show,
                                                                           const QString &text)
    : mRenderSet(&renderSet)
    , mShow(show)
    , mRenderers(ActiveRenderersOf(renderSet)) {
    setText(text);
}

void ZRedoUndoRenderSetCurveFitVisibility::Apply(bool show) {
    // Filtered on each call, as more renderers may have gone between redo and undo.
    QList<ZTwoDimensionDataRender *> renderers = Alive(mRenderers);
    mRenderSet->SetDataRenderersCurveFitVisibility(renderers, show);
}

void ZRedoUndoRenderSetCurveFitVisibility::redo() {
    Apply(mShow);
}

void ZRedoUndoRenderSetCurveFitVisibility::undo() {
    Apply(!mShow);
}
