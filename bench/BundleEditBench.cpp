// A batch delete through a bundle: scattered ranges of a 10^6-row run deleted as one transaction
// and given back by its reversal, beside a reference doing the same deletion and restoration on a
// std::vector (erase through a keep mask, then the saved copy back), in the same run.
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundlenD.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr unsigned kRows = 1000000;

// The bundle takes its owner by raw pointer, so the benchmark declares the owner before the bundle
// and it goes away after it.
class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("bundle edit bench"); }
};

void Environment() { StartBenchRepository("BundleEditBench"); }

struct Run {
    ZDataSet *set = nullptr;
    // Lets a bundle connect to the run as an input, while set reaches the same run directly for
    // reading its size and rows.
    ZDataToken token;
    // The values as first written. Nothing changes them after TheRun, so they serve as the
    // yardstick for both benchmarks.
    std::vector<double> values;
};

// Built on the first call and shared by every later one, so a benchmark must leave the run as it
// found it; the next count starts from the same rows.
Run &TheRun() {
    static std::unique_ptr<Run> made;
    if (made)
        return *made;
    Environment();
    made = std::make_unique<Run>();
    made->token = AddBenchRun(ZData::IndependentVariableType::Time, unsigned(kRows), made->set);
    QVector<ZDataValue> xs(static_cast<int>(kRows)), ys(static_cast<int>(kRows));
    made->values.resize(kRows);
    for (unsigned i = 0; i < kRows; ++i) {
        // Gives values from 20.00 to 29.99 in a scattered order: row 1 has 7919 % 1000 = 919, so
        // 20 + 9.19 = 29.19. From row 542,363 on the product wraps around, which is well defined
        // for unsigned and keeps the values repeatable.
        made->values[i] = 20.0 + (i * 7919u) % 1000 * 0.01;
        // RunIsWhole computes the time again with this same product and compares bits, so the two
        // expressions must change together.
        xs[int(i)] = ZDataValue(i * 0.001);
        ys[int(i)] = ZDataValue(made->values[i]);
    }
    made->set->AppendDataRange(xs, ys);
    return *made;
}

// Disjoint scattered ranges of 1 to 50 rows, the same for a given count, in random order.
std::vector<std::pair<unsigned, unsigned>> Ranges(int count) {
    std::mt19937 random(81);
    std::vector<std::pair<unsigned, unsigned>> ranges;
    // Each range stays inside its own stride, which keeps the ranges disjoint. With 10,000 ranges
    // the stride is 100: a range begins at offset 0 to 49 and ends at 98 at the latest. This needs
    // a stride of at least 97 rows.
    const unsigned stride = kRows / unsigned(count);
    for (int i = 0; i < count; ++i) {
        const unsigned begin = unsigned(i) * stride + random() % (stride / 2);
        // The second number is the last row of the range, not one past it.
        ranges.emplace_back(begin, begin + random() % 50);
    }
    // The bundle gets the ranges unsorted, so the delete cannot count on ascending rows.
    std::shuffle(ranges.begin(), ranges.end(), random);
    return ranges;
}

// Whether the run holds every value and time it was made with, bit for bit.
bool RunIsWhole(const Run &run) {
    if (run.set->GetDataSize() != kRows)
        return false;
    QVector<ZDataValue> block;
    for (unsigned start = 0; start < kRows;) {
        // Read in blocks of up to 100,000 rows. A count of 0 after the call is refused, because
        // start would then stand still and the loop would not end.
        unsigned count = std::min(100000u, kRows - start);
        if (run.set->GetDataRangeAtIndex(start, count, block) != ZData::DataError::NoError || count == 0)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            const double value = block[int(i)].GetNumber();
            // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 for equal.
            if (std::memcmp(&value, &run.values[start + i], sizeof value) != 0)
                return false;
        }
        // A count of its own, so that the times must come back for exactly as many rows as the
        // values did.
        unsigned times = count;
        if (run.set->GetIndependentDataRangeAtIndex(start, times, block) != ZData::DataError::NoError || times != count)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            const double time = block[int(i)].GetNumber();
            const double expected = (start + i) * 0.001;
            if (std::memcmp(&time, &expected, sizeof time) != 0)
                return false;
        }
        start += count;
    }
    return true;
}

// Both ends belong to a range: 10 to 12 counts as 3 rows. Overlapping ranges would be counted
// twice.
unsigned DeletedCount(const std::vector<std::pair<unsigned, unsigned>> &ranges) {
    unsigned count = 0;
    for (const auto &[begin, end] : ranges)
        count += end - begin + 1; // the ranges are disjoint
    return count;
}

void BM_DeleteAndReverseThroughBundle(benchmark::State &state) {
    Run &run = TheRun();
    Owner owner;
    ZDataBundlenD bundle(&owner);
    bundle.SetAlignmentMode(ZData::ZAlignmentMode::Index);
    bundle.AddDataInput(run.token);
    const auto ranges = Ranges(int(state.range(0)));
    // The batch is built once ahead of the loop, so only the delete and its reversal are timed.
    QList<ZData::ZInputBatchInfo> batch;
    for (const auto &[begin, end] : ranges)
        batch.append(ZData::ZInputBatchInfo(0, begin, end, false));
    unsigned deletedSize = 0;
    bool failed = false;
    for (auto _ : state) {
        failed |= bundle.DeleteData(batch) != ZData::DataError::NoError;
        // Read between the two calls, the only moment when the rows are gone. The reversal then
        // gives the next pass a full run again.
        deletedSize = run.set->GetDataSize();
        failed |= bundle.ReverseLastDeleteData() != ZData::DataError::NoError;
    }
    // Checked once after the timed loop, since comparing a million rows would drown the
    // measurement. An error in any pass stays in failed.
    if (failed || deletedSize != kRows - DeletedCount(ranges) || !RunIsWhole(run))
        state.SkipWithError("the run was not deleted and given back exactly");
    state.counters["ranges"] = double(state.range(0));
    // The run outlives this bundle, so the input is let go before the bundle is destroyed.
    bundle.DisconnectInputFromData(0);
}

// Reference: the same ranges removed from a vector through a keep mask, then the copy restored.
void BM_DeleteAndRestoreVector(benchmark::State &state) {
    Run &run = TheRun();
    const auto ranges = Ranges(int(state.range(0)));
    std::vector<double> values = run.values;
    std::vector<char> keep(kRows);
    size_t deletedSize = 0;
    for (auto _ : state) {
        // The copy is timed on purpose: it is what the vector pays to be able to undo.
        std::vector<double> saved = values;
        std::fill(keep.begin(), keep.end(), 1);
        for (const auto &[begin, end] : ranges)
            std::fill(keep.begin() + begin, keep.begin() + end + 1, 0);
        // Kept values move down over the deleted ones in one sweep. With keep 1, 0, 0, 1 the
        // fourth value lands in slot 1 and out ends at 2. out never passes i, so no value is
        // overwritten before it is read.
        size_t out = 0;
        for (size_t i = 0; i < values.size(); ++i)
            if (keep[i])
                values[out++] = values[i];
        values.erase(values.begin() + long(out), values.end());
        deletedSize = values.size();
        benchmark::DoNotOptimize(values.data());
        // Restoring takes over the saved buffer without copying the values again.
        values = std::move(saved);
    }
    if (deletedSize != kRows - DeletedCount(ranges) || values != run.values)
        state.SkipWithError("the vector was not deleted and restored");
    state.counters["ranges"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_DeleteAndReverseThroughBundle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndRestoreVector)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
