#pragma once

#include "data/core/ZDataValue.h"
#include "data/core/ZPhysicalQuantity.h"

#include "base/threads/ZThreadCompletionArgs.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <condition_variable>

template <class Args> class ZThreadCompletionCallback;

namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

// Indexes of the nine statistics of an input.
namespace ZData::Statistic {
enum Enum : int {
    Minimum = 0,
    Maximum = 1,
    Mean = 2,
    StandardDeviation = 3,
    Count = 4,
    Mode = 5,
    Area = 6,
    Spare = 7,
    Examined = 8, // points examined by the last complete pass
    Number = 9,
};
} // namespace ZData::Statistic

// A statistics result on its way from the worker to the GUI thread.
class ZDataStatsCompleteArgs : public ZThreadCompletionArgs {
public:
    ZDataStatsCompleteArgs() = default;
    ZDataStatsCompleteArgs(const QList<ZPhysicalQuantity> &statistics, bool complete, int progress)
        : mStatistics(statistics)
        , mComplete(complete)
        , mProgress(progress) {}

    QList<ZPhysicalQuantity> mStatistics;
    bool mComplete = false;
    int mProgress = 0;
    // The full request the result answers: results of passes a later full request reset are stale.
    quint64 mGeneration = 0;
    // Counted while the set was still being filled (recorded or computed).
    bool mGrowing = false;
};

// The worker thread of one ZDataStats: sums an input's values block by block, keeps its sums
// between passes so that appended points are added without starting over, polls a growing data set
// every 200 ms and sleeps when there is nothing to do. Mean and deviation come from sums of the
// values less the first value counted, so a large mean does not swallow a small spread.
// Created and deleted by its ZDataStats on the GUI thread; requests are written under the member
// lock and every point of a pass tests the exit, reset and stop flags. Results go out only
// through the callback.
class ZDataStatsCalculation : public QThread {
public:
    explicit ZDataStatsCalculation(const QString &name);
    // Ends the thread: a pass notices at its next point.
    ~ZDataStatsCalculation() override;

    void SetInputs(ZData::IDataRead *reader, unsigned int inputIndex, ZData::IDataRead *secondReader);
    // Also reads what a pass needs of the bundle (which inputs use selections, which read time or
    // the index): on the owner's thread, which may change the bundle's inputs at any time.
    void SetCalculationBundle(ZData::IDataBundle *bundle);
    void BuildStats(const QList<ZPhysicalQuantity> &statistics);
    void SetUsePreviewData(bool use);
    // Clears the stop flag.
    void ClearStopFlag();
    void SetMode(int mode) { mMode.store(mode, std::memory_order_release); }
    int GetMode() const { return mMode.load(std::memory_order_acquire); }
    // Takes ownership; the callback replaced is deleted (its undelivered results dropped).
    void SetCallback(ZThreadCompletionCallback<ZDataStatsCompleteArgs> *callback);
    // Acts on the mode: 0 and 1 recompute from the first point, 3 adds what was appended.
    void RunStatFunction();
    // With stop, ends a running pass, waiting at most 500 ms for it to notice.
    void SetStopRecordingStats(bool stop);
    bool IsExitRequested() const { return mExit.load(std::memory_order_acquire); }
    // Counts the full requests; a result carries the count its pass started from.
    quint64 GetRequestedGeneration() const { return mRequested.load(std::memory_order_acquire); }

    QList<ZPhysicalQuantity> GetStatistics() const;

protected:
    void run() override;
    std::mutex mEndedMutex; // taken by run() as it ends and by the destructor after the wait
    // One pass from the processed index to the reader's end.
    void CalculateStats();
    void ResetStats();
    bool ContinueCalculatingStats() const;

private:
    // The sums of the values counted so far.
    struct Sums {
        double shift = 0.0; // the first value counted
        double sum = 0.0;   // of value - shift
        double sumOfSquares = 0.0;
    };
    enum class Layout { Single, Pair, Independent };

    static QList<ZPhysicalQuantity> CreateIntermediateStats();
    void CopyIntermediateStats(QList<ZPhysicalQuantity> &local) const;
    // What a block adds up, kept in plain numbers and written to the list once per block.
    struct Running {
        double low = 0.0, high = 0.0, area = 0.0;
        bool hasLow = false, hasHigh = false, areaValid = false;
        quint32 count = 0, start = 0;
        Sums sums;
        void Load(const QList<ZPhysicalQuantity> &list, quint32 counted);
        void Store(QList<ZPhysicalQuantity> &list) const;
    };
    static void CalculateCurrentBlock(Running &running, double value);
    void SetAllStatistics(const QList<ZPhysicalQuantity> &local);
    static void CalculateArea(double &area, const ZDataValue &y, const ZDataValue &previousY, const ZDataValue &x,
                              const ZDataValue &previousX);
    void SetStatValue(int index, double value);
    bool IsUsingSelections(unsigned int input) const;
    bool IsInputIndexOrTime(unsigned int input) const;
    void StatsComplete(bool complete, int progress);
    void Deliver(ZDataStatsCompleteArgs args);
    // Empty the sums and counts (the next pass starts at the first point) and the list; under mLock.
    void ClearSums();
    void ResetList();
    void StartOverAfterFailedRead();
    bool IsGrowing(ZData::IDataRead *reader) const;
    bool IsInterrupted() const;
    void WakeWorker();
    void StartOrWake();
    // Ends a pass: busy cleared, finished as given.
    void EndPass(bool finished);

    std::mutex mCallbackMutex;
    ZThreadCompletionCallback<ZDataStatsCompleteArgs> *mCallback = nullptr; // owned, under mCallbackMutex

    // Under mLock.
    QList<ZPhysicalQuantity> mStatistics;
    ZData::IDataRead *mReader = nullptr;
    ZData::IDataRead *mSecondReader = nullptr;
    ZData::IDataBundle *mBundle = nullptr;
    // The bundle as SetCalculationBundle read it: this input's and inputs 0 and 1's selections,
    // and whether inputs 0 and 1 read time or the index.
    bool mOwnSelections = false;
    bool mInputSelections[2] = {false, false};
    bool mInputIndexOrTime[2] = {false, false};
    Sums mSums;
    quint32 mProcessedIndex = 0;
    quint32 mCounted = 0;
    quint32 mTotal = 0;
    unsigned int mInputIndex = 0;
    ZDataValue mPreviousX, mPreviousY;

    // Flags: written under mLock, tested per point without it.
    std::atomic<bool> mMoreData{false};
    std::atomic<bool> mBusy{false};
    std::atomic<bool> mIdle{false};
    std::atomic<bool> mExit{false};
    std::atomic<bool> mResetPending{false};
    std::atomic<bool> mFinished{false};
    // Whether the last pass saw the data set growing (worker thread only).
    bool mGrowingLastPass = false;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mUsePreview{false};
    std::atomic<int> mMode{0};
    std::atomic<quint64> mRequested{0}; // full requests made
    std::atomic<quint64> mApplied{0};   // full requests the sums were reset for

    mutable std::shared_mutex mLock;
    std::mutex mWorkMutex;
    std::condition_variable mWorkCondition;
    std::mutex mDoneMutex;
    std::condition_variable mDoneCondition;
    QString mThreadName;
};
