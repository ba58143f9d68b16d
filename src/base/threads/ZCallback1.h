#pragma once

#include "base/threads/ICallback.h"

// Calls a member function with a reference to the caller's argument. The argument must outlive every
// call of the callable and of its clones.
template <class Host, class Target, class Arg> class ZCallback1 : public ICallback {
public:
    using Handler = void (Target::*)(Arg &);

    ZCallback1(Host *target, Handler handler, Arg &arg)
        : mTarget(target)
        , mHandler(handler)
        , mHandlerKey(ZHandlerKey::From<Host>(handler))
        , mArg(arg) {}

    void Invoke() override {
        if (mTarget)
            (mTarget->*mHandler)(mArg);
    }
    ZCallback1 *Clone() const override { return new ZCallback1(*this); }
    bool Equals(const ICallback &other) const override { return other.MatchesTarget(mTarget, mHandlerKey); }
    bool MatchesTarget(const void *target, const ZHandlerKey &handlerKey) const override {
        return target == mTarget && handlerKey == mHandlerKey;
    }

private:
    ZCallback1(const ZCallback1 &other) = default;

    Host *mTarget;
    Handler mHandler;
    ZHandlerKey mHandlerKey;
    Arg &mArg;
};
