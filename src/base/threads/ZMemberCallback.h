#pragma once

#include "base/threads/ICallback.h"

// The part of a callable bound to a member function that comparisons look at: the target object and
// the handler's key. Two callables with the same target and handler are equal whatever arguments
// they carry. Base of the ZCallback kinds; the kinds add the handler and its argument.
template <class Host> class ZMemberCallback : public ICallback {
public:
    bool Equals(const ICallback &other) const override { return other.MatchesTarget(mTarget, mHandlerKey); }
    bool MatchesTarget(const void *target, const ZHandlerKey &handlerKey) const override {
        return target == mTarget && handlerKey == mHandlerKey;
    }

protected:
    ZMemberCallback(Host *target, const ZHandlerKey &handlerKey)
        : mTarget(target)
        , mHandlerKey(handlerKey) {}
    ZMemberCallback(const ZMemberCallback &other) = default;

    Host *GetTarget() const { return mTarget; }
    // Calls handler on the target with args, when there is a target.
    template <class Handler, class... Args> void CallTarget(Handler handler, Args &...args) {
        // Through a local: GCC's vptr sanitizer miscompiles ->* applied to an inherited member.
        if (Host *target = mTarget)
            (target->*handler)(args...);
    }

private:
    Host *mTarget;
    ZHandlerKey mHandlerKey;
};
