// The page and run legend a spectrum graph asks, for benchmarks that build a graph without a page,
// and the plain extremes of their spectra that those benchmarks time against.
#pragma once

#include "support/SpectrumGraphDoubles.h"

#include <algorithm>
#include <vector>

// The lowest and highest x (index 0) and y (index 1) over every spectrum, by std::minmax_element.
inline void SpectraExtremes(const std::vector<std::vector<double>> &xs, const std::vector<std::vector<double>> &ys,
                            double low[2], double high[2]) {
    low[0] = low[1] = 1e300;
    high[0] = high[1] = -1e300;
    for (size_t s = 0; s < xs.size() && s < ys.size(); ++s) {
        const auto [xl, xh] = std::minmax_element(xs[s].begin(), xs[s].end());
        const auto [yl, yh] = std::minmax_element(ys[s].begin(), ys[s].end());
        low[0] = std::min(low[0], *xl);
        high[0] = std::max(high[0], *xh);
        low[1] = std::min(low[1], *yl);
        high[1] = std::max(high[1], *yh);
    }
}
