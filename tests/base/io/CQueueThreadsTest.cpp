#include "base/io/CQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A sample as a driver would queue it: a sequence number and a check word.
struct Sample {
    std::uint32_t sequence;
    std::uint32_t check;
    std::uint16_t channel;
    std::uint16_t spare;
};
static_assert(sizeof(Sample) == 12);

std::uint32_t Check(std::uint32_t sequence) {
    return sequence * 2654435761u ^ 0x5bd1e995u;
}

} // namespace

// A driver thread queues samples as fast as it can, splitting them when the queue is nearly full;
// the polling thread takes whole samples only. Every sample arrives once, in order, intact. The
// capacity is no multiple of the sample size, so samples straddle the wrap.
TEST(CQueueThreads, WholeSamplesBetweenDriverAndPoller) {
    constexpr std::uint32_t count = 100000;
    CQueue queue(1000);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> producerDone{false};

    std::thread producer([&] {
        for (std::uint32_t i = 0; i < count; ++i) {
            Sample sample{i, Check(i), std::uint16_t(i % 7), 0};
            const char *bytes = reinterpret_cast<const char *>(&sample);
            long left = sizeof sample;
            while (left > 0) {
                long added = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return queue.GetCount() < 1000; });
                    queue.Add(const_cast<char *>(bytes + sizeof sample - left), left, &added);
                }
                left -= added;
                changed.notify_all();
            }
        }
        producerDone = true;
        changed.notify_all();
    });

    std::vector<Sample> received;
    received.reserve(count);
    std::vector<char> buffer(600);
    while (received.size() < count) {
        long removed = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return queue.GetCount() >= long(sizeof(Sample)) || producerDone; });
            ASSERT_TRUE(queue.Remove(buffer.data(), long(buffer.size()), &removed, int(sizeof(Sample))));
        }
        changed.notify_all();
        ASSERT_EQ(removed % long(sizeof(Sample)), 0);
        for (long offset = 0; offset < removed; offset += long(sizeof(Sample))) {
            Sample sample;
            std::memcpy(&sample, buffer.data() + offset, sizeof sample);
            received.push_back(sample);
        }
        if (producerDone && removed == 0) {
            std::scoped_lock lock(mutex);
            if (queue.GetCount() < long(sizeof(Sample)))
                break;
        }
    }
    producer.join();

    ASSERT_EQ(received.size(), size_t(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(received[i].sequence, i);
        ASSERT_EQ(received[i].check, Check(i));
        ASSERT_EQ(received[i].channel, i % 7);
    }
    EXPECT_EQ(queue.GetCount(), 0);
}
