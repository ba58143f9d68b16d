#pragma once

#include <QtGlobal>

#include <cstddef>

class ZDataValue;

namespace ZData::BlockMath {

// values[i] = exp(values[i]) for the whole array, four at a time through the C library's vector
// variant where the processor has it (within an ulp or so of std::exp), else through std::exp.
void ExpInPlace(double *values, std::size_t n);

// The copy of n values with each one that a single read shifts less shift: neither empty,
// imaginary nor NaN, and no flag bit above 0x0FFFFFFF. Every other value and every flag word as it
// was, bit for bit. in and out are the same or apart. Sixteen at a time where the processor has
// AVX-512, with the same arithmetic, so results do not depend on it.
void CopyLessShift(const ZDataValue *in, ZDataValue *out, std::size_t n, double shift);
// The copy of n values with the flag bit set in each selectable value when set is true, and
// cleared in every other value, as single reads mark them. Selectable: neither empty, imaginary,
// NaN, excluded nor with a flag bit above 0x0FFFFFFF. in and out are the same or apart.
void CopyMarkingSelectable(const ZDataValue *in, ZDataValue *out, std::size_t n, quint32 bit, bool set);

// The numbers and the flag words of n values, each to its own array, bit for bit: loops over the
// numbers alone then run in vectors. Answers whether every value is a finite number of kind 1 or 2
// (the usual case, which a reader may then take without looking at each). Sixteen at a time where
// the processor has AVX-512.
bool SplitValues(const ZDataValue *in, std::size_t n, double *numbers, quint32 *flags);

// The closest-value search so far: the nearest difference (number less target; the number itself
// toward an infinite target) on the searched side and the farthest number there, both meaningful
// once found.
struct NearestOnSide {
    double nearest = 0.0;
    double farthest = 0.0;
    bool found = false;
};
// Carries the search on over n more values. A value counts when it is neither empty, imaginary nor
// NaN, not excluded and has no flag bit above 0x0FFFFFFF; it lies on the searched side when its
// number less target is at least the measurement epsilon (above) or at most its negative (below).
// Toward an infinite target (below +inf, above -inf) every number but that infinity lies on the
// side, and the one nearest the infinity is nearest; nothing lies beyond one (above +inf, below
// -inf), nor on either side of a NaN target. Answers the first of the n values whose difference is
// nearer than any before, or n when none is. Sixteen at a time where the processor has AVX-512, with the same arithmetic, so answers do
// not depend on it.
std::size_t SearchNearestOnSide(const ZDataValue *values, std::size_t n, double target, bool above,
                                NearestOnSide &search);

} // namespace ZData::BlockMath
