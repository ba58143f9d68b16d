/*
 * Pairs a target pointer with a handler; clones share the target, which this code does not delete,
 * and a null target makes Invoke do nothing.
 */
#pragma once

#include "base/threads/ZMemberCallback.h"

// Calls a member function without arguments on a target object.
template <class Host, class Target> class ZCallback0 : public ZMemberCallback<Host> {
public:
    using Handler = void (Target::*)();

    ZCallback0(Host *target, Handler handler)
        : ZMemberCallback<Host>(target, ZHandlerKey::From<Host>(handler))
        , mHandler(handler) {}

    void Invoke() override { this->CallTarget(mHandler); }
    ZCallback0 *Clone() const override { return new ZCallback0(*this); }

private:
    ZCallback0(const ZCallback0 &other) = default;

    Handler mHandler;
};
