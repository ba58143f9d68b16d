#include "base/threads/ZReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

TEST(ZReadWriteLock, ANewReaderWaitsBehindAWaitingWriter) {
    ZReadWriteLock lock;
    std::atomic<int> order{0};
    std::atomic<int> writerTurn{0};
    std::atomic<int> readerTurn{0};
    lock.LockForRead();
    std::thread writer([&] {
        ZWriteLocker locker(lock);
        writerTurn = ++order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the writer now waits for us
    std::thread reader([&] {
        ZReadLocker locker(lock);
        readerTurn = ++order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(order.load(), 0); // neither is in while this thread reads
    lock.Unlock();
    writer.join();
    reader.join();
    EXPECT_EQ(writerTurn.load(), 1);
    EXPECT_EQ(readerTurn.load(), 2);
}

// A thread reading many locks at once, each twice, and releasing them out of order: each lock is
// free for a writer exactly when its last read is released.
TEST(ZReadWriteLock, ManyLocksReadAtOnceAreReleasedInAnyOrder) {
    constexpr int Count = 20;
    std::vector<std::unique_ptr<ZReadWriteLock>> locks;
    for (int i = 0; i < Count; ++i) {
        locks.push_back(std::make_unique<ZReadWriteLock>());
        locks.back()->LockForRead();
        locks.back()->LockForRead();
    }
    const auto writerGetsIn = [](ZReadWriteLock &lock, std::chrono::milliseconds within) {
        // Shared, not on this frame: a writer kept out gets in only after this returns.
        auto in = std::make_shared<std::atomic<bool>>(false);
        std::thread writer([&lock, in] {
            ZWriteLocker locker(lock);
            *in = true;
        });
        const auto until = Clock::now() + within;
        while (!*in && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool entered = *in;
        return std::make_pair(entered, std::move(writer));
    };
    for (int step = 0; step < Count; ++step) {
        const int i = (step * 7 + 3) % Count; // 3, 10, 17, 4, ...: inline and overflowing slots mixed
        ZReadWriteLock &lock = *locks[std::size_t(i)];
        lock.Unlock();
        if (step % 5 == 0) { // still read once: a writer stays out until the last release
            auto [entered, writer] = writerGetsIn(lock, std::chrono::milliseconds(20));
            EXPECT_FALSE(entered) << "lock " << i;
            lock.Unlock();
            writer.join();
        } else {
            lock.Unlock();
            auto [entered, writer] = writerGetsIn(lock, std::chrono::seconds(5));
            EXPECT_TRUE(entered) << "lock " << i;
            writer.join();
        }
        // The locks not yet released are still this thread's to read again without waiting.
        ZReadWriteLock &other = *locks[std::size_t((i + 1) % Count)];
        other.LockForRead();
        other.Unlock();
    }
}

// Readers nesting two locks (one of them twice) against writers that read their own data and
// write both: no reader sees a half-made change, every write lands, nobody is stuck.
TEST(ZReadWriteLock, NestedReadersAgainstNestedWriters) {
    ZReadWriteLock outer;
    ZReadWriteLock inner;
    long a = 0; // under outer
    long b = 0; // under inner, kept equal to a
    std::atomic<int> torn{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            // A few reads each even when the writers finish first: waiting writers hold readers back.
            for (int mine = 0; !stop || mine < 50; ++mine) {
                outer.LockForRead();
                outer.LockForRead();
                inner.LockForRead();
                const long seenA = a;
                outer.Unlock();
                const long seenB = b;
                inner.Unlock();
                if (seenA != seenB || a != seenA)
                    ++torn;
                outer.Unlock();
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                ZWriteLocker write(outer);
                ZReadLocker ownRead(outer); // a writer reading its own data
                ++a;
                ZWriteLocker writeInner(inner);
                ZReadLocker ownInnerRead(inner);
                b = a;
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(a, 6000);
    EXPECT_EQ(b, 6000);
    EXPECT_EQ(torn.load(), 0);
}
