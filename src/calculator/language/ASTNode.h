#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

struct ASTNode;
struct symbol;
class ZCalcTransformHelper;

// One payload word of a node. Which member is live follows from the node type:
//   1, 2 number: left.number, right.text (owned)
//   3 reference: left.sym (null when unresolved); right.node unit node, or right.text (owned
//     name) when unresolved
//   4 unit: left.integer unit type (-1 none), right.node data group or null
//   5-9, 13-20, 25, 26, 32-35: left.node, right.node
//   10, 11, 12: left.node; 28 quantity: left.node, right.integer (1 typed parentheses)
//   21, 22, 23, 27, 30: left.sym, right.node
//   24 transform: left.transform (owned), right.node
//   29 expression string: left.text (owned), right.integer error column
//   31 model range: left.node range, right.node step or count or null
//   36 infinity: left.sign, right.text (owned)
//   37 data group: left.integer group, right.unsignedInteger number
union ASTNodeWord {
    ASTNode *node;
    symbol *sym;
    char *text;
    double number;
    qint32 integer;
    quint32 unsignedInteger;
    qint8 sign;
    ZCalcTransformHelper *transform;
    quint64 bits;
};

// One node of a syntax tree: a plain record made and freed by ZCalcNodeHelper. A tree owns its
// child nodes, owned texts and transform; never symbols.
struct ASTNode {
    ZCalcParserLib::NodeType::Enum type;
    ZCalcParserLib::EvaluationState::Enum state;
    double value; // state 3: the low 32 bits hold the data-input index
    // Blanks typed around the node's tokens; an argument list keeps its separator in the fourth,
    // an expression string its error length.
    unsigned char spacing[4];
    ASTNodeWord left;
    ASTNodeWord right;
};

namespace ZCalcParserLib {

bool IsConstant(NodeType::Enum type);        // 1, 2, 36
bool IsRealConstant(NodeType::Enum type);    // 1, 2
bool IsReference(NodeType::Enum type);       // 3
bool IsConstantOrRef(NodeType::Enum type);   // 1, 2, 3, 36
bool IsSimpleOperation(NodeType::Enum type); // 5-9
bool IsUnaryOperation(NodeType::Enum type);  // 10, 11, 12, 28
bool IsBinaryOperation(NodeType::Enum type); // 5-9, 13-20
bool IsFactorOperation(NodeType::Enum type); // 7, 8, 9, 13, 14
bool UsesLeftNode(NodeType::Enum type);
bool UsesRightNode(NodeType::Enum type);
// Tree walks use these: a resolved reference's unit node is a child, an unresolved one's name not.
bool UsesLeftNode(const ASTNode *node);
bool UsesRightNode(const ASTNode *node);
// -1 outside 1-38.
int GetNodePrecedence(NodeType::Enum type);
int ComparePrecedence(NodeType::Enum a, NodeType::Enum b);

} // namespace ZCalcParserLib
