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

} // namespace ZData::BlockMath
