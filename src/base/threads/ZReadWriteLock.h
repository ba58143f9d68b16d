#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A recursive read-write lock: many readers or one writer. A thread that holds the lock may take
// it again in either mode, except that a reader cannot become a writer (that waits for itself, as
// with any read-write lock). Waiting writers hold back new readers, so that a writer is not starved
// by a stream of overlapping reads; a thread that already reads is let in again at once.
//
// Built on std::atomic, std::mutex and std::condition_variable rather than QReadWriteLock so that
// the ThreadSanitizer sees every hand-over between the threads that share a data set.
//
// Reading is the common case and mostly uncontended: a reader enters and leaves with one atomic
// operation on the reader count while no writer holds or waits for the lock, and each thread keeps
// its own read depths, so taking the lock again costs no shared write at all. The mutex is taken
// only when a writer is involved.
class ZReadWriteLock {
public:
    ZReadWriteLock() = default;
    ZReadWriteLock(const ZReadWriteLock &) = delete;
    ZReadWriteLock &operator=(const ZReadWriteLock &) = delete;
    ~ZReadWriteLock();

    void LockForRead();
    void LockForWrite();
    // Releases the latest lock this thread took.
    void Unlock();

    // True when the calling thread holds the lock in write mode.
    bool IsWriteLockedByThisThread() const;

private:
    // Set in mState while a writer holds the lock or waits for it; the bits below count the
    // threads that read.
    static constexpr unsigned WriterBit = 1u << 31;

    void LockForReadWaiting();
    void UnlockWrite();

    std::atomic<unsigned> mState{0};
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    // Under mMutex.
    std::thread::id mWriter;
    int mWriteDepth = 0;
    int mWaitingWriters = 0;
};

// Holds a ZReadWriteLock for its scope, taken by Lock: ZReadLocker reads, ZWriteLocker writes.
template <void (ZReadWriteLock::*Lock)()> class ZReadWriteLocker {
public:
    explicit ZReadWriteLocker(ZReadWriteLock &lock)
        : mLock(&lock) {
        (mLock->*Lock)();
    }
    ZReadWriteLocker(const ZReadWriteLocker &) = delete;
    ZReadWriteLocker &operator=(const ZReadWriteLocker &) = delete;
    ~ZReadWriteLocker() { Unlock(); }

    // Releases early; the destructor then does nothing.
    void Unlock() {
        if (mLock) {
            mLock->Unlock();
            mLock = nullptr;
        }
    }

private:
    ZReadWriteLock *mLock;
};

using ZReadLocker = ZReadWriteLocker<&ZReadWriteLock::LockForRead>;
using ZWriteLocker = ZReadWriteLocker<&ZReadWriteLock::LockForWrite>;
