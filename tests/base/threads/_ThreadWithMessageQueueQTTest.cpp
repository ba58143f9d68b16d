/*
 * Checks how posted work fares in a queue object that has no thread, has adopted the running one,
 * or is destroyed early. Work goes in as callables that write to a shared CallLog when they run,
 * while the count in LoggedCallable::sLive shows whether they have been freed. Posted work runs
 * only once events are processed, so the order of posting, checking and pumping matters in these
 * tests.
 */
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include "base/MessageCapture.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/LoggedCallable.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/ZCallback.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

namespace {

// The local ZCallback is gone when this returns, so afterwards only what the queue kept can hold
// the callable alive; the sLive checks rely on that.
void Post(_ThreadWithMessageQueueQT &queue, CallLog &log, const QString &label) {
    ZCallback work(new LoggedCallable(log, label));
    queue.PostWork(work);
}

TEST(_ThreadWithMessageQueueQT, PostingWithoutThreadDropsTheWork) {
    // Must exist before the posts, or their error messages would be missed.
    MessageCapture capture;
    CallLog log;
    _ThreadWithMessageQueueQT queue;
    Post(queue, log, "first");
    Post(queue, log, "second");
    EXPECT_EQ(capture.Texts(),
              QStringList({"WinThreadWithMessageQueue::PostWork: Error, thread not started",
                           "WinThreadWithMessageQueue::PostWork: Error, thread not started"}));
    ProcessPostedEvents(); // all on this thread: what was posted is delivered now
    EXPECT_EQ(log.Count(), 0);
    // Refused work has to be freed as well as not run.
    EXPECT_EQ(LoggedCallable::sLive, 0);
}

TEST(_ThreadWithMessageQueueQT, AdoptsOneThreadOnly) {
    QThread *mainThread = QThread::currentThread();
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    {
        ThreadWithMessageQueue handle;
        handle->AdoptThread(nullptr);
        EXPECT_EQ(handle->GetThread(), nullptr);

        handle->AdoptThread(mainThread);
        EXPECT_EQ(handle->GetThread(), mainThread);
        EXPECT_TRUE(handle->IsAdopted());
        EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), handle.Get());

        // A second thread is refused: the first one adopted stays. The earlier null adoption did
        // not count as a first.
        QThread other;
        handle->AdoptThread(&other);
        EXPECT_EQ(handle->GetThread(), mainThread);
        EXPECT_EQ(handle->thread(), mainThread);
    }
    // Destroying an adopted object unregisters it and leaves its thread alone.
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    EXPECT_FALSE(mainThread->isFinished());
    EXPECT_EQ(QThread::currentThread(), mainThread);
}

TEST(_ThreadWithMessageQueueQT, AdoptedThreadRunsPostedWorkInOrder) {
    CallLog log;
    ThreadWithMessageQueue handle;
    handle->AdoptThread(QThread::currentThread());

    Post(*handle.Get(), log, "first");
    Post(*handle.Get(), log, "second");
    Post(*handle.Get(), log, "third");
    EXPECT_EQ(log.Count(), 0); // posted, not run in place

    ASSERT_TRUE(ProcessEventsUntil([&log] { return log.Count() == 3; }));
    EXPECT_EQ(log.Labels(), QVector<QString>({"first", "second", "third"}));
    // Three entries, all this thread: the work ran on the adopted thread.
    EXPECT_EQ(log.Threads(), QVector<QThread *>(3, QThread::currentThread()));
    EXPECT_EQ(LoggedCallable::sLive, 0);
}

TEST(_ThreadWithMessageQueueQT, DestroyingDropsWorkNotYetRun) {
    CallLog log;
    // Held by pointer so that the test can destroy the queue while the log lives on.
    auto handle = std::make_unique<ThreadWithMessageQueue>();
    (*handle)->AdoptThread(QThread::currentThread());
    Post(*handle->Get(), log, "never");
    Post(*handle->Get(), log, "never either");
    EXPECT_EQ(LoggedCallable::sLive, 2);

    handle.reset();
    // Checked before events are processed, so destruction itself must have freed both callables.
    EXPECT_EQ(LoggedCallable::sLive, 0);
    ProcessPostedEvents(); // all on this thread: what was posted is delivered now
    EXPECT_EQ(log.Count(), 0);
}

} // namespace
