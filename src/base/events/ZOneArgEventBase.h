#pragma once

#include "base/events/ZEventBase.h"
#include "base/events/ZOneArgDelegateBase.h"

// An event that carries one value of any type (a reference, a pointer, bool, int, a QList by value).
template <class S> class ZOneArgEventBase : public ZEventBase {
public:
    ZOneArgEventBase() = default;
    virtual ~ZOneArgEventBase() = default;

    // Subscribes a clone of `delegate`; the same listener and handler a second time changes nothing.
    void AddDelegate(const ZOneArgDelegateBase<S> &delegate) {
        if (!ContainsDelegate(delegate))
            AppendDelegate(delegate.Clone());
    }
    // Unsubscribes the delegate of the same listener and handler, if there is one.
    void RemoveDelegate(const ZOneArgDelegateBase<S> &delegate) { RemoveDelegateBase(delegate); }

    // Calls the subscribers on this thread, in order of subscription, before returning.
    void Raise(S value) {
        RaiseEach([&value](ZDelegateBase *delegate) {
            static_cast<ZOneArgDelegateBase<S> *>(delegate)->Invoke(value);
        });
    }
};
