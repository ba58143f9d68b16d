/*
 * Flattens the right-hand side of an assignment tree into a list of operations and executes that
 * list on a small local stack. Compile fills the list through Append, which emits operands before
 * their operator, and measures the stack height once so that Run can push without bounds checks.
 * Run takes parameter values from its caller and variables from their symbols, and writes the
 * assigned symbol as its last step. The operations keep raw pointers to tree nodes, so a program
 * must be cleared or compiled again before its tree is freed.
 */
#include "calculator/language/ZCalcFormulaProgram.h"

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcSymbol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

// Far below the walk's own depth bound, so the walk never reaches a node that bound would cut.
constexpr int MaxDepth = 64;
// No postfix program of a tree that deep holds more values at once.
constexpr int MaxStack = MaxDepth + 1;

// A parameter's index, in the low bits of its name's value.
quint32 ParameterIndex(const symbol *s) {
    // The index sits in the bit pattern of the double, not in its numeric value, so the bits are
    // copied; a numeric cast would give another number.
    const double value = SymbolValue(s);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<quint32>(bits);
}

} // namespace

void ZCalcFormulaProgram::Clear() {
    mOps.clear();
    mRoot = nullptr;
    mTarget = nullptr;
    mStackSize = 0;
}

bool ZCalcFormulaProgram::Compile(ASTNode *root) {
    Clear();
    if (root == nullptr || root->type != NodeType::Assignment || root->left.sym == nullptr || root->right.node == nullptr
        || !Append(root->right.node, 1)) {
        // Append may have pushed operations for the subtrees it managed before it failed; left in
        // place, they would make IsEmpty answer false.
        Clear();
        return false;
    }
    mRoot = root;
    mTarget = root->left.sym;
    // Dry run of the stack height: an operand adds one, negation and exp keep it, a binary
    // operation takes one away. For a + b * c the heights are 1, 2, 3, 2, 1, so mStackSize becomes
    // 3.
    int depth = 0;
    for (const Op &op : mOps) {
        depth += op.code == Code::Number || op.code == Code::Name ? 1
            : op.code == Code::Negate || op.code == Code::Exp   ? 0
                                                                : -1;
        mStackSize = std::max(mStackSize, depth);
    }
    if (mStackSize > MaxStack) {
        Clear();
        return false;
    }
    return true;
}

bool ZCalcFormulaProgram::Append(const ASTNode *node, int depth) {
    if (node == nullptr || depth > MaxDepth)
        return false;
    switch (node->type) {
    case NodeType::Number:
        mOps.push_back({Code::Number, node->left.number, nullptr});
        return true;
    case NodeType::Reference:
        if (node->left.sym == nullptr)
            return false;
        mOps.push_back({Code::Name, 0.0, node});
        return true;
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::ImplicitMultiply:
    case NodeType::Divide: {
        // Left goes before right because Run expects the right operand on top; swapping them would
        // reverse subtraction and division.
        if (!Append(node->left.node, depth + 1) || !Append(node->right.node, depth + 1))
            return false;
        const Code code = node->type == NodeType::Add ? Code::Add
            : node->type == NodeType::Subtract       ? Code::Subtract
            : node->type == NodeType::Divide         ? Code::Divide
                                                     : Code::Multiply;
        mOps.push_back({code, 0.0, nullptr});
        return true;
    }
    case NodeType::UnaryMinus:
        if (!Append(node->left.node, depth + 1))
            return false;
        mOps.push_back({Code::Negate, 0.0, nullptr});
        return true;
    case NodeType::UnaryPlus:
    case NodeType::Quantity:
        // Neither node emits an operation, but each still uses up one level of depth.
        return Append(node->left.node, depth + 1);
    case NodeType::BuiltInCall: {
        const symbol *s = node->left.sym;
        if (s == nullptr || s->stype != SymbolType::SymBuiltInFunction || s->ftype != FuncType::Exp
            || !Append(node->right.node, depth + 1))
            return false;
        mOps.push_back({Code::Exp, 0.0, nullptr});
        return true;
    }
    default:
        return false;
    }
}

bool ZCalcFormulaProgram::Run(const ZData::CurveFit::ParamList &parameters, double &y) const {
    // A cached root answers without storing into its name: the walk's business.
    if (mOps.empty() || mRoot->state == EvaluationState::Evaluated)
        return false;
    double stack[MaxStack];
    double *top = stack - 1;
    for (const Op &op : mOps) {
        switch (op.code) {
        case Code::Number:
            *++top = op.number;
            break;
        case Code::Name: {
            // A cached name holds a value of an earlier kind of the name.
            if (op.node->state == EvaluationState::Evaluated)
                return false;
            const symbol *s = op.node->left.sym;
            const SymbolType::Enum type = SymbolTypeOf(s);
            if (type == SymbolType::SymIndexedParameter) {
                // The type is looked up on every run because a name can change its kind after
                // Compile. An index past the list reads as 0: with two parameters, index 2 gives
                // 0.0.
                const quint32 index = ParameterIndex(s);
                *++top = index < static_cast<quint32>(parameters.size()) ? parameters[static_cast<int>(index)].value : 0.0;
            } else if (type == SymbolType::SymVariable) {
                *++top = SymbolValue(s);
            } else {
                return false;
            }
            break;
        }
        case Code::Add:
            // Afterwards top is the left operand's slot and the right operand is still readable
            // just above it: 7 and 2 become 5 in top[0].
            --top;
            top[0] = top[0] + top[1];
            break;
        case Code::Subtract:
            --top;
            top[0] = top[0] - top[1];
            break;
        case Code::Multiply:
            --top;
            top[0] = top[0] * top[1];
            break;
        case Code::Divide:
            --top;
            top[0] = top[0] / top[1];
            break;
        case Code::Negate:
            top[0] = -top[0];
            break;
        case Code::Exp:
            top[0] = std::exp(top[0]);
            break;
        }
    }
    // A NaN on the way is an empty value to the walk, which then stores other things.
    if (std::isnan(top[0]))
        return false;
    // The store follows every refusal, so a false return leaves both the symbol and y untouched. A
    // formula that reads its own target as a variable has already used the old value.
    SetSymbolValue(mTarget, top[0]);
    y = top[0];
    return true;
}
