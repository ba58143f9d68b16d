/*
 * Checks CQueue as a first-in, first-out byte queue with a fixed capacity. Block adds store what
 * fits and return false if bytes were refused, while block removes hand out whole units and count
 * a short or empty result as success. The first tests use fixed numbers for a full queue, for
 * units and for wrong arguments; the last compares a long random sequence with a std::deque.
 */
#include "base/io/CQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Gives consecutive values, so a lost, repeated or swapped byte shows up in a comparison.
std::vector<unsigned char> Bytes(int count, int first) {
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[size_t(i)] = static_cast<unsigned char>(first + i);
    return bytes;
}

} // namespace

TEST(CQueue, FullQueueTakesWhatFits) {
    CQueue queue(4);
    std::vector<unsigned char> in = Bytes(10, 1);
    long added = -1;
    // Of the ten bytes offered the first four are stored. The return value is false although added
    // is 4, so a caller must look at both.
    EXPECT_FALSE(queue.Add(in.data(), 10, &added));
    EXPECT_EQ(added, 4);
    EXPECT_EQ(queue.GetCount(), 4);
    EXPECT_FALSE(queue.Add(static_cast<unsigned char>(99)));
    EXPECT_FALSE(queue.Add(in.data(), 1, nullptr));

    unsigned char out[8] = {};
    long removed = -1;
    EXPECT_TRUE(queue.Remove(out, 8, &removed, 1));
    EXPECT_EQ(removed, 4);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), Bytes(4, 1));
    EXPECT_EQ(queue.GetCount(), 0);
}

// The amount taken is the smaller of held and requested, rounded down to a multiple of the unit:
// 10 held, 7 requested and unit 3 give 7, then 6.
TEST(CQueue, RemoveTakesWholeUnits) {
    const struct {
        int held;
        long requested;
        int unit;
        long taken;
    } cases[] = {
        {10, 16, 4, 8},                  // 2 left
        {3, 16, 4, 0},                   // less than one unit
        {0, 16, 1, 0},                   // empty
        {10, 5, 1, 5},    {10, 7, 3, 6}, // the request, not the count, limits
        {12, 12, 12, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.held << " held, " << c.requested << " requested, unit " << c.unit);
        CQueue queue(32);
        std::vector<unsigned char> in = Bytes(c.held, 1);
        queue.Add(in.data(), c.held, nullptr);
        std::vector<unsigned char> out(32, 0);
        long removed = -1;
        EXPECT_TRUE(queue.Remove(out.data(), c.requested, &removed, c.unit));
        EXPECT_EQ(removed, c.taken);
        EXPECT_EQ(queue.GetCount(), c.held - c.taken);
        out.resize(size_t(c.taken));
        // The bytes handed out must be the oldest ones, in the order they were added.
        EXPECT_EQ(out, Bytes(int(c.taken), 1));
    }
}

TEST(CQueue, MisuseTakesNothing) {
    CQueue queue(8);
    std::vector<unsigned char> in = Bytes(6, 1);
    long count = -1;
    EXPECT_FALSE(queue.Add(nullptr, 3, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(queue.Add(in.data(), -1, &count));
    EXPECT_EQ(count, 0);
    // Adding zero bytes is a success, in contrast to the null source and the negative count above.
    EXPECT_TRUE(queue.Add(in.data(), 0, &count));
    EXPECT_TRUE(queue.Add(in.data(), 6, &count));

    unsigned char out[8];
    // The count is 6 from the last Add, so the 0 expected below must have been written by the
    // failing removes.
    EXPECT_FALSE(queue.Remove(nullptr, 4, &count, 1));
    EXPECT_FALSE(queue.Remove(out, 4, &count, 0));
    EXPECT_FALSE(queue.Remove(out, -4, &count, 1));
    EXPECT_FALSE(queue.Remove(static_cast<unsigned char *>(nullptr)));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(queue.GetCount(), 6);

    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_FALSE(queue.Remove(out));
}

// Random adds and removes of every form against a plain deque, so the positions wrap at every offset
// and the queue runs full and empty many times.
TEST(CQueue, BehavesLikeFifoAcrossWraps) {
    const long capacity = 13;
    CQueue queue(capacity);
    std::deque<unsigned char> model;
    // A fixed seed repeats the same sequence in each run, so the step number in a failure message
    // leads back to the same state.
    std::mt19937 random(1234);
    unsigned char next = 0;

    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        // Two of the five values lead to the block remove, so removes come up more often than adds
        // and the queue keeps running empty.
        const int op = int(random() % 5);
        if (op == 0) {
            // Up to 19 bytes are offered to a queue of 13, so some adds cannot fit even when it is
            // empty.
            const long n = long(random() % 20);
            std::vector<unsigned char> in(static_cast<size_t>(n));
            for (unsigned char &b : in)
                b = next++;
            long added = -1;
            const bool ok = queue.Add(in.data(), n, &added);
            const long fits = std::min<long>(n, capacity - long(model.size()));
            ASSERT_EQ(added, fits);
            ASSERT_EQ(ok, fits == n);
            model.insert(model.end(), in.begin(), in.begin() + fits);
            // With 10 bytes held and 8 offered, 3 fit and next steps back by 5. The stored bytes
            // thus stay one unbroken count modulo 256.
            next = static_cast<unsigned char>(next - (n - fits)); // refused bytes are offered again
        } else if (op == 1) {
            const bool ok = queue.Add(next);
            ASSERT_EQ(ok, long(model.size()) < capacity);
            if (ok)
                model.push_back(next++);
        } else if (op == 2 || op == 3) {
            const long n = long(random() % 20);
            const int unit = int(random() % 4) + 1;
            std::vector<unsigned char> out(20);
            long removed = -1;
            ASSERT_TRUE(queue.Remove(out.data(), n, &removed, unit));
            long expected = std::min<long>(n, long(model.size()));
            // The bytes of an incomplete unit must stay in the queue, and the model keeps them
            // too.
            expected -= expected % unit;
            ASSERT_EQ(removed, expected);
            for (long i = 0; i < removed; ++i) {
                ASSERT_EQ(out[size_t(i)], model.front());
                model.pop_front();
            }
        } else {
            unsigned char b = 0;
            // Unlike the block form, removing a single byte from an empty queue returns false.
            const bool ok = queue.Remove(&b);
            ASSERT_EQ(ok, !model.empty());
            if (ok) {
                ASSERT_EQ(b, model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(queue.GetCount(), long(model.size()));
    }
}
