#pragma once

#include "base/numeric/ProcessorFeatures.h"

#include <gtest/gtest.h>

// Runs `body` once for each vector width this processor has, narrowest first, each under a trace
// naming it: loops chosen by width are then all compared here, not only the widest. The widest is
// allowed again afterwards.
template <class Body> void ForEachVectorWidth(const Body &body) {
    using ProcessorFeatures::Width;
    const struct {
        Width width;
        const char *name;
        bool present;
    } widths[] = {{Width::Plain, "plain loops", true},
                  {Width::Avx2, "AVX2 loops", ProcessorFeatures::HasAvx2()},
                  {Width::Avx512, "AVX-512 loops", ProcessorFeatures::HasAvx512()}};
    for (const auto &w : widths) {
        if (!w.present)
            continue;
        ProcessorFeatures::SetWidestAllowed(w.width);
        SCOPED_TRACE(w.name);
        body();
    }
    ProcessorFeatures::SetWidestAllowed(Width::Avx512);
}
