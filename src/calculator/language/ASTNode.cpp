/*
 * Sorts syntax tree nodes by type, tells tree walks which payload words hold child nodes, and
 * ranks operators by precedence. Most tests are ranges over the numeric order of NodeType, and the
 * precedence table is indexed by it, so renumbering the types changes the answers here.
 */
#include "calculator/language/ASTNode.h"

namespace ZCalcParserLib {

namespace {
// Both ends belong to the range.
bool Between(NodeType::Enum type, int low, int high) {
    return type >= low && type <= high;
}
} // namespace

bool IsConstant(NodeType::Enum type) {
    return type == NodeType::Number || type == NodeType::DegreeNumber || type == NodeType::Infinity;
}

bool IsRealConstant(NodeType::Enum type) {
    return type == NodeType::Number || type == NodeType::DegreeNumber;
}

bool IsReference(NodeType::Enum type) {
    return type == NodeType::Reference;
}

bool IsConstantOrRef(NodeType::Enum type) {
    return IsConstant(type) || IsReference(type);
}

bool IsSimpleOperation(NodeType::Enum type) {
    return Between(type, NodeType::Add, NodeType::ImplicitMultiply);
}

bool IsUnaryOperation(NodeType::Enum type) {
    return Between(type, NodeType::AbsoluteValue, NodeType::UnaryMinus) || type == NodeType::Quantity;
}

bool IsBinaryOperation(NodeType::Enum type) {
    return IsSimpleOperation(type) || Between(type, NodeType::Power, NodeType::LessEqual);
}

bool IsFactorOperation(NodeType::Enum type) {
    return Between(type, NodeType::Multiply, NodeType::ImplicitMultiply) || type == NodeType::Power
        || type == NodeType::SuperscriptPower;
}

bool UsesLeftNode(NodeType::Enum type) {
    return Between(type, NodeType::Add, NodeType::LessEqual) || type == NodeType::ArgumentList
        || type == NodeType::StatementList || type == NodeType::Quantity
        || Between(type, NodeType::ModelRange, NodeType::ThenElse);
}

bool UsesRightNode(NodeType::Enum type) {
    return Between(type, NodeType::Unit, NodeType::ImplicitMultiply) || Between(type, NodeType::Power, NodeType::Assignment)
        || Between(type, NodeType::RejectedAssignment, NodeType::ThenElse);
}

bool UsesLeftNode(const ASTNode *node) {
    return node != nullptr && UsesLeftNode(node->type);
}

// An unresolved reference keeps its name's text in the right word, and following that as a node
// would misread it. True means only that the word is a node pointer; it can still be null, as for
// a unit without a data group.
bool UsesRightNode(const ASTNode *node) {
    if (node == nullptr)
        return false;
    if (node->type == NodeType::Reference)
        return node->left.sym != nullptr;
    return UsesRightNode(node->type);
}

int GetNodePrecedence(NodeType::Enum type) {
    // One entry per type from 0 to 38; a new type needs its entry at the same position. Higher
    // binds tighter: Add has 1, Multiply 2 and Power 3.
    static const int precedence[] = {
        -1,                          // 0
        5, 5, 5, -1,                 // 1-4
        1, 1, 2, 2, 2,               // 5-9
        4, 4, 4, 3, 3,               // 10-14
        0, 0, 0, 0, 0, 0,            // 15-20
        3, 3, 3, 3, 0, -1, 5, 4,     // 21-28
        -1, -1, -1, -1, -1, -1, -1,  // 29-35
        5, -1, 5,                    // 36-38
    };
    if (type < 0 || type > NodeType::EmptyParameter)
        return -1;
    return precedence[type];
}

// Add against Multiply compares 1 with 2 and gives -1. Types without a precedence rank below all
// operators and equal to each other.
int ComparePrecedence(NodeType::Enum a, NodeType::Enum b) {
    const int pa = GetNodePrecedence(a), pb = GetNodePrecedence(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

} // namespace ZCalcParserLib
