/*
 * Combines what the processor reports, detected once on the first question, with a process-wide
 * limit read again on every call, so changing the limit takes effect at once.
 */
#include "base/numeric/ProcessorFeatures.h"

#include <atomic>

namespace ProcessorFeatures {

namespace {
std::atomic<Width> sWidest{Width::Avx512};

bool Allowed(Width width) {
    // Relies on Width listing its values from narrow to wide: a limit of Avx2 admits Avx2 but not
    // Avx512.
    return sWidest.load(std::memory_order_relaxed) >= width;
}
} // namespace

void SetWidestAllowed(Width width) {
    sWidest.store(width, std::memory_order_relaxed);
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the runtime's own constructor has
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && Allowed(Width::Avx2);
}

bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has && Allowed(Width::Avx512);
}
#else
bool HasAvx2() {
    return false;
}

bool HasAvx512() {
    return false;
}
#endif

} // namespace ProcessorFeatures
