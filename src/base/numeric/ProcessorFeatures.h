#pragma once

// Which vector instructions the processor runs, found once and asked at the call: code compiled
// for several widths chooses its loop there (never by the loader, whose choice runs before a
// sanitizer's runtime is ready). False on other processors.
namespace ProcessorFeatures {
bool HasAvx2();
bool HasAvx512();
} // namespace ProcessorFeatures
