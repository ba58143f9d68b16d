/*
 * Runs spectra and complex transforms of several sizes on four threads at once and compares the
 * results with those of a single thread. The inputs are prepared first and only copied by the
 * threads, each of which stores into its own list. The single-threaded results are computed after
 * the join, so they cannot prepare anything the threads are meant to prepare themselves.
 */
#include "base/numeric/FastFourierTransform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Samples of a few sines at positions 1 .. n.
std::vector<double> Samples(unsigned long n, unsigned seed) {
    // Position 0 stays 0.0, as the samples begin at 1.
    std::vector<double> data(n + 1, 0.0);
    for (unsigned long i = 1; i <= n; ++i)
        data[i] = std::sin(0.37 * i * (seed + 1)) + 0.25 * std::cos(1.9 * i + seed);
    return data;
}

} // namespace

// Spectra and complex transforms of every size at once on several threads, plans made meanwhile
// by whichever thread asks first, give what one thread alone gives.
TEST(FastFourierTransformThreads, TransformsRunOnSeveralThreadsAtOnce) {
    const unsigned long sizes[] = {8, 64, 256, 1024, 4096};
    std::vector<std::vector<double>> spectra;
    std::vector<std::vector<double>> transforms;
    for (unsigned long n : sizes) {
        std::vector<double> data = Samples(n, 1);
        std::vector<double> complex = data;
        spectra.push_back(data);
        transforms.push_back(complex);
    }
    // Expected results computed after the threads, so that the threads make the plans themselves.
    constexpr int kThreads = 4;
    // Counts refused transforms, not differing values; those are compared after the join.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends only to its own entry, so no lock is
    // needed.
    std::vector<std::vector<std::vector<double>>> results(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t s = 0; s < std::size(sizes); ++s) {
                    // Each thread starts at another size, so different sizes overlap: thread 0
                    // begins with 8, thread 3 with 1024, then 4096, 8, 64 and 256.
                    const std::size_t which = (s + static_cast<std::size_t>(t)) % std::size(sizes);
                    // Transforms overwrite their buffer, so each works on a copy and the shared
                    // input stays unchanged.
                    std::vector<double> data = spectra[which];
                    if (!FastFourierTransform::ComputeSpectrum(data.data(), sizes[which]))
                        ++mismatches;
                    std::vector<double> complex = transforms[which];
                    if (!FastFourierTransform::FFT(complex.data(), sizes[which] / 2))
                        ++mismatches;
                    // Earlier rounds only add overlap. The last one leaves ten vectors per thread,
                    // a spectrum and a complex transform for each size.
                    if (round == 4) {
                        results[static_cast<std::size_t>(t)].push_back(data);
                        results[static_cast<std::size_t>(t)].push_back(complex);
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t s = 0; s < std::size(sizes); ++s) {
            // Repeats the threads' rotation, because results lie in the order they were computed:
            // for thread 3 and s = 1 this is size 4096, stored at entries 2 and 3.
            const std::size_t which = (s + static_cast<std::size_t>(t)) % std::size(sizes);
            std::vector<double> data = spectra[which];
            ASSERT_TRUE(FastFourierTransform::ComputeSpectrum(data.data(), sizes[which]));
            std::vector<double> complex = transforms[which];
            ASSERT_TRUE(FastFourierTransform::FFT(complex.data(), sizes[which] / 2));
            // Compared without tolerance: the same input must give exactly the same doubles on
            // whichever thread it ran.
            EXPECT_EQ(results[static_cast<std::size_t>(t)][2 * s], data) << "thread " << t << " size " << sizes[which];
            EXPECT_EQ(results[static_cast<std::size_t>(t)][2 * s + 1], complex)
                << "thread " << t << " size " << sizes[which];
        }
    }
}
