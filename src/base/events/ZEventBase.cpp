#include "base/events/ZEventBase.h"

#include "base/events/ZDelegateBase.h"
#include "base/events/ZEventHandlerHost.h"

ZEventBase::ZEventBase() = default;

ZEventBase::~ZEventBase() {
    RemoveAllDelegates();
}

void ZEventBase::RemoveAllDelegates() {
    // Unlink first: a delegate's destructor cannot reach back into a half-cleared list.
    std::list<Entry> delegates;
    delegates.swap(mDelegates);
    for (const Entry &entry : delegates) {
        if (entry.mDelegate->GetHost())
            ForgetEvent(entry.mDelegate->GetHost(), this);
        delete entry.mDelegate;
    }
}

void ZEventBase::DetachHost(ZEventHandlerHost *host) {
    for (auto it = mDelegates.begin(); it != mDelegates.end();) {
        if (it->mDelegate->GetHost() == host) {
            delete it->mDelegate;
            it = mDelegates.erase(it);
        } else {
            ++it;
        }
    }
}

bool ZEventBase::ContainsDelegate(const ZDelegateBase &delegate) const {
    for (const Entry &entry : mDelegates) {
        if (entry.mDelegate->IsSameSubscription(delegate))
            return true;
    }
    return false;
}

void ZEventBase::AppendDelegate(ZDelegateBase *clone) {
    if (clone->GetHost())
        RememberEvent(clone->GetHost(), this);
    mDelegates.push_back({clone, mNextSerial++});
}

void ZEventBase::RemoveDelegateBase(const ZDelegateBase &delegate) {
    auto found = mDelegates.begin();
    while (found != mDelegates.end() && !found->mDelegate->IsSameSubscription(delegate))
        ++found;
    if (found == mDelegates.end())
        return;

    ZEventHandlerHost *host = found->mDelegate->GetHost();
    if (host) {
        bool hostKeepsAnother = false;
        for (auto it = mDelegates.cbegin(); it != mDelegates.cend() && !hostKeepsAnother; ++it)
            hostKeepsAnother = it != found && it->mDelegate->GetHost() == host;
        if (!hostKeepsAnother)
            ForgetEvent(host, this);
    }
    ZDelegateBase *removed = found->mDelegate;
    mDelegates.erase(found);
    delete removed;
}

ZDelegateBase *ZEventBase::FindLive(quint64 serial) const {
    for (const Entry &entry : mDelegates) {
        if (entry.mSerial == serial)
            return entry.mDelegate;
    }
    return nullptr;
}

void ZEventBase::ForgetEvent(ZEventHandlerHost *host, ZEventBase *event) {
    host->mEventMap.remove(event);
}

void ZEventBase::RememberEvent(ZEventHandlerHost *host, ZEventBase *event) {
    host->mEventMap.insert(event, event);
}
