#include "data/analysis/BlockMath.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__)
#include <immintrin.h>

// glibc's vector math library: exp over four doubles in the ymm registers.
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);

namespace {

__attribute__((target("avx2"))) void ExpAvx2(double *values, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(values + i, _ZGVdN4v_exp(_mm256_loadu_pd(values + i)));
    if (i < n) {
        // The tail through the same routine, so that a value does not depend on its position.
        alignas(32) double tail[4] = {0.0, 0.0, 0.0, 0.0};
        std::copy(values + i, values + n, tail);
        _mm256_store_pd(tail, _ZGVdN4v_exp(_mm256_load_pd(tail)));
        std::copy(tail, tail + (n - i), values + i);
    }
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the runtime's own constructor has
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace
#endif

void ZData::BlockMath::ExpInPlace(double *values, std::size_t n) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx2()) {
        ExpAvx2(values, n);
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i)
        values[i] = std::exp(values[i]);
}
