#pragma once

#include "data/analysis/ZCalculationWorkOrder.h"

#include "base/threads/ZThreadCompletionArgs.h"

#include <QList>
#include <climits>
#include <mutex>
#include <QString>
#include <QThread>

class ICalculationThreadOwner;
class ZDataSet;
template <class Args> class ZThreadCompletionCallback;
namespace ZCalculationSupport {
class ICalculationExpression;
}
namespace ZData {
class IDataBundlenD;
}

// Fills one calculated data set: evaluates the expression at the bundle rows of each work order
// on its own thread and writes the points back on the thread that built it (the GUI thread),
// oldest order first. Built synchronous, it evaluates and writes each order at once on the
// caller's thread and never starts.
//
// Owned by the calculated measurement, which builds it and calls every operation on the GUI
// thread. The worker reads only the expression, the bundle and the target; orders cross between
// the threads by copy through the inbox and the outbox. Four locks (running, inbox, outbox,
// completion), never nested and never held while another object is called.
class ZCalculationThread : public QThread {
public:
    // The name is only for the reader of the code that builds it.
    ZCalculationThread(const QString &name, bool synchronous, ICalculationThreadOwner *owner);
    // Stops the loop and drops what was not yet written; never leaves a running QThread behind.
    ~ZCalculationThread() override;

    ZCalculationThread(const ZCalculationThread &) = delete;
    ZCalculationThread &operator=(const ZCalculationThread &) = delete;

    // False while the loop runs (nothing changes); otherwise takes the three pointers (none
    // owned; the fourth argument is not used) and starts the thread unless synchronous.
    bool StartWorkerThread(ZCalculationSupport::ICalculationExpression *expression, ZData::IDataBundlenD *bundle,
                           ZDataSet *target, ZDataSet *secondDataSet = nullptr);
    // Ends the loop after its current row, waits up to 5000 ms and drops every queued order.
    // The result of the wait; the argument has no effect.
    bool StopWorkerThread(bool flag = false);
    // The target is filled again from now on: the end of an earlier loop, not yet written, no
    // longer clears its filling flag.
    void FillingBegins();
    // Queues an order (merged into the newest queued one when it can); synchronous: written now.
    void OnNewWorkOrder(ZData::DataValueChangeAction::Enum action, unsigned int start, unsigned int end,
                        bool switchingFromPreStartMode, bool timerMode);

    // The switching-from-pre-start flag of the order being written, false otherwise (GUI thread).
    bool IsWritingSwitchingFromPreStartMode() const { return mWritingSwitching; }
    // Whether the worker loop is running (it may still be finishing after it decided to end).
    bool IsLoopRunning() const;
    // Copies of the queues, for the diagnostics of the owner and its tests.
    QList<ZCalculationWorkOrder> GetInbox() const;
    int GetOutboxSize() const;

    static constexpr int StopWaitMs = 5000;
    static constexpr int IdleSleepMs = 250;

protected:
    void run() override;

private:
    void CalculateValues();
    void ProcessCurrentWorkOrder();
    void SendCurrentWorkOrderToOutbox();
    bool IsCalculationComplete() const;
    // Fills the order's vectors from rows start..end; false when `running` turned false.
    bool EvaluateRows(ZCalculationWorkOrder &order, bool checkRunning);
    bool IsRunning() const;
    void SetRunning(bool running);

    void OnCalculationCompletion(ZThreadCompletionArgs args);
    // QThread::wait, then the worker's last lock: QThread's own hand-over is invisible to checkers.
    bool JoinWorker(unsigned long ms = ULONG_MAX);
    void NotifyOutboxHasWorkOrder();
    // Clears the target's filling flag once the loop has ended and all it computed is written.
    void EndFillingOnceWritten();
    ZData::DataError::Enum ImmediatelyProcessWorkOrder(ZCalculationWorkOrder &order);
    ZData::DataError::Enum HandleCompletedWorkOrder(ZCalculationWorkOrder &order, ZDataSet *set);
    void StartAtTargetEnd(ZCalculationWorkOrder &order) const;
    static unsigned KeepRowsCountedOnlyWithTheirValues(ZCalculationWorkOrder &order, unsigned size);

    mutable std::mutex mCompletionLock;
    ZThreadCompletionCallback<ZThreadCompletionArgs> *mCompletionCallback = nullptr; // owned, under mCompletionLock
    bool mRunning = false; // under mRunningLock
    const bool mSynchronous;
    mutable std::mutex mRunningLock;
    mutable std::mutex mInboxLock;
    mutable std::mutex mOutboxLock;
    std::mutex mFinishedLock;
    ZCalculationWorkOrder mCurrentOrder; // the worker's alone
    QList<ZCalculationWorkOrder> mInbox;  // under mInboxLock
    QList<ZCalculationWorkOrder> mOutbox; // under mOutboxLock
    // Set under mInboxLock when the loop found nothing queued and its inputs complete: an order
    // queued after that is not seen by this loop, so StartWorkerThread starts a new one.
    bool mLoopEnded = false;
    // Set under mInboxLock when a loop has ended: the target's filling flag is cleared on the GUI
    // thread once the loop's rows are written.
    bool mFillingEnded = false;
    ICalculationThreadOwner *mOwner;                                   // not owned; GUI thread
    ZCalculationSupport::ICalculationExpression *mExpression = nullptr; // not owned
    ZData::IDataBundlenD *mBundle = nullptr;                            // not owned
    ZDataSet *mTarget = nullptr;                                        // not owned
    bool mWritingSwitching = false;                                     // GUI thread
};
