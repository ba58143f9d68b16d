// The render set's measurements and the repository events by which their runs reach it.
#include "gui/graph/ZRenderSet.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"
#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/ISnapshotMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"

#include <QUndoStack>

namespace {

// A delegate is built afresh from the render set and a handler both to subscribe and to
// unsubscribe, so removal has to name the same handler and argument types as the matching
// AddDelegate call.
template <class S, class A> using Delegate = ZTwoArgDelegate<ZRenderSet, ZRenderSet, S, A>;
using MeasurementRef = ZData::IDataMeasurement &;
using SourceRef = ZData::IDataSource &;
using AddedDelegate = Delegate<MeasurementRef, ZData::ZDataSetAddedEventArgs &>;
using SetDeletedDelegate = Delegate<MeasurementRef, ZData::ZDataSetDeletedEventArgs &>;
using SetUndeletedDelegate = Delegate<MeasurementRef, ZData::ZDataSetUndeletedEventArgs &>;
using SourceDeletedDelegate = Delegate<SourceRef, ZData::ZDataSourceDeletedEventArgs &>;
using SourceUndeletedDelegate = Delegate<SourceRef, ZData::ZDataSourceUndeletedEventArgs &>;

// The group is compared as a plain number throughout, here in the switch and again when a data set
// is announced.
int GroupOf(ZData::IDataInfo &info) { return int(info.GetDataGroup()); }

// The groups a measurement's existing sets are drawn from when it is added.
bool IsDrawnGroup(int group, ZData::IDataMeasurement &measurement) {
    // Decides which existing sets GetFilteredDataSetListForSpecifiedDataToken offers. It is wider
    // than the test in OnMeasurementDataSetAdded: groups 10 and 11 pass here, but are reported as
    // not added when they arrive later.
    switch (group) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 10:
    case 11:
    case 12:
        return true;
    case 8:
        // Group 8 depends on the measurement: it counts for a snapshot measurement of snapshot
        // type 2, and any other source or type is turned down.
        if (measurement.GetDataSourceType() != ZData::DataSourceType::Snapshot)
            return false;
        if (auto *snapshot = dynamic_cast<ZData::ISnapshotMeasurement *>(&measurement))
            return int(snapshot->GetMeasurementSnapshotType()) == 2;
        return false;
    default:
        return false;
    }
}

// The three values are compared with the plot area's GetBehaviorWhenNewDataSetAdded. With
// candidates A, B, C in AddDependentAxisData, 0 draws none of them, 1 draws C and 2 draws all
// three.
constexpr int NoAutomaticDataSets = 0;
constexpr int ShowLatestDataSetOnly = 1;
constexpr int ShowAllDataSets = 2;

} // namespace

// ---- helpers ----

ZData::IDataMeasurement *ZRenderSet::MeasurementOf(const ZDataToken &token) {
    // Gives null without a repository, for a null source ID and for a source that GetDataSource
    // does not find. Callers depend on this and test the result instead of checking the token
    // first.
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || token.GetDataSourceID().IsNull() || !repository->GetDataSource(token.GetDataSourceID()))
        return nullptr;
    return repository->GetDataMeasurement(token.GetDataSourceID());
}

// The two arguments are not interchangeable: the pattern decides how much is compared. A pattern
// without a data set matches every run of its source, while one naming a data set must agree on
// that as well.
bool ZRenderSet::TokensMatch(const ZDataToken &pattern, const ZDataToken &token) {
    // A token naming no source stands for nothing shown.
    if (pattern.GetDataSourceID().IsNull())
        return false;
    ZData::IRepository *repository = ZData::Repository();
    const auto criteria = pattern.HasSourceWithoutDataSet()
                              ? ZData::MatchCriteria::MatchDataSource
                              : ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource |
                                                           ZData::MatchCriteria::MatchDataSet);
    // The repository's own comparison is preferred. Without a repository the IDs are compared
    // directly, so pattern (M, no set) matches (M, run 2), but pattern (M, run 1) does not.
    if (repository)
        return repository->CompareTokens(pattern, token, criteria);
    return pattern.GetDataSourceID() == token.GetDataSourceID() &&
           (pattern.HasSourceWithoutDataSet() || pattern.GetDataSetID() == token.GetDataSetID());
}

// Turns a listened entry back into a usable measurement. The stored pointer may outlive its
// object, so it is not dereferenced here: the source is looked up again by ID and the pointer
// serves for comparison alone.
ZData::IDataMeasurement *ZRenderSet::LiveListenedMeasurement(int index) const {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || index < 0 || index >= mListenedMeasurements.size())
        return nullptr;
    const Listened &listened = mListenedMeasurements[index];
    // A deleted source that the repository still holds counts as live too, since its subscriptions
    // can still be removed.
    ZData::IDataSource *source = repository->GetDataSource(listened.mSourceID);
    if (!source)
        source = repository->GetDeletedDataSource(listened.mSourceID);
    // A different object under the same ID is not the one subscribed to, so null is returned for
    // it.
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    return measurement == listened.mMeasurement ? measurement : nullptr;
}

// Asks the renderer aggregator for new ranges, provided that the plot area's auto scaling
// behaviour is not 0. Without a plot area or an aggregator nothing happens, so callers need no
// checks of their own.
void ZRenderSet::RequestDataRangesForNewData() {
    if (mPlotArea && mPlotArea->GetAutoScalingBehaviorWhenNewDataSetAdded() != 0 && GetDataRenderAggregator())
        GetDataRenderAggregator()->RequestDataUnitMinimumsAndMaximums(2);
}

// ---- primary data sources ----

void ZRenderSet::AddPrimaryDataSourceToken(const ZDataToken &token) {
    // The list holds general tokens, one per measurement: adding run 1 and then run 2 of the same
    // measurement leaves a single entry. The order matters, as the first entry supplies the
    // dependent axis's measurement.
    const ZDataToken general = token.ToGeneralToken();
    for (const std::unique_ptr<ZDataToken> &listed : mPrimaryTokens)
        if (*listed == general)
            return;
    mPrimaryTokens.push_back(std::make_unique<ZDataToken>(general));
}

void ZRenderSet::AddPrimaryDataSourceTokenAndNotifyPlotArea(const ZDataToken &token) {
    // An override may list tokens its own way: a longer list says the token was taken.
    const size_t before = mPrimaryTokens.size();
    AddPrimaryDataSourceToken(token);
    if (mPrimaryTokens.size() > before && mPlotArea)
        mPlotArea->RenderSetPrimaryDataSourceAdded(*this, token);
}

// The argument is the pattern and the listed tokens are general, so to ask whether a run's
// measurement is shown, pass the run's general token, as the undoable AddPrimaryDataSourceToken
// does.
bool ZRenderSet::IsInPrimaryDataSourceTokens(const ZDataToken &token) const {
    for (const std::unique_ptr<ZDataToken> &listed : mPrimaryTokens)
        if (TokensMatch(token, *listed))
            return true;
    return false;
}

// Takes out every listed token that matches and drops the subscriptions of its measurement. The
// renderers stay; removing them is the task of RemoveDependentAxisData.
bool ZRenderSet::RemovePrimaryDataSourceToken(const ZDataToken &token) {
    bool removed = false;
    for (auto it = mPrimaryTokens.begin(); it != mPrimaryTokens.end();) {
        if (!TokensMatch(token, **it)) {
            ++it;
            continue;
        }
        // The measurement is resolved from the listed token, so this has to come before the erase
        // that destroys it.
        if (ZData::IDataMeasurement *measurement = MeasurementOf(**it))
            RemoveMeasurementEvents(measurement);
        it = mPrimaryTokens.erase(it);
        removed = true;
    }
    return removed;
}

bool ZRenderSet::RemovePrimaryDataSourceTokenAndNotifyPlotArea(const ZDataToken &token) {
    const bool removed = RemovePrimaryDataSourceToken(token);
    if (removed && mPlotArea)
        mPlotArea->RenderSetPrimaryDataSourceRemoved(*this, token);
    // Runs even when nothing was removed. If the first token went, the axis now takes over the
    // next one, or an empty token when none is left.
    UpdateDataSelectorNameAndConvention();
    return removed;
}

void ZRenderSet::RemoveAllPrimaryDataSourceTokens() {
    // The front is read anew on each pass, because the calls below reach the plot area and the
    // list may differ afterwards. The token is copied because erasing the entry destroys the
    // original, and it leaves the list before its renderers go.
    while (!mPrimaryTokens.empty()) {
        const ZDataToken token = *mPrimaryTokens.front();
        mPrimaryTokens.erase(mPrimaryTokens.begin());
        RemoveDependentAxisData(token);
        if (ZData::IDataMeasurement *measurement = MeasurementOf(token))
            RemoveMeasurementEvents(measurement);
        if (mPlotArea)
            mPlotArea->RenderSetPrimaryDataSourceRemoved(*this, token);
    }
    // With no source left the axis is given an empty token, so that it does not keep the last
    // measurement.
    if (mDependentAxis)
        mDependentAxis->ChangeAxisMeasurement(ZDataToken());
}

void ZRenderSet::UpdateDataSelectorNameAndConvention() {
    if (!mDependentAxis)
        return;
    // Stays empty when there is no primary token, which clears the axis's measurement below.
    ZDataToken shown;
    if (!mPrimaryTokens.empty()) {
        shown = *mPrimaryTokens.front();
        // The axis's present unit is carried over to the token so that changing the measurement
        // keeps it; -1 means there is no unit to carry, and the token goes as it is.
        const ZData::UnitType::Enum unit = mDependentAxis->GetAxisUnitOfMeasure();
        if (int(unit) != -1)
            shown.SetCompatibleUnitOfMeasure(unit);
    }
    mDependentAxis->ChangeAxisMeasurement(shown);
    // An axis set to show its custom name keeps it (convention 5) whatever sources it shows.
    if (ZDataSelectorGraphicsItem *selector = mDependentAxis->GetMeasurementSelector())
        selector->SetNamingConvention(mDependentAxis->GetShowCustomName() ? ZData::NamingConventionID::Enum(5)
                                                                          : GetPreferredAxisNamingConvention());
}

// Handles three cases: a general token already shown only asks for ranges, a run of a shown
// measurement shows or creates its renderer, and a new measurement is listed, drawn and subscribed
// to.
void ZRenderSet::AddPrimaryDataSourceToken(ZDataToken token, bool addData, bool useList,
                                           QVector<ZAvailableDataSetListItem> list, bool, bool undoable) {
    const ZDataToken general = token.ToGeneralToken();
    const bool generalAndShown = token.HasSourceWithoutDataSet() && IsInPrimaryDataSourceTokens(token);
    if (!generalAndShown) {
        // The general token is tested because the list holds no runs.
        if (IsInPrimaryDataSourceTokens(general)) {
            // A run of a shown measurement.
            if (mPlotArea && mPlotArea->GetBehaviorWhenNewDataSetAdded() == ShowLatestDataSetOnly)
                ChangeVisibilityForAssociatedRenderers(general, false, undoable);
            if (ZTwoDimensionDataRender *renderer = GetAssociatedRenderer(token)) {
                auto *show = new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::ShowRenderer, true);
                if (undoable && ZUndoStack::Instance()) {
                    // Pushing onto a QUndoStack runs redo at once and hands the command over to
                    // the stack. Without a stack, or when no undo is wanted, redo is called by
                    // hand and the command deleted here.
                    ZUndoStack::Instance()->GetMainStack()->push(show);
                } else {
                    show->redo();
                    delete show;
                }
            } else {
                CreateAndInsertRendererForNewDataSet(token, true);
            }
        } else {
            // Listing comes before drawing, so the selector and the plot area already know the
            // measurement when its renderers are created.
            AddPrimaryDataSourceTokenAndNotifyPlotArea(token);
            UpdateDataSelectorNameAndConvention();
            if (addData) {
                if (useList)
                    AddDependentAxisData(token, true, list);
                else
                    AddAllOrMostRecentDataSets(token);
            }
            // A size of one means that this measurement has become the first, the one the
            // dependent axis stands for, so the plot area is told that the axis's measurement
            // changed.
            if (mPrimaryTokens.size() == 1 && mPlotArea)
                mPlotArea->RenderSetHasChangeDependentAxisMeasurement(*this, token);
            // A token whose source is no measurement resolves to null, which AddMeasurementEvents
            // ignores.
            AddMeasurementEvents(MeasurementOf(token));
        }
    }
    RequestDataRangesForNewData();
}

void ZRenderSet::AddPrimaryDataSourceToken(ZDataToken token, bool addData, bool flag) {
    AddPrimaryDataSourceToken(token, addData, false, {}, flag, true);
}

// ---- runs of the shown measurements ----

void ZRenderSet::AddAllOrMostRecentDataSets(const ZDataToken &token) { AddDependentAxisData(token, false, {}); }

// Creates renderers according to what the token names: a single value source or a specific run
// gets one directly, and a general measurement token picks from the filtered sets by list or by
// the plot area's behaviour.
void ZRenderSet::AddDependentAxisData(ZDataToken token, bool useList, QVector<ZAvailableDataSetListItem> list) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !token.GetDataSourceID().IsNull() ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    // Tested before the measurement cast, because a source can be both and must then be drawn
    // whole instead of being searched for runs.
    if (dynamic_cast<ZData::ISingleValueDataSource *>(source)) {
        CreateAndInsertRendererForNewDataSet(token, true);
    } else if (dynamic_cast<ZData::IDataMeasurement *>(source)) {
        if (!token.GetDataSetID().IsNull()) {
            CreateAndInsertRendererForNewDataSet(token, true);
        } else {
            QList<ZData::IDataInfo *> candidates;
            GetFilteredDataSetListForSpecifiedDataToken(token, nullptr, candidates);
            if (!candidates.isEmpty()) {
                if (useList) {
                    bool matched = false;
                    // An item matches by data set ID or by name, so a list made for another
                    // measurement can still pick runs that share a name.
                    for (const ZAvailableDataSetListItem &item : std::as_const(list))
                        for (ZData::IDataInfo *candidate : std::as_const(candidates))
                            if (candidate->GetDataSetID() == item.GetDataSetID() || candidate->GetName() == item.GetName()) {
                                CreateAndInsertRendererForNewDataSet(candidate->GetDataToken(), true);
                                matched = true;
                            }
                    if (!matched) {
                        // When no item matches, the call is repeated without a list, so that the
                        // plot area's behaviour decides. The second call has useList false and
                        // cannot come back here.
                        AddAllOrMostRecentDataSets(token);
                        return; // the fallback asked for ranges itself
                    }
                } else {
                    // Without a plot area to ask, the latest run alone is drawn.
                    const int behaviour = mPlotArea ? mPlotArea->GetBehaviorWhenNewDataSetAdded() : ShowLatestDataSetOnly;
                    if (behaviour == ShowAllDataSets) {
                        for (ZData::IDataInfo *candidate : std::as_const(candidates))
                            CreateAndInsertRendererForNewDataSet(candidate->GetDataToken(), true);
                    } else if (behaviour != NoAutomaticDataSets) {
                        // The last entry of the filtered list is taken as the most recent run,
                        // here as in ShowMostRecentAvailableDataSet.
                        CreateAndInsertRendererForNewDataSet(candidates.last()->GetDataToken(), true);
                    }
                }
            }
        }
    }
    RequestDataRangesForNewData();
}

void ZRenderSet::GetFilteredDataSetListForSpecifiedDataToken(const ZDataToken &token, ZData::IDataBundle2D *,
                                                             QList<ZData::IDataInfo *> &out) const {
    // Cleared first, so a token that resolves to no measurement gives an empty list and not the
    // caller's old entries.
    out.clear();
    ZData::IDataMeasurement *measurement = MeasurementOf(token);
    if (!measurement)
        return;
    QList<ZData::IDataInfo *> sets;
    measurement->GetDataSetList(sets, ZData::DataSetFilter::All);
    for (ZData::IDataInfo *info : std::as_const(sets))
        if (info && IsDrawnGroup(GroupOf(*info), *measurement))
            out.append(info);
}

// Leaves the latest run of the measurement as its one visible run, creating its renderer if
// needed. The changes are made directly, without undo steps, and single value sources are left
// alone.
void ZRenderSet::ShowMostRecentAvailableDataSet(const ZDataToken &token) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !token.GetDataSourceID().IsNull() ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!measurement || dynamic_cast<ZData::ISingleValueDataSource *>(source))
        return;
    // Hiding precedes the search, so a measurement with no drawable set ends up with all its
    // matching renderers hidden.
    ChangeVisibilityForAssociatedRenderers(*measurement, false);
    QList<ZData::IDataInfo *> sets;
    GetFilteredDataSetListForSpecifiedDataToken(token, nullptr, sets);
    if (sets.isEmpty())
        return;
    const ZDataToken latest = sets.last()->GetDataToken();
    ZTwoDimensionDataRender *renderer = GetAssociatedRenderer(latest);
    if (!renderer && !latest.GetDataSetID().IsNull())
        renderer = CreateAndInsertRendererForNewDataSet(latest, false);
    if (renderer)
        renderer->SetShowRenderer(true);
}

void ZRenderSet::ChangeVisibilityForAssociatedRenderers(const ZDataToken &token, bool show, bool undoable) {
    // Collected first: a change of visibility reaches the owner, which may change the list.
    QList<ZTwoDimensionDataRender *> affected;
    // Renderers already in the wanted state are passed over, which keeps commands that change
    // nothing off the undo stack.
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (renderer->GetShowRenderer() != show && TokensMatch(token, renderer->GetDataTokenForDisplayedDataSource()))
            affected.append(renderer);
    for (ZTwoDimensionDataRender *renderer : std::as_const(affected)) {
        // Each renderer gets a command of its own, so hiding three runs pushes three commands.
        if (undoable && ZUndoStack::Instance())
            ZUndoStack::Instance()->GetMainStack()->push(
                new ZRedoUndoBasicPropertyChange(*renderer, ZDataRenderBasicProperties::ShowRenderer, show));
        else
            renderer->SetShowRenderer(show);
    }
}

// Deletes the renderers whose dependent input matches the token; a general token takes every run
// of the measurement. This cannot be undone here, since the renderers are destroyed.
void ZRenderSet::RemoveDependentAxisData(const ZDataToken &token) {
    // The loop walks a copy because the list shrinks as it goes. Telling the plot area may remove
    // further renderers, so each pointer is looked up in the current list before it is used.
    const QList<ZTwoDimensionDataRender *> current = mCurrentRenderers;
    for (ZTwoDimensionDataRender *renderer : current) {
        if (!mCurrentRenderers.contains(renderer))
            continue;
        ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
        // Input 1 of a bundle carries the dependent data and input 0 the independent data, so a
        // measurement used just for the independent axis does not match here.
        if (!bundle || !TokensMatch(token, bundle->GetDataTokenForInput(1)))
            continue;
        // The renderer leaves the list before the plot area hears of it, and its owners are
        // cleared before it is deleted, so the render set is not called back by a dying renderer.
        mCurrentRenderers.removeAll(renderer);
        if (mPlotArea)
            mPlotArea->RenderSetRendererRemoved(*this, *renderer, true);
        renderer->SetOwner(nullptr);
        renderer->SetCurveFitDisplayOwner(nullptr);
        delete renderer;
    }
    if (mPlotArea)
        mPlotArea->RenderSetDataSetDeleted(*this, token, true);
}

// ---- repository events ----

bool ZRenderSet::IsListeningTo(const ZData::IDataMeasurement *measurement) const {
    for (const Listened &listened : mListenedMeasurements)
        if (listened.mMeasurement == measurement)
            return true;
    return false;
}

void ZRenderSet::AddMeasurementEvents(ZData::IDataMeasurement *measurement) {
    if (!measurement)
        return;
    // The source ID is stored beside the pointer so that LiveListenedMeasurement can later check
    // whether the object still exists. A measurement has one entry at most.
    if (!IsListeningTo(measurement))
        mListenedMeasurements.append({measurement->GetDataSourceID(), measurement});
    measurement->DataSetAddedEvent.AddDelegate(AddedDelegate(this, &ZRenderSet::OnMeasurementDataSetAdded));
    measurement->DataSetRemovedEvent.AddDelegate(SetDeletedDelegate(this, &ZRenderSet::OnMeasurementDataDeleted));
    measurement->DataSetRecoveredEvent.AddDelegate(
        SetUndeletedDelegate(this, &ZRenderSet::OnMeasurementDataUndeleted));
    measurement->SourceDeletedEvent.AddDelegate(SourceDeletedDelegate(this, &ZRenderSet::OnDataSourceDeleted));
    measurement->SourceUndeletedEvent.AddDelegate(SourceUndeletedDelegate(this, &ZRenderSet::OnDataSourceUndeleted));
}

void ZRenderSet::AddMeasurementEventsForPrimaryDataSourceTokens() {
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens)
        AddMeasurementEvents(MeasurementOf(*token));
}

// The argument is compared with the stored pointers but not dereferenced, so it may belong to a
// measurement that no longer exists. Handlers are removed through the live object, and the entry
// goes in either case.
void ZRenderSet::RemoveMeasurementEvents(ZData::IDataMeasurement *measurement) {
    for (int i = 0; i < mListenedMeasurements.size(); ++i) {
        if (mListenedMeasurements[i].mMeasurement != measurement)
            continue;
        if (ZData::IDataMeasurement *live = LiveListenedMeasurement(i)) {
            live->DataSetAddedEvent.RemoveDelegate(AddedDelegate(this, &ZRenderSet::OnMeasurementDataSetAdded));
            live->DataSetRemovedEvent.RemoveDelegate(SetDeletedDelegate(this, &ZRenderSet::OnMeasurementDataDeleted));
            live->DataSetRecoveredEvent.RemoveDelegate(
                SetUndeletedDelegate(this, &ZRenderSet::OnMeasurementDataUndeleted));
            live->SourceDeletedEvent.RemoveDelegate(SourceDeletedDelegate(this, &ZRenderSet::OnDataSourceDeleted));
            live->SourceUndeletedEvent.RemoveDelegate(
                SourceUndeletedDelegate(this, &ZRenderSet::OnDataSourceUndeleted));
        }
        mListenedMeasurements.removeAt(i);
        // One entry per measurement is kept, so the search can stop, and the index is not used
        // after the removal.
        break;
    }
    if (ZData::IDataMeasurement *independent = CurrentIndependentMeasurement())
        UnsubscribeIndependentHandlers(*independent);
}

ZData::IDataMeasurement *ZRenderSet::CurrentIndependentMeasurement() const {
    // The plot area's token takes precedence; the render set's own copy stands in while there is
    // no plot area.
    return MeasurementOf(mPlotArea ? mPlotArea->GetIndependentAxisMeasurement() : mIndependentMeasurementToken);
}

// These handlers serve the independent axis and are separate from those of AddMeasurementEvents.
// The three events here must stay in step with UnsubscribeIndependentHandlers.
void ZRenderSet::SubscribeIndependentHandlers(ZData::IDataMeasurement &measurement) {
    measurement.DataSetAddedEvent.AddDelegate(AddedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataSetAdded));
    measurement.DataSetRemovedEvent.AddDelegate(
        SetDeletedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataDeleted));
    measurement.DataSetRecoveredEvent.AddDelegate(
        SetUndeletedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataUndeleted));
}

void ZRenderSet::UnsubscribeIndependentHandlers(ZData::IDataMeasurement &measurement) {
    measurement.DataSetAddedEvent.RemoveDelegate(
        AddedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataSetAdded));
    measurement.DataSetRemovedEvent.RemoveDelegate(
        SetDeletedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataDeleted));
    measurement.DataSetRecoveredEvent.RemoveDelegate(
        SetUndeletedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataUndeleted));
}

void ZRenderSet::SetIndependentAxisMeasurement(ZDataToken token, bool notifyAxis) {
    // The old measurement is read from the plot area, so this has to happen before the axis is
    // given the new token at the end.
    if (mPlotArea)
        if (ZData::IDataMeasurement *previous = MeasurementOf(mPlotArea->GetIndependentAxisMeasurement()))
            UnsubscribeIndependentHandlers(*previous);
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (ZData::IDataBundle2D *bundle = renderer->GetDataBundle())
            bundle->ConnectInputToData(0, token);
    // If a renderer already displays data of the new measurement, the independent handlers are not
    // added; they are for a measurement that serves the independent axis alone.
    bool drawsNewMeasurement = false;
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (renderer->GetDataTokenForDisplayedDataSource().GetDataSourceID() == token.GetDataSourceID())
            drawsNewMeasurement = true;
    if (!drawsNewMeasurement)
        if (ZData::IDataMeasurement *measurement = MeasurementOf(token))
            SubscribeIndependentHandlers(*measurement);
    mIndependentMeasurementToken = token;
    if (notifyAxis && mPlotArea && mPlotArea->GetIndependentAxis())
        mPlotArea->GetIndependentAxis()->ChangeAxisMeasurement(token);
}

// Sifts a newly arrived set: the plot area may refuse it, unsuitable groups are reported as not
// added, and in latest-only mode the older runs are hidden before the new renderer is created.
void ZRenderSet::OnMeasurementDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args) {
    if (!mShown || !mPlotArea)
        return;
    if (!mPlotArea->ShouldRenderSetAddDataSet(*this, args)) {
        mPlotArea->RenderSetDataSetNotAdded(*this, args);
        return;
    }
    const int group = int(args.GetDataGroup());
    const bool run = group == 1 || group == 2 || group == 3 || group == 7;
    // This group is left out silently, so the test must stand before the one that reports sets as
    // not added.
    if (group == 1536)
        return;
    if (!run && group != 12) {
        mPlotArea->RenderSetDataSetNotAdded(*this, args);
        return;
    }
    if (mPlotArea->GetBehaviorWhenNewDataSetAdded() == ShowLatestDataSetOnly) {
        // The two calls bracket the visibility changes, true before and false after, so that the
        // plot area can tell them from other changes.
        mPlotArea->RenderSetChangingRendererVisibility(*this, true);
        // A new run hides the runs of its own measurement. Group 12, the other group to get this
        // far, hides the unlocked renderers whatever their measurement.
        if (run)
            ChangeVisibilityForAssociatedRenderers(measurement, false);
        else
            ChangeVisibilityForUnlockedRenderers(false);
        mPlotArea->RenderSetChangingRendererVisibility(*this, false);
        if (!mPlotArea)
            return; // the owner took the plot area away
        // The measurement's token is completed with the new set's ID, so the plot area learns
        // which run was added.
        ZDataToken added = measurement.GetDataToken();
        added.SetDataSetID(args.GetDataSetID());
        mPlotArea->PlotAreaHasDataSetAdded(added);
    }
    AddMeasurementNotifiedDataSet(args);
}

void ZRenderSet::AddMeasurementNotifiedDataSet(ZData::ZDataSetAddedEventArgs &args) {
    // An event that brings no data set creates no renderer.
    if (ZData::IDataInfo *info = args.GetDataSet())
        CreateAndInsertRendererForNewDataSet(info->GetDataToken(), true);
}

// Passes the deletion on to the plot area with the full token of the run; no renderer is removed
// here.
void ZRenderSet::OnMeasurementDataDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args) {
    if (!mPlotArea)
        return;
    ZDataToken token = measurement.GetDataToken();
    token.SetDataSetID(args.GetDataSetID());
    mPlotArea->RenderSetDataSetDeleted(*this, token, args.IsRecoverable());
}

void ZRenderSet::OnMeasurementDataUndeleted(ZData::IDataMeasurement &measurement,
                                            ZData::ZDataSetUndeletedEventArgs &args) {
    if (!mPlotArea)
        return;
    ZDataToken token = measurement.GetDataToken();
    token.SetDataSetID(args.GetDataSetID());
    mPlotArea->RenderSetDataSetUndeleted(*this, token);
}

void ZRenderSet::OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args) {
    // The general form is used so that the token matches the primary list and all runs of the
    // source.
    const ZDataToken token = source.GetDataToken().ToGeneralToken();
    if (args.IsRecoverable()) {
        // Kept for an undo: the renderers hide with their input and the subscriptions stay for
        // the undeletion.
        RemovePrimaryDataSourceToken(token);
    } else {
        for (int i = 0; i < mListenedMeasurements.size(); ++i)
            if (mListenedMeasurements[i].mSourceID == source.GetDataSourceID())
                RemoveMeasurementEvents(mListenedMeasurements[i].mMeasurement);
        RemovePrimaryDataSourceTokenAndNotifyPlotArea(token);
        // Follows the removal from the primary list, so the source is no longer listed when its
        // renderers are deleted.
        RemoveDependentAxisData(token);
    }
    UpdateDataSelectorNameAndConvention();
    if (mPlotArea)
        mPlotArea->RenderSetDataSourceDeleted(*this, source, token);
}

void ZRenderSet::OnDataSourceUndeleted(ZData::IDataSource &source, ZData::ZDataSourceUndeletedEventArgs &) {
    const ZDataToken token = source.GetDataToken().ToGeneralToken();
    // Puts the token back in the list and nothing more: no renderer is created and no handler
    // added here. The token goes to the end, so it supplies the axis's measurement only if the
    // list was empty.
    AddPrimaryDataSourceToken(token);
    UpdateDataSelectorNameAndConvention();
    if (mPlotArea)
        mPlotArea->RenderSetDataSourceUndeleted(*this, source, token);
}

// Connects the first set of the independent measurement to renderers still waiting for one. Inputs
// that already name a set keep it.
void ZRenderSet::OnIndependentMeasurementDataSetAdded(ZData::IDataMeasurement &measurement,
                                                      ZData::ZDataSetAddedEventArgs &args) {
    if (!mShown || !mPlotArea || mCurrentRenderers.isEmpty() || args.GetDataSetID().IsNull())
        return;
    ZDataToken added = measurement.GetDataToken();
    added.SetDataSetID(args.GetDataSetID());
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
        if (!bundle)
            continue;
        const ZDataToken input = bundle->GetDataTokenForInput(0);
        if (input.GetDataSourceID() != added.GetDataSourceID())
            continue;
        // A null set ID means the input knows its source but has no run yet.
        if (input.GetDataSetID().IsNull())
            bundle->ConnectInputToData(0, added);
        // Once a renderer uses this source, later sets are of no interest, so the handler is taken
        // off until a deletion puts it back.
        measurement.DataSetAddedEvent.RemoveDelegate(
            AddedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataSetAdded));
    }
}

void ZRenderSet::OnIndependentMeasurementDataDeleted(ZData::IDataMeasurement &measurement,
                                                     ZData::ZDataSetDeletedEventArgs &) {
    // The first renderer stands for all of them: if its independent input comes from this
    // measurement, the render set listens for a replacement set again.
    ZDataToken first;
    if (!mCurrentRenderers.isEmpty())
        if (ZData::IDataBundle2D *bundle = mCurrentRenderers.first()->GetDataBundle())
            first = bundle->GetDataTokenForInput(0);
    if (measurement.GetDataToken().GetDataSourceID() == first.GetDataSourceID())
        measurement.DataSetAddedEvent.AddDelegate(
            AddedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataSetAdded));
}

void ZRenderSet::OnIndependentMeasurementDataUndeleted(ZData::IDataMeasurement &measurement,
                                                       ZData::ZDataSetUndeletedEventArgs &) {
    // The recovered set makes a replacement needless, so this takes back the subscription made on
    // deletion.
    measurement.DataSetAddedEvent.RemoveDelegate(
        AddedDelegate(this, &ZRenderSet::OnIndependentMeasurementDataSetAdded));
}

// ---- units and adapters ----

void ZRenderSet::SetDependentAxisUnitOfMeasure(ZData::UnitType::Enum unit) {
    // The axis changes first, then the renderers, and the plot area is told last, when both
    // already have the new unit.
    if (mDependentAxis)
        mDependentAxis->ChangeAxisUnitOfMeasure(unit);
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        renderer->SetUnitOfMeasure(unit);
    if (mPlotArea)
        mPlotArea->RenderSetDependentUnitChanged(*this, unit);
}

void ZRenderSet::SetIndependentAxisUnitOfMeasure(ZData::UnitType::Enum unit) {
    // Sets the unit on input 0 of each bundle alone; unlike the dependent version it neither
    // changes the axis nor tells the plot area.
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers))
        if (ZData::IDataBundle2D *bundle = renderer->GetDataBundle())
            bundle->SetUnitForInput(0, unit);
}

void ZRenderSet::SetDependentAxisAdapterToken(const ZAdapterToken &adapter) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        renderer->SetAdapterToken(adapter);
        // The plot area is told once per renderer, with 1 for the dependent input;
        // SetIndependentAxisAdapterToken passes 0.
        if (mPlotArea)
            mPlotArea->RenderSetRendererAdapterChanged(*this, renderer->GetDataTokenForDisplayedDataSource(), 1,
                                                       adapter);
    }
    if (mDependentAxis)
        mDependentAxis->ChangeAxisAdapter(adapter);
    // Ranges are requested once, after every renderer and the axis have the adapter, so they are
    // not collected from a mixture of old and new.
    RequestDataRangesForNewData();
}

void ZRenderSet::SetIndependentAxisAdapterToken(const ZAdapterToken &adapter) {
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
        if (!bundle)
            continue;
        // Here the adapter goes to the bundle's input 0 and not to the renderer, so a renderer
        // without a bundle is passed over and the plot area hears nothing about it.
        bundle->ProcessAdapterToken(0, adapter);
        if (mPlotArea)
            mPlotArea->RenderSetRendererAdapterChanged(*this, renderer->GetDataTokenForDisplayedDataSource(), 0,
                                                       adapter);
    }
}
