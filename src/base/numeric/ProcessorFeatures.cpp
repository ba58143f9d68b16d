#include "base/numeric/ProcessorFeatures.h"

namespace ProcessorFeatures {

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the runtime's own constructor has
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has;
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
