/*
 * Collects cancelled messengers and deletes them on a repeating timer rather than at cancellation,
 * since queued steps may still point at them. The single instance is built on first use, and its
 * constructor starts the timer. Each tick walks the list under the mutex that adders also take;
 * entries with pending steps stay for a later tick.
 */
#include "base/threads/ZThreadMessengerManager.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ZThreadMessenger.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

std::atomic<ZThreadMessengerManager *> ZThreadMessengerManager::sInstance{nullptr};
std::mutex ZThreadMessengerManager::sInstanceMutex;

using CleanupDelegate =
    ZTwoArgDelegate<ZThreadMessengerManager, ZThreadMessengerManager, ZTimer &, ZTimerElapsedEventArgs &>;

ZThreadMessengerManager *ZThreadMessengerManager::GetInstance() {
    ZThreadMessengerManager *instance = sInstance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::scoped_lock lock(sInstanceMutex);
    // Another thread may have created the instance while this one waited. Relaxed is enough
    // because the mutex orders this read after that store.
    instance = sInstance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new ZThreadMessengerManager();
        // Pairs with the acquire load above, so a thread that skips the mutex still sees a fully
        // constructed manager.
        sInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

ZThreadMessengerManager::ZThreadMessengerManager()
    : mCleanupTimer(TimerRepeat::Repeat) {
    InitializeCleanupTimer();
}

ZThreadMessengerManager::~ZThreadMessengerManager() {
    mCleanupTimer.Elapsed.RemoveDelegate(
        CleanupDelegate(this, &ZThreadMessengerManager::OnCleanupTimerElapsed));
    std::scoped_lock lock(mMutex);
    for (ZThreadMessenger *messenger : std::as_const(mCleanupList))
        delete messenger;
    mCleanupList.clear();
}

void ZThreadMessengerManager::InitializeCleanupTimer() {
    std::scoped_lock lock(mMutex);
    mCleanupTimer.Stop();
    mCleanupTimer.Elapsed.AddDelegate(CleanupDelegate(this, &ZThreadMessengerManager::OnCleanupTimerElapsed));
    mCleanupTimer.SetInterval(sCleanupIntervalMs);
    mCleanupTimer.Start();
}

void ZThreadMessengerManager::AddThisToCleanupList(ZThreadMessenger *messenger) {
    if (!messenger)
        return;
    std::scoped_lock lock(mMutex);
    // A second entry would lead to a second delete of the same messenger.
    if (!mCleanupList.contains(messenger))
        mCleanupList.append(messenger);
}

void ZThreadMessengerManager::OnCleanupTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    std::scoped_lock lock(mMutex);
    // Backwards, so a removal shifts only entries already visited: of three, removing index 1
    // moves the old index 2 down, and the loop goes on to 0.
    for (int i = mCleanupList.size() - 1; i >= 0; --i) {
        ZThreadMessenger *messenger = mCleanupList.at(i);
        // A step still queued or running would read the messenger: keep it until the next tick.
        if (messenger->IsCancelled() && messenger->GetPendingCallbackCount() == 0) {
            mCleanupList.removeAt(i);
            delete messenger;
        }
    }
}

int ZThreadMessengerManager::GetCleanupListSize() const {
    std::scoped_lock lock(mMutex);
    return mCleanupList.size();
}
