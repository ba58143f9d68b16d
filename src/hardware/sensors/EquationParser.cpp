/*
 * Splits equation text into tokens and links them into a tree, recursing at each parenthesis and
 * running a two-stack operator pass over each expression in between. Parse cuts the text and hands
 * the pieces to AddToken, which classifies each one with a look at the tokens before it. BuildTree
 * then walks mTokens through the shared mCursor, so a caller resumes exactly where its nested call
 * stopped. The tree is only raw pointers into mTokens. Tokens and their children are not reset
 * between texts, and a failure can leave the root set, so the root counts only after a true
 * result.
 */
#include "hardware/sensors/EquationParser.h"

#include <QDebug>

namespace {

// ASCII digits only; QChar::isDigit would also accept the decimal digits of other scripts.
bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An operator that is still to be applied: a built group is an operand.
bool IsOperator(const EquationParserNode *node) {
    return node->mType == EquationTokenType::Operator && node->mChildren.isEmpty();
}

// Raises the nesting depth for one call of the tree builder and lowers it on every return.
class DepthGuard {
public:
    explicit DepthGuard(int &depth)
        : mDepth(depth) {
        ++mDepth;
    }
    ~DepthGuard() { --mDepth; }
    int Depth() const { return mDepth; }

private:
    int &mDepth;
};

} // namespace

bool EquationParser::Parse(const QString &text) {
    // ";" and "=" split the text too, but AddToken gives them the type Name, so BuildTree has to
    // recognise "=" by its text.
    static const QString sOperators = QStringLiteral("(),;=+-*/^%");
    QString current;
    bool isNumber = false;
    bool exponent = false;
    for (const QChar c : text) {
        // In "1e-5" the "-" comes straight after the "e" of a number, so it is kept as part of the
        // token instead of ending it. In "rate-2" the token is no number, and the "-" remains an
        // operator.
        const bool signOfExponent = exponent && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        const bool isOperator = !signOfExponent && sOperators.contains(c);
        const bool isSpace = c == QLatin1Char(' ');
        bool ends = isSpace || isOperator;
        if (!ends && isNumber && !IsDigit(c) && c != QLatin1Char('.') && c != QLatin1Char('e') &&
            c != QLatin1Char('E') && !signOfExponent)
            ends = true; // c begins the next token
        if (ends) {
            // Neighbouring delimiters, as in ")*", leave nothing between them. The check also
            // keeps AddToken's precondition of a non-empty token.
            if (!current.isEmpty())
                AddToken(current);
            current.clear();
            isNumber = false;
        }
        if (isOperator) {
            AddToken(QString(c));
        } else if (!isSpace) {
            // The first character decides for the whole token: "x2" and "[1]" are not numbers,
            // although they contain digits.
            if (current.isEmpty())
                isNumber = IsDigit(c);
            current += c;
            exponent = isNumber && (c == QLatin1Char('e') || c == QLatin1Char('E'));
        }
    }
    // The last token has no delimiter after it to push it out.
    if (!current.isEmpty())
        AddToken(current);
    return BuildTree();
}

// The token must not be empty, since its first character is read. The type depends on the tokens
// already added, so they have to arrive in text order.
void EquationParser::AddToken(const QString &token) {
    auto node = std::make_unique<EquationParserNode>();
    node->mText = token;
    EquationParserNode *previous = mTokens.empty() ? nullptr : mTokens.back().get();
    if (token == QLatin1String("+") || token == QLatin1String("-")) {
        node->mType = EquationTokenType::Operator;
        node->mPrecedence = 1;
    } else if (token == QLatin1String("*") || token == QLatin1String("/") || token == QLatin1String("%")) {
        node->mType = EquationTokenType::Operator;
        node->mPrecedence = 2;
    } else if (token == QLatin1String("^")) {
        node->mType = EquationTokenType::Operator;
        node->mPrecedence = 3;
    } else if (token == QLatin1String("!")) {
        node->mType = EquationTokenType::Operator;
        node->mPrecedence = 4;
    } else if (token == QLatin1String("(")) {
        node->mType = EquationTokenType::Separator;
        // Only the "(" reveals that the name before it is a function. BuildTree relies on the
        // changed type to tell an argument list from a plain group.
        if (previous && previous->mType == EquationTokenType::Name)
            previous->mType = EquationTokenType::Function;
    } else if (token == QLatin1String(")") || token == QLatin1String(",")) {
        node->mType = EquationTokenType::Separator;
    } else if (token.at(0) == QLatin1Char('.') || IsDigit(token.at(0))) {
        node->mType = EquationTokenType::Number;
        // In "2*-3" the token before the "-" is "*", so the "-" is removed and the number becomes
        // "-3". In "[1]-3" or "(1)-3" an operand comes before it, and the "-" stays a subtraction.
        if (previous && previous->mType == EquationTokenType::Operator && previous->mText == QLatin1String("-")) {
            const EquationParserNode *before = mTokens.size() >= 2 ? mTokens[mTokens.size() - 2].get() : nullptr;
            const bool binary = before && (before->mType == EquationTokenType::Name ||
                                           before->mType == EquationTokenType::Number ||
                                           before->mText == QLatin1String(")"));
            if (!binary) {
                // A sign, not an operator: it joins the number.
                mTokens.pop_back();
                node->mText.prepend(QLatin1Char('-'));
            }
        }
    } else {
        node->mType = EquationTokenType::Name;
    }
    mTokens.push_back(std::move(node));
}

bool EquationParser::BuildTree() {
    // For "y=[1]*2" the result name is "y" and the tree starts at token 2, just behind the "=".
    if (mTokens.size() > 1 && mTokens[1]->mText == QLatin1String("=")) {
        mResultName = mTokens[0]->mText;
        mCursor = 2;
    } else {
        mResultName.clear();
        mCursor = 0;
    }
    mRoot = nullptr;
    mDepth = 0;
    return BuildTree(&mRoot);
}

// A null *node asks for a group, and the finished expression is stored there. A non-null *node is
// a function, and each expression ended by "," or ")" is appended to its children.
bool EquationParser::BuildTree(EquationParserNode **node) {
    // The outermost call has depth 1, so 255 nested parentheses still fit within the limit of 256.
    const DepthGuard depth(mDepth);
    // Every level of nesting is one call: a hostile text must not exhaust the stack.
    if (depth.Depth() > sMaxDepth) {
        qDebug() << "Failed to build tree: nested deeper than" << sMaxDepth;
        return false;
    }
    QVector<EquationParserNode *> infix;
    for (;;) {
        if (mCursor >= int(mTokens.size())) {
            // An unclosed group or argument list is no equation.
            EquationParserNode *tree = depth.Depth() == 1 ? InfixToTree(infix) : nullptr;
            if (!tree) {
                qDebug() << "Failed to build tree:2";
                return false;
            }
            *node = tree;
            return true;
        }
        EquationParserNode *token = mTokens[size_t(mCursor++)].get();
        if (token->mText == QLatin1String("(")) {
            bool built;
            // The function's node is already in infix as an operand. The nested call only hangs
            // the arguments on it, so nothing is appended here, unlike for a group.
            if (!infix.isEmpty() && infix.last()->mType == EquationTokenType::Function) {
                EquationParserNode *function = infix.last();
                built = BuildTree(&function);
            } else {
                EquationParserNode *group = nullptr;
                built = BuildTree(&group);
                if (built)
                    infix.append(group);
            }
            if (!built) {
                qDebug() << "Failed to build tree";
                return false;
            }
            continue;
        }
        if (token->mText == QLatin1String(")") || token->mText == QLatin1String(",")) {
            // An empty expression gives no tree, so "f()" and "f(1,)" both fail.
            EquationParserNode *tree = InfixToTree(infix);
            if (!tree) {
                qDebug() << "Failed to build tree:1";
                return false;
            }
            if (!*node)
                *node = tree;
            else
                (*node)->mChildren.append(tree);
            // At depth 1 a ")" has no partner; it is accepted only as the very last token.
            if (token->mText == QLatin1String(")")) {
                // An unmatched ")" must not silently drop what follows it.
                if (depth.Depth() == 1 && mCursor < int(mTokens.size())) {
                    qDebug() << "Failed to build tree: unmatched )";
                    return false;
                }
                return true;
            }
            infix.clear();
            continue;
        }
        infix.append(token);
    }
}

// Expects one expression without parentheses or commas, its groups and functions already reduced
// to single operands. Returns null unless exactly one tree results.
EquationParserNode *EquationParser::InfixToTree(QVector<EquationParserNode *> &infix) {
    QVector<EquationParserNode *> operands;
    QVector<EquationParserNode *> operators;
    bool ok = true;
    const auto reduce = [&operands, &operators]() {
        // The operator is taken off even when operands are missing, so the loops that call this
        // shrink the stack each time and come to an end.
        EquationParserNode *op = operators.takeLast();
        if (operands.size() < 2)
            return false;
        // The right operand was pushed last and so comes off first; swapping these two lines would
        // turn 8-3 into 3-8.
        EquationParserNode *right = operands.takeLast();
        EquationParserNode *left = operands.takeLast();
        op->mChildren = {left, right};
        operands.append(op);
        return true;
    };
    for (EquationParserNode *entry : std::as_const(infix)) {
        if (!IsOperator(entry)) {
            operands.append(entry);
            continue;
        }
        // Strictly greater, so equal precedence waits and groups to the right: 8-3-2 becomes
        // 8-(3-2), which is 7. With ">=" it would be 3. In 2*3+4 the "*" has precedence 2 against
        // 1 and is applied first.
        while (!operators.isEmpty() && operators.last()->mPrecedence > entry->mPrecedence)
            ok = reduce() && ok;
        operators.append(entry);
    }
    // reduce() has to stand before "&& ok": the other way round, one failure would skip every
    // later call and the loop would never end.
    while (!operators.isEmpty())
        ok = reduce() && ok;
    // Two operands without an operator, as in "2 3", leave two entries; an empty expression leaves
    // none.
    if (!ok || operands.size() != 1) {
        qDebug() << "Failed to build tree from infix";
        return nullptr;
    }
    return operands.first();
}
