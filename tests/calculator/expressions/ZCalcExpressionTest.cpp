#include "calculator/expressions/ZCalcExpression.h"

#include "../language/ParserFixture.h"

#include <gtest/gtest.h>

namespace {

namespace RT = ZCalcParserLib::ResultType;

} // namespace

// Constants and equations as choosers list them: a single value is an equation only when it
// depends on something; an expression not yet classified only when it is valid with undefined
// names and depends on something; series and model ranges always.
TEST(ZCalcExpression, ClassifiesEquations) {
    struct Case {
        const char *text;
        bool dependencies;
    };
    const Case texts[] = {{"3 + 4", false}, {"2x + z", true}, {"y = 5", false}, {"y = 2x + z", true}};
    ParserSetup setup;
    for (const Case &c : texts) {
        SCOPED_TRACE(c.text);
        setup.Parse(c.text);
        ZCalcExpression *expression = setup.parser.GetStagedExpression();
        ASSERT_NE(expression, nullptr);
        ASSERT_NE(expression->GetRoot(), nullptr);
        // What an expression depends on is known once the container determined it.
        EXPECT_FALSE(expression->OwnsDependencies());
        expression->DetermineDependencies();
        EXPECT_EQ(expression->OwnsDependencies(), c.dependencies);
        struct Kind {
            RT::Enum type;
            qint32 validity;
            bool equation;
        };
        const Kind kinds[] = {
            {RT::None, 1, c.dependencies},        {RT::None, 0, false},
            {RT::SingleValue, 0, c.dependencies}, {RT::AssignedSingleValue, 3, c.dependencies},
            {RT::DataSeries, 0, true},            {RT::ModelRange, 3, true},
            {RT::AssignedDataSeries, 0, true},    {RT::AssignedModelRange, 0, true},
        };
        for (const Kind &k : kinds) {
            SCOPED_TRACE(testing::Message() << "type " << int(k.type) << " validity " << k.validity);
            expression->GetResultInfo().resultType = k.type;
            expression->GetResultInfo().validity = k.validity;
            EXPECT_EQ(expression->IsClassifiedAsAnEquation(), k.equation);
        }
    }
    // Without a tree nothing depends on anything.
    ZCalcExpression empty(ExpressionConfigurationInfo(), nullptr, ExpressionResultInfo());
    EXPECT_FALSE(empty.OwnsDependencies());
}
