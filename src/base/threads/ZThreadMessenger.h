#pragma once

#include "base/threads/ZCallback.h"
#include "base/threads/ZCallback1V.h"

#include <atomic>

class _ThreadWithMessageQueueQT;
class ZThreadMessenger;
class ZThreadMessengerManager;

template <> class ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>;

// Posts callbacks to the message-queue thread on which it was created. Cancelling it drops every
// callback that has not yet run; the messenger manager then frees it. Nobody else deletes a
// messenger. PostWork may be called from any thread; ReturnThreadCallback and CancelWork run on the
// messenger's own thread.
class ZThreadMessenger {
public:
    // Bound to the message-queue object of the calling thread (none when that thread has none).
    ZThreadMessenger();
    explicit ZThreadMessenger(_ThreadWithMessageQueueQT *queue);
    ZThreadMessenger(const ZThreadMessenger &) = delete;
    ZThreadMessenger &operator=(const ZThreadMessenger &) = delete;

    // Has `work` run on the messenger's thread unless the messenger is cancelled by then. Without a
    // message-queue thread the work is dropped.
    void PostWork(ZCallback work);
    // The step that runs on the messenger's thread.
    void ReturnThreadCallback(ZCallback work);
    // Drops everything not yet run and hands the messenger to the manager.
    void CancelWork();

    _ThreadWithMessageQueueQT *GetQueue() const { return mQueue; }
    bool IsCancelled() const { return mCancelled.load(std::memory_order_acquire); }
    // Posted steps that still point at this messenger (queued or running).
    int GetPendingCallbackCount() const { return mPendingCallbacks.load(std::memory_order_acquire); }

private:
    friend class ZThreadMessengerManager;
    friend class ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>;

    ~ZThreadMessenger();

    _ThreadWithMessageQueueQT *mQueue;
    std::atomic<bool> mCancelled{false};
    std::atomic<int> mPendingCallbacks{0};
};

// The posted step of a messenger counts itself, and every copy of itself, on the messenger, so that
// a cancelled messenger stays alive until the last step that could reach it has run or been dropped.
template <>
class ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback> : public ZMemberCallback<ZThreadMessenger> {
public:
    using Handler = void (ZThreadMessenger::*)(ZCallback);

    ZCallback1V(ZThreadMessenger *target, Handler handler, const ZCallback &arg);
    ~ZCallback1V() override;

    void Invoke() override;
    ZCallback1V *Clone() const override;

private:
    ZCallback1V(const ZCallback1V &other);

    Handler mHandler;
    ZCallback mArg;
};
