#pragma once

#include "base/numeric/ProcessorFeatures.h"

#include <cstddef>
#include <type_traits>

// A loop compiled for each vector width the processor may have and run in the widest it has.
// Chosen at the call, not by the loader: a sanitizer's runtime is not ready for loader-time
// choices. The loop is a lambda always inlined: PRISM_VECTOR_LOOP takes nothing (the compiler
// vectorises it as the width allows), PRISM_VECTOR_LANES_LOOP(lanes) the doubles a vector holds in
// this width, as a std::integral_constant, for loops written in vectors of their own.
// Results stay the same in every width only where each operation rounds alike in all of them: a
// product added to something may form a fused multiply-add in the wider widths (see
// VectorLoops::KeepRounded).

namespace VectorLoops {

template <std::size_t N> using Lanes = std::integral_constant<std::size_t, N>;

// Vectors of N doubles, as the compiler makes them (a dependent vector size needs a class).
template <std::size_t N> struct Doubles;
template <> struct Doubles<2> { typedef double Type __attribute__((vector_size(2 * sizeof(double)))); };
template <> struct Doubles<4> { typedef double Type __attribute__((vector_size(4 * sizeof(double)))); };
template <> struct Doubles<8> { typedef double Type __attribute__((vector_size(8 * sizeof(double)))); };

template <class Loop, std::size_t N> [[gnu::always_inline]] inline void Run(const Loop &loop, Lanes<N> lanes) {
    if constexpr (std::is_invocable_v<const Loop &>)
        loop();
    else
        loop(lanes);
}

// Keeps a value rounded as computed: a product so kept is not fused with the sum it goes into.
// GCC fuses across statements by default; Clang fuses only within one expression, and refuses a
// wide vector in this register constraint outside a function compiled for that width.
template <class T> [[gnu::always_inline]] inline void KeepRounded(T &value) {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("" : "+x"(value));
#else
    (void)value;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
template <class Loop> [[gnu::target("avx512f")]] void InAvx512(const Loop &loop) {
    Run(loop, Lanes<8>());
}

template <class Loop> [[gnu::target("avx2")]] void InAvx2(const Loop &loop) {
    Run(loop, Lanes<4>());
}

template <class Loop> void InWidestVectors(const Loop &loop) {
    if (ProcessorFeatures::HasAvx512())
        InAvx512(loop);
    else if (ProcessorFeatures::HasAvx2())
        InAvx2(loop);
    else
        Run(loop, Lanes<2>());
}
#define PRISM_VECTOR_LOOP [&]() __attribute__((always_inline))
#define PRISM_VECTOR_LANES_LOOP(lanes) [&](auto lanes) __attribute__((always_inline))
#else
template <class Loop> void InWidestVectors(const Loop &loop) {
    Run(loop, Lanes<2>());
}
#define PRISM_VECTOR_LOOP [&]()
#define PRISM_VECTOR_LANES_LOOP(lanes) [&](auto lanes)
#endif

} // namespace VectorLoops
