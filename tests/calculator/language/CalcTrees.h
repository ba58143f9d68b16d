/*
 * Builds syntax trees and symbol definitions by hand, so that tests need no parser. The builders
 * allocate through ZCalcNodeHelper and link the nodes they are given without copying them; a Tree
 * around the root then frees the whole structure. A node must therefore hang in one place only.
 */
#pragma once

#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSymbol.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include <initializer_list>
#include <memory>

// Small builders for hand-made trees in tests.
namespace CalcTrees {

namespace NT = ZCalcParserLib::NodeType;

inline ASTNode *Node(NT::Enum type, ASTNode *left = nullptr, ASTNode *right = nullptr) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(type);
    node->left.node = left;
    node->right.node = right;
    return node;
}

// The text is independent of the value: Num(5) still carries "1" unless the caller passes a
// matching text.
inline ASTNode *Num(double value, const char *text = "1") {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NT::Number);
    node->left.number = value;
    node->right.text = ZCalcNodeHelper::DuplicateText(text);
    return node;
}

inline ASTNode *Ref(symbol *s) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NT::Reference);
    node->left.sym = s;
    return node;
}

// Sets only the name and no symbol, unlike Ref.
inline ASTNode *Unresolved(const char *name) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(NT::Reference);
    node->right.text = ZCalcNodeHelper::DuplicateText(name);
    return node;
}

inline ASTNode *WithSymbol(NT::Enum type, symbol *s, ASTNode *right) {
    ASTNode *node = ZCalcNodeHelper::NewCalcNode(type);
    node->left.sym = s;
    node->right.node = right;
    return node;
}

// Arguments as the parser chains them: 25(a, 25(b, c)).
inline ASTNode *Args(std::initializer_list<ASTNode *> arguments) {
    // Built from the last argument backwards. A single argument comes back bare, without an
    // ArgumentList node, and an empty list gives null.
    ASTNode *tail = nullptr;
    for (auto it = arguments.end(); it != arguments.begin();) {
        --it;
        tail = tail == nullptr ? *it : Node(NT::ArgumentList, *it, tail);
    }
    return tail;
}

struct TreeDeleter {
    void operator()(ASTNode *node) const { ZCalcNodeHelper::DestroyCalcNode(node, true); }
};
using Tree = std::unique_ptr<ASTNode, TreeDeleter>;

// Makes s an assignment-defined symbol over the given dependencies (list order as given).
inline void Define(symbol *s, std::initializer_list<symbol *> dependencies) {
    // The old definition and list are freed first, so Define can be called again on the same
    // symbol.
    ZCalcNodeHelper::DestroyCalcNode(s->definition, true);
    ZCalcNodeHelper::DestroySymbolList(s->dependencies);
    s->dependencies = nullptr;
    s->stype = ZCalcParserLib::SymbolType::SymConstant;
    s->definition = WithSymbol(NT::Assignment, s, nullptr);
    // Each entry is put in front, so walking backwards keeps the order: for {a, b}, b goes in
    // first and a ends up at the head.
    for (auto it = dependencies.end(); it != dependencies.begin();) {
        --it;
        s->dependencies = new symlist{*it, s->dependencies};
    }
}

} // namespace CalcTrees
