/*
 * Renders an expression tree as a single string, so that two trees can be compared by comparing
 * text. DumpTree calls itself for the children; the node type decides which member of the left and
 * right sides is read, and absent nodes, texts and symbols each get a marker of their own.
 */
#pragma once

#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcSymbol.h"

#include <cstdio>
#include <string>

// Everything a stored tree keeps, node by node: type, the four spacing bytes, the payload (values
// as hexadecimal floats, texts, symbols by name and data-source id) and the children. A transform
// node reads as the call it came from, since that is how a stored one comes back.
inline std::string DumpTree(const ASTNode *node) {
    namespace NT = ZCalcParserLib::NodeType;
    if (node == nullptr)
        return "-";
    // The quotes keep an empty text, which reads as "", apart from an absent one, which reads as
    // null.
    const auto text = [](const char *t) { return t != nullptr ? "\"" + std::string(t) + "\"" : std::string("null"); };
    const auto sym = [](const symbol *s) {
        return s != nullptr ? std::string(s->name) + "#" + s->dataSourceId.ToString().toStdString() : std::string("nosym");
    };
    char head[96];
    // A transform call takes the type number of a built-in call here and prints its function name
    // in the same braces below, so both forms of one call give the same string.
    const int type = node->type == NT::TransformCall ? int(NT::BuiltInCall) : int(node->type);
    std::snprintf(head, sizeof head, "%d[%u,%u,%u,%u]", type, node->spacing[0], node->spacing[1], node->spacing[2],
                  node->spacing[3]);
    std::string out = head;
    char number[64];
    switch (node->type) {
    case NT::Number:
    case NT::DegreeNumber:
        // Hexadecimal floats are exact, so two numbers that differ only in their last bit still
        // give different dumps.
        std::snprintf(number, sizeof number, "%a", node->left.number);
        return out + "{" + number + " " + text(node->right.text) + "}";
    case NT::Reference:
        if (node->left.sym == nullptr)
            return out + "{unresolved " + text(node->right.text) + "}";
        return out + "{" + sym(node->left.sym) + "}(" + DumpTree(node->right.node) + ")";
    case NT::Unit:
        return out + "{" + std::to_string(node->left.integer) + "}(" + DumpTree(node->right.node) + ")";
    case NT::AbsoluteValue:
    case NT::UnaryPlus:
    case NT::UnaryMinus:
    case NT::Quantity:
        return out + "(" + DumpTree(node->left.node) + ")";
    case NT::TransformCall:
        return out + "{" + (node->left.transform != nullptr ? node->left.transform->GetFunctionName() : "null") + "}("
            + DumpTree(node->right.node) + ")";
    case NT::BuiltInCall:
    case NT::UserCall:
    case NT::UserFunctionDeclaration:
    case NT::Assignment:
    case NT::RejectedAssignment:
        // A built-in function is identified by name alone, while the other kinds add the
        // data-source id. A built-in call without a symbol falls through to sym and reads as
        // nosym.
        return out + "{" + (node->type == NT::BuiltInCall && node->left.sym != nullptr ? node->left.sym->name
                                                                                       : sym(node->left.sym))
            + "}(" + DumpTree(node->right.node) + ")";
    case NT::ExpressionString:
        return out + "{" + text(node->left.text) + " " + std::to_string(node->right.integer) + "}";
    case NT::Infinity:
        return out + "{" + std::to_string(node->left.sign) + " " + text(node->right.text) + "}";
    case NT::DataGroup:
        return out + "{" + std::to_string(node->left.integer) + ":" + std::to_string(node->right.unsignedInteger) + "}";
    case NT::MissingReference:
    case NT::EmptyParameter:
        return out;
    // Types that reach this point must hold nodes, or null, on both sides.
    default:
        return out + "(" + DumpTree(node->left.node) + ", " + DumpTree(node->right.node) + ")";
    }
}
