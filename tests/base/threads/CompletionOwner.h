#pragma once

#include "base/threads/ZCallbackWithOutput1.h"
#include "base/threads/ZThreadCompletionArgs.h"
#include "base/threads/ZThreadCompletionCallback.h"
#include "base/threads/ZThreadMessenger.h"
#include "base/threads/ZThreadMessengerManager.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QThread>
#include <QVector>

#include <functional>
#include <mutex>

// A result record as workers hand it back.
class ResultArgs : public ZThreadCompletionArgs {
public:
    ResultArgs(int worker = 0, int sequence = 0)
        : mWorker(worker)
        , mSequence(sequence) {}
    int mWorker;
    int mSequence;
};

// The owner of a worker: receives results in OnResult and records where they ran. The records are
// read by the test thread after the owner's thread has delivered, possibly from another thread.
class CompletionOwner {
public:
    using Callback = ZThreadCompletionCallback<ResultArgs>;

    // Bound to the calling thread, as an owner creates it.
    Callback *MakeCallback(bool waitForDelivery = false) {
        return new Callback(new ZCallbackWithOutput1<CompletionOwner, CompletionOwner, ResultArgs>(
                                this, &CompletionOwner::OnResult),
                            new ZThreadMessenger(), waitForDelivery);
    }

    void OnResult(ResultArgs args) {
        {
            std::scoped_lock lock(mMutex);
            mResults << args;
            mThreads << QThread::currentThread();
        }
        if (mAction)
            mAction();
    }

    QVector<ResultArgs> Results() const {
        std::scoped_lock lock(mMutex);
        return mResults;
    }
    QVector<QThread *> Threads() const {
        std::scoped_lock lock(mMutex);
        return mThreads;
    }
    int ResultCount() const {
        std::scoped_lock lock(mMutex);
        return mResults.size();
    }

    std::function<void()> mAction;

private:
    mutable std::mutex mMutex;
    QVector<ResultArgs> mResults;
    QVector<QThread *> mThreads;
};

// One tick of the messenger cleanup, without waiting for its timer.
inline void RunCleanupTick() {
    ZTimer timer(TimerRepeat::Repeat);
    ZTimerElapsedEventArgs args(-1);
    ZThreadMessengerManager::GetInstance()->OnCleanupTimerElapsed(timer, args);
}
