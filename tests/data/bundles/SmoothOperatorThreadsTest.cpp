#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZSmoothOperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

// One smoothing operator read by several threads at once, each with a data span of its own: the
// weights of shifted windows go to each call's own buffer, so the results are the single-threaded
// ones and the sanitizer sees no race.
namespace {

constexpr int sPixels = 3648;

std::vector<double> SmoothSpectrum(const ZSmoothOperator &op, const std::vector<double> &spectrum) {
    ZCalcDataSpan span;
    span.SetDataSpan(op.GetWindowSize());
    std::vector<double> out(spectrum.size());
    for (int i = 0; i < sPixels; ++i) {
        int left = 0, right = 0;
        if (!op.GetNumLeftRightSuggestion(i, sPixels, left, right)) {
            out[static_cast<size_t>(i)] = spectrum[static_cast<size_t>(i)];
            continue;
        }
        unsigned first = static_cast<unsigned>(i - left), last = static_cast<unsigned>(i + right);
        bool needed = true;
        if (span.AdjustIndicesForAppend(first, last, needed) && needed) {
            for (unsigned r = first; r <= last; ++r)
                span.AppendDataValue(r, ZDataValue(spectrum[r]));
        }
        out[static_cast<size_t>(i)] = op.Smooth(i, left, right, span.GetValues()).GetNumber();
    }
    return out;
}

} // namespace

TEST(SmoothOperatorThreadsTest, FourThreadsShareOneOperator) {
    std::vector<std::vector<double>> spectra(4, std::vector<double>(sPixels));
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 15.0);
    for (size_t k = 0; k < spectra.size(); ++k) {
        for (int i = 0; i < sPixels; ++i)
            spectra[k][static_cast<size_t>(i)] = 800 * std::exp(-std::pow((i - 900.0 * (k + 1)) / 150.0, 2)) + noise(random);
    }
    ZSmoothOperator op;
    ASSERT_TRUE(op.SetSmoothingSpanAlgorithm(24, ZSmoothOperator::SavitzkyGolay));
    op.NotifyDataSize(sPixels);
    std::vector<std::vector<double>> alone;
    for (const std::vector<double> &s : spectra)
        alone.push_back(SmoothSpectrum(op, s));

    std::vector<std::vector<double>> shared(spectra.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < spectra.size(); ++k) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 5; ++round)
                shared[k] = SmoothSpectrum(op, spectra[k]);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t k = 0; k < spectra.size(); ++k)
        EXPECT_EQ(shared[k], alone[k]) << k;
    // Smoothing did something: the noise is smaller.
    EXPECT_NE(alone[0], spectra[0]);
}
