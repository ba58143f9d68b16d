// The statistics of a bundle input: a full pass over 10^6 points from the request to the complete
// result on the GUI thread, against numpy's min, max, mean, std and scipy's trapezoid of the same
// arrays timed inside Python without its start-up; and the cost of one appended block of 1,000
// points (request, pass, result) against a plain loop summing the same block.
#include "BenchCheck.h"
#include "BenchCoreApplication.h"
#include "data/analysis/StatsTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

void Environment() {
    StartQueueApplication("StatisticsBench");
}

// Deterministic input, so the pass and the Python reference work on the same numbers in every run.
// x rises evenly (i = 1000 gives 1.0); y is a slow sine of amplitude 5 with a small term that
// jumps from point to point.
void MakeData(std::size_t n, std::vector<double> &x, std::vector<double> &y) {
    x.resize(n);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) * 1e-3;
        y[i] = 5.0 * std::sin(static_cast<double>(i) * 7e-5) + 0.3 * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
    }
}

// With -c, sys.argv[1] and [2] are the two file paths. Imports and file reading come before t0,
// and the printed figure is the mean seconds per pass over at least three passes and at least one
// second. ddof=1 divides by n - 1.
const char *const kReference = R"PY(
import sys, time
import numpy as np
from scipy.integrate import trapezoid
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
def work():
    return y.min(), y.max(), y.mean(), y.std(ddof=1), y.size, trapezoid(y, x)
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
        // The file closes at the end of each loop pass, so the bytes are on disk before Python
        // starts. They are raw eight-byte doubles, which '<f8' reads back on a little-endian
        // machine.
        file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size()) * 8);
    }
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kReference, dir.filePath("x"), dir.filePath("y")});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().toDouble();
}

// Runs the event loop until done holds, waking as soon as a result is posted.
template <class Done> bool WaitFor(Done done, int timeoutMs = 600000) {
    QElapsedTimer clock;
    clock.start();
    // done is tested before the clock, so a condition that already holds succeeds whatever time
    // has passed.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

bool Complete(const ZDataStats &stats) {
    return stats.IsComplete() && stats.GetStatistics()[ZData::Statistic::Examined].IsValid();
}

void BM_FullPass(benchmark::State &state) {
    Environment();
    std::vector<double> x, y;
    MakeData(static_cast<std::size_t>(state.range(0)), x, y);
    // Readers and bundle are declared before stats, which is given their addresses, so they are
    // destroyed after it.
    FakeStatsReader xReader, yReader;
    xReader.SetNumbers(x);
    yReader.SetNumbers(y);
    FakeStatsBundle bundle;
    ZDataStats stats;
    stats.SetInputs(&yReader, 1, &xReader);
    stats.SetBundle(&bundle);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        stats.CalculateStatistics(1, QStringLiteral("bench"));
        if (!WaitFor([&] { return Complete(stats); })) {
            state.SkipWithError("no complete result");
            return;
        }
        seconds += clock.nsecsElapsed() * 1e-9;
    }
    const double reference = ReferenceSeconds(x, y);
    if (reference <= 0) {
        state.SkipWithError("the Python reference did not run");
        return;
    }
    // Seconds per pass: five passes taking 0.05 s together give 10 ms, and against a reference of
    // 8 ms the ratio is 1.25.
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["ref_ms"] = reference * 1e3;
    state.counters["ratio"] = ours / reference; // goal: at most 1.5
}

// Appended blocks of a user-entered set: every append asks for the new points alone.
void BM_AppendedBlock(benchmark::State &state) {
    Environment();
    const int block = static_cast<int>(state.range(0));
    std::vector<double> x, y;
    MakeData(200000, x, y);
    FakeStatsReader xReader, yReader;
    xReader.SetNumbers(x);
    yReader.SetNumbers(y);
    yReader.SetGroup(2);
    FakeStatsBundle bundle;
    ZDataStats stats;
    stats.SetInputs(&yReader, 1, &xReader);
    stats.SetBundle(&bundle);
    stats.CalculateStatistics(1, QStringLiteral("bench"));
    // The first pass over the 200,000 starting points runs here, ahead of the timed loop, so the
    // loop sees only what a block adds.
    WaitFor([&] { return Complete(stats); });
    QVector<ZDataValue> xs(block), ys(block);
    // The new points go on from the last x, 199.999, so x keeps rising across all blocks.
    double next = x.back();
    double seconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            next += 1e-3;
            xs[i] = ZDataValue(next);
            ys[i] = ZDataValue(std::sin(next));
        }
        xReader.Append(xs);
        yReader.Append(ys);
        // Read before the change is raised, while the count is still the old one: 200,000 counted
        // points make 201,000 the number to wait for. Counts are whole numbers, so comparing them
        // as doubles with == is exact.
        const double expected = stats.GetStatistics()[ZData::Statistic::Count].GetNumber() + block;
        QElapsedTimer clock;
        // Building and appending the block stay outside this clock. The library's own iteration
        // time includes them and the plain loop, which is why both sides are summed separately and
        // reported as counters.
        clock.start();
        yReader.RaiseChanged(ZData::DataValueChangeAction::Appended);
        if (!WaitFor([&] {
                return stats.GetStatistics()[ZData::Statistic::Count].GetNumber() == expected && Complete(stats);
            })) {
            state.SkipWithError("the appended block was not counted");
            return;
        }
        seconds += clock.nsecsElapsed() * 1e-9;

        // The same work on plain numbers: minimum, maximum, sums and trapezoids of the block.
        clock.restart();
        double low = 1e300, high = -1e300, sum = 0, squares = 0, area = 0;
        for (int i = 0; i < block; ++i) {
            const double v = ys[i].GetNumber();
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
            squares += v * v;
            // A trapezoid needs a left neighbour, so a block of 1,000 points adds 999 of them.
            if (i > 0)
                area += (xs[i].GetNumber() - xs[i - 1].GetNumber()) * (v + ys[i - 1].GetNumber()) * 0.5;
        }
        // Using all five results keeps the compiler from dropping the loop.
        benchmark::DoNotOptimize(low + high + sum + squares + area);
        referenceSeconds += clock.nsecsElapsed() * 1e-9;
    }
    state.counters["ours_us_per_block"] = seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["loop_us_per_block"] = referenceSeconds / static_cast<double>(state.iterations()) * 1e6;
}

} // namespace

BENCHMARK(BM_FullPass)->Arg(BenchPick(1000000, 10000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(BM_AppendedBlock)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(50));
