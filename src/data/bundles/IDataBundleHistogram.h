#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <QVector>

namespace ZData {

// The reads a histogram offers its nearest-point search: the bars' points of one series and a
// bar's point before stacking. A histogram bundle implements it beside its bundle interface; the
// search reaches it by casting the bundle it searches. GUI thread, except the two reads, which
// the search thread makes.
class IDataBundleHistogram {
public:
    enum HistogramBiningMode { Overlay = 0, SideBySide = 1, Stacked = 2 };

    virtual ~IDataBundleHistogram() = default;

    // Up to count bars' points from start, of the second series when secondSeries is set; count
    // becomes the number delivered. NoError on success.
    virtual DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y,
                                                                           bool &secondSeries) const = 0;
    // A bar's point before it is stacked on the other series.
    virtual DataError::Enum GetNonAdjustedDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const = 0;

    HistogramBiningMode GetBinningMode() const { return mBinningMode; }
    bool GetUseSecondSeries() const { return mUseSecondSeries; }

protected:
    // The histogram sets both before it is searched; a search thread reads them between passes.
    HistogramBiningMode mBinningMode = Overlay;
    bool mUseSecondSeries = false;
};

} // namespace ZData
