#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <QVector>

namespace ZData {

// What a histogram bundle adds to a two-dimensional bundle: bins of one width over a range the
// data sets, how several histograms are drawn together (side by side or stacked) and the reads
// its nearest-bar search makes. A histogram bundle implements it beside its bundle interface; the
// search reaches it by casting the bundle it searches. GUI thread, except the four reads the
// search thread makes (mode, stack-top flag, the bars' points and a bar before stacking).
class IDataBundleHistogram {
public:
    enum HistogramBiningMode { Compare = 0, Single = 1, Stacked = 2 };

    virtual ~IDataBundleHistogram() = default;

    virtual double GetBinSize() const = 0;
    // A new width lets the next binning start the range afresh from the data; it does not bin.
    virtual void SetBinSize(double width) = 0;
    virtual HistogramBiningMode GetHistogramMode() const = 0;
    // Also drops the offsets, which belong to the old way of drawing.
    virtual void SetHistogramMode(HistogramBiningMode mode) = 0;
    // Per-bin base values of a stacked or compared histogram, set by the owner.
    virtual void SetOffset(const QVector<ZDataValue> &offsets) = 0;
    // A bar's point before it is stacked: one unit right of its lower edge, and its raw count.
    virtual DataError::Enum GetNonAdjustedDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const = 0;
    virtual void SetCompareModeCountAndIndex(unsigned count, unsigned index) = 0;
    virtual void ClearOffset() = 0;
    virtual void SetMinimumBinFixedValue(bool fixed) = 0;
    virtual void SetMinimumBinValue(double value) = 0;
    virtual void SetMaximumBinValue(double value) = 0;
    virtual double GetMaximumBinEdge() const = 0;
    virtual double GetMaximumBinValue() const = 0;
    virtual double GetMinimumBinValue() const = 0;
    virtual double GetMaximumDataPointValue() const = 0;
    virtual double GetMinimumDataPointValue() const = 0;
    virtual void SetDoNotBinData(bool doNotBin) = 0;
    virtual bool GetDoNotBinData() const = 0;
    virtual void SetStackedNormalizationTotal(double total) = 0;
    virtual double GetStackedNormalizationTotal() const = 0;
    virtual bool HasDataMinimumBinValue() const = 0;
    virtual double GetDataMinimumBinValue() const = 0;
    virtual bool IsMaximumBinValueSet() const = 0;
    virtual void RequestBinData() = 0;
    virtual bool GetNearestPointAtStackTop() const = 0;
    virtual void SetNearestPointAtStackTop(bool atTop) = 0;
    // Up to count bars' points from start (count becomes the number delivered): in stacked mode the
    // top of each bar when atTop is set, else its middle. NoError on success.
    virtual DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y,
                                                                           bool &atTop) const = 0;
    // Lower edges and the bars' tops (count plus offset), whatever the mode, not normalised.
    virtual DataError::Enum GetDataPointRangeAtIndexForHistogramStackedMode(unsigned start, unsigned &count,
                                                                           QVector<ZDataValue> &x,
                                                                           QVector<ZDataValue> &y) const = 0;
    // Counts read as fractions; raises BundleDataChanged over all bins without binning again.
    virtual void SetNormalization(bool normalization) = 0;
    virtual bool GetNormalization() const = 0;
};

} // namespace ZData
