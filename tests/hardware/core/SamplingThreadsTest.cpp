#include "hardware/core/OrvekHardware.h"

#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/io/CQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr int kSamples = 20000;

// A device whose driver thread queues 2-byte samples (the numbers 0, 1, 2...) while the layer's
// data poll drains them into its measurement's data stream, as a concrete interface does.
class QueueInterface : public TestInterface {
public:
    QueueInterface() : TestInterface(ZData::InterfaceType::VYX, false), mQueue(1 << 16) {}
    ~QueueInterface() override { StopDriver(); }

    void StartDriver() {
        mDriver = std::thread([this] {
            for (int n = 0; n < kSamples;) {
                quint16 sample = quint16(n);
                long added = 0;
                {
                    std::scoped_lock lock(mQueueMutex);
                    mQueue.Add(&sample, 2, &added);
                }
                if (added == 2)
                    ++n;
                else
                    std::this_thread::yield(); // full: the poll has not drained it yet
            }
        });
    }
    void StopDriver() {
        if (mDriver.joinable())
            mDriver.join();
    }
    bool IsConnectedToHardware() const override { return true; }
    void PollForData() override {
        std::vector<quint16> samples(4096);
        long removed = 0;
        {
            std::scoped_lock lock(mQueueMutex);
            mQueue.Remove(samples.data(), long(samples.size() * 2), &removed, 2);
        }
        std::vector<ZPointEx<double>> points;
        for (long i = 0; i < removed / 2; ++i)
            points.emplace_back(samples[std::size_t(i)] * 0.001, double(samples[std::size_t(i)]));
        if (points.empty())
            return;
        Quorv::ZNewDataEventArgs args(points.data(), qint32(points.size()));
        mMeasurement.NewData.Raise(mMeasurement, args);
    }

    FakeMeasurement mMeasurement{false};

private:
    std::mutex mQueueMutex;
    CQueue mQueue;
    std::thread mDriver;
};

// The run's receiver: keeps the values and lets reader threads look at them meanwhile.
class Run : public ZEventHandlerHost {
public:
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
        std::scoped_lock lock(mMutex);
        for (int i = 0; i < args.GetCount(); ++i)
            mValues.push_back(int(args.GetPoints()[i].y));
    }
    int Count() const {
        std::scoped_lock lock(mMutex);
        return int(mValues.size());
    }
    // True while the values so far are 0, 1, 2... without gap or repeat.
    bool InOrder() const {
        std::scoped_lock lock(mMutex);
        for (std::size_t i = 0; i < mValues.size(); ++i) {
            if (mValues[i] != int(i))
                return false;
        }
        return true;
    }

private:
    mutable std::mutex mMutex;
    std::vector<int> mValues;
};

void Check(bool idleThread) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    OrvekHardware::Start(!idleThread);
    OrvekHardware *hardware = OrvekHardware::Instance();
    auto *interface = new QueueInterface;
    OrvekHardwareTestAccess::AddInterface(*hardware, interface);
    Run run;
    interface->mMeasurement.NewData.AddDelegate(
        ZTwoArgDelegate<Run, Run, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(&run, &Run::OnNewData));

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load())
                badReads += run.InOrder() ? 0 : 1;
        });
    }
    ASSERT_EQ(hardware->StartSampling(false), 0);
    interface->StartDriver();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int cycles = 0;
    while (run.Count() < kSamples && std::chrono::steady_clock::now() < end) {
        if (idleThread) {
            // The idle thread polls; the main thread stops and starts sampling meanwhile.
            if (++cycles % 50 == 0) {
                hardware->StopSampling(false, false);
                hardware->StartSampling(false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            hardware->PollForData();
        }
    }
    interface->StopDriver();
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(run.Count(), kSamples);
    EXPECT_TRUE(run.InOrder());
    EXPECT_EQ(badReads.load(), 0);
    OrvekHardware::Stop();
}

TEST(SamplingThreads, DriverThreadFillsWhileTheTimerPollDrains) {
    Check(false);
}

TEST(SamplingThreads, DriverThreadFillsWhileTheIdleThreadPollsAndSamplingRestarts) {
    Check(true);
}

} // namespace
