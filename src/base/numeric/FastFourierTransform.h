#pragma once

// In-place fast Fourier transform of real samples into a one-sided amplitude spectrum with the
// position of its peak; the FFT data bundle and the frequency estimate of curve fits use it.
//
// Arrays are indexed from 1: n samples occupy positions 1 to n of an array of at least n + 1
// doubles, and position 0 receives the peak position. After ComputeSpectrum, position 1 holds the
// mean amplitude |sum| / n, position p in 2 .. n/2 + 1 the amplitude 2|X(p-1)| / n of frequency
// (p - 1) / (n * sample spacing), and positions above n/2 + 1 keep samples. Computed through
// FFTW with plans kept per size; both transforms may run on several threads at once.
class FastFourierTransform {
public:
    // Computes the spectrum of the n samples at once; IsComputed() tells whether it could.
    FastFourierTransform(double *data, unsigned long n);

    bool IsComputed() const { return mComputed; }

    // n must be a power of two, at least 4; otherwise false and the data are left as they are.
    static bool ComputeSpectrum(double *data, unsigned long n);
    // Complex transform (sign +1 in the exponent, unscaled) of count values stored as real and
    // imaginary parts at positions 1 to 2 * count. count must be a power of two, at least 2;
    // otherwise false and the data are left as they are.
    static bool FFT(double *data, unsigned long count);

private:
    bool mComputed = false;
};
