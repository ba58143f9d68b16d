#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZRepositoryEventArgs.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace BundleSeries;

namespace {

// Row r of the run: time r / 1000 s, value 20 + r mod 7, so each value names its time.
double ValueAt(long long row) {
    return 20.0 + double(row % 7);
}

class ZDataBundle2DThreadsTest : public BundleSeriesTest {};

} // namespace

// A search thread reads the pair in blocks of 10,000 points while the GUI thread records the run
// at 1 kHz and puts the sliding-window previews on and takes them off again: every pair read is
// one that was written, every block's two lists are as long as the count delivered, and the
// bundle ends with every row recorded.
TEST_F(ZDataBundle2DThreadsTest, BlocksReadWhileARunRecordsWithPreviews) {
    constexpr int Prefilled = 30000;
    QVector<double> times(Prefilled), values(Prefilled);
    for (int row = 0; row < Prefilled; ++row) {
        times[row] = row / 1000.0;
        values[row] = ValueAt(row);
    }
    const ZDataToken run = AddSeries(times, values);
    ZDataSet *set = mSets.back();
    set->SetFirstCollectionFlag(true);
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    ASSERT_NE(pair, nullptr);
    pair->SetPreviewOption(true); // windows beside time as well
    pair->ConnectInputToData(1, run);
    pair->ConnectInputToData(0, mRepository->GetTimeDataToken());
    ASSERT_TRUE(pair->IsInputConnectedToData(0));
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == unsigned(Prefilled); }));

    std::atomic<bool> stop{false};
    std::atomic<long long> blocks{0}, pairs{0}, wrongPairs{0}, ragged{0};
    std::thread reader([&] {
        unsigned start = 0;
        QVector<ZDataValue> xs, ys;
        while (!stop.load()) {
            unsigned count = 10000;
            const ZData::DataError::Enum read = pair->GetDataPointRangeAtIndex(start, count, xs, ys);
            if (unsigned(xs.size()) != count || unsigned(ys.size()) != count)
                ++ragged;
            if (read != ZData::DataError::NoError || count == 0) {
                start = 0;
                continue;
            }
            for (unsigned i = 0; i < count; ++i) {
                const long long row = std::llround(xs[int(i)].GetNumber() * 1000.0);
                if (xs[int(i)].IsEmpty() || ys[int(i)].IsEmpty() || ys[int(i)].GetNumber() != ValueAt(row) ||
                    std::fabs(xs[int(i)].GetNumber() - row / 1000.0) > 1e-9)
                    ++wrongPairs;
            }
            pairs += count;
            ++blocks;
            start += count;
        }
    });

    using Mode = ZData::RecordingMode::Enum;
    const auto collection = [&](Mode now, Mode before) {
        ZData::DataCollectionEventArgs args(now, before, 0.0, false, run.GetDataSetID(), false);
        if (now == ZData::RecordingMode::None)
            pair->OnRepositoryStoppedRecordingData(*mRepository, args);
        else
            pair->OnRepositoryStartedRecordingData(*mRepository, args);
    };
    long long row = Prefilled;
    int previewsOn = 0;
    QElapsedTimer clock;
    clock.start();
    // Two seconds, and longer on a slow machine until the reader has read a few blocks and the
    // previews went on and off a few times.
    const auto enough = [&](int tick) { return clock.elapsed() >= 2000 && blocks.load() > 3 && tick > 30; };
    for (int tick = 0; !enough(tick) && clock.elapsed() < WaitCeilingMs; ++tick) {
        QVector<double> t, v;
        for (int i = 0; i < 10; ++i, ++row) { // 10 rows every 10 ms
            t << row / 1000.0;
            v << ValueAt(row);
        }
        Append(set, t, v);
        if (tick % 10 == 0) {
            collection(ZData::RecordingMode::Manual, ZData::RecordingMode::None);
            previewsOn += pair->GetInput(1)->GetPreviewAdapterType() == ZData::DataAdapterType::PreviewSlidingWindow;
        } else if (tick % 10 == 5) {
            collection(ZData::RecordingMode::None, ZData::RecordingMode::Manual);
        }
        QCoreApplication::processEvents();
        // Paces the recording at 1 kHz: the load, not a wait for a result.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    collection(ZData::RecordingMode::None, ZData::RecordingMode::Manual);
    EXPECT_TRUE(ProcessEventsUntil([&] { return pair->GetAlignedDataSize() == unsigned(row); }))
        << pair->GetAlignedDataSize() << " of " << row;
    stop.store(true);
    reader.join();

    EXPECT_GT(previewsOn, 0);
    EXPECT_EQ(pair->GetInput(1)->GetPreviewAdapterType(), ZData::DataAdapterType::None);
    EXPECT_GT(blocks.load(), 3);
    EXPECT_GT(pairs.load(), Prefilled);
    EXPECT_EQ(wrongPairs.load(), 0);
    EXPECT_EQ(ragged.load(), 0);
    // The last rows read through the bundle are the last ones recorded.
    ZDataValue x, y;
    ASSERT_EQ(pair->GetCurrentDataPoint(x, y), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetNumber(), (row - 1) / 1000.0);
    EXPECT_EQ(y.GetNumber(), ValueAt(row - 1));
}
