/*
 * Drives a ZCalcParser for tests and turns its output into short strings that an assertion can
 * compare. Constructing a ParserSetup prepares the scopes and functions. Parse then resets the
 * parser, parses one text and renders the staged tree through the recursive Describe. Tokens
 * resets the parser the same way but pulls codes straight from yylex, without the grammar, and
 * spells them through Name. Both work on the one parser member, so each call starts by clearing
 * the parse state the previous one left.
 */
#pragma once

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/CalcGrammar.h"
#include "calculator/language/CalcScanner.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcParser.h"

#include <string>
#include <vector>

int yylex(yy::CalculationParser::value_type *value, yy::location *location, ZCalcParser &parser);

// A parser as the calculation manager sets it up: constants and user scopes, the standard
// functions, "neg" disabled, names landing in the user scope.
struct ParserSetup {
    ParserSetup() {
        // The container manager has to exist before the next lines fetch it, and the user scope
        // has to be created before it can become the current one.
        parser.PrepareContainerManager();
        parser.GetContainerManager()->CreateCalculationContainer(ZCalcParserLib::ScopeType::Constants, false);
        parser.GetContainerManager()->CreateCalculationContainer(ZCalcParserLib::ScopeType::User, true);
        parser.SetCurrentScope(ZCalcParserLib::ScopeType::User);
        parser.AddStandardFunctions();
        parser.SetFunctionDisabled(ZCalcParserLib::FuncType::Neg, true);
    }

    // Parses one text afresh and describes the staged tree.
    std::string Parse(const char *text, bool decimalComma = false) {
        parser.ClearParseState(true);
        // Set on each call, so a text parsed with decimal commas does not leave that mode on for
        // the next one.
        parser.SetUsesDecimalComma(decimalComma);
        parser.ParseFromString(text, false);
        const ZCalcExpression *staged = parser.GetStagedExpression();
        return staged != nullptr ? Describe(staged->GetRoot()) : "nothing";
    }

    // The tree as type(left, right): numbers by their text, references by their name, calls with
    // the function's name first; "null" for an absent child.
    static std::string Describe(const ASTNode *node) {
        namespace NT = ZCalcParserLib::NodeType;
        if (node == nullptr)
            return "null";
        const std::string type = std::to_string(static_cast<int>(node->type));
        switch (node->type) {
        case NT::Number:
        case NT::DegreeNumber:
            return node->right.text;
        case NT::Reference:
            // What the right side holds depends on left.sym: a name as text when the symbol is
            // unresolved, an optional child node when it is resolved.
            if (node->left.sym == nullptr)
                return node->right.text;
            return node->right.node != nullptr ? std::string(node->left.sym->name) + "@" + Describe(node->right.node)
                                               : node->left.sym->name;
        case NT::Unit:
            return std::to_string(node->left.integer);
        case NT::Infinity:
        case NT::EmptyParameter:
        case NT::MissingReference:
            return type;
        case NT::ExpressionString:
            return "29\"" + std::string(node->left.text) + "\"";
        case NT::AbsoluteValue:
        case NT::UnaryPlus:
        case NT::UnaryMinus:
        case NT::Quantity:
            return type + "(" + Describe(node->left.node) + ")";
        case NT::TransformCall:
            return type + "(" + (node->left.transform != nullptr ? node->left.transform->GetFunctionName() : "null")
                + ", " + Describe(node->right.node) + ")";
        case NT::BuiltInCall:
        case NT::UserCall:
        case NT::Assignment:
        case NT::RejectedAssignment:
        case NT::UserFunctionDeclaration:
            return type + "(" + (node->left.sym != nullptr ? node->left.sym->name : "null") + ", "
                + Describe(node->right.node) + ")";
        // Both sides are read as child nodes here, so a type that keeps a number, text or symbol
        // in one of them needs a case of its own above.
        default:
            return type + "(" + Describe(node->left.node) + ", " + Describe(node->right.node) + ")";
        }
    }

    // The normal-mode tokens of a text, by name.
    std::string Tokens(const char *text, bool decimalComma = false) {
        parser.ClearParseState(true);
        parser.SetUsesDecimalComma(decimalComma);
        // This string lives until after CalcScannerEnd, so the buffer handed over by pointer stays
        // valid for the whole scan.
        std::string line = std::string(text) + "\n";
        CalcScannerBegin(line.data(), static_cast<int>(line.size()));
        std::string out;
        yy::CalculationParser::value_type value{};
        yy::location location;
        for (int code; (code = yylex(&value, &location, parser)) != 0;) {
            if (!out.empty())
                out += ' ';
            out += Name(code);
            // Codes 259 to 262 run from NUMBER to INFINITY_CONSTANT. They carry an allocated text
            // that the caller has to release, just as a MEASUREMENT (266) carries a reference to
            // free.
            if (code >= 259 && code <= 262) {
                out += std::string("(") + value.text + ")";
                delete[] value.text;
            } else if (code == 266) {
                ZCalcParser::FreeMeasurementReference(value.meas);
            }
        }
        CalcScannerEnd();
        return out;
    }

    static std::string Name(int code) {
        // The index is the code minus 258, so 281 reads names[23], MINUS. Entries such as "270"
        // hold the place of their code and keep the later names aligned; a code outside 258 to 292
        // comes back as its decimal number.
        static const char *const names[] = {
            "REPORTED_TOKEN", "NUMBER", "DEGREE_NUMBER", "SUPERSCRIPT", "INFINITY_CONSTANT", "SYMBOL", "FUNCTION",
            "USER_FUNCTION", "MEASUREMENT", "OPEN_PAREN", "CLOSE_PAREN", "BAD_TOKEN", "270", "OPEN_BRACE",
            "CLOSE_BRACE", "NEWLINE", "IF", "THEN", "ELSE", "277", "278", "COMPARISON", "ASSIGN", "MINUS", "PLUS",
            "283", "DIVIDE", "MULTIPLY", "UNARY_PLUS", "UNARY_MINUS", "POWER", "COMMA", "SEMICOLON", "RANGE",
            "ALL_REALS"};
        return code >= 258 && code <= 292 ? names[code - 258] : std::to_string(code);
    }

    // Declared before the parser because members are constructed in this order and the parser is
    // built from it.
    ZCalcFunctionInfo functions;
    ZCalcParser parser{functions};
};
