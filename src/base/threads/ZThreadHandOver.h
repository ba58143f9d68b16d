#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QEvent;
class QObject;
class QThread;

// Hands work from any thread to the thread that opened it: run at once when called there, queued
// for that thread's event loop otherwise. Close drops whatever was queued and has not run yet, so
// nothing handed over arrives after Close returns. Open and Close on the owning thread; Run from
// any thread. The work runs outside the lock.
class ZThreadHandOver {
public:
    ZThreadHandOver();
    ~ZThreadHandOver();
    ZThreadHandOver(const ZThreadHandOver &) = delete;
    ZThreadHandOver &operator=(const ZThreadHandOver &) = delete;

    // Binds to the calling thread; an open hand-over is closed first.
    void Open();
    void Close();
    bool IsOpen() const;

    // Without an open hand-over the work is dropped.
    void Run(std::function<void()> work);

private:
    friend class ZThreadHandOverContext;
    // On the owning thread, for each wake-up: runs the oldest queued work, if any is left. False
    // for any other event.
    bool RunNext(QEvent *event);

    // Guards everything below against Run from other threads. The work waits here, not in the
    // posted event, so that the hand-over is ordered by a lock our own code takes on both sides.
    mutable std::mutex mMutex;
    std::unique_ptr<QObject> mContext; // lives on the owning thread; its wake-ups die with it
    QThread *mThread = nullptr;
    std::deque<std::function<void()>> mQueue;
};
