/*
 * Declares the abstract interfaces through which the calculator's parser is configured, driven and
 * drawn. A parse leaves a staged expression, which callers inspect and then commit to the
 * container of a scope, getting back an index to find it by. The current scope, the container set
 * for each scope and the measurement setting persist between calls, so whoever borrows the parser
 * has to put them back.
 */
#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include "calculator/expressions/ExpressionRecords.h"

#include "base/core/ExperimentUID.h"

#include <QString>
#include <QStringList>

// Only pointers to these types appear below, so declarations are enough. They stand outside the
// namespace because the types are global; declared inside, they would name different types.
class IDiagramScene;
class ZCalcExpression;
struct symbol;

namespace ZCalcParserLib {

// These two belong to the namespace, unlike the types above.
class ICalculationScopeContainer;
class ICalculationTransactionInfo;

// The parser's configuration and staging, as the calculation manager hands it out. Operations join
// as the staging, container and diagnostic parts of the parser are built.
class ICalculationParserConfiguration {
public:
    // Virtual, so that deleting an implementation through this interface runs its own destructor.
    virtual ~ICalculationParserConfiguration() = default;

    virtual bool GetUsesDecimalComma() const = 0;
    virtual void SetUsesDecimalComma(bool on) = 0;
    virtual bool GetUsesDegrees() const = 0;
    virtual void SetUsesDegrees(bool on) = 0;
    virtual bool GetUsesTimerMode() const = 0;
    virtual void SetUsesTimerMode(bool on) = 0;
    virtual ExpressionConfigurationInfo GetExpressionConfiguration() const = 0;
    // Stays in force until it is set again. ZUserCurveFitExpression reads the old setting,
    // switches measurements off for one parse and then restores it. ICalculationParser has no such
    // operation, so a caller that needs it must hold this interface as well.
    virtual void SetAllowMeasurements(bool allow) = 0;
    virtual bool GetAllowMeasurements() const = 0;
    virtual bool AddFunction(const char *name, FuncType::Enum type, unsigned int argCount, unsigned short flags) = 0;
    virtual bool AddDataMeasurement(const QString &name, const ExperimentUID &id) = 0;
    virtual symbol *FindDataMeasurement(const QString &name) = 0;
    virtual ScopeType::Enum GetCurrentScope() const = 0;
    // Also lasting state: a caller that parses in another scope reads the current one first and
    // sets it back afterwards.
    virtual void SetCurrentScope(ScopeType::Enum scope) = 0;
    // Committing the staged expression: each answers its new index, -1 when nothing was placed.
    virtual int SaveExpressionToContainer(int index, bool move, const ExperimentUID &id,
                                          ICalculationTransactionInfo *transaction) = 0;
    // Names the target scope itself; the overload above has no scope argument.
    virtual int SaveExpressionToContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                          ICalculationTransactionInfo *transaction) = 0;
    virtual int InsertExpressionInContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                            ICalculationTransactionInfo *transaction) = 0;
    // Takes no position, so the returned index is the caller's only link to the expression.
    // ZUserCurveFitExpression keeps it and asks its container for the expression with it.
    virtual int MoveExpressionIntoContainer(ScopeType::Enum scope) = 0;
    virtual ICalculationScopeContainer *GetCalculationContainer(ScopeType::Enum scope) const = 0;
    // Null takes the container out again. An owner that lends its container for one parse does
    // this before it can delete it, or the parser would be left with a dangling pointer.
    virtual bool SetCalculationContainer(ScopeType::Enum scope, ICalculationScopeContainer *container) = 0;
    virtual NodeType::Enum GetStagedExpressionType() const = 0;
    virtual ExpressionResultInfo GetStagedExpressionResultInfo() const = 0;
    virtual symbol *GetStagedExpressionAssignmentSymbol(bool resolveCopy) const = 0;
    // Two separate answers: the return value, and defined, which is filled along with id.
    virtual bool GetStagedExpressionReferenceData(ExperimentUID &id, bool &defined) const = 0;
    virtual bool SetStagedExpressionAssignmentSymbolName(const QString &name, ScopeType::Enum scope) = 0;
    virtual void RecommendStagedExpressionIsMeasurement() = 0;
    // -1 with nothing staged.
    virtual int GenerateStagedExpressionInfixString(QString &text) = 0;
    // Comes as a plain integer, not as ExpressionValidity::Enum, so callers that want the enum
    // convert it.
    virtual qint32 GetStagedExpressionValidity() const = 0;
    virtual ResultType::Enum GetStagedExpressionResultType() const = 0;
    virtual ExpressionResultInfo GetResultInfo() const = 0;
    virtual bool GetUndefinedSymbols(QStringList &names, ScopeType::Enum scope) const = 0;
    virtual bool HasUndefinedSymbol(symbol *s) const = 0;
    // The curve-fit formula calls this twice: before its parse, so that nothing from an earlier
    // one is left, and again once the expression has moved into its container.
    virtual void ClearParseState() = 0;
    // Parse without debug output; 0.
    virtual int ParseFromString(const char *text, bool stagingCopy) = 0;
    // A string literal picks the const char* overload, as that needs no conversion to QString. The
    // result says nothing about whether the text was valid; the staged expression's validity does.
    virtual int ParseFromString(const QString &text, bool stagingCopy) = 0;
    // All three are passed by reference to be written, so a caller that still needs the original
    // text must pass a copy.
    virtual bool PreprocessExpressionString(QString &text, QString &lhs, DelimiterUse::Enum &use) = 0;
    virtual void ReconcileAssignmentSymbol(bool copyBack) = 0;
    virtual bool StageUndefinedVariableExpression(const QString &name, bool measurement) = 0;
    // 0 not a one-argument function, 1 nothing staged, 2 no call, 3 several calls, 4 the right side
    // of an assignment, 5 the whole expression, 6 inside a larger expression.
    virtual int SplitCurrentExpressionByFunction(FuncType::Enum type, const QString &name, QString &first,
                                                 QString &second) = 0;
    virtual bool ReplaceNegationFunction() = 0;
    virtual int SaveParsedExpressionString(const QString &text, ScopeType::Enum scope, int index, bool move,
                                           const ExperimentUID &id, ICalculationTransactionInfo *transaction) = 0;
    virtual int SaveAssignmentExpression(const ExperimentUID &id, ScopeType::Enum scope, bool scopedSymbol) = 0;
};

// The parser as expression owners use it: parse, stage and inspect.
class ICalculationParser {
public:
    // Each operation of this interface is also declared in ICalculationParserConfiguration with
    // the same signature, so a class deriving from both overrides the two with a single function.
    // A signature changed here has to be changed there too.
    virtual ~ICalculationParser() = default;

    virtual bool AddFunction(const char *name, FuncType::Enum type, unsigned int argCount, unsigned short flags) = 0;
    virtual bool AddDataMeasurement(const QString &name, const ExperimentUID &id) = 0;
    virtual symbol *FindDataMeasurement(const QString &name) = 0;
    virtual void ClearParseState() = 0;
    // A parse into a private container goes in a fixed order, as ZUserCurveFitExpression does it:
    // set the container and the scope, clear, parse, move the expression out, clear again, then
    // restore the scope and detach the container.
    virtual int ParseFromString(const char *text, bool stagingCopy) = 0;
    virtual int ParseFromString(const QString &text, bool stagingCopy) = 0;
    virtual bool PreprocessExpressionString(QString &text, QString &lhs, DelimiterUse::Enum &use) = 0;
    virtual void ReconcileAssignmentSymbol(bool copyBack) = 0;
    virtual bool StageUndefinedVariableExpression(const QString &name, bool measurement) = 0;
    virtual bool GetUndefinedSymbols(QStringList &names, ScopeType::Enum scope) const = 0;
    virtual bool HasUndefinedSymbol(symbol *s) const = 0;
    virtual int SplitCurrentExpressionByFunction(FuncType::Enum type, const QString &name, QString &first,
                                                 QString &second) = 0;
    virtual bool ReplaceNegationFunction() = 0;
    virtual ScopeType::Enum GetCurrentScope() const = 0;
    // Choosing a scope does not supply its container; that is set separately with
    // SetCalculationContainer.
    virtual void SetCurrentScope(ScopeType::Enum scope) = 0;
    virtual ICalculationScopeContainer *GetCalculationContainer(ScopeType::Enum scope) const = 0;
    virtual bool SetCalculationContainer(ScopeType::Enum scope, ICalculationScopeContainer *container) = 0;
    virtual int SaveExpressionToContainer(int index, bool move, const ExperimentUID &id,
                                          ICalculationTransactionInfo *transaction) = 0;
    virtual int SaveExpressionToContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                          ICalculationTransactionInfo *transaction) = 0;
    virtual int InsertExpressionInContainer(ScopeType::Enum scope, int index, bool move, const ExperimentUID &id,
                                            ICalculationTransactionInfo *transaction) = 0;
    // Has to come before the ClearParseState that ends a parse, since it is the staged expression
    // that is moved. An answer of -1 means that nothing was placed.
    virtual int MoveExpressionIntoContainer(ScopeType::Enum scope) = 0;
    virtual int SaveParsedExpressionString(const QString &text, ScopeType::Enum scope, int index, bool move,
                                           const ExperimentUID &id, ICalculationTransactionInfo *transaction) = 0;
    virtual int SaveAssignmentExpression(const ExperimentUID &id, ScopeType::Enum scope, bool scopedSymbol) = 0;
    virtual NodeType::Enum GetStagedExpressionType() const = 0;
    virtual ExpressionResultInfo GetStagedExpressionResultInfo() const = 0;
    virtual symbol *GetStagedExpressionAssignmentSymbol(bool resolveCopy) const = 0;
    virtual bool GetStagedExpressionReferenceData(ExperimentUID &id, bool &defined) const = 0;
    virtual bool SetStagedExpressionAssignmentSymbolName(const QString &name, ScopeType::Enum scope) = 0;
    virtual void RecommendStagedExpressionIsMeasurement() = 0;
    virtual int GenerateStagedExpressionInfixString(QString &text) = 0;
    // To be asked while the expression is still staged; once it is moved, its slot in the
    // container answers for it.
    virtual qint32 GetStagedExpressionValidity() const = 0;
    virtual ResultType::Enum GetStagedExpressionResultType() const = 0;
    virtual ExpressionResultInfo GetResultInfo() const = 0;
};

// The parser's diagnostics for test tools.
class ICalculationParserTester {
public:
    // Kept apart from the two interfaces above, so that ordinary users of the parser do not depend
    // on drawing.
    virtual ~ICalculationParserTester() = default;

    // A negative index draws the staged expression, any other the slot of the scope's container;
    // false when there is nothing to draw.
    virtual bool ShowExpressionDiagram(IDiagramScene *scene, ScopeType::Enum scope, int index) = 0;
    virtual bool ShowExpressionDataDiagram(IDiagramScene *scene, ScopeType::Enum scope, int index) = 0;
    // False without a container of the scope.
    virtual bool ShowContainerDependenciesDiagram(IDiagramScene *scene, ScopeType::Enum scope) = 0;
    // Hands the expression back directly, not as an index into a container.
    virtual ZCalcExpression *CreateTestExpression(const QString &text, const ExperimentUID &id) = 0;
    virtual void ReportDataSourceSymbols(bool all) = 0;
};

} // namespace ZCalcParserLib
