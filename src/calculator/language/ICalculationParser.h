#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include "calculator/expressions/ExpressionRecords.h"

#include <QString>
#include <QStringList>

struct symbol;

namespace ZCalcParserLib {

// The parser's configuration and staging, as the calculation manager hands it out. Operations join
// as the staging, container and diagnostic parts of the parser are built.
class ICalculationParserConfiguration {
public:
    virtual ~ICalculationParserConfiguration() = default;

    virtual bool GetUsesDecimalComma() const = 0;
    virtual void SetUsesDecimalComma(bool on) = 0;
    virtual bool GetUsesDegrees() const = 0;
    virtual void SetUsesDegrees(bool on) = 0;
    virtual bool GetUsesTimerMode() const = 0;
    virtual void SetUsesTimerMode(bool on) = 0;
    virtual ExpressionConfigurationInfo GetExpressionConfiguration() const = 0;
    virtual void SetAllowMeasurements(bool allow) = 0;
    virtual bool GetAllowMeasurements() const = 0;
    virtual bool AddFunction(const char *name, FuncType::Enum type, unsigned int argCount, unsigned short flags) = 0;
    virtual ScopeType::Enum GetCurrentScope() const = 0;
    virtual void SetCurrentScope(ScopeType::Enum scope) = 0;
    virtual NodeType::Enum GetStagedExpressionType() const = 0;
    virtual ExpressionResultInfo GetStagedExpressionResultInfo() const = 0;
    virtual symbol *GetStagedExpressionAssignmentSymbol(bool resolveCopy) const = 0;
    virtual qint32 GetStagedExpressionValidity() const = 0;
    virtual ResultType::Enum GetStagedExpressionResultType() const = 0;
    virtual ExpressionResultInfo GetResultInfo() const = 0;
    virtual bool GetUndefinedSymbols(QStringList &names, ScopeType::Enum scope) const = 0;
    virtual bool HasUndefinedSymbol(symbol *s) const = 0;
    virtual void ClearParseState() = 0;
    // Parse without debug output; 0.
    virtual int ParseFromString(const char *text, bool stagingCopy) = 0;
    virtual int ParseFromString(const QString &text, bool stagingCopy) = 0;
    virtual bool PreprocessExpressionString(QString &text, QString &lhs, DelimiterUse::Enum &use) = 0;
};

// The parser as expression owners use it: parse, stage and inspect.
class ICalculationParser {
public:
    virtual ~ICalculationParser() = default;

    virtual bool AddFunction(const char *name, FuncType::Enum type, unsigned int argCount, unsigned short flags) = 0;
    virtual void ClearParseState() = 0;
    virtual int ParseFromString(const char *text, bool stagingCopy) = 0;
    virtual int ParseFromString(const QString &text, bool stagingCopy) = 0;
    virtual bool PreprocessExpressionString(QString &text, QString &lhs, DelimiterUse::Enum &use) = 0;
    virtual bool GetUndefinedSymbols(QStringList &names, ScopeType::Enum scope) const = 0;
    virtual bool HasUndefinedSymbol(symbol *s) const = 0;
    virtual ScopeType::Enum GetCurrentScope() const = 0;
    virtual void SetCurrentScope(ScopeType::Enum scope) = 0;
    virtual NodeType::Enum GetStagedExpressionType() const = 0;
    virtual ExpressionResultInfo GetStagedExpressionResultInfo() const = 0;
    virtual symbol *GetStagedExpressionAssignmentSymbol(bool resolveCopy) const = 0;
    virtual qint32 GetStagedExpressionValidity() const = 0;
    virtual ResultType::Enum GetStagedExpressionResultType() const = 0;
    virtual ExpressionResultInfo GetResultInfo() const = 0;
};

// The parser's diagnostics for test tools: the diagrams and test expressions join with them.
class ICalculationParserTester {
public:
    virtual ~ICalculationParserTester() = default;
};

} // namespace ZCalcParserLib
