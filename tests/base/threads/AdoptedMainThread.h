#pragma once

#include "base/support/EventLoopHelpers.h"
#include "base/threads/CompletionOwner.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/ZThreadMessengerManager.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

// The main thread adopted as a message-queue thread, as the application does at start-up, and a
// cleanup list that holds nothing from earlier tests.
class AdoptedMainThread : public ::testing::Test {
protected:
    void SetUp() override {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        ProcessPostedEvents();
        RunCleanupTick();
        ASSERT_EQ(Manager()->GetCleanupListSize(), 0);
    }

    static ZThreadMessengerManager *Manager() { return ZThreadMessengerManager::GetInstance(); }

    // Runs the main thread's queue up to a result posted now: whatever was queued before it has
    // been delivered or dropped. A check that something is not delivered waits for this.
    static bool DeliverQueuedSteps() {
        CompletionOwner marker;
        std::unique_ptr<CompletionOwner::Callback> callback(marker.MakeCallback());
        callback->Invoke(ResultArgs(0, 0));
        return ProcessEventsUntil([&marker] { return marker.ResultCount() == 1; });
    }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    CompletionOwner mOwner;
};
