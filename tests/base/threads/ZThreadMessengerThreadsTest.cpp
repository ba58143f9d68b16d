/*
 * Exercises message queues across real threads: workers hand results to the main thread, and
 * started queues run work on threads of their own. In the fixture tests the main thread must
 * process events for results to arrive, while workers only invoke the callback. Work posted to one
 * queue runs in posting order, and several tests rely on this to know what has already happened.
 * Tests of started queues wait by sleeping, since their work needs nothing from the main thread's
 * event loop. Values shared with a running thread are atomic or guarded by a mutex; plain ones are
 * read after a join.
 */
#include "base/threads/ZThreadMessenger.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/AdoptedMainThread.h"
#include "base/threads/CompletionOwner.h"
#include "base/threads/LoggedCallable.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/ZCallback0.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"
#include "base/timers/ZSystemUtility.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST_F(AdoptedMainThread, ResultsOfManyWorkersArriveInEachWorkersOrderOnTheOwnersThread) {
    constexpr int kWorkers = 4;
    constexpr int kResultsPerWorker = 250;
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback());

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&callback, w] {
            for (int i = 0; i < kResultsPerWorker; ++i)
                callback->Invoke(ResultArgs(w, i));
        });
    }
    // Stored instead of asserted at once, because a failed assertion returns from the test and
    // would destroy threads that are still joinable, which ends the process.
    const bool allArrived =
        ProcessEventsUntil([this] { return mOwner.ResultCount() == kWorkers * kResultsPerWorker; });
    for (std::thread &worker : workers)
        worker.join();
    ASSERT_TRUE(allArrived);

    // Holds the sequence number expected next from each worker. Results of different workers may
    // interleave freely: (0,0), (1,0), (0,1) passes, while (0,1) before (0,0) fails.
    QVector<int> next(kWorkers, 0);
    for (const ResultArgs &result : mOwner.Results()) {
        // The range is asserted first because the worker number indexes next below.
        ASSERT_GE(result.mWorker, 0);
        ASSERT_LT(result.mWorker, kWorkers);
        EXPECT_EQ(result.mSequence, next[result.mWorker]++) << "worker " << result.mWorker;
    }
    EXPECT_EQ(next, QVector<int>(kWorkers, kResultsPerWorker));
    EXPECT_EQ(mOwner.Threads(), QVector<QThread *>(kWorkers * kResultsPerWorker, QThread::currentThread()));
}

TEST_F(AdoptedMainThread, WorkersResultsInFlightAreDroppedWhenTheOwnerDeletesItsCallback) {
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback());
    std::thread worker([&callback] {
        for (int i = 0; i < 100; ++i)
            callback->Invoke(ResultArgs(0, i));
    });
    worker.join();
    callback.reset();

    // The worker's 100 steps are still queued, so this tick must leave the messenger on the list.
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 1);
    ASSERT_TRUE(DeliverQueuedSteps());
    EXPECT_EQ(mOwner.ResultCount(), 0);
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 0);
}

TEST_F(AdoptedMainThread, WaitingWorkerContinuesOnlyAfterDelivery) {
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback(true));
    std::atomic<bool> workerDone{false};
    std::atomic<int> deliveredWhenReturned{-1};
    std::thread worker([&] {
        callback->Invoke(ResultArgs(0, 1));
        // Taken on the worker right after Invoke returns: 1 means the handler had already run, 0
        // would mean that the worker did not wait.
        deliveredWhenReturned = mOwner.ResultCount();
        workerDone = true;
    });
    // Has to come before the join: the worker stays in Invoke until this thread delivers the
    // result, so joining first would leave each waiting for the other.
    const bool done = ProcessEventsUntil([&workerDone] { return workerDone.load(); });
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(deliveredWhenReturned.load(), 1);
    EXPECT_EQ(mOwner.Threads(), QVector<QThread *>({QThread::currentThread()}));
}

TEST(ZThreadCompletionCallback, WithoutMessageQueueTheHandlerRunsOnTheInvokingThread) {
    ASSERT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    CompletionOwner owner;
    std::unique_ptr<CompletionOwner::Callback> callback(owner.MakeCallback());
    QThread *workerThread = nullptr;
    // A plain int is enough here, as the join orders the worker's write before the read.
    int deliveredWhenReturned = -1;
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        callback->Invoke(ResultArgs(0, 1));
        deliveredWhenReturned = owner.ResultCount();
    });
    worker.join();
    EXPECT_EQ(deliveredWhenReturned, 1);
    // The callback was made on the main thread, yet without a queue there the handler runs on the
    // worker that invoked it.
    EXPECT_EQ(owner.Threads(), QVector<QThread *>({workerThread}));
}

// Work that a started queue runs: records the queue it finds, or blocks for a while.
class Probe {
public:
    void RecordQueue() { mQueueSeen = _ThreadWithMessageQueueQT::GetCurrentThread(); }
    void Block() {
        mStarted = true;
        ZSystemUtility::SleepMilliseconds(150);
        mFinished = true;
    }
    std::atomic<_ThreadWithMessageQueueQT *> mQueueSeen{nullptr};
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mFinished{false};
};

// Takes ownership of the callable: the local ZCallback deletes it on return, so the queue has to
// work from its own copy.
void Post(_ThreadWithMessageQueueQT &queue, ICallback *callable) {
    ZCallback work(callable);
    queue.PostWork(work);
}

// Polls without running events, for states set by a queue's own thread. It gives up after 5000
// sleeps of 1 ms, at least about five seconds, and asks once more at the end so that a state
// reached during the last sleep still counts.
bool WaitFor(const std::function<bool()> &done) {
    for (int i = 0; i < 5000 && !done(); ++i)
        ZSystemUtility::SleepMilliseconds(1);
    return done();
}

TEST(_ThreadWithMessageQueueQT, StartedQueueRunsWorkInOrderOnItsOwnThread) {
    CallLog log;
    Probe probe;
    ThreadWithMessageQueue handle;
    handle->start(QThread::InheritPriority);
    QThread *queueThread = handle->GetThread();
    ASSERT_NE(queueThread, nullptr);
    EXPECT_NE(queueThread, QThread::currentThread());
    EXPECT_FALSE(handle->IsAdopted());

    // Posted ahead of the three labels, so once the log holds three entries the probe has run as
    // well and its value can be read.
    Post(*handle.Get(), new ZCallback0<Probe, Probe>(&probe, &Probe::RecordQueue));
    for (const char *label : {"first", "second", "third"})
        Post(*handle.Get(), new LoggedCallable(log, label));

    ASSERT_TRUE(WaitFor([&log] { return log.Count() == 3; }));
    EXPECT_EQ(log.Labels(), QVector<QString>({"first", "second", "third"}));
    EXPECT_EQ(log.Threads(), QVector<QThread *>(3, queueThread));
    EXPECT_EQ(probe.mQueueSeen.load(), handle.Get());
}

TEST(_ThreadWithMessageQueueQT, DestroyingAStartedQueueWaitsForTheRunningWork) {
    CallLog log;
    Probe probe;
    auto handle = std::make_unique<ThreadWithMessageQueue>();
    (*handle)->start(QThread::InheritPriority);
    Post(*handle->Get(), new ZCallback0<Probe, Probe>(&probe, &Probe::Block));
    Post(*handle->Get(), new LoggedCallable(log, "queued behind"));
    // Without this wait the queue could be destroyed before Block begins, and there would be no
    // running work to wait for.
    ASSERT_TRUE(WaitFor([&probe] { return probe.mStarted.load(); }));

    handle.reset();
    // Block sets this only after its 150 ms sleep, so it is true here only if the destruction
    // waited for the work to end.
    EXPECT_TRUE(probe.mFinished.load());
    // Whether run before the thread stopped or dropped with the object, the queued work is gone.
    EXPECT_EQ(LoggedCallable::sLive, 0);
    EXPECT_LE(log.Count(), 1);
}

} // namespace
