#include "base/threads/ZReadWriteLock.h"

#include <QtGlobal>

#include <vector>

namespace {

// A read lock this thread holds and how often it took it.
struct HeldRead {
    const ZReadWriteLock *lock;
    int depth;
};

// The read locks this thread holds, oldest first. A thread seldom holds more than a few at once
// (a bundle input's and its data set's), so the first ones live in plain thread storage and only
// deeper nesting reaches the vector.
constexpr int InlineHeld = 8;
thread_local HeldRead tHeld[InlineHeld];
thread_local int tHeldCount = 0;
thread_local std::vector<HeldRead> tMoreHeld;

HeldRead &HeldAt(int i) {
    return i < InlineHeld ? tHeld[i] : tMoreHeld[std::size_t(i - InlineHeld)];
}

// The slot of this thread's read of lock, or -1. Locks are mostly released in the reverse order
// of taking them, so the search starts at the newest.
int FindHeld(const ZReadWriteLock *lock) {
    for (int i = tHeldCount; i-- > 0;)
        if (HeldAt(i).lock == lock)
            return i;
    return -1;
}

void PushHeld(const ZReadWriteLock *lock) {
    if (tHeldCount < InlineHeld)
        tHeld[tHeldCount] = {lock, 1};
    else
        tMoreHeld.push_back({lock, 1});
    ++tHeldCount;
}

void RemoveHeld(int i) {
    for (; i + 1 < tHeldCount; ++i)
        HeldAt(i) = HeldAt(i + 1);
    --tHeldCount;
    if (tHeldCount >= InlineHeld)
        tMoreHeld.pop_back();
}

} // namespace

ZReadWriteLock::~ZReadWriteLock() {
    Q_ASSERT(mState.load(std::memory_order_relaxed) == 0 && mWriteDepth == 0);
}

void ZReadWriteLock::LockForRead() {
    const int held = FindHeld(this);
    if (held >= 0) {
        // Never wait behind a writer while already reading: the writer waits for this thread.
        ++HeldAt(held).depth;
        return;
    }
    unsigned state = mState.load(std::memory_order_relaxed);
    while (!(state & WriterBit)) {
        if (mState.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            PushHeld(this);
            return;
        }
    }
    LockForReadWaiting();
}

// A writer holds the lock or waits for it: this thread may be that writer, or waits its turn.
void ZReadWriteLock::LockForReadWaiting() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    // A writer that reads its own data counts as a further write lock.
    if (mWriter == self) {
        ++mWriteDepth;
        return;
    }
    mChanged.wait(lock, [this] { return mWriteDepth == 0 && mWaitingWriters == 0; });
    // No writer can set its bit meanwhile: that takes the mutex.
    mState.fetch_add(1, std::memory_order_acquire);
    PushHeld(this);
}

void ZReadWriteLock::LockForWrite() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    if (mWriter == self) {
        ++mWriteDepth;
        return;
    }
    Q_ASSERT_X(FindHeld(this) < 0, "ZReadWriteLock::LockForWrite", "a reader cannot become a writer");
    ++mWaitingWriters;
    // From here no reader enters without the mutex; those inside leave, the last one wakes us.
    mState.fetch_or(WriterBit, std::memory_order_relaxed);
    mChanged.wait(lock, [this] {
        return mWriteDepth == 0 && (mState.load(std::memory_order_acquire) & ~WriterBit) == 0;
    });
    --mWaitingWriters;
    mWriter = self;
    mWriteDepth = 1;
}

void ZReadWriteLock::Unlock() {
    const int held = FindHeld(this);
    if (held < 0) {
        UnlockWrite();
        return;
    }
    if (--HeldAt(held).depth > 0)
        return;
    RemoveHeld(held);
    const unsigned before = mState.fetch_sub(1, std::memory_order_release);
    if (before == (WriterBit | 1)) {
        // The last reader out while a writer waits. Taking the mutex first orders this wake-up
        // after the writer's look at the count, so it cannot be missed.
        { std::scoped_lock lock(mMutex); }
        mChanged.notify_all();
    }
}

void ZReadWriteLock::UnlockWrite() {
    const std::thread::id self = std::this_thread::get_id();
    bool released = false;
    {
        std::scoped_lock lock(mMutex);
        Q_ASSERT_X(mWriter == self, "ZReadWriteLock::Unlock", "the lock is not held by this thread");
        if (mWriter == self && --mWriteDepth == 0) {
            mWriter = std::thread::id();
            // Readers may enter without the mutex again unless another writer is next.
            if (mWaitingWriters == 0)
                mState.fetch_and(~WriterBit, std::memory_order_release);
            released = true;
        }
    }
    if (released)
        mChanged.notify_all();
}

bool ZReadWriteLock::IsWriteLockedByThisThread() const {
    std::scoped_lock lock(mMutex);
    return mWriter == std::this_thread::get_id();
}
