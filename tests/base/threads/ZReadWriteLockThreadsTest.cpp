#include "base/threads/ZReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

TEST(ZReadWriteLock, TheHolderMayLockAgainInEitherMode) {
    ZReadWriteLock lock;
    lock.LockForWrite();
    lock.LockForWrite();
    lock.LockForRead(); // a writer reading its own data
    EXPECT_TRUE(lock.IsWriteLockedByThisThread());
    lock.Unlock();
    lock.Unlock();
    EXPECT_TRUE(lock.IsWriteLockedByThisThread());
    lock.Unlock();
    EXPECT_FALSE(lock.IsWriteLockedByThisThread());
    {
        ZReadLocker outer(lock);
        ZReadLocker inner(lock);
    }
    // Released in full: another thread can write.
    std::thread other([&lock] { ZWriteLocker writer(lock); });
    other.join();
}

TEST(ZReadWriteLock, WritersExcludeEveryoneReadersShare) {
    ZReadWriteLock lock;
    long first = 0; // plain values: only the lock orders the threads
    long second = 0;
    std::atomic<int> torn{0};
    std::atomic<int> readersInside{0};
    std::atomic<int> mostReadersInside{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                ZReadLocker reader(lock);
                const int inside = ++readersInside;
                int most = mostReadersInside.load();
                while (inside > most && !mostReadersInside.compare_exchange_weak(most, inside)) {
                }
                if (first != second)
                    ++torn;
                std::this_thread::yield();
                --readersInside;
            }
        });
    }
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ZWriteLocker writer(lock);
                ++first;
                std::this_thread::yield();
                ++second;
            }
        });
    }
    threads[4].join();
    threads[5].join();
    stop = true;
    for (int r = 0; r < 4; ++r)
        threads[std::size_t(r)].join();
    EXPECT_EQ(first, 4000);
    EXPECT_EQ(second, 4000);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(mostReadersInside.load(), 0);
}

TEST(ZReadWriteLock, AWaitingWriterIsNotStarvedByOverlappingReaders) {
    ZReadWriteLock lock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                ZReadLocker reader(lock);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Clock::duration longest{};
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        { ZWriteLocker writer(lock); }
        longest = std::max(longest, Clock::now() - start);
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_LT(longest, std::chrono::seconds(2));
}

TEST(ZReadWriteLock, AReaderMayReadAgainWhileAWriterWaits) {
    ZReadWriteLock lock;
    std::atomic<bool> writerDone{false};
    lock.LockForRead();
    std::thread writer([&] {
        ZWriteLocker locker(lock);
        writerDone = true;
    });
    // Give the writer time to queue up behind this reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.LockForRead(); // must not wait behind the writer that waits for us
    EXPECT_FALSE(writerDone.load());
    lock.Unlock();
    lock.Unlock();
    writer.join();
    EXPECT_TRUE(writerDone.load());
}
