/*
 * Goes through the typed text a second time, guided by the parsed tree, and stores in each node's
 * spacing bytes how far its tokens stood from the one before. DetermineNodeSpacing starts a cursor
 * at 0 that the recursive walk shares by reference; a hit moves it past the token, so children
 * must be walked in the order they were typed. What a spacing byte means depends on the node type.
 * A miss ends the walk with false, except where a sign is optional or has another spelling to try.
 */
#include "calculator/language/ZCalcNodeHelper.h"

#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcSymbol.h"

#include <cstring>
#include <initializer_list>

// The typed-spacing walk: which blanks stood before each token of each node, found by searching
// the typed text from a cursor in the order the tokens were typed.
using namespace ZCalcParserLib;

namespace {

// ASCII white space only: the C library's class for bytes >= 0x80 depends on the locale.
bool IsAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void Store(unsigned char &gap, long distance) {
    // A distance of 300 is stored as 44.
    gap = static_cast<unsigned char>(distance & 0xFF); // wide gaps wrap; the cursor does not
}

bool FindCharacter(unsigned char &gap, char c, const char *text, int &cursor) {
    const char *from = text + cursor;
    const char *found = std::strchr(from, c);
    if (found == nullptr)
        return false;
    // The gap counts all bytes passed over, whatever they are. On a miss, gap and cursor keep
    // their values. From cursor 1 in "f (" the gap is 1 and the cursor goes to 3.
    Store(gap, found - from);
    cursor = static_cast<int>(found + 1 - text);
    return true;
}

// The blanks the scanner skips between tokens (space, tab, no-break space) from at; the first
// byte after them.
int SkipBlanks(const char *text, int at) {
    // Newlines are not skipped here, though IsAsciiBlank accepts them. Reading one byte ahead
    // stays inside the text because 0xC2 is not the terminator. Gaps count bytes, so a no-break
    // space adds 2.
    for (;;) {
        if (text[at] == ' ' || text[at] == '\t')
            ++at;
        else if (static_cast<unsigned char>(text[at]) == 0xC2
                 && static_cast<unsigned char>(text[at + 1]) == 0xA0)
            at += 2;
        else
            return at;
    }
}

// One of the spellings right after the blanks at the cursor. An operator stands there and nowhere
// later: searching on would take a later ASCII sign for one typed as ×, ÷ or −, and store the
// text between as blanks nobody typed.
bool FindAnchored(unsigned char &gap, std::initializer_list<const char *> spellings, const char *text,
                  int &cursor) {
    const int at = SkipBlanks(text, cursor);
    for (const char *spelling : spellings) {
        const size_t length = std::strlen(spelling);
        // The comparison stops at the terminator, so a spelling longer than the remaining text
        // just fails to match.
        if (std::strncmp(text + at, spelling, length) == 0) {
            Store(gap, at - cursor);
            cursor = at + static_cast<int>(length);
            return true;
        }
    }
    return false;
}

// An operator in each form the scanner reads it.
bool FindOperator(unsigned char &gap, char op, const char *text, int &cursor) {
    switch (op) {
    case '+': return FindAnchored(gap, {"+", "\u02d6"}, text, cursor);
    case '-': return FindAnchored(gap, {"-", "\u02d7", "\u2212"}, text, cursor);
    case '*': return FindAnchored(gap, {"*", "\u00d7", "\u2715", "\u2716"}, text, cursor);
    case '/': return FindAnchored(gap, {"/", "\u00f7", "\u2044", "\u2215"}, text, cursor);
    default: {
        const char single[2] = {op, '\0'};
        return FindAnchored(gap, {single}, text, cursor);
    }
    }
}

// A number's text; one whose sign the parser folded in ("-2" from "- 2" or "−2") finds the sign
// in any form, then its digits after any blanks.
bool FindNumber(unsigned char &gap, const char *number, const char *text, int &cursor) {
    if (number == nullptr || number[0] == '\0')
        return false;
    if (number[0] != '-' || number[1] == '\0')
        return FindAnchored(gap, {number}, text, cursor);
    // Works on a copy of the cursor, so a miss on the digits leaves the caller's cursor alone. In
    // " - 2" from 0 the sign has gap 1 and the cursor ends at 4; the blank after the sign is not
    // kept.
    int at = cursor;
    unsigned char sign = 0, unused = 0;
    if (!FindOperator(sign, '-', text, at) || !FindAnchored(unused, {number + 1}, text, at))
        return false;
    gap = sign;
    cursor = at;
    return true;
}

} // namespace

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char &gap, const char *token, bool bracketed,
                                                   const char *text, int &cursor) {
    if (token == nullptr || token[0] == '\0')
        return false;
    const char *from = text + cursor;
    const size_t length = std::strlen(token);
    if (bracketed && token[0] == '[') {
        // A measurement typed with more qualifiers inside its brackets still matches.
        if (token[length - 1] != ']')
            return false;
        const char *open = std::strchr(from, '[');
        // Compares the token without its closing bracket: "[A]" is tested as "[A", so "[A:mean]"
        // matches and the cursor goes behind its closing bracket. Only the first opening bracket
        // after the cursor is tried.
        if (open == nullptr || std::strncmp(open, token, length - 1) != 0)
            return false;
        const char *close = std::strchr(open + length - 1, ']');
        if (close == nullptr)
            return false;
        Store(gap, open - from);
        cursor = static_cast<int>(close + 1 - text);
        return true;
    }
    // Unlike FindAnchored, this searches anywhere ahead, and text in between counts into the gap.
    const char *found = std::strstr(from, token);
    if (found == nullptr)
        return false;
    long distance = found - from;
    int end = static_cast<int>(found + length - text);
    // The distance test keeps found[-1] from looking before the cursor. For x typed in quotes
    // after one blank, the distance drops from 2 to 1 and the cursor lands behind the closing
    // quote.
    if (distance != 0 && found[-1] == '"' && found[length] == '"') {
        // Typed between quotes: the gap ends at the opening quote.
        --distance;
        ++end;
    }
    Store(gap, distance);
    cursor = end;
    return true;
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char &gap, const QString &token, bool bracketed,
                                                   const char *text, int &cursor) {
    // The named array keeps the bytes alive while the call uses their pointer.
    const QByteArray utf8 = token.toUtf8();
    return DetermineNodeSpacingOfTarget(gap, utf8.constData(), bracketed, text, cursor);
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char &gap, const symbol *s, const char *text, int &cursor,
                                                   const QMap<symbol *, char *> &typedNames) {
    if (s == nullptr || s->name == nullptr)
        return false;
    // The typed form is tried first, directly after the blanks; if it is not there, the symbol's
    // own name is searched for from the unchanged cursor.
    if (const char *typed = typedNames.value(const_cast<symbol *>(s), nullptr)) {
        int at = cursor;
        while (text[at] != '\0' && IsAsciiBlank(text[at]))
            ++at;
        const size_t length = std::strlen(typed);
        if (std::strncmp(text + at, typed, length) == 0) {
            Store(gap, at - cursor);
            cursor = at + static_cast<int>(length);
            return true;
        }
    }
    return DetermineNodeSpacingOfTarget(gap, s->name, true, text, cursor);
}

bool ZCalcNodeHelper::DetermineNodeSpacing(ASTNode *root, const char *text, const QMap<symbol *, char *> &typedNames) {
    if (root == nullptr || text == nullptr)
        return false;
    int cursor = 0;
    return RecDetermineNodeSpacing(root, text, cursor, typedNames, 0);
}

bool ZCalcNodeHelper::RecDetermineNodeSpacing(ASTNode *node, const char *text, int &cursor,
                                              const QMap<symbol *, char *> &typedNames, int depth) {
    // The limit bounds the call stack. A null child counts as a miss, so cases where a child may
    // be absent test for null themselves.
    if (node == nullptr || depth > 2 * MaxTreeDepth)
        return false;
    unsigned char *sp = node->spacing;
    auto walk = [&](ASTNode *child) { return RecDetermineNodeSpacing(child, text, cursor, typedNames, depth + 1); };
    auto find = [&](unsigned char &gap, const char *token) {
        return DetermineNodeSpacingOfTarget(gap, token, false, text, cursor);
    };
    switch (node->type) {
    case NodeType::Number:
    case NodeType::DegreeNumber:
        return FindNumber(sp[0], node->right.text, text, cursor);
    case NodeType::ExpressionString:
        return find(sp[0], node->left.text);
    case NodeType::Infinity:
        return find(sp[0], "\u221e");
    case NodeType::EmptyParameter:
        return true;
    case NodeType::Reference:
        if (node->left.sym == nullptr) // unresolved: the name is kept as typed
            return DetermineNodeSpacingOfTarget(sp[0], node->right.text, true, text, cursor);
        return DetermineNodeSpacingOfTarget(sp[0], node->left.sym, text, cursor, typedNames);
    case NodeType::Add:
    case NodeType::Subtract:
    case NodeType::Multiply:
    case NodeType::Divide:
    case NodeType::Power:
    case NodeType::Greater:
    case NodeType::Less: {
        // Indexed by distance from Add, so the table depends on the enum's values: Power must stay
        // 8 above Add, Greater 10 and Less 11. The zeros fill places of types this case does not
        // handle.
        static const char operators[] = {'+', '-', '*', '/', 0, 0, 0, 0, '^', 0, '>', '<'};
        // A miss ends the walk: searching on from a lost cursor would store blanks nobody typed.
        if (!walk(node->left.node))
            return false;
        if (!FindOperator(sp[0], operators[node->type - NodeType::Add], text, cursor)) {
            // A product the grammar made of juxtaposition (x^2y, a*b c) has no sign of its own.
            if (node->type != NodeType::Multiply)
                return false;
            // The failed search left the cursor alone, so blanks before the right factor go into
            // that factor's own gap.
            sp[0] = 0;
        }
        return walk(node->right.node);
    }
    case NodeType::ImplicitMultiply:
        return walk(node->left.node) && walk(node->right.node);
    case NodeType::UnaryPlus:
    case NodeType::UnaryMinus:
        if (!FindOperator(sp[0], node->type == NodeType::UnaryPlus ? '+' : '-', text, cursor))
            return false;
        return node->left.node == nullptr || walk(node->left.node);
    case NodeType::SuperscriptPower: {
        if (!walk(node->left.node))
            return false;
        ASTNode *exponent = node->right.node;
        // Any other exponent ends the case here, with the cursor still behind the base.
        if (exponent == nullptr || exponent->type != NodeType::Number)
            return true;
        bool allDigits = false;
        const QString digits = ZCalcStringGenerator::ConvertNumberStringToSuperscript(exponent->right.text, allDigits);
        // The exponent is searched for in its converted form, and the gap goes into the exponent's
        // node, not the power's.
        return DetermineNodeSpacingOfTarget(exponent->spacing[0], digits, false, text, cursor);
    }
    case NodeType::NotEqual:
    case NodeType::Equal:
    case NodeType::GreaterEqual:
    case NodeType::LessEqual:
    case NodeType::Range: {
        static const char *const ascii[] = {"<>", "==", ">=", "<="};
        static const char *const unicode[] = {"\u2260", "\u2261", "\u2265", "\u2264"};
        // Each spelling is tried from this cursor, and the left side is walked again, because a
        // failed try has moved it. Both tables follow the enum order NotEqual, Equal,
        // GreaterEqual, LessEqual.
        const int start = cursor;
        for (int form = 0; form < 2; ++form) {
            // The Range token includes a blank on either side, so only extra blanks before it
            // count: two blanks before the dots store 1.
            const char *op = node->type == NodeType::Range ? " .. "
                : form == 0                                ? ascii[node->type - NodeType::NotEqual]
                                                           : unicode[node->type - NodeType::NotEqual];
            cursor = start;
            const bool ok = walk(node->left.node)
                && (node->type == NodeType::Range ? find(sp[0], op) : FindAnchored(sp[0], {op}, text, cursor))
                && walk(node->right.node);
            if (ok || node->type == NodeType::Range)
                return ok;
        }
        return false;
    }
    case NodeType::BuiltInCall:
    case NodeType::UserCall:
    case NodeType::TransformCall: {
        // A transform node was typed as the call of its function.
        const symbol *function = node->type != NodeType::TransformCall ? node->left.sym
            : node->left.transform != nullptr                          ? node->left.transform->GetFunctionSymbol()
                                                                       : nullptr;
        // Bytes 0 to 2 hold the gaps before the name and the two parentheses: "sum( a )" gives 0,
        // 0 and 1, and the blank before a goes into a's own node.
        if (function == nullptr || !find(sp[0], function->name) || !FindCharacter(sp[1], '(', text, cursor))
            return false;
        if (node->right.node != nullptr && !walk(node->right.node))
            return false;
        return FindCharacter(sp[2], ')', text, cursor);
    }
    case NodeType::ArgumentList: {
        if (!walk(node->left.node))
            return false;
        const char *from = text + cursor;
        const char *comma = std::strchr(from, ',');
        const char *semicolon = std::strchr(from, ';');
        // Either sign may separate arguments, and the nearer one counts. Separators inside a
        // nested call already lie behind the cursor, since the left side was walked first. Byte 3
        // keeps the sign itself, not a gap.
        const char *separator = comma == nullptr ? semicolon
            : semicolon == nullptr              ? comma
                                                : std::min(comma, semicolon);
        if (separator == nullptr)
            return false;
        Store(sp[0], separator - from);
        sp[3] = static_cast<unsigned char>(*separator);
        cursor = static_cast<int>(separator + 1 - text);
        return node->right.node == nullptr || walk(node->right.node);
    }
    case NodeType::StatementList:
        return RecDetermineNodeSpacingOfStatementList(node, false, text, cursor, typedNames, depth);
    case NodeType::UserFunctionDeclaration: {
        if (node->left.sym == nullptr)
            return false;
        unsigned char skipped = 0;
        // The search for the closing parenthesis jumps over the parameters, which get no gaps of
        // their own. "{f(x)} = x;" stores 0, 0, 1 and 0 in bytes 0 to 3.
        if (!FindCharacter(skipped, '{', text, cursor) || !find(sp[0], node->left.sym->name)
            || !FindCharacter(skipped, ')', text, cursor) || !FindCharacter(sp[1], '}', text, cursor)
            || !FindCharacter(sp[2], '=', text, cursor))
            return false;
        ASTNode *body = node->right.node;
        // A list body keeps its braces and semicolons in its own spacing bytes; a single body ends
        // at this node's semicolon.
        if (body != nullptr && body->type == NodeType::StatementList)
            return RecDetermineNodeSpacingOfStatementList(body, true, text, cursor, typedNames, depth);
        return walk(body) && FindCharacter(sp[3], ';', text, cursor);
    }
    case NodeType::Assignment:
    case NodeType::RejectedAssignment:
        if (node->left.sym == nullptr || !find(sp[0], node->left.sym->name) || !FindCharacter(sp[1], '=', text, cursor))
            return false;
        return node->right.node != nullptr && walk(node->right.node);
    case NodeType::Quantity:
        if (!FindCharacter(sp[0], '(', text, cursor))
            return false;
        if (node->left.node != nullptr && !walk(node->left.node))
            return false;
        return FindCharacter(sp[1], ')', text, cursor);
    case NodeType::ModelRange:
        if (!FindCharacter(sp[0], '{', text, cursor) || !walk(node->left.node) || !FindCharacter(sp[1], ';', text, cursor))
            return false;
        if (node->right.node != nullptr) {
            if (!walk(node->right.node))
                return false;
        } else {
            // The whole-real-line sign stands where the step would: its bytes are no blank.
            unsigned char skipped = 0;
            // The result is not tested: without the sign the cursor stays put and the closing
            // brace is searched from there. With it, the sign's three UTF-8 bytes are kept out of
            // byte 2.
            DetermineNodeSpacingOfTarget(skipped, "\u211d", false, text, cursor);
        }
        return FindCharacter(sp[2], '}', text, cursor);
    case NodeType::IfThen:
        return find(sp[0], "if") && walk(node->left.node) && find(sp[1], "then") && walk(node->right.node)
            && FindCharacter(sp[2], ';', text, cursor);
    case NodeType::IfThenElse:
        // The part from "then" to the last semicolon is walked through the right child, a ThenElse
        // node.
        return find(sp[0], "if") && walk(node->left.node) && (node->right.node == nullptr || walk(node->right.node));
    case NodeType::ThenElse:
        return find(sp[0], "then") && walk(node->left.node) && FindCharacter(sp[1], ';', text, cursor)
            && find(sp[2], "else") && walk(node->right.node) && FindCharacter(sp[3], ';', text, cursor);
    default:
        // Types without a case, such as Unit and DataGroup, count as a miss and so end the walk.
        return false;
    }
}

bool ZCalcNodeHelper::RecDetermineNodeSpacingOfStatementList(ASTNode *list, bool braced, const char *text, int &cursor,
                                                             const QMap<symbol *, char *> &typedNames, int depth) {
    if (list == nullptr || depth > 2 * MaxTreeDepth)
        return false;
    unsigned char *sp = list->spacing;
    // Only the first list of a braced body looks for braces; its tail is walked with braced false.
    // With "{a;b;}" as two chained lists, both store their semicolon's gap in byte 1, and the
    // first stores the closing brace's gap in byte 2 once the tail is done.
    if (braced && !FindCharacter(sp[0], '{', text, cursor))
        return false;
    if (!RecDetermineNodeSpacing(list->left.node, text, cursor, typedNames, depth + 1)
        || !FindCharacter(sp[1], ';', text, cursor))
        return false;
    ASTNode *rest = list->right.node;
    if (rest != nullptr) {
        const bool ok = rest->type == NodeType::StatementList
            ? RecDetermineNodeSpacingOfStatementList(rest, false, text, cursor, typedNames, depth + 1)
            : RecDetermineNodeSpacing(rest, text, cursor, typedNames, depth + 1);
        if (!ok)
            return false;
    }
    return !braced || FindCharacter(sp[2], '}', text, cursor);
}
