#pragma once

#include "base/events/ZDelegateBase.h"

// A delegate of a two-argument event ZEvent<S, A>: sender and argument object.
template <class S, class A> class ZTwoArgDelegateBase : public ZDelegateBase {
public:
    ZTwoArgDelegateBase(ZEventHandlerHost *host, const ZHandlerKey &handlerKey)
        : ZDelegateBase(host, handlerKey, sDefaultName) {}
    ~ZTwoArgDelegateBase() override = default;

    // A heap copy of the same dynamic type, owned by the caller.
    virtual ZTwoArgDelegateBase *Clone() const = 0;
    virtual void Invoke(S sender, A args) = 0;

protected:
    ZTwoArgDelegateBase(const ZTwoArgDelegateBase &other) = default;
};
