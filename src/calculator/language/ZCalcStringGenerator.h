#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include <QString>

struct ASTNode;
struct symbol;
struct symlist;

// Writes a syntax tree back as the text a user reads and edits: plain, or a small HTML form with
// the faulty parts in red. Numbers keep their typed text, parentheses come from quantity nodes
// and blanks from the nodes' spacing bytes. One generator per request; calculator thread only.
class ZCalcStringGenerator {
public:
    ZCalcStringGenerator(const ExpressionConfigurationInfo &config, ASTNode *root, ExpressionResultInfo *result,
                         bool html, bool omitAssignmentTarget, bool showCurrentRunLabel, bool referByIdentifier,
                         bool omitUnits);
    ~ZCalcStringGenerator() = default;

    // Returns 0; out is empty without a tree.
    int GenerateInfixString(QString &out);

    // The texts of a measurement reference's qualifiers; false when the qualifier names none
    // that the data source knows.
    static bool OwnsValidUnitName(const symbol *s, const ASTNode *qualifier, QString &unit);
    static bool OwnsValidRunName(const symbol *s, const ASTNode *qualifier, QString &run);
    // The digits of a number text as superscripts; a leading "-" becomes the superscript minus.
    static QString ConvertNumberStringToSuperscript(const char *text, bool &allDigits);
    // The shortest text that reads back as the same double.
    static QString NumberText(double value);

    bool mDirectionMarks = true; // callers may clear it before generating

private:
    void RecGenInfix(const ASTNode *node, int depth);
    void RecGenInfixArguments(const symlist *parameters);
    void RecGenInfixStatements(const ASTNode *node, int depth, bool braces, int trailing);
    void RecGenOperand(const ASTNode *operand, int precedence, int depth);
    void AppendNumStr(const ASTNode *node);
    QString GetOpStr(ZCalcParserLib::NodeType::Enum type) const;
    void RestoreSpacing(int count);
    void Blank();
    void Mark();
    void DirectionMark();
    static bool ImplicitMultiplicationRequiresSpace(const ASTNode *node);
    QString GenerateSymbolName(const ASTNode *reference, const ASTNode *qualifier, bool noQuotes,
                               bool isAssignmentTarget) const;
    QString GenerateSymbolName(const symbol *s) const;
    QString ToSuperscript(const ASTNode *exponent) const;
    // Text from names, units, runs and typed strings, escaped in the HTML form.
    QString Text(const QString &text) const;
    QString CurrentRunLabel() const;

    bool mHtml;
    bool mOmitAssignmentTarget;
    bool mShowCurrentRunLabel;
    bool mReferByIdentifier;
    bool mOmitUnits;
    bool mDecimalComma;
    QChar mSeparator;
    bool mRightToLeft;
    QString mOutput;
    ASTNode *mRoot;
    ExpressionResultInfo *mResult;
};
