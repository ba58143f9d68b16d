// The numeric foundation against the references a scientist would use, timed in the same run:
// spectra and complex transforms against numpy's rfft and fft, Savitzky-Golay smoothing against
// scipy's savgol_filter. Python reports the time per call of its own timeit loop; process start and
// imports are not counted. The ratio is ours / numpy's (or scipy's) for the same size.

#include "base/numeric/FastFourierTransform.h"
#include "base/numeric/ZSavitskyGolaySmoothHelper.h"

#include "PythonTiming.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QVector>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<double> Samples(std::size_t n) {
    std::vector<double> data(n + 1);
    for (std::size_t i = 1; i <= n; ++i)
        data[i] = std::sin(0.001 * double(i) * double(i % 97)) + 0.1 * std::cos(0.37 * double(i));
    return data;
}

// Runs body as the benchmark's loop and reports, beside the time, the reference's time per call
// and the ratio ours / reference.
template <typename Body>
void TimeAgainst(benchmark::State &state, Body body, double referenceSeconds, const char *reference) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.counters[std::string(reference) + "_us"] = referenceSeconds * 1e6;
    state.counters["ratio"] = referenceSeconds > 0 ? ours / referenceSeconds : -1.0;
}

QString NumpySetup(long n) {
    return QStringLiteral("import numpy as np\n"
                          "i = np.arange(1, %1 + 1, dtype=float)\n"
                          "x = np.sin(0.001 * i * (i % 97)) + 0.1 * np.cos(0.37 * i)\n"
                          "z = x[0::2] + 1j * x[1::2]\n")
        .arg(n);
}

void BM_Spectrum(benchmark::State &state) {
    const auto n = static_cast<unsigned long>(state.range(0));
    const std::vector<double> samples = Samples(n);
    std::vector<double> data;
    TimeAgainst(
        state,
        [&] {
            data = samples;
            benchmark::DoNotOptimize(FastFourierTransform::ComputeSpectrum(data.data(), n));
        },
        PythonSeconds(NumpySetup(state.range(0)), QStringLiteral("x.copy(); np.abs(np.fft.rfft(x))")),
        "numpy_rfft");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Spectrum)->Apply(BenchSizes<1 << 10, 1 << 14, 1 << 20>)->Unit(benchmark::kMicrosecond);

void BM_ComplexFFT(benchmark::State &state) {
    const auto n = static_cast<unsigned long>(state.range(0));
    const std::vector<double> samples = Samples(2 * n);
    std::vector<double> data;
    TimeAgainst(
        state,
        [&] {
            data = samples;
            benchmark::DoNotOptimize(FastFourierTransform::FFT(data.data(), n));
        },
        PythonSeconds(NumpySetup(2 * state.range(0)), QStringLiteral("z.copy(); np.fft.ifft(z)")), "numpy_fft");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComplexFFT)->Apply(BenchSizes<1 << 10, 1 << 14, 1 << 20>)->Unit(benchmark::kMicrosecond);

// Every sample of the series through the helper, the ends with their shifted windows.
void BM_SavitzkyGolay(benchmark::State &state) {
    const auto n = static_cast<unsigned>(state.range(0));
    const auto span = static_cast<unsigned>(state.range(1));
    const std::vector<double> samples = Samples(n);
    const QVector<double> data(samples.begin() + 1, samples.end());
    std::vector<double> out(n);
    ZSavitskyGolaySmoothHelper helper;
    helper.SetSmoothingSpan(span);
    TimeAgainst(
        state,
        [&] {
            for (unsigned i = 0; i < n; ++i) {
                int left = 0;
                int right = 0;
                helper.GetNumLeftRightSuggestion(i, n, left, right);
                out[i] = helper.GetSmoothedValue(int(i), left, right, data);
            }
            benchmark::DoNotOptimize(out.data());
        },
        PythonSeconds(NumpySetup(state.range(0)) + QStringLiteral("from scipy.signal import savgol_filter\n"),
                      QStringLiteral("savgol_filter(x, %1, 4)").arg(span | 1u)),
        "scipy");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SavitzkyGolay)
    ->Apply([](benchmark::internal::Benchmark *b) {
        for (int64_t n : {4096, 1000000})
            for (int64_t span : {5, 21, 51})
                if (!BenchCheck() || (n == 4096 && span == 5))
                    b->Args({n, span});
    })
    ->Unit(benchmark::kMicrosecond);

} // namespace
