#pragma once

// Tells a member function that calls out to foreign code (event handlers, callbacks) whether its
// object was destroyed during the call, so that it returns without touching the dead object.
// The object holds a guard as a member; each call that calls out opens a Scope on its stack.
// Scopes nest (re-entrant calls); guard and scopes belong to one thread.
class ZLifetimeGuard {
public:
    class Scope {
    public:
        explicit Scope(ZLifetimeGuard &guard)
            : mGuard(&guard)
            , mOuter(guard.mInnermost) {
            guard.mInnermost = this;
        }
        ~Scope() {
            if (mGuard)
                mGuard->mInnermost = mOuter;
        }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        // True once the guarded object has been destroyed; then nothing of it may be touched.
        bool IsObjectDestroyed() const { return mGuard == nullptr; }

    private:
        friend class ZLifetimeGuard;
        ZLifetimeGuard *mGuard;
        Scope *mOuter;
    };

    ZLifetimeGuard() = default;
    ~ZLifetimeGuard() {
        for (Scope *scope = mInnermost; scope; scope = scope->mOuter)
            scope->mGuard = nullptr;
    }
    ZLifetimeGuard(const ZLifetimeGuard &) = delete;
    ZLifetimeGuard &operator=(const ZLifetimeGuard &) = delete;

    // True while one of the object's calls out is still on the stack.
    bool HasOpenScopes() const { return mInnermost != nullptr; }

private:
    Scope *mInnermost = nullptr;
};
