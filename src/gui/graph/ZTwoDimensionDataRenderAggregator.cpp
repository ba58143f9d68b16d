/*
 * Gathers one answer from many data bundles: their joint x and y range, or the point nearest a
 * scene position. A request takes a tag, resets the previous result and asks the active records; a
 * record that must wait subscribes to its bundle's event and later reports back with the tag.
 * Completion is decided by scanning the active records, so a record has to give up its tag or
 * searching flag before the check runs. The tag returns to 0 before the user is called. A new
 * request replaces a running one of the same kind, and the replaced one gets no call of its own.
 */
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataStatsEventArgs.h"

#include <cmath>
#include <limits>

using Self = ZManagedDataRenderer;
using StatsDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZDataStatsEventArgs &>;
using NearestDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>;
using DeletedDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;

// Range requests and nearest-point requests draw from this one counter, so two tags made here for
// different kinds do not coincide. The first call returns 1. The counter has no lock.
int NextAggregatorRequestTag() {
    static int sTag = 0;
    if (++sTag <= 0) // after wrapping round, 0 still means "no request"
        sTag = 1;
    return sTag;
}

namespace {

// Carries over only the number: folded, widened and corrected values all get this same unit,
// whatever unit the incoming quantity had.
ZPhysicalQuantity Quantity(double value) {
    return ZPhysicalQuantity(value, ZData::UnitType::Enum(0));
}

} // namespace

// ---- ZTwoDimensionDataRenderAggregator ----

ZTwoDimensionDataRenderAggregator::ZTwoDimensionDataRenderAggregator(ITwoDimensionDataRenderAggregatorOwner *owner,
                                                                     IRenderSetScaling *renderSet)
    : mOwner(owner)
    , mRenderSet(renderSet) {
    // Registration comes after the members are initialised, because the owner receives a pointer
    // to this object and may use it at once.
    if (mOwner)
        mOwner->AddDataRendererAggregator(this);
}

ZTwoDimensionDataRenderAggregator::~ZTwoDimensionDataRenderAggregator() {
    // An owner that is destroyed first must have called ClearOwner, otherwise this call would go
    // through a dangling pointer.
    if (mOwner)
        mOwner->RemoveDataRendererAggregator(this);
    // Renderers still listed (their render set normally deletes them first) stop calling us.
    for (QList<ZManagedDataRenderer *> *list : {&mParked, &mActive}) {
        while (!list->isEmpty()) {
            ZManagedDataRenderer *managed = list->takeFirst();
            // The renderer may have been given to another aggregator meanwhile; its link is
            // cleared only if it still points here.
            if (managed->GetRenderer().GetDataRenderAggregator() == this)
                managed->GetRenderer().SetDataRenderAggregator(nullptr);
            delete managed;
        }
    }
}

// Setting the same owner again changes nothing and keeps the user. A real change drops the user,
// so SetUser has to follow it unless the new owner sets one while registering.
void ZTwoDimensionDataRenderAggregator::SetOwner(ITwoDimensionDataRenderAggregatorOwner *owner) {
    if (owner == mOwner)
        return;
    if (mOwner)
        mOwner->RemoveDataRendererAggregator(this);
    mOwner = owner;
    // Reset before registering, so that a user set from within AddDataRendererAggregator is not
    // wiped out afterwards.
    mUser = nullptr;
    if (mOwner)
        mOwner->AddDataRendererAggregator(this);
}

ZManagedDataRenderer *ZTwoDimensionDataRenderAggregator::FindActive(ZTwoDimensionDataRender *renderer) const {
    for (ZManagedDataRenderer *managed : mActive)
        if (&managed->GetRenderer() == renderer)
            return managed;
    return nullptr;
}

// Ignores null, a renderer without a bundle and one that is already active, so a renderer has at
// most one active record. A renderer added during a running request is not asked by that request;
// it carries no tag and does not hold it up.
void ZTwoDimensionDataRenderAggregator::AddDataRender(ZTwoDimensionDataRender *renderer) {
    if (!renderer || !renderer->GetDataBundle() || FindActive(renderer))
        return;
    // A renderer that was removed earlier gets its parked record back instead of a second one,
    // which would subscribe to the bundle's deletion twice.
    for (int i = 0; i < mParked.size(); ++i) {
        if (&mParked[i]->GetRenderer() == renderer) {
            mActive.prepend(mParked.takeAt(i));
            return;
        }
    }
    mActive.prepend(new ZManagedDataRenderer(*this, *renderer, *renderer->GetDataBundle()));
}

// Parks the record rather than deleting it, so AddDataRender can take it up again. The renderer
// must stay alive while it is parked, since the record holds a reference to it; DeleteDataRender
// is the call for a renderer that is going away.
void ZTwoDimensionDataRenderAggregator::RemoveDataRender(ZTwoDimensionDataRender *renderer) {
    for (int i = 0; i < mActive.size();) {
        if (&mActive[i]->GetRenderer() != renderer) {
            ++i;
            continue;
        }
        // The index stays where it is after a removal, because the next record has moved into this
        // position.
        ZManagedDataRenderer *managed = mActive.takeAt(i);
        mParked.append(managed);
        // Dropping can finish a request and call the user, so the record is moved between the
        // lists first and the user sees them in their final state.
        Drop(managed);
    }
}

// Searches both lists, because a renderer can be deleted while it is shown or after it was
// removed. The record leaves its list before it is deleted, so no callback raised by Drop can find
// it there.
void ZTwoDimensionDataRenderAggregator::DeleteDataRender(ZTwoDimensionDataRender *renderer) {
    for (QList<ZManagedDataRenderer *> *list : {&mActive, &mParked}) {
        for (int i = 0; i < list->size();) {
            if (&(*list)[i]->GetRenderer() != renderer) {
                ++i;
                continue;
            }
            ZManagedDataRenderer *managed = list->takeAt(i);
            Drop(managed);
            delete managed;
        }
    }
}

void ZTwoDimensionDataRenderAggregator::Drop(ZManagedDataRenderer *managed) {
    // Both questions are answered before the Forget calls, which clear the very tags they compare.
    // The test against 0 keeps an idle record from matching an idle aggregator, as both then hold
    // tag 0.
    const bool waitedStatistics = mStatisticsTag != 0 && managed->GetStatisticsTag() == mStatisticsTag;
    const bool waitedSearch = mNearestTag != 0 && managed->IsSearching() && managed->GetSearchTag() == mNearestTag;
    managed->ForgetStatisticsRequest();
    managed->ForgetSearch();
    // If this was the last record being waited for, no further event would end the request, so the
    // check has to run here. With three records waiting, dropping one leaves two and the scan
    // returns early; dropping the last one calls the user with what was folded so far.
    if (waitedStatistics) {
        --mOutstandingStatistics;
        CheckForStatisticsCompletion();
    }
    if (waitedSearch) {
        --mOutstandingNearestPoints;
        CheckForFindNearestPointCompletion();
    }
}

void ZTwoDimensionDataRenderAggregator::ManagedRendererLostBundle(ZManagedDataRenderer *managed) {
    Drop(managed);
}

void ZTwoDimensionDataRenderAggregator::ClearCummulativeStatistics() {
    mIndependentResult.clear();
    mDependentResult.clear();
    mProvisional = false;
}

// Only lengthens the list: entries already there keep their values, and a list that is long enough
// is left alone. New entries are marked invalid so they do not pass for a measured 0.
void ZTwoDimensionDataRenderAggregator::InitializeStatisticsList(QList<ZPhysicalQuantity> &list, int length) {
    while (list.size() < length) {
        ZPhysicalQuantity empty;
        empty.SetValid(false);
        list.append(empty);
    }
}

void ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(QList<ZPhysicalQuantity> &independentResult,
                                                                        QList<ZPhysicalQuantity> &dependentResult,
                                                                        const QList<ZPhysicalQuantity> &independent,
                                                                        const QList<ZPhysicalQuantity> &dependent) {
    const auto fold = [](QList<ZPhysicalQuantity> &result, const QList<ZPhysicalQuantity> &incoming) {
        // A list without both a minimum and a maximum is no answer.
        if (incoming.size() < 2)
            return;
        // Entries after the first two are created to match the incoming length but are not folded.
        // Example: a result of 2 and 8 with an incoming -1 and 5 becomes -1 and 8.
        InitializeStatisticsList(result, incoming.size());
        if (incoming[0].IsValid() && (result[0].IsEmpty() || result[0].GetNumber() > incoming[0].GetNumber()))
            result[0] = Quantity(incoming[0].GetNumber());
        if (incoming[1].IsValid() && (result[1].IsEmpty() || result[1].GetNumber() < incoming[1].GetNumber()))
            result[1] = Quantity(incoming[1].GetNumber());
    };
    fold(dependentResult, dependent);
    fold(independentResult, independent);
}

// The user may be called before this returns, when nothing has to be waited for. A caller that
// must recognise the answer inside that call should pass its own positive tag, since a generated
// one is known only from the return value.
int ZTwoDimensionDataRenderAggregator::RequestDataUnitMinimumsAndMaximums(
    IRenderSetAggregatorOwner::RequestDataRangeRationale rationale, int tag) {
    mRationale = rationale;
    mStatisticsTag = tag > 0 ? tag : NextAggregatorRequestTag();
    const int thisRequest = mStatisticsTag;
    ClearCummulativeStatistics();
    for (ZManagedDataRenderer *managed : std::as_const(mParked))
        managed->ForgetStatisticsRequest();
    mOutstandingStatistics = 0;
    const QList<ZManagedDataRenderer *> active = mActive; // answers may change the list
    // All records are cleared before the first is asked. A caller may pass the same tag twice, and
    // a mark left from the earlier request would then count as still waiting.
    for (ZManagedDataRenderer *managed : active)
        managed->ForgetStatisticsRequest();
    for (ZManagedDataRenderer *managed : active) {
        // An answer may have removed this record, or a callback may have started a newer request,
        // which then owns the count and the results.
        if (!mActive.contains(managed) || mStatisticsTag != thisRequest)
            continue;
        if (!managed->GetRenderer().GetShowRenderer() || !managed->HasBundle()) {
            managed->SetIsCalculatingStatistics(false);
            continue;
        }
        // Counted before asking, so the count already includes this record if anything reacts
        // during the call. A record that was complete at once is taken off again and folded here,
        // without an event.
        ++mOutstandingStatistics;
        if (managed->SetIsCalculatingStatistics(true, thisRequest)) {
            --mOutstandingStatistics;
            managed->ForgetStatisticsRequest();
            mProvisional = mProvisional || managed->IsProvisional();
            UpdateCummulativeStatisticsList(mIndependentResult, mDependentResult,
                                            managed->IndependentStatistics().mStatistics,
                                            managed->DependentStatistics().mStatistics);
        }
    }
    // Covers the case where no record had to wait, including an empty list of renderers: the user
    // then gets the result immediately, with empty lists if nothing was folded.
    if (mStatisticsTag == thisRequest && mOutstandingStatistics == 0)
        CheckForStatisticsCompletion();
    return thisRequest;
}

void ZTwoDimensionDataRenderAggregator::ZManagedDataRendererStatisticsCompleted(ZManagedDataRenderer *managed,
                                                                                QList<ZPhysicalQuantity> &independent,
                                                                                QList<ZPhysicalQuantity> &dependent,
                                                                                int tag) {
    if (tag == 0 || tag != mStatisticsTag)
        return; // a late answer of an earlier request
    // Must precede the completion check, which would otherwise see this record's tag and go on
    // waiting for it.
    managed->ForgetStatisticsRequest();
    mProvisional = mProvisional || managed->IsProvisional();
    UpdateCummulativeStatisticsList(mIndependentResult, mDependentResult, independent, dependent);
    --mOutstandingStatistics;
    if (mOutstandingStatistics <= 0)
        CheckForStatisticsCompletion();
}

void ZTwoDimensionDataRenderAggregator::CheckForStatisticsCompletion() {
    if (mStatisticsTag == 0)
        return;
    for (ZManagedDataRenderer *managed : std::as_const(mActive))
        if (managed->GetStatisticsTag() == mStatisticsTag)
            return; // answered when that renderer finishes
    // The tag is cleared before the call, so the user can start the next request from inside it.
    // The lists are handed over as copies because such a request empties the members.
    const int tag = mStatisticsTag;
    mStatisticsTag = 0;
    mOutstandingStatistics = 0;
    if (mOwner && mUser) {
        QList<ZPhysicalQuantity> independent = mIndependentResult, dependent = mDependentResult;
        mUser->ZTwoDimensionDataRenderAggregatorStatisticsCompleted(independent, dependent, mRationale, tag);
    }
}

// Passing a renderer limits the search to it; null asks all active records that have a bundle. As
// with the range request, the user may be called before the tag is returned.
int ZTwoDimensionDataRenderAggregator::RequestFindNearestPoint(QPointF scenePoint, ZTwoDimensionDataRender *only,
                                                               int tag) {
    mRequestPoint = scenePoint;
    mBestRenderer = nullptr;
    mNearestTag = tag > 0 ? tag : NextAggregatorRequestTag();
    const int thisRequest = mNearestTag;
    for (ZManagedDataRenderer *managed : std::as_const(mParked))
        managed->ForgetSearch();
    QList<ZManagedDataRenderer *> asked;
    for (ZManagedDataRenderer *managed : std::as_const(mActive)) {
        managed->ForgetSearch();
        if ((!only || &managed->GetRenderer() == only) && managed->HasBundle())
            asked.append(managed);
    }
    // The full number is set before anyone is asked. Were it raised step by step, a first answer
    // arriving at once would bring it to 0 and end the request before the other records had been
    // searched.
    mOutstandingNearestPoints = asked.size();
    // Without anyone to ask, the user is told immediately and receives a null renderer.
    if (asked.isEmpty()) {
        CheckForFindNearestPointCompletion();
        return thisRequest;
    }
    for (ZManagedDataRenderer *managed : std::as_const(asked))
        if (mNearestTag == thisRequest && mActive.contains(managed))
            managed->SetIsSearchingForNearestDataPoint(true, scenePoint, thisRequest);
    return thisRequest;
}

void ZTwoDimensionDataRenderAggregator::ZManagedDataRendererFindNearestPointCompleted(
    ZManagedDataRenderer *, ZTwoDimensionDataRender *renderer, ZData::ZFindNearestPointEventArgs &answer, int distance,
    int tag) {
    if (tag == 0 || tag != mNearestTag)
        return;
    // The first answer is taken whatever its distance, later ones only if strictly nearer. With
    // distances 12, 7 and 7 the second answer is kept, so a tie goes to whoever answered first.
    if (!mBestRenderer || distance < mBestDistance) {
        mBestRenderer = renderer;
        mBestDistance = distance;
        mBestAnswer = answer;
    }
    --mOutstandingNearestPoints;
    if (mOutstandingNearestPoints <= 0)
        CheckForFindNearestPointCompletion();
}

void ZTwoDimensionDataRenderAggregator::CheckForFindNearestPointCompletion() {
    if (mNearestTag == 0)
        return;
    for (ZManagedDataRenderer *managed : std::as_const(mActive))
        if (managed->IsSearching() && managed->GetSearchTag() == mNearestTag)
            return;
    const int tag = mNearestTag;
    mNearestTag = 0;
    mOutstandingNearestPoints = 0;
    if (mOwner && mUser) {
        ZData::ZFindNearestPointEventArgs answer = mBestAnswer;
        mUser->ZTwoDimensionDataRenderAggregatorFindNearestPointCompleted(mBestRenderer, answer, mBestDistance, tag);
    }
}

// ---- ZManagedDataRenderer ----

ZManagedDataRenderer::ZManagedDataRenderer(ZTwoDimensionDataRenderAggregator &aggregator,
                                           ZTwoDimensionDataRender &renderer, ZData::IDataBundle2D &bundle)
    : mAggregator(aggregator)
    , mRenderer(renderer)
    , mBundle(&bundle) {
    mIndependent.mInputIndex = 0;
    mDependent.mInputIndex = 1;
    // Held for the record's whole life, parked or active, because it is what clears mBundle when
    // the bundle goes.
    mBundle->BundleDeleted.AddDelegate(DeletedDelegate(this, &Self::OnBundleDeleted));
}

ZManagedDataRenderer::~ZManagedDataRenderer() {
    if (mBundle) {
        SubscribeStatistics(false);
        SubscribeSearch(false);
        mBundle->BundleDeleted.RemoveDelegate(DeletedDelegate(this, &Self::OnBundleDeleted));
    }
}

// The flag keeps the delegate registered at most once, so repeated calls are harmless. Removal
// builds a new delegate, which must name the same object and method as the one added.
void ZManagedDataRenderer::SubscribeStatistics(bool on) {
    if (!mBundle || on == mStatisticsSubscribed)
        return;
    mStatisticsSubscribed = on;
    if (on)
        mBundle->StatisticsChanged.AddDelegate(StatsDelegate(this, &Self::OnStatsDataChanged));
    else
        mBundle->StatisticsChanged.RemoveDelegate(StatsDelegate(this, &Self::OnStatsDataChanged));
}

void ZManagedDataRenderer::SubscribeSearch(bool on) {
    if (!mBundle || on == mSearchSubscribed)
        return;
    mSearchSubscribed = on;
    if (on)
        mBundle->FindNearestPointComplete.AddDelegate(NearestDelegate(this, &Self::OnFindNearestPointComplete));
    else
        mBundle->FindNearestPointComplete.RemoveDelegate(NearestDelegate(this, &Self::OnFindNearestPointComplete));
}

void ZManagedDataRenderer::ForgetStatisticsRequest() {
    mStatisticsTag = 0;
    SubscribeStatistics(false);
}

void ZManagedDataRenderer::ForgetSearch() {
    mSearching = false;
    mSearchTag = 0;
    SubscribeSearch(false);
}

// Works on copies of the bundle's records, so the corrections below do not reach the bundle. When
// a record is incomplete the tag is kept and OnStatsDataChanged takes over.
bool ZManagedDataRenderer::SetIsCalculatingStatistics(bool on, int tag) {
    mIndependent.mComplete = on;
    mDependent.mComplete = on;
    if (!on || !mBundle)
        return false;
    mIndependent = mBundle->GetStatistics(0);
    mDependent = mBundle->GetStatistics(1);
    mIndependent.mInputIndex = 0;
    mDependent.mInputIndex = 1;
    if (mIndependent.mComplete && mDependent.mComplete) {
        UpdateRangesForAdornments();
        UpdateRangesForUncertainties();
        UpdateRangesForInfiniteOrNan();
        return true;
    }
    mStatisticsTag = tag;
    SubscribeStatistics(true);
    return false;
}

// An event brings one input only, so the other record is kept until its own event arrives. Input 0
// finishing alone reports nothing; the report goes out once input 1 is complete or at 100 as well.
// Other input indexes are ignored.
void ZManagedDataRenderer::OnStatsDataChanged(ZData::IDataBundle &, ZData::ZDataStatsEventArgs &args) {
    const ZStatisticsInfo &info = args.GetStatisticsInfo();
    if (info.mInputIndex == 0)
        mIndependent = info;
    else if (info.mInputIndex == 1)
        mDependent = info;
    else
        return;
    const auto finished = [](const ZStatisticsInfo &record) { return record.mComplete || record.mProgress >= 100; };
    if (!finished(mIndependent) || !finished(mDependent))
        return;
    mIndependent.mComplete = mDependent.mComplete = true;
    UpdateRangesForAdornments();
    UpdateRangesForUncertainties();
    UpdateRangesForInfiniteOrNan();
    // Read before reporting, as the aggregator clears the record's tag while it handles the
    // answer.
    const int tag = mStatisticsTag;
    SubscribeStatistics(false);
    QList<ZPhysicalQuantity> independent = mIndependent.mStatistics, dependent = mDependent.mStatistics;
    mAggregator.ZManagedDataRendererStatisticsCompleted(this, independent, dependent, tag);
}

void ZManagedDataRenderer::UpdateRangesForAdornments() {
    QPointF minimum, maximum;
    if (mRenderer.GetDataAdornmentUnitMinimumAndMaximum(minimum, maximum))
        UpdateRanges(ZPointEx<double>(minimum.x(), minimum.y()), ZPointEx<double>(maximum.x(), maximum.y()));
}

void ZManagedDataRenderer::UpdateRangesForUncertainties() {
    ZPointEx<double> minimum, maximum;
    if (mRenderer.GetDataUncertaintyUnitMinimumAndMaximum(minimum, maximum))
        UpdateRanges(minimum, maximum);
}

// Only ever widens: data from 0 to 10 with limits -3 and 7 becomes -3 to 10. An invalid entry is
// filled by a valid limit, and limits that are not valid numbers are skipped one by one.
void ZManagedDataRenderer::UpdateRanges(ZPointEx<double> minimum, ZPointEx<double> maximum) {
    const auto widen = [](QList<ZPhysicalQuantity> &list, double low, double high) {
        if (list.size() < 2)
            return;
        if (ZDoubleHelper::IsValid(low) && (!list[0].IsValid() || list[0].GetNumber() > low))
            list[0] = Quantity(low);
        if (ZDoubleHelper::IsValid(high) && (!list[1].IsValid() || list[1].GetNumber() < high))
            list[1] = Quantity(high);
    };
    widen(mIndependent.mStatistics, minimum.x, maximum.x);
    widen(mDependent.mStatistics, minimum.y, maximum.y);
}

// Has to run after the widening. Data from 5 to 5 with an adornment reaching 6 stays 5 to 6,
// whereas correcting first would have set the maximum to 15 and kept it.
void ZManagedDataRenderer::UpdateRangesForInfiniteOrNan() {
    const auto correct = [](QList<ZPhysicalQuantity> &list, double replacement) {
        if (list.size() < 2)
            return; // no minimum and maximum to correct
        // The minimum is settled first because the maximum is derived from it. If both are NaN, x
        // becomes -1 to 9 and y becomes -10 to 0.
        if (list[0].IsValid() && !ZDoubleHelper::IsValid(list[0].GetNumber()))
            list[0] = Quantity(replacement);
        if (list[1].IsValid() && (!ZDoubleHelper::IsValid(list[1].GetNumber()) ||
                                  (list[0].IsValid() && list[1].GetNumber() <= list[0].GetNumber())))
            list[1] = Quantity(list[0].GetNumber() + 10.0);
    };
    correct(mIndependent.mStatistics, -1.0);
    correct(mDependent.mStatistics, -10.0);
}

void ZManagedDataRenderer::SetIsSearchingForNearestDataPoint(bool searching, QPointF scenePoint, int tag) {
    // Halves round upward: 2.5 to 3, -2.5 to -2.
    const QPointF whole(std::floor(scenePoint.x() + 0.5), std::floor(scenePoint.y() + 0.5));
    mSearchPoint = mRenderer.mapFromScene(whole);
    mSearching = searching;
    mSearchTag = tag;
    if (!mBundle)
        return;
    // Subscribed before the search starts, so an answer sent straight away is not missed.
    SubscribeSearch(true);
    ZLinearAxis *independent = mRenderer.GetIndependentAxis(), *dependent = mRenderer.GetDependentAxis();
    if (!independent || !dependent) {
        mSearching = false;
        return;
    }
    mSearchValue = ZPointEx<double>(independent->PixelToValue(mSearchPoint.x()),
                                    dependent->PixelToValue(mSearchPoint.y()));
    const double independentScale = independent->GetScale();
    // Weighs y against x, which counts as 1: scales of 2 for the independent axis and 4 for the
    // dependent one give 1 and 2. An independent scale of 0 would divide by zero, so the weight is
    // then 1.
    mSearchScales = ZPointEx<double>(1.0, independentScale == 0 ? 1.0 : dependent->GetScale() / independentScale);
    mBundle->StartFindNearestDataPoint(mSearchValue.x, mSearchValue.y, 1.0, mSearchScales.y, false);
}

// Measures again in pixels, which makes answers from renderers with different axes comparable. The
// distance is the sum of both offsets, not the straight line: from (100, 50) to (103, 46) it is 7.
void ZManagedDataRenderer::OnFindNearestPointComplete(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &answer) {
    const int tag = mSearchTag;
    mSearching = false;
    SubscribeSearch(false);
    ZLinearAxis *independent = mRenderer.GetIndependentAxis(), *dependent = mRenderer.GetDependentAxis();
    // Stays at the largest int when nothing usable was found, so any real hit is nearer. NaN and
    // larger values are kept out because converting them to int is undefined.
    double distance = std::numeric_limits<int>::max();
    if (answer.IsFound() && independent && dependent) {
        const double x = independent->ValueToPixel(answer.GetFoundX());
        const double y = dependent->ValueToPixel(answer.GetFoundY());
        const double d = std::abs(mSearchPoint.x() - x) + std::abs(mSearchPoint.y() - y);
        if (std::isfinite(d) && d < std::numeric_limits<int>::max())
            distance = d;
    }
    mAggregator.ZManagedDataRendererFindNearestPointCompleted(this, &mRenderer, answer, static_cast<int>(distance),
                                                              tag);
}

void ZManagedDataRenderer::OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    // Unsubscribing has to happen while mBundle is still set, as both functions do nothing once it
    // is null. The aggregator is told last, so it already sees a record without a bundle.
    SubscribeStatistics(false);
    SubscribeSearch(false);
    mBundle->BundleDeleted.RemoveDelegate(DeletedDelegate(this, &Self::OnBundleDeleted));
    mBundle = nullptr;
    mAggregator.ManagedRendererLostBundle(this);
}
