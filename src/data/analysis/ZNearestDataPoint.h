#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/threads/ZThreadCompletionArgs.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <memory>
#include <shared_mutex>
#include <condition_variable>

template <class Args> class ZThreadCompletionCallback;
class ZDataValue;

namespace ZData {
class IDataBundle;
class IDataBundle2D;
class ZBundleDataChangedEventArgs;
class ZFindNearestPointEventArgs;
} // namespace ZData

// One pass's answer, handed from the search thread to the thread that asked.
class NearestDataPointFoundArgs : public ZThreadCompletionArgs {
public:
    int mIndex = 0;
    double mX = 0.0, mY = 0.0;
    double mSpare1 = 0.0, mSpare2 = 0.0;
    bool mFound = false;
    bool mSkipped = false;
    bool mBefore = false; // the data has x values below the found x
    bool mAfter = false;  // ... and above it
};

// The histogram search's answer: no before and after, but whether the bar found is of the first
// series of a stacked histogram.
class HistogramNearestDataPointFoundArgs : public ZThreadCompletionArgs {
public:
    int mIndex = 0;
    double mX = 0.0, mY = 0.0;
    double mSpare1 = 0.0, mSpare2 = 0.0;
    bool mFound = false;
    bool mSkipped = false;
    bool mStackedFirstSeries = false;
};

// The thread that scans a two-input bundle for the aligned point nearest to a target, in chunks
// of 10000 points with a pause after each, and reports one answer per pass through its result
// callback. Owned by a ZNearestDataPoint. The requesting thread writes the request under the
// exclusive side of the lock and wakes the thread; the thread reads the flags at every point, so a
// stop, a retry or changed data ends a pass at once and a new target applies to the rest of it.
// Every request gets a pass of its own, also one that arrives while a pass runs.
class ZNearestDataPointThread : public QThread {
public:
    ZNearestDataPointThread();
    // Stops the thread and waits for it: a pass notices the stop at its next point.
    ~ZNearestDataPointThread() override;

    virtual void SetBundle(ZData::IDataBundle2D *bundle);
    virtual void DoFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip);
    virtual void StopNearestDataPointThread();

    // Takes ownership; the one it replaces is deleted (its undelivered results dropped).
    void SetResultCallback(ZThreadCompletionCallback<NearestDataPointFoundArgs> *callback);

    ZData::IDataBundle2D *GetBundle() const;
    void SetPointToFind(double x, double y, double xScale, double yScale);
    bool IsStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    bool GetRetry() const { return mRetry.load(std::memory_order_acquire); }
    void SetRetry(bool retry);
    bool GetSkip() const { return mSkip.load(std::memory_order_acquire); }
    bool GetDataChanged() const { return mDataChanged.load(std::memory_order_acquire); }
    void SetDataChanged(bool changed);
    quint32 GetDataSize() const;
    // The last pass's point: index, x and y.
    int GetFoundIndex() const;
    double GetFoundX() const;
    double GetFoundY() const;

    void Stop();
    void WakeThread();
    // Kept for the worker's interface: a per-point distance is not part of the search, which
    // weighs x and y by their scales inside the pass; answers the largest double.
    virtual double GetDataPointDistanceAtIndex(quint32 index) const;

protected:
    void run() override;
    std::mutex mEndedMutex; // taken by run() as it ends and by the destructor after the wait
    // One pass over the bundle's aligned points.
    virtual void CalculateNearestDataPoint();
    // After each chunk: leaves the bundle to its other readers for a moment.
    virtual void PauseAfterChunk();

    // The request as the pass reads it; re-read whenever a new request arrives.
    struct Request {
        double x = 0.0, y = 0.0, xScale = 1.0, yScale = 1.0;
    };
    Request GetRequest() const;
    // Whether a request arrived since the last GetRequest.
    bool IsRequestChanged(quint64 seen) const { return mRequestSerial.load(std::memory_order_acquire) != seen; }
    quint64 GetRequestSerial() const { return mRequestSerial.load(std::memory_order_acquire); }
    // Stop requested or a read to retry: the pass ends without a report.
    bool IsAbandoned() const { return IsStopRequested() || GetRetry(); }
    void SetDataSize(quint32 size);
    void SetFound(int index, double x, double y);
    void Report(bool found, bool before, bool after);

    mutable std::shared_mutex mLock; // guards the fields below that are not atomic

private:
    bool WaitForRequest();

    std::mutex mCallbackMutex;
    ZThreadCompletionCallback<NearestDataPointFoundArgs> *mCallback = nullptr; // owned, under mCallbackMutex

    std::mutex mWaitMutex;
    std::condition_variable mWaitCondition;

    // Written under the exclusive lock, read without it where a pass tests them per point.
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mRetry{false};
    std::atomic<bool> mSkip{false};
    std::atomic<bool> mDataChanged{false};
    std::atomic<quint64> mRequestSerial{0};

    // Under mLock.
    bool mRequestPending = false;
    ZData::IDataBundle2D *mBundle = nullptr;
    Request mRequest;
    quint32 mDataSize = 0;
    int mFoundIndex = 0;
    double mFoundX = 0.0, mFoundY = 0.0;
    double mSpare1 = 0.0, mSpare2 = 0.0; // reported with every answer; nothing sets them
};

// The nearest-point search of a bundle: made by the bundle on first use, told which bundle to
// search, it runs its thread for every request and raises NearestPointFound with the bundle on
// the thread that asked. GUI thread (the thread must have a message queue for the answers).
class ZNearestDataPoint : public ZEventHandlerHost {
public:
    ZNearestDataPoint();
    // Leaves the bundle's data-changed event, drops undelivered answers and ends the thread.
    ~ZNearestDataPoint() override;

    virtual void SetSearchBundle(ZData::IDataBundle2D *bundle);
    // Searches for the point nearest (x, y) where distances along x and y are scaled by the
    // factors; with skip the pass makes no search and gives no answer.
    virtual void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip);
    // Ends the thread; the next request starts a new one.
    virtual void StopFindNearestDatapoint();
    virtual void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);

    ZEvent<ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &> NearestPointFound;

protected:
    virtual void SendBundleDataToThread();
    virtual void StartThread();
    void OnNearestDataPointFound(NearestDataPointFoundArgs args);
    void DoNearestDataPointFound(int index, double x, double y, double spare1, double spare2, bool found,
                                 bool skipped, bool before, bool after);
    void RaiseFound(ZData::ZFindNearestPointEventArgs &args);
    // Deletes the thread and its callback.
    void DeleteWorker();

    ZData::IDataBundle2D *mBundle = nullptr;         // not owned
    std::unique_ptr<ZNearestDataPointThread> mWorker; // made by the first search
    bool mWorkerStopped = false;
};
