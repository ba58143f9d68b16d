#pragma once

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace EquationTokenType {
enum Enum { Separator = 0, Number = 1, Operator = 2, Function = 3, Name = 4 };
}

// One token of an equation and, once the tree is built, its operands: [left, right] for an
// operator, the arguments for a function name. Owned by its parser; a node deletes nothing.
class EquationParserNode {
public:
    QString mText;
    EquationTokenType::Enum mType = EquationTokenType::Name;
    int mPrecedence = 0; // operators only
    QVector<EquationParserNode *> mChildren;
};

// Turns an infix equation of a sensor datasheet ("[1]*2+[2]", "dewpoint([1],[2])") into a tree of
// its tokens. Knows nothing of what names and functions mean. Operators of equal precedence group
// to the right, as the stored equations expect. Used for one text, then discarded.
class EquationParser {
public:
    static constexpr int sMaxDepth = 256; // nesting of groups and argument lists

    EquationParser() = default;
    EquationParser(const EquationParser &) = delete;
    EquationParser &operator=(const EquationParser &) = delete;

    bool Parse(const QString &text);
    void AddToken(const QString &token);
    bool BuildTree();
    bool BuildTree(EquationParserNode **node);
    EquationParserNode *InfixToTree(QVector<EquationParserNode *> &infix);

    EquationParserNode *GetRoot() const { return mRoot; }
    // The name left of "=", or empty.
    QString GetResultName() const { return mResultName; }
    int GetTokenCount() const { return int(mTokens.size()); }

private:
    QString mResultName;
    std::vector<std::unique_ptr<EquationParserNode>> mTokens;
    int mCursor = 0;
    int mDepth = 0;
    EquationParserNode *mRoot = nullptr;
};
