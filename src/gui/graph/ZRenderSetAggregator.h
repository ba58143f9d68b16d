#pragma once

#include "gui/graph/IRenderSetAggregatorOwner.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"

#include <QList>
#include <QPointF>

// Answers questions about all the data one plot area shows: the data range over every render set
// and the renderer with the point nearest a scene position. It fans a request out to the render
// sets' renderer aggregators, waits for each answer of that request and reports the combination
// to the requester. Owned by the plot area; GUI thread only.
class ZRenderSetAggregator : public ITwoDimensionDataRenderAggregatorOwner {
public:
    // One registered renderer aggregator and its last answers.
    class ZManagedRenderSet : public ITwoDimensionDataRenderAggregatorUser {
    public:
        ZManagedRenderSet(ZRenderSetAggregator &aggregator, ZTwoDimensionDataRenderAggregator &renderers)
            : mAggregator(aggregator)
            , mRenderers(renderers) {}
        void ZTwoDimensionDataRenderAggregatorFindNearestPointCompleted(ZTwoDimensionDataRender *renderer,
                                                                       ZData::ZFindNearestPointEventArgs &answer,
                                                                       int distance, int tag) override;
        void ZTwoDimensionDataRenderAggregatorStatisticsCompleted(
            QList<ZPhysicalQuantity> &independent, QList<ZPhysicalQuantity> &dependent,
            IRenderSetAggregatorOwner::RequestDataRangeRationale rationale, int tag) override;

        ZRenderSetAggregator &mAggregator;
        ZTwoDimensionDataRenderAggregator &mRenderers;
        bool mNearestPointPending = false;
        bool mStatisticsPending = false;
        int mNearestTag = 0;
        int mStatisticsTag = 0;
        QList<ZPhysicalQuantity> mIndependent, mDependent;
        bool mProvisional = false;
        ZTwoDimensionDataRender *mRenderer = nullptr;
        ZData::ZFindNearestPointEventArgs mAnswer{-1, 0, 0, false, false, 0, 0, 0, 0, false, false};
        int mDistance = 0;
    };

    explicit ZRenderSetAggregator(IRenderSetAggregatorOwner *plotArea);
    ~ZRenderSetAggregator() override;
    ZRenderSetAggregator(const ZRenderSetAggregator &) = delete;
    ZRenderSetAggregator &operator=(const ZRenderSetAggregator &) = delete;

    void AddDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) override;
    void RemoveDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) override;

    void ClearCummulativeStatistics();
    void RequestDataUnitMinimumsAndMaximums(IRenderSetAggregatorOwner::RequestDataRangeRationale rationale,
                                            IRenderSetAggregatorOwner *requester);
    void RequestFindNearestPoint(QPointF scenePoint, IRenderSetAggregatorOwner *requester,
                                 ZTwoDimensionDataRender *renderer);
    // The requester goes: answers still on their way are no longer passed to it.
    void WithdrawRequests(const IRenderSetAggregatorOwner *requester);

    // The combined data range of the last request: entry 0 the minimum, entry 1 the maximum.
    const QList<ZPhysicalQuantity> &GetCummulativeIndependentStatistics() const { return mIndependent; }
    const QList<ZPhysicalQuantity> &GetCummulativeDependentStatistics() const { return mDependent; }
    int GetOutstandingStatistics() const { return mOutstandingStatistics; }
    int GetEntryCount() const { return mEntries.size(); }
    IRenderSetAggregatorOwner *GetRequester() const { return mRequester; }

private:
    friend class ZManagedRenderSet;
    void StatisticsCompleted(ZManagedRenderSet *entry);
    void FindNearestPointCompleted(ZManagedRenderSet *entry);
    void CheckForStatisticsCompletion();
    void CheckForFindNearestPointCompletion();

    IRenderSetAggregatorOwner *mPlotArea; // not owned
    IRenderSetAggregatorOwner::RequestDataRangeRationale mRationale = 0;
    QList<ZManagedRenderSet *> mEntries; // owned
    int mOutstandingStatistics = 0;
    int mOutstandingNearestPoints = 0;
    int mStatisticsTag = 0; // 0: no request running
    int mNearestTag = 0;
    QList<ZPhysicalQuantity> mIndependent, mDependent;
    // The result folds statistics of a data set still being computed: it goes out as incomplete.
    bool mProvisional = false;
    int mBestDistance = 0;
    ZTwoDimensionDataRender *mBestRenderer = nullptr;
    ZData::ZFindNearestPointEventArgs mBestAnswer{-1, 0, 0, false, false, 0, 0, 0, 0, false, false};
    IRenderSetAggregatorOwner *mRequester = nullptr; // not owned
};
