#include "data/storage/ZReferenceCache.h"

#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// One thread appends to a set while another resolves a reference cache over it: every resolved
// value is one the set held at that index, references not yet there are left out or empty.
TEST_F(DataSetTest, ReferenceCacheResolvesWhileTheReaderGrows) {
    constexpr unsigned kCount = 20000;
    std::unique_ptr<ZDataSet> set = MakeSet();
    ZReferenceCache cache(set.get());
    ASSERT_TRUE(cache.Initialize(kCount));
    QVector<ZDataValue> records;
    for (unsigned i = 0; i < kCount; ++i)
        records.append(ZDataValue(ZData::DataValueAttribute::Reference, double(kCount - 1 - i)));
    ASSERT_EQ(cache.AddDataRange(records), ZData::DataError::NoError);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (unsigned i = 0; i < kCount; i += 100)
            Fill(*set, i, 100);
        done = true;
    });
    bool sawFull = false;
    int bad = 0;
    while (!sawFull && bad == 0) {
        const bool finished = done;
        QVector<ZDataValue> values;
        unsigned count = kCount;
        ASSERT_EQ(cache.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        for (int i = 0; i < values.size(); ++i) {
            const ZDataValue &value = values.at(i);
            if (value.HasAttributes(ZData::DataValueAttribute::Reference) ||
                (!value.IsEmpty() && value.GetNumber() != 10.0 * (kCount - 1 - i)))
                ++bad;
        }
        sawFull = finished && count == kCount;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}
