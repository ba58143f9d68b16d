/*
 * Wraps work in a counted step, queues it for the bound thread, and runs it there unless the
 * messenger was cancelled meanwhile. A step adds one to the pending count when built or copied and
 * takes one off when destroyed, whether or not it ran. That count tells the manager when a
 * cancelled messenger can be deleted.
 */
#include "base/threads/ZThreadMessenger.h"

#include "base/threads/ZThreadMessengerManager.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

ZThreadMessenger::ZThreadMessenger()
    : mQueue(_ThreadWithMessageQueueQT::GetCurrentThread()) {}

ZThreadMessenger::ZThreadMessenger(_ThreadWithMessageQueueQT *queue)
    : mQueue(queue) {}

ZThreadMessenger::~ZThreadMessenger() = default;

void ZThreadMessenger::PostWork(ZCallback work) {
    if (!mQueue)
        return;
    // From zero, the count is 1 for `step`, 2 once the queue has cloned it, and 1 again on return.
    ZCallback step(this, work);
    mQueue->PostWork(step);
}

void ZThreadMessenger::ReturnThreadCallback(ZCallback work) {
    if (!IsCancelled())
        work.Invoke();
}

void ZThreadMessenger::CancelWork() {
    // Set before the hand-over: the manager frees only flagged messengers, and after the next call
    // its timer may delete this one.
    mCancelled.store(true, std::memory_order_release);
    ZThreadMessengerManager::GetInstance()->AddThisToCleanupList(this);
}

ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>::ZCallback1V(ZThreadMessenger *target,
                                                                        Handler handler, const ZCallback &arg)
    : ZMemberCallback<ZThreadMessenger>(target, ZHandlerKey::From<ZThreadMessenger>(handler))
    , mHandler(handler)
    , mArg(arg) {
    if (ZThreadMessenger *messenger = GetTarget())
        messenger->mPendingCallbacks.fetch_add(1, std::memory_order_relaxed);
}

// A defaulted copy would go uncounted, yet its destructor would still subtract one.
ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>::ZCallback1V(const ZCallback1V &other)
    : ZMemberCallback<ZThreadMessenger>(other)
    , mHandler(other.mHandler)
    , mArg(other.mArg) {
    if (ZThreadMessenger *messenger = GetTarget())
        messenger->mPendingCallbacks.fetch_add(1, std::memory_order_relaxed);
}

ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>::~ZCallback1V() {
    // The last touch of the messenger: after this the manager may free it.
    if (ZThreadMessenger *messenger = GetTarget())
        messenger->mPendingCallbacks.fetch_sub(1, std::memory_order_acq_rel);
}

void ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>::Invoke() {
    CallTarget(mHandler, mArg);
}

ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback> *
ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>::Clone() const {
    return new ZCallback1V(*this);
}
