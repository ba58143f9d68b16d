#pragma once

#include "base/events/ZLifetimeGuard.h"

#include <QtGlobal>

#include <list>
#include <unordered_map>
#include <vector>

class ZDelegateBase;
class ZEventHandlerHost;

// The delegate list of an event, in order of subscription, and the operations that do not depend
// on the argument types. The event owns its delegates (clones of what was subscribed).
// Nothing is locked: an event, its listeners and its raises belong to one thread at a time.
class ZEventBase {
public:
    ZEventBase(const ZEventBase &) = delete;
    ZEventBase &operator=(const ZEventBase &) = delete;

    // Drops every subscriber; the event stays usable.
    void RemoveAllDelegates();
    // A dying listener leaves the event; its own map is left alone.
    virtual void DetachHost(ZEventHandlerHost *host);

    int GetDelegateCount() const { return static_cast<int>(mDelegates.size()); }

protected:
    ZEventBase();
    ~ZEventBase();

    bool ContainsDelegate(const ZDelegateBase &delegate) const;
    // Takes over the clone of a delegate that is not yet subscribed.
    void AppendDelegate(ZDelegateBase *clone);
    void RemoveDelegateBase(const ZDelegateBase &delegate);

    // Calls `call` with every delegate subscribed when the raise began and still subscribed when its
    // turn comes. Delegates added meanwhile wait for the next raise. The event may be destroyed by a
    // handler; the raise then ends without touching it.
    template <class Call> void RaiseEach(Call &&call) {
        if (mDelegates.empty())
            return;
        std::vector<quint64> snapshot;
        snapshot.reserve(mDelegates.size());
        for (const Entry &entry : mDelegates)
            snapshot.push_back(entry.mSerial);
        ZLifetimeGuard::Scope scope(mLifetime);
        for (quint64 serial : snapshot) {
            ZDelegateBase *delegate = FindLive(serial);
            if (!delegate)
                continue; // removed since the raise began
            call(delegate);
            if (scope.IsObjectDestroyed())
                return;
        }
    }

private:
    // A serial number per subscription tells a delegate removed during a raise from a new one that
    // happens to reuse its address.
    struct Entry {
        ZDelegateBase *mDelegate;
        quint64 mSerial;
    };

    using Position = std::list<Entry>::iterator;
    struct SubscriptionHash {
        std::size_t operator()(const ZDelegateBase *delegate) const;
    };
    struct SameSubscription {
        bool operator()(const ZDelegateBase *a, const ZDelegateBase *b) const;
    };

    ZDelegateBase *FindLive(quint64 serial) const;
    void Erase(Position position);
    static void ForgetEvent(ZEventHandlerHost *host, ZEventBase *event);
    static void RememberEvent(ZEventHandlerHost *host, ZEventBase *event);

    std::list<Entry> mDelegates;
    // Indexes over mDelegates, so that subscribing, unsubscribing and raising stay linear in the
    // number of subscribers however many there are (a document may hold many thousand listeners).
    std::unordered_map<quint64, Position> mBySerial;
    std::unordered_map<const ZDelegateBase *, Position, SubscriptionHash, SameSubscription> mBySubscription;
    std::unordered_map<ZEventHandlerHost *, std::vector<Position>> mByHost;
    quint64 mNextSerial = 0;
    ZLifetimeGuard mLifetime;
};
