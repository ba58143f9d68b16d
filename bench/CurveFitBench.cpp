/*
 * Times a four-parameter Gaussian fit by lmmin on synthetic noisy data and sets it beside two
 * scipy fits of the same points. BM_GaussianFit makes the data, writes it to a temporary file, has
 * a Python process fit it and print JSON, and only then runs its own timed loop. GaussianFit
 * supplies the residuals that the minimiser asks for through evaluate. Data, start values and
 * model have to stay the same on the C++ and the Python side, or the ratios in the counters mean
 * nothing.
 */
#include "BenchCheck.h"

#include "data/analysis/CurveFitFunctions.h"
#include "data/analysis/lmmin.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

// A Gaussian fit as the curve-fit engine runs it: the model through its function object, the
// parameters copied into the list once per evaluation.
class GaussianFit : public lmmin {
public:
    // The two vectors are held by reference and must outlive this object; in BM_GaussianFit they
    // are declared before it.
    GaussianFit(const std::vector<double> &x, const std::vector<double> &y)
        : mX(x)
        , mY(y)
        , mFunction(ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::GAUSSIAN))
        , mParameters(4) {}

    void evaluate(const double *b, std::size_t m, double *residuals, int *, unsigned int) override {
        for (int i = 0; i < 4; ++i)
            mParameters[i].value = b[i];
        for (std::size_t i = 0; i < m; ++i)
            residuals[i] = mFunction->Evaluate(mParameters, mX[i]) - mY[i];
    }

private:
    const std::vector<double> &mX;
    const std::vector<double> &mY;
    std::unique_ptr<ZData::IDataCurveFitFunction> mFunction;
    ZData::CurveFit::ParamList mParameters;
};

// Processor time of the whole process, so the work of any other thread in it counts as well.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// In order amplitude, centre, width and offset, as the script's f uses them; the data is made with
// 3.0, 5.0, 0.7 and 0.2. The script has its own copy of these values in start.
const double kStart[4] = {2.0, 4.6, 1.0, 0.0};

// scipy's leastsq (MINPACK lmdif) and least_squares(method='lm') on the same data at the same
// settings, timed inside Python so that its start-up and imports are not counted. Both sides count
// processor time: the figures are compared on a machine that other work may be sharing.
const char *const kReference = R"PY(
import json, sys, time
import numpy as np
from scipy.optimize import leastsq, least_squares
d = np.fromfile(sys.argv[1], dtype='<f8'); n = len(d) // 2; x = d[:n]; y = d[n:]
def f(b): return b[0] * np.exp(-(x - b[1]) * (x - b[1]) / (2 * b[2] * b[2])) + b[3] - y
eps = 6.661338147750939e-15; start = [2.0, 4.6, 1.0, 0.0]
def timed(run):
    count = 0; t0 = time.process_time()
    while True:
        r = run(); count += 1
        if time.process_time() - t0 > 1.0 or count >= 50: break
    return (time.process_time() - t0) / count, r
t1, r1 = timed(lambda: leastsq(f, start, full_output=True, ftol=eps, xtol=eps, gtol=eps, epsfcn=eps, maxfev=500, factor=100))
t2, r2 = timed(lambda: least_squares(f, start, method='lm', ftol=eps, xtol=eps, gtol=eps, diff_step=np.sqrt(eps), x_scale='jac', max_nfev=500))
print(json.dumps({'leastsq': t1, 'leastsqNfev': int(r1[2]['nfev']), 'lm': t2, 'lmNfev': int(r2.nfev)}))
)PY";

void BM_GaussianFit(benchmark::State &state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(count), y(count);
    std::mt19937_64 random(20261212);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads x evenly from 0 to 10 with both ends included: with 100 points the last is 10 *
        // 99 / 99. The count has to be at least 2 for the division.
        x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(count - 1);
        const double d = x[i] - 5.0;
        y[i] = 3.0 * std::exp(-d * d / (2 * 0.7 * 0.7)) + 0.2 + noise(random);
    }

    QTemporaryDir folder;
    QFile file(folder.filePath("gauss.f8"));
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the data for Python");
        return;
    }
    // All x values come first and then all y values, which is how the script splits the array in
    // half.
    file.write(reinterpret_cast<const char *>(x.data()), static_cast<qint64>(count * sizeof(double)));
    file.write(reinterpret_cast<const char *>(y.data()), static_cast<qint64>(count * sizeof(double)));
    file.close();
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kReference, file.fileName()});
    // Waits up to ten minutes. The library may call this function several times while it settles
    // the iteration count, and each call runs the reference again.
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        state.SkipWithError("the Python reference did not run");
        return;
    }
    const QJsonObject reference = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    GaussianFit fit(x, y);
    lmmin::lm_control_struct control = lmmin::lm_control_double;
    control.patience = 100;
    lmmin::lm_status_struct status;
    double seconds = 0;
    for (auto _ : state) {
        // minimize writes its result back into b, so each iteration has to start from the initial
        // guess again.
        double b[4] = {kStart[0], kStart[1], kStart[2], kStart[3]};
        double uncertainty[4];
        const double t0 = CpuSeconds();
        fit.minimize(4, b, count, uncertainty, &control, &status);
        seconds += CpuSeconds() - t0;
        benchmark::DoNotOptimize(b);
    }
    const double perFit = seconds / static_cast<double>(state.iterations());
    state.counters["info"] = status.info;
    state.counters["nfev"] = status.nfev;
    state.counters["leastsq_nfev"] = reference["leastsqNfev"].toDouble();
    state.counters["lm_nfev"] = reference["lmNfev"].toDouble();
    state.counters["ours_ms"] = perFit * 1e3;
    state.counters["leastsq_ms"] = reference["leastsq"].toDouble() * 1e3;
    state.counters["lm_ms"] = reference["lm"].toDouble() * 1e3;
    // Above 1 the fit here is the faster one: 30 ms for leastsq against 10 ms gives 3.
    state.counters["x_vs_leastsq"] = reference["leastsq"].toDouble() / perFit;
    state.counters["x_vs_lm"] = reference["lm"].toDouble() / perFit;
}

} // namespace

BENCHMARK(BM_GaussianFit)->Apply(BenchSizes<100, 10000, 1000000>)->Unit(benchmark::kMillisecond);
