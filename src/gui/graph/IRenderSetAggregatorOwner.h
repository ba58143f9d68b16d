#pragma once

#include "data/core/ZPhysicalQuantity.h"

#include <QList>

class ZRenderSetAggregator;
class ZTwoDimensionDataRender;
namespace ZData {
class ZFindNearestPointEventArgs;
}

// Who asks a plot area's render-set aggregator about all its data and receives the answers: the
// plot area, or a graph tool.
class IRenderSetAggregatorOwner {
public:
    // Why a data range was asked for: 1 the plot area's owner wants it, 2 a render set fits its
    // axes to new data (answered to the render set, never to a requester); others the requesters'.
    using RequestDataRangeRationale = int;

    virtual ~IRenderSetAggregatorOwner() = default;

    virtual void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                               ZTwoDimensionDataRender *renderer,
                                                               ZData::ZFindNearestPointEventArgs answer,
                                                               int distance) = 0;
    virtual void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *aggregator,
                                                         QList<ZPhysicalQuantity> &independent,
                                                         QList<ZPhysicalQuantity> &dependent, bool complete,
                                                         RequestDataRangeRationale rationale) = 0;
};

// What a renderer aggregator hands its render set: the data ranges of the render set's renderers,
// asked for after new renderers or data (rationale 2).
class IRenderSetScaling {
public:
    virtual ~IRenderSetScaling() = default;
    virtual void ScaleToFitNewDataStatisticsAvailable(QList<ZPhysicalQuantity> &independent,
                                                      QList<ZPhysicalQuantity> &dependent) = 0;
};
