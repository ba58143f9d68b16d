#pragma once

// Which vector instructions the processor runs, found once and asked at the call: code compiled
// for several widths chooses its loop there (never by the loader, whose choice runs before a
// sanitizer's runtime is ready). False on other processors.
namespace ProcessorFeatures {
bool HasAvx2();
bool HasAvx512();

enum class Width { Plain, Avx2, Avx512 };
// Narrows what the two questions answer, never widens it: each width's loops can then be run and
// compared on one processor, whichever the processor running the program has.
void SetWidestAllowed(Width width);
} // namespace ProcessorFeatures
