/*
 * Moves plot renderers between a current, a removed and a deleted list and keeps the plot area
 * informed of what happens to them. New data goes through CreateAndInsertRendererForNewDataSet,
 * which gets a bundle, connects its two inputs and builds the renderer. The renderer's reports
 * then come back through the TwoDimensionDataRender callbacks, which refile it or pass the news
 * on. Hiding and lending share the flags mSavedShowRenderer and mSavedActive on the renderer, so
 * these have to be saved before it is hidden. The plot area and the dependent axis are guarded
 * pointers that can turn null, hence the checks before use.
 */
#include "gui/graph/ZRenderSet.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSetAggregator.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QFont>

// Incremented by the constructor and not lowered by the destructor, so the number of a destroyed
// set is not handed out again. Starting from 0, the first set gets identifier 1.
qint64 ZRenderSet::sCountOfRenderSets = 0;
const QString ZRenderSet::sUnknownDataSourceName = QStringLiteral("Unknown Data Source");

ZRenderSet::ZRenderSet(ZPlotArea *plotArea)
    : mPlotArea(plotArea)
    , mInstanceIdentifier(++sCountOfRenderSets) {
    // A set made without a plot area gets no aggregator here, because the aggregator is built on
    // the one the plot area holds.
    if (plotArea)
        CreateDataRenderAggregator(plotArea->GetRenderSetAggregator());
}

ZRenderSet::~ZRenderSet() {
    DeleteAllRenderers();
    // Its renderers are gone: the aggregator lets go of the plot area's.
    DeleteDataRenderAggregator();
    // The axis is not deleted with the set. If it is still alive its back pointer is cleared, so
    // that it does not call an owner that is gone.
    if (mDependentAxis)
        mDependentAxis->SetILinearAxisOwner(nullptr);
}

// ---- what an axis asks ----

ZData::IDataMeasurement *ZRenderSet::GetRangesPrimaryMeasurement() const {
    ZData::IRepository *repository = ZData::Repository();
    // Only the first primary token counts, even when several measurements are shown. With no
    // tokens it is a default token, whose null source identifier leads to a null result.
    const ZDataToken token = GetFirstPrimaryDataSourceToken();
    return repository && !token.GetDataSourceID().IsNull() ? repository->GetDataMeasurement(token.GetDataSourceID())
                                                           : nullptr;
}

int ZRenderSet::GetAxisRearrangementMode() const { return mPlotArea ? mPlotArea->GetAxisRearrangementMode() : 0; }

bool ZRenderSet::IsThisAxisMoveable(const ZLinearAxis *axis) const {
    return mPlotArea && mPlotArea->IsThisAxisMoveable(axis);
}

ZData::NamingConventionID::Enum ZRenderSet::GetPreferredAxisNamingConvention() const {
    // None or one primary token gives convention 2; from two tokens on it is 0.
    return ZData::NamingConventionID::Enum(mPrimaryTokens.size() < 2 ? 2 : 0);
}

// Adds to whatever the caller's set already holds. Two tokens of the same source end up as one
// entry.
void ZRenderSet::GetDisplayedData(QSet<ExperimentUID> &sources) const {
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
        sources.insert(token->GetDataSourceID());
}

bool ZRenderSet::GetShouldRespondToDataChanges() const {
    return mPlotArea && mPlotArea->GetShouldRespondToDataChanges();
}

// ---- scene ----

void ZRenderSet::OnItemRemovedFromScene() {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        renderer->OnItemRemovedFromScene();
}

void ZRenderSet::OnItemInsertedIntoScene() {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        renderer->OnItemInsertedIntoScene();
}

// ---- structure ----

void ZRenderSet::SetPlotArea(ZPlotArea *plotArea) {
    // Null only drops the pointer: the old plot area gets no removal reports and the renderers are
    // left as they are.
    if (!plotArea) {
        mPlotArea = nullptr;
        return;
    }
    // Read before mPlotArea is overwritten, since the old plot area must still be told that the
    // sources leave it and the comparison further down needs it. It is null when there was no plot
    // area or it has been destroyed.
    ZPlotArea *previous = mPlotArea;
    if (previous && previous != plotArea)
        for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
            previous->RenderSetPrimaryDataSourceRemoved(*this, *token);
    // Set before the sources are announced, so that anything calling back into this set during the
    // announcement finds the new plot area.
    mPlotArea = plotArea;
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
        plotArea->RenderSetPrimaryDataSourceAdded(*this, *token);
    const bool changed = previous != plotArea;
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        renderer->SetPlotArea(plotArea);
        // The independent axis belongs to the plot area, so a renderer that moves has to follow
        // the new one. The dependent axis belongs to this set and stays.
        renderer->SetControllingIndependentAxis(plotArea->GetIndependentAxis());
        // Input 0 is the independent side of the bundle. It is reconnected only on a real change
        // of plot area; setting the same one again leaves the connection alone.
        if (changed && renderer->GetDataBundle())
            renderer->GetDataBundle()->ConnectInputToData(0, plotArea->GetIndependentAxisMeasurement());
        if (renderer->GetShowRenderer())
            renderer->SetShowRenderer(true); // its hook redraws
    }
    AdjustRendererGeometry();
}

void ZRenderSet::SetDependentAxis(ZLinearAxis *axis) {
    // Without this return, setting the same axis again would delete it below and then use the
    // freed pointer.
    if (axis == mDependentAxis)
        return;
    // The plot area may still list the old axis; it must not keep a freed one.
    if (mDependentAxis && mPlotArea) {
        // Only an axis that the plot area lists on its near or far side is taken out there; with
        // another role there is no vertical axis to remove.
        ZAxisUsage usage = mPlotArea->GetAxisUsage(*mDependentAxis);
        if (usage.GetAxisRole() == ZAxisUsage::NearSide || usage.GetAxisRole() == ZAxisUsage::FarSide)
            mPlotArea->RemoveVerticalAxis(usage);
    }
    // The set disposes of the axis it replaces, so callers must not hold on to the old pointer.
    // Deleting null is harmless when there was none.
    delete mDependentAxis.data();
    mDependentAxis = axis;
    if (mDependentAxis)
        mDependentAxis->SetILinearAxisOwner(this);
}

ZLinearAxis *ZRenderSet::GetIndependentAxis() const { return mPlotArea ? mPlotArea->GetIndependentAxis() : nullptr; }

ZDataToken ZRenderSet::GetIndependentMeasurementToken() const {
    return mPlotArea ? mPlotArea->GetIndependentAxisMeasurement() : ZDataToken();
}

ZData::UnitType::Enum ZRenderSet::GetDependentAxisUnitOfMeasureID() const {
    // Input 1 of a bundle carries the dependent values and input 0 the independent ones, as
    // connected in CreateAndInsertRendererForNewDataSet. Unit 0 is the answer when the axis or its
    // bundle is missing.
    ZData::IDataBundle2D *bundle = mDependentAxis ? mDependentAxis->GetDataBundle() : nullptr;
    return bundle ? bundle->GetCurrentUnitForInput(1) : ZData::UnitType::Enum(0);
}

ZData::UnitType::Enum ZRenderSet::GetIndependentAxisUnitOfMeasureID() const {
    ZLinearAxis *axis = GetIndependentAxis();
    ZData::IDataBundle2D *bundle = axis ? axis->GetDataBundle() : nullptr;
    return bundle ? bundle->GetCurrentUnitForInput(0) : ZData::UnitType::Enum(0);
}

QString ZRenderSet::GetDependentAxisName() const {
    // The name is the text shown by the axis's measurement selector. Without an axis, or with an
    // axis that has no selector, the fallback text is used.
    if (mDependentAxis)
        if (ZDataSelectorGraphicsItem *selector = mDependentAxis->GetMeasurementSelector())
            return selector->GetText();
    return GetDependentAxisNotAvailableText();
}

// ---- primary data sources ----

ZDataToken ZRenderSet::GetFirstPrimaryDataSourceToken() const {
    // Returns a copy, so the caller can keep it after the token list changes; an empty list gives
    // a default token.
    return mPrimaryTokens.empty() ? ZDataToken() : *mPrimaryTokens.front();
}

void ZRenderSet::GetDisplayedDataSourceTokens(QVector<ZDataToken> &tokens) const {
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
        tokens.append(*token);
}

// ---- factories ----

ZData::IDataBundle2D *ZRenderSet::CreateBundleForRenderer() {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return nullptr;
    // The bundle is made with this set as its owner.
    ZData::IDataBundle *made = repository->CreateDataBundle2D(this);
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(made);
    if (!bundle) {
        // A bundle of another type is of no use here and goes back to the repository before null
        // is returned, as no one else would hold it.
        repository->ReleaseBundleInterface(made);
        return nullptr;
    }
    // Selections made in this graph are shared with the graph's other views of the same runs.
    IPlotAreaOwner *owner = mPlotArea ? mPlotArea->GetOwner() : nullptr;
    // Without a plot area or an owner the scope is a default identifier.
    bundle->SetSelectionScope(owner ? owner->GetSelectionScopeIdentifier() : ExperimentUID());
    bundle->SetUsePreviewAdapters(true);
    bundle->SetPreviewLength(25);
    return bundle;
}

ZTwoDimensionDataRender *ZRenderSet::CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                        ZLinearAxis *independent, ZLinearAxis *dependent,
                                                        ZPlotArea *plotArea, bool keepRendererDefaults, bool show) {
    // This set is passed both as the owner of the renderer and as the owner of its curve-fit
    // items, the same pair that SetOwner and SetCurveFitDisplayOwner change later.
    auto *renderer =
        new ZTwoDimensionDataRender(parent, bundle, this, this, independent, dependent, plotArea, false, show);
    if (!keepRendererDefaults) {
        // Discrete data takes its look from the plot area, if there is one. Everything else,
        // including a missing bundle, is drawn as a plain line without points or symbols. With
        // keepRendererDefaults neither branch runs.
        if (bundle && bundle->IsDiscreteData()) {
            if (plotArea)
                renderer->CopyProperties(*plotArea);
        } else {
            renderer->SetShowDataPoints(false);
            renderer->SetShowDataSymbol(false);
            renderer->SetLineStyle(1);
            renderer->SetLineThicknessSetting(2);
        }
    }
    return renderer;
}

// The token is taken by value because its unit is adjusted on the way; the caller's token keeps
// its own. Nothing here puts the renderer into a list: that happens when its creation is reported
// to TwoDimensionDataRenderBeingCreated.
ZTwoDimensionDataRender *ZRenderSet::CreateAndInsertRendererForNewDataSet(ZDataToken token, bool show) {
    ZData::IDataBundle2D *bundle = CreateBundleForRenderer();
    if (!bundle)
        return nullptr;
    // Whatever does not end in a renderer hands the bundle back.
    auto release = [bundle] {
        // The repository is asked for anew at the time of release, and the step is skipped if
        // there is none by then.
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(bundle);
    };
    // Both inputs are locked before any data is connected, so the lock already holds when the
    // connections are made.
    bundle->LockInputDataSetTracking(0);
    bundle->LockInputDataSetTracking(1);
    // The unit has to be put into the token before it is connected, as the bundle is given the
    // token and not the axis. That way the new data is asked for in the unit the axis already
    // uses.
    if (mDependentAxis)
        token.SetCompatibleUnitOfMeasure(mDependentAxis->GetAxisUnitOfMeasure());
    bundle->ConnectInputToData(1, token);
    ZPlotArea *plotArea = mPlotArea;
    if (!plotArea) {
        release();
        return nullptr;
    }
    bundle->ConnectInputToData(0, plotArea->GetIndependentAxisMeasurement());
    ZTwoDimensionDataRender *renderer = CreateDataRenderer(plotArea->GetDataArea(), bundle, plotArea->GetIndependentAxis(),
                                                           mDependentAxis, plotArea, false, show);
    if (IPlotAreaOwner *owner = plotArea->GetOwner())
        owner->DataRendererCreatedForToken(plotArea, token, show);
    if (!renderer) {
        release();
        return nullptr;
    }
    renderer->UpdateGeometry();
    return renderer;
}

// ---- renderers ----

ZTwoDimensionDataRender *ZRenderSet::GetAssociatedRenderer(const ZDataToken &token) {
    // Only the current list is searched, and the first match in list order wins. Removed and
    // deleted renderers are not found this way.
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (renderer->IsUsingThisData(token))
            return renderer;
    return nullptr;
}

// Appends to the caller's vector without clearing it. Each entry carries this set's identifier, so
// entries collected from several sets can be told apart.
void ZRenderSet::GetCurrentDataRenderers(QVector<ZTwoDimensionDataRendererInputDefinition> &out, bool activeOnly) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        if (activeOnly && !renderer->GetActive())
            continue;
        ZTwoDimensionDataRendererInputDefinition definition;
        definition.SetDataRenderer(renderer);
        definition.SetOwnerInstanceIdentifier(mInstanceIdentifier);
        out.append(definition);
    }
}

void ZRenderSet::GetVisibleDataRenderers(QVector<ZTwoDimensionDataRendererInputDefinition> &out) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        if (!renderer->GetShowRenderer())
            continue;
        ZTwoDimensionDataRendererInputDefinition definition;
        definition.SetDataRenderer(renderer);
        definition.SetOwnerInstanceIdentifier(mInstanceIdentifier);
        out.append(definition);
    }
}

void ZRenderSet::GetActiveDataRenderers(QList<ZTwoDimensionDataRender *> &out) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (renderer->GetActive())
            out.append(renderer);
}

void ZRenderSet::AddDataRenderer(ZTwoDimensionDataRender *renderer) {
    if (!renderer)
        return;
    // Owners and aggregator are set only for a renderer that is not yet current, so adding the
    // same one twice changes nothing.
    if (!mCurrentRenderers.contains(renderer)) {
        mCurrentRenderers.append(renderer);
        renderer->SetOwner(this);
        renderer->SetCurveFitDisplayOwner(this);
        renderer->SetDataRenderAggregator(GetDataRenderAggregator());
    }
    // Runs even when the renderer was already current: being current excludes the other two lists,
    // or it would be deleted more than once in DeleteAllRenderers.
    mRemovedRenderers.removeAll(renderer);
    mDeletedRenderers.removeAll(renderer);
}

bool ZRenderSet::RemoveDataRenderer(ZTwoDimensionDataRender *renderer) {
    if (!renderer)
        return false;
    // The first removal only moves the renderer to the removed list and leaves this set as its
    // owner, so a later recovery report still arrives here.
    if (mCurrentRenderers.removeAll(renderer) > 0) {
        mRemovedRenderers.append(renderer);
        return true;
    }
    // A second removal of the same renderer takes it off the removed list and detaches it. It is
    // then in no list, and this set will not delete it.
    if (mRemovedRenderers.removeAll(renderer) > 0) {
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitDisplayOwner(nullptr);
        return true;
    }
    return false;
}

// Nothing is freed here; the renderer waits in the deleted list until DeleteAllRenderers. One
// coming from the current list keeps its owners, one coming from the removed list loses them. A
// renderer already in the deleted list gives false.
bool ZRenderSet::DeleteDataRenderer(ZTwoDimensionDataRender *renderer) {
    if (!renderer)
        return false;
    if (mCurrentRenderers.removeAll(renderer) > 0) {
        mDeletedRenderers.append(renderer);
        return true;
    }
    if (mRemovedRenderers.removeAll(renderer) > 0) {
        mDeletedRenderers.append(renderer);
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitDisplayOwner(nullptr);
        return true;
    }
    return false;
}

// Touches the lists only and calls nothing on the renderer, since it is used while the renderer's
// destructor is running.
void ZRenderSet::Forget(ZTwoDimensionDataRender *renderer) {
    mCurrentRenderers.removeAll(renderer);
    mRemovedRenderers.removeAll(renderer);
    mDeletedRenderers.removeAll(renderer);
}

// Renderers lent to another owner are in none of the lists and therefore survive this call.
void ZRenderSet::DeleteAllRenderers() {
    // Taken out of the lists and detached first: a renderer's destructor reports to its owner.
    QList<ZTwoDimensionDataRender *> all = mCurrentRenderers + mRemovedRenderers + mDeletedRenderers;
    mCurrentRenderers.clear();
    mRemovedRenderers.clear();
    mDeletedRenderers.clear();
    for (ZTwoDimensionDataRender *renderer : std::as_const(all)) {
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitDisplayOwner(nullptr);
        delete renderer;
    }
}

void ZRenderSet::SetBaseFont(const QFont &font) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        renderer->SetFont(font);
}

void ZRenderSet::AdjustRendererGeometry() {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        renderer->UpdateGeometry();
}

// ---- what renderers report ----

void ZRenderSet::TwoDimensionDataRenderBeingCreated(ZTwoDimensionDataRender &renderer) {
    // Listed also while hidden: a renderer made then would otherwise belong to no one.
    AddDataRenderer(&renderer);
    // While the set is hidden the renderer is listed but the plot area does not hear of it.
    if (mShown && mPlotArea)
        mPlotArea->RenderSetRendererCreated(*this, renderer);
}

void ZRenderSet::TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) {
    // A hidden set ignores the report, so the renderer stays in the current list.
    if (!mShown)
        return;
    // The renderer is refiled before the plot area is told, so that a plot area looking at the
    // lists already sees it as removed.
    RemoveDataRenderer(&renderer);
    if (mPlotArea)
        mPlotArea->RenderSetRendererRemoved(*this, renderer, true);
}

// AddDataRenderer does the whole return: the renderer goes back to the end of the current list,
// leaves the removed or deleted one and gets its owners and aggregator again.
void ZRenderSet::TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) {
    AddDataRenderer(&renderer);
}

void ZRenderSet::TwoDimensionDataRenderDataAttributesChanged(ZTwoDimensionDataRender &renderer,
                                                             ZData::DataValueChangeAction::Enum action) {
    // A relay: this set goes along as the first argument so that the plot area knows the sender.
    // Without a plot area the report is dropped.
    if (mPlotArea)
        mPlotArea->RenderSetRendererDataAttributesChanged(*this, renderer, action);
}

void ZRenderSet::TwoDimensionDataRenderRequestingActivationChange(ZTwoDimensionDataRender &renderer, bool a, bool b,
                                                                  bool c) {
    // The plot area is given the token of the displayed data here, not the renderer itself.
    if (mPlotArea)
        mPlotArea->RenderSetRendererRequestingActivationChange(*this, renderer.GetDataTokenForDisplayedDataSource(), a,
                                                               b, c);
}

void ZRenderSet::TwoDimensionDataRenderActivationChanged(ZTwoDimensionDataRender &renderer, bool active) {
    if (!mPlotArea)
        return;
    mPlotArea->RenderSetRendererActivationChanged(*this, renderer.GetDataTokenForDisplayedDataSource(), active);
    // Done for deactivation as well as activation: gridlines follow the dependent axis of the set
    // that reported last.
    if (mDependentAxis) {
        mPlotArea->SetGridlineAxis(mDependentAxis);
        mPlotArea->AxisDivisionSettingsHaveChanged(*mDependentAxis);
    }
}

void ZRenderSet::TwoDimensionDataRenderVisibilityChanged(ZTwoDimensionDataRender &, ZDataToken &token, bool visible) {
    if (mPlotArea)
        mPlotArea->RenderSetRendererVisibilityChanged(*this, token, visible);
}

void ZRenderSet::TwoDimensionDataRenderTypeChanged(ZTwoDimensionDataRender &, ZData::DataSourceType::Enum oldType,
                                                   ZDataToken &oldToken, ZData::DataSourceType::Enum newType,
                                                   ZDataToken &newToken) {
    if (mPlotArea)
        mPlotArea->RenderSetRendererTypeChanged(*this, oldType, oldToken, newType, newToken);
}

// DeleteDataRenderer returns false both for a renderer already in the deleted list and for one in
// no list at all. The extra check tells the two apart, so that none is listed twice and later
// deleted twice.
void ZRenderSet::TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer, ZDataToken &) {
    // A renderer in its destructor leaves every list whether shown or not (it must not be deleted
    // again); one whose data set went for good waits in the deleted list.
    if (renderer.IsBeingDestroyed())
        Forget(&renderer);
    else if (!DeleteDataRenderer(&renderer) && !mDeletedRenderers.contains(&renderer))
        mDeletedRenderers.append(&renderer);
}

void ZRenderSet::TwoDimensionDataRenderNameChanged(ZTwoDimensionDataRender &, ZDataToken &token) {
    if (mPlotArea)
        mPlotArea->RenderSetRendererNameChanged(*this, token);
}

void ZRenderSet::TwoDimensionDataRenderLockChanged(ZTwoDimensionDataRender &, ZDataToken &token, bool locked) {
    if (mPlotArea)
        mPlotArea->RenderSetRendererLockChanged(*this, token, locked);
}

unsigned ZRenderSet::GetNumberOfShownRenderers() {
    unsigned shown = 0;
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        shown += renderer->GetShowRenderer() ? 1 : 0;
    return shown;
}

// Without a plot area curve fits count as not shown.
bool ZRenderSet::GetShowCurveFits() const { return mPlotArea && mPlotArea->GetCurveFitState(); }

void ZRenderSet::TwoDimensionDataRendererAppearanceChanged(ZTwoDimensionDataRender &renderer,
                                                           RendererAppearanceElement element,
                                                           RendererAppearanceAction action) {
    if (mPlotArea)
        mPlotArea->RenderSetRendererAppearanceChanged(*this, renderer, element, action);
}

void ZRenderSet::CurveFitDisplayItemActivationChanged(ZCurveFitDisplayItem *item, bool active) {
    if (mPlotArea)
        mPlotArea->RenderSetCurveFitDisplayItemActivationChanged(*this, item, active);
}

void ZRenderSet::CurveFitDisplayItemVisibilityChanged(ZCurveFitDisplayItem *item, bool visible) {
    if (mPlotArea)
        mPlotArea->RenderSetCurveFitDisplayItemVisibilityChanged(*this, item, visible);
}

void ZRenderSet::CurveFitDisplayItemEnabledChange(ZCurveFitDisplayItem *item, bool enabled) {
    if (mPlotArea)
        mPlotArea->RenderSetCurveFitDisplayItemEnabledChange(*this, item, enabled);
}

void ZRenderSet::CurveFitDisplayItemBeingDestroyed(ZCurveFitDisplayItem *item) {
    if (mPlotArea)
        mPlotArea->RenderSetCurveFitDisplayItemBeingDestroyed(*this, item);
}

// ---- visibility ----

void ZRenderSet::HideGuiElements() {
    if (mPlotArea) {
        // Renderers are hidden while their sources are still registered with the plot area; only
        // then are the sources withdrawn. Without a plot area just the flag below changes.
        ChangeVisibilityForAllRenderers(false);
        for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
            mPlotArea->RenderSetPrimaryDataSourceRemoved(*this, *token);
    }
    mShown = false;
}

void ZRenderSet::ShowGuiElements() {
    if (mPlotArea) {
        // The reverse order of hiding: the sources are announced first, so the plot area knows
        // them when the renderers reappear.
        for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
            mPlotArea->RenderSetPrimaryDataSourceAdded(*this, *token);
        for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
            // A renderer that was already hidden before HideGuiElements has a saved flag of false
            // and stays hidden. Activation comes back only together with visibility.
            if (!renderer->mSavedShowRenderer)
                continue;
            renderer->SetShowRenderer(true);
            if (renderer->mSavedActive)
                renderer->SetActive(true); // runs its hook
        }
    }
    mShown = true;
}

// With show true no renderer is made visible: geometry is refreshed and the present flags are
// saved. Making them visible again is up to ShowGuiElements, which reads those flags.
void ZRenderSet::ChangeVisibilityForAllRenderers(bool show) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        if (show && mPlotArea)
            renderer->UpdateGeometry();
        // Both flags are read before SetShowRenderer(false), otherwise the state kept for later
        // would be the hidden one.
        renderer->mSavedShowRenderer = renderer->GetShowRenderer();
        renderer->mSavedActive = renderer->GetActive();
        if (!show)
            renderer->SetShowRenderer(false);
    }
}

void ZRenderSet::ChangeVisibilityForUnlockedRenderers(bool show) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        if (show && mPlotArea)
            renderer->UpdateGeometry();
        renderer->mSavedShowRenderer = renderer->GetShowRenderer();
        renderer->mSavedActive = renderer->GetActive();
        if (show)
            continue;
        ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
        ZData::IDataInfo *info = bundle ? bundle->GetInputDataInfo(1) : nullptr;
        // A lock alone does not keep a renderer visible. It also needs data info on input 1, and a
        // group other than 12; a locked renderer without a bundle is hidden.
        const bool keep = renderer->GetLockRenderer() && info && int(info->GetDataGroup()) != 12;
        if (!keep)
            renderer->SetShowRenderer(false);
    }
}

void ZRenderSet::ChangeVisibilityForAssociatedRenderers(ZData::IDataMeasurement &measurement, bool show) {
    ZData::IRepository *repository = ZData::Repository();
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        const ZDataToken token = renderer->GetDataTokenForDisplayedDataSource();
        // Measurements are compared by address, through the repository. Without a repository no
        // current renderer matches, but the removed ones below are still hidden.
        if (!repository || repository->GetDataMeasurement(token.GetDataSourceID()) != &measurement)
            continue;
        // A lock blocks the change both ways: a locked renderer is neither shown nor hidden here.
        if (renderer->GetShowRenderer() != show && !renderer->GetLockRenderer())
            renderer->SetShowRenderer(show);
    }
    // Removed renderers are hidden whatever the measurement or the value of show, as they are only
    // kept for a possible return.
    for (ZTwoDimensionDataRender *renderer : std::as_const(mRemovedRenderers))
        renderer->SetShowRenderer(false);
}

// ---- hand-over ----

void ZRenderSet::Park(ZTwoDimensionDataRender &renderer) {
    // Has to run before the caller hides or deactivates the renderer. One that is shown and active
    // is saved as true and true, and Restore later brings both back.
    renderer.mSavedShowRenderer = renderer.GetShowRenderer();
    renderer.mSavedActive = renderer.GetActive();
    renderer.mOwnershipLent = true;
}

void ZRenderSet::Restore(ZTwoDimensionDataRender &renderer) {
    // The owners are set first, so that the reports set off by showing and activating below reach
    // this set and not the borrower.
    renderer.SetOwner(this);
    renderer.SetCurveFitDisplayOwner(this);
    renderer.mOwnershipLent = false;
    if (renderer.mSavedShowRenderer) {
        renderer.SetShowRenderer(true);
        if (renderer.mSavedActive)
            renderer.SetActive(true); // runs its hook
    }
}

QList<ZTwoDimensionDataRender *> ZRenderSet::TakeOwnershipOfSpecificRenderers(const ZDataToken &token,
                                                                              ITwoDimensionDataRendererOwner *owner) {
    QList<ZTwoDimensionDataRender *> taken;
    // A token without a data set matches every renderer of its source; one that names a set
    // matches only renderers of that set.
    const bool bySet = !token.GetDataSetID().IsNull();
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        const ZDataToken shown = renderer->GetDataTokenForDisplayedDataSource();
        if (shown.GetDataSourceID() != token.GetDataSourceID() || (bySet && shown.GetDataSetID() != token.GetDataSetID()))
            continue;
        taken.append(renderer);
    }
    // A second pass over a separate list, because removing from mCurrentRenderers while looping
    // over it would invalidate the iteration.
    for (ZTwoDimensionDataRender *renderer : std::as_const(taken)) {
        Park(*renderer);
        // Hidden before the new owner takes it, so that this set hears of the change.
        renderer->SetShowRenderer(false);
        renderer->SetOwner(owner);
        renderer->SetCurveFitDisplayOwner(nullptr);
        mCurrentRenderers.removeAll(renderer);
    }
    return taken;
}

void ZRenderSet::ReturnOwnershipOfSpecificRenderers(const QList<ZTwoDimensionDataRender *> &renderers) {
    for (ZTwoDimensionDataRender *renderer : renderers) {
        if (!renderer)
            continue;
        // Returned renderers go to the end and do not get their old place back: taking B from A,
        // B, C leaves A, C, and its return gives A, C, B.
        if (!mCurrentRenderers.contains(renderer))
            mCurrentRenderers.append(renderer);
        mRemovedRenderers.removeAll(renderer);
        mDeletedRenderers.removeAll(renderer);
        Restore(*renderer);
    }
}

QList<ZTwoDimensionDataRender *>
ZRenderSet::TakeOwnershipOfTwoDimensionDataRenderList(ITwoDimensionDataRendererOwner *owner) {
    const QList<ZTwoDimensionDataRender *> taken = mCurrentRenderers;
    // Loops over a copy, so reports that change mCurrentRenderers during the hiding do not disturb
    // it. Hiding and deactivating come before the change of owner, so this set still hears of
    // both.
    for (ZTwoDimensionDataRender *renderer : taken) {
        Park(*renderer);
        renderer->SetShowRenderer(false);
        renderer->SetActive(false); // runs its hook
        renderer->SetOwner(owner);
        renderer->SetCurveFitDisplayOwner(nullptr);
    }
    mCurrentRenderers.clear();
    return taken;
}

QList<ZTwoDimensionDataRender *>
ZRenderSet::TakeOwnershipOfTwoDimensionDataRemovedRenderList(ITwoDimensionDataRendererOwner *owner) {
    const QList<ZTwoDimensionDataRender *> taken = mRemovedRenderers;
    for (ZTwoDimensionDataRender *renderer : taken) {
        // Park is not used here, so the flags saved earlier are kept as they were, and visibility
        // does not change.
        renderer->SetOwner(owner);
        renderer->mOwnershipLent = true;
    }
    mRemovedRenderers.clear();
    return taken;
}

void ZRenderSet::ReturnOwnershipOfTwoDimensionDataRenderList(const QList<ZTwoDimensionDataRender *> &renderers) {
    // Whatever is listed now was made meanwhile: it stays ours, after the returned ones.
    QList<ZTwoDimensionDataRender *> meanwhile = mCurrentRenderers;
    // The returned order comes first: with A and B returned and C made meanwhile, the list becomes
    // A, B, C. It is complete before Restore runs, because showing a renderer calls back into this
    // set.
    mCurrentRenderers = renderers;
    for (ZTwoDimensionDataRender *renderer : meanwhile)
        if (!mCurrentRenderers.contains(renderer))
            mCurrentRenderers.append(renderer);
    for (ZTwoDimensionDataRender *renderer : renderers) {
        mRemovedRenderers.removeAll(renderer);
        mDeletedRenderers.removeAll(renderer);
        Restore(*renderer);
    }
}

void ZRenderSet::ReturnOwnershipOfTwoDimensionDataRemovedRenderList(const QList<ZTwoDimensionDataRender *> &renderers) {
    QList<ZTwoDimensionDataRender *> meanwhile = mRemovedRenderers;
    mRemovedRenderers = renderers;
    for (ZTwoDimensionDataRender *renderer : meanwhile)
        if (!mRemovedRenderers.contains(renderer))
            mRemovedRenderers.append(renderer);
    for (ZTwoDimensionDataRender *renderer : renderers) {
        mCurrentRenderers.removeAll(renderer);
        mDeletedRenderers.removeAll(renderer);
        // Unlike Restore, this does not show or activate anything, since the renderers go back to
        // being removed ones.
        renderer->SetOwner(this);
        renderer->SetCurveFitDisplayOwner(this);
        renderer->mOwnershipLent = false;
    }
}

QList<ZDataToken> ZRenderSet::TakeOwnershipOfPrimaryDataSourceTokensList() {
    QList<ZDataToken> tokens;
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
        tokens.append(*token);
    // The tokens are copied out first, so the returned list does not depend on what this call does
    // to mPrimaryTokens.
    RemoveAllPrimaryDataSourceTokens();
    return tokens;
}

void ZRenderSet::ReturnOwnershipOfPrimaryDataSourceTokensList(const QList<ZDataToken> &tokens) {
    // The returned tokens replace the present ones; nothing is merged.
    mPrimaryTokens.clear();
    for (const ZDataToken &token : tokens)
        mPrimaryTokens.push_back(std::make_unique<ZDataToken>(token));
    // The axis follows the first token, just as GetFirstPrimaryDataSourceToken does. An empty list
    // gives it a default token.
    if (mDependentAxis)
        mDependentAxis->ChangeAxisMeasurement(tokens.isEmpty() ? ZDataToken() : tokens.first());
    // Comes last, as the events are meant for the tokens just put back.
    AddMeasurementEventsForPrimaryDataSourceTokens();
}
