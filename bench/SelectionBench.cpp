// Selections: one selection-thread pass over 10^6 points (about 30 % selected in scattered runs)
// from the hand-over to the result on the GUI thread, against numpy's mask and run finding on the
// same arrays timed inside Python without its start-up; and 10^6 values read through a selection
// adapter holding 100 index selections, in blocks of 10,000 and singly, against the same reads
// straight from the adapter's upstream neighbour.
#include "BenchCheck.h"

#include "data/analysis/SelectionThreadHarness.h"
#include "data/analysis/VectorAdapter.h"

#include "data/analysis/ZSelectionAdapter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace {

QCoreApplication &Application() {
    static int argc = 1;
    static char name[] = "SelectionBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// x and y in [0, 1); the box [0, 0.6] x [0, 0.5] selects about 30 %, in runs of a few points.
void MakeData(std::size_t n, std::vector<double> &x, std::vector<double> &y) {
    std::mt19937 random(80);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    x.resize(n);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = uniform(random);
        y[i] = uniform(random);
    }
}

const char *const kReference = R"PY(
import sys, time
import numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
def work():
    mask = (x >= 0.0) & (x <= 0.6) & (y >= 0.0) & (y <= 0.5)
    edges = np.flatnonzero(np.diff(np.concatenate(([0], mask.astype(np.int8), [0]))))
    idx = np.flatnonzero(mask)
    return edges[0::2], edges[1::2] - 1, idx.size, idx[idx.size // 2] if idx.size else 0
count = 0; t0 = time.perf_counter()
while time.perf_counter() - t0 < 1.0 or count < 3:
    work(); count += 1
print((time.perf_counter() - t0) / count)
)PY";

double ReferenceSeconds(const std::vector<double> &x, const std::vector<double> &y) {
    QTemporaryDir dir;
    for (const auto &[name, values] : {std::make_pair("x", &x), std::make_pair("y", &y)}) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size()) * 8);
    }
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kReference, dir.filePath("x"), dir.filePath("y")});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toDouble();
}

void BM_ThreadPass(benchmark::State &state) {
    Application();
    std::vector<double> x, y;
    MakeData(static_cast<std::size_t>(state.range(0)), x, y);
    SelectionThreadHarness harness;
    harness.mX.SetNumbers(x);
    harness.mY.SetNumbers(y);
    double seconds = 0;
    int count = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ZSelectionResult result;
        if (!harness.RunPair(harness.First(0.0, 0.6), harness.Second(0.0, 0.5), result, 600000)) {
            state.SkipWithError("no result");
            return;
        }
        seconds += clock.nsecsElapsed() * 1e-9;
        count = result.count;
    }
    const double reference = ReferenceSeconds(x, y);
    if (reference <= 0) {
        state.SkipWithError("the Python reference did not run");
        return;
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["selected"] = count;
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["ref_ms"] = reference * 1e3;
    state.counters["ratio"] = ours / reference; // goal: at most 2
}

// The calling thread's processor time: the machine is shared, and a wall clock would also count
// the time other processes had the processor.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A million values behind an adapter whose set holds 100 index selections of 5,000 rows.
struct AdapterFixture {
    AdapterFixture() {
        ZSelectionManager::Shutdown();
        ZSelectionManager::Initialize();
        ZSelectionManager *manager = ZSelectionManager::Instance();
        manager->CreateSelectionScope(scope);
        values.reserve(1000000);
        for (int i = 0; i < 1000000; ++i)
            values << ZDataValue(i * 0.5);
        data.SetValues(values);
        for (unsigned k = 0; k < 100; ++k) {
            const ExperimentUID id = manager->CreateSelection(SelectionTestToken(1), scope, false);
            ZSelection s = manager->GetSelection(id);
            s.SetIndexRange(k * 10000, k * 10000 + 4999);
            ZSelectionResult none;
            manager->UpdateSelection(s, false, true, none);
        }
        adapter.AddUpstreamAdapter(&data);
    }
    ~AdapterFixture() {
        adapter.RemoveAdapter();
        ZSelectionManager::Shutdown();
    }
    const ExperimentUID scope{QUuid("{5c0be000-0000-4000-8000-0000000000d1}")};
    QVector<ZDataValue> values; // shared with data, not a copy: where the reads copy from
    VectorAdapter data;
    ZSelectionAdapter adapter{ZScopeAndSetReference{scope, ZSelectionSetKey(SelectionTestToken(1))}};
};

void BM_AdapterBlocks(benchmark::State &state) {
    AdapterFixture fixture;
    // The caller's block is allocated before either is timed: its first read would otherwise pay
    // for the allocation and the first touch of its pages (some thirty page faults, up to 2 ms
    // here) in whichever of the two runs first.
    QVector<ZDataValue> block(10000);
    // And both reads make one untimed pass first: the first passes over the values after the
    // fixture is built run up to twice as slow as later ones (waiting instead does not help), and
    // that cost fell on whichever of the two runs first.
    for (unsigned first = 0; first < 1000000; first += 10000) {
        unsigned count = 10000;
        fixture.adapter.GetDataRangeAtIndex(first, count, block);
        count = 10000;
        fixture.data.GetDataRangeAtIndex(first, count, block);
    }
    double ours = 0, plain = 0;
    long marked = 0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        for (unsigned first = 0; first < 1000000; first += 10000) {
            unsigned count = 10000;
            fixture.adapter.GetDataRangeAtIndex(first, count, block);
            marked += block[0].HasAttributes(ZData::DataValueAttribute::Selected);
        }
        ours += ThreadSeconds() - start;
        start = ThreadSeconds();
        for (unsigned first = 0; first < 1000000; first += 10000) {
            unsigned count = 10000;
            fixture.data.GetDataRangeAtIndex(first, count, block);
            benchmark::DoNotOptimize(block.data());
        }
        plain += ThreadSeconds() - start;
    }
    benchmark::DoNotOptimize(marked);
    state.counters["ours_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["plain_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / plain; // goal: at most 1.3
    // 1 when the caller's block and the values (every block read starts 120,000 bytes on, a whole
    // number of lines) lie at the same offset within a 64-byte line, as the allocator happened to
    // place them: the C library's copy runs about a third faster then, the marking copy does not.
    const auto offset = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p) % 64; };
    state.counters["same_line_offset"] = offset(block.constData()) == offset(fixture.values.constData());
}

void BM_AdapterSingle(benchmark::State &state) {
    AdapterFixture fixture;
    ZDataValue value;
    double ours = 0, plain = 0;
    long marked = 0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        for (unsigned i = 0; i < 1000000; ++i) {
            fixture.adapter.GetDataAtIndex(i, value);
            marked += value.HasAttributes(ZData::DataValueAttribute::Selected);
        }
        ours += ThreadSeconds() - start;
        start = ThreadSeconds();
        for (unsigned i = 0; i < 1000000; ++i) {
            fixture.data.GetDataAtIndex(i, value);
            benchmark::DoNotOptimize(value);
        }
        plain += ThreadSeconds() - start;
    }
    benchmark::DoNotOptimize(marked);
    state.counters["ours_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["plain_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / plain; // goal: at most 2
}

} // namespace

BENCHMARK(BM_ThreadPass)->Arg(BenchPick(1000000, 10000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(BM_AdapterBlocks)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(BM_AdapterSingle)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
