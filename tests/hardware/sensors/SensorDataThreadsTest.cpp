#include "hardware/sensors/OrvekSensor.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/support/HardwareFakes.h"

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "hardware/sensors/SensorComputation.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace {

constexpr int kBlocks = 300;
constexpr int kBlockSize = 50;
constexpr double kPeriod = 0.001;

std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(1000);
    cache->SetEpsilon(1e-9);
    return cache;
}

// Sample n is at n ms with value n, wherever it lands in the set.
bool Consistent(const ZDataSet &set, unsigned index) {
    ZDataValue x, y;
    if (set.GetIndependentValueAtIndex(index, x) != ZData::DataError::NoError ||
        set.GetDataAtIndex(index, y) != ZData::DataError::NoError)
        return false;
    return std::fabs(x.GetNumber() - y.GetNumber() * kPeriod) < 1e-9;
}

} // namespace

// A polling thread computes raw blocks of a sensor into a run's data set while four threads read
// the set and the main thread turns the experiment-idle copy on and off.
TEST(SensorDataThreads, IdleCopyDecidesWholeBlocks) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();

    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    ComputedSensor sensor(QStringLiteral(
        "<Sensor ID=\"4500\" DefaultRate=\"1000Hz\"><Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"4\"/></Sensor>"));
    ZDataSet set(ExperimentUID(0x36363636, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12),
                 false, ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
    set.ConnectToProvider(sensor->FindMeasurement(1));
    sensor->StartSampling();

    std::atomic<bool> done{false};
    // Odd while the main thread changes the copy: a block computed within one even generation saw
    // one value of it throughout.
    std::atomic<unsigned> generation{0};
    std::atomic<int> badReads{0};
    // Per block: 1 sent while the copy was clear, 2 while set, 0 when it may have changed meanwhile.
    std::vector<int> fate(kBlocks, 0);
    // The copy starts clear and changes only after the first block: at least one block must arrive,
    // however the threads are scheduled.
    std::promise<void> firstBlockSent;
    std::thread poller([&] {
        std::vector<qint32> block(kBlockSize);
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kBlockSize; ++i)
                block[size_t(i)] = b * kBlockSize + i;
            const unsigned first = generation.load();
            const bool idle = OrvekMeasurement::IsExperimentIdleCopy();
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(block.data()), kBlockSize * 4, false);
            const bool steady = first % 2 == 0 && generation.load() == first;
            fate[size_t(b)] = !steady ? 0 : idle ? 2 : 1;
            if (b == 0)
                firstBlockSent.set_value();
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (unsigned seed = r * 7919u; !done.load(); seed += 104729u) {
                const unsigned size = set.GetDataSize();
                if (size > 0 && !Consistent(set, seed % size))
                    ++badReads;
            }
        });
    }
    firstBlockSent.get_future().wait();
    for (bool idle = true; !done.load(); idle = !idle) {
        ++generation;
        hardware->SetExperimentIdle(idle);
        OrvekMeasurement::StartSampling();
        ++generation;
        std::this_thread::yield();
    }
    poller.join();
    for (std::thread &reader : readers)
        reader.join();

    // Whole blocks only, in order; every block of a clear copy is there, none of a set one.
    int expected = 0;
    unsigned index = 0;
    ZDataValue y;
    for (int b = 0; b < kBlocks; ++b) {
        bool present = false;
        if (index < set.GetDataSize()) {
            ASSERT_EQ(set.GetDataAtIndex(index, y), ZData::DataError::NoError);
            present = int(y.GetNumber()) == b * kBlockSize;
        }
        if (fate[size_t(b)] == 1) {
            EXPECT_TRUE(present) << b;
        }
        if (fate[size_t(b)] == 2) {
            EXPECT_FALSE(present) << b;
        }
        if (!present)
            continue;
        for (int i = 0; i < kBlockSize; ++i, ++index) {
            ASSERT_EQ(set.GetDataAtIndex(index, y), ZData::DataError::NoError);
            ASSERT_EQ(int(y.GetNumber()), b * kBlockSize + i);
            ASSERT_TRUE(Consistent(set, index));
        }
        expected += kBlockSize;
    }
    EXPECT_EQ(int(set.GetDataSize()), expected);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(badReads.load(), 0);
    hardware->SetExperimentIdle(false);
    OrvekMeasurement::StartSampling();
    set.DisconnectFromProvider();
    OrvekHardware::Stop();
}
