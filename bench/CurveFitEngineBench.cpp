// The curve-fit engine end to end on a vector-backed two-input bundle: gathering the points,
// estimating the start and fitting, against scipy's curve_fit (and numpy's polyfit for the
// straight line) on the same data and start, timed inside Python without its start-up. Also how
// long a cancelled fit takes to end and how long GetParams waits while a fit runs.
#include "BenchCheck.h"

#include "data/analysis/FakeBundle2D.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/ZCurveFit.h"
#include "data/bundles/IDataBundleCurveFit.h"
#include "support/NeutralBundle2D.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Stands in as the engine's owner and remembers only the progress it is told; its other answers
// are fixed neutral values, so results must be asked of the engine itself.
class Owner : public NeutralBundle2D<ZData::IDataBundleCurveFit> {
public:
    void CurveFitFinished() override {}
    // Overwrites instead of adding: after several fits mEvaluations holds the last progress
    // reported, not a sum. It is atomic because a threaded fit may report from its worker while
    // another thread reads.
    void UpdateProgress(unsigned int progress) override { mEvaluations = progress; }
    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 4; }
    void SetInputBundle(ZData::IDataBundle2D *) override {}
    ZData::IDataBundle2D *GetInputBundle() const override { return nullptr; }
    void SetFunction(ZData::IDataCurveFitFunction *) override {}
    ZData::IDataCurveFitFunction *GetFunction() const override { return nullptr; }
    void SetParams(const ZData::CurveFit::ParamList &) override {}
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &, ZData::CurveFit::Error) override {}
    ZData::CurveFit::ParamList GetParams() const override { return {}; }
    bool GetIgnorePreviewData() const override { return false; }
    void SetIgnorePreviewData(bool) override {}
    void SetMaxIterations(unsigned int) override {}
    unsigned int GetMaxIterations() const override { return 0; }
    ZData::CurveFit::Error GetLastError() const override { return ZData::CurveFit::USER_CANCELED; }
    double GetMeanSquaredError() const override { return 0.0; }
    double GetLinearCorrelationCoefficient() const override { return 0.0; }
    void CancelFit() override {}
    bool IsFitting() const override { return false; }
    void EvaluateFit() override {}
    QString GetIndependentInputShortName() const override { return QString(); }
    ZData::IDataInfo *QueryIndependentInfo() override { return nullptr; }
    std::atomic<unsigned> mEvaluations{0};
};

class Engine : public ZCurveFit {
public:
    using ZCurveFit::ZCurveFit;
    ZData::CurveFit::ParamList mStart;

protected:
    // Copies the parameters before the base class starts fitting, since afterwards GetParams may
    // return fitted values. Fit passes this copy to Python, so both sides begin at the same point.
    void run() override {
        mStart = GetParams();
        ZCurveFit::run();
    }
};

// The engine is given plain pointers to owner, bundle and function. Members are destroyed in
// reverse order, so the engine has to stay declared after those three to go first.
struct Setup {
    std::vector<double> x, y;
    FakeBundle2D bundle;
    std::unique_ptr<ZData::IDataCurveFitFunction> function;
    Owner owner;
    std::unique_ptr<Engine> engine;
    ZData::CurveFit::ParamList start;

    // Needs a count of at least 2, because the x step divides by count - 1. The points then run
    // from exactly 0 to exactly 10.
    Setup(std::size_t count, bool line) {
        x.resize(count);
        y.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(count - 1);
            // Computed from the index instead of drawn at random, so each run fits the same data;
            // it stays within 0.02 of zero.
            const double noise = 0.02 * std::sin(12.9898 * i + 78.233 * std::sin(0.5 * i));
            // The line gives 1.5 at x = 0 and 8.5 at x = 10. The peak has height 3, centre 5 and
            // width 0.7 (0.49 is its square) on an offset of 0.2, so y is 3.2 at x = 5, before
            // noise.
            y[i] = line ? 1.5 + 0.7 * x[i] + noise : 3.0 * std::exp(-std::pow(x[i] - 5.0, 2) / (2 * 0.49)) + 0.2 + noise;
        }
        bundle.SetPoints(x, y);
        function.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(line ? ZData::CurveFit::POLYNOMIAL
                                                                                  : ZData::CurveFit::GAUSSIAN));
        function->SetNumberOfTerms(line ? 2 : 0);
        engine = std::make_unique<Engine>(&owner);
        engine->SetInputBundle(&bundle);
        engine->SetActiveFunction(function.get());
        // The line starts from two plain zeros, while all four Gaussian parameters ask the engine
        // for an estimate. The length also matters to the script, which takes a start of two
        // values for the line.
        for (double v : line ? std::vector<double>{0, 0} : std::vector<double>{2, 0, 0, 0}) {
            ZData::CurveFit::Params p;
            p.value = v;
            p.estimateInitialGuess = !line;
            start << p;
        }
        engine->SetParams(start);
    }
};

// Repeats the call until more than 1 s has passed or 20 runs are done, and prints the mean: a 5 ms
// fit runs 20 times, a 300 ms fit 4 times. A curve_fit that does not converge raises an exception,
// so Python exits with an error and RunReference returns false.
const char *const kReference = R"PY(
import json, sys, time
import numpy as np
from scipy.optimize import curve_fit
d = np.fromfile(sys.argv[1], dtype='<f8'); n = len(d) // 2; x = d[:n]; y = d[n:]
start = [float(v) for v in sys.argv[2].split(',')]
eps = 6.661338147750939e-15
def timed(run):
    count = 0; t0 = time.perf_counter()
    while True:
        r = run(); count += 1
        if time.perf_counter() - t0 > 1.0 or count >= 20: break
    return (time.perf_counter() - t0) / count, r
if len(start) == 2:
    t, r = timed(lambda: np.polyfit(x, y, 1))
    print(json.dumps({'seconds': t, 'nfev': 0}))
else:
    f = lambda x, a, c, w, o: a * np.exp(-(x - c) * (x - c) / (2 * w * w)) + o
    t, r = timed(lambda: curve_fit(f, x, y, p0=start, method='lm', full_output=True, ftol=eps, xtol=eps,
                                   gtol=eps, epsfcn=eps, maxfev=500))
    print(json.dumps({'seconds': t, 'nfev': int(r[2]['nfev'])}))
)PY";

// Leaves *reference untouched when it returns false: the file could not be opened, Python did not
// start or finish within ten minutes, or it exited with an error. The data file goes with the
// temporary folder on return.
bool RunReference(const Setup &setup, const ZData::CurveFit::ParamList &start, QJsonObject *reference) {
    QTemporaryDir folder;
    QFile file(folder.filePath("data.f8"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // All x first, then all y, with no header: the script halves the array to separate them and
    // reads little-endian doubles, the layout in memory here.
    file.write(reinterpret_cast<const char *>(setup.x.data()), static_cast<qint64>(setup.x.size() * sizeof(double)));
    file.write(reinterpret_cast<const char *>(setup.y.data()), static_cast<qint64>(setup.y.size() * sizeof(double)));
    // Closing flushes the buffered tail, so Python finds the complete file.
    file.close();
    QStringList values;
    // 17 significant digits bring a double back exactly, so the start is not rounded on its way
    // through the command line.
    for (const auto &p : start)
        values << QString::number(p.value, 'g', 17);
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kReference, file.fileName(), values.join(',')});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return false;
    *reference = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    return true;
}

void Fit(benchmark::State &state, bool line) {
    Setup setup(static_cast<std::size_t>(state.range(0)), line);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The fit has to be over when this returns, as the clock is read straight afterwards;
        // hence the unthreaded form.
        setup.engine->EvaluateFit(false);
        seconds += clock.nsecsElapsed() * 1e-9;
    }
    QJsonObject reference;
    // Has to follow the loop: mStart is filled only once a fit has run. It also keeps Python's
    // time out of the measurement.
    if (!RunReference(setup, setup.engine->mStart, &reference)) {
        state.SkipWithError("the Python reference did not run");
        return;
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    // Taken from the engine, because Owner::GetLastError gives the same answer whatever happened.
    state.counters["outcome"] = setup.engine->GetLastError();
    state.counters["nfev"] = setup.owner.mEvaluations.load();
    state.counters["ref_nfev"] = reference["nfev"].toDouble();
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["ref_ms"] = reference["seconds"].toDouble() * 1e3;
    // Mean against mean: 60 ms here and 80 ms in Python give 0.75.
    state.counters["ratio"] = ours / reference["seconds"].toDouble(); // goal: at most 1
}

void BM_GaussianFit(benchmark::State &state) {
    Fit(state, false);
}

void BM_LineFit(benchmark::State &state) {
    Fit(state, true);
}

// A threaded Gaussian fit at 10^6 points, cancelled the given milliseconds after it has begun: the time from CancelFit
// until the worker has ended (goal 20 ms), and the longest GetParams call made while it ran.
void BM_CancelAndGetParams(benchmark::State &state) {
    Setup setup(static_cast<std::size_t>(state.range(0)), false);
    double cancelMs = 0, longestGetParamsMs = 0;
    for (auto _ : state) {
        setup.engine->EvaluateFit(true);
        QElapsedTimer running;
        running.start();
        // Polls without a pause for range(1) milliseconds, so that calls fall into many phases of
        // the fit.
        while (running.elapsed() < state.range(1)) {
            QElapsedTimer call;
            call.start();
            benchmark::DoNotOptimize(setup.engine->GetParams());
            longestGetParamsMs = std::max(longestGetParamsMs, call.nsecsElapsed() * 1e-6);
        }
        QElapsedTimer clock;
        clock.start();
        setup.engine->CancelFit();
        // Waiting inside the timed span makes the figure include the worker's end, and leaves no
        // worker running when the next iteration starts a fit.
        setup.engine->wait();
        // Keeps the slowest cancellation of all iterations, not the mean.
        cancelMs = std::max(cancelMs, clock.nsecsElapsed() * 1e-6);
    }
    state.counters["cancel_ms"] = cancelMs;
    state.counters["longest_GetParams_ms"] = longestGetParamsMs;
    state.counters["outcome"] = setup.engine->GetLastError();
}

} // namespace

BENCHMARK(BM_GaussianFit)->Apply(BenchSizes<100000, 1000000>)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(BM_LineFit)->Arg(BenchPick(1000000, 10000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(BM_CancelAndGetParams)
    ->Apply([](benchmark::internal::Benchmark *b) {
        // A check run keeps only the 30 ms delay; the number of points is the same either way.
        for (int64_t ms : {30, 300})
            if (!BenchCheck() || ms == 30)
                b->Args({1000000, ms});
    })->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
