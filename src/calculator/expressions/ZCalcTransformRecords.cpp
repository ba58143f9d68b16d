#include "calculator/expressions/ZCalcTransformRecords.h"

#include "calculator/expressions/ZCalcTransformResults.h"

#include "base/numeric/ProcessorFeatures.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace ZCalcTransformUtil {

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

static_assert(sizeof(ZCalcResultData) == 28 && sizeof(ZDataValue) == 12, "records of seven words, values of three");

// Sixteen records (seven words each: the status, x's flags and number, y's flags and number) fill
// seven registers. Where each word of each register comes from: a word of the x values, the flag
// word of a value whose attributes y keeps, a word of the numbers, or nothing (the status, 0);
// then the flags kept and set as SetOutput keeps and sets them.
struct RecordWords {
    static constexpr int Registers = 7;
    struct Register {
        std::int32_t x[16] = {}, flag[16] = {}, number[16] = {}, keep[16] = {}, set[16] = {};
        unsigned short fromX = 0, fromFlag = 0, fromNumber = 0;
        int sources = 0; // the first of the two registers of values the x and flag words come from
    };
    Register reg[Registers];

    constexpr RecordWords() {
        static_assert(ZCalcTransformResult::Output == 0, "the status word is 0");
        for (int o = 0; o < Registers; ++o) {
            Register &r = reg[o];
            // The words of a register's records lie within two registers of 12-byte values.
            r.sources = std::min(3 * (16 * o / 7) / 16, 1);
            for (int e = 0; e < 16; ++e) {
                const int word = 16 * o + e, k = word / 7, part = word % 7;
                const auto bit = static_cast<unsigned short>(1u << e);
                r.keep[e] = -1;
                if (part == 0) {
                    r.keep[e] = 0;
                } else if (part <= 3) {
                    r.x[e] = 3 * k + part - 1 - 16 * r.sources;
                    r.fromX = static_cast<unsigned short>(r.fromX | bit);
                    if (part == 1)
                        r.keep[e] = static_cast<std::int32_t>(ResultFlags);
                } else if (part == 4) {
                    // The value's attributes and the number kind.
                    r.fromFlag = static_cast<unsigned short>(r.fromFlag | bit);
                    r.flag[e] = 3 * k - 16 * r.sources;
                    r.keep[e] = static_cast<std::int32_t>(ResultFlags & ~0xFFu);
                    r.set[e] = static_cast<std::int32_t>(ZData::DataValueKind::Number & ResultFlags);
                } else {
                    r.number[e] = 2 * k + part - 5;
                    r.fromNumber = static_cast<unsigned short>(r.fromNumber | bit);
                }
            }
        }
    }
};

constexpr RecordWords Words{};

// Sixteen rows' inputs as they lie in memory: x values, values whose attributes y keeps, numbers.
struct Rows16 {
    __m512i x[3], flags[3], numbers[2];
};

template <int O>
[[gnu::target("avx512f"), gnu::always_inline]] inline void StoreRegister(char *out, const Rows16 &in) {
    const RecordWords::Register &r = Words.reg[O];
    const __m512i flags = _mm512_maskz_permutex2var_epi32(r.fromFlag, in.flags[r.sources], _mm512_loadu_si512(r.flag),
                                                          in.flags[r.sources + 1]);
    const __m512i words = _mm512_or_si512(
            _mm512_or_si512(_mm512_maskz_permutex2var_epi32(r.fromX, in.x[r.sources], _mm512_loadu_si512(r.x),
                                                            in.x[r.sources + 1]),
                            flags),
            _mm512_maskz_permutex2var_epi32(r.fromNumber, in.numbers[0], _mm512_loadu_si512(r.number),
                                            in.numbers[1]));
    _mm512_storeu_si512(out + 64 * O, _mm512_or_si512(_mm512_and_si512(words, _mm512_loadu_si512(r.keep)),
                                                      _mm512_loadu_si512(r.set)));
}

[[gnu::target("avx512f")]] unsigned int StoreRecords(ZCalcResultData *results, unsigned int count,
                                                     const ZDataValue *xs, const ZDataValue *flags,
                                                     const double *ys) {
    unsigned int i = 0;
    for (; count - i >= 16; i += 16) {
        Rows16 in;
        const char *x = reinterpret_cast<const char *>(xs + i);
        for (int k = 0; k < 3; ++k)
            in.x[k] = _mm512_loadu_si512(x + 64 * k);
        const char *f = reinterpret_cast<const char *>(flags + i);
        for (int k = 0; k < 3; ++k)
            in.flags[k] = _mm512_loadu_si512(f + 64 * k);
        in.numbers[0] = _mm512_loadu_si512(ys + i);
        in.numbers[1] = _mm512_loadu_si512(ys + i + 8);
        char *out = reinterpret_cast<char *>(results + i);
        StoreRegister<0>(out, in);
        StoreRegister<1>(out, in);
        StoreRegister<2>(out, in);
        StoreRegister<3>(out, in);
        StoreRegister<4>(out, in);
        StoreRegister<5>(out, in);
        StoreRegister<6>(out, in);
    }
    return i;
}

} // namespace

unsigned int SetOutputsKeepingAttributes(ZCalcResultData *results, unsigned int count, const ZDataValue *xs,
                                         const ZDataValue *attributesOf, const double *ys) {
    return ProcessorFeatures::HasAvx512() ? StoreRecords(results, count, xs, attributesOf, ys) : 0;
}
#else
unsigned int SetOutputsKeepingAttributes(ZCalcResultData *, unsigned int, const ZDataValue *, const ZDataValue *,
                                         const double *) {
    return 0;
}
#endif

} // namespace ZCalcTransformUtil
