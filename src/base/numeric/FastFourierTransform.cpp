#include "base/numeric/FastFourierTransform.h"

#include <QDebug>

#include <cmath>
#include <utility>

static bool IsPowerOfTwo(unsigned long value) {
    return value != 0 && (value & (value - 1)) == 0;
}

FastFourierTransform::FastFourierTransform(double *data, unsigned long n)
    : mComputed(ComputeSpectrum(data, n)) {}

bool FastFourierTransform::FFT(double *data, unsigned long count) {
    if (!data || count < 2)
        return false;
    // Other sizes would index past the samples in the reordering below.
    if (!IsPowerOfTwo(count)) {
        qWarning() << "FastFourierTransform::FFT:" << count << "values is not a power of two";
        return false;
    }
    const unsigned long n = count * 2;

    // Bit-reversed order of the complex values.
    unsigned long j = 1;
    for (unsigned long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned long m = count;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies, with the twiddle factors advanced by a recurrence.
    unsigned long mmax = 2;
    while (n > mmax) {
        const unsigned long step = mmax * 2;
        const double theta = 6.28318530717959 / double(mmax);
        const double halfSine = std::sin(0.5 * theta);
        const double wpr = -2.0 * halfSine * halfSine;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned long m = 1; m < mmax; m += 2) {
            for (unsigned long i = m; i <= n; i += step) {
                const unsigned long k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tr;
                data[k + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            const double oldWr = wr;
            wr = oldWr * wpr - wi * wpi + oldWr;
            wi = wi * wpr + oldWr * wpi + wi;
        }
        mmax = step;
    }
    return true;
}

bool FastFourierTransform::ComputeSpectrum(double *data, unsigned long n) {
    if (!data || n < 4 || !IsPowerOfTwo(n)) {
        qWarning() << "FastFourierTransform::ComputeSpectrum:" << n
                   << "samples is not a power of two of at least 4";
        return false;
    }
    // The n real samples taken as n/2 complex values.
    if (!FFT(data, n / 2))
        return false;

    // Separate the two interleaved real transforms.
    const double theta = 3.141592653589793 / double(n / 2);
    const double halfSine = std::sin(0.5 * theta);
    const double wpr = -2.0 * halfSine * halfSine;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (unsigned long i = 2; i <= n / 4; ++i) {
        const unsigned long i1 = 2 * i - 1;
        const unsigned long i2 = i1 + 1;
        const unsigned long i3 = n + 3 - i2;
        const unsigned long i4 = i3 + 1;
        const double h1r = 0.5 * (data[i1] + data[i3]);
        const double h1i = 0.5 * (data[i2] - data[i4]);
        const double h2r = 0.5 * (data[i2] + data[i4]);
        const double h2i = -0.5 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        const double oldWr = wr;
        wr = oldWr * wpr - wi * wpi + oldWr;
        wi = wi * wpr + oldWr * wpi + wi;
    }

    // Sum of the samples is e + f, the value at the Nyquist frequency e - f.
    const double e = data[1];
    const double f = data[2];
    const double scale = double(n);
    data[1] = std::fabs(e + f) / scale;
    // Writes stay behind the reads: position k + 1 is written after 2k + 1 and 2k + 2 are read.
    for (unsigned long k = 1; k < n / 2; ++k) {
        const double re = data[2 * k + 1];
        const double im = data[2 * k + 2];
        data[k + 1] = 2.0 * std::sqrt(re * re + im * im) / scale;
    }
    data[n / 2 + 1] = 2.0 * std::fabs(e - f) / scale;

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
