// Merging the time axes of many runs into one own set of a time measurement, whole (FillDataSet)
// and as the runs grow in blocks of 100, against std::sort + std::unique and a std::merge of the
// same sorted values in the same run. The std::merge is also timed writing into fresh pages, as
// the merge's first round writes its records into storage no earlier round touched, where the
// heap hands the plain merge pages its earlier iterations touched already.
#include "BenchCheck.h"
#include "BenchStaging.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "support/FakeRepositoryBase.h"

#include "data/core/ZDataRepository.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <time.h>

namespace {

const ExperimentUID kRun(0x6d657267, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// A sensor-like measurement whose one run holds the values given.
class Source : public ZDataMeasurementInterface<ZDataMeasurement> {
public:
    explicit Source(unsigned n)
        : ZDataMeasurementInterface(ExperimentUID(0x5000 + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)) {}
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Enum(1000); }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    double GetResolution() const override { return 1e-6; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Time;
    }
    ZDataSet *Run() {
        if (ZDataSet *set = GetDataSet(kRun))
            return set;
        auto *set = new ZDataSet(kRun, 1, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time,
                                 ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 1000,
                                                                          1e-9, false, true),
                                 ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 1000,
                                                                          1e-9, false, true),
                                 this);
        AddDataSetToList(set);
        return set;
    }
};

class Repository : public FakeRepositoryBase {
public:
    Repository() { ZData::SetRepository(this); }
    ~Repository() override { ZData::SetRepository(nullptr); }
    ZData::IDataSource *GetDataSource(const ExperimentUID &id) override { return GetDataMeasurement(id); }
    ZData::IDataSource *GetDeletedDataSource(const ExperimentUID &) override { return nullptr; }
};

// count runs of size points each: every run takes points of a shared 1 ms grid, so that most
// values appear in several runs, sorted.
std::vector<std::vector<double>> MakeRuns(int count, int size) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> step(1, 3);
    std::vector<std::vector<double>> runs(static_cast<std::size_t>(count));
    for (std::vector<double> &run : runs) {
        run.reserve(static_cast<std::size_t>(size));
        int point = step(random);
        for (int i = 0; i < size; ++i, point += step(random))
            run.push_back(point * 1e-3);
    }
    return runs;
}

void Append(ZDataSet &set, const std::vector<double> &run, std::size_t first, std::size_t count) {
    QVector<ZDataValue> xs;
    xs.reserve(static_cast<int>(count));
    for (std::size_t i = first; i < first + count; ++i)
        xs.append(ZDataValue(run[i]));
    QVector<ZDataValue> ys = xs;
    set.AppendDataRange(xs, ys);
}

// The sources, the time measurement following them and the runs' values.
struct Scene {
    Scene(int count, int size)
        : runs(MakeRuns(count, size)) {
        PrepareStaging();
        for (int i = 0; i < count; ++i) {
            sources.push_back(std::make_unique<Source>(unsigned(i)));
            repository.mMeasurements[sources.back()->GetDataSourceID()] = sources.back().get();
            sources.back()->Run();
        }
        time = std::make_unique<ZTimeMeasurement>(ExperimentUID(0x7000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), false);
        time->BeginBatchAddRemove();
        for (const auto &source : sources)
            time->AddAssociation(source->GetDataToken());
        time->EndBatchAddRemove();
    }
    ~Scene() { time.reset(); }
    std::size_t Total() const {
        std::size_t total = 0;
        for (const std::vector<double> &run : runs)
            total += run.size();
        return total;
    }

    Repository repository;
    std::vector<std::vector<double>> runs;
    std::vector<std::unique_ptr<Source>> sources;
    std::unique_ptr<ZTimeMeasurement> time;
};

void BM_MergeFill(benchmark::State &state) {
    Scene scene(int(state.range(0)), int(state.range(1)));
    for (std::size_t i = 0; i < scene.sources.size(); ++i)
        Append(*scene.sources[i]->Run(), scene.runs[i], 0, scene.runs[i].size());
    for (auto _ : state) {
        scene.time->FillDataSet(kRun);
        benchmark::DoNotOptimize(scene.time->GetDataSet(kRun)->GetDataSize());
    }
    state.counters["merged"] = double(scene.time->GetDataSet(kRun)->GetDataSize());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.Total()));
}

double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Each round's CPU time is shown apart: the first writes every record into storage never written
// before, the second into storage the first left.
void BM_MergeBlocksOf100(benchmark::State &state) {
    Scene scene(int(state.range(0)), int(state.range(1)));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &source : scene.sources)
            source->Run()->ClearAllData();
        // Emptied sources leave the merged axis as it stood (a merge rewrites only from where the
        // sources go on): it is emptied too, or every value of the next round would be found there
        // already and none merged.
        scene.time->FillDataSet(kRun);
        state.ResumeTiming();
        const double start = ThreadCpuMilliseconds();
        for (std::size_t first = 0; first < scene.runs.front().size(); first += 100) {
            for (std::size_t i = 0; i < scene.sources.size(); ++i)
                Append(*scene.sources[i]->Run(), scene.runs[i], first, std::min<std::size_t>(100, scene.runs[i].size() - first));
        }
        benchmark::DoNotOptimize(scene.time->GetDataSet(kRun)->GetDataSize());
        state.counters["round" + std::to_string(++round) + "_cpu_ms"] = ThreadCpuMilliseconds() - start;
    }
    state.counters["merged"] = double(scene.time->GetDataSet(kRun)->GetDataSize());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.Total()));
}

void BM_SortUnique(benchmark::State &state) {
    const std::vector<std::vector<double>> runs = MakeRuns(int(state.range(0)), int(state.range(1)));
    std::size_t total = 0;
    for (auto _ : state) {
        std::vector<double> all;
        for (const std::vector<double> &run : runs)
            all.insert(all.end(), run.begin(), run.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        total = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    std::size_t points = 0;
    for (const std::vector<double> &run : runs)
        points += run.size();
    state.counters["merged"] = double(total);
    state.SetItemsProcessed(state.iterations() * int64_t(points));
}

// Memory straight from the kernel and given back when freed, so that every allocation starts on
// pages no earlier iteration touched.
template <typename T> struct FreshPages {
    using value_type = T;
    FreshPages() = default;
    template <typename U> FreshPages(const FreshPages<U> &) {}
    T *allocate(std::size_t n) {
        void *pages = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(pages);
    }
    void deallocate(T *pages, std::size_t n) { ::munmap(pages, n * sizeof(T)); }
    template <typename U> bool operator==(const FreshPages<U> &) const { return true; }
    template <typename U> bool operator!=(const FreshPages<U> &) const { return false; }
};

template <typename Vector> void MergeRuns(benchmark::State &state) {
    const std::vector<std::vector<double>> runs = MakeRuns(int(state.range(0)), int(state.range(1)));
    std::size_t points = 0;
    for (const std::vector<double> &run : runs)
        points += run.size();
    for (auto _ : state) {
        Vector merged;
        Vector next;
        for (const std::vector<double> &run : runs) {
            next.clear();
            next.reserve(merged.size() + run.size());
            std::merge(merged.begin(), merged.end(), run.begin(), run.end(), std::back_inserter(next));
            next.erase(std::unique(next.begin(), next.end()), next.end());
            merged.swap(next);
        }
        benchmark::DoNotOptimize(merged.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points));
}

void BM_StdMerge(benchmark::State &state) {
    MergeRuns<std::vector<double>>(state);
}

void BM_StdMergeFreshOutput(benchmark::State &state) {
    MergeRuns<std::vector<double, FreshPages<double>>>(state);
}

// 100 runs of 10^4 points and 3 runs of 10^6 (10 runs of 10^3 in the check).
void MergeSizes(benchmark::internal::Benchmark *b) {
    if (BenchCheck()) {
        b->Args({10, 1000});
        return;
    }
    b->Args({100, 10000});
    b->Args({3, 1000000});
}

} // namespace

BENCHMARK(BM_MergeFill)->Apply(MergeSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeBlocksOf100)->Apply(MergeSizes)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
BENCHMARK(BM_SortUnique)->Apply(MergeSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMerge)->Apply(MergeSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMergeFreshOutput)->Apply(MergeSizes)->Unit(benchmark::kMillisecond);
