#include "ParserFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The evaluator reports through yyerror on worker threads while the GUI thread parses: such a
// report only logs, and the parse under way keeps its nodes and its result.
TEST(CalcParserThreads, ErrorReportsFromOtherThreadsLeaveParsesAlone) {
    ParserSetup setup;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        started = true;
        for (int i = 0; i < 200; ++i)
            yyerror("evaluation failed at row %d", i);
        done = true;
    });
    while (!started) {
    }
    int parses = 0;
    while (!done || parses < 50) {
        EXPECT_EQ(setup.Parse("y = 2*x + 1"), "27(y, 5(7(2, x), 1))");
        EXPECT_EQ(setup.parser.GetStagedExpressionResultInfo().validity, 1); // x is not defined
        ++parses;
    }
    worker.join();
    EXPECT_FALSE(setup.parser.IsErrorDetected());
}

} // namespace
