/*
 * Checks the verdicts of ZCalcValidator: validity code, result type, flags, the argument at fault
 * and the names and calls it lists. The fixture declares one symbol for each of several data
 * source types, so short texts can refer to them. A text is parsed first, which already validates
 * and annotates its tree, and then the staged tree is validated again by a validator the test
 * owns. Trees the parser does not produce are built by hand and freed by the test.
 */
#include "ParserFixture.h"

#include "base/MessageCapture.h"

#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcValidator.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace ZCalcParserLib;

namespace {

// Marks the rows that assign to no symbol, for which the check of the symbol's type is skipped.
constexpr int NoSymbol = -1;

// refs, calls and undefined are the output arrays of Validate. A test may pass the same ones
// several times, since they are filled anew: undefined holds three names after one call and one
// after the next.
class ZCalcValidatorTest : public ::testing::Test, protected ParserSetup {
protected:
    // These names are defined in each test, so an undefined name in a text is one that is missing
    // from this list. k gets a value because it is a constant with no definition behind it.
    ZCalcValidatorTest() {
        Symbol("A", SymbolType::SymSensorData);
        Symbol("C", SymbolType::SymCalculationData);
        Symbol("T", SymbolType::SymTimeData);
        Symbol("M", SymbolType::SymModelRangeData);
        Symbol("U", SymbolType::SymUserEnteredData);
        Symbol("O", SymbolType::SymOtherData);
        Symbol("k", SymbolType::SymConstant)->value = 3.0;
    }
    // The pointer is returned so that a test can go on to set a value or dependencies.
    symbol *Symbol(const char *name, SymbolType::Enum type) {
        symbol *s = parser.GetContainerManager()->AddSymbol(name, ScopeType::User);
        s->stype = type;
        return s;
    }
    // Parses the text, then validates the staged tree once more with a validator of the test's own.
    ASTNode *Staged(const char *text) {
        // The staged expression is used without a null check, so even a faulty text must be one
        // that the parser stages.
        Parse(text);
        return parser.GetStagedExpression()->GetRoot();
    }
    ZCalcNodeArray refs, calls;
    ZCalcSymbolArray undefined;
};

// Every validity code the validator sets, with what it says about the expression beside it.
TEST_F(ZCalcValidatorTest, CodesAndWhatComesWithThem) {
    // Enum values and flags are written as numbers to keep a row on one line. The number after the
    // semicolon in a range counts steps if it has no sign, so 0 and 2.5 both give 22 there.
    struct Row {
        const char *text;
        int validity;
        // A faulty expression mostly has result type 0, but a faulty range still reports 3, the
        // same as a valid one.
        int resultType;
        int symbolType; // of the assigned symbol
        // Flags are compared as a whole, so an extra bit fails the row just as a missing one does.
        quint64 behaviour;
        quint64 data;
        // Arguments count from 0: in integral(A, 2) the second one is wrong and gives 1. With -1
        // no single argument is to blame, and expectedType stays 0.
        int badArgument;
        int expectedType;
        int offendingFunction; // the character GetResultInfo writes; -1 none
    } rows[] = {
        {"2+3", 0, 1, NoSymbol, 0x0, 0x0, -1, 0, -1},
        {"y = 2*k", 0, 4, 2, 0x1, 0x0, -1, 0, -1},
        {"y = A*2", 0, 5, 7, 0x41, 0x30003, -1, 0, -1},
        {"y = A + C", 0, 5, 9, 0x41, 0x330033, -1, 0, -1},
        {"y = T", 0, 5, 8, 0x1, 0x50005, -1, 0, -1},
        {"y = M - 1", 0, 5, 6, 0x1, 0x90009, -1, 0, -1},
        {"y = U", 0, 5, 10, 0x1, 0x810081, -1, 0, -1},
        {"y = O + O", 0, 5, 11, 0x1, 0x10001, -1, 0, -1},
        {"A", 0, 2, NoSymbol, 0x44, 0x30003, -1, 0, -1},
        {"sin(k)", 0, 1, NoSymbol, 0x8, 0x0, -1, 0, -1},
        {"sin(30°)", 0, 1, NoSymbol, 0x0, 0x0, -1, 0, -1},
        {"arctan(1)", 0, 1, NoSymbol, 0x8, 0x0, -1, 0, -1},
        {"random()", 0, 1, NoSymbol, 0x0, 0x0, -1, 0, -1},
        {"smooth(5, A)", 0, 2, NoSymbol, 0x940, 0x30003, -1, 0, -1},
        {"previous((3), A)", 0, 2, NoSymbol, 0x19540, 0x30003, -1, 0, -1},
        {"derivative(5, A, T)", 0, 2, NoSymbol, 0x31540, 0x170017, -1, 0, -1},
        {"derivative(2, A, T)", 0, 2, NoSymbol, 0x3540, 0x170017, -1, 0, -1},
        {"derivative(6, A, T)", 0, 2, NoSymbol, 0x33540, 0x170017, -1, 0, -1},
        {"{0 .. 10; 5}", 0, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0° .. 90°; +5°}", 0, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"x + 1", 1, 0, NoSymbol, 0x0, 0x0, -1, 0, -1},
        {"sum(x)", 1, 0, NoSymbol, 0x2000300, 0x0, -1, 0, -1},
        {"sin(2,)", 7, 0, NoSymbol, 0x0, 0x0, -1, 0, 11}, // the empty parameter counts
        {"sin(1, 2)", 7, 0, NoSymbol, 0x0, 0x0, -1, 0, 11},
        {"pow(2)", 7, 0, NoSymbol, 0x0, 0x0, -1, 0, 19},
        {"random(1)", 7, 0, NoSymbol, 0x0, 0x0, -1, 0, 53},
        {"pow(,2)", 8, 0, NoSymbol, 0x0, 0x0, 0, 3, 19},
        {"sum(2)", 10, 0, NoSymbol, 0x2000200, 0x0, 0, 2, 39},
        {"limit(A, 1, A)", 11, 0, NoSymbol, 0x0, 0x0, 0, 4, 47},
        {"previous(0, A)", 12, 0, NoSymbol, 0x19400, 0x0, -1, 0, 43},
        {"valueAt(1.5, A)", 12, 0, NoSymbol, 0x40000, 0x0, -1, 0, 57},
        {"avgfilter(1, A)", 13, 0, NoSymbol, 0x41400, 0x0, -1, 0, 50},
        {"smooth(3, A)", 14, 0, NoSymbol, 0x800, 0x0, -1, 0, 49},
        {"smooth(6, A)", 14, 0, NoSymbol, 0x800, 0x0, -1, 0, 49},
        {"smooth(1e300, A)", 14, 0, NoSymbol, 0x800, 0x0, -1, 0, 49},
        {"integral(A, 2)", 15, 0, NoSymbol, 0x3400, 0x10001, 1, 8, 40},
        {"y = y + 1", 20, 0, 1, 0x0, 0x0, -1, 0, -1},
        {"{0 .. 10; 0}", 22, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0 .. 10; 2.5}", 22, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0 .. 10; -1}", 23, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{10 .. 0; +1}", 24, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{5 .. 5; +1}", 25, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{-\u221e .. 5; +1}", 25, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0 .. x; 5}", 26, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0 .. 10; 5°}", 27, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"{0° .. 10; +1}", 28, 3, NoSymbol, 0x2, 0x0, -1, 0, -1},
        {"[nowhere]", 33, 0, NoSymbol, 0x0, 0x0, -1, 0, -1},
        {"outputswitch(1)", 44, 0, NoSymbol, 0x0, 0x0, -1, 0, 60},
        {"outputvoltage(1)", 45, 0, NoSymbol, 0x0, 0x0, -1, 0, 61},
        {"outputstate(1, 2, 3)", 46, 0, NoSymbol, 0x0, 0x0, -1, 0, 62},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ASTNode *root = Staged(row.text);
        ASSERT_NE(root, nullptr);
        ZCalcValidator validator;
        // The return value is the same set of data flags that GetResultInfo reports, and both are
        // checked.
        const quint64 data = validator.Validate(root, &refs, &calls, nullptr, &undefined);
        ExpressionResultInfo info;
        // The text is filled beforehand to show that GetResultInfo leaves it alone unless a
        // function is at fault.
        info.text = QStringLiteral("before");
        validator.GetResultInfo(info);
        EXPECT_EQ(validator.GetValidity(), row.validity);
        EXPECT_EQ(info.validity, row.validity);
        EXPECT_EQ(static_cast<int>(info.resultType), row.resultType);
        EXPECT_EQ(info.behaviourFlags, row.behaviour) << std::hex << info.behaviourFlags;
        EXPECT_EQ(info.dataFlags, row.data) << std::hex << info.dataFlags;
        EXPECT_EQ(data, row.data);
        EXPECT_EQ(validator.GetBadArgumentIndex(), row.badArgument);
        EXPECT_EQ(static_cast<int>(validator.GetExpectedArgumentType()), row.expectedType);
        // The function's number travels as the code of a single character, so sin shows up as
        // character 11.
        if (row.offendingFunction >= 0)
            EXPECT_EQ(info.text, QString(QChar(row.offendingFunction)));
        else
            EXPECT_EQ(info.text, QStringLiteral("before"));
        // The assigned symbol takes its type from what the right-hand side reads: in y = A*2 it
        // becomes sensor data, written here as 7.
        if (row.symbolType != NoSymbol) {
            ASSERT_EQ(root->type, NodeType::Assignment);
            EXPECT_EQ(static_cast<int>(root->left.sym->stype), row.symbolType);
        }
        // The parser staged the same verdict through the expression's own validation.
        EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, row.validity);
    }
}

TEST_F(ZCalcValidatorTest, CountsAndSpansOfSeriesFunctions) {
    ZCalcValidator validator;
    // The staged tree holds transform nodes already: checked as their calls, listed no more.
    ASTNode *root = Staged("derivative(7, A, T) + previous(4, A) + smooth(9, A) + smooth(5, A)");
    validator.Validate(root, &refs, &calls, nullptr, nullptr);
    EXPECT_EQ(validator.GetValidity(), 0);
    // The widest request wins, here the 9 of smooth(9, A).
    EXPECT_EQ(validator.GetDataSpan(), 9u);
    EXPECT_EQ(calls.GetNodeCount(), 0);
    ZCalcNodeArray transforms;
    EXPECT_TRUE(ZCalcNodeHelper::FindDescendantNodes(root, NodeType::TransformCall, NodeType::MissingReference, transforms));
    // One transform node stands for each of the four series functions in the text.
    EXPECT_EQ(transforms.GetNodeCount(), 4);
    // Cleared, they are plain calls again, which the validator lists.
    ZCalcValidator::ClearTransforms(root);
    // The array still holds the four nodes found above, so it is emptied before the next search.
    transforms.ClearNodes();
    EXPECT_FALSE(ZCalcNodeHelper::FindDescendantNodes(root, NodeType::TransformCall, NodeType::MissingReference, transforms));
    validator.Validate(root, &refs, &calls, nullptr, nullptr);
    EXPECT_EQ(validator.GetValidity(), 0);
    EXPECT_EQ(validator.GetPointsBefore(), 4u); // previous(4) beats derivative's 3
    // derivative over 7 points looks 3 to either side, and previous looks only back. smooth(9, A)
    // would give 4 if it counted here, so smoothing shows in the data span and not in these two
    // numbers.
    EXPECT_EQ(validator.GetPointsAfter(), 3u);
    EXPECT_EQ(validator.GetDataSpan(), 9u);
    EXPECT_EQ(calls.GetNodeCount(), 4);
    // derivative reads A and T, and the other three calls read A once each.
    EXPECT_EQ(refs.GetNodeCount(), 5);

    // A literal far outside the integers saturates.
    validator.Validate(Staged("previous(1e300, A)"), &refs, &calls, nullptr, nullptr);
    EXPECT_EQ(validator.GetValidity(), 0);
    // 1e300 does not fit into 64 bits, so the count stops at the largest value. The expression
    // stays valid, unlike smooth(1e300, A), which is refused with 14.
    EXPECT_EQ(validator.GetPointsBefore(), std::numeric_limits<quint64>::max());
}

TEST_F(ZCalcValidatorTest, UndefinedNamesAreCollectedEvenAfterAFault) {
    ZCalcValidator validator;
    validator.Validate(Staged("pow(p, q) + r"), &refs, &calls, nullptr, &undefined);
    EXPECT_EQ(validator.GetValidity(), 1);
    // p and q inside the call and r outside it are all collected, not just the first name met.
    EXPECT_EQ(undefined.GetSymbolCount(), 3);
    // After a fault in the first argument the later ones are still looked at for names.
    validator.Validate(Staged("integral(2, p)"), &refs, &calls, nullptr, &undefined);
    // The wrong first argument decides the code, although p alone would have given 1.
    EXPECT_EQ(validator.GetValidity(), 10);
    EXPECT_EQ(undefined.GetSymbolCount(), 1);
}

TEST_F(ZCalcValidatorTest, CircularReferencesThroughDefinitions) {
    symbol *z = Symbol("z", SymbolType::SymUndefined);
    // w is made to depend on z by hand, without parsing a definition. z = w*2 then reads z through
    // w, while its own text never names z on the right.
    symbol *w = Symbol("w", SymbolType::SymConstant);
    w->dependencies = new symlist{z, nullptr};
    ZCalcValidator validator;
    validator.Validate(Staged("z = w*2"), &refs, &calls, nullptr, &undefined);
    EXPECT_EQ(validator.GetValidity(), 20);
    // The capture starts after validation, so it holds nothing but the messages of ReportErrors.
    MessageCapture capture;
    validator.ReportErrors();
    EXPECT_EQ(capture.Texts(), QStringList{QStringLiteral("Symbol has a circular reference!")});
    // The list was allocated by this test and is freed here. The pointer is cleared as well,
    // because w stays in the container and would otherwise point to freed memory.
    ZCalcNodeHelper::DestroySymbolList(w->dependencies);
    w->dependencies = nullptr;
}

TEST_F(ZCalcValidatorTest, MeasurementsNotAllowed) {
    ZCalcValidator validator;
    validator.mMeasurementsAllowed = false;
    validator.Validate(Staged("A*2"), &refs, &calls, nullptr, &undefined);
    EXPECT_EQ(validator.GetValidity(), 43);
    // The refused reference is not listed either, so refs stays empty.
    EXPECT_EQ(refs.GetNodeCount(), 0);
}

TEST_F(ZCalcValidatorTest, AnnotateOffChangesNoStateAndNoType) {
    // Parsing has already annotated this tree. The type and the state are therefore overwritten
    // with other values, so that any write by the validator becomes visible.
    ASTNode *root = Staged("y = A*2");
    root->left.sym->stype = SymbolType::SymDeclared;
    root->right.node->state = EvaluationState::Evaluated;
    ZCalcValidator validator;
    validator.mAnnotate = false;
    validator.Validate(root, &refs, &calls, nullptr, &undefined);
    // The verdict is reached as usual with annotation off; only the writes to the tree and symbol
    // are left out.
    EXPECT_EQ(validator.GetValidity(), 0);
    EXPECT_EQ(root->left.sym->stype, SymbolType::SymDeclared);
    EXPECT_EQ(root->right.node->state, EvaluationState::Evaluated);
    // The same validator and tree with annotation on give the counterpart: the type becomes sensor
    // data again and the state goes back to NotEvaluated.
    validator.mAnnotate = true;
    validator.Validate(root, &refs, &calls, nullptr, &undefined);
    EXPECT_EQ(root->left.sym->stype, SymbolType::SymSensorData);
    EXPECT_EQ(root->right.node->state, EvaluationState::NotEvaluated);
}

// Trees the parser never builds (stored, or made in code) and malformed number texts.
TEST_F(ZCalcValidatorTest, BuiltTrees) {
    // Operands may be left null, which is how the incomplete trees below are made.
    auto node = [](NodeType::Enum type, ASTNode *a = nullptr, ASTNode *b = nullptr) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(type);
        n->left.node = a;
        n->right.node = b;
        return n;
    };
    auto number = [](const char *text) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
        // The value is the same for all texts, so a differing verdict can only come from the text.
        n->left.number = 1.0;
        n->right.text = ZCalcNodeHelper::DuplicateText(text);
        return n;
    };
    symbol *y = Symbol("y", SymbolType::SymUndefined);
    symbol *f = Symbol("f", SymbolType::SymUserFunction);
    // The dependencies of a user function serve as its parameter list. With u alone, a call with
    // one argument is accepted and one with two gives code 7.
    f->dependencies = new symlist{Symbol("u", SymbolType::SymDeclared), nullptr};
    auto assignment = [y](ASTNode *rhs) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Assignment);
        n->left.sym = y;
        n->right.node = rhs;
        return n;
    };
    auto userCall = [f](ASTNode *arguments) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::UserCall);
        n->left.sym = f;
        n->right.node = arguments;
        return n;
    };
    // This symbol lives on the stack and in no container. It has to outlive the trees that point
    // to it, and destroying a tree must not free it.
    symbol sinSymbol{};
    sinSymbol.stype = SymbolType::SymBuiltInFunction;
    sinSymbol.ftype = FuncType::Sin;
    auto sinCall = [&sinSymbol](ASTNode *arguments) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::BuiltInCall);
        n->left.sym = &sinSymbol;
        n->right.node = arguments;
        return n;
    };
    // A reference keeps its extras on its right side: a unit node first, and below that the data
    // group.
    ASTNode *withUnit = node(NodeType::Reference);
    withUnit->left.sym = parser.GetContainerManager()->FindSymbol("A", ScopeType::User);
    withUnit->right.node = node(NodeType::Unit, nullptr, node(NodeType::DataGroup));
    withUnit->right.node->left.integer = 5;
    // The name serves only the failure trace, since a tree built by hand has no text to show.
    struct Row {
        const char *name;
        ASTNode *tree;
        int validity;
        quint64 behaviour;
    } rows[] = {
        {"no tree", nullptr, 4, 0},
        {"null operand", node(NodeType::Add, number("1"), nullptr), 3, 0},
        {"unparsed text", node(NodeType::Add, number("1"), node(NodeType::ExpressionString)), 3, 0},
        {"assignment inside", node(NodeType::Add, number("1"), assignment(number("2"))), 18, 0},
        {"rejected assignment", node(NodeType::RejectedAssignment), 21, 0},
        {"reference without symbol", node(NodeType::Reference), 33, 0},
        {"call without symbol", node(NodeType::BuiltInCall, nullptr, number("1")), 33, 0},
        {"user call with too many arguments", userCall(node(NodeType::ArgumentList, number("1"), number("2"))), 7, 0},
        {"user call with its arguments", userCall(number("1")), 0, 0},
        {"argument list ending without argument", sinCall(node(NodeType::ArgumentList, number("2"), nullptr)), 3, 0},
        {"unknown node type", node(static_cast<NodeType::Enum>(99)), 0, 0},
        {"two separators", number("1.2.3"), 17, 0},
        {"separator after the exponent", number("1e2.5"), 17, 0},
        {"no digit before the exponent", number(".e5"), 16, 0},
        {"digits and exponent", number("1.5E-3"), 0, 0},
        // A stored number whose text has no digit reads as no number, as typed it would.
        {"a separator alone", number("."), 16, 0},
        {"two Arabic separators", number("\u066b\u066b"), 17, 0},
        {"Arabic-Indic digits", number("\u0663\u066b\u0665"), 0, 0},
        {"Devanagari digits", number("\u0967\u0968"), 0, 0},
        {"reference with unit and run", withUnit, 0, 0x700004},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZCalcValidator validator;
        validator.Validate(row.tree, &refs, &calls, nullptr, &undefined);
        EXPECT_EQ(validator.GetValidity(), row.validity);
        // Most rows expect no flag at all. The reference with a unit and a run is the exception,
        // with 0x700004.
        EXPECT_EQ(validator.GetBehaviourFlags(), row.behaviour) << std::hex << validator.GetBehaviourFlags();
        // Each tree is freed in its own row, and the first row passes null. The checks above are
        // EXPECT and not ASSERT, so a failing row still gets here.
        ZCalcNodeHelper::DestroyCalcNode(row.tree, true);
    }
    // f and its list were joined by hand, so the list is freed here and the pointer cleared before
    // the container goes.
    ZCalcNodeHelper::DestroySymbolList(f->dependencies);
    f->dependencies = nullptr;
}

TEST_F(ZCalcValidatorTest, DeepestTreeValidates) {
    // MaxTreeDepth - 1 pairs of parentheses around one number make a tree of MaxTreeDepth levels,
    // the most that is allowed.
    const std::string text = std::string(MaxTreeDepth - 1, '(') + "2" + std::string(MaxTreeDepth - 1, ')');
    ZCalcValidator validator;
    validator.Validate(Staged(text.c_str()), &refs, &calls, nullptr, &undefined);
    EXPECT_EQ(validator.GetValidity(), 0);
    // Parentheses pass the type of their content through, so the result is still a single value.
    EXPECT_EQ(validator.GetResultType(), ResultType::SingleValue);
}

TEST_F(ZCalcValidatorTest, ErrorReportsGoToTheLog) {
    // A null line means that ReportErrors stays silent. smooth(3, A) is such a case: it is invalid
    // with code 14 but writes no message.
    struct Row {
        const char *text;
        const char *line;
    } rows[] = {
        {"sin(1, 2)", "Wrong number of parameters"},
        {"pow(,2)", "Bad function call for argument 0: expected  both allowed"},
        {"y = y + 1", "Symbol has a circular reference!"},
        {"smooth(3, A)", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ZCalcValidator validator;
        validator.Validate(Staged(row.text), &refs, &calls, nullptr, &undefined);
        // Created only now, the capture misses whatever parsing and validation may have logged.
        MessageCapture capture;
        validator.ReportErrors();
        // The whole list is compared, so a second message would fail the row too.
        EXPECT_EQ(capture.Texts(), row.line != nullptr ? QStringList{QString::fromLatin1(row.line)} : QStringList());
    }
}

TEST(ZCalcValidityPredicates, Codes) {
    for (int code = 0; code < 50; ++code) {
        // Code 1, given for undefined names, still counts as valid, because such an expression is
        // well formed and only lacks a definition.
        EXPECT_EQ(IsValidExpression(code), code <= 1) << code;
        // Both ends belong to the range, so 22 and 29 are model range codes while 21 and 30 are
        // not.
        EXPECT_EQ(IsInvalidModelRange(code), code >= 22 && code <= 29) << code;
    }
}

} // namespace
