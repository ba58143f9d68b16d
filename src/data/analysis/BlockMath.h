#pragma once

#include <cstddef>

namespace ZData::BlockMath {

// values[i] = exp(values[i]) for the whole array, four at a time through the C library's vector
// variant where the processor has it (within an ulp or so of std::exp), else through std::exp.
void ExpInPlace(double *values, std::size_t n);

} // namespace ZData::BlockMath
