#pragma once

#include "base/threads/ZMemberCallback.h"

// Calls a member function with a copy of an argument stored in the callable, so that the argument
// travels with the call to another thread.
template <class Host, class Target, class Arg> class ZCallback1V : public ZMemberCallback<Host> {
public:
    using Handler = void (Target::*)(Arg);

    ZCallback1V(Host *target, Handler handler, const Arg &arg)
        : ZMemberCallback<Host>(target, ZHandlerKey::From<Host>(handler))
        , mHandler(handler)
        , mArg(arg) {}

    void Invoke() override {
        this->CallTarget(mHandler, mArg); // the handler takes its own copy
    }
    ZCallback1V *Clone() const override { return new ZCallback1V(*this); }

private:
    ZCallback1V(const ZCallback1V &other) = default;

    Handler mHandler;
    Arg mArg;
};
