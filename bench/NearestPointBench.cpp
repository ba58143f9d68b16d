// The nearest-point search: one scan of 10^6 aligned points without the pauses between chunks,
// against numpy's brute-force argmin over the same arrays timed inside Python without its
// start-up; and the latency from a bundle's request to its answer on the GUI thread, pauses
// included (at least 10 ms per 10,000 points by design).
#include "BenchCheck.h"
#include "BenchCoreApplication.h"
#include "data/analysis/NearestPointTestSupport.h"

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
    StartQueueApplication("NearestPointBench");
}

// The data comes from a formula, not a generator, so repeated runs search the same points. x rises
// by 0.001 per point: 10^6 points reach 999.999, with the target's x of 731.3 among them, while
// 10,000 points end at 9.999 and leave the target beyond the last one.
void MakeData(std::size_t n, std::vector<double> &x, std::vector<double> &y) {
    x.resize(n);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i) * 1e-3;
        y[i] = 5.0 * std::sin(static_cast<double>(i) * 7e-5) + 0.3 * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
    }
}

// The search's pass run on the calling thread, without the pause after each chunk.
class Scanner : public ZNearestDataPointThread {
public:
    // The pass takes no arguments, so the bundle and the target have to be set on the scanner
    // before this is called.
    void Scan() { CalculateNearestDataPoint(); }

protected:
    void PauseAfterChunk() override {}
};

// Loads both arrays before its clock starts, then repeats the argmin for at least one second and
// at least three times. It prints the mean seconds per call and the index found, separated by a
// space, which BM_Scan splits again.
const char *const kReference = R"PY(
import sys, time
import numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
tx, ty, sx, sy = map(float, sys.argv[3:7])
def work():
    return int(np.argmin(((tx - x) * sx) ** 2 + ((ty - y) * sy) ** 2))
count = 0; t0 = time.perf_counter()
while time.perf_counter() - t0 < 1.0 or count < 3:
    i = work(); count += 1
print((time.perf_counter() - t0) / count, i)
)PY";

// Target x and y, then the scales of x and y, in the order the script reads them. With a y scale
// of 2, a distance of 0.5 in y counts as much as 1.0 in x.
constexpr double kTarget[4] = {731.3, 2.5, 1.0, 2.0};

void BM_Scan(benchmark::State &state) {
    Environment();
    std::vector<double> x, y;
    MakeData(static_cast<std::size_t>(state.range(0)), x, y);
    FakeBundle2D bundle;
    bundle.SetPoints(x, y);
    Scanner scanner;
    scanner.SetBundle(&bundle);
    // Set once, outside the clock: each Scan in the loop repeats the search for this same target.
    scanner.DoFindNearestDataPoint(kTarget[0], kTarget[1], kTarget[2], kTarget[3], false);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        scanner.Scan();
        seconds += clock.nsecsElapsed() * 1e-9;
    }
    QTemporaryDir dir;
    // Raw 8-byte doubles, which the script reads as '<f8', so the host must be little-endian. Each
    // QFile closes at the end of its turn, so the data is written out before Python starts.
    for (const auto &[name, values] : {std::make_pair("x", &x), std::make_pair("y", &y)}) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(reinterpret_cast<const char *>(values->data()), qint64(values->size()) * 8);
    }
    QStringList arguments{"-c", kReference, dir.filePath("x"), dir.filePath("y")};
    // 17 significant digits bring a double back exactly, so Python searches for the same target.
    for (double v : kTarget)
        arguments << QString::number(v, 'g', 17);
    QProcess python;
    python.start("/usr/bin/python3", arguments);
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        state.SkipWithError("the Python reference did not run");
        return;
    }
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    const double reference = out.value(0).toDouble();
    // A ratio means something only if both searches agree, so a different index marks the
    // benchmark as failed.
    if (out.value(1).toInt() != scanner.GetFoundIndex())
        state.SkipWithError("the scan found another point than numpy");
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["ref_ms"] = reference * 1e3;
    state.counters["ratio"] = ours / reference; // goal: at most 3
}

// From the bundle's request to its answer on this thread, the pauses between chunks included.
void BM_RequestToAnswer(benchmark::State &state) {
    Environment();
    std::vector<double> x, y;
    MakeData(static_cast<std::size_t>(state.range(0)), x, y);
    FakeBundle2D bundle;
    bundle.SetPoints(x, y);
    NearestListener listener;
    listener.Listen(bundle);
    double seconds = 0;
    for (auto _ : state) {
        // The listener keeps the answers of earlier iterations, so a new one shows as growth
        // beyond this count. Events must be processed meanwhile, as the answer arrives on this
        // thread.
        const std::size_t before = listener.mAnswers.size();
        QElapsedTimer clock;
        clock.start();
        bundle.StartFindNearestDataPoint(kTarget[0], kTarget[1], kTarget[2], kTarget[3], false);
        while (listener.mAnswers.size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        seconds += clock.nsecsElapsed() * 1e-9;
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["latency_ms"] = ours * 1e3;
    // The least time the pauses alone take, a started chunk counting as a whole one: 1,000,000
    // points give 100 chunks and 1000 ms.
    state.counters["pause_floor_ms"] = std::ceil(static_cast<double>(state.range(0)) / 10000.0) * 10.0;
}

} // namespace

BENCHMARK(BM_Scan)->Arg(BenchPick(1000000, 10000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
BENCHMARK(BM_RequestToAnswer)->Apply(BenchSizes<10000, 1000000>)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
