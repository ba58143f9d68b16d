#pragma once

#include "base/events/ZHandlerKey.h"

// A bound call without arguments: a target object and one of its member functions (and, in some
// kinds, a stored argument). Callables travel between threads inside a ZCallback.
class ICallback {
public:
    virtual ~ICallback();

    virtual void Invoke() = 0;
    // A heap copy of the same dynamic type, owned by the caller.
    virtual ICallback *Clone() const = 0;
    // Same target object and same handler member function; stored arguments are not compared.
    virtual bool Equals(const ICallback &other) const = 0;
    virtual bool MatchesTarget(const void *target, const ZHandlerKey &handlerKey) const = 0;

protected:
    ICallback() = default;
    ICallback(const ICallback &) = default;
    ICallback &operator=(const ICallback &) = delete;
};
