#pragma once

#include "data/analysis/ZNearestDataPoint.h"

#include <mutex>

// The search thread of a histogram: it weighs the tops of the bars, in stacked mode those of both
// series, and reports through its own callback whether the bar found belongs to the first series.
class ZNearestDataPointHistogramThread : public ZNearestDataPointThread {
public:
    ZNearestDataPointHistogramThread() = default;
    ~ZNearestDataPointHistogramThread() override;

    // Takes ownership; the one it replaces is deleted.
    void SetHistogramResultCallback(ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs> *callback);

protected:
    void CalculateNearestDataPoint() override;

private:
    void ReportHistogram(bool found, bool stackedFirstSeries);

    std::mutex mHistogramCallbackMutex;
    ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs> *mHistogramCallback = nullptr; // owned
};

// The nearest-bar search of a histogram bundle. The searched bundle must also be a
// ZData::IDataBundleHistogram; otherwise every pass answers that nothing was found. GUI thread.
class ZNearestDataPointHistogram : public ZNearestDataPoint {
public:
    ZNearestDataPointHistogram() = default;
    ~ZNearestDataPointHistogram() override;

protected:
    void StartThread() override;
    void OnHistogramNearestDataPointFound(HistogramNearestDataPointFoundArgs args);
    void DoHistogramNearestDataPointFound(int index, double x, double y, double spare1, double spare2, bool found,
                                          bool skipped, bool stackedFirstSeries);
};
