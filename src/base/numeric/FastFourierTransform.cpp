#include "base/numeric/FastFourierTransform.h"

#include <QDebug>

#include <complex>

#include <fftw3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

bool IsPowerOfTwo(unsigned long value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// FFTW plans, one per kind and size, made on first use and kept for the life of the process. The
// planner is not thread-safe: making a plan takes the lock. Executing a kept plan on other arrays
// (fftw_execute_dft and friends) is, so transforms run on any thread at once. Plans are made
// unaligned, as the samples start at position 1 of the caller's array.
class PlanCache {
public:
    static PlanCache &Instance() {
        static PlanCache cache;
        return cache;
    }

    // In place, sign +1, unscaled.
    fftw_plan Complex(unsigned long count) {
        return Find(mComplex, count, [count] {
            std::vector<std::complex<double>> scratch(count);
            auto *values = reinterpret_cast<fftw_complex *>(scratch.data());
            return fftw_plan_dft_1d(static_cast<int>(count), values, values, FFTW_BACKWARD,
                                    FFTW_ESTIMATE | FFTW_UNALIGNED);
        });
    }

    // Real samples to the n/2 + 1 values of the non-negative frequencies, out of place.
    fftw_plan Real(unsigned long n) {
        return Find(mReal, n, [n] {
            std::vector<double> in(n);
            std::vector<std::complex<double>> out(n / 2 + 1);
            return fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex *>(out.data()),
                                        FFTW_ESTIMATE | FFTW_UNALIGNED);
        });
    }

    // At exit no transform runs any more: the plans and the planner's own data go.
    ~PlanCache() {
        for (auto *plans : {&mComplex, &mReal}) {
            for (const auto &[n, plan] : *plans)
                fftw_destroy_plan(plan);
        }
        fftw_cleanup();
    }

private:
    PlanCache() = default;

    template <typename Make> fftw_plan Find(std::map<unsigned long, fftw_plan> &plans, unsigned long n, Make make) {
        std::scoped_lock lock(mMutex);
        auto found = plans.find(n);
        if (found == plans.end())
            found = plans.emplace(n, make()).first;
        return found->second;
    }

    std::mutex mMutex;
    std::map<unsigned long, fftw_plan> mComplex;
    std::map<unsigned long, fftw_plan> mReal;
};

} // namespace

FastFourierTransform::FastFourierTransform(double *data, unsigned long n)
    : mComputed(ComputeSpectrum(data, n)) {}

bool FastFourierTransform::FFT(double *data, unsigned long count) {
    if (!data || count < 2)
        return false;
    if (!IsPowerOfTwo(count) || count > (1ul << 30)) {
        qWarning() << "FastFourierTransform::FFT:" << count << "values is not a power of two";
        return false;
    }
    const fftw_plan plan = PlanCache::Instance().Complex(count);
    if (!plan)
        return false;
    // Real and imaginary parts interleaved from position 1: FFTW's complex layout.
    auto *values = reinterpret_cast<fftw_complex *>(data + 1);
    fftw_execute_dft(plan, values, values);
    return true;
}

bool FastFourierTransform::ComputeSpectrum(double *data, unsigned long n) {
    if (!data || n < 4 || !IsPowerOfTwo(n) || n > (1ul << 30)) {
        qWarning() << "FastFourierTransform::ComputeSpectrum:" << n
                   << "samples is not a power of two of at least 4";
        return false;
    }
    const fftw_plan plan = PlanCache::Instance().Real(n);
    if (!plan)
        return false;
    // The half spectrum needs two values more than the samples' array holds; each thread keeps its
    // own.
    thread_local std::vector<std::complex<double>> spectrum;
    if (spectrum.size() < n / 2 + 1)
        spectrum.resize(n / 2 + 1);
    fftw_execute_dft_r2c(plan, data + 1, reinterpret_cast<fftw_complex *>(spectrum.data()));

    const double scale = double(n);
    auto amplitude = [&](unsigned long k) { return std::abs(spectrum[k]) / scale; };
    data[1] = amplitude(0);
    for (unsigned long k = 1; k <= n / 2; ++k)
        data[k + 1] = 2.0 * amplitude(k);

    // Peak among the frequencies, the mean left out; ties keep the lower position.
    unsigned long peak = 1;
    double best = 0.0;
    for (unsigned long p = 2; p <= n / 2 + 1; ++p) {
        if (data[p] > best) {
            best = data[p];
            peak = p;
        }
    }
    data[0] = double(peak);
    return true;
}
