// A histogram bundle binning a measured run, beside a reference doing the same counting in a plain
// loop over a std::vector of the same values: (a) a million values into about a thousand bins;
// (b) a run of 100,000 values growing in blocks of 100, binned again after each block.
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/ZDataBundleHistogram.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("histogram bench"); }
};

constexpr int kValues = 1000000;
constexpr double kWidth = 0.01; // values in [0, 10): about a thousand bins

std::vector<double> Values(int n) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(0.0, 10.0);
    std::vector<double> values(static_cast<std::size_t>(n));
    for (double &v : values)
        v = uniform(random);
    return values;
}

// The reference: lower edge from the minimum as the bundle places it, then one pass of counting.
std::vector<int> PlainBinning(const std::vector<double> &values, double width) {
    double low = values[0], high = values[0];
    for (double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const double h = width / 2;
    const double first = -h < low && low < h ? -h : std::floor((low + h) / width) * width - h;
    const std::size_t bins = std::max<std::size_t>(1, std::size_t(std::ceil((high - first) / width)));
    std::vector<int> counts(bins, 0);
    for (double v : values) {
        std::size_t i = std::size_t((v - first) / width);
        if (i >= bins)
            i = bins - 1;
        ++counts[i];
    }
    return counts;
}

// A run and the histogram binning it. Kept to the end of the run (BenchTeardown), when the
// histogram goes back to the repository, as its owner in the program hands it back, before the
// repository stops and its run goes.
struct Fixture {
    ~Fixture() {
        if (histogram)
            ZDataRepository::Instance()->ReleaseBundleInterface(histogram);
    }
    Owner owner;
    ZDataSet *set = nullptr;
    ZDataBundleHistogram *histogram = nullptr;
};

ZDataBundleHistogram *MakeHistogram(Owner &owner, const ZDataToken &token) {
    auto *histogram =
        dynamic_cast<ZDataBundleHistogram *>(ZDataRepository::Instance()->CreateDataBundleHistogram(&owner));
    histogram->SetBinSize(kWidth);
    histogram->ConnectInputToData(0, token);
    return histogram;
}

void Append(ZDataSet *set, const std::vector<double> &values, std::size_t first, std::size_t count) {
    QVector<ZDataValue> xs, ys;
    for (std::size_t i = first; i < first + count; ++i) {
        xs << ZDataValue(double(i));
        ys << ZDataValue(values[i]);
    }
    set->AppendDataRange(xs, ys);
}

Fixture &Million() {
    static Fixture *made = nullptr;
    if (made)
        return *made;
    StartBenchRepository("HistogramBench");
    made = BenchTeardown::Keep(std::make_unique<Fixture>());
    const std::vector<double> values = Values(kValues);
    const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, kValues, made->set);
    Append(made->set, values, 0, values.size());
    made->histogram = MakeHistogram(made->owner, token);
    return *made;
}

void BM_HistogramBinData(benchmark::State &state) {
    Fixture &f = Million();
    for (auto _ : state) {
        f.histogram->BinData();
        benchmark::DoNotOptimize(f.histogram->GetAlignedDataSize());
    }
    state.counters["bins"] = f.histogram->GetAlignedDataSize();
}

void BM_PlainBinning(benchmark::State &state) {
    const std::vector<double> values = Values(kValues);
    for (auto _ : state) {
        std::vector<int> counts = PlainBinning(values, kWidth);
        benchmark::DoNotOptimize(counts.data());
    }
}

// The run grows by 100 values at a time and is binned again after each block, as a recording is.
void BM_HistogramStream(benchmark::State &state) {
    Million();
    const std::vector<double> values = Values(100000);
    for (auto _ : state) {
        // Kept with its run to the end: the owner must outlive the histogram it names.
        Fixture *f = BenchTeardown::Keep(std::make_unique<Fixture>());
        const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, 100000, f->set);
        f->histogram = MakeHistogram(f->owner, token);
        for (std::size_t first = 0; first < values.size(); first += 100) {
            Append(f->set, values, first, 100);
            f->histogram->RequestBinData();
        }
        benchmark::DoNotOptimize(f->histogram->GetAlignedDataSize());
    }
}

void BM_PlainStream(benchmark::State &state) {
    const std::vector<double> values = Values(100000);
    for (auto _ : state) {
        std::vector<double> grown;
        for (std::size_t first = 0; first < values.size(); first += 100) {
            grown.insert(grown.end(), values.begin() + long(first), values.begin() + long(first + 100));
            std::vector<int> counts = PlainBinning(grown, kWidth);
            benchmark::DoNotOptimize(counts.data());
        }
    }
}

} // namespace

BENCHMARK(BM_HistogramBinData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBinning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramStream)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainStream)->Unit(benchmark::kMillisecond)->Iterations(1);
