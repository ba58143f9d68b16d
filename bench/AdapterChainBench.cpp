#include "BenchStaging.h"
#include "TemperatureUnits.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZReferenceCache.h"

#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QVector>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kRows = 1000000;
constexpr unsigned kBlock = 10000;
// °C shown as °F: the input's converter does the same four operations.
constexpr double kInOffset = 0.0, kInScale = 1.0, kOutScale = 1.8, kOutOffset = 32.0;

// A time-based run of a million rows (i ms, 20 + i mod 100 °C), made once.
ZDataSet &Run() {
    static std::unique_ptr<ZDataSet> set =
        MakeMillisecondRun(0x4a, kRows, [](unsigned i) { return 20.0 + i % 100; });
    return *set;
}

// °C shown as °F through the unit manager, as the bundle sets the input up.
ZUnitConverter CelsiusAsFahrenheit() {
    static TemperatureUnits units;
    static const bool installed = [] {
        ZUnitManager::SetUnitCatalogue(&units);
        ZUnitManager::Initialize();
        return true;
    }();
    (void)installed;
    ZUnitConverter converter;
    converter.SetOutUnit(ZData::UnitType::Enum(513));
    converter.SetInUnit(ZData::UnitType::Enum(512));
    if (!converter.IsActive())
        std::abort(); // the comparison would be meaningless
    return converter;
}

// An input over the run through a data-set adapter.
struct Chain {
    Chain() {
        input.AddUpstreamAdapter(new ZDataSetAdapter(&Run()));
        input.SetUnitConverter(CelsiusAsFahrenheit());
    }
    ~Chain() { input.DeleteAllAdapters(); }
    ZDataInput input;
};

// (a) Range reads through the data-set adapter and the input, converted.
void BM_InputRangeReads(benchmark::State &state) {
    Chain chain;
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            chain.input.GetDataRangeAtIndex(first, count, values);
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (a) reference: the set's own range reads and the same conversion in a plain loop.
void BM_SetRangeReadsConvertedInALoop(benchmark::State &state) {
    ZDataSet &set = Run();
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            set.GetDataRangeAtIndex(first, count, values);
            for (ZDataValue &v : values)
                if (!v.IsEmpty())
                    v = ZDataValue(v.GetAttributes(),
                                   ((v.GetNumber() - kInOffset) / kInScale) * kOutScale + kOutOffset);
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (b) Row reads through the block cache, as the alignment reads.
void BM_InputRowReadsThroughTheBlockCache(benchmark::State &state) {
    Chain chain;
    chain.input.ClearUnitConverter();
    for (auto _ : state) {
        double sum = 0.0;
        ZDataValue v;
        for (unsigned row = 0; row < kRows; ++row) {
            chain.input.GetDataAtIndexFromDataStream(row, v);
            sum += v.GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (b) reference: the set's own range reads, value by value.
void BM_SetRangeReadsPerValue(benchmark::State &state) {
    ZDataSet &set = Run();
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            set.GetDataRangeAtIndex(first, count, values);
            for (const ZDataValue &v : std::as_const(values))
                sum += v.GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (b) Row reads through the block cache, each number written out as the alignment stores a row.
// Beside the sum above: GCC keeps a double summed across the block refill's call in memory, so
// there every row also pays a store and reload of the sum, which the reference's inner loop does
// not.
void BM_InputRowReadsWrittenOut(benchmark::State &state) {
    Chain chain;
    chain.input.ClearUnitConverter();
    std::vector<double> out(kRows);
    for (auto _ : state) {
        ZDataValue v;
        for (unsigned row = 0; row < kRows; ++row) {
            chain.input.GetDataAtIndexFromDataStream(row, v);
            out[row] = v.GetNumber();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (b) reference: the set's own range reads, each number written out.
void BM_SetRangeReadsWrittenOut(benchmark::State &state) {
    ZDataSet &set = Run();
    QVector<ZDataValue> values;
    std::vector<double> out(kRows);
    for (auto _ : state) {
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            set.GetDataRangeAtIndex(first, count, values);
            for (unsigned i = 0; i < count; ++i)
                out[first + i] = values.constData()[i].GetNumber();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (c) Aligned rows written through the write cache with its flushes.
void BM_AddBufferedData(benchmark::State &state) {
    Chain chain;
    for (auto _ : state) {
        chain.input.CreateOrClearBufferedStorage(false);
        for (unsigned row = 0; row < kRows; ++row)
            chain.input.AddBufferedData(ZDataValue(double(row)), row);
        chain.input.FlushCache();
        benchmark::DoNotOptimize(chain.input.GetAlignedDataSize());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// (c) reference: the same reference values added to a reference cache in blocks.
void BM_ReferenceCacheAddDataRange(benchmark::State &state) {
    ZDataSet &set = Run();
    ZReferenceCache cache(&set);
    cache.Initialize(kRows);
    QVector<ZDataValue> block;
    block.reserve(int(kBlock));
    for (auto _ : state) {
        cache.ClearCache();
        for (unsigned first = 0; first < kRows; first += kBlock) {
            block.clear();
            for (unsigned row = first; row < first + kBlock; ++row)
                block.append(ZDataValue(ZData::DataValueAttribute::Reference, double(row)));
            cache.AddDataRange(block);
        }
        benchmark::DoNotOptimize(cache.GetDataSize());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_InputRangeReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRangeReadsConvertedInALoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputRowReadsThroughTheBlockCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRangeReadsPerValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputRowReadsWrittenOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRangeReadsWrittenOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddBufferedData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCacheAddDataRange)->Unit(benchmark::kMillisecond);
