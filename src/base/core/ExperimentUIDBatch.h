#pragma once

#include "base/core/ExperimentUID.h"

#include <cstddef>

// n fresh random (version 4) identifiers into ids, for callers that need very many at once; the
// manager's single identifiers come from here too, a batch at a time. They come from the generator
// the system source seeds, not from the system source, which takes microseconds for each.
// Thread-safe.
void NewExperimentUIDs(ExperimentUID *ids, std::size_t n);
