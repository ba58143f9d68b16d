#include "base/threads/ZReadWriteLock.h"

#include "base/support/EventLoopHelpers.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A thread that takes a lock in the test's order: it announces itself, then locks. Once it has
// announced itself, the only place it can sleep in the kernel is the lock's wait, so "asleep"
// means "queued behind the lock", a state the lock itself does not show.
class Contender {
public:
    template <typename Locker> static Contender Start(ZReadWriteLock &lock, std::atomic<int> &order, std::atomic<int> &turn) {
        Contender c;
        c.mState = std::make_shared<State>();
        c.mThread = std::thread([&lock, &order, &turn, state = c.mState] {
            state->tid = gettid();
            state->announced = true;
            Locker locker(lock);
            turn = ++order;
            state->in = true;
        });
        return c;
    }
    // Waits until the thread sleeps in the lock's wait; false if it got in or never slept.
    bool WaitUntilQueued() const {
        return WaitUntil([this] { return mState->in || (mState->announced && Asleep(mState->tid)); }) && !mState->in;
    }
    bool IsIn() const { return mState->in; }
    void Join() { mThread.join(); }

private:
    struct State {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> announced{false};
        std::atomic<bool> in{false};
    };
    static bool Asleep(pid_t tid) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state letter follows the command name's closing parenthesis and a space.
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    }
    std::shared_ptr<State> mState;
    std::thread mThread;
};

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
    std::atomic<int> reading{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            for (bool first = true; !stop; first = false) {
                ZReadLocker reader(lock);
                if (first)
                    ++reading;
                // Reads that last a while and overlap: without the writer's turn the lock is
                // never free. Work inside the lock, not a wait for a result.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return reading == 4; }));
    // A starved writer never gets in while the readers go on; they stop only after the ceiling.
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) {
            ZWriteLocker locker(lock);
            ++writes;
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return writes == 20; })) << writes << " writes";
    stop = true;
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
}

TEST(ZReadWriteLock, AReaderMayReadAgainWhileAWriterWaits) {
    ZReadWriteLock lock;
    std::atomic<int> order{0}, writerTurn{0};
    lock.LockForRead();
    Contender writer = Contender::Start<ZWriteLocker>(lock, order, writerTurn);
    ASSERT_TRUE(writer.WaitUntilQueued());
    lock.LockForRead(); // must not wait behind the writer that waits for us
    EXPECT_FALSE(writer.IsIn());
    lock.Unlock();
    lock.Unlock();
    writer.Join();
    EXPECT_TRUE(writer.IsIn());
}

TEST(ZReadWriteLock, ANewReaderWaitsBehindAWaitingWriter) {
    ZReadWriteLock lock;
    std::atomic<int> order{0};
    std::atomic<int> writerTurn{0};
    std::atomic<int> readerTurn{0};
    lock.LockForRead();
    Contender writer = Contender::Start<ZWriteLocker>(lock, order, writerTurn);
    ASSERT_TRUE(writer.WaitUntilQueued());
    Contender reader = Contender::Start<ZReadLocker>(lock, order, readerTurn);
    // Queued as well, not let in past the waiting writer.
    EXPECT_TRUE(reader.WaitUntilQueued());
    EXPECT_EQ(order.load(), 0); // neither is in while this thread reads
    lock.Unlock();
    writer.Join();
    reader.Join();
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
    // A writer on the lock: queued behind the reads left, or in at once when none is left.
    const auto writerOn = [](ZReadWriteLock &lock) {
        auto order = std::make_shared<std::atomic<int>>(0);
        auto turn = std::make_shared<std::atomic<int>>(0);
        return std::make_tuple(Contender::Start<ZWriteLocker>(lock, *order, *turn), order, turn);
    };
    for (int step = 0; step < Count; ++step) {
        const int i = (step * 7 + 3) % Count; // 3, 10, 17, 4, ...: inline and overflowing slots mixed
        ZReadWriteLock &lock = *locks[std::size_t(i)];
        lock.Unlock();
        auto [writer, order, turn] = writerOn(lock);
        if (step % 5 == 0) { // still read once: a writer stays out until the last release
            EXPECT_TRUE(writer.WaitUntilQueued()) << "lock " << i;
            lock.Unlock();
        } else {
            lock.Unlock();
            EXPECT_TRUE(WaitUntil([&writer = writer] { return writer.IsIn(); })) << "lock " << i;
        }
        writer.Join();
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
