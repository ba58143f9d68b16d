#pragma once

#include "data/core/ZDataValue.h"

#include <array>

// Sixteen 12-byte values at a time in the processor's widest vector registers, for loops that look
// at many values' flags or numbers: the values' words gathered into flag and number registers and
// put back. Only for code that has asked the processor for these instructions.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace ZDataValueBlocks {

// Sixteen 12-byte values are 48 flag and number words in three registers a, b, c: value k has its
// flag word at word 3k and its number at words 3k + 1 and 3k + 2. The tables gather the flag words
// into one register and the numbers into two (values 0-7 from a:b, 8-15 from b:c), and put them back.
struct Gather16 {
    alignas(64) std::array<int, 16> flagsAB{}, flagsC{}, numbersAB{}, numbersBC{};
    alignas(64) std::array<int, 16> numbersToA{}, numbersToB{}, numbersToC{};
    alignas(64) std::array<int, 16> flagsToA{}, flagsToB{}, flagsToC{};
    __mmask16 wordsA = 0, wordsB = 0, wordsC = 0; // number words of each register
    Gather16() {
        for (int k = 0; k < 16; ++k) {
            flagsAB[k] = k <= 10 ? 3 * k : 0;
            flagsC[k] = k >= 11 ? 3 * k - 32 : 0;
        }
        for (int j = 0; j < 8; ++j) {
            numbersAB[2 * j] = 3 * j + 1;
            numbersAB[2 * j + 1] = 3 * j + 2;
            numbersBC[2 * j] = 3 * (j + 8) + 1 - 16;
            numbersBC[2 * j + 1] = 3 * (j + 8) + 2 - 16;
        }
        for (int d = 0; d < 48; ++d) {
            const int k = d / 3, part = d % 3, e = d % 16;
            int &number = d < 16 ? numbersToA[e] : d < 32 ? numbersToB[e] : numbersToC[e];
            int &flag = d < 16 ? flagsToA[e] : d < 32 ? flagsToB[e] : flagsToC[e];
            __mmask16 &words = d < 16 ? wordsA : d < 32 ? wordsB : wordsC;
            if (part == 0) {
                flag = k;
                continue;
            }
            words = __mmask16(words | (1u << e));
            // a's numbers come from the first number register, c's from the second, b's from both
            // (indexes 16 and up naming the second).
            number = 2 * k + part - 1 - (d >= 32 ? 16 : 0);
        }
    }
};

inline const Gather16 &Tables() {
    static const Gather16 tables;
    return tables;
}

__attribute__((target("avx512f"))) inline __m512i Load(const std::array<int, 16> &table) {
    return _mm512_load_si512(table.data());
}

// The gathering tables in registers, loaded once per call: stores through the output might alias
// the tables, so the compiler would otherwise load them again at every block.
struct Gather16Registers {
    __m512i flagsAB, flagsC, numbersAB, numbersBC;
};

__attribute__((target("avx512f"))) inline Gather16Registers InRegisters(const Gather16 &t) {
    return {Load(t.flagsAB), Load(t.flagsC), Load(t.numbersAB), Load(t.numbersBC)};
}

// Sixteen values as they lie in memory.
struct Block16 {
    __m512i a, b, c;
};

__attribute__((target("avx512f"))) inline Block16 Load16(const ZDataValue *p) {
    const char *bytes = reinterpret_cast<const char *>(p);
    return {_mm512_loadu_si512(bytes), _mm512_loadu_si512(bytes + 64), _mm512_loadu_si512(bytes + 128)};
}

__attribute__((target("avx512f"))) inline __m512i Flags(const Block16 &v, const Gather16Registers &t) {
    return _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(v.a, t.flagsAB, v.b), __mmask16(0xF800), t.flagsC,
                                         v.c);
}

__attribute__((target("avx512f"))) inline __m512d LowNumbers(const Block16 &v, const Gather16Registers &t) {
    return _mm512_castsi512_pd(_mm512_permutex2var_epi32(v.a, t.numbersAB, v.b));
}

__attribute__((target("avx512f"))) inline __m512d HighNumbers(const Block16 &v, const Gather16Registers &t) {
    return _mm512_castsi512_pd(_mm512_permutex2var_epi32(v.b, t.numbersBC, v.c));
}

} // namespace ZDataValueBlocks
#endif
