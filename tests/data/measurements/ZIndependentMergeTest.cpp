#include "data/measurements/ZTimeMeasurement.h"

#include "data/measurements/DataSetCache.h"
#include "data/measurements/IndependentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

const ExperimentUID kRun = TestId(500);

class ZIndependentMergeTest : public StagingFolderTest {
protected:
    void SetUp() override {
        StagingFolderTest::SetUp();
        mTime = std::make_unique<ZTimeMeasurement>(TestId(1), false);
        mRepository.AddMeasurement(*mTime);
    }
    void TearDown() override {
        mTime.reset();
        mSources.clear();
    }

    FollowedMeasurement &AddSource(const QVector<double> &xs) {
        mSources.push_back(std::make_unique<FollowedMeasurement>(TestId(100 + mNextSource++)));
        FollowedMeasurement &source = *mSources.back();
        mRepository.AddMeasurement(source);
        source.AddRun(kRun, 1, xs);
        return source;
    }
    void AssociateAll() {
        mTime->BeginBatchAddRemove();
        for (const auto &source : mSources)
            mTime->AddAssociation(source->GetDataToken());
        mTime->EndBatchAddRemove();
    }

    MeasurementRepository mRepository;
    std::unique_ptr<ZTimeMeasurement> mTime;
    std::vector<std::unique_ptr<FollowedMeasurement>> mSources;
    unsigned mNextSource = 0;
};

} // namespace

TEST_F(ZIndependentMergeTest, FillingMergesLikeNumpy) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        mTime = std::make_unique<ZTimeMeasurement>(TestId(10 + unsigned(round)), false);
        mRepository.AddMeasurement(*mTime);
        mSources.clear();
        const int count = round == 0 ? 2 : round == 1 ? 100 : std::uniform_int_distribution<int>(3, 99)(random);
        std::vector<double> all;
        for (int i = 0; i < count; ++i) {
            const unsigned size = std::uniform_int_distribution<unsigned>(1, round == 0 ? 12000 : 800)(random);
            const QVector<double> xs = RandomRun(random, 50000, size, ZData::MaxMeasurementEpsilon);
            all.insert(all.end(), xs.begin(), xs.end());
            AddSource(xs);
        }
        AssociateAll();
        const double tolerance = mTime->GetComparisonTolerance();
        EXPECT_DOUBLE_EQ(tolerance, ZData::MaxMeasurementEpsilon);
        ZDataSet *own = mTime->GetDataSet(kRun);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(Xs(*own), PythonMerge(all, tolerance, mStaging.path()));
    }
}

// A time that is no finite number is passed over in whichever source it stands, and the values
// after it still merge in order.
TEST_F(ZIndependentMergeTest, FillingPassesOverTimesThatAreNoNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    AddSource({1, 2, 3, 4, 5});
    AddSource({1.5, nan, 2.5, 3.5});
    AddSource({0.5, inf, 4.5});
    AddSource({-inf, nan, 0.25});
    AssociateAll();
    ZDataSet *own = mTime->GetDataSet(kRun);
    ASSERT_NE(own, nullptr);
    mTime->FillDataSet(kRun);
    EXPECT_EQ(Xs(*own), (QVector<double>{0.25, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}));
}

// Sources grow by blocks of 1 to 150,000 values in turn; one lags more than 100,000 values behind
// and lands in the middle of what the others have written.
TEST_F(ZIndependentMergeTest, AppendedBlocksMergeLikeNumpy) {
    std::mt19937 random(7);
    const double tolerance = ZData::MaxMeasurementEpsilon;
    std::vector<QVector<double>> runs;
    runs.push_back(RandomRun(random, 160000, 120000, tolerance));
    runs.push_back(RandomRun(random, 160000, 60000, tolerance));
    runs.push_back(RandomRun(random, 160000, 30000, tolerance));
    QVector<double> lagging = RandomRun(random, 3000, 2500, tolerance);
    runs.push_back(lagging);
    std::vector<double> all;
    for (const QVector<double> &xs : runs) {
        all.insert(all.end(), xs.begin(), xs.end());
        AddSource({});
    }
    AssociateAll();
    ASSERT_NE(mTime->GetDataSet(kRun), nullptr);

    std::vector<int> next(runs.size(), 0);
    unsigned appended = 0;
    // Mostly device-sized blocks, which are inserted value by value; some long ones, merged.
    std::uniform_int_distribution<int> small(1, 1000);
    std::uniform_int_distribution<int> large(1, 150000);
    std::uniform_int_distribution<int> pick(0, 9);
    const auto blockSize = [&](std::mt19937 &r) { return pick(r) < 8 ? small(r) : large(r); };
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool lags = i == runs.size() - 1 && appended < 100000 + unsigned(runs[i].size());
            if (next[i] >= runs[i].size() || lags) {
                more = more || next[i] < runs[i].size();
                continue;
            }
            const int n = std::min(blockSize(random), runs[i].size() - next[i]);
            FollowedMeasurement::Append(*mSources[i]->GetDataSet(kRun), runs[i].mid(next[i], n));
            next[i] += n;
            appended += unsigned(n);
            more = true;
        }
    }
    const QVector<double> expected = PythonMerge(all, tolerance, mStaging.path());
    const QVector<double> merged = Xs(*mTime->GetDataSet(kRun));
    ASSERT_EQ(merged.size(), expected.size());
    EXPECT_LT(LargestDifference(merged, expected), tolerance);

    // Filling again from scratch gives the exact merge.
    mTime->FillDataSet(kRun);
    EXPECT_EQ(Xs(*mTime->GetDataSet(kRun)), expected);
}

// What Python makes of blocks arriving in turn, each value on its own: below the set's end it
// joins unless a kept value lies within the tolerance of it; from the first value past the end on,
// the block is appended keeping only values the tolerance above the last one kept.
static QVector<double> PythonInsertBlocks(const std::vector<QVector<double>> &blocks, double tolerance,
                                          const QString &folder) {
    static const char *const script = R"PY(
import sys, bisect, struct
data = open(sys.argv[1], 'rb').read()
tol = float(sys.argv[2])
kept = []
at = 0
while at < len(data):
    (n,) = struct.unpack_from('<i', data, at)
    block = struct.unpack_from('<%dd' % n, data, at + 4)
    at += 4 + 8 * n
    for i, x in enumerate(block):
        if not kept or x - kept[-1] >= tol:
            for y in block[i:]:
                if not kept or abs(y - kept[-1]) >= tol:
                    kept.append(y)
            break
        p = bisect.bisect_left(kept, x)
        near = [kept[j] for j in (p - 1, p) if 0 <= j < len(kept)]
        if all(abs(x - k) >= tol for k in near):
            kept.insert(p, x)
open(sys.argv[3], 'wb').write(struct.pack('<%dd' % len(kept), *kept))
print(len(kept))
)PY";
    QByteArray input;
    for (const QVector<double> &block : blocks) {
        const qint32 n = block.size();
        input.append(reinterpret_cast<const char *>(&n), sizeof n);
        input.append(reinterpret_cast<const char *>(block.constData()), int(block.size() * sizeof(double)));
    }
    return RunMergeScript(script, input, tolerance, folder);
}

// Device-sized blocks of many sources on one grid land mostly below the own set's end, a value
// often within the tolerance of one kept before; a lagging source comes in last, far below the
// end of a set longer than the cache's window. Every value lands as if inserted on its own.
TEST_F(ZIndependentMergeTest, SmallBlocksBelowTheEndInsertLikeBisect) {
    std::mt19937 random(11);
    const double tolerance = ZData::MaxMeasurementEpsilon;
    std::vector<QVector<double>> runs;
    for (int i = 0; i < 16; ++i)
        runs.push_back(RandomRun(random, 120000, 12000, tolerance));
    runs.push_back(RandomRun(random, 120000, 1500, tolerance));
    for (std::size_t i = 0; i < runs.size(); ++i)
        AddSource({});
    AssociateAll();
    ASSERT_NE(mTime->GetDataSet(kRun), nullptr);

    std::vector<QVector<double>> arrived;
    std::vector<int> next(runs.size(), 0);
    std::uniform_int_distribution<int> size(1, 300);
    const auto feed = [&](std::size_t first, std::size_t last) {
        for (bool more = true; more;) {
            more = false;
            for (std::size_t i = first; i < last; ++i) {
                if (next[i] >= runs[i].size())
                    continue;
                const int n = std::min(size(random), runs[i].size() - next[i]);
                arrived.push_back(runs[i].mid(next[i], n));
                FollowedMeasurement::Append(*mSources[i]->GetDataSet(kRun), arrived.back());
                next[i] += n;
                more = true;
            }
        }
    };
    feed(0, runs.size() - 1);
    ASSERT_GT(mTime->GetDataSet(kRun)->GetDataSizeFullAccess(), DataSetCache::sWindowSize);
    feed(runs.size() - 1, runs.size());
    EXPECT_EQ(Xs(*mTime->GetDataSet(kRun)), PythonInsertBlocks(arrived, tolerance, mStaging.path()));
}

// A block landing past the own set's end keeps, like the full merge, only the values lying at
// least the tolerance above the last one kept, first in an empty set and then after its end.
TEST_F(ZIndependentMergeTest, AppendedBlocksKeepOnlySpacedValues) {
    const double tolerance = ZData::MaxMeasurementEpsilon;
    AddSource({});
    AddSource({});
    AssociateAll();
    ASSERT_NE(mTime->GetDataSet(kRun), nullptr);
    const QVector<double> blocks[] = {{1.0, 1.0 + 0.3 * tolerance, 2.0},
                                      {1.5, 3.0, 3.0 + 0.4 * tolerance, 3.0 + 0.8 * tolerance, 4.0},
                                      {4.0 + 0.2 * tolerance, 5.0, 5.0 + 0.5 * tolerance}};
    std::vector<double> all;
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        FollowedMeasurement::Append(*mSources[i % 2]->GetDataSet(kRun), blocks[i]);
        all.insert(all.end(), blocks[i].begin(), blocks[i].end());
    }
    const QVector<double> expected = PythonMerge(all, tolerance, mStaging.path());
    EXPECT_EQ(expected, (QVector<double>{1.0, 1.5, 2.0, 3.0, 4.0, 5.0}));
    EXPECT_EQ(Xs(*mTime->GetDataSet(kRun)), expected);
}

TEST_F(ZIndependentMergeTest, IntervalsAreMultiplesOnlyWhenTheyCountWhole) {
    struct Case {
        double a, b;
        bool multiple;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{0.1, 0.2, true},  {0.2, 0.1, true},    {0.1, 0.1, true},   {0.1, 0.3, false},
                          {0.1, 0.25, false}, {0.0, 0.1, false},  {1e-12, 1.0, false}, {nan, 0.1, false},
                          {0.1, -0.2, false}, {1e-300, 1e300, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(mTime->IsMultiple(c.a, c.b), c.multiple);
    }
}

TEST_F(ZIndependentMergeTest, InsertPointsAgainstTheCache) {
    FollowedMeasurement &source = AddSource({1.0, 2.0, 3.0, 4.0});
    (void)source;
    AssociateAll();
    ZDataSet *own = mTime->GetDataSet(kRun);
    ASSERT_NE(own, nullptr);
    DataSetCache cache(*own);
    struct Case {
        double x;
        unsigned preview;
        unsigned index;
        bool exists, atEnd;
    };
    const Case cases[] = {
        {4.0, 0, 3, true, false},       {4.0 + 2e-10, 0, 3, true, false}, {5.0, 0, 4, false, true},
        {2.5, 0, 2, false, false},      {0.5, 0, 0, false, false},        {2.0, 0, 1, true, false},
        {3.0, ZData::DataValueAttribute::Preview, 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        bool exists = true, atEnd = true;
        ZDataValue value(c.preview, c.x);
        cache.SetSearchDistance(-1);
        EXPECT_EQ(mTime->FindInsertPoint(&cache, value, 0, exists, atEnd), c.index);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(atEnd, c.atEnd);
    }
    ZDataValue stored;
    ASSERT_EQ(cache.GetDataAtIndex(2, stored), ZData::DataError::NoError);
    EXPECT_TRUE(stored.HasAttributes(ZData::DataValueAttribute::Preview)); // a preview twin marks the value
    bool exists = false, atEnd = false;
    ZDataValue value(1.5);
    EXPECT_EQ(mTime->FindInsertPoint(nullptr, value, 0, exists, atEnd), 0xFFFFFFFFu);
}

// A window in the middle of the set goes back without writing over the values after it, however
// much it grew.
TEST_F(ZIndependentMergeTest, AGrownWindowKeepsTheValuesAfterIt) {
    QVector<double> xs;
    for (int i = 0; i < 150000; ++i)
        xs.append(i);
    AddSource(xs);
    AssociateAll();
    ZDataSet *own = mTime->GetDataSet(kRun);
    ASSERT_NE(own, nullptr);
    DataSetCache cache(*own);
    for (int i = 0; i < 3; ++i) {
        const ZDataValue value(10.5 + i);
        ASSERT_EQ(cache.InsertDataAtIndex(11u + 2u * unsigned(i), value, value), ZData::DataError::NoError);
    }
    EXPECT_LT(cache.GetWindowStart() + cache.GetWindowLength(), 150003);
    ASSERT_EQ(cache.FlushCache(), ZData::DataError::NoError);
    EXPECT_EQ(cache.GetSize(), 150003u);
    const QVector<double> merged = Xs(*own);
    ASSERT_EQ(merged.size(), 150003);
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end()));
    EXPECT_EQ(merged[11], 10.5);
    EXPECT_EQ(merged[100003], 100000.0);
    EXPECT_EQ(merged.last(), 149999.0);
}
