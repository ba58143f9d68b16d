#include "data/storage/ZDataCache.h"

#include "data/storage/StorageTestSupport.h"

#include <atomic>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>

using namespace ZData::DataError;

class ZDataCacheThreadsTest : public StagingFolderTest {};

// The polling thread appends blocks while worker threads search and read under the shared lock that
// a data set holds around its storages. Growth remaps the file under the exclusive lock; an
// occasional edit makes the readers judge the sort order again, several of them at once.
TEST_F(ZDataCacheThreadsTest, ReadersSearchWhileTheWriterAppends) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    std::shared_mutex lock; // stands for the data set's read-write lock
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    constexpr int kBlocks = 150;
    constexpr int kBlockSize = 1000;

    std::thread writer([&] {
        QVector<ZDataValue> block(kBlockSize);
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kBlockSize; ++i)
                block[i] = ZDataValue(static_cast<double>(b * kBlockSize + i));
            {
                std::unique_lock exclusive(lock);
                if (cache.AddDataRange(block) != NoError)
                    failures.fetch_add(1);
                if (b % 25 == 0)
                    cache.ModifyDataAtIndex(0, ZDataValue(0.0));
            }
            std::this_thread::yield();
        }
        done.store(true);
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(static_cast<unsigned>(r));
            while (!done.load()) {
                std::this_thread::yield(); // let the writer in between reads
                std::shared_lock shared(lock);
                const unsigned size = cache.GetDataSize();
                if (size == 0)
                    continue;
                const double wanted = (random() % (size * 2)) * 0.5;
                const unsigned index = cache.GetNearestIndexOfAnyData(ZDataValue(wanted), false, true);
                ZDataValue below;
                if (index >= size || cache.GetDataAtIndex(index, below) != NoError ||
                    below.GetNumber() != std::floor(wanted))
                    failures.fetch_add(1);
                unsigned count = 64;
                QVector<ZDataValue> values;
                if (cache.GetDataRangeAtIndex(size - 1, count, values) != NoError || count != 1 ||
                    values[0].GetNumber() != size - 1)
                    failures.fetch_add(1);
                if (!cache.IsSortedAscending())
                    failures.fetch_add(1);
            }
        });
    }
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cache.GetDataSize(), static_cast<unsigned>(kBlocks * kBlockSize));
}
