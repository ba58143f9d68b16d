#pragma once

#include "base/threads/ICallback.h"

// Calls a member function with a copy of an argument stored in the callable, so that the argument
// travels with the call to another thread.
template <class Host, class Target, class Arg> class ZCallback1V : public ICallback {
public:
    using Handler = void (Target::*)(Arg);

    ZCallback1V(Host *target, Handler handler, const Arg &arg)
        : mTarget(target)
        , mHandler(handler)
        , mHandlerKey(ZHandlerKey::From<Host>(handler))
        , mArg(arg) {}

    void Invoke() override {
        if (mTarget)
            (mTarget->*mHandler)(mArg); // the handler takes its own copy
    }
    ZCallback1V *Clone() const override { return new ZCallback1V(*this); }
    bool Equals(const ICallback &other) const override { return other.MatchesTarget(mTarget, mHandlerKey); }
    bool MatchesTarget(const void *target, const ZHandlerKey &handlerKey) const override {
        return target == mTarget && handlerKey == mHandlerKey;
    }

private:
    ZCallback1V(const ZCallback1V &other) = default;

    Host *mTarget;
    Handler mHandler;
    ZHandlerKey mHandlerKey;
    Arg mArg;
};
