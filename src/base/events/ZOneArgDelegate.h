#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZOneArgDelegateBase.h"

// Names a listener of class Host and its handler, a member function of Host or of one of its bases
// (Target), for a one-argument event. Built on the stack and handed to AddDelegate, which keeps a clone.
template <class Host, class Target, class S> class ZOneArgDelegate : public ZOneArgDelegateBase<S> {
public:
    using Handler = void (Target::*)(S);

    ZOneArgDelegate(Host *host, Handler handler)
        : ZOneArgDelegateBase<S>(host, ZHandlerKey::From<Host>(handler))
        , mHandler(handler) {}
    ZOneArgDelegate(const ZOneArgDelegate &other) = default;
    ~ZOneArgDelegate() override = default;

    ZOneArgDelegate *Clone() const override { return new ZOneArgDelegate(*this); }

    void Invoke(S value) override {
        // A delegate without a listener has nobody to call.
        if (ZEventHandlerHost *host = this->GetHost())
            (static_cast<Host *>(host)->*mHandler)(value);
    }

private:
    Handler mHandler;
};
