// Quick calculations and frames over a million-row run: each read through the adapter is timed
// beside the same upstream read with the same work done in a plain loop, in the same run.
#include "BenchStaging.h"

#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr unsigned kRows = 1000000;
constexpr unsigned kBlock = 10000;

// A time-based run of a million rows (i ms, 0.5 + i mod 1000), positive so that every function
// computes rather than refuses; made once.
ZDataSet &Run() {
    static std::unique_ptr<ZDataSet> set =
        MakeMillisecondRun(0x51, kRows, [](unsigned i) { return 0.5 + i % 1000; });
    return *set;
}

// The functions of types 1 to 7, as the reference applies them.
double Function(int type, double x) {
    switch (type) {
    case ZData::QuickCalcType::Squared:
        return x * x;
    case ZData::QuickCalcType::Cubed:
        return x * x * x;
    case ZData::QuickCalcType::SquareRoot:
        return std::sqrt(x);
    case ZData::QuickCalcType::Inverse:
        return 1.0 / x;
    case ZData::QuickCalcType::InverseSquared:
        return 1.0 / (x * x);
    case ZData::QuickCalcType::Negate:
        return -x;
    case ZData::QuickCalcType::NaturalLog:
        return std::log(x);
    }
    return x;
}

// GetDataRangeAtIndex of every row through the quick calculation of type range(0).
void BM_QuickCalcRangeReads(benchmark::State &state) {
    const auto type = ZData::QuickCalcType::Enum(state.range(0));
    ZDataSetAdapter setAdapter(&Run());
    ZQuickCalcAdapter adapter(ZQuickCalcAdapter::sRank, type);
    adapter.AddUpstreamAdapter(&setAdapter);
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            adapter.GetDataRangeAtIndex(first, count, values);
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    adapter.RemoveAdapter();
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Reference: the same upstream range reads, then std::transform with the same function.
void BM_UpstreamReadsTransformed(benchmark::State &state) {
    const int type = int(state.range(0));
    ZDataSetAdapter setAdapter(&Run());
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            setAdapter.GetDataRangeAtIndex(first, count, values);
            std::transform(values.begin(), values.end(), values.begin(), [type](const ZDataValue &v) {
                ZDataValue out(Function(type, v.GetNumber()));
                out.SetFlags(v.GetFlags());
                return out;
            });
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Range reads of a frame that covers the whole run, relative to its trigger at 0.
void BM_FrameRangeReads(benchmark::State &state) {
    ZDataSetAdapter setAdapter(&Run());
    ZFrameAdapter frame(true, true);
    frame.AddUpstreamAdapter(&setAdapter);
    frame.SetFrameSize(0.0, kRows * 0.001);
    frame.Activate(0.0);
    if (frame.GetDataSize() != kRows)
        state.SkipWithError("the frame does not cover the run");
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            frame.GetDataRangeAtIndex(first, count, values);
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    frame.RemoveAdapter();
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Reference: the same range reads of the run without the frame.
void BM_SetAdapterRangeReads(benchmark::State &state) {
    ZDataSetAdapter setAdapter(&Run());
    QVector<ZDataValue> values;
    for (auto _ : state) {
        double sum = 0.0;
        for (unsigned first = 0; first < kRows; first += kBlock) {
            unsigned count = kBlock;
            setAdapter.GetDataRangeAtIndex(first, count, values);
            sum += values[0].GetNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_QuickCalcRangeReads)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpstreamReadsTransformed)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRangeReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAdapterRangeReads)->Unit(benchmark::kMillisecond);
