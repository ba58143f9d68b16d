/*
 * Keeps an event's delegates in one ordered list, with indexes into it by serial, by subscription
 * and by host. Appending a delegate fills the list and the indexes, and Erase takes a single entry
 * out of them again. The listener's own map of events is kept in step separately: appending enters
 * the event there, and it leaves when the listener's last delegate here is removed, except when
 * the listener itself is dying.
 */
#include "base/events/ZEventBase.h"

#include "base/events/ZDelegateBase.h"
#include "base/events/ZEventHandlerHost.h"

#include <algorithm>

ZEventBase::ZEventBase() = default;

ZEventBase::~ZEventBase() {
    // Listeners must drop their pointers to this event, or their destructors would later call
    // DetachHost on a dead object.
    RemoveAllDelegates();
}

void ZEventBase::RemoveAllDelegates() {
    // Most events die without a subscriber; with no delegate the indexes are empty too.
    if (mDelegates.empty())
        return;
    // Unlink first: a delegate's destructor cannot reach back into a half-cleared list.
    std::list<Entry> delegates;
    delegates.swap(mDelegates);
    mBySerial.clear();
    mBySubscription.clear();
    mByHost.clear();
    for (const Entry &entry : delegates) {
        // A listener with several handlers here is told to forget the event several times;
        // removing an absent key from its map does nothing.
        if (entry.mDelegate->GetHost())
            ForgetEvent(entry.mDelegate->GetHost(), this);
        delete entry.mDelegate;
    }
}

void ZEventBase::DetachHost(ZEventHandlerHost *host) {
    const auto found = mByHost.find(host);
    if (found == mByHost.end())
        return;
    // A copy, because Erase shrinks the vector in mByHost and drops the whole map entry with its
    // last position.
    const std::vector<Position> positions = found->second;
    for (Position position : positions)
        Erase(position);
}

std::size_t ZEventBase::SubscriptionHash::operator()(const ZDelegateBase *delegate) const {
    // Uses the same two fields that IsSameSubscription compares, so equal subscriptions get equal
    // hashes.
    return std::hash<const void *>()(delegate->GetHost()) ^ (delegate->GetHandlerKey().Hash() * 31u);
}

bool ZEventBase::SameSubscription::operator()(const ZDelegateBase *a, const ZDelegateBase *b) const {
    return a->IsSameSubscription(*b);
}

bool ZEventBase::ContainsDelegate(const ZDelegateBase &delegate) const {
    return mBySubscription.find(&delegate) != mBySubscription.end();
}

void ZEventBase::AppendDelegate(ZDelegateBase *clone) {
    if (clone->GetHost()) {
        RememberEvent(clone->GetHost(), this);
    }
    const quint64 serial = mNextSerial++;
    const Position position = mDelegates.insert(mDelegates.end(), {clone, serial});
    if (clone->GetHost())
        mByHost[clone->GetHost()].push_back(position);
    mBySerial.emplace(serial, position);
    // The clone itself is the key, so it has to stay alive until this entry is gone.
    mBySubscription.emplace(clone, position);
}

void ZEventBase::RemoveDelegateBase(const ZDelegateBase &delegate) {
    const auto found = mBySubscription.find(&delegate);
    if (found == mBySubscription.end())
        return;
    // Read before Erase, which deletes the delegate that holds it.
    ZEventHandlerHost *host = found->second->mDelegate->GetHost();
    Erase(found->second);
    // Another handler of the same listener may still be subscribed; its map must then keep the
    // event.
    if (host && mByHost.find(host) == mByHost.end())
        ForgetEvent(host, this);
}

// Unlinks and deletes one delegate; the host's map is the caller's to update.
void ZEventBase::Erase(Position position) {
    ZDelegateBase *removed = position->mDelegate;
    if (ZEventHandlerHost *host = removed->GetHost()) {
        auto found = mByHost.find(host);
        if (found != mByHost.end()) {
            std::vector<Position> &positions = found->second;
            positions.erase(std::find(positions.begin(), positions.end(), position));
            if (positions.empty())
                mByHost.erase(found);
        }
    }
    // Must come before the delete: the lookup hashes and compares through this pointer.
    mBySubscription.erase(removed);
    mBySerial.erase(position->mSerial);
    mDelegates.erase(position);
    delete removed;
}

ZDelegateBase *ZEventBase::FindLive(quint64 serial) const {
    const auto found = mBySerial.find(serial);
    return found == mBySerial.end() ? nullptr : found->second->mDelegate;
}

void ZEventBase::ForgetEvent(ZEventHandlerHost *host, ZEventBase *event) {
    host->mEventMap.remove(event);
}

void ZEventBase::RememberEvent(ZEventHandlerHost *host, ZEventBase *event) {
    host->mEventMap.insert(event, event);
}
