/*
 * Pins down the evaluator case by case: kind, number, status, cached state and log lines, for
 * parsed texts and for trees built by hand. For data, a test calls Series before ParseTree, so
 * that the name resolves to a data symbol, and BindInputs after it, to tie the references to
 * bundle columns. Trees from ParseTree stay with the parser's staged expression, while hand-built
 * ones are destroyed by the test. Nodes carry state from one evaluation to the next, so tests that
 * alter a tree reset a node's state or call Unevaluate before they expect a new result.
 */
#include "ColumnBundle.h"
#include "ParserFixture.h"

#include "base/MessageCapture.h"

#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace ZCalcParserLib;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned Empty = ZData::DataValueKind::Empty;
constexpr unsigned Num = ZData::DataValueKind::Number;
constexpr unsigned Imag = ZData::DataValueKind::Imaginary;

// Parses a text in a parser of its own and evaluates its staged tree with a fresh evaluator.
class ZCalcEvaluatorTest : public ::testing::Test, protected ParserSetup {
protected:
    // The root returned still belongs to the staged expression, so callers use it before they
    // parse again and do not destroy it.
    ASTNode *ParseTree(const char *text, bool degrees = false) {
        parser.SetUsesDegrees(degrees);
        Parse(text);
        ASTNode *root = parser.GetStagedExpression()->GetRoot();
        ZCalcEvaluator::Unevaluate(root); // the parser's own evaluation cached some nodes
        return root;
    }
    ZCalcResultData Eval(const char *text, bool degrees = false) {
        // The evaluator has to get the same angle mode as the parser; the rows for 180° show that
        // the value of a degree literal depends on it.
        ZCalcEvaluator evaluator(degrees);
        return evaluator.Evaluate(ParseTree(text, degrees), false);
    }
    symbol *Series(const char *name, SymbolType::Enum type = SymbolType::SymSensorData) {
        symbol *s = parser.GetContainerManager()->AddSymbol(name, ScopeType::User);
        s->stype = type;
        // With NaN as its own value, a symbol that is read in place of its column spoils the
        // result visibly.
        s->value = NaN;
        return s;
    }
    // Data inputs numbered by first appearance, input k + 1 of the bundle for reference k.
    void BindInputs(QList<ZExpressionDataDependencyInfo> &inputs) {
        // Needs a staged expression and an empty list, because k is counted from the symbols seen
        // here and then used as a position in inputs. References listed as A, B, A get k = 0, 1, 0
        // and leave two records, with input indexes 1 and 2; input 0 is left for the independent
        // value.
        const ZCalcNodeArray &refs = parser.GetStagedExpression()->GetReferenceNodes();
        QList<const symbol *> order;
        for (int i = 0; i < refs.GetNodeCount(); ++i) {
            ASTNode *ref = refs[i];
            int k = order.indexOf(ref->left.sym);
            if (k < 0) {
                k = order.size();
                order << ref->left.sym;
                ZExpressionDataDependencyInfo info;
                info.inputIndex = k + 1;
                inputs << info;
            }
            // Switches the node from its symbol's value to the bundle. Repeated references to one
            // symbol share a record, so each node stores the record's position, not its own.
            ref->state = EvaluationState::MeasurementData;
            SetLowBits(ref->value, static_cast<quint32>(k));
        }
    }
};

// Two NaNs count as the same. The tolerance is relative to the second argument, the expected
// value: for 1000 it is 1e-9, and for an expected 0 only an exact 0 passes.
bool SameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) <= 1e-12 * std::fabs(b);
}

TEST_F(ZCalcEvaluatorTest, ValuesKindsAndStatusOfTypedTexts) {
    const double pi = 3.141592653589793;
    // An imaginary value is stored as its coefficient, so sqrt(-4) is 2 with kind Imag.
    // Multiplying two of them gives the plain number -(2*2) = -4, and dividing sqrt(-4) by
    // sqrt(-1) gives 2/1 = 2. Adding a plain number to one, or negating it, gives an empty value.
    struct Row {
        const char *text;
        bool degrees;
        unsigned kind;
        double value;
        int status;
    } rows[] = {
        {"1/0", false, Num, Inf, 0},
        {"-1/0", false, Num, -Inf, 0},
        {"0/0", false, Num, NaN, 0},
        {"sqrt(-4)", false, Imag, 2.0, 0},
        {"sqrt(-4)*sqrt(-4)", false, Num, -4.0, 0},
        {"sqrt(-4)/sqrt(-1)", false, Num, 2.0, 0},
        {"sqrt(-4)+1", false, Empty, 0.0, 1},
        {"-sqrt(-4)", false, Empty, 0.0, 1},
        {"sin(sqrt(-1))", false, Empty, 0.0, 1},
        {"ln(-1)", false, Empty, 0.0, 1},
        {"ln(0)", false, Num, -Inf, 0},
        {"log(-1)", false, Num, NaN, 0},
        {"log(1000)", false, Num, 3.0, 0},
        {"sin(90)", true, Num, 1.0, 0},
        {"arcsin(1)", true, Num, 90.0, 0},
        {"arcsin(2)", true, Num, NaN, 0},
        {"180°", false, Num, pi, 0},
        {"180°", true, Num, 180.0, 0},
        {"cos(180°)", false, Num, -1.0, 0},
        {"factorial(4.4)", false, Num, 24.0, 0},
        {"factorial(4.5)", false, Num, 120.0, 0},
        {"factorial(-3)", false, Num, 1.0, 0},
        {"factorial(170)", false, Num, 7.257415615307994e306, 0},
        {"factorial(171)", false, Num, Inf, 0},
        // Far outside the integers: no conversion, the limits the product reaches.
        {"factorial(1e300)", false, Num, Inf, 0},
        {"factorial(-1e300)", false, Num, 1.0, 0},
        {"factorial(1/0)", false, Num, Inf, 0},
        {"factorial(-1/0)", false, Num, 1.0, 0},
        {"factorial(0/0)", false, Num, NaN, 0},
        {"factorial(sqrt(-9))", false, Imag, 3.0, 0},
        {"mod(-7, 3)", false, Num, -1.0, 0},
        {"mod(7, 0)", false, Num, NaN, 0},
        {"pow(2, 10)", false, Num, 1024.0, 0},
        {"2^0.5", false, Num, std::sqrt(2.0), 0},
        {"(-8)^(1/3)", false, Num, NaN, 0},
        {"exp(1000)", false, Num, Inf, 0},
        {"exp(0/0)", false, Empty, 0.0, 1},
        {"exp(sqrt(-1))", false, Empty, 0.0, 1},
        {"-exp(0)", false, Num, -1.0, 0},
        {"-(0/0)", false, Num, NaN, 0},
        {"-(-1/0)", false, Num, Inf, 0},
        {"-(ln(-1))", false, Empty, 0.0, 1},
        {"abs(-2.5)", false, Num, 2.5, 0},
        // Comparisons: 1e-9 apart is equal; an empty operand gives no truth value at all.
        {"1 < 2", false, Num, 1.0, 0},
        {"1 == (1+1e-10)", false, Num, 1.0, 0},
        {"1 < (1+1e-10)", false, Num, 0.0, 0},
        {"1 < (1+1e-8)", false, Num, 1.0, 0},
        {"2 >= 2", false, Num, 1.0, 0},
        {"3 <> 3", false, Num, 0.0, 0},
        {"ln(-1) < 2", false, Empty, 0.0, 1},
        {"0/0 == 0/0", false, Empty, 0.0, 1},
        {"not(0)", false, Num, 1.0, 0},
        {"and(1, 0)", false, Num, 0.0, 0},
        {"or(1, 0)", false, Num, 1.0, 0},
        {"xor(1, 1)", false, Num, 0.0, 0},
        {"nand(1, 1)", false, Num, 0.0, 0},
        {"nor(0, 0)", false, Num, 1.0, 0},
        // Series functions reached as plain calls have no value.
        {"min(2)", false, Empty, 0.0, 1},
        {"max(2)", false, Empty, 0.0, 1},
        {"avg(2)", false, Empty, 0.0, 1},
        {"stddev(2)", false, Empty, 0.0, 1},
        {"count(2)", false, Empty, 0.0, 1},
        {"sum(2)", false, Empty, 0.0, 1},
        {"outputswitch(3)", false, Num, 1.0, 0},
        {"outputvoltage(2.5)", false, Num, 2.5, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const ZCalcResultData r = Eval(row.text, row.degrees);
        EXPECT_EQ(r.result.GetKind(), row.kind);
        // An empty value has no number worth comparing, so the value column is ignored for those
        // rows.
        if (row.kind != Empty) {
            EXPECT_TRUE(SameNumber(r.result.GetNumber(), row.value)) << r.result.GetNumber();
        }
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.result.GetAttributes(), 0u);
    }
}

TEST_F(ZCalcEvaluatorTest, TenToThePowerIsAPower) {
    // The row of the function table named "10^" is only reached by trees built in code.
    ASTNode *call = ZCalcNodeHelper::NewCalcNode(NodeType::BuiltInCall);
    // The call node merely points at this local symbol, which therefore has to outlive the
    // evaluation. Destroying the call at the end frees the two nodes made here.
    symbol function{};
    function.stype = SymbolType::SymBuiltInFunction;
    function.ftype = FuncType::TenPower;
    call->left.sym = &function;
    call->right.node = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    call->right.node->left.number = 3.0;
    ZCalcEvaluator evaluator;
    EXPECT_EQ(evaluator.Evaluate(call, false).result.GetNumber(), 1000.0);
    ZCalcNodeHelper::DestroyCalcNode(call, true);
}

TEST_F(ZCalcEvaluatorTest, BranchesTakeTheirConditionAsANumber) {
    ASTNode *condition = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    ASTNode *then = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    ASTNode *otherwise = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    then->left.number = 7.0;
    otherwise->left.number = 9.0;
    // The two branches hang under a node of their own: the if node holds the condition on its left
    // and this pair on its right, with the then branch left and the else branch right.
    ASTNode *branches = ZCalcNodeHelper::NewCalcNode(NodeType::ThenElse);
    branches->left.node = then;
    branches->right.node = otherwise;
    ASTNode *ifElse = ZCalcNodeHelper::NewCalcNode(NodeType::IfThenElse);
    ifElse->left.node = condition;
    ifElse->right.node = branches;
    ZCalcEvaluator evaluator;
    // Only a condition equal to 0 selects the else branch. NaN is not equal to 0, so it selects
    // the then branch and gives 7.
    for (auto [c, expected] : {std::pair{2.0, 7.0}, {0.0, 9.0}, {NaN, 7.0}}) {
        condition->left.number = c;
        // Without this the condition would answer with its cached value. Nothing else is reset, so
        // the loop relies on the if node working out its own value afresh on each evaluation.
        condition->state = EvaluationState::NotEvaluated;
        EXPECT_EQ(evaluator.Evaluate(ifElse, false).result.GetNumber(), expected) << c;
    }
    // Without else a false condition is the value.
    ifElse->right.node = nullptr;
    ASTNode *ifThen = ZCalcNodeHelper::NewCalcNode(NodeType::IfThen);
    ifThen->left.node = ifElse->left.node;
    ifThen->right.node = then;
    // The condition has moved to the new node; clearing the old pointer leaves it with a single
    // owner, so it is destroyed once.
    ifElse->left.node = nullptr;
    condition->left.number = 0.0;
    condition->state = EvaluationState::NotEvaluated;
    EXPECT_EQ(evaluator.Evaluate(ifThen, false).result.GetNumber(), 0.0);
    // Frees the condition and the then branch along with the node itself. The branch pair still
    // points at that then branch, so its pointers have to be cleared before it is destroyed as
    // well.
    ZCalcNodeHelper::DestroyCalcNode(ifThen, true);
    ZCalcNodeHelper::DestroyCalcNode(ifElse, true);
    ZCalcNodeHelper::DestroyCalcNode(branches->right.node, true);
    branches->left.node = branches->right.node = nullptr;
    ZCalcNodeHelper::DestroyCalcNode(branches, true);
}

TEST_F(ZCalcEvaluatorTest, ConstantSubtreesAreCachedOnceAndDataIsReadEveryRow) {
    Series("A");
    // Products nest to the right, so the constant part is the one in parentheses.
    ASTNode *root = ParseTree("(2*3*4)*A");
    ASSERT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::Valid);
    QList<ZExpressionDataDependencyInfo> inputs;
    BindInputs(inputs);
    std::vector<double> x{0, 1, 2}, a{1.5, -2, 10};
    ColumnBundle bundle;
    bundle.AddColumn(&x);
    bundle.AddColumn(&a);
    ZCalcEvaluator evaluator;
    // The results are 36, -48 and 240. A product that was cached at row 0 would give 36 for all
    // three rows.
    for (unsigned row = 0; row < 3; ++row) {
        const ZCalcResultData r = evaluator.Evaluate(root, ZData::NullSetID, row, 0, &inputs, &bundle);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.independent.GetNumber(), x[row]);
        EXPECT_EQ(r.result.GetNumber(), 24 * a[row]);
    }
    // (2*3*4) keeps its value; the product with the data does not.
    EXPECT_EQ(root->left.node->state, EvaluationState::Evaluated);
    EXPECT_EQ(root->left.node->value, 24.0);
    EXPECT_NE(root->state, EvaluationState::Evaluated);

    // The cache is what a second evaluation reads: a changed number inside is not seen until
    // the tree is unevaluated.
    ASTNode *two = root->left.node->left.node->left.node;
    ASSERT_EQ(two->type, NodeType::Number);
    two->left.number = 5.0;
    // Resetting the number alone is not enough, because the nodes above it still hold 24 and
    // answer before the number is reached. The result stays 36 until Unevaluate clears the tree,
    // and then becomes 5*3*4*1.5 = 90.
    two->state = EvaluationState::NotEvaluated;
    EXPECT_EQ(evaluator.Evaluate(root, ZData::NullSetID, 0, 0, &inputs, &bundle).result.GetNumber(), 24 * 1.5);
    ZCalcEvaluator::Unevaluate(root);
    EXPECT_EQ(evaluator.Evaluate(root, ZData::NullSetID, 0, 0, &inputs, &bundle).result.GetNumber(), 60 * 1.5);
}

TEST_F(ZCalcEvaluatorTest, RandomReseedsAtRowZeroAndIsNeverCached) {
    ASTNode *root = ParseTree("random()");
    ZCalcEvaluator evaluator;
    // The seed stays with the evaluator, so the second loop repeats the sequence merely by
    // starting at row 0 again.
    evaluator.SetRandomSeed(42u);
    std::vector<double> first, again;
    for (unsigned row = 0; row < 5; ++row)
        first.push_back(evaluator.Evaluate(root, ZData::NullSetID, row, ZCalcEvaluator::NoInput, nullptr, nullptr).result.GetNumber());
    for (unsigned row = 0; row < 5; ++row)
        again.push_back(evaluator.Evaluate(root, ZData::NullSetID, row, ZCalcEvaluator::NoInput, nullptr, nullptr).result.GetNumber());
    EXPECT_EQ(first, again);
    for (double v : first)
        EXPECT_TRUE(v >= 0.0 && v <= 1.0);
    // Compares two rows after the reseeding one; a cached value would make them equal.
    EXPECT_NE(first[1], first[2]);
    EXPECT_NE(root->state, EvaluationState::Evaluated);
}

TEST_F(ZCalcEvaluatorTest, BundleFormIndependentValueAndUnreadableData) {
    Series("A");
    ASTNode *root = ParseTree("2*A");
    QList<ZExpressionDataDependencyInfo> inputs;
    BindInputs(inputs);
    std::vector<double> x{10, 20, 30}, a{1, 2, 3};
    ColumnBundle bundle;
    bundle.AddColumn(&x);
    bundle.AddColumn(&a);
    // Empties row 1 of input 1, so A has no value there although the vector still holds 2.
    bundle.SetEmpty(1, 1);
    ZCalcEvaluator evaluator;

    // With NoInput no column supplies the independent value, and row 2 gets 2 + 1 = 3. The result
    // still comes from the data: 2*3 = 6.
    ZCalcResultData r = evaluator.Evaluate(root, ZData::NullSetID, 2, ZCalcEvaluator::NoInput, &inputs, &bundle);
    EXPECT_EQ(r.independent.GetNumber(), 3.0); // row + 1
    EXPECT_EQ(r.result.GetNumber(), 6.0);
    r = evaluator.Evaluate(root, ZData::NullSetID, 1, 0, &inputs, &bundle);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.result.IsEmpty()); // an empty cell is an empty value

    // No independent value in the row: status 5 and nothing evaluated.
    for (unsigned input : {7u, 0u}) {
        const unsigned row = input == 0 ? 3u : 0u; // row 3 lies at the aligned size
        r = evaluator.Evaluate(root, ZData::NullSetID, row, input, &inputs, &bundle);
        EXPECT_EQ(r.status, 5) << input;
        EXPECT_EQ(r.result.GetNumber(), 0.0);
        EXPECT_EQ(r.result.GetKind(), Num);
    }
    // The independent value is present in row 0, yet without the list of inputs the evaluation
    // still ends with status 5.
    r = evaluator.Evaluate(root, ZData::NullSetID, 0, 0, nullptr, &bundle);
    EXPECT_EQ(r.status, 5);

    // Data that cannot be read: the fallback when the record has one, else the symbol's value.
    ZCalcEvaluationData data;
    data.inputs = &inputs;
    // The list holds one record, so index 0 is valid and fails only for lack of a bundle, while
    // index 1 is rejected as out of range.
    EXPECT_EQ(data.GetDataAtMeasurementIndex(0, 0, r.result), ZData::DataError::NoDataConnection);
    EXPECT_EQ(data.GetDataAtMeasurementIndex(1, 0, r.result), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(data.MapMeasurementIndexToInputIndex(0), 1u);
    // An index past the end of the list maps to the largest 32-bit value, which serves as the mark
    // for no input.
    EXPECT_EQ(data.MapMeasurementIndexToInputIndex(5), 0xFFFFFFFFu);
    EXPECT_EQ(data.GetDataSize(), 0u);
    data.bundle = &bundle;
    EXPECT_EQ(data.GetDataSize(), 3u);
    ZDataValue fallback(-1.0);
    data.fallback = &fallback;
    bundle.SetFailing(1);
    // Input 1 now fails, so A reads the fallback of -1 and the result is 2 * -1 = -2. Once the
    // fallback is taken away, the symbol's own value of 4 gives 8.
    EXPECT_EQ(evaluator.ResumeEvaluation(root, data).GetNumber(), -2.0);
    data.fallback = nullptr;
    parser.GetContainerManager()->FindSymbol("A", ScopeType::User)->value = 4.0;
    EXPECT_EQ(evaluator.ResumeEvaluation(root, data).GetNumber(), 8.0);
}

TEST_F(ZCalcEvaluatorTest, ParametersVariablesAndUserFunctions) {
    // f(u, v) = u*10 + v, and p1 a fit parameter, built as the curve fit builds them.
    symbol *u = ZCalcSymbolContainer::CreateSymbol("u");
    symbol *v = ZCalcSymbolContainer::CreateSymbol("v");
    symbol *p = ZCalcSymbolContainer::CreateSymbol("p1");
    p->stype = SymbolType::SymIndexedParameter;
    p->value = 0.0;
    // For a fit parameter the value field holds a position in the parameter vector, here 1,
    // written over a zeroed double so that no other bits are set.
    SetLowBits(p->value, 1);
    // Binding an argument replaces the value and type of u during a call. These settings give the
    // test something recognisable to find restored afterwards.
    u->value = 77.0;
    u->stype = SymbolType::SymConstant;
    symbol *f = ZCalcSymbolContainer::CreateSymbol("f");
    f->stype = SymbolType::SymUserFunction;
    // The order of this list decides which argument goes to which parameter: the first to u, the
    // second to v.
    f->dependencies = new symlist{u, new symlist{v, nullptr}};
    auto number = [](double value) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
        n->left.number = value;
        return n;
    };
    auto reference = [](symbol *s) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Reference);
        n->left.sym = s;
        return n;
    };
    auto binary = [](NodeType::Enum type, ASTNode *a, ASTNode *b) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(type);
        n->left.node = a;
        n->right.node = b;
        return n;
    };
    f->definition = binary(NodeType::Add, binary(NodeType::Multiply, reference(u), number(10)), reference(v));
    ASTNode *call = ZCalcNodeHelper::NewCalcNode(NodeType::UserCall);
    call->left.sym = f;
    // The last argument sits directly in the right child, without a closing list node. The call is
    // 3*10 + 4 = 34, and p1 adds 0.5.
    call->right.node = binary(NodeType::ArgumentList, number(3), number(4));
    ASTNode *root = binary(NodeType::Add, call, reference(p));

    ZCalcEvaluator evaluator;
    QVector<ZData::CurveFit::Params> parameters(2);
    parameters[1].value = 0.5;
    ZCalcResultData r = evaluator.Evaluate(root, ZDataValue(1.0), parameters);
    EXPECT_EQ(r.result.GetNumber(), 34.5);
    // The parameters got their own value and type back.
    EXPECT_EQ(u->value, 77.0);
    EXPECT_EQ(u->stype, SymbolType::SymConstant);
    EXPECT_EQ(v->stype, SymbolType::SymUndefined);
    EXPECT_EQ(call->state, EvaluationState::Evaluated); // constant arguments

    // A parameter without its vector, or past its end, reads nothing.
    ZCalcEvaluator::Unevaluate(root);
    EXPECT_EQ(evaluator.Evaluate(root, ZDataValue(1.0)).result.GetNumber(), 34.0);
    // The vector has two entries, so position 2 is just past its end. The parameter then adds 0
    // and the sum is the call's 34.
    SetLowBits(p->value, 2);
    EXPECT_EQ(evaluator.Evaluate(root, ZDataValue(1.0), parameters).result.GetNumber(), 34.0);

    // Too many arguments: only as many as there are parameters are bound.
    ZCalcNodeHelper::DestroyCalcNode(call->right.node, true);
    // The second argument is now the left child of a nested list, so v gets 2 from there. The call
    // gives 1*10 + 2 = 12, and the 3 is never bound.
    call->right.node = binary(NodeType::ArgumentList, number(1), binary(NodeType::ArgumentList, number(2), number(3)));
    ZCalcEvaluator::Unevaluate(root);
    EXPECT_EQ(evaluator.Evaluate(root, ZDataValue(1.0)).result.GetNumber(), 12.0);

    ZCalcNodeHelper::DestroyCalcNode(root, true);
    // The definition and the parameter list belong to f and not to the tree of the call, so they
    // are freed separately. Clearing both pointers leaves f with nothing dangling when it is
    // passed to DestroySymbol.
    ZCalcNodeHelper::DestroyCalcNode(f->definition, true);
    f->definition = nullptr;
    ZCalcNodeHelper::DestroySymbolList(f->dependencies);
    f->dependencies = nullptr;
    for (symbol *s : {u, v, p, f})
        ZCalcSymbolContainer::DestroySymbol(s);
}

// Damaged trees, unreadable data and missing arguments: a value, a status or 0, a log line where
// the evaluator reports one, and nothing read outside.
TEST_F(ZCalcEvaluatorTest, BadInput) {
    auto node = [](NodeType::Enum type, ASTNode *a = nullptr, ASTNode *b = nullptr) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(type);
        n->left.node = a;
        n->right.node = b;
        return n;
    };
    auto number = [](double value) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
        n->left.number = value;
        return n;
    };
    // Both calls to this function share the symbol by pointer, so it has to live until the last
    // row has been evaluated.
    symbol powSymbol{};
    powSymbol.stype = SymbolType::SymBuiltInFunction;
    powSymbol.ftype = FuncType::Pow;
    auto call = [](symbol *s, ASTNode *arguments) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::BuiltInCall);
        n->left.sym = s;
        n->right.node = arguments;
        return n;
    };
    // In arithmetic a null or unknown operand counts as the number 0, so 1 plus a unit node is 1
    // and 2 times null is 0. As an operand of a comparison or an argument of pow, a null gives an
    // empty result. A null log means that the row must not log anything.
    struct Row {
        const char *name;
        ASTNode *tree;
        unsigned kind;
        double value;
        const char *log;
    } rows[] = {
        {"unknown node type", node(static_cast<NodeType::Enum>(99)), Num, 0.0, "internal error: bad node 99"},
        {"unit node as operand", node(NodeType::Add, number(1), node(NodeType::Unit)), Num, 1.0, "internal error: bad node 4"},
        {"null child", node(NodeType::Multiply, number(2), nullptr), Num, 0.0, "internal error: null RecEvaluate"},
        {"null comparison operand", node(NodeType::Less, nullptr, number(1)), Empty, 0.0, "internal error: null RecEvaluate"},
        {"call without symbol", call(nullptr, number(1)), Num, 0.0, nullptr},
        {"assignment without symbol", node(NodeType::Assignment, nullptr, number(1)), Num, 0.0, nullptr},
        {"reference without symbol", node(NodeType::Reference), Num, 0.0, nullptr},
        {"argument list ending without argument", call(&powSymbol, node(NodeType::ArgumentList, number(2), nullptr)),
         Empty, 0.0, "internal error: null RecEvaluate"},
        {"call without arguments", call(&powSymbol, nullptr), Empty, 0.0, "internal error: null RecEvaluate"},
    };
    // One evaluator runs through all the rows, so an error in one tree must not affect the result
    // of the next.
    ZCalcEvaluator evaluator;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the messages of earlier rows out of the check.
        MessageCapture capture;
        const ZCalcResultData r = evaluator.Evaluate(row.tree, false);
        EXPECT_EQ(r.result.GetKind(), row.kind);
        // The number is compared for empty results too, so an empty value has to read as 0 here.
        EXPECT_EQ(r.result.GetNumber(), row.value);
        if (row.log != nullptr)
            EXPECT_TRUE(capture.Texts().contains(QString::fromLatin1(row.log))) << capture.Texts().join('|').toStdString();
        else
            EXPECT_TRUE(capture.Texts().isEmpty());
        ZCalcNodeHelper::DestroyCalcNode(row.tree, true);
    }
}

TEST_F(ZCalcEvaluatorTest, DeepTreesStayWithinTheDepthLimit) {
    // The deepest tree the parser accepts evaluates in full; a deeper one built in code stops.
    std::string text = std::string(MaxTreeDepth - 1, '(') + "2" + std::string(MaxTreeDepth - 1, ')');
    ZCalcResultData r = Eval(text.c_str());
    EXPECT_EQ(r.result.GetNumber(), 2.0);

    ASTNode *root = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    root->left.number = 3.0;
    // Builds the chain from the bottom up, with each new minus taking the tree so far as its
    // child. Evaluated in full it would give 3 or -3, so the 0 expected below can only come from
    // stopping early.
    for (int i = 0; i < 3 * MaxTreeDepth; ++i) {
        ASTNode *minus = ZCalcNodeHelper::NewCalcNode(NodeType::UnaryMinus);
        minus->left.node = root;
        root = minus;
    }
    MessageCapture capture;
    ZCalcEvaluator evaluator;
    r = evaluator.Evaluate(root, false);
    EXPECT_EQ(r.result.GetNumber(), 0.0);
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("internal error: tree deeper than 1000")));
    // Frees the chain one node at a time. Each child is detached first and the destroy call is
    // told not to descend, so the depth of the tree does not turn into depth of recursion.
    while (root != nullptr) {
        // The type is checked first because the last node is a number: its left side holds 3.0,
        // which must not be followed as a pointer.
        ASTNode *next = root->type == NodeType::UnaryMinus ? root->left.node : nullptr;
        root->left.node = nullptr;
        ZCalcNodeHelper::DestroyCalcNode(root, false);
        root = next;
    }
}

} // namespace
