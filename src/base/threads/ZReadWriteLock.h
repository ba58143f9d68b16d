#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A recursive read-write lock: many readers or one writer. A thread that holds the lock may take
// it again in either mode, except that a reader cannot become a writer (that waits for itself, as
// with any read-write lock). Waiting writers hold back new readers, so that a writer is not starved
// by a stream of overlapping reads; a thread that already reads is let in again at once.
//
// Built on std::mutex and std::condition_variable rather than QReadWriteLock so that the
// ThreadSanitizer sees every hand-over between the threads that share a data set.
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
    struct Reader {
        std::thread::id mThread;
        int mDepth;
    };

    std::vector<Reader>::iterator FindReader(std::thread::id thread);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Reader> mReaders;
    std::thread::id mWriter;
    int mWriteDepth = 0;
    int mWaitingWriters = 0;
};

// Holds a ZReadWriteLock in read mode for its scope.
class ZReadLocker {
public:
    explicit ZReadLocker(ZReadWriteLock &lock)
        : mLock(&lock) {
        mLock->LockForRead();
    }
    ZReadLocker(const ZReadLocker &) = delete;
    ZReadLocker &operator=(const ZReadLocker &) = delete;
    ~ZReadLocker() { Unlock(); }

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

// Holds a ZReadWriteLock in write mode for its scope.
class ZWriteLocker {
public:
    explicit ZWriteLocker(ZReadWriteLock &lock)
        : mLock(&lock) {
        mLock->LockForWrite();
    }
    ZWriteLocker(const ZWriteLocker &) = delete;
    ZWriteLocker &operator=(const ZWriteLocker &) = delete;
    ~ZWriteLocker() { Unlock(); }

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
