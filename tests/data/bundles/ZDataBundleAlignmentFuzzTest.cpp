// The alignment fuzz target's cases, run here over seeded random bytes so that every test run
// (under the address and undefined-behaviour sanitizers) exercises them.
#include "fuzz/AlignmentFuzzing.h"

#include "data/core/RepositoryTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

class AlignmentFuzzCases : public StartedRepositoryTest {};

// With two inputs preferring time the bundle's time proxy merges the inputs' times: falling, NaN
// and infinite times among them must neither stall the merge nor grow its set without end.
TEST_F(AlignmentFuzzCases, EveryShapeOfTimesAlignsToTheEnd) {
    QRandomGenerator random(5353);
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bytes(8 + random.bounded(600));
        for (uint8_t &b : bytes)
            b = uint8_t(random.bounded(256));
        const std::string error = Fuzz::RunAlignmentCase(bytes.data(), bytes.size());
        ASSERT_TRUE(error.empty()) << "round " << round << ": " << error;
    }
}
