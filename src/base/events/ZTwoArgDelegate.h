#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegateBase.h"

// Names a listener of class Host and its handler, a member function of Host or of one of its bases
// (Target), for a two-argument event. Built on the stack and handed to AddDelegate, which keeps a clone.
template <class Host, class Target, class S, class A>
class ZTwoArgDelegate : public ZTwoArgDelegateBase<S, A> {
public:
    using Handler = void (Target::*)(S, A);

    ZTwoArgDelegate(Host *host, Handler handler)
        : ZTwoArgDelegateBase<S, A>(host, ZHandlerKey::From<Host>(handler))
        , mHandler(handler) {}
    ZTwoArgDelegate(const ZTwoArgDelegate &other) = default;
    ~ZTwoArgDelegate() override = default;

    ZTwoArgDelegate *Clone() const override { return new ZTwoArgDelegate(*this); }

    void Invoke(S sender, A args) override {
        // A delegate without a listener has nobody to call.
        if (ZEventHandlerHost *host = this->GetHost())
            (static_cast<Host *>(host)->*mHandler)(sender, args);
    }

private:
    Handler mHandler;
};
