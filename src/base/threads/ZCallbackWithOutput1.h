#pragma once

#include "base/threads/ICallbackWithOutput.h"

// Calls a member function of a target object with the argument given at call time.
template <class Host, class Target, class Args>
class ZCallbackWithOutput1 : public ICallbackWithOutput<Args> {
public:
    using Handler = void (Target::*)(Args);

    ZCallbackWithOutput1(Host *target, Handler handler)
        : mTarget(target)
        , mHandler(handler) {}

    void Invoke(Args args) override {
        if (mTarget)
            (mTarget->*mHandler)(args);
    }
    ZCallbackWithOutput1 *Clone() const override { return new ZCallbackWithOutput1(*this); }

private:
    ZCallbackWithOutput1(const ZCallbackWithOutput1 &other) = default;

    Host *mTarget;
    Handler mHandler;
};
