/*
 * Combines the replies of many renderer aggregators into one result for a plot area. Each
 * aggregator is wrapped in an entry installed as its user, so a reply arrives at the entry, is
 * matched against the tag it waits for and is then folded into the shared result. The requester is
 * called once no entry is pending. Statistics and nearest point searches have separate tags,
 * counters and flags but share one requester, so the latest request of either kind decides who is
 * called.
 */
#include "gui/graph/ZRenderSetAggregator.h"

ZRenderSetAggregator::ZRenderSetAggregator(IRenderSetAggregatorOwner *plotArea)
    : mPlotArea(plotArea) {}

ZRenderSetAggregator::~ZRenderSetAggregator() {
    for (ZManagedRenderSet *entry : std::as_const(mEntries)) {
        // Only the wrappers are owned. ClearOwner has to precede the delete, since the renderer
        // aggregator is reached through the entry.
        entry->mRenderers.ClearOwner();
        delete entry;
    }
    mEntries.clear();
}

void ZRenderSetAggregator::AddDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) {
    if (!aggregator)
        return;
    auto *entry = new ZManagedRenderSet(*this, *aggregator);
    aggregator->SetUser(entry);
    // Prepending means the newest aggregator is asked first. One added while a request runs is not
    // pending, so that request does not wait for it.
    mEntries.prepend(entry);
}

void ZRenderSetAggregator::RemoveDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) {
    for (int i = 0; i < mEntries.size(); ++i) {
        if (&mEntries[i]->mRenderers != aggregator)
            continue;
        ZManagedRenderSet *entry = mEntries.takeAt(i);
        const bool waitedStatistics = entry->mStatisticsPending && mStatisticsTag != 0;
        const bool waitedSearch = entry->mNearestPointPending && mNearestTag != 0;
        // Detached before the delete, so that a later reply does not go to a freed entry.
        aggregator->SetUser(nullptr);
        delete entry;
        // A render set that goes mid-request is no longer waited for.
        if (waitedStatistics) {
            // Removing the last pending entry takes the count from 1 to 0 and completes the
            // request, so the requester may be called from inside this method. What the entry had
            // already contributed stays in the combined range.
            --mOutstandingStatistics;
            CheckForStatisticsCompletion();
        }
        if (waitedSearch) {
            --mOutstandingNearestPoints;
            CheckForFindNearestPointCompletion();
        }
        return;
    }
}

void ZRenderSetAggregator::ClearCummulativeStatistics() {
    mIndependent.clear();
    mDependent.clear();
    mProvisional = false;
}

void ZRenderSetAggregator::RequestDataUnitMinimumsAndMaximums(
    IRenderSetAggregatorOwner::RequestDataRangeRationale rationale, IRenderSetAggregatorOwner *requester) {
    mRationale = rationale;
    mRequester = requester;
    ClearCummulativeStatistics();
    mStatisticsTag = NextAggregatorRequestTag();
    const int thisRequest = mStatisticsTag;
    mOutstandingStatistics = mEntries.size();
    for (ZManagedRenderSet *entry : std::as_const(mEntries)) {
        // All entries are marked before the first is asked, because a reply could come inside that
        // call and is accepted only by a pending entry.
        entry->mStatisticsPending = true;
        entry->mStatisticsTag = thisRequest;
    }
    // Iterates over a copy, since a reply may change the list. Membership is tested before the
    // pointer is followed, and a newer request's tag stops further asking.
    const QList<ZManagedRenderSet *> entries = mEntries;
    for (ZManagedRenderSet *entry : entries)
        if (mStatisticsTag == thisRequest && mEntries.contains(entry) && entry->mStatisticsPending)
            entry->mRenderers.RequestDataUnitMinimumsAndMaximums(rationale, thisRequest);
    // Without render sets nobody answers: the empty result goes out at once.
    if (mStatisticsTag == thisRequest && mOutstandingStatistics <= 0)
        CheckForStatisticsCompletion();
}

void ZRenderSetAggregator::ZManagedRenderSet::ZTwoDimensionDataRenderAggregatorStatisticsCompleted(
    QList<ZPhysicalQuantity> &independent, QList<ZPhysicalQuantity> &dependent,
    IRenderSetAggregatorOwner::RequestDataRangeRationale rationale, int tag) {
    if (rationale == 2) {
        // A render set fitting itself to new data: the plot area's request is not involved.
        if (IRenderSetScaling *renderSet = mRenderers.GetRenderSet())
            renderSet->ScaleToFitNewDataStatisticsAvailable(independent, dependent);
        return;
    }
    if (!mStatisticsPending || tag != mStatisticsTag)
        return; // not the request this entry waits for
    mIndependent = independent;
    mDependent = dependent;
    mProvisional = mRenderers.IsResultProvisional();
    // Cleared before reporting, because the completion check returns while an entry is pending. A
    // second reply with the same tag is then ignored.
    mStatisticsPending = false;
    mAggregator.StatisticsCompleted(this);
}

void ZRenderSetAggregator::StatisticsCompleted(ZManagedRenderSet *entry) {
    ZTwoDimensionDataRenderAggregator::UpdateCummulativeStatisticsList(mIndependent, mDependent, entry->mIndependent,
                                                                       entry->mDependent);
    mProvisional = mProvisional || entry->mProvisional;
    --mOutstandingStatistics;
    if (mOutstandingStatistics <= 0)
        CheckForStatisticsCompletion();
}

void ZRenderSetAggregator::CheckForStatisticsCompletion() {
    if (mStatisticsTag == 0)
        return;
    for (ZManagedRenderSet *entry : std::as_const(mEntries))
        if (entry->mStatisticsPending)
            return;
    // The tag goes to 0 before the callback, so the requester can start a new request from within
    // it. It gets copies, since such a request empties the member lists.
    mStatisticsTag = 0;
    if (mRequester) {
        QList<ZPhysicalQuantity> independent = mIndependent, dependent = mDependent;
        mRequester->ZRenderSetAggregatorStatisticsCompleted(this, independent, dependent, !mProvisional, mRationale);
    }
}

void ZRenderSetAggregator::RequestFindNearestPoint(QPointF scenePoint, IRenderSetAggregatorOwner *requester,
                                                   ZTwoDimensionDataRender *renderer) {
    mRequester = requester;
    // Only the renderer is reset. Distance and answer mean something only with a renderer set,
    // which the receiver has to check.
    mBestRenderer = nullptr;
    mNearestTag = NextAggregatorRequestTag();
    const int thisRequest = mNearestTag;
    mOutstandingNearestPoints = mEntries.size();
    for (ZManagedRenderSet *entry : std::as_const(mEntries)) {
        entry->mNearestPointPending = true;
        entry->mNearestTag = thisRequest;
    }
    const QList<ZManagedRenderSet *> entries = mEntries;
    for (ZManagedRenderSet *entry : entries)
        if (mNearestTag == thisRequest && mEntries.contains(entry) && entry->mNearestPointPending)
            entry->mRenderers.RequestFindNearestPoint(scenePoint, renderer, thisRequest);
    if (mNearestTag == thisRequest && mOutstandingNearestPoints <= 0)
        CheckForFindNearestPointCompletion();
}

void ZRenderSetAggregator::WithdrawRequests(const IRenderSetAggregatorOwner *requester) {
    // The request itself runs on and its replies are still folded in; only the final call is left
    // out.
    if (requester && mRequester == requester)
        mRequester = nullptr;
}

void ZRenderSetAggregator::ZManagedRenderSet::ZTwoDimensionDataRenderAggregatorFindNearestPointCompleted(
    ZTwoDimensionDataRender *renderer, ZData::ZFindNearestPointEventArgs &answer, int distance, int tag) {
    if (!mNearestPointPending || tag != mNearestTag)
        return;
    mRenderer = renderer;
    mAnswer = answer;
    mDistance = distance;
    mNearestPointPending = false;
    mAggregator.FindNearestPointCompleted(this);
}

// Keeps the smallest distance, and on a tie the earlier reply: of 7, 4 and 4 the second wins and
// the third changes nothing.
void ZRenderSetAggregator::FindNearestPointCompleted(ZManagedRenderSet *entry) {
    // A render set without renderers answers with none: it does not compete.
    if (entry->mRenderer && (!mBestRenderer || entry->mDistance < mBestDistance)) {
        mBestRenderer = entry->mRenderer;
        mBestAnswer = entry->mAnswer;
        mBestDistance = entry->mDistance;
    }
    --mOutstandingNearestPoints;
    CheckForFindNearestPointCompletion();
}

void ZRenderSetAggregator::CheckForFindNearestPointCompletion() {
    if (mNearestTag == 0)
        return;
    for (ZManagedRenderSet *entry : std::as_const(mEntries))
        if (entry->mNearestPointPending)
            return;
    mNearestTag = 0;
    if (mRequester)
        mRequester->ZRenderSetAggregatorFindNearestPointCompleted(this, mBestRenderer, mBestAnswer, mBestDistance);
}
