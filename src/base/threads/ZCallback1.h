#pragma once

#include "base/threads/ZMemberCallback.h"

// Calls a member function with a reference to the caller's argument. The argument must outlive every
// call of the callable and of its clones.
template <class Host, class Target, class Arg> class ZCallback1 : public ZMemberCallback<Host> {
public:
    using Handler = void (Target::*)(Arg &);

    ZCallback1(Host *target, Handler handler, Arg &arg)
        : ZMemberCallback<Host>(target, ZHandlerKey::From<Host>(handler))
        , mHandler(handler)
        , mArg(arg) {}

    void Invoke() override { this->CallTarget(mHandler, mArg); }
    ZCallback1 *Clone() const override { return new ZCallback1(*this); }

private:
    ZCallback1(const ZCallback1 &other) = default;

    Handler mHandler;
    Arg &mArg;
};
