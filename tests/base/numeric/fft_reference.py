#!/usr/bin/python3
"""Reference transforms for FastFourierTransformTest, computed with numpy.

Reads a JSON file {"real": [[samples], ...], "complex": [[re0, im0, re1, im1, ...], ...]} and
writes {"amplitudes": [...], "peaks": [...], "complex": [...]}:
  amplitudes: the one-sided spectrum |rfft| / n at frequency 0, 2 |rfft| / n above it
              (the Nyquist term included), so amplitudes[k] belongs to position k + 1;
  peaks:      the position (2 .. n/2 + 1) of the largest non-mean amplitude, or 0 when the
              largest two are too close to call;
  complex:    n * ifft(values), the unscaled transform with +1 in the exponent, interleaved.
Usage: fft_reference.py input.json output.json
"""
import json
import sys

import numpy as np


def amplitudes(samples):
    x = np.asarray(samples, dtype=np.float64)
    n = len(x)
    spectrum = np.abs(np.fft.rfft(x)) / n
    spectrum[1:] *= 2.0
    return spectrum


def peak(spectrum):
    tail = spectrum[1:]
    order = np.argsort(tail, kind="stable")
    best, second = tail[order[-1]], tail[order[-2]]
    if best - second <= 1e-9 * max(1.0, best):
        return 0
    return int(order[-1]) + 2


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    result = {"amplitudes": [], "peaks": [], "complex": []}
    for samples in request["real"]:
        spectrum = amplitudes(samples)
        result["amplitudes"].append(spectrum.tolist())
        result["peaks"].append(peak(spectrum))
    for values in request["complex"]:
        z = np.asarray(values[0::2]) + 1j * np.asarray(values[1::2])
        transform = np.fft.ifft(z) * len(z)
        interleaved = np.empty(2 * len(z))
        interleaved[0::2] = transform.real
        interleaved[1::2] = transform.imag
        result["complex"].append(interleaved.tolist())
    with open(sys.argv[2], "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
