#include "data/analysis/BlockMath.h"

#include "data/core/ZDataValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr quint32 NotSelectable = ZData::DataValueAttribute::Excluded | ZData::DataValueAttribute::NotComparable;

void CopyLessShiftScalar(const ZDataValue *in, ZDataValue *out, std::size_t n, double shift) {
    for (std::size_t i = 0; i < n; ++i) {
        const quint32 flags = in[i].GetFlags();
        const quint32 kind = flags & 0xFFu;
        const bool usable = (kind == ZData::DataValueKind::Number || kind == ZData::DataValueKind::Text) &&
                            flags <= 0x0FFFFFFFu;
        const double number = in[i].GetNumber();
        ZDataValue shifted(usable ? number - shift : number);
        shifted.SetFlags(flags);
        out[i] = shifted;
    }
}

void CopySettingSelectableBitScalar(const ZDataValue *in, ZDataValue *out, std::size_t n, quint32 bit, bool set) {
    for (std::size_t i = 0; i < n; ++i) {
        const ZDataValue value = in[i];
        const quint32 flags = value.GetFlags();
        const quint32 kind = flags & 0xFFu;
        const bool selectable = kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary &&
                                (flags & NotSelectable) == 0 && !std::isnan(value.GetNumber());
        out[i] = value;
        if (selectable)
            out[i].SetFlags(set ? flags | bit : flags & ~bit);
    }
}

} // namespace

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

const Gather16 &Tables() {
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

// The flag words and the two number registers of the sixteen values at p.
struct Block16 {
    __m512i a, b, c, flags;
    __m512d low, high;
};

__attribute__((target("avx512f"))) inline Block16 Load16(const ZDataValue *p, const Gather16Registers &t) {
    Block16 block;
    const char *bytes = reinterpret_cast<const char *>(p);
    block.a = _mm512_loadu_si512(bytes);
    block.b = _mm512_loadu_si512(bytes + 64);
    block.c = _mm512_loadu_si512(bytes + 128);
    block.flags = _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(block.a, t.flagsAB, block.b),
                                                __mmask16(0xF800), t.flagsC, block.c);
    block.low = _mm512_castsi512_pd(_mm512_permutex2var_epi32(block.a, t.numbersAB, block.b));
    block.high = _mm512_castsi512_pd(_mm512_permutex2var_epi32(block.b, t.numbersBC, block.c));
    return block;
}

// How many values to do one at a time first so that the blocks' stores start on a cache line: a
// 64-byte store across two lines costs far more than one within a line. Values are 12 bytes and
// blocks 192, so one aligned block aligns them all.
inline std::size_t ValuesBeforeALine(const ZDataValue *out, std::size_t n) {
    const auto address = reinterpret_cast<std::uintptr_t>(out);
    for (std::size_t k = 0; k < 16 && k < n; ++k) {
        if ((address + k * sizeof(ZDataValue)) % 64 == 0)
            return k;
    }
    return 0;
}

__attribute__((target("avx512f"))) inline void Store16(ZDataValue *p, __m512i a, __m512i b, __m512i c) {
    char *bytes = reinterpret_cast<char *>(p);
    _mm512_storeu_si512(bytes, a);
    _mm512_storeu_si512(bytes + 64, b);
    _mm512_storeu_si512(bytes + 128, c);
}

__attribute__((target("avx512f"))) void CopyLessShiftAvx512(const ZDataValue *in, ZDataValue *out, std::size_t n,
                                                             double shift) {
    const Gather16 &tables = Tables();
    const Gather16Registers gather = InRegisters(tables);
    const __m512i toA = Load(tables.numbersToA), toB = Load(tables.numbersToB), toC = Load(tables.numbersToC);
    const __mmask16 wordsA = tables.wordsA, wordsB = tables.wordsB, wordsC = tables.wordsC;
    const __m512i kindAndTop = _mm512_set1_epi32(int(0xF00000FFu));
    const __m512i number = _mm512_set1_epi32(int(ZData::DataValueKind::Number));
    const __m512i text = _mm512_set1_epi32(int(ZData::DataValueKind::Text));
    const __m512d by = _mm512_set1_pd(shift);
    std::size_t i = ValuesBeforeALine(out, n);
    CopyLessShiftScalar(in, out, i, shift);
    for (; i + 16 <= n; i += 16) {
        const Block16 v = Load16(in + i, gather);
        const __m512i kind = _mm512_and_si512(v.flags, kindAndTop);
        const __mmask16 usable = _mm512_cmpeq_epi32_mask(kind, number) | _mm512_cmpeq_epi32_mask(kind, text);
        // Other numbers pass untouched, bit for bit.
        const __m512i low = _mm512_castpd_si512(_mm512_mask_sub_pd(v.low, __mmask8(usable), v.low, by));
        const __m512i high = _mm512_castpd_si512(_mm512_mask_sub_pd(v.high, __mmask8(usable >> 8), v.high, by));
        const __m512i a = _mm512_mask_permutexvar_epi32(v.a, wordsA, toA, low);
        const __m512i b = _mm512_mask_mov_epi32(v.b, wordsB, _mm512_permutex2var_epi32(low, toB, high));
        const __m512i c = _mm512_mask_permutexvar_epi32(v.c, wordsC, toC, high);
        Store16(out + i, a, b, c);
    }
    CopyLessShiftScalar(in + i, out + i, n - i, shift);
}

__attribute__((target("avx512f"))) void CopySettingSelectableBitAvx512(const ZDataValue *in, ZDataValue *out,
                                                                       std::size_t n, quint32 bit, bool set) {
    const Gather16 &tables = Tables();
    const Gather16Registers gather = InRegisters(tables);
    const __m512i toA = Load(tables.flagsToA), toB = Load(tables.flagsToB), toC = Load(tables.flagsToC);
    const __mmask16 flagsA = __mmask16(~tables.wordsA), flagsB = __mmask16(~tables.wordsB),
                    flagsC = __mmask16(~tables.wordsC);
    const __m512i kindMask = _mm512_set1_epi32(0xFF);
    const __m512i imaginary = _mm512_set1_epi32(int(ZData::DataValueKind::Imaginary));
    const __m512i notSelectable = _mm512_set1_epi32(int(NotSelectable));
    const __m512i keep = _mm512_set1_epi32(int(~bit));
    const __m512i add = _mm512_set1_epi32(set ? int(bit) : 0);
    std::size_t i = ValuesBeforeALine(out, n);
    CopySettingSelectableBitScalar(in, out, i, bit, set);
    for (; i + 16 <= n; i += 16) {
        const Block16 v = Load16(in + i, gather);
        const __m512i kind = _mm512_and_si512(v.flags, kindMask);
        const __mmask16 notNaN = _mm512_kunpackb(__mmask16(_mm512_cmp_pd_mask(v.high, v.high, _CMP_ORD_Q)),
                                                 __mmask16(_mm512_cmp_pd_mask(v.low, v.low, _CMP_ORD_Q)));
        const __mmask16 selectable =
            _mm512_mask_cmpneq_epi32_mask(_mm512_test_epi32_mask(kind, kind), kind, imaginary) &
            _mm512_testn_epi32_mask(v.flags, notSelectable) & notNaN;
        const __m512i flags = _mm512_mask_or_epi32(v.flags, selectable, _mm512_and_si512(v.flags, keep), add);
        const __m512i a = _mm512_mask_permutexvar_epi32(v.a, flagsA, toA, flags);
        const __m512i b = _mm512_mask_permutexvar_epi32(v.b, flagsB, toB, flags);
        const __m512i c = _mm512_mask_permutexvar_epi32(v.c, flagsC, toC, flags);
        Store16(out + i, a, b, c);
    }
    CopySettingSelectableBitScalar(in + i, out + i, n - i, bit, set);
}

bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has;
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

void ZData::BlockMath::CopyLessShift(const ZDataValue *in, ZDataValue *out, std::size_t n, double shift) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx512()) {
        CopyLessShiftAvx512(in, out, n, shift);
        return;
    }
#endif
    CopyLessShiftScalar(in, out, n, shift);
}

void ZData::BlockMath::CopySettingSelectableBit(const ZDataValue *in, ZDataValue *out, std::size_t n, quint32 bit,
                                                bool set) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx512()) {
        CopySettingSelectableBitAvx512(in, out, n, bit, set);
        return;
    }
#endif
    CopySettingSelectableBitScalar(in, out, n, bit, set);
}
