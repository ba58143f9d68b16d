#include "devicecomm/legacy/KT410Driver.h"
#include "devicecomm/serial/USBToSerialDriver.h"

#include "LegacyFakes.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A byte stream whose every byte says where it stands, in blocks of the device's size.
QByteArray Pattern(int from, int length) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char((from + i) * 31 % 251);
    return bytes;
}

void QueueStream(RecordingUsb &usb, int total, int block) {
    for (int at = 0; at < total; at += block)
        usb.Queue(Pattern(at, qMin(block, total - at)));
}

constexpr unsigned char sStart[6] = {0x02, 0, 0, 0, 0, 0};
constexpr unsigned char sStop[6] = {0x05, 0, 0, 0, 0, 0};

// The KT410's sample thread fills its queue at the device's rate while a poll thread drains it:
// every byte arrives once and in order; the stop command ends the reads; an unplugged device ends
// sampling with a read error, and the driver goes within the 5 s its thread is given.
TEST(LegacyStreamsThreads, KT410SampleThreadAgainstThePoll) {
    RecordingUsb usb;
    usb.mProduct = 257;
    constexpr int total = 48 * 2048;
    QueueStream(usb, total, 2048);
    auto driver = std::make_unique<KT410USBDriver>(&usb);

    QByteArray received;
    std::atomic<bool> polling{true};
    std::atomic<bool> ended{false};
    std::thread poll([&] {
        unsigned char buffer[4096];
        while (polling.load()) {
            long n = 0;
            const bool more = driver->GetSampleData(buffer, sizeof buffer, &n);
            received.append(reinterpret_cast<const char *>(buffer), int(n));
            if (!more && received.size() >= total)
                ended = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the poll's pace; checked after the join
        }
    });
    ASSERT_TRUE(driver->Send410Request(sStart, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return usb.BlocksDrained(); }));
    ASSERT_TRUE(driver->Send410Request(sStop, true, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(PollUntil([&] { return ended.load(); })) << "the stopped stream reports its end";
    polling = false;
    poll.join();
    EXPECT_EQ(received.size(), total);
    EXPECT_TRUE(received == Pattern(0, total));
    EXPECT_FALSE(driver->IsSampling());
    const long reads = usb.mReads.load();
    // Nothing comes after the stop to wait for instead: a busy machine can only hide a stray read here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(usb.mReads.load(), reads) << "no reads after the stop";

    // Unplugged while streaming: the failed read ends sampling; the poll sees the end.
    QueueStream(usb, 2 * total, 2048); // less than the driver's queue holds: no overflow however slow the drain
    ASSERT_TRUE(driver->Send410Request(sStart, true, nullptr, 0, nullptr, 0));
    std::atomic<long> taken{0};
    polling = true;
    std::thread drain([&] {
        unsigned char buffer[4096];
        long n = 0;
        while (polling.load() && (driver->GetSampleData(buffer, sizeof buffer, &n) || n > 0)) {
            taken += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the drain's pace, as a poll's
        }
    });
    ASSERT_TRUE(PollUntil([&] { return taken.load() > 4096; }));
    usb.mUnplugged = true;
    EXPECT_TRUE(PollUntil([&] { return !driver->IsSampling(); }));
    polling = false;
    drain.join();
    EXPECT_TRUE(driver->HadReadError());
    QElapsedTimer clock;
    clock.start();
    driver.reset();
    EXPECT_LT(clock.elapsed(), GenerousWaitMs); // the thread ends, it is not left waiting
}

// The bridge's data thread against two readers taking turns on the port: the bytes arrive once
// and in order; unplugged mid-read, reads return nothing and KillThread ends the thread in time.
TEST(LegacyStreamsThreads, BridgeDataThreadAgainstItsReaders) {
    RecordingUsb usb;
    constexpr int total = 40 * 2048;
    USBToSerialDriver bridge(true);
    ASSERT_TRUE(bridge.SetUsbDriver(&usb));

    // The device sends as fast as the readers take it, never more than 16 KiB ahead: the bridge's
    // queue holds 64 KiB, and a loaded machine must not turn the test into an overflow.
    std::atomic<int> taken{0};
    std::thread device([&] {
        for (int at = 0; at < total; at += 2048) {
            PollUntil([&] { return at - taken.load() <= 8 * 2048; });
            usb.Queue(Pattern(at, 2048));
        }
    });
    std::mutex order; // the two readers take whole reads in turn, as the poll and a command would
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    const auto reader = [&] {
        unsigned char buffer[700];
        while (clock.elapsed() < 20000) {
            std::scoped_lock lock(order);
            if (received.size() >= total)
                return;
            int n = 0;
            if (bridge.ReadData(buffer, sizeof buffer, &n, 20))
                received.append(reinterpret_cast<const char *>(buffer), n);
            taken = int(received.size());
        }
    };
    std::thread first(reader), second(reader);
    first.join();
    second.join();
    device.join();
    EXPECT_TRUE(received == Pattern(0, total));
    EXPECT_FALSE(bridge.HasOverflowed());

    QueueStream(usb, 8 * 2048, 2048);
    std::atomic<bool> reading{true};
    std::atomic<int> lateReads{0};
    std::thread late([&] {
        unsigned char buffer[512];
        while (reading.load()) {
            int n = 0;
            bridge.ReadData(buffer, sizeof buffer, &n, 50);
            ++lateReads;
        }
    });
    // Unplugged mid-read: once the late reader is under way.
    EXPECT_TRUE(PollUntil([&] { return lateReads.load() >= 1; }));
    usb.mUnplugged = true;
    clock.restart();
    EXPECT_TRUE(bridge.KillThread());
    EXPECT_LT(clock.elapsed(), GenerousWaitMs); // the thread ends, it is not left waiting
    EXPECT_FALSE(bridge.IsRunning());
    // The late reader's next reads find nothing, and the device is asked nothing more meanwhile.
    const long reads = usb.mReads.load();
    const int lateBefore = lateReads.load();
    EXPECT_TRUE(PollUntil([&] { return lateReads.load() >= lateBefore + 2; }));
    EXPECT_EQ(usb.mReads.load(), reads);
    reading = false;
    late.join();
}

} // namespace
