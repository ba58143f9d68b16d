#pragma once

#include "base/events/ZLifetimeGuard.h"
#include "base/threads/ICallbackWithOutput.h"
#include "base/threads/ZCallback.h"
#include "base/threads/ZCallback1.h"
#include "base/threads/ZCallback1V.h"
#include "base/threads/ZThreadMessenger.h"

#include <condition_variable>
#include <mutex>
#include <type_traits>

// How a worker reports a result to the thread that owns it. The owner creates it on its own thread
// around one of its handlers (the output) and a new ZThreadMessenger; the worker calls Invoke with
// each result, and the handler runs on the owner's thread. Args is a class derived from
// ZThreadCompletionArgs, copied to the owner's thread, or ZThreadCompletionArgs& itself, passed by
// reference (its handler must not read the argument: the worker's object may be gone by then).
// The owner deletes the callback on its own thread when it wants no more results, also from inside
// its handler; results still on their way are then dropped.
template <class Args> class ZThreadCompletionCallback : public ICallbackWithOutput<Args> {
public:
    // Takes over `output` and `messenger`.
    ZThreadCompletionCallback(ICallbackWithOutput<Args> *output, ZThreadMessenger *messenger,
                              bool waitForDelivery)
        : mOutput(output)
        , mMessenger(messenger)
        , mWaitForDelivery(waitForDelivery) {}

    ~ZThreadCompletionCallback() override {
        delete mOutput;
        mOutput = nullptr;
        if (mMessenger)
            mMessenger->CancelWork(); // the manager frees it
        mMessenger = nullptr;
    }

    // Called by the worker, on its thread, with a result.
    void Invoke(Args args) override {
        if (!mMessenger || !mMessenger->GetQueue()) {
            // No message-queue thread to return to: the handler runs here and now.
            if (mOutput)
                mOutput->Invoke(args);
            return;
        }
        if (!mWaitForDelivery) {
            mMessenger->PostWork(MakeReturnStep(args));
            return;
        }
        // Wait until the owner's thread has delivered this very result; posting under the lock
        // keeps the delivery from slipping in before the wait begins.
        std::unique_lock<std::mutex> lock(mMutex);
        const quint64 ticket = ++mPostedCount;
        mMessenger->PostWork(MakeReturnStep(args));
        mDelivered.wait(lock, [this, ticket] { return mDeliveredCount >= ticket; });
    }

    // The step that runs on the owner's thread.
    void ReturnThreadCallback(Args args) {
        ZLifetimeGuard::Scope scope(mLifetime);
        if (mOutput)
            mOutput->Invoke(args);
        if (scope.IsObjectDestroyed())
            return; // the owner deleted this callback from its handler
        {
            std::scoped_lock lock(mMutex);
            ++mDeliveredCount;
        }
        mDelivered.notify_all();
    }

    // A callback with a clone of the output and a new messenger to the same thread as this one's.
    ZThreadCompletionCallback *Clone() const override {
        ZThreadMessenger *messenger = mMessenger ? new ZThreadMessenger(mMessenger->GetQueue()) : nullptr;
        return new ZThreadCompletionCallback(mOutput ? mOutput->Clone() : nullptr, messenger,
                                             mWaitForDelivery);
    }

private:
    using Self = ZThreadCompletionCallback<Args>;

    ZCallback MakeReturnStep(Args args) {
        if constexpr (std::is_reference_v<Args>) {
            using Arg = std::remove_reference_t<Args>;
            return ZCallback(new ZCallback1<Self, Self, Arg>(this, &Self::ReturnThreadCallback, args));
        } else {
            return ZCallback(new ZCallback1V<Self, Self, Args>(this, &Self::ReturnThreadCallback, args));
        }
    }

    ICallbackWithOutput<Args> *mOutput; // owned
    ZThreadMessenger *mMessenger;       // owned until destruction, then the manager's
    bool mWaitForDelivery;
    std::mutex mMutex;
    std::condition_variable mDelivered;
    quint64 mPostedCount = 0;    // guarded by mMutex
    quint64 mDeliveredCount = 0; // guarded by mMutex
    ZLifetimeGuard mLifetime;
};
