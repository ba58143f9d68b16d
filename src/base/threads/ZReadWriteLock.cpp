#include "base/threads/ZReadWriteLock.h"

#include <QtGlobal>

#include <algorithm>

ZReadWriteLock::~ZReadWriteLock() {
    Q_ASSERT(mReaders.empty() && mWriteDepth == 0);
}

std::vector<ZReadWriteLock::Reader>::iterator ZReadWriteLock::FindReader(std::thread::id thread) {
    return std::find_if(mReaders.begin(), mReaders.end(),
                        [thread](const Reader &reader) { return reader.mThread == thread; });
}

void ZReadWriteLock::LockForRead() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    // A writer that reads its own data counts as a further write lock.
    if (mWriter == self) {
        ++mWriteDepth;
        return;
    }
    auto reader = FindReader(self);
    if (reader != mReaders.end()) {
        // Never wait behind a writer while already reading: the writer waits for this thread.
        ++reader->mDepth;
        return;
    }
    mChanged.wait(lock, [this] { return mWriteDepth == 0 && mWaitingWriters == 0; });
    mReaders.push_back({self, 1});
}

void ZReadWriteLock::LockForWrite() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    if (mWriter == self) {
        ++mWriteDepth;
        return;
    }
    Q_ASSERT_X(FindReader(self) == mReaders.end(), "ZReadWriteLock::LockForWrite",
               "a reader cannot become a writer");
    ++mWaitingWriters;
    mChanged.wait(lock, [this] { return mWriteDepth == 0 && mReaders.empty(); });
    --mWaitingWriters;
    mWriter = self;
    mWriteDepth = 1;
}

void ZReadWriteLock::Unlock() {
    const std::thread::id self = std::this_thread::get_id();
    bool released = false;
    {
        std::scoped_lock lock(mMutex);
        if (mWriter == self) {
            if (--mWriteDepth == 0) {
                mWriter = std::thread::id();
                released = true;
            }
        } else {
            auto reader = FindReader(self);
            Q_ASSERT_X(reader != mReaders.end(), "ZReadWriteLock::Unlock",
                       "the lock is not held by this thread");
            if (reader != mReaders.end() && --reader->mDepth == 0) {
                mReaders.erase(reader);
                released = mReaders.empty();
            }
        }
    }
    if (released)
        mChanged.notify_all();
}

bool ZReadWriteLock::IsWriteLockedByThisThread() const {
    std::scoped_lock lock(mMutex);
    return mWriter == std::this_thread::get_id();
}
