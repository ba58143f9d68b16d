// The driver under the threads that use it at once: the simulator streams four channels with lost
// and reordered packets on its notification thread, the idle thread drains them, a GUI thread
// runs NVR reads and burst transfers, and the link drops while one of its commands waits.
#include "WirelessDriverFixture.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class WirelessDriverThreads : public WirelessDriver {};

TEST_F(WirelessDriverThreads, StreamCommandsAndALostLink) {
    mSensor->mLinkInfo.clear();
    ConnectDriver();
    constexpr int Packets = 300;
    std::array<QByteArray, 4> expected;
    for (int index = 0; index < 4; ++index) {
        std::vector<QByteArray> payloads;
        WirelessSensorSimulator::Schedule schedule;
        for (int p = 0; p < Packets; ++p) {
            QByteArray payload;
            for (int b = 0; b < 16; ++b)
                payload.append(char((p * 16 + b + index * 5) & 0xFF));
            payloads.push_back(payload);
            expected[size_t(index)] += payload;
            if ((p * 7 + index) % 23 == 0)
                schedule.lose.insert(p);
            else if ((p * 5 + index) % 31 == 0)
                schedule.swap.insert(p);
            else if ((p * 3 + index) % 37 == 0)
                schedule.repeat.insert(p);
        }
        mSensor->LoadStream(index, payloads, schedule);
    }
    mSensor->mLoseBlocks = {2, 9};
    const quint16 start = 0;
    ASSERT_TRUE(mDriver->StartSampling(&start, 1));

    std::atomic<bool> stop{false};
    std::array<QByteArray, 4> decoded;
    std::thread idle([&] {
        QByteArray buffer(4096, '\0');
        while (!stop) {
            for (int index = 0; index < 4; ++index) {
                int count = 0;
                if (mDriver->ReadSampleData(index, buffer.data(), buffer.size(), 4, count))
                    decoded[size_t(index)] += buffer.left(count);
            }
            QThread::msleep(1); // the idle thread's polling pace; what it drains is checked at the end
        }
    });

    // Every command ends within its time-out (scaled by the fixture, with room for a slow machine).
    std::atomic<qint64> longest{0};
    std::atomic<int> commands{0}, bursts{0};
    const auto timed = [&](auto &&command) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = command();
        longest = std::max<qint64>(longest, timer.elapsed());
        ++commands;
        return ok;
    };
    std::thread gui([&] {
        const QByteArray data(256, 'w');
        QByteArray read(256, '\0');
        for (int round = 0; !stop; ++round) {
            const quint8 record[4] = {quint8(round), 1, 2, 3};
            char back[4] = {};
            int actual = 0;
            if (!timed([&] { return mDriver->WriteNVR(7, record, 4); }))
                continue; // the link is gone: every command fails, at once or at its time-out
            timed([&] { return mDriver->ReadNVR(7, back, 4, actual); });
            if (timed([&] { return mDriver->DoBurstWriteTransfer(data.constData(), data.size()); }) &&
                timed([&] { return mDriver->DoBurstReadTransfer(read.data(), read.size()); }))
                ++bursts;
        }
    });

    EXPECT_TRUE(PollUntil([&] { return mSensor->StreamsDone(); }));
    EXPECT_TRUE(PollUntil([&] { return bursts >= 2; }));

    // The link drops while a command waits for an answer that never comes: one is written after
    // the device fell silent.
    mSensor->SetSilent(0x25, true);
    mSensor->SetSilent(0x24, true);
    const size_t writtenBefore = mSensor->Written_().size();
    EXPECT_TRUE(PollUntil([&] {
        const auto written = mSensor->Written_();
        for (size_t i = writtenBefore; i < written.size(); ++i)
            if (written[i].bytes.startsWith('\x24') || written[i].bytes.startsWith('\x25'))
                return true;
        return false;
    }));
    std::thread transport([&] { mDriver->OnDisconnected(8); });
    transport.join();
    EXPECT_FALSE(mDriver->IsConnected());
    // The GUI thread's commands go on against the lost link a few times.
    const int commandsAtLoss = commands.load();
    EXPECT_TRUE(PollUntil([&] { return commands.load() >= commandsAtLoss + 4; }));
    stop = true;
    gui.join();
    idle.join();
    mSensor->Drain();

    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(decoded[size_t(index)] + [&] {
            QByteArray rest(4096, '\0');
            int count = 0;
            mDriver->ReadSampleData(index, rest.data(), rest.size(), 1, count);
            return rest.left(count);
        }(), expected[size_t(index)]) << index;
    EXPECT_EQ(mSensor->AckFaults(), 0);
    EXPECT_GE(bursts.load(), 2);
    EXPECT_LT(longest.load(), GenerousWaitMs) << commands.load(); // none is left waiting
    EXPECT_EQ(mListener.Events().last(), "disconnected 8");
}

} // namespace

// A listener that holds the notification thread inside its sensor-id event until let go.
class HoldingListener : public Listener {
public:
    void OnRecvSensorID(int channel, int id) override {
        mEntered = true;
        PollUntil([this] { return mRelease.load(); });
        Listener::OnRecvSensorID(channel, id);
    }
    std::atomic<bool> mEntered{false}, mRelease{false};
};

// Destroying the driver while the notification thread is inside one of its events waits for that
// event to return: the listener hears it before "removed", and nothing runs in a freed driver.
TEST_F(WirelessDriverThreads, DestructionWaitsForAnEventUnderWay) {
    HoldingListener holding;
    mDriver = std::make_unique<OrvekBLEDriver>();
    mDriver->SetEventHandler(&holding);
    ASSERT_TRUE(mDriver->Connect("Temp 123-456"));
    mSensor->Notify(2, 3, QByteArray::fromHex("823412"));
    ASSERT_TRUE(PollUntil([&] { return holding.mEntered.load(); }));

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        mDriver.reset();
        destroyed = true;
    });
    // The destructor has detached the driver from the device and now waits for the event.
    EXPECT_TRUE(PollUntil([&] { return mSensor->GetEventHandler() == nullptr; }));
    EXPECT_FALSE(destroyed);
    holding.mRelease = true;
    destroyer.join();
    EXPECT_EQ(holding.Events(), (QStringList{"sensor 1 1234", "removed"}));
    EXPECT_EQ(mSensor->GetEventHandler(), nullptr);
}

// A listener that holds the reporting thread inside its lost-link event until let go.
class HoldingLossListener : public Listener {
public:
    void OnInterfaceDisconnected(int reason) override {
        mEntered = true;
        PollUntil([this] { return mRelease.load(); });
        Listener::OnInterfaceDisconnected(reason);
    }
    std::atomic<bool> mEntered{false}, mRelease{false};
};

// Destroying the driver while the link's thread reports a lost link waits for that report, though
// the driver has let go of the device already: the listener hears "disconnected" before "removed",
// and nothing runs in a freed driver.
TEST_F(WirelessDriverThreads, DestructionWaitsForALostLinkReport) {
    HoldingLossListener holding;
    mDriver = std::make_unique<OrvekBLEDriver>();
    mDriver->SetEventHandler(&holding);
    ASSERT_TRUE(mDriver->Connect("Temp 123-456"));
    std::thread transport([&] {
        if (auto delivery = mSensor->Receiver()) // as the link's own thread delivers
            delivery->OnDisconnected(8);
    });
    EXPECT_TRUE(PollUntil([&] { return holding.mEntered.load(); }));
    EXPECT_FALSE(mDriver->IsConnected());

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        mDriver.reset();
        destroyed = true;
    });
    // The destructor holds the reporting device (its scanner keeps it) and waits for the report.
    EXPECT_TRUE(PollUntil([&] { return mSensor->mCallsRunning.load() == 1; }));
    EXPECT_FALSE(destroyed);
    holding.mRelease = true;
    transport.join();
    destroyer.join();
    EXPECT_EQ(holding.Events(), (QStringList{"disconnected 8", "removed"}));
    EXPECT_EQ(mSensor->mCallsRunning.load(), 0);
    EXPECT_EQ(mSensor->GetEventHandler(), nullptr);
}
