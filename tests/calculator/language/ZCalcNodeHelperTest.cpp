/*
 * Builds small expression trees and symbols by hand, without running the parser, and checks how
 * the node helpers classify, copy, search, evaluate and free them. Builders such as Node, Num, Ref
 * and Args link the nodes, and a Tree then owns the root and everything below it, so a node placed
 * in a tree must not be destroyed separately. Symbols are the exception: trees and dependency
 * lists only point to them, and they live on the stack, in a vector or in a symbol container. Most
 * expectations compare pointers as well as values, because the main question is what is shared and
 * what is copied.
 */
#include "calculator/language/ZCalcNodeHelper.h"

#include "CalcTrees.h"

#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcSymbolArray.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace ZCalcParserLib;
using namespace CalcTrees;

namespace {

// Types for which each predicate holds; every other value of 0-39 must answer false.
TEST(CalcNodePredicates, ClassifyEveryType) {
    struct Row {
        const char *name;
        std::function<bool(NodeType::Enum)> predicate;
        QSet<int> types;
    };
    // Types 10, 11, 12 and 28 appear here but not in usesRight: they are the unary operations,
    // whose single operand hangs on the left. Types 4, 21 to 24, 27 and 30 are the reverse and use
    // the right child alone.
    QSet<int> usesLeft{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26, 28, 31, 32, 33, 34, 35};
    // Type 3, a reference, is in neither set, because its type alone does not tell whether the
    // right side holds a node. The overload taking a node decides that, as the next test shows.
    QSet<int> usesRight{4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35};
    // The two lambdas pick the overload that takes a type. UsesLeftNode and UsesRightNode also
    // accept a node pointer, so the bare names would be ambiguous when converted to std::function.
    const Row rows[] = {
        {"IsConstant", IsConstant, {1, 2, 36}},
        {"IsRealConstant", IsRealConstant, {1, 2}},
        {"IsReference", IsReference, {3}},
        {"IsConstantOrRef", IsConstantOrRef, {1, 2, 3, 36}},
        {"IsSimpleOperation", IsSimpleOperation, {5, 6, 7, 8, 9}},
        {"IsUnaryOperation", IsUnaryOperation, {10, 11, 12, 28}},
        {"IsBinaryOperation", IsBinaryOperation, {5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"IsFactorOperation", IsFactorOperation, {7, 8, 9, 13, 14}},
        {"UsesLeftNode", [](NodeType::Enum t) { return UsesLeftNode(t); }, usesLeft},
        {"UsesRightNode", [](NodeType::Enum t) { return UsesRightNode(t); }, usesRight},
    };
    for (const Row &row : rows) {
        // The range starts at -1 so that a value below the first type is also put to each
        // predicate and must answer false.
        for (int type = -1; type <= 39; ++type)
            EXPECT_EQ(row.predicate(static_cast<NodeType::Enum>(type)), row.types.contains(type)) << row.name << " " << type;
    }
}

// A reference keeps its unit node on the right only once it has a symbol on the left. While
// unresolved, the right side holds the name as text, and a walk that followed it as a node would
// read characters as an ASTNode.
TEST(CalcNodePredicates, ReferenceChildrenAndPrecedence) {
    ASTNode unresolved{};
    unresolved.type = NodeType::Reference;
    EXPECT_FALSE(UsesRightNode(&unresolved));
    symbol s{};
    unresolved.left.sym = &s;
    EXPECT_TRUE(UsesRightNode(&unresolved));
    // The cast selects the node overload for a null argument, which must answer false instead of
    // being dereferenced.
    EXPECT_FALSE(UsesLeftNode(static_cast<const ASTNode *>(nullptr)));

    // The index is the type's value and a higher number binds tighter, with -1 for types that have
    // no precedence. For example, Add is type 5 with precedence 1 and Multiply is type 7 with
    // precedence 2.
    const int expected[] = {-1, 5, 5, 5, -1, 1, 1, 2, 2, 2, 4, 4, 4, 3, 3, 0, 0, 0, 0, 0, 0,
                            3, 3, 3, 3, 0, -1, 5, 4, -1, -1, -1, -1, -1, -1, -1, 5, -1, 5, -1};
    for (int type = 0; type <= 39; ++type)
        EXPECT_EQ(GetNodePrecedence(static_cast<NodeType::Enum>(type)), expected[type]) << type;
    EXPECT_EQ(GetNodePrecedence(static_cast<NodeType::Enum>(-5)), -1);
    // The result is only the sign of the difference: Multiply against Add is 2 against 1 and gives
    // 1, the swapped pair gives -1, and Power against BuiltInCall is 3 against 3 and gives 0.
    EXPECT_EQ(ComparePrecedence(NodeType::Multiply, NodeType::Add), 1);
    EXPECT_EQ(ComparePrecedence(NodeType::Add, NodeType::Multiply), -1);
    EXPECT_EQ(ComparePrecedence(NodeType::Power, NodeType::BuiltInCall), 0);
}

TEST(ZCalcNodeArray, ListsDistinctNodesAndFreesThemSingly) {
    ZCalcNodeArray nodes;
    ASTNode *a = ZCalcNodeHelper::NewCalcNode(NodeType::Number, &nodes);
    a->right.text = ZCalcNodeHelper::DuplicateText("1");
    ASTNode *sum = ZCalcNodeHelper::NewCalcNode(NodeType::Add, &nodes);
    sum->left.node = a; // the array frees each node once, not through the tree
    // Adding a node that is already listed still succeeds but does not list it again, so the count
    // stays at 2. A second entry would make DestroyNodes free the same node twice.
    EXPECT_TRUE(nodes.AddNode(a));
    EXPECT_EQ(nodes.GetNodeCount(), 2);
    EXPECT_EQ(nodes[0], a);
    // An index outside the list, on either side, gives null and not an out-of-range read.
    EXPECT_EQ(nodes[-1], nullptr);
    EXPECT_EQ(nodes[2], nullptr);
    EXPECT_EQ(nodes.GetNodeTypeCount(NodeType::Add), 1);
    EXPECT_EQ(nodes.GetNodeTypeCount(NodeType::Subtract), 0);
    EXPECT_TRUE(nodes.ContainsNode(sum));
    nodes.DestroyNodes();
    EXPECT_TRUE(nodes.IsEmpty());
    EXPECT_FALSE(nodes.ContainsNode(sum));
}

TEST(ZCalcNodeHelper, CloneCopiesEveryOwnedPartAndNoSpacing) {
    symbol s{};
    s.name = const_cast<char *>("s");
    // -(s + "u") * 2°, with spacing everywhere
    ASTNode *sum = Node(NodeType::Add, Ref(&s), Unresolved("u"));
    ASTNode *quantity = Node(NodeType::Quantity, sum);
    // Set to a non-zero value so that the 0 expected in the copy proves the field was left behind,
    // not merely equal by chance.
    quantity->right.integer = 1;
    ASTNode *degree = Num(2.0, "2°");
    degree->type = NodeType::DegreeNumber;
    Tree tree(Node(NodeType::Multiply, Node(NodeType::UnaryMinus, quantity), degree));
    for (ASTNode *n : {tree.get(), tree->left.node, quantity, sum})
        n->spacing[0] = n->spacing[3] = 7;
    tree->state = EvaluationState::Evaluated;

    Tree copy(ZCalcNodeHelper::RecCloneCalcNode(tree.get()));
    ASSERT_NE(copy, nullptr);
    // The copy starts unevaluated even though its source was evaluated, so a cached result never
    // travels with a clone. CopyNode behaves differently and takes state and value along.
    EXPECT_EQ(copy->state, EvaluationState::NotEvaluated);
    const ASTNode *copiedQuantity = copy->left.node->left.node;
    ASSERT_EQ(copiedQuantity->type, NodeType::Quantity);
    EXPECT_EQ(copiedQuantity->right.integer, 0); // only the operand is copied
    const ASTNode *copiedSum = copiedQuantity->left.node;
    // Nodes and texts must have new addresses, because both trees free their own. The symbol
    // pointer must stay the same, since the clone refers to the same symbol.
    EXPECT_NE(copiedSum, sum);
    EXPECT_EQ(copiedSum->left.node->left.sym, &s);
    EXPECT_STREQ(copiedSum->right.node->right.text, "u");
    EXPECT_NE(copiedSum->right.node->right.text, sum->right.node->right.text);
    EXPECT_EQ(copy->right.node->type, NodeType::DegreeNumber);
    EXPECT_STREQ(copy->right.node->right.text, "2°");
    // The casts give all four elements the type const ASTNode *. The braced list mixes const and
    // non-const pointers otherwise, and its element type could not be deduced.
    for (const ASTNode *n : {static_cast<const ASTNode *>(copy.get()), static_cast<const ASTNode *>(copy->left.node), copiedQuantity, copiedSum})
        EXPECT_EQ(n->spacing[0] + n->spacing[3], 0);
    EXPECT_EQ(ZCalcNodeHelper::RecCloneCalcNode(nullptr), nullptr);
}

// What left and right hold depends on the node's type: a number, a sign, a text, a symbol or a
// child. The clone has to choose the member by type, so the tree below mixes the unusual
// combinations, and a wrong choice would copy a pointer as a number or share a text.
TEST(ZCalcNodeHelper, CloneOfEveryPayloadKind) {
    symbol f{};
    ASTNode *group = ZCalcNodeHelper::NewCalcNode(NodeType::DataGroup);
    group->left.integer = 1;
    group->right.unsignedInteger = 3;
    ASTNode *unit = ZCalcNodeHelper::NewCalcNode(NodeType::Unit);
    unit->left.integer = 256;
    unit->right.node = group;
    ASTNode *infinity = ZCalcNodeHelper::NewCalcNode(NodeType::Infinity);
    infinity->left.sign = -1;
    infinity->right.text = ZCalcNodeHelper::DuplicateText("-∞");
    ASTNode *text = ZCalcNodeHelper::NewCalcNode(NodeType::ExpressionString);
    text->left.text = ZCalcNodeHelper::DuplicateText("a +");
    text->right.integer = 3;
    // A statement list holds one statement on the left and the rest on the right, the last
    // statement without a list of its own. The call is therefore at left, the rejected assignment
    // at right, left, and the model range at right, right. The model range has no step, so that a
    // null child is cloned too.
    Tree tree(Node(NodeType::StatementList, WithSymbol(NodeType::BuiltInCall, &f, Args({WithSymbol(NodeType::Reference, &f, unit), infinity, Node(NodeType::EmptyParameter)})),
                   Node(NodeType::StatementList, WithSymbol(NodeType::RejectedAssignment, &f, text),
                        Node(NodeType::ModelRange, Node(NodeType::Range, Num(0), Num(1)), nullptr))));
    Tree copy(ZCalcNodeHelper::RecCloneCalcNode(tree.get()));
    const ASTNode *call = copy->left.node;
    EXPECT_EQ(call->left.sym, &f);
    EXPECT_EQ(ZCalcNodeHelper::DetermineNumArgumentNodes(call), 3);
    const ASTNode *copiedUnit = call->right.node->left.node->right.node;
    EXPECT_EQ(copiedUnit->left.integer, 256);
    EXPECT_EQ(copiedUnit->right.node->left.integer, 1);
    EXPECT_EQ(copiedUnit->right.node->right.unsignedInteger, 3u);
    const ASTNode *copiedInfinity = call->right.node->right.node->left.node;
    EXPECT_EQ(copiedInfinity->left.sign, -1);
    EXPECT_STREQ(copiedInfinity->right.text, "-∞");
    const ASTNode *rejected = copy->right.node->left.node;
    EXPECT_STREQ(rejected->right.node->left.text, "a +");
    EXPECT_EQ(rejected->right.node->right.integer, 3);
    const ASTNode *model = copy->right.node->right.node;
    EXPECT_EQ(model->right.node, nullptr);
    EXPECT_EQ(model->left.node->right.node->left.number, 1.0);
}

// CopyNode overwrites an existing node in place, so pointers to the target stay valid while its
// type, payload, state and value change. Spacing describes where the target stands in the text and
// is therefore kept.
TEST(ZCalcNodeHelper, CopyNodeCopiesDeeplyAndKeepsTargetSpacing) {
    ASTNode *target = Node(NodeType::Quantity, Node(NodeType::Add, Num(1), Num(2)));
    target->spacing[1] = 4;
    ASTNode *source = Node(NodeType::Multiply, Num(3), Node(NodeType::UnaryMinus, Num(4)));
    source->state = EvaluationState::Evaluated;
    source->value = -12.0;
    ZCalcNodeHelper::CopyNode(target, source);
    EXPECT_EQ(target->type, NodeType::Multiply);
    EXPECT_EQ(target->state, EvaluationState::Evaluated);
    EXPECT_EQ(target->value, -12.0);
    EXPECT_EQ(target->spacing[1], 4);
    EXPECT_NE(target->right.node, source->right.node);
    // The source is destroyed before the target's children are read, so a child shared between the
    // two would show up here as a use of freed memory.
    ZCalcNodeHelper::DestroyCalcNode(source, true); // target shares nothing with it
    EXPECT_EQ(target->right.node->left.node->left.number, 4.0);

    // Collapsing a node onto its own child: the child is copied before the old payload goes.
    ZCalcNodeHelper::CopyNode(target, target->right.node);
    // The target was 3 * -(4) and has taken over its right child, so it is now the negation of 4.
    // The product and its operand 3 are gone.
    EXPECT_EQ(target->type, NodeType::UnaryMinus);
    EXPECT_EQ(target->left.node->left.number, 4.0);
    ZCalcNodeHelper::DestroyCalcNode(target, true);
}

// Freeing must cope with any depth, because even a tree too deep to be cloned has to be released.
// Cloning is bounded by MaxTreeDepth and gives null beyond it.
TEST(ZCalcNodeHelper, DeepTreesFreeWithoutRecursionAndRefuseToClone) {
    ASTNode *chain = Num(1);
    for (int i = 0; i < 1000000; ++i)
        chain = Node(NodeType::UnaryMinus, chain);
    ZCalcNodeHelper::DestroyCalcNode(chain, true);

    ASTNode *deep = Num(1);
    // Each turn puts one Add above the previous tree, so the lowest leaf ends up exactly
    // MaxTreeDepth steps below the root. That is still cloned, and the single UnaryPlus added
    // later is one step too many.
    for (int i = 0; i < MaxTreeDepth; ++i)
        deep = Node(NodeType::Add, deep, Num(2));
    Tree atLimit(deep);
    Tree copy(ZCalcNodeHelper::RecCloneCalcNode(atLimit.get()));
    ASSERT_NE(copy, nullptr);
    // release hands the nodes over to the new root; without it both Trees would free them.
    Tree beyond(Node(NodeType::UnaryPlus, atLimit.release()));
    // A refused clone returns null, just as cloning a null tree does, so a caller has to check its
    // input to tell the two apart.
    EXPECT_EQ(ZCalcNodeHelper::RecCloneCalcNode(beyond.get()), nullptr);
    // The static value walks unary chains without recursion either.
    ASTNode *negations = Num(5);
    // The count is odd on purpose: 100001 negations of 5 give -5, while an even count would give 5
    // and hide a walk that ignored the signs.
    for (int i = 0; i < 100001; ++i)
        negations = Node(NodeType::UnaryMinus, negations);
    Tree negated(negations);
    EXPECT_EQ(ZCalcNodeHelper::RecEvaluateNode(negated.get()), -5.0);
}

TEST(ZCalcNodeHelper, NegationCallsBecomeUnaryMinus) {
    // The symbol has no name, so the call can only be recognised by its symbol type and function
    // type.
    symbol neg{};
    neg.stype = SymbolType::SymBuiltInFunction;
    neg.ftype = FuncType::Neg;
    symbol x{};
    // 2neg(x) + neg(x): the product keeps its factor in parentheses, the sum just negates.
    ASTNode *product = Node(NodeType::ImplicitMultiply, Num(2), WithSymbol(NodeType::BuiltInCall, &neg, Ref(&x)));
    Tree tree(Node(NodeType::Add, product, WithSymbol(NodeType::BuiltInCall, &neg, Ref(&x))));
    // Children are replaced inside their parents, so product is still valid afterwards. Without
    // the added Quantity, 2neg(x) would read as 2-x, a subtraction, instead of 2(-x).
    EXPECT_TRUE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(tree.get()));
    ASSERT_EQ(product->right.node->type, NodeType::Quantity);
    EXPECT_EQ(product->right.node->right.integer, 0);
    EXPECT_EQ(product->right.node->left.node->type, NodeType::UnaryMinus);
    EXPECT_EQ(product->right.node->left.node->left.node->left.sym, &x);
    EXPECT_EQ(tree->right.node->type, NodeType::UnaryMinus);
    // A call keeps its argument on the right and a unary minus on the left. The right side must be
    // null after the move, or two links would lead to the same node.
    EXPECT_EQ(tree->right.node->right.node, nullptr);
    // A second pass finds nothing left to replace and reports false, so the result tells whether
    // the tree changed.
    EXPECT_FALSE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(tree.get()));

    Tree root(WithSymbol(NodeType::BuiltInCall, &neg, Ref(&x))); // no parent: stays a call
    EXPECT_FALSE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(root.get()));
    EXPECT_EQ(root->type, NodeType::BuiltInCall);
    EXPECT_FALSE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(nullptr));
}

TEST(ZCalcNodeHelper, SearchesAndArgumentCounts) {
    symbol f{}, a{}, b{}, sensor{};
    sensor.stype = SymbolType::SymSensorData;
    a.stype = SymbolType::SymConstant;
    // f(a, f(b, [sensor]), 1) + a
    ASTNode *inner = WithSymbol(NodeType::BuiltInCall, &f, Args({Ref(&b), Ref(&sensor)}));
    ASTNode *outer = WithSymbol(NodeType::BuiltInCall, &f, Args({Ref(&a), inner, Num(1)}));
    Tree tree(Node(NodeType::Add, outer, Ref(&a)));

    ZCalcNodeArray calls;
    // The third argument is the type at which the descent stops. Passing the searched type itself
    // lists the outermost matches only, while a type that does not occur in the tree, as below,
    // lets the search reach nested calls.
    EXPECT_TRUE(ZCalcNodeHelper::FindDescendantNodes(tree.get(), NodeType::BuiltInCall, NodeType::BuiltInCall, calls));
    EXPECT_EQ(calls.GetNodeCount(), 1); // stops below the outer call, which is still listed
    ZCalcNodeArray all;
    ZCalcNodeHelper::FindDescendantNodes(tree.get(), NodeType::BuiltInCall, NodeType::MissingReference, all);
    ASSERT_EQ(all.GetNodeCount(), 2);
    // A parent is listed before the matches below it.
    EXPECT_EQ(all[0], outer);
    ZCalcNodeArray none;
    EXPECT_FALSE(ZCalcNodeHelper::FindDescendantNodes(nullptr, NodeType::Number, NodeType::Number, none));

    ZCalcNodeArray lists;
    // The result counts arguments while the array receives the list nodes that join them. Three
    // arguments need two lists, since the last argument hangs directly on the second one; the list
    // inside the nested call is not included.
    EXPECT_EQ(ZCalcNodeHelper::FindArgumentNodes(outer, lists), 3);
    EXPECT_EQ(lists.GetNodeCount(), 2);
    EXPECT_EQ(ZCalcNodeHelper::FindArgumentNodes(tree.get(), lists), 0);
    EXPECT_EQ(ZCalcNodeHelper::DetermineNumArgumentNodes(outer), 3);
    Tree single(WithSymbol(NodeType::BuiltInCall, &f, Num(1)));
    Tree bare(WithSymbol(NodeType::BuiltInCall, &f, nullptr));
    // A single argument hangs directly on the call with no list node, so counting lists alone
    // would give 0 here. A node that is not a call has no arguments and also counts 0.
    EXPECT_EQ(ZCalcNodeHelper::DetermineNumArgumentNodes(single.get()), 1);
    EXPECT_EQ(ZCalcNodeHelper::DetermineNumArgumentNodes(bare.get()), 0);
    EXPECT_EQ(ZCalcNodeHelper::DetermineNumArgumentNodes(tree.get()), 0);

    // The list is not empty at the start: found symbols are appended after b, and b and the second
    // a are not added again. The function symbol f is left out, because only references count.
    QList<symbol *> symbols{&b};
    ZCalcNodeHelper::FindDescendantSymbols(tree.get(), symbols);
    EXPECT_EQ(symbols, (QList<symbol *>{&b, &a, &sensor}));
    ZCalcSymbolArray dependencies;
    EXPECT_TRUE(ZCalcNodeHelper::FindSymbolDependencies(nullptr, tree.get(), dependencies));
    ASSERT_EQ(dependencies.GetSymbolCount(), 3);
    // Dependencies come in the order in which they appear in the text, a before b, and a is listed
    // once although it is used twice.
    EXPECT_EQ(dependencies[0], &a);
    EXPECT_EQ(dependencies[1], &b);
    ZCalcNodeArray measurements;
    ZCalcNodeHelper::FindMeasurementDependencies(tree.get(), measurements);
    ASSERT_EQ(measurements.GetNodeCount(), 1);
    EXPECT_EQ(measurements[0]->left.sym, &sensor);
}

TEST(ZCalcNodeHelper, UnevaluateMarksAndDetachesReferences) {
    // The symbols come from a container here because detaching a reference needs the symbol's
    // name, which the plain symbols of other tests do not have.
    ZCalcSymbolContainer table;
    bool created = false;
    symbol *a = table.Lookup("a", true, created);
    symbol *b = table.Lookup("b", true, created);
    ASTNode *unit = ZCalcNodeHelper::NewCalcNode(NodeType::Unit);
    unit->left.integer = -1;
    ASTNode *refA = WithSymbol(NodeType::Reference, a, unit);
    ASTNode *product = Node(NodeType::Multiply, refA, Num(2));
    // This branch does not use a and serves as the control: it must keep its evaluated state.
    ASTNode *other = Node(NodeType::Subtract, Ref(b), Num(1));
    Tree tree(Node(NodeType::Add, product, other));
    for (ASTNode *n : {tree.get(), product, other, refA})
        n->state = EvaluationState::Evaluated;

    // The given state goes to the matching reference only. The nodes on the way up to the root
    // become NotEvaluated, because their values were computed from it. With the last argument
    // true, the tree no longer points to the symbol afterwards.
    ZCalcNodeHelper::UnevaluateNodesForSymbol(tree.get(), a, EvaluationState::UndefinedSymbol, true);
    EXPECT_EQ(refA->state, EvaluationState::UndefinedSymbol);
    EXPECT_EQ(refA->left.sym, nullptr);
    EXPECT_STREQ(refA->right.text, "a"); // unit subtree freed, name kept
    EXPECT_EQ(product->state, EvaluationState::NotEvaluated);
    EXPECT_EQ(tree->state, EvaluationState::NotEvaluated);
    EXPECT_EQ(other->state, EvaluationState::Evaluated);
    ZCalcNodeHelper::UnevaluateNodesForSymbol(nullptr, a, EvaluationState::Error, true);
}

TEST(ZCalcNodeHelper, StaticValues) {
    symbol k{};
    k.value = 2.5;
    ASTNode *degree = Num(90.0, "90°");
    degree->type = NodeType::DegreeNumber;
    ASTNode *negativeInfinity = Node(NodeType::Infinity);
    negativeInfinity->left.sign = -1;
    ASTNode *evaluated = Node(NodeType::Add, Num(1), Num(1));
    evaluated->state = EvaluationState::Evaluated;
    // The stored value deliberately differs from 1 + 1, which proves that an evaluated node
    // answers from its cache. The same sum without the evaluated state gives 0, since operators
    // such as Add are not computed here.
    evaluated->value = 7.0;
    struct Case {
        const char *what;
        Tree node;
        double value;
    };
    Case cases[] = {
        {"number", Tree(Num(3)), 3.0},
        {"degree number, as typed", Tree(degree), 90.0},
        {"reference", Tree(Ref(&k)), 2.5},
        {"unresolved reference", Tree(Unresolved("k")), 0.0},
        {"-(+k)", Tree(Node(NodeType::UnaryMinus, Node(NodeType::Quantity, Node(NodeType::UnaryPlus, Ref(&k))))), -2.5},
        {"-infinity", Tree(negativeInfinity), -std::numeric_limits<double>::infinity()},
        {"infinity", Tree(Node(NodeType::Infinity)), std::numeric_limits<double>::infinity()},
        {"evaluated", Tree(evaluated), 7.0},
        {"sum", Tree(Node(NodeType::Add, Num(1), Num(1))), 0.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZCalcNodeHelper::RecEvaluateNode(c.node.get()), c.value) << c.what;

    // {0° .. 90°; -10}
    ASTNode *start = Num(0, "0°");
    start->type = NodeType::DegreeNumber;
    ASTNode *end = Num(90, "90°");
    end->type = NodeType::DegreeNumber;
    Tree model(Node(NodeType::ModelRange, Node(NodeType::Range, start, end), Node(NodeType::UnaryMinus, Num(10.7))));
    // The starting values differ from the expected results, so an output that is never written is
    // noticed.
    double low = -1, high = -1, step = 0;
    int count = 0;
    ASSERT_TRUE(ZCalcNodeHelper::GetModelRangeParameters(model.get(), low, high, step));
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 90.0);
    EXPECT_EQ(step, -10.7);
    // The type of the last argument selects the overload. The integer form drops the fraction
    // towards zero and keeps the sign, so a step of -10.7 becomes -10.
    ASSERT_TRUE(ZCalcNodeHelper::GetModelRangeParameters(model.get(), low, high, count));
    EXPECT_EQ(count, -10);
    // The Range child alone is refused, as the function wants the ModelRange node that holds both
    // the range and the step.
    EXPECT_FALSE(ZCalcNodeHelper::GetModelRangeParameters(model->left.node, low, high, count));
}

TEST(ZCalcNodeHelper, DependencyLists) {
    ZCalcSymbolContainer table;
    bool created = false;
    symbol *a = table.Lookup("a", true, created);
    symbol *b = table.Lookup("b", true, created);
    symbol *c = table.Lookup("c", true, created);
    symbol *sensor = table.Lookup("[s]", true, created);
    sensor->stype = SymbolType::SymTimeData;
    a->stype = c->stype = SymbolType::SymConstant;

    // A symbol is never entered as its own dependency.
    EXPECT_FALSE(ZCalcNodeHelper::AddSymbolDependency(a, a));
    EXPECT_TRUE(ZCalcNodeHelper::AddSymbolDependency(a, c));
    EXPECT_TRUE(ZCalcNodeHelper::AddSymbolDependency(a, sensor));
    EXPECT_TRUE(ZCalcNodeHelper::AddSymbolDependency(a, c)); // present: unchanged
    ASSERT_NE(a->dependencies, nullptr);
    EXPECT_EQ(a->dependencies->sym, sensor); // put in front
    EXPECT_EQ(a->dependencies->next->next, nullptr);
    // The match is wider than equality: asking for SymInputValue finds the SymTimeData symbol,
    // while asking for SymSensorData does not.
    EXPECT_EQ(ZCalcNodeHelper::FindSymbolDependencyByType(a, SymbolType::SymInputValue), sensor);
    EXPECT_EQ(ZCalcNodeHelper::FindSymbolDependencyByType(a, SymbolType::SymConstant), c);
    EXPECT_EQ(ZCalcNodeHelper::FindSymbolDependencyByType(a, SymbolType::SymSensorData), nullptr);
    EXPECT_EQ(ZCalcNodeHelper::FindSymbolDependencyByType(nullptr, SymbolType::SymConstant), nullptr);

    // a -> c -> a: a cycle without b ends with false.
    ZCalcNodeHelper::AddSymbolDependency(c, a);
    // The last argument limits the search to direct dependencies. With false, c reaches sensor
    // through a; with true it does not, as c lists only a.
    EXPECT_FALSE(ZCalcNodeHelper::SymbolDependsOnSymbol(a, b, false));
    EXPECT_TRUE(ZCalcNodeHelper::SymbolDependsOnSymbol(c, sensor, false));
    EXPECT_FALSE(ZCalcNodeHelper::SymbolDependsOnSymbol(c, sensor, true));
    // A symbol does not count as depending on itself, even though the cycle leads from a back to
    // a.
    EXPECT_FALSE(ZCalcNodeHelper::SymbolDependsOnSymbol(a, a, false));
    ZCalcSymbolArray array;
    array.AddSymbol(b);
    array.AddSymbol(c);
    // This is true because c is itself a member of the array: b depends on nothing and c lists
    // only a. The sensor is reached from c through a, so it is found only when indirect
    // dependencies count.
    EXPECT_TRUE(ZCalcNodeHelper::SymbolArrayDependsOnSymbol(&array, c, true));
    EXPECT_FALSE(ZCalcNodeHelper::SymbolArrayDependsOnSymbol(&array, sensor, true));
    EXPECT_TRUE(ZCalcNodeHelper::SymbolArrayDependsOnSymbol(&array, sensor, false));

    // The first call removes c. The second finds a list that still holds sensor but no c, and
    // reports false.
    EXPECT_TRUE(ZCalcNodeHelper::RemoveSymbolDependency(a, c));
    EXPECT_FALSE(ZCalcNodeHelper::RemoveSymbolDependency(a, c));
    EXPECT_TRUE(ZCalcNodeHelper::RemoveSymbolDependency(b, c)); // b's list is empty
    EXPECT_FALSE(ZCalcNodeHelper::RemoveSymbolDependency(a, a));
}

TEST(ZCalcNodeHelper, CloneSymbolListKeepsOrder) {
    symbol a{}, b{}, c{};
    symlist *list = new symlist{&a, new symlist{&b, new symlist{&c, nullptr}}};
    symlist *clone = ZCalcNodeHelper::CloneSymbolList(list);
    std::vector<symbol *> order;
    for (symlist *cell = clone; cell != nullptr; cell = cell->next) {
        // The clone has cells of its own but points to the same symbols, so either list can be
        // destroyed without harming the other. The symbols are on the stack and must survive both
        // calls.
        EXPECT_NE(cell, list);
        order.push_back(cell->sym);
    }
    EXPECT_EQ(order, (std::vector<symbol *>{&a, &b, &c}));
    EXPECT_EQ(ZCalcNodeHelper::CloneSymbolList(nullptr), nullptr);
    ZCalcNodeHelper::DestroySymbolList(list);
    ZCalcNodeHelper::DestroySymbolList(clone);
}

// A document can chain a hundred thousand definitions; the search keeps its own stack.
TEST(ZCalcNodeHelper, DependencySearchOverLongChains) {
    constexpr int Count = 100000;
    // The vector gets its full size at once, because the dependency cells store addresses of its
    // elements and growing it would leave them dangling.
    std::vector<symbol> chain(Count);
    for (int i = 0; i + 1 < Count; ++i) {
        chain[i].stype = SymbolType::SymConstant;
        chain[i].dependencies = new symlist{&chain[i + 1], nullptr};
    }
    EXPECT_TRUE(ZCalcNodeHelper::SymbolDependsOnSymbol(&chain[0], &chain[Count - 1], false));
    // The last symbol has no dependencies, so the reverse question ends at once with false.
    EXPECT_FALSE(ZCalcNodeHelper::SymbolDependsOnSymbol(&chain[Count - 1], &chain[0], false));
    ZCalcSymbolArray start;
    start.AddSymbol(&chain[0]);
    EXPECT_TRUE(ZCalcNodeHelper::SymbolArrayDependsOnSymbol(&start, &chain[Count - 1], false));
    // The cells were allocated by hand and are released by hand, one list for each symbol. The
    // last symbol passes null, which is an empty list.
    for (symbol &s : chain)
        ZCalcNodeHelper::DestroySymbolList(s.dependencies);
}

} // namespace
