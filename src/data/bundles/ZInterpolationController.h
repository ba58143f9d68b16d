#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZNullTypelist.h"
#include "base/threads/ZThreadCompletionArgs.h"

#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class ZDataInput;
class ZTimer;
class ZTimerElapsedEventArgs;
class _ThreadWithMessageQueueQT;
template <class Args> class ZThreadCompletionCallback;

namespace ZData {

// 1 linear; 2 the later of the two bracketing samples; 3 the earlier; 4 the nearer. 0 is none.
namespace InterpolationMethod {
enum Enum : int { None = 0, Linear = 1, Later = 2, Earlier = 3, Nearest = 4 };
} // namespace InterpolationMethod

// The answer to an interpolation request: the y values where x passes the requested value, in
// the order of the x data.
class ZInterpolatedValuesResultArgs : public ZEventArgs {
public:
    ZInterpolatedValuesResultArgs() = default;
    ZInterpolatedValuesResultArgs(DataError::Enum status, const QVector<ZDataValue> &values, const ZDataValue &value,
                                  InterpolationMethod::Enum method, bool asynchronous, bool hasBefore, bool hasAfter)
        : mStatus(status)
        , mValues(values)
        , mValue(value)
        , mMethod(method)
        , mAsynchronous(asynchronous)
        , mHasBefore(hasBefore)
        , mHasAfter(hasAfter) {}

    DataError::Enum GetStatus() const { return mStatus; }
    const QVector<ZDataValue> &GetValues() const { return mValues; }
    ZDataValue GetRequestedValue() const { return mValue; }
    InterpolationMethod::Enum GetMethod() const { return mMethod; }
    bool IsAsynchronous() const { return mAsynchronous; }
    // A sample with x below (above) the value was seen.
    bool HasBefore() const { return mHasBefore; }
    bool HasAfter() const { return mHasAfter; }

private:
    DataError::Enum mStatus = DataError::NoError;
    QVector<ZDataValue> mValues;
    ZDataValue mValue;
    InterpolationMethod::Enum mMethod = InterpolationMethod::None;
    bool mAsynchronous = false;
    bool mHasBefore = false;
    bool mHasAfter = false;
};

} // namespace ZData

struct InterpolationParameters {
    ZData::InterpolationMethod::Enum mMethod = ZData::InterpolationMethod::None;
    ZDataInput *mY = nullptr; // not owned
    ZDataInput *mX = nullptr; // not owned
    ZDataValue mValue;
    // Which request this is: a job whose generation is no longer the controller's is dropped.
    quint64 mGeneration = 0;
};

// A worker's answer, handed back to the controller's thread.
class InterpolationThreadCompletionArgs : public ZThreadCompletionArgs {
public:
    ZData::DataError::Enum mStatus = ZData::DataError::NoError;
    QVector<ZDataValue> mValues;
    ZDataValue mValue;
    ZData::InterpolationMethod::Enum mMethod = ZData::InterpolationMethod::None;
    bool mHasBefore = false;
    bool mHasAfter = false;
    quint64 mGeneration = 0;
};

// Scans two inputs on the controller's worker thread for every passage of x through a value.
// Jobs run one after another; a job stops at its next block once the controller's generation has
// moved on (a newer request or a cancel), and then hands nothing back.
class ZInterpolationWorker {
public:
    // Rows read per block: a cancel or a deletion waits for at most one (a fraction of a millisecond).
    static constexpr unsigned sBlockSize = 10000;

    // generation: the controller's current request number, read before each block.
    ZInterpolationWorker(ZThreadCompletionCallback<InterpolationThreadCompletionArgs> *callback,
                         const std::atomic<quint64> *generation);
    ~ZInterpolationWorker();

    // Worker thread.
    void StartProcessing(InterpolationParameters parameters);
    void Reset();
    // Controller's thread: no result is handed back any more; the callback is deleted.
    void RemoveCompletionCallback();
    // Jobs that ran to the end of a block loop or stopped early (for tests and benchmarks).
    int GetBlocksRead() const { return mBlocksRead.load(); }

private:
    bool IsSuperseded(const InterpolationParameters &parameters) const;

    // Held for a whole job and taken by the destructor: the thread's end is then ordered before the
    // worker's deletion by a lock the thread sanitizer sees (QThread::wait is not one).
    std::mutex mJobMutex;
    std::mutex mCallbackMutex;
    ZThreadCompletionCallback<InterpolationThreadCompletionArgs> *mCallback; // owned, guarded by mCallbackMutex
    std::mutex mResultMutex;
    QVector<ZDataValue> mResults; // guarded by mResultMutex
    const std::atomic<quint64> *mGeneration; // the controller's
    std::atomic<int> mBlocksRead{0};
};

// Answers interpolation requests of one bundle: at once on the GUI thread for sorted x data, on a
// worker thread of its own for the rest. Results come out through InterpolationCompleted on the
// controller's thread; after 15 s without work it asks its owner to delete it (RequestDeletion).
class ZInterpolationController : public ZEventHandlerHost {
public:
    static constexpr qint64 sIdleTimeoutMs = 15000;
    static constexpr quint64 sNoDeadline = 0xFFFFFFFFu;

    ZInterpolationController();
    ~ZInterpolationController() override;
    ZInterpolationController(const ZInterpolationController &) = delete;
    ZInterpolationController &operator=(const ZInterpolationController &) = delete;

    ZEvent<ZInterpolationController &, ZData::ZInterpolatedValuesResultArgs &> InterpolationCompleted;
    ZEvent<ZInterpolationController &, ZNullTypelist> RequestDeletion;

    void RequestListOfInterpolatedValues(ZData::InterpolationMethod::Enum method, ZDataInput *y, ZDataInput *x,
                                         const ZDataValue &value);
    void CancelInterpolation();
    // The pending asynchronous request; false (parameters untouched) when none is pending.
    bool GetInterpolationParameters(InterpolationParameters &parameters) const;
    bool HasWorkerThread() const { return mThread != nullptr; }
    quint64 GetIdleDeadline() const { return mIdleDeadline; }
    // Lets a test move the deadline instead of waiting 15 s.
    void SetIdleDeadline(quint64 deadline) { mIdleDeadline = deadline; }
    const ZInterpolationWorker *GetWorker() const { return mWorker.get(); }

    void OnDoneProcessing(InterpolationThreadCompletionArgs args);
    void OnTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    // Why a request cannot be answered: 12 for a bad value or method, 8 for a y input without data,
    // NoError otherwise.
    static ZData::DataError::Enum CheckRequest(ZData::InterpolationMethod::Enum method, const ZDataInput *y,
                                               const ZDataValue &value);

private:
    void StartThread();
    // Sorted x: the answer from a local search around the value.
    void AnswerFromSortedData(ZData::ZInterpolatedValuesResultArgs &result, ZData::InterpolationMethod::Enum method,
                              ZDataInput *y, ZDataInput *x, const ZDataValue &value) const;
    void Raise(ZData::ZInterpolatedValuesResultArgs &result);
    void StartIdleTimer();

    std::unique_ptr<_ThreadWithMessageQueueQT> mThread;
    std::unique_ptr<ZInterpolationWorker> mWorker;
    std::unique_ptr<InterpolationParameters> mPending;
    std::unique_ptr<ZTimer> mIdleTimer;
    quint64 mIdleDeadline = 0;
    std::atomic<quint64> mGeneration{0};
};
