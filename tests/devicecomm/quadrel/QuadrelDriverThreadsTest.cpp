#include "devicecomm/quadrel/QuadrelDriver.h"

#include "devicecomm/quadrel/QuadrelRig.h"

#include "support/QuadrelSimulator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Eight channels of blocks of varied lengths, handed to the device in reads of varied lengths;
// `sent` gets what each channel must receive.
void ScriptEightChannels(QuadrelRig &rig, std::array<QByteArray, 8> &sent, int blocks) {
    QByteArray stream;
    for (int i = 0; i < blocks; ++i) {
        const int channel = (i * 5) % 8;
        const QByteArray data(1 + (i * 37) % 300, char('a' + i % 26));
        stream += QuadrelSimulator::Block(channel, data);
        sent[size_t(channel)] += data;
    }
    for (int at = 0, n = 0; at < stream.size(); ++n) {
        const int length = 1 + (n * 977) % 4096;
        rig.device.simulator.AddStream(rig.device.key, stream.mid(at, length));
        at += length;
    }
}

} // namespace

// The stream thread fills eight queues while the poll thread drains them and sends framed
// requests: every queue receives exactly its bytes and every request is answered.
TEST(QuadrelDriverThreads, PollerDrainsWhileTheStreamFills) {
    QuadrelRig rig;
    ASSERT_TRUE(rig.framed);
    rig.driver.CreateSampleQueues(8);
    std::array<QByteArray, 8> sent;
    ScriptEightChannels(rig, sent, 3000);
    std::array<QByteArray, 8> received;
    std::atomic<bool> done{false};
    int failedRequests = 0;
    std::thread poller([&] {
        while (!done.load()) {
            for (int c = 0; c < 8; ++c)
                received[size_t(c)] += Drain(rig.driver, c);
            int bits = 0;
            if (!rig.driver.GetConnectedSensors(bits))
                ++failedRequests;
        }
    });
    std::vector<quint16> words(8, 0);
    ASSERT_TRUE(rig.driver.StartSampling(words.data()));
    EXPECT_TRUE(WaitForStream(rig));
    done.store(true);
    poller.join();
    for (int c = 0; c < 8; ++c)
        received[size_t(c)] += Drain(rig.driver, c);
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
    EXPECT_EQ(failedRequests, 0);
    for (int c = 0; c < 8; ++c)
        EXPECT_TRUE(received[size_t(c)] == sent[size_t(c)]) << "channel " << c;
}

// Starting and stopping in a loop while the stream runs and the queues are read leaves the driver
// sound and lets it go within 5 s.
TEST(QuadrelDriverThreads, StartStopCycles) {
    auto rig = std::make_unique<QuadrelRig>();
    rig->driver.CreateSampleQueues(8);
    std::array<QByteArray, 8> sent;
    ScriptEightChannels(*rig, sent, 2000);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (int c = 0; c < 8; ++c)
                Drain(rig->driver, c);
        }
    });
    std::vector<quint16> words(8, 0);
    for (int cycle = 0; cycle < 40; ++cycle) {
        EXPECT_TRUE(rig->driver.StartSampling(words.data()));
        // Lets the stream run for a moment before the stop; nothing is checked on the moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(rig->driver.StopSampling(0, 0));
    }
    done.store(true);
    reader.join();
    QElapsedTimer timer;
    timer.start();
    rig.reset();
    EXPECT_LT(timer.elapsed(), GenerousWaitMs); // the threads end, none is left waiting
}

// A failed read makes the stream thread ask the device's status (0xF1) while the poll thread sends
// its own framed requests: neither exchange is cut into the other, and sampling stops with code 1.
TEST(QuadrelDriverThreads, StatusAfterReadFailureDuringPolls) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto rig = std::make_unique<QuadrelRig>();
        rig->driver.CreateSampleQueues(4);
        rig->device.With([](QuadrelSimulator::Device &d) {
            d.stream = {QuadrelSimulator::Block(1, "abcd")};
            d.streamFailures = 1;
        });
        std::atomic<bool> done{false};
        std::atomic<int> requests{0}, failed{0};
        std::thread poller([&] {
            while (!done.load()) {
                int bits = 0;
                long major = 0, minor = 0;
                if (!rig->driver.GetConnectedSensors(bits) || !rig->driver.GetFirmwareVersion(major, minor, nullptr, 0))
                    failed.fetch_add(1);
                requests.fetch_add(1);
            }
        });
        while (requests.load() < 3)
            std::this_thread::yield();
        std::vector<quint16> words(4, 0);
        ASSERT_TRUE(rig->driver.StartSampling(words.data()));
        EXPECT_TRUE(PollUntil([&] { return !rig->driver.IsSamplingActive(); }));
        const int before = requests.load();
        while (requests.load() < before + 3)
            std::this_thread::yield();
        done.store(true);
        poller.join();
        EXPECT_FALSE(rig->driver.IsSamplingActive());
        EXPECT_EQ(rig->driver.GetLastSampleError(), 1);
        EXPECT_EQ(failed.load(), 0);
        const std::vector<std::string> log = rig->Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "in 0xf1 v0 i0 16"), log.end());
        QElapsedTimer timer;
        timer.start();
        rig.reset();
        EXPECT_LT(timer.elapsed(), GenerousWaitMs); // the threads end, none is left waiting
    }
}
