#pragma once

#include "base/threads/ICallback.h"

// Calls a member function without arguments on a target object.
template <class Host, class Target> class ZCallback0 : public ICallback {
public:
    using Handler = void (Target::*)();

    ZCallback0(Host *target, Handler handler)
        : mTarget(target)
        , mHandler(handler)
        , mHandlerKey(ZHandlerKey::From<Host>(handler)) {}

    void Invoke() override {
        if (mTarget)
            (mTarget->*mHandler)();
    }
    ZCallback0 *Clone() const override { return new ZCallback0(*this); }
    bool Equals(const ICallback &other) const override { return other.MatchesTarget(mTarget, mHandlerKey); }
    bool MatchesTarget(const void *target, const ZHandlerKey &handlerKey) const override {
        return target == mTarget && handlerKey == mHandlerKey;
    }

private:
    ZCallback0(const ZCallback0 &other) = default;

    Host *mTarget;
    Handler mHandler;
    ZHandlerKey mHandlerKey;
};
