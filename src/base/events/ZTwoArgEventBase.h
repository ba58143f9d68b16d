#pragma once

#include "base/events/ZEventBase.h"
#include "base/events/ZTwoArgDelegateBase.h"

// An event that carries its sender (as a rule a reference to the announcing object or its
// interface) and an argument object derived from ZEventArgs, passed by reference.
template <class S, class A> class ZTwoArgEventBase : public ZEventBase {
public:
    ZTwoArgEventBase() = default;
    virtual ~ZTwoArgEventBase() = default;

    // Subscribes a clone of `delegate`; the same listener and handler a second time changes nothing.
    void AddDelegate(const ZTwoArgDelegateBase<S, A> &delegate) {
        if (!ContainsDelegate(delegate))
            AppendDelegate(delegate.Clone());
    }
    // Unsubscribes the delegate of the same listener and handler, if there is one.
    void RemoveDelegate(const ZTwoArgDelegateBase<S, A> &delegate) { RemoveDelegateBase(delegate); }

    // Calls the subscribers on this thread, in order of subscription, before returning.
    void Raise(S sender, A args) {
        RaiseEach([&sender, &args](ZDelegateBase *delegate) {
            static_cast<ZTwoArgDelegateBase<S, A> *>(delegate)->Invoke(sender, args);
        });
    }
};
