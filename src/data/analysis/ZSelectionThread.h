#pragma once

#include "data/analysis/ZSelection.h"

#include "base/threads/ZThreadCompletionArgs.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class ZDataInput;
class ZSelectionSet;
template <class Args> class ZThreadCompletionCallback;

namespace ZData {
class IDataRead;
}

// Finds the points that a pair of value ranges selects (x in the first, y in the second) and
// keeps each run of them as an internal index selection; the result goes to the GUI thread, where
// the runs replace the internal selections of the sets and the pair is updated with the count and
// the first, middle and last points. One per selection set holding such a pair, owned by the set,
// made by the selection manager on the GUI thread; a pass runs again whenever the pair is handed
// over again (new ranges or grown data).
class ZSelectionThread : public QThread {
public:
    // The runs of one pass as found. A pass over scattered points finds hundreds of thousands, so
    // a run becomes a selection only where one is wanted (MakeSelections), with a fresh id.
    class ZFoundRuns {
    public:
        struct Run {
            quint32 begin;
            quint32 end;
            bool excluded;
        };

        ZFoundRuns() = default;
        ZFoundRuns(std::vector<Run> runs, const ZDataToken &token, const ZSelection &parent);

        bool IsEmpty() const { return !mRuns || mRuns->empty(); }
        const std::vector<Run> &Runs() const;
        // Internal index selections of the parent's data, active as the parent was.
        ZSelectionList MakeSelections() const;

    private:
        std::shared_ptr<const std::vector<Run>> mRuns; // shared between threads, never changed
        ZDataToken mToken;
        ExperimentUID mParentID = ZData::NullSelectionID;
        bool mActive = false;
    };

    // What one pass found, as it travels to the GUI thread.
    class ZUpdateSelectionArgs : public ZThreadCompletionArgs {
    public:
        ZUpdateSelectionArgs() = default;
        ZUpdateSelectionArgs(const ZSelection &first, const ZSelection &second, const ZSelectionResult &result,
                             const ZFoundRuns &runs, quint64 generation)
            : mFirst(first)
            , mSecond(second)
            , mResult(result)
            , mRuns(runs)
            , mGeneration(generation) {}
        ~ZUpdateSelectionArgs() override;

        ZSelection mFirst;
        ZSelection mSecond;
        ZSelectionResult mResult;
        ZFoundRuns mRuns;        // the pass's runs, so a later pass never mixes into them
        quint64 mGeneration = 0; // the hand-over the pass answered
    };

    ZSelectionThread();
    ~ZSelectionThread() override;

    // GUI thread: a new pair (or the same pair over grown data); the pass under way is abandoned.
    void UpdateSelections(const ZSelection &first, const ZSelection &second, ZData::IDataRead *firstData,
                          ZData::IDataRead *secondData, unsigned firstNumber, unsigned secondNumber);
    // Ends the thread; false when it did not end within 5000 ms.
    bool StopWorkerThread();
    // The pass under way ends without a result (the set changed under it).
    void CancelPass();

    void OnUpdateSelection(ZUpdateSelectionArgs args);
    void DoUpdateSelection(ZSelection first, ZSelection second, ZSelectionResult result);

    // The runs of the last result taken over on the GUI thread, as the sets take them.
    const ZSelectionList &GetLastDeliveredRuns() const;
    // Results taken over so far (GUI thread).
    int GetDeliveredCount() const { return mDeliveredCount; }

    // The selected point at position count / 2 among the runs; lastIndex (with the last values)
    // when count < 3 or the runs hold fewer points.
    unsigned FindSelectionMidpoint(int count, unsigned lastIndex, const ZDataValue &lastX, const ZDataValue &lastY,
                                   ZDataValue &middleX, ZDataValue &middleY);

protected:
    void run() override;

private:
    void CheckForSelections();
    bool ShouldAbandon() const { return mAbandon.load(std::memory_order_acquire); }
    // Under mLock: the flags the worker tests at every point.
    void UpdateAbandonLocked() { mAbandon.store(mStop || mNewWork || mCancel, std::memory_order_release); }
    void Deliver(ZUpdateSelectionArgs &args);
    // GUI thread: the delivered runs into set, children of parent; with referencing, translated
    // into the data set's own rows under token, else as delivered.
    void AddDeliveredRuns(ZSelectionSet &set, const ZDataInput *referencing, const ZSelection &parent,
                          const ZDataToken &token);

    mutable std::mutex mLock;
    std::condition_variable mWake;
    // Guarded by mLock.
    ZSelection mFirst;
    ZSelection mSecond;
    ZData::IDataRead *mFirstData = nullptr;  // not owned
    ZData::IDataRead *mSecondData = nullptr; // not owned
    unsigned mFirstNumber = 0;
    unsigned mSecondNumber = 1;
    bool mStop = false;
    bool mNewWork = false;
    bool mCancel = false;
    quint64 mGeneration = 0;
    ZFoundRuns mRuns;
    // Mirror of mStop || mNewWork || mCancel, written under mLock, read at every point.
    std::atomic<bool> mAbandon{false};

    std::size_t mRunCountHint = 0; // worker thread only

    std::mutex mCallbackLock;
    ZThreadCompletionCallback<ZUpdateSelectionArgs> *mCallback = nullptr; // owned, under mCallbackLock

    // GUI thread only.
    ZFoundRuns mDeliveredRuns;
    // Cache: the delivered runs as selections, made on first use so their ids stay the same.
    mutable ZSelectionList mDeliveredSelections;
    mutable bool mDeliveredSelectionsMade = false;
    quint64 mDeliveredGeneration = 0;
    int mDeliveredCount = 0;
};
