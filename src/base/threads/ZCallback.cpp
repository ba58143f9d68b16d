/*
 * Guards the held callable with a mutex while it is copied, invoked, tested or deleted;
 * constructors write the pointer unlocked, since no other thread can see the new object yet.
 */
#include "base/threads/ZCallback.h"

#include "base/threads/ICallback.h"
#include "base/threads/ZThreadMessenger.h"

ZCallback::ZCallback()
    : mCallable(nullptr) {}

ZCallback::ZCallback(ICallback *callable)
    : mCallable(callable) {}

// Not empty even for an empty `work`: the step then runs and invokes nothing.
ZCallback::ZCallback(ZThreadMessenger *messenger, const ZCallback &work)
    : mCallable(new ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback>(
          messenger, &ZThreadMessenger::ReturnThreadCallback, work)) {}

ZCallback::ZCallback(const ZCallback &other)
    : mCallable(nullptr) {
    std::scoped_lock lock(other.mMutex);
    if (other.mCallable)
        mCallable = other.mCallable->Clone();
}

ZCallback::~ZCallback() {
    std::scoped_lock lock(mMutex);
    delete mCallable;
}

void ZCallback::Invoke() {
    std::scoped_lock lock(mMutex);
    if (mCallable)
        mCallable->Invoke();
}

bool ZCallback::IsEmpty() const {
    std::scoped_lock lock(mMutex);
    return mCallable == nullptr;
}
