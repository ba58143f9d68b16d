#pragma once

#include "base/events/ZDelegateBase.h"

// A delegate of a one-argument event ZEvent<S, ZNullTypelist>.
template <class S> class ZOneArgDelegateBase : public ZDelegateBase {
public:
    ZOneArgDelegateBase(ZEventHandlerHost *host, const ZHandlerKey &handlerKey)
        : ZDelegateBase(host, handlerKey, sDefaultName) {}
    ~ZOneArgDelegateBase() override = default;

    // A heap copy of the same dynamic type, owned by the caller.
    virtual ZOneArgDelegateBase *Clone() const = 0;
    virtual void Invoke(S value) = 0;

protected:
    ZOneArgDelegateBase(const ZOneArgDelegateBase &other) = default;
};
