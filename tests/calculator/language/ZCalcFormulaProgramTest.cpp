#include "ParserFixture.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcFormulaProgram.h"
#include "calculator/language/ZCalcSymbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace ZCalcParserLib;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Formulas parsed as the curve fit's are: A, B, C the parameters 0, 1, 2, x the variable.
class ZCalcFormulaProgramTest : public ::testing::Test, protected ParserSetup {
protected:
    ASTNode *Formula(const char *text) {
        for (const char *name : {"A", "B", "C", "x"})
            Name(name);
        Parse(text);
        const ZCalcExpression *staged = parser.GetStagedExpression();
        ASTNode *root = staged != nullptr ? staged->GetRoot() : nullptr;
        if (root != nullptr)
            ZCalcEvaluator::Unevaluate(root); // the parser's own evaluation cached some nodes
        int index = 0;
        for (const char *name : {"A", "B", "C"}) {
            double value = 0.0;
            SetLowBits(value, static_cast<quint32>(index++));
            Name(name)->stype = SymbolType::SymIndexedParameter;
            Name(name)->value = value;
        }
        Name("x")->stype = SymbolType::SymVariable;
        return root;
    }
    symbol *Name(const char *name) {
        symbol *s = parser.GetContainerManager()->FindSymbol(name, ScopeType::User);
        return s != nullptr ? s : parser.GetContainerManager()->AddSymbol(name, ScopeType::User);
    }
    // The tree walk's answer as the curve fit takes it: false for no usable number.
    static bool Walk(ASTNode *root, double x, const ZData::CurveFit::ParamList &parameters, double &y) {
        ZCalcEvaluator evaluator;
        const ZCalcResultData r = evaluator.Evaluate(root, ZDataValue(x), parameters);
        const unsigned kind = r.result.GetFlags() & 0xFF;
        if (r.status != 0 || std::isnan(r.result.GetNumber()) || kind != ZData::DataValueKind::Number)
            return false;
        y = r.result.GetNumber();
        return true;
    }
    // Runs the program, then the walk, on the same tree: where the program answers, the walk gives
    // the same bits and stores the same bits into the assigned name.
    void Compare(ASTNode *root, const ZCalcFormulaProgram &program, double x, const ZData::CurveFit::ParamList &parameters,
                 int &answered) {
        symbol *target = root->left.sym;
        Name("x")->value = x;
        target->value = -7.0;
        double fast = 0.0;
        const bool ran = program.Run(parameters, fast);
        const double stored = target->value;
        if (!ran) {
            EXPECT_TRUE(SameBits(stored, -7.0)) << "a refusal changed the name";
        }
        Name("x")->value = x;
        double walked = 0.0;
        const bool ok = Walk(root, x, parameters, walked);
        if (ran) {
            ++answered;
            ASSERT_TRUE(ok) << "the walk has no number for " << fast;
            EXPECT_TRUE(SameBits(fast, walked)) << fast << " " << walked;
            EXPECT_TRUE(SameBits(stored, target->value)) << stored << " " << target->value;
        }
    }
};

// Random points and parameters, some huge so that results overflow or come out NaN: wherever the
// program answers, its answer is the walk's, bit for bit; NaN results are left to the walk.
TEST_F(ZCalcFormulaProgramTest, AnswersAreTheWalksBitForBit) {
    const char *formulas[] = {
        "y = A*exp(-B*x) + C",       "y = A*(1 - exp(-B*x))",    "y = (A + x)/(B - x) - (-C)",
        "y = A - 3.5/x*(C)",        "y = exp(exp(A*x)) - B",    "y = 2.5e-3*x*x*A + B*x + C",
    };
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> normal(-3.0, 3.0);
    std::uniform_int_distribution<int> wild(0, 9);
    for (const char *text : formulas) {
        SCOPED_TRACE(text);
        ASTNode *root = Formula(text);
        ASSERT_NE(root, nullptr);
        ZCalcFormulaProgram program;
        ASSERT_TRUE(program.Compile(root));
        int answered = 0;
        for (int i = 0; i < 400; ++i) {
            ZData::CurveFit::ParamList parameters(3);
            for (auto &p : parameters)
                p.value = wild(random) == 0 ? normal(random) * 1e300 : normal(random);
            const double x = wild(random) == 0 ? 0.0 : normal(random) * (wild(random) == 1 ? 1e3 : 1.0);
            Compare(root, program, x, parameters, answered);
        }
        EXPECT_GT(answered, 300);
        // A NaN parameter gives the walk's empty value: the program leaves it to the walk.
        double y = 0.0;
        ZData::CurveFit::ParamList parameters(3);
        parameters[0].value = NaN;
        EXPECT_FALSE(program.Run(parameters, y));
    }
}

// Trees the program does not take, and trees it takes but hands to the walk as they stand.
TEST_F(ZCalcFormulaProgramTest, LeavesTheRestToTheWalk) {
    ZCalcFormulaProgram program;
    for (const char *text : {"y = A*x^2 + B", "y = sin(A*x)", "y = abs(A)", "A*x + B", "y = 30°*A"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(program.Compile(Formula(text)));
        EXPECT_TRUE(program.IsEmpty());
    }
    EXPECT_FALSE(program.Compile(nullptr));

    ZData::CurveFit::ParamList parameters(3);
    parameters[0].value = 2.0;
    parameters[1].value = 3.0;
    double y = 0.0;
    ASTNode *root = Formula("y = A*x + B");
    ASSERT_TRUE(program.Compile(root));
    Name("x")->value = 5.0;
    ASSERT_TRUE(program.Run(parameters, y));
    EXPECT_EQ(y, 13.0);
    EXPECT_EQ(root->left.sym->value, 13.0);
    // A parameter past the list reads 0, as in the walk.
    EXPECT_TRUE(program.Run(ZData::CurveFit::ParamList(1), y));
    EXPECT_EQ(y, 0.0);
    // A name of another kind (a constant, the walk caches it).
    Name("B")->stype = SymbolType::SymConstant;
    EXPECT_FALSE(program.Run(parameters, y));
    Name("B")->stype = SymbolType::SymIndexedParameter;
    // A cached name, and a cached root.
    ASTNode *product = root->right.node->left.node;
    ASSERT_EQ(product->type, NodeType::Multiply);
    product->left.node->state = EvaluationState::Evaluated;
    EXPECT_FALSE(program.Run(parameters, y));
    product->left.node->state = EvaluationState::NotEvaluated;
    root->state = EvaluationState::Evaluated;
    EXPECT_FALSE(program.Run(parameters, y));
    root->state = EvaluationState::NotEvaluated;
    EXPECT_TRUE(program.Run(parameters, y));
    program.Clear();
    EXPECT_FALSE(program.Run(parameters, y));

    // Deeper than the program goes: the walk's own depth handling stays in charge.
    std::string deep = "y = ";
    for (int i = 0; i < 100; ++i)
        deep += "(";
    deep += "A";
    for (int i = 0; i < 100; ++i)
        deep += "+x)";
    EXPECT_FALSE(program.Compile(Formula(deep.c_str())));
}

} // namespace
