#include "base/threads/ZThreadHandOver.h"

#include "base/support/EventLoopHelpers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Posts `count` pieces of work from another thread, each noting the thread it ran on.
void PostFromAnotherThread(ZThreadHandOver &handOver, int count, QList<QThread *> &ranOn) {
    std::thread poster([&handOver, &ranOn, count] {
        for (int i = 0; i < count; ++i)
            handOver.Run([&ranOn] { ranOn << QThread::currentThread(); });
    });
    poster.join();
}

} // namespace

TEST(ZThreadHandOverThreadsTest, RunsAtOnceHereAndLaterFromElsewhere) {
    ZThreadHandOver handOver;
    QList<QThread *> ranOn;
    handOver.Run([&ranOn] { ranOn << nullptr; }); // not open: dropped
    EXPECT_TRUE(ranOn.isEmpty());

    handOver.Open();
    handOver.Run([&ranOn] { ranOn << QThread::currentThread(); });
    EXPECT_EQ(ranOn, QList<QThread *>{QThread::currentThread()}); // at once, on this thread

    PostFromAnotherThread(handOver, 50, ranOn);
    EXPECT_EQ(ranOn.size(), 1); // waiting for this thread's event loop
    ASSERT_TRUE(ProcessEventsUntil([&ranOn] { return ranOn.size() >= 51; }));
    ASSERT_EQ(ranOn.size(), 51);
    for (QThread *thread : ranOn)
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST(ZThreadHandOverThreadsTest, CloseDropsWhatWasPostedAndNotRun) {
    ZThreadHandOver handOver;
    QList<QThread *> ranOn;
    handOver.Open();
    PostFromAnotherThread(handOver, 20, ranOn);
    handOver.Close();
    handOver.Open(); // a new opening does not inherit the old queue
    // Work posted after the new opening runs; what was posted before it, and queued first, does not.
    PostFromAnotherThread(handOver, 1, ranOn);
    ASSERT_TRUE(ProcessEventsUntil([&ranOn] { return !ranOn.isEmpty(); }));
    EXPECT_EQ(ranOn.size(), 1);
    EXPECT_TRUE(handOver.IsOpen());
    handOver.Close();
    EXPECT_FALSE(handOver.IsOpen());
}
