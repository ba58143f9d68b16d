#pragma once

#include "gui/graph/IRenderSetAggregatorOwner.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/numeric/ZPointEx.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZPhysicalQuantity.h"
#include "data/core/ZStatisticsInfo.h"

#include <QList>
#include <QPointF>

class ZManagedDataRenderer;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
class IDataBundle2D;
class ZDataBundleDeletedEventArgs;
class ZDataStatsEventArgs;
} // namespace ZData

// A request's tag: answers of an earlier request carry its tag and are neither counted nor folded
// into a later one. Unique on the GUI thread.
int NextAggregatorRequestTag();

// Who registers renderer aggregators: the plot area's render-set aggregator.
class ITwoDimensionDataRenderAggregatorOwner {
public:
    virtual ~ITwoDimensionDataRenderAggregatorOwner() = default;
    virtual void AddDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) = 0;
    virtual void RemoveDataRendererAggregator(ZTwoDimensionDataRenderAggregator *aggregator) = 0;
};

// Who receives a renderer aggregator's answers, with the tag of the request they answer.
class ITwoDimensionDataRenderAggregatorUser {
public:
    virtual ~ITwoDimensionDataRenderAggregatorUser() = default;
    virtual void ZTwoDimensionDataRenderAggregatorFindNearestPointCompleted(ZTwoDimensionDataRender *renderer,
                                                                           ZData::ZFindNearestPointEventArgs &answer,
                                                                           int distance, int tag) = 0;
    virtual void ZTwoDimensionDataRenderAggregatorStatisticsCompleted(
        QList<ZPhysicalQuantity> &independent, QList<ZPhysicalQuantity> &dependent,
        IRenderSetAggregatorOwner::RequestDataRangeRationale rationale, int tag) = 0;
};

// Answers, over the shown renderers of one render set, the data range (smallest minimum and
// largest maximum of x and y) and the renderer with the point nearest a scene position. The
// bundles compute statistics and searches on their workers and answer by events on the GUI
// thread; the aggregator counts the answers of the running request and folds them in.
class ZTwoDimensionDataRenderAggregator {
public:
    ZTwoDimensionDataRenderAggregator(ITwoDimensionDataRenderAggregatorOwner *owner, IRenderSetScaling *renderSet);
    virtual ~ZTwoDimensionDataRenderAggregator();
    ZTwoDimensionDataRenderAggregator(const ZTwoDimensionDataRenderAggregator &) = delete;
    ZTwoDimensionDataRenderAggregator &operator=(const ZTwoDimensionDataRenderAggregator &) = delete;

    IRenderSetScaling *GetRenderSet() const { return mRenderSet; }
    void SetUser(ITwoDimensionDataRenderAggregatorUser *user) { mUser = user; }
    ITwoDimensionDataRenderAggregatorUser *GetUser() const { return mUser; }
    // Forgets the owner: a render-set aggregator that goes first.
    void ClearOwner() {
        mOwner = nullptr;
        mUser = nullptr;
    }
    // Leaves the present owner and registers with the new one (null: none).
    void SetOwner(ITwoDimensionDataRenderAggregatorOwner *owner);
    ITwoDimensionDataRenderAggregatorOwner *GetOwner() const { return mOwner; }

    void AddDataRender(ZTwoDimensionDataRender *renderer);
    void RemoveDataRender(ZTwoDimensionDataRender *renderer);
    void DeleteDataRender(ZTwoDimensionDataRender *renderer);

    // Starts a data-range request; tag -1 makes a tag of its own. Answers the tag.
    int RequestDataUnitMinimumsAndMaximums(IRenderSetAggregatorOwner::RequestDataRangeRationale rationale,
                                           int tag = -1);
    // Starts a nearest-point request over every shown renderer, or over `only`.
    int RequestFindNearestPoint(QPointF scenePoint, ZTwoDimensionDataRender *only, int tag = -1);

    // From the managed renderers.
    void ZManagedDataRendererStatisticsCompleted(ZManagedDataRenderer *managed, QList<ZPhysicalQuantity> &independent,
                                                 QList<ZPhysicalQuantity> &dependent, int tag);
    void ZManagedDataRendererFindNearestPointCompleted(ZManagedDataRenderer *managed,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs &answer, int distance,
                                                       int tag);
    // A managed renderer whose bundle went: it takes part in no request any more.
    void ManagedRendererLostBundle(ZManagedDataRenderer *managed);

    static void InitializeStatisticsList(QList<ZPhysicalQuantity> &list, int length);
    // Folds one answer in: entry 0 the smaller minimum, entry 1 the larger maximum.
    static void UpdateCummulativeStatisticsList(QList<ZPhysicalQuantity> &independentResult,
                                                QList<ZPhysicalQuantity> &dependentResult,
                                                const QList<ZPhysicalQuantity> &independent,
                                                const QList<ZPhysicalQuantity> &dependent);

    const QList<ZPhysicalQuantity> &GetIndependentResult() const { return mIndependentResult; }
    const QList<ZPhysicalQuantity> &GetDependentResult() const { return mDependentResult; }
    // Whether the last request's result folds statistics of a data set still being computed
    // (a calculation rewriting it): the values will change.
    bool IsResultProvisional() const { return mProvisional; }
    int GetOutstandingStatistics() const { return mOutstandingStatistics; }
    int GetOutstandingNearestPoints() const { return mOutstandingNearestPoints; }
    int GetActiveCount() const { return mActive.size(); }
    int GetParkedCount() const { return mParked.size(); }
    ZManagedDataRenderer *FindActive(ZTwoDimensionDataRender *renderer) const;

private:
    void ClearCummulativeStatistics();
    void CheckForStatisticsCompletion();
    void CheckForFindNearestPointCompletion();
    // Takes the managed renderer out of the running requests and checks them again.
    void Drop(ZManagedDataRenderer *managed);

    ITwoDimensionDataRenderAggregatorOwner *mOwner; // not owned
    IRenderSetScaling *mRenderSet;                  // not owned
    ITwoDimensionDataRenderAggregatorUser *mUser = nullptr;
    IRenderSetAggregatorOwner::RequestDataRangeRationale mRationale = 0;
    QList<ZManagedDataRenderer *> mActive; // owned
    QList<ZManagedDataRenderer *> mParked; // owned
    int mOutstandingStatistics = 0;
    int mOutstandingNearestPoints = 0;
    int mStatisticsTag = 0; // 0: no request running
    int mNearestTag = 0;
    QList<ZPhysicalQuantity> mIndependentResult, mDependentResult;
    bool mProvisional = false;
    QPointF mRequestPoint;
    ZTwoDimensionDataRender *mBestRenderer = nullptr;
    int mBestDistance = 0;
    ZData::ZFindNearestPointEventArgs mBestAnswer{-1, 0, 0, false, false, 0, 0, 0, 0, false, false};
};

// One shown renderer as its aggregator sees it: the statistics records of its bundle's two inputs
// and its nearest-point search.
class ZManagedDataRenderer : public ZEventHandlerHost {
public:
    ZManagedDataRenderer(ZTwoDimensionDataRenderAggregator &aggregator, ZTwoDimensionDataRender &renderer,
                         ZData::IDataBundle2D &bundle);
    virtual ~ZManagedDataRenderer();

    ZTwoDimensionDataRender &GetRenderer() const { return mRenderer; }
    bool HasBundle() const { return mBundle != nullptr; }

    // Reads both records; true when both are complete (ranges corrected), otherwise waits for the
    // bundle's statistics event. With false only the complete flags are cleared.
    bool SetIsCalculatingStatistics(bool on, int tag = 0);
    void SetIsSearchingForNearestDataPoint(bool searching, QPointF scenePoint, int tag = 0);

    void OnStatsDataChanged(ZData::IDataBundle &bundle, ZData::ZDataStatsEventArgs &args);
    void OnFindNearestPointComplete(ZData::IDataBundle &bundle, ZData::ZFindNearestPointEventArgs &answer);
    void OnBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);

    void UpdateRangesForAdornments();
    void UpdateRangesForUncertainties();
    void UpdateRangesForInfiniteOrNan();
    void UpdateRanges(ZPointEx<double> minimum, ZPointEx<double> maximum);

    ZStatisticsInfo &IndependentStatistics() { return mIndependent; }
    ZStatisticsInfo &DependentStatistics() { return mDependent; }
    // Either record is of a data set still being computed: its numbers will change.
    bool IsProvisional() const { return mIndependent.mBusy || mDependent.mBusy; }
    bool IsWaitingForStatistics() const { return mStatisticsTag != 0; }
    int GetStatisticsTag() const { return mStatisticsTag; }
    bool IsSearching() const { return mSearching; }
    int GetSearchTag() const { return mSearchTag; }
    void ForgetStatisticsRequest();
    void ForgetSearch();
    QPointF GetSearchPoint() const { return mSearchPoint; }
    ZPointEx<double> GetSearchValue() const { return mSearchValue; }
    ZPointEx<double> GetSearchScales() const { return mSearchScales; }

private:
    void SubscribeStatistics(bool on);
    void SubscribeSearch(bool on);

    ZTwoDimensionDataRenderAggregator &mAggregator;
    ZTwoDimensionDataRender &mRenderer;
    ZData::IDataBundle2D *mBundle; // not owned; null once the bundle went
    ZStatisticsInfo mIndependent, mDependent;
    int mStatisticsTag = 0;
    bool mStatisticsSubscribed = false;
    bool mSearching = false;
    bool mSearchSubscribed = false;
    int mSearchTag = 0;
    QPointF mSearchPoint;
    ZPointEx<double> mSearchValue;
    ZPointEx<double> mSearchScales{1.0, 1.0};
};
