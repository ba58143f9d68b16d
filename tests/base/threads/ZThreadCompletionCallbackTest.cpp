/*
 * Checks that results passed to a completion callback reach its owner later, on the thread where
 * the callback was made, and that deleting the callback drops those still queued. Invoke queues a
 * step, which runs once the main thread processes events. Deleting the callback puts its messenger
 * on the manager's cleanup list, and a tick frees it only after its queued steps are gone, so the
 * tests cancel, drain the queue and then tick. The fixture starts each test with that list empty,
 * which makes the expected sizes exact. The last test has no message queue and shows the direct
 * path instead.
 */
#include "base/threads/ZThreadCompletionCallback.h"

#include "base/MessageCapture.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/AdoptedMainThread.h"
#include "base/threads/CompletionOwner.h"
#include "base/threads/LoggedCallable.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QVector<int> Sequences(const QVector<ResultArgs> &results) {
    QVector<int> sequences;
    for (const ResultArgs &r : results)
        sequences << r.mSequence;
    return sequences;
}

TEST_F(AdoptedMainThread, ResultsArriveLaterOnTheOwnersThread) {
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback());
    callback->Invoke(ResultArgs(0, 1));
    callback->Invoke(ResultArgs(0, 2));
    // Invoke runs on the owner's own thread here and still only queues the result, so nothing is
    // delivered before the event loop runs.
    EXPECT_EQ(mOwner.ResultCount(), 0);

    ASSERT_TRUE(ProcessEventsUntil([this] { return mOwner.ResultCount() == 2; }));
    EXPECT_EQ(Sequences(mOwner.Results()), QVector<int>({1, 2}));
}

TEST_F(AdoptedMainThread, DeletedCallbackDropsQueuedResultsAndItsMessengerIsFreedAfterThem) {
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback());
    callback->Invoke(ResultArgs(0, 1));
    callback->Invoke(ResultArgs(0, 2));
    callback.reset();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 1);

    // The queued steps still read the messenger: a tick now must not free it.
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 1);

    // The marker result is queued behind the two cancelled steps, so its arrival proves that both
    // have been taken off the queue, and the next tick may free the messenger.
    ASSERT_TRUE(DeliverQueuedSteps());
    EXPECT_EQ(mOwner.ResultCount(), 0);
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 0);
}

TEST_F(AdoptedMainThread, HandlerMayDeleteItsCallback) {
    CompletionOwner::Callback *callback = mOwner.MakeCallback();
    // The action runs inside the delivery of the first result, so the callback is deleted while
    // its own step is still executing. Capturing the pointer by reference lets the test see that
    // the deletion took place.
    mOwner.mAction = [&callback] {
        delete callback;
        callback = nullptr;
    };
    callback->Invoke(ResultArgs(0, 1));
    callback->Invoke(ResultArgs(0, 2));

    ASSERT_TRUE(DeliverQueuedSteps());
    EXPECT_EQ(callback, nullptr);
    // Result 1 was recorded before the action deleted the callback; result 2 was already queued
    // and is dropped.
    EXPECT_EQ(Sequences(mOwner.Results()), QVector<int>({1}));
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 0);
}

TEST_F(AdoptedMainThread, DestroyedQueueReleasesTheStepsOfACancelledMessenger) {
    std::unique_ptr<CompletionOwner::Callback> callback(mOwner.MakeCallback());
    callback->Invoke(ResultArgs(0, 1));
    callback.reset();
    mQueue.reset(); // drops the queued step unrun
    // No step is left to hold the messenger back once the queue is destroyed, so a single tick is
    // enough.
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 0);
    EXPECT_EQ(mOwner.ResultCount(), 0);
}

TEST_F(AdoptedMainThread, CancellingTwiceLeavesOneEntry) {
    CallLog log;
    // Held by a raw pointer and not deleted here: after CancelWork the cleanup list frees it. A
    // second entry for it would show as a size of 2.
    auto *messenger = new ZThreadMessenger();
    EXPECT_EQ(messenger->GetQueue(), mQueue->Get());
    messenger->PostWork(ZCallback(new LoggedCallable(log, "dropped")));
    messenger->CancelWork();
    messenger->CancelWork();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 1);

    ASSERT_TRUE(DeliverQueuedSteps());
    EXPECT_EQ(log.Count(), 0);
    RunCleanupTick();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 0);
    EXPECT_EQ(LoggedCallable::sLive, 0);
}

TEST_F(AdoptedMainThread, CleanupTimerFreesCancelledMessengers) {
    (new ZThreadMessenger())->CancelWork();
    (new ZThreadMessenger())->CancelWork();
    EXPECT_EQ(Manager()->GetCleanupListSize(), 2);
    // No tick is run by hand, so the manager's own timer has to empty the list. Two intervals and
    // 500 ms leave room for a full tick wherever the timer stands at the start.
    EXPECT_TRUE(ProcessEventsUntil([] { return Manager()->GetCleanupListSize() == 0; },
                                   2 * ZThreadMessengerManager::sCleanupIntervalMs + 500));
}

TEST_F(AdoptedMainThread, CloneReturnsToTheSameThreadOnItsOwnMessenger) {
    auto original = std::unique_ptr<CompletionOwner::Callback>(mOwner.MakeCallback());
    std::unique_ptr<CompletionOwner::Callback> clone(original->Clone());
    // The original goes first, so the clone can deliver only if it does not depend on the
    // original's messenger.
    original.reset();

    clone->Invoke(ResultArgs(0, 5));
    ASSERT_TRUE(ProcessEventsUntil([this] { return mOwner.ResultCount() == 1; }));
    EXPECT_EQ(mOwner.Threads(), QVector<QThread *>({QThread::currentThread()}));
}

class ReferenceOwner {
public:
    // Keeps the address, not a copy, so the test can tell whether the very same object arrived.
    void OnDone(ZThreadCompletionArgs &args) { mSeen << &args; }
    QVector<ZThreadCompletionArgs *> mSeen;
};

TEST_F(AdoptedMainThread, ReferenceArgumentsTravelAsReferences) {
    ReferenceOwner owner;
    using Callback = ZThreadCompletionCallback<ZThreadCompletionArgs &>;
    Callback callback(new ZCallbackWithOutput1<ReferenceOwner, ReferenceOwner, ZThreadCompletionArgs &>(
                          &owner, &ReferenceOwner::OnDone),
                      new ZThreadMessenger(), false);
    // Must outlive the delivery, since the queued step refers to this object and not to a copy.
    ZThreadCompletionArgs done;
    callback.Invoke(done);
    EXPECT_TRUE(owner.mSeen.isEmpty());
    ASSERT_TRUE(ProcessEventsUntil([&owner] { return owner.mSeen.size() == 1; }));
    EXPECT_EQ(owner.mSeen.front(), &done);
}

TEST(ZThreadMessenger, WithoutMessageQueueWorkIsDroppedAndResultsRunAtOnce) {
    // Guards the precondition: an adopted main thread would give the messenger a queue, and the
    // results below would then be delayed.
    ASSERT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    MessageCapture capture;
    CallLog log;
    auto *messenger = new ZThreadMessenger();
    EXPECT_EQ(messenger->GetQueue(), nullptr);
    messenger->PostWork(ZCallback(new LoggedCallable(log, "dropped")));
    messenger->CancelWork();
    ProcessPostedEvents(); // no queue: nothing was posted, the work dropped at once
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(capture.Texts().isEmpty());

    CompletionOwner owner;
    std::unique_ptr<CompletionOwner::Callback> callback(owner.MakeCallback());
    callback->Invoke(ResultArgs(0, 1));
    // Delivered before Invoke returned, as no event loop has run since.
    EXPECT_EQ(owner.ResultCount(), 1);
}

} // namespace
