#include "data/storage/ZDataSet.h"

#include "base/support/EventLoopHelpers.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

constexpr unsigned kPoints = 20000;
constexpr int kBlock = 50;

double TimeOf(unsigned i) {
    return i * 0.001;
}

class ZDataSetPreviewThreadsTest : public DataSetTest {};

} // namespace

// The polling thread keeps delivering preview points while the owning thread's event loop runs
// the keep task: at the switch no point is lost, none is kept twice and none keeps 0x400.
TEST_F(ZDataSetPreviewThreadsTest, KeepWhileDeviceDataArrives) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    set->SetPreviewFlag(true);
    Quorv::IDataStreamProvider provider;
    set->ConnectToProvider(&provider);
    const double keepStart = 1.7;
    const double leadTime = 0.2;
    std::atomic<unsigned> delivered{0};
    std::thread polling([&] {
        std::vector<ZPointEx<double>> block;
        for (unsigned i = 0; i < kPoints; i += kBlock) {
            block.clear();
            for (unsigned j = i; j < i + kBlock; ++j)
                block.push_back(ZPointEx<double>(TimeOf(j), double(j)));
            Quorv::ZNewDataEventArgs args(block.data(), kBlock);
            provider.NewData.Raise(provider, args);
            delivered = i + kBlock;
            if (i % 1000 == 0)
                std::this_thread::yield();
        }
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered >= 100; }));
    set->StartKeepingAllData(keepStart, leadTime);
    const bool keptInTime = ProcessEventsUntil([&] { return !set->IsKeepPending(); });
    polling.join();
    ASSERT_TRUE(keptInTime);
    set->DisconnectFromProvider();

    // Kept: every point from 1.5 s on, once, re-based so that 1.7 s is 0.
    const std::vector<Point> points = ReadPoints(*set);
    const unsigned first = 1500;
    ASSERT_EQ(points.size(), kPoints - first);
    for (unsigned k = 0; k < points.size(); ++k) {
        const unsigned i = first + k;
        ASSERT_EQ(points[k].mY.GetNumber(), double(i)) << k;
        ASSERT_NEAR(points[k].mX.GetNumber(), TimeOf(i) - keepStart, 1e-12) << k;
        ASSERT_FALSE(points[k].mY.HasAttributes(kPreview)) << k;
        ASSERT_FALSE(points[k].mX.HasAttributes(kPreview)) << k;
    }
}

// One thread moves the replay time back and forth while four readers read: no read goes past the
// replay limit. Around each move the updater publishes a bound (the larger of the old and the new
// time while the move runs, the new time after it) under an epoch counter; a read whose epoch did
// not change saw a limit within that bound.
TEST_F(ZDataSetPreviewThreadsTest, ReplayUpdatesWhileReading) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(5000);
    FakeReplayControl control;
    set->StartDataReplay(&control);
    control.GotoTime(1000.0);
    std::atomic<quint64> epoch{0};
    std::atomic<double> bound{1000.0};
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<int> checkedReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const quint64 before = epoch.load();
                const double limit = bound.load();
                unsigned count = 6000;
                QVector<ZDataValue> xs;
                const ZData::DataError::Enum result = set->GetIndependentDataRangeAtIndex(0, count, xs);
                const unsigned size = set->GetDataSize();
                if (epoch.load() != before)
                    continue;
                ++checkedReads;
                if (result == ZData::DataError::NoError && !xs.isEmpty() && xs.back().GetNumber() > limit + 1e-9)
                    ++badReads;
                if (size > 0 && double(size - 1) > limit + 1e-9)
                    ++badReads;
            }
        });
    }
    std::thread updater([&] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> time(-10.0, 5100.0);
        double current = 1000.0;
        for (int i = 0; i <= 3000; ++i) {
            const double t = i < 3000 ? time(random) : 2500.25;
            bound = std::max(current, t);
            ++epoch;
            control.GotoTime(t);
            bound = t;
            ++epoch;
            current = t;
        }
    });
    updater.join();
    ProcessEventsUntil([&] { return checkedReads > 100; });
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(badReads, 0);
    EXPECT_GT(checkedReads, 0);
    EXPECT_EQ(set->GetDataSize(), 2501u);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 5000u);
}
