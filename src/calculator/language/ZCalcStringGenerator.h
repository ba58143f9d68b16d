#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include <QString>

class ExperimentUID;
struct ASTNode;
struct symbol;
struct symlist;

// The fence openings of the MathML form and their common ending.
extern const char *const kFencedParensString;
extern const char *const kFencedSqBrcktString;
extern const char *const kFencedCurlyBraceString;
extern const char *const kFencedEndingString;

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

    // ---- MathML, for the typeset display and the clipboard ----
    enum mmlTagType {
        mmlMath = 1, mmlRow, mmlOperator, mmlNumber, mmlIdentifier, mmlMeasurement, mmlStyle, mmlFraction,
        mmlSuperscript, mmlSubscript, mmlFenced, mmlTableRow
    };
    // The whole expression as MathML; out is empty without a tree. Every text taken from names,
    // units, runs and typed strings is escaped.
    int GenerateMMLString(QString &out, const ExperimentUID &dataSourceId, bool asTableRow, bool appendValue,
                          bool fullMath, const QString *width);
    // The same with the options as flag bits: 0x1000 table row, 0x2000 value, 0x4000 full math.
    int GenerateMMLString(QString &out, const ExperimentUID &dataSourceId, unsigned int flags, const QString *width);
    // Splits a typed text around its error span; all three parts escaped.
    static void SplitString(const char *text, int length, int errorColumn, int errorLength, QString &before,
                            QString &error, QString &after);
    static QString RemoveExtraneousUnderscores(const QString &name);

    bool mDirectionMarks = true; // callers may clear it before generating

private:
    QString gettag(mmlTagType kind, bool closing) const;
    void genmml(const ASTNode *node, int depth);
    void genmmlfunc(const ASTNode *call, int funcType, const QString &name, int depth, bool styleOpened,
                    bool savedInsideStyle);
    void genmmlname(mmlTagType kind, QString name, bool quoted, const symbol *s, const ASTNode *qualifier);
    QString genmmlstructured(const QString &name) const;
    QString genmmlelem(mmlTagType kind, const QString &text) const;
    void genmmlnamesuffix(const symbol *s, const ASTNode *qualifier);
    void RecGenMMLArguments(const symlist *parameters);
    void RecGenMMLStatements(const ASTNode *node, int depth, bool braces);
    static const ASTNode *getfuncarg(const ASTNode *call, int index);
    static bool GetFunctionArguments(const ASTNode *call, int first, int second, const ASTNode *&a,
                                     const ASTNode *&b);
    void AppendFenced(const char *opening, const ASTNode *inside, int depth);
    QString MMLOperator(int funcType) const;

    bool mFullMath = false;
    bool mInsideStyle = false;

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
