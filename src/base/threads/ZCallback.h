#pragma once

#include <mutex>

class ICallback;
class ZThreadMessenger;

// A copyable holder of one callable; copies clone the callable. The callable runs and is deleted
// under the holder's mutex, so a holder may be invoked on one thread while another destroys it.
// The mutex is not recursive: a callable must not invoke or destroy the ZCallback that holds it.
class ZCallback {
public:
    // An empty callback: Invoke does nothing.
    ZCallback();
    // Takes over `callable` (may be null).
    explicit ZCallback(ICallback *callable);
    // The step that runs `work` on the messenger's thread: a call of messenger->ReturnThreadCallback
    // with a copy of `work`.
    ZCallback(ZThreadMessenger *messenger, const ZCallback &work);
    ZCallback(const ZCallback &other);
    ZCallback &operator=(const ZCallback &) = delete;
    ~ZCallback();

    void Invoke();
    bool IsEmpty() const;

private:
    mutable std::mutex mMutex;
    ICallback *mCallable; // owned
};
