#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "base/timers/ZTimer.h"

#include <QList>

#include <atomic>
#include <mutex>

class ZThreadMessenger;
class ZTimerElapsedEventArgs;

// Frees cancelled messengers on a 1000 ms timer, each once no posted step can reach it any more.
// Created on the first cancellation of the process and never destroyed; its timer belongs to the
// thread that creates it, whose event loop must run (the GUI thread). AddThisToCleanupList may be
// called from any thread.
class ZThreadMessengerManager : public ZEventHandlerHost {
public:
    static ZThreadMessengerManager *GetInstance();

    // Takes over a cancelled messenger; a messenger already in the list is not added twice.
    void AddThisToCleanupList(ZThreadMessenger *messenger);
    void InitializeCleanupTimer();
    void OnCleanupTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    int GetCleanupListSize() const;

    static constexpr int sCleanupIntervalMs = 1000;

private:
    ZThreadMessengerManager();
    ~ZThreadMessengerManager() override;

    mutable std::mutex mMutex;
    ZTimer mCleanupTimer;
    QList<ZThreadMessenger *> mCleanupList; // owned, every entry cancelled

    static std::atomic<ZThreadMessengerManager *> sInstance;
    static std::mutex sInstanceMutex;
};
