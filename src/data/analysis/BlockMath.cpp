#include "data/analysis/BlockMath.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZDataValueBlocks.h"

#include "base/numeric/ProcessorFeatures.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr quint32 Excluded = ZData::DataValueAttribute::Excluded;
constexpr quint32 TopBits = ZData::DataValueAttribute::NotComparable;

// Neither empty, imaginary nor NaN, and none of the flag bits in notAllowed: a value a single read
// shifts (notAllowed the top bits) or may select (the top bits and excluded).
inline bool Valid(quint32 flags, double number, quint32 notAllowed) {
    const quint32 kind = flags & 0xFFu;
    return kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary &&
           (flags & notAllowed) == 0 && !std::isnan(number);
}

void CopyLessShiftScalar(const ZDataValue *in, ZDataValue *out, std::size_t n, double shift) {
    for (std::size_t i = 0; i < n; ++i) {
        const quint32 flags = in[i].GetFlags();
        const double number = in[i].GetNumber();
        ZDataValue shifted(Valid(flags, number, TopBits) ? number - shift : number);
        shifted.SetFlags(flags);
        out[i] = shifted;
    }
}

void CopyMarkingSelectableScalar(const ZDataValue *in, ZDataValue *out, std::size_t n, quint32 bit, bool set) {
    for (std::size_t i = 0; i < n; ++i) {
        const ZDataValue value = in[i];
        const quint32 flags = value.GetFlags();
        const bool selected = set && Valid(flags, value.GetNumber(), TopBits | Excluded);
        out[i] = value;
        out[i].SetFlags(selected ? flags | bit : flags & ~bit);
    }
}

bool SplitValuesScalar(const ZDataValue *in, std::size_t n, double *numbers, quint32 *flags) {
    bool ordinary = true;
    for (std::size_t i = 0; i < n; ++i) {
        numbers[i] = in[i].GetNumber();
        flags[i] = in[i].GetFlags();
        const quint32 kind = flags[i] & 0xFFu;
        ordinary &= (kind == ZData::DataValueKind::Number || kind == ZData::DataValueKind::Text) &&
                    std::isfinite(numbers[i]);
    }
    return ordinary;
}

// The extremes of one run of the closest-value search over the values that count on the searched
// side: the nearest difference, the farthest number, and whether there was any.
struct SideExtremes {
    double nearest;
    double farthest;
    bool any;
};

// Where nothing counted yet: nearer and farther than every difference and number on the side.
template <bool Above>
constexpr double NoDifference = Above ? HUGE_VAL : -HUGE_VAL;
template <bool Above>
constexpr double NoValue = Above ? -HUGE_VAL : HUGE_VAL;

template <bool Above>
inline double Nearer(double a, double b) {
    return Above ? std::min(a, b) : std::max(a, b);
}

template <bool Above>
inline double Farther(double a, double b) {
    return Above ? std::max(a, b) : std::min(a, b);
}

// What the search measures from: differences are number less target, and a value lies on the side
// when its difference is at least threshold (above) or at most its negative (below).
struct SideTest {
    double target;
    double threshold;
};

// The side of a search: beyond the measurement epsilon from the target. Every number on the side
// toward an infinite target (below +inf, above -inf) is infinitely far from it, and the nearest is
// the one nearest that infinity: numbers are compared as they are (target 0), and every one but
// the infinity itself (equal to the target, so on neither side) lies on the side.
inline SideTest SideOf(double target, bool above) {
    if (std::isinf(target) && (target > 0.0) != above)
        return {0.0, -DBL_MAX};
    return {target, ZData::MaxMeasurementEpsilon};
}

// The search's test of one value: it counts and its difference from the target lies on the side.
// A NaN number fails the side comparison. Without a branch.
template <bool Above>
inline bool OnSide(const ZDataValue &v, const SideTest &side, double &difference) {
    const quint32 flags = v.GetFlags();
    const quint32 kind = flags & 0xFFu;
    difference = v.GetNumber() - side.target;
    return (kind != ZData::DataValueKind::Empty) & (kind != ZData::DataValueKind::Imaginary) &
           ((flags & (TopBits | Excluded)) == 0) &
           (Above ? difference >= side.threshold : difference <= -side.threshold);
}

// In four independent lanes, so that the loop carries no chain of dependent comparisons.
template <bool Above>
SideExtremes SideExtremesScalar(const ZDataValue *values, std::size_t n, const SideTest &side) {
    double nearest[4] = {NoDifference<Above>, NoDifference<Above>, NoDifference<Above>, NoDifference<Above>};
    double farthest[4] = {NoValue<Above>, NoValue<Above>, NoValue<Above>, NoValue<Above>};
    bool any = false;
    std::size_t k = 0;
    const auto take = [&](int lane, const ZDataValue &v) {
        double difference;
        const bool counts = OnSide<Above>(v, side, difference);
        nearest[lane] = Nearer<Above>(nearest[lane], counts ? difference : NoDifference<Above>);
        farthest[lane] = Farther<Above>(farthest[lane], counts ? v.GetNumber() : NoValue<Above>);
        any |= counts;
    };
    for (; k + 4 <= n; k += 4) {
        for (int lane = 0; lane < 4; ++lane)
            take(lane, values[k + lane]);
    }
    for (; k < n; ++k)
        take(0, values[k]);
    return {Nearer<Above>(Nearer<Above>(nearest[0], nearest[1]), Nearer<Above>(nearest[2], nearest[3])),
            Farther<Above>(Farther<Above>(farthest[0], farthest[1]), Farther<Above>(farthest[2], farthest[3])), any};
}

// The run's extremes into the search; a nearer difference than any before is looked for again,
// one value at a time, for the first value holding it.
template <bool Above>
std::size_t TakeRun(const ZDataValue *values, std::size_t n, const SideTest &side, const SideExtremes &run,
                    ZData::BlockMath::NearestOnSide &search) {
    if (!run.any)
        return n;
    const bool nearer = !search.found || (Above ? run.nearest < search.nearest : run.nearest > search.nearest);
    search.farthest = search.found ? Farther<Above>(search.farthest, run.farthest) : run.farthest;
    search.found = true;
    if (!nearer)
        return n;
    search.nearest = run.nearest;
    for (std::size_t k = 0; k < n; ++k) {
        double difference;
        if (OnSide<Above>(values[k], side, difference) && difference == run.nearest)
            return k;
    }
    return n; // not reached: the run's nearest difference is one of its values'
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

using namespace ZDataValueBlocks;

// Which of the sixteen values are neither empty nor imaginary and have none of the flag bits in
// notAllowed, from their gathered flag words.
__attribute__((target("avx512f"))) inline __mmask16 KindAndBitsMask(__m512i flags, quint32 notAllowed) {
    const __m512i kind = _mm512_and_si512(flags, _mm512_set1_epi32(0xFF));
    return _mm512_mask_cmpneq_epi32_mask(_mm512_test_epi32_mask(kind, kind), kind,
                                         _mm512_set1_epi32(int(ZData::DataValueKind::Imaginary))) &
           _mm512_testn_epi32_mask(flags, _mm512_set1_epi32(int(notAllowed)));
}

// Which of the sixteen values are valid (Valid above), from their gathered flag words and numbers.
__attribute__((target("avx512f"))) inline __mmask16 ValidMask(__m512i flags, __m512d low, __m512d high,
                                                              quint32 notAllowed) {
    const __mmask16 notNaN = _mm512_kunpackb(__mmask16(_mm512_cmp_pd_mask(high, high, _CMP_ORD_Q)),
                                             __mmask16(_mm512_cmp_pd_mask(low, low, _CMP_ORD_Q)));
    return KindAndBitsMask(flags, notAllowed) & notNaN;
}

// Words of a register by their place in the values: a register's word w is the flag word, the low
// or the high half of a number as (16r + w) mod 3 is 0, 1 or 2 for register r = 0, 1, 2.
constexpr __mmask16 FlagWords[3] = {0x9249, 0x4924, 0x2492};
constexpr __mmask16 HighWords[3] = {0x4924, 0x2492, 0x9249};

// Each word per its place: flag, low or high.
__attribute__((target("avx512f"))) inline __m512i ByPlace(int r, quint32 flag, quint32 low, quint32 high) {
    const __m512i words = _mm512_mask_set1_epi32(_mm512_set1_epi32(int(low)), FlagWords[r], int(flag));
    return _mm512_mask_set1_epi32(words, HighWords[r], int(high));
}

// The test that every value of a block is an ordinary one: kind number or text, none of the flag
// bits in notAllowed, a finite number. Word by word, (word & keep) - less is below limit; it needs
// no gathering, and the blocks that fail it (rare in measured data) take the full path.
struct Ordinary {
    __m512i keep[3], less[3], limit[3];
};

__attribute__((target("avx512f"))) inline Ordinary OrdinaryTest(quint32 notAllowed) {
    Ordinary t;
    for (int r = 0; r < 3; ++r) {
        // Kind 1 or 2 with no bit of notAllowed: flags & (0xFF | notAllowed) less 1 below 2. A finite
        // number: its exponent below all ones. The low halves always pass.
        t.keep[r] = ByPlace(r, 0xFFu | notAllowed, 0u, 0x7FF00000u);
        t.less[r] = ByPlace(r, 1u, 0u, 0u);
        t.limit[r] = ByPlace(r, 2u, 1u, 0x7FF00000u);
    }
    return t;
}

__attribute__((target("avx512f"))) inline bool AllOrdinary(const Block16 &v, const Ordinary &t) {
    const __m512i words[3] = {v.a, v.b, v.c};
    __mmask16 passed = 0xFFFF;
    for (int r = 0; r < 3; ++r)
        passed &= _mm512_cmplt_epu32_mask(_mm512_sub_epi32(_mm512_and_si512(words[r], t.keep[r]), t.less[r]),
                                          t.limit[r]);
    return passed == 0xFFFF;
}

// How many values to do as a part block first so that the blocks' loads start on a cache line. The
// records stream in from far caches or memory, and a 64-byte load across two lines costs more there
// than a store across two lines of the output, which the caller reuses. Values are 12 bytes and
// blocks 192, so one aligned block aligns them all.
inline std::size_t ValuesBeforeALine(const ZDataValue *in, std::size_t n) {
    const auto address = reinterpret_cast<std::uintptr_t>(in);
    for (std::size_t k = 0; k < 16 && k < n; ++k) {
        if ((address + k * sizeof(ZDataValue)) % 64 == 0)
            return k;
    }
    return 0;
}

__attribute__((target("avx512f"))) inline void Store16(ZDataValue *p, const Block16 &v) {
    char *bytes = reinterpret_cast<char *>(p);
    _mm512_storeu_si512(bytes, v.a);
    _mm512_storeu_si512(bytes + 64, v.b);
    _mm512_storeu_si512(bytes + 128, v.c);
}

// The words of the first m of sixteen values, 0 < m < 16, register by register.
struct FirstWords {
    __mmask16 a, b, c;
};

inline FirstWords FirstValues(std::size_t m) {
    const unsigned words = unsigned(3 * m);
    const auto part = [words](unsigned from) {
        return __mmask16(words <= from ? 0u : words >= from + 16 ? 0xFFFFu : (1u << (words - from)) - 1u);
    };
    return {part(0), part(16), part(32)};
}

// The first values of a block, its other words those of ordinary zeros, so that the block may
// still take the ordinary path; nothing past the values is read (masked loads do not fault).
__attribute__((target("avx512f"))) inline Block16 LoadFirst(const ZDataValue *p, const FirstWords &w) {
    const char *bytes = reinterpret_cast<const char *>(p);
    return {_mm512_mask_loadu_epi32(ByPlace(0, 1u, 0u, 0u), w.a, bytes),
            _mm512_mask_loadu_epi32(ByPlace(1, 1u, 0u, 0u), w.b, bytes + 64),
            _mm512_mask_loadu_epi32(ByPlace(2, 1u, 0u, 0u), w.c, bytes + 128)};
}

__attribute__((target("avx512f"))) inline void StoreFirst(ZDataValue *p, const Block16 &v, const FirstWords &w) {
    char *bytes = reinterpret_cast<char *>(p);
    _mm512_mask_storeu_epi32(bytes, w.a, v.a);
    _mm512_mask_storeu_epi32(bytes + 64, w.b, v.b);
    _mm512_mask_storeu_epi32(bytes + 128, w.c, v.c);
}

// Runs the work of one block over n values: the values before a cache line and the last ones as
// part blocks, the rest as whole ones.
template <class Work>
__attribute__((target("avx512f"))) inline void ByBlocks(const ZDataValue *in, ZDataValue *out, std::size_t n,
                                                        const Work &work) {
    std::size_t i = ValuesBeforeALine(in, n);
    if (i > 0) {
        const FirstWords words = FirstValues(i);
        StoreFirst(out, work(LoadFirst(in, words)), words);
    }
    for (; i + 16 <= n; i += 16)
        Store16(out + i, work(Load16(in + i)));
    if (i < n) {
        const FirstWords words = FirstValues(n - i);
        StoreFirst(out + i, work(LoadFirst(in + i, words)), words);
    }
}

__attribute__((target("avx512f"))) void CopyLessShiftAvx512(const ZDataValue *in, ZDataValue *out, std::size_t n,
                                                             double shift) {
    const Gather16 &tables = Tables();
    const Gather16Registers gather = InRegisters(tables);
    const __m512i toA = Load(tables.numbersToA), toB = Load(tables.numbersToB), toC = Load(tables.numbersToC);
    const __mmask16 wordsA = tables.wordsA, wordsB = tables.wordsB, wordsC = tables.wordsC;
    const Ordinary ordinary = OrdinaryTest(TopBits);
    const __m512d by = _mm512_set1_pd(shift);
    ByBlocks(in, out, n, [&](const Block16 &v) __attribute__((target("avx512f"))) {
        // Every value shifts in an ordinary block; elsewhere only the valid ones, the others pass
        // untouched, bit for bit.
        const __m512d lowNumbers = LowNumbers(v, gather), highNumbers = HighNumbers(v, gather);
        const __mmask16 shifted = AllOrdinary(v, ordinary)
                                      ? __mmask16(0xFFFF)
                                      : ValidMask(Flags(v, gather), lowNumbers, highNumbers, TopBits);
        const __m512i low = _mm512_castpd_si512(_mm512_mask_sub_pd(lowNumbers, __mmask8(shifted), lowNumbers, by));
        const __m512i high =
            _mm512_castpd_si512(_mm512_mask_sub_pd(highNumbers, __mmask8(shifted >> 8), highNumbers, by));
        return Block16{_mm512_mask_permutexvar_epi32(v.a, wordsA, toA, low),
                       _mm512_mask_mov_epi32(v.b, wordsB, _mm512_permutex2var_epi32(low, toB, high)),
                       _mm512_mask_permutexvar_epi32(v.c, wordsC, toC, high)};
    });
}

__attribute__((target("avx512f"))) void CopyMarkingSelectableAvx512(const ZDataValue *in, ZDataValue *out,
                                                                    std::size_t n, quint32 bit, bool set) {
    const Gather16 &tables = Tables();
    const Gather16Registers gather = InRegisters(tables);
    const __m512i toA = Load(tables.flagsToA), toB = Load(tables.flagsToB), toC = Load(tables.flagsToC);
    const __mmask16 flagsA = __mmask16(~tables.wordsA), flagsB = __mmask16(~tables.wordsB),
                    flagsC = __mmask16(~tables.wordsC);
    const Ordinary ordinary = OrdinaryTest(TopBits | Excluded);
    // The bit cleared in every flag word, and set in every one.
    const __m512i clear[3] = {ByPlace(0, ~bit, ~0u, ~0u), ByPlace(1, ~bit, ~0u, ~0u), ByPlace(2, ~bit, ~0u, ~0u)};
    const __m512i add[3] = {ByPlace(0, bit, 0u, 0u), ByPlace(1, bit, 0u, 0u), ByPlace(2, bit, 0u, 0u)};
    const __m512i keep = _mm512_set1_epi32(int(~bit)), bitWords = _mm512_set1_epi32(int(bit));
    ByBlocks(in, out, n, [&](const Block16 &v) __attribute__((target("avx512f"))) {
        // Cleared, every value is marked; set, an ordinary block's values are all selectable.
        if (!set)
            return Block16{_mm512_and_si512(v.a, clear[0]), _mm512_and_si512(v.b, clear[1]),
                           _mm512_and_si512(v.c, clear[2])};
        if (AllOrdinary(v, ordinary))
            return Block16{_mm512_or_si512(v.a, add[0]), _mm512_or_si512(v.b, add[1]), _mm512_or_si512(v.c, add[2])};
        const __m512i flags = Flags(v, gather);
        const __mmask16 selectable =
            ValidMask(flags, LowNumbers(v, gather), HighNumbers(v, gather), TopBits | Excluded);
        const __m512i marked = _mm512_mask_or_epi32(_mm512_and_si512(flags, keep), selectable, flags, bitWords);
        return Block16{_mm512_mask_permutexvar_epi32(v.a, flagsA, toA, marked),
                       _mm512_mask_permutexvar_epi32(v.b, flagsB, toB, marked),
                       _mm512_mask_permutexvar_epi32(v.c, flagsC, toC, marked)};
    });
}

// The values of one run of the closest-value search that count and lie on the searched side, and
// their extremes, sixteen at a time. The differences and comparisons are those of OnSide, value for
// value, and the extremes do not depend on the order they are taken in, so the scalar search
// finds the same. The kind and bit test of ValidMask stands for the counting; its NaN test is
// left to the side comparison, which a NaN fails.
template <bool Above>
__attribute__((target("avx512f"))) SideExtremes SideExtremesAvx512(const ZDataValue *values, std::size_t n,
                                                                    const SideTest &side) {
    const Gather16Registers gather = InRegisters(Tables());
    const __m512d t = _mm512_set1_pd(side.target);
    const __m512d epsilon = _mm512_set1_pd(Above ? side.threshold : -side.threshold);
    constexpr int Side = Above ? _CMP_GE_OQ : _CMP_LE_OQ;
    __m512d nearestLow = _mm512_set1_pd(NoDifference<Above>), nearestHigh = nearestLow;
    __m512d farthestLow = _mm512_set1_pd(NoValue<Above>), farthestHigh = farthestLow;
    __mmask16 any = 0;
    const auto take = [&](const Block16 &v, __mmask16 lanes) __attribute__((target("avx512f"))) {
        const __m512d low = LowNumbers(v, gather), high = HighNumbers(v, gather);
        const __mmask16 counts = lanes & KindAndBitsMask(Flags(v, gather), TopBits | Excluded);
        const __m512d lowDifference = _mm512_sub_pd(low, t), highDifference = _mm512_sub_pd(high, t);
        const __mmask8 lowSide = _mm512_mask_cmp_pd_mask(__mmask8(counts), lowDifference, epsilon, Side);
        const __mmask8 highSide = _mm512_mask_cmp_pd_mask(__mmask8(counts >> 8), highDifference, epsilon, Side);
        if (Above) {
            nearestLow = _mm512_mask_min_pd(nearestLow, lowSide, nearestLow, lowDifference);
            nearestHigh = _mm512_mask_min_pd(nearestHigh, highSide, nearestHigh, highDifference);
            farthestLow = _mm512_mask_max_pd(farthestLow, lowSide, farthestLow, low);
            farthestHigh = _mm512_mask_max_pd(farthestHigh, highSide, farthestHigh, high);
        } else {
            nearestLow = _mm512_mask_max_pd(nearestLow, lowSide, nearestLow, lowDifference);
            nearestHigh = _mm512_mask_max_pd(nearestHigh, highSide, nearestHigh, highDifference);
            farthestLow = _mm512_mask_min_pd(farthestLow, lowSide, farthestLow, low);
            farthestHigh = _mm512_mask_min_pd(farthestHigh, highSide, farthestHigh, high);
        }
        any = __mmask16(any | lowSide | highSide);
    };
    // The values before a cache line and the last ones as part blocks, their other lanes left out.
    std::size_t i = ValuesBeforeALine(values, n);
    if (i > 0)
        take(LoadFirst(values, FirstValues(i)), __mmask16((1u << i) - 1u));
    for (; i + 16 <= n; i += 16)
        take(Load16(values + i), __mmask16(0xFFFF));
    if (i < n)
        take(LoadFirst(values + i, FirstValues(n - i)), __mmask16((1u << (n - i)) - 1u));
    // Folded through memory, once a run: the compiler's own reductions warn of undefined lanes.
    alignas(64) double nearest[16], farthest[16];
    _mm512_store_pd(nearest, nearestLow);
    _mm512_store_pd(nearest + 8, nearestHigh);
    _mm512_store_pd(farthest, farthestLow);
    _mm512_store_pd(farthest + 8, farthestHigh);
    SideExtremes run{NoDifference<Above>, NoValue<Above>, any != 0};
    for (int lane = 0; lane < 16; ++lane) {
        run.nearest = Nearer<Above>(run.nearest, nearest[lane]);
        run.farthest = Farther<Above>(run.farthest, farthest[lane]);
    }
    return run;
}

__attribute__((target("avx512f"))) bool SplitValuesAvx512(const ZDataValue *in, std::size_t n,
                                                          double *numbers, quint32 *flags) {
    const Gather16Registers gather = InRegisters(Tables());
    const Ordinary test = OrdinaryTest(0u);
    bool ordinary = true;
    // The first m (at most 16) of a block's numbers and flag words; masked stores write no further.
    const auto split = [&](const Block16 &v, std::size_t i, std::size_t m)
        __attribute__((target("avx512f"))) {
        const __mmask16 lanes = __mmask16(m >= 16 ? 0xFFFFu : (1u << m) - 1u);
        _mm512_mask_storeu_pd(numbers + i, __mmask8(lanes), LowNumbers(v, gather));
        _mm512_mask_storeu_pd(numbers + i + 8, __mmask8(lanes >> 8), HighNumbers(v, gather));
        _mm512_mask_storeu_epi32(flags + i, lanes, Flags(v, gather));
    };
    std::size_t i = ValuesBeforeALine(in, n);
    // A part block's other words are those of ordinary zeros, which pass the test.
    if (i > 0) {
        const Block16 v = LoadFirst(in, FirstValues(i));
        ordinary &= AllOrdinary(v, test);
        split(v, 0, i);
    }
    for (; i + 16 <= n; i += 16) {
        const Block16 v = Load16(in + i);
        ordinary &= AllOrdinary(v, test);
        _mm512_storeu_pd(numbers + i, LowNumbers(v, gather));
        _mm512_storeu_pd(numbers + i + 8, HighNumbers(v, gather));
        _mm512_storeu_si512(flags + i, Flags(v, gather));
    }
    if (i < n) {
        const Block16 v = LoadFirst(in + i, FirstValues(n - i));
        ordinary &= AllOrdinary(v, test);
        split(v, i, n - i);
    }
    return ordinary;
}

using ProcessorFeatures::HasAvx2;
using ProcessorFeatures::HasAvx512;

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

void ZData::BlockMath::CopyMarkingSelectable(const ZDataValue *in, ZDataValue *out, std::size_t n, quint32 bit,
                                             bool set) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx512()) {
        CopyMarkingSelectableAvx512(in, out, n, bit, set);
        return;
    }
#endif
    CopyMarkingSelectableScalar(in, out, n, bit, set);
}

std::size_t ZData::BlockMath::SearchNearestOnSide(const ZDataValue *values, std::size_t n, double target, bool above,
                                                  NearestOnSide &search) {
    const SideTest side = SideOf(target, above);
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx512()) {
        return above ? TakeRun<true>(values, n, side, SideExtremesAvx512<true>(values, n, side), search)
                     : TakeRun<false>(values, n, side, SideExtremesAvx512<false>(values, n, side), search);
    }
#endif
    return above ? TakeRun<true>(values, n, side, SideExtremesScalar<true>(values, n, side), search)
                 : TakeRun<false>(values, n, side, SideExtremesScalar<false>(values, n, side), search);
}

bool ZData::BlockMath::SplitValues(const ZDataValue *in, std::size_t n, double *numbers, quint32 *flags) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (HasAvx512())
        return SplitValuesAvx512(in, n, numbers, flags);
#endif
    return SplitValuesScalar(in, n, numbers, flags);
}
