#pragma once

#include "calculator/language/ASTNode.h"
#include "calculator/language/ICalculationParser.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolArray.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include "calculator/expressions/ExpressionRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <string>

class ZCalcContainerManager;
class ZCalcExpression;
class ZCalcFunctionInfo;
class ZCalcScopeContainer;
namespace yy { class location; }

// A measurement reference as the scanner read it: the measurement's symbol (not owned) with the
// unit and run asked for, or, when nothing was found, the reference text (owned).
struct meassymref {
    symbol *sym;
    qint32 unit; // ZData::UnitType::Enum; -1 none
    ExperimentUID dataSet;
    char *name;
};

// One token of a token list: its code, text and byte offset in the expression.
struct ZCalcToken {
    int code;
    QByteArray text;
    int position;
};

// The calculator's parser object: turns one expression text into a staged ZCalcExpression, holding
// either the syntax tree or, when the text does not parse, the text with its error position. Keeps
// the function registry and answers the scanner's name look-ups through the container manager it
// owns. One parse at a time, on the calculator's thread: the scanner and grammar are global.
class ZCalcParser : public ZCalcParserLib::ICalculationParserConfiguration,
                    public ZCalcParserLib::ICalculationParser,
                    public ZCalcParserLib::ICalculationParserTester {
public:
    explicit ZCalcParser(ZCalcFunctionInfo &functions);
    ~ZCalcParser() override;
    ZCalcParser(const ZCalcParser &) = delete;
    ZCalcParser &operator=(const ZCalcParser &) = delete;

    // Longest text parsed; a longer one fails as a syntax error and is kept as text.
    static constexpr int MaxTextLength = 100000;

    // Configuration, handed to every expression.
    bool GetUsesDecimalComma() const override { return mConfiguration.usesDecimalComma; }
    void SetUsesDecimalComma(bool on) override { mConfiguration.usesDecimalComma = on; }
    bool GetUsesDegrees() const override { return mConfiguration.usesDegrees; }
    void SetUsesDegrees(bool on) override { mConfiguration.usesDegrees = on; }
    bool GetUsesTimerMode() const override { return mConfiguration.usesTimerMode; }
    void SetUsesTimerMode(bool on) override { mConfiguration.usesTimerMode = on; }
    ExpressionConfigurationInfo GetExpressionConfiguration() const override { return mConfiguration; }
    bool GetAllowMeasurements() const override { return mAllowMeasurements; }
    void SetAllowMeasurements(bool allow) override { mAllowMeasurements = allow; }

    ZCalcContainerManager *PrepareContainerManager();
    ZCalcContainerManager *GetContainerManager() const { return mContainerManager.get(); }
    ZCalcScopeContainer *GetCalculationScopeContainer(ZCalcParserLib::ScopeType::Enum scope) const;
    const ZCalcFunctionInfo &GetFunctionInfo() const { return mFunctionInfo; }
    ZCalcParserLib::ScopeType::Enum GetCurrentScope() const override { return mCurrentScope; }
    void SetCurrentScope(ZCalcParserLib::ScopeType::Enum scope) override { mCurrentScope = scope; }

    // Parsing. Each leaves one staged expression: parsed, rejected or kept as text.
    int ParseFromString(const char *text, bool stagingCopy, bool debug, bool verbose);
    int ParseFromString(const QString &text, bool stagingCopy, bool debug, bool verbose);
    int ParseFromString(const char *text, bool stagingCopy) override { return ParseFromString(text, stagingCopy, false, false); }
    int ParseFromString(const QString &text, bool stagingCopy) override {
        return ParseFromString(text, stagingCopy, false, false);
    }
    int ParseString(const char *text);
    int ReparseString(const char *text, int length, bool);
    void ClearParseState(bool freeTokens);
    void ClearParseState() override { ClearParseState(true); }
    bool PreprocessExpressionString(QString &text, QString &lhs, ZCalcParserLib::DelimiterUse::Enum &use) override;
    // Called by the grammar with the finished tree.
    void ExpressionComplete(ASTNode *tree);
    bool Evaluate(ASTNode *tree, quint64 flags);

    // The staged expression.
    ZCalcExpression *GetStagedExpression() const { return mStaged; }
    ZCalcParserLib::NodeType::Enum GetStagedExpressionType() const override;
    ExpressionResultInfo GetStagedExpressionResultInfo() const override;
    qint32 GetStagedExpressionValidity() const override { return mResultInfo.validity; }
    ZCalcParserLib::ResultType::Enum GetStagedExpressionResultType() const override { return mResultInfo.resultType; }
    ExpressionResultInfo GetResultInfo() const override { return mResultInfo; }
    symbol *GetStagedExpressionAssignmentSymbol(bool resolveCopy) const override;
    bool GetUndefinedSymbols(QStringList &names, ZCalcParserLib::ScopeType::Enum scope) const override;
    bool HasUndefinedSymbol(symbol *s) const override { return mUndefinedSymbols.ContainsSymbol(s); }
    symbol *GetAssignedSymbol() const { return mAssignedSymbol; }
    bool GetStagedExpressionReferenceData(ExperimentUID &id, bool &defined) const override;
    bool SetStagedExpressionAssignmentSymbolName(const QString &name, ZCalcParserLib::ScopeType::Enum scope) override;
    void RecommendStagedExpressionIsMeasurement() override;
    int GenerateStagedExpressionInfixString(QString &text) override;
    void ReconcileAssignmentSymbol(bool copyBack) override;
    bool ReplaceNegationFunction() override;
    int SplitCurrentExpressionByFunction(ZCalcParserLib::FuncType::Enum type, const QString &name, QString &first,
                                         QString &second) override;
    bool StageUndefinedVariableExpression(const QString &name, bool measurement) override;
    int SaveAssignmentExpression(const ExperimentUID &id, ZCalcParserLib::ScopeType::Enum scope,
                                 bool scopedSymbol) override;

    // Committing the staged expression into a scope's container; the container owns it once placed.
    int SaveExpressionToContainer(int index, bool move, const ExperimentUID &id,
                                  ZCalcParserLib::ICalculationTransactionInfo *transaction) override;
    int SaveExpressionToContainer(ZCalcParserLib::ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                  ZCalcParserLib::ICalculationTransactionInfo *transaction) override;
    int InsertExpressionInContainer(ZCalcParserLib::ScopeType::Enum scope, int index, bool move,
                                    const ExperimentUID &id,
                                    ZCalcParserLib::ICalculationTransactionInfo *transaction) override;
    int MoveExpressionIntoContainer(ZCalcParserLib::ScopeType::Enum scope) override;
    int SaveParsedExpressionString(const QString &text, ZCalcParserLib::ScopeType::Enum scope, int index, bool move,
                                   const ExperimentUID &id,
                                   ZCalcParserLib::ICalculationTransactionInfo *transaction) override;
    ZCalcParserLib::ICalculationScopeContainer *GetCalculationContainer(ZCalcParserLib::ScopeType::Enum scope) const override;
    bool SetCalculationContainer(ZCalcParserLib::ScopeType::Enum scope,
                                 ZCalcParserLib::ICalculationScopeContainer *container) override;
    bool AddDataMeasurement(const QString &name, const ExperimentUID &id) override;
    symbol *FindDataMeasurement(const QString &name) override;
    symbol *FindCorrespondingScopedSymbol(symbol *dataSourceSymbol, ZCalcParserLib::ScopeType::Enum scope, bool create);

    // Diagnostics.
    bool ShowExpressionDiagram(IDiagramScene *scene, ZCalcParserLib::ScopeType::Enum scope, int index) override;
    bool ShowExpressionDataDiagram(IDiagramScene *scene, ZCalcParserLib::ScopeType::Enum scope, int index) override;
    bool ShowContainerDependenciesDiagram(IDiagramScene *scene, ZCalcParserLib::ScopeType::Enum scope) override;
    ZCalcExpression *CreateTestExpression(const QString &, const ExperimentUID &) override { return nullptr; }
    void ReportDataSourceSymbols(bool all) override;

    // Errors. Spans are 0-based: line, byte column, line, byte column.
    void SetErrorSpan(unsigned firstLine, unsigned firstColumn, unsigned lastLine, unsigned lastColumn);
    void SetLocationSpan(unsigned firstLine, unsigned firstColumn, unsigned lastLine, unsigned lastColumn);
    void ReportLexicalError(int code, const char *text, unsigned firstLine, unsigned firstColumn, unsigned lastLine,
                            unsigned lastColumn);
    void ReportLexicalErrorToken(int code, const char *text, unsigned firstLine, unsigned firstColumn,
                                 unsigned lastLine, unsigned lastColumn);
    void ReportSyntaxError(const yy::location &location, const std::string &message);
    void LogString(int level, const char *format, ...) const;
    bool IsErrorDetected() const { return mErrorDetected; }
    void GetErrorSpan(unsigned &firstLine, unsigned &firstColumn, unsigned &lastLine, unsigned &lastColumn) const;

    // Scanner support.
    void FoundOpenParen(int column);
    void FoundCloseParen(int column);
    bool GetInterpretTokenAsUnaryOperatorIsOk() const { return mUnaryAllowed; }
    bool GetInterpretTokenAsUnaryPlusIsOk() const { return mUnaryAllowed && mUnaryPlusState == 3; }
    void SetInterpretNextTokenAsUnaryOperatorIsOk(bool allowed, int token);
    // What a normal-mode token means for the unary decision that follows it.
    void NoteScannedToken(int token);

    // Number texts. The caller frees returned texts with delete[].
    char *utf8ToNumString(const char *text) const;
    char *superscriptToNumString(const char *text) const;
    double utf8ToFloat(const char *text) const;
    double utf8ToFloat(const QString &text) const;

    // Node makers of the grammar; every node is kept in the node list until staged.
    ASTNode *CreateNewNumber(char *text, bool degrees, bool superscript);
    ASTNode *CreateNewRef(symbol *s);
    ASTNode *CreateNewMeasRef(meassymref *reference);
    ASTNode *CreateNewInfinityNode(char *text);
    ASTNode *CreateNewQuantity(ASTNode *inner);
    ASTNode *CreateNewComparison(int type, ASTNode *left, ASTNode *right);
    ASTNode *CreateNewNode(ZCalcParserLib::NodeType::Enum type, ASTNode *left, ASTNode *right);
    ASTNode *CreateNewAssignment(symbol *s, ASTNode *expression);
    ASTNode *CreateNewFunctionCall(symbol *function, ASTNode *arguments);
    ASTNode *CreateNewFunctionDeclaration(symbol *function, symlist *parameters, ASTNode *body);
    ASTNode *CreateNewExpStringNode(const char *text);
    ASTNode *CreateNewBranchNode(ASTNode *condition, ASTNode *then, ASTNode *otherwise);
    ASTNode *CreateNewModelRange(ASTNode *low, ASTNode *high);
    ASTNode *CreateNewModelRange(ASTNode *low, ASTNode *high, ASTNode *step, bool);
    ASTNode *CreateEmptyParameter();
    symbol *CreateEmptySymbol();
    symlist *CreateNewSymbolList(symbol *s, symlist *rest);

    // Function registry.
    bool AddFunction(const char *name, ZCalcParserLib::FuncType::Enum type, unsigned int argCount,
                     unsigned short languageId) override;
    bool RemoveFunction(const char *name, ZCalcParserLib::FuncType::Enum type);
    bool AddStandardFunctions();
    symbol *AddStandardLowerCaseFunction(const char *name, unsigned short languageId);
    bool AddMultiLanguageFunctionTokens(const QString &token, const QList<unsigned short> &languageIds,
                                        const QStringList &tokens);
    bool AddMultiLanguageFunctionToken(const QString &token, unsigned short languageId, const QString &other);
    bool RemoveMultiLanguageFunctionTokens(const QString &token, const QList<unsigned short> &languageIds,
                                           const QStringList &tokens);
    bool RemoveMultiLanguageFunctionToken(const QString &token, unsigned short languageId, const QString &other);
    void SetFunctionDisabled(ZCalcParserLib::FuncType::Enum type, bool disabled);
    bool IsUserFunctionSymbol(const symbol *s) const;
    ZCalcSymbolContainer &GetFunctionTable() { return mFunctions; }

    // Names met by the scanner.
    symbol *LookupFunction(const char *name);
    symbol *LookupFunctionHandlingCaseSensitivity(const char *name);
    symbol *LookupSymbol(const char *name, ZCalcParserLib::ScopeType::Enum scope, bool allowMeasurement);
    void FreeSymbolAliasMap();
    const QMap<symbol *, char *> &GetSymbolAliasMap() const { return mAliases; }

    // Token lists.
    void GenerateTokenList(const char *text);
    void ReportToken(int code, const char *text, int column, symbol *s);
    void FreeTokenList() { mTokens.clear(); }
    const QVector<ZCalcToken> &GetTokenList() const { return mTokens; }
    // After a failed parse: finds the exact fault and its span in the token list. Answers the index
    // of the first "=" (-1 when none) and whether a function name stands right before it.
    void AnalyzeTokenList(const char *text, int &assignIndex, bool &functionAssign);
    int AnalyzeTokenListForModelRange(int start, int count) const;
    int AnalyzeTokenListForNumber(int index, int count, bool &isSigned, bool &degrees) const;
    bool TestTokenObjectsMatch(int opened, int closed, int firstOpen, int firstClose,
                               ZCalcParserLib::ExpressionValidity::Enum tooFewCloses,
                               ZCalcParserLib::ExpressionValidity::Enum tooManyCloses);

    // Measurement references.
    meassymref *LookupMeasurement(const char *text);
    symbol *ParseEncodedMeasurementString(const char *text, ZData::UnitType::Enum &unit, ExperimentUID &dataSet);
    bool ParseMeasurementString(const char *text, char **name, char **unit, char **run);
    static char *GetMeasurementStringPortion(const char *text, int start, int length, bool closeBracket);
    static ExperimentUID StringToExperimentUID(const char *text);
    static void FreeMeasurementReference(meassymref *reference);

    // The file name of every location.
    static const std::string &LocationFileName();

private:
    int RunGrammar(const std::string &text);
    void StageTextAfterError(const char *text);
    void StageExpression(ASTNode *tree, const ExpressionResultInfo &info, ZCalcParserLib::EvaluationState::Enum state);
    void RecordUnrecognisedByte(const char *text, unsigned span);
    void EndOfParseCleanup();
    symbol *FunctionSymbolFrom(const symbol *source, const char *name, unsigned short languageId);
    // The error span over bytes [from, to) of the parsed text (one line).
    void SetAnalysisSpan(int from, int to);
    void SetTokenSpan(int index);
    bool ReparseLeftSide(const char *text, int assignIndex);
    // 0 placed (the container owns the staged expression), else -1.
    int CommitStaged(ZCalcParserLib::ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                     ZCalcParserLib::ICalculationTransactionInfo *transaction, int how);
    void RevalidateStaged(bool measurementsAllowed);
    // After a debug parse in the smoothing scope: the staged expression goes into its container.
    void SaveDebugParse();

    ZCalcFunctionInfo &mFunctionInfo;
    ExpressionConfigurationInfo mConfiguration;
    bool mAllowMeasurements = true;
    int mDebugLevel = 2;
    bool mErrorDetected = false;
    bool mStagingCopy = false;
    bool mInParse = false;
    ExpressionResultInfo mResultInfo;
    bool mOwnsStaged = true;
    ZCalcExpression *mStaged = nullptr;
    symbol *mAssignedSymbol = nullptr;
    symbol *mStagingCopySymbol = nullptr; // owned
    int mParenthesisDepth = 0;
    int mUnrecognisedLength = 0;
    QByteArray mUnrecognisedBytes; // bytes of a character not complete yet
    unsigned mErrorSpan[4] = {};
    ZCalcSymbolArray mUndefinedSymbols;
    ZCalcSymbolArray mEmptySymbols; // "~empty~" parameters; belong to no table
    ZCalcNodeArray mNodes;
    QByteArray mTokenText;
    int mTokenSearchPosition = 0;
    QVector<ZCalcToken> mTokens;
    bool mUnaryAllowed = true;
    int mUnaryPlusState = 0;
    std::unique_ptr<ZCalcContainerManager> mContainerManager;
    ZCalcSymbolContainer mFunctions;
    ZCalcParserLib::ScopeType::Enum mCurrentScope = ZCalcParserLib::ScopeType::Constants;
    QVector<ZCalcParserLib::FuncType::Enum> mDisabledFunctions;
    QMap<symbol *, char *> mAliases; // owned texts
};
