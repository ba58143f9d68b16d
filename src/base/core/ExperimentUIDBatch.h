#pragma once

#include "base/core/ExperimentUID.h"

#include <cstddef>

// n fresh random (version 4) identifiers into ids, for callers that need very many at once. The
// manager's single identifiers come from the system source, which takes microseconds for each;
// these come from the generator it seeds. Thread-safe.
void NewExperimentUIDs(ExperimentUID *ids, std::size_t n);
