/*
 * Sends 20000 numbered samples from a driver thread through a locked queue, the layer's data poll
 * and a measurement event into a data set, while four threads read random points from it. A
 * sample's number is also its index and its value, so a lost, doubled or misplaced point shows up.
 * The same run is made with the caller polling and with the idle thread polling while sampling
 * restarts.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/HardwareFakes.h"
#include "hardware/support/ModelFakes.h"

#include "base/io/CQueue.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "support/PollUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Has to stay within 65536, as the samples are 16-bit numbers and a wrapped one would no longer
// equal its index.
constexpr int kSamples = 20000;

// A device whose driver thread queues 2-byte samples (the numbers 0, 1, 2...) while the layer's
// data poll drains them into its measurement's data stream, as a concrete interface does.
class QueueInterface : public TestInterface {
public:
    QueueInterface() : TestInterface(ZData::InterfaceType::VYX, false), mQueue(1 << 16) {}
    // Joins first, because the thread uses the queue and its mutex, and destroying a joinable
    // std::thread ends the program.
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
                // n moves on only when both bytes went in, so a full queue delays a sample and
                // does not drop it.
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
            // Held only while bytes are taken out, so converting and storing the points does not
            // block the driver thread.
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

// The run: a data set of the repository connected to the measurement's stream, in a staging
// folder of its own.
class Run {
public:
    explicit Run(Quorv::IDataStreamProvider *stream) {
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZDataValue::InitializeEnvironment();
        mSet = std::make_unique<ZDataSet>(ExperimentUID(0x33333333, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                          ZData::DataParameter::DataGroup::Enum(12), false,
                                          ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
        mSet->ConnectToProvider(stream);
    }
    // Before the measurement goes with its interface.
    void Disconnect() { mSet->DisconnectFromProvider(); }

    int Count() const { return int(mSet->GetDataSize()); }
    // Reads one point at random: sample n is at time n ms with value n.
    bool ReadOne(unsigned seed) const {
        const unsigned size = mSet->GetDataSize();
        if (size == 0)
            return true;
        // With 1000 points stored, seed 7919 picks index 919 and expects time 0.919 and value 919.
        // The size is read once, so the zero check and the modulo work on the same number while
        // the set grows.
        const unsigned i = seed % size;
        ZDataValue x, y;
        return mSet->GetIndependentValueAtIndex(i, x) == ZData::DataError::NoError
               && mSet->GetDataAtIndex(i, y) == ZData::DataError::NoError && y.GetNumber() == double(i)
               && x.GetNumber() == i * 0.001;
    }
    bool InOrder() const {
        for (unsigned i = 0; i < mSet->GetDataSize(); ++i) {
            if (!ReadOne(i))
                return false;
        }
        return true;
    }

private:
    static std::unique_ptr<ZDataCache> Cache() {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(1000);
        cache->SetEpsilon(1e-9);
        return cache;
    }

    // Declared before mSet, so the folder is removed only after the data set has been destroyed.
    QTemporaryDir mStaging;
    std::unique_ptr<ZDataSet> mSet;
};

void Check(bool idleThread) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    // Start is told whether to use timers, hence the inverted flag: false leaves the polling to
    // the idle thread.
    OrvekHardware::Start(!idleThread);
    OrvekHardware *hardware = OrvekHardware::Instance();
    auto *interface = new QueueInterface;
    OrvekHardwareTestAccess::AddInterface(*hardware, interface);
    Run run(&interface->mMeasurement);

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < 4; ++r) {
        // r is captured by value because it changes with the loop. The readers start before any
        // data arrives, when ReadOne accepts the empty set.
        readers.emplace_back([&, r] {
            for (unsigned seed = r * 7919u; !stop.load(); seed += 104729u)
                badReads += run.ReadOne(seed) ? 0 : 1;
        });
    }
    ASSERT_EQ(hardware->StartSampling(false), 0);
    interface->StartDriver();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(GenerousWaitMs);
    int cycles = 0;
    // The deadline turns a stalled run into a failed count below instead of an endless loop.
    while (run.Count() < kSamples && std::chrono::steady_clock::now() < end) {
        if (idleThread) {
            // The idle thread polls; the main thread stops and starts sampling meanwhile.
            if (++cycles % 50 == 0) {
                // Comes every 50 cycles, each at least 1 ms long. The driver thread does not pause
                // for it, and the final count shows that no sample was lost across the gap.
                hardware->StopSampling(false, false);
                hardware->StartSampling(false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the pace of the cycles; the run is checked after
        } else {
            hardware->PollForData();
        }
    }
    interface->StopDriver();
    stop = true;
    // The readers use run by reference, so they must be finished before it is disconnected.
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(run.Count(), kSamples);
    EXPECT_TRUE(run.InOrder());
    EXPECT_EQ(badReads.load(), 0);
    run.Disconnect();
    OrvekHardware::Stop();
}

TEST(SamplingThreads, DriverThreadFillsWhileTheTimerPollDrains) {
    Check(false);
}

TEST(SamplingThreads, DriverThreadFillsWhileTheIdleThreadPollsAndSamplingRestarts) {
    Check(true);
}

} // namespace
