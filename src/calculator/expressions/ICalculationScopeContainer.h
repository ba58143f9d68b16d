#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/expressions/ICalculationTransactionInfo.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "base/events/ZNullTypelist.h"

struct symbol;
namespace ZCalculationSupport {
class ICalculationExpression;
}

namespace ZCalcParserLib {

class ICalculationExpressionAccess;

// An expression assigns a symbol another slot already defines: a handler sets the answer to let
// the definition move to the new slot.
class ZCalcDuplicateAssignmentQueryEventArgs : public ZEventArgs {
public:
    explicit ZCalcDuplicateAssignmentQueryEventArgs(const char *name)
        : mName(name) {}
    const char *GetSymbolName() const { return mName; }
    bool GetAnswer() const { return mAnswer; }
    void SetAnswer(bool answer) { mAnswer = answer; }
    bool GetSecondFlag() const { return mSecond; }
    void SetSecondFlag(bool on) { mSecond = on; }

private:
    const char *mName; // not owned
    bool mAnswer = false;
    bool mSecond = false;
};

// The calculations of one scope as numbered slots, like the lines of a calculator sheet.
class ICalculationScopeContainer {
public:
    virtual ~ICalculationScopeContainer() = default;

    // Raised once after slots changed; handlers read the modified slots while it runs.
    ZEvent<ICalculationScopeContainer *, ZNullTypelist> ScopeChangedEvent;
    ZEvent<ICalculationScopeContainer *, ZCalcDuplicateAssignmentQueryEventArgs *> DuplicateAssignmentQueryEvent;

    virtual ScopeType::Enum GetScopeType() const = 0;
    virtual symbol *LookupSymbol(const char *name) const = 0;
    virtual ZCalculationSupport::ICalculationExpression *GetExpression(int i) const = 0;
    virtual ICalculationExpressionAccess *GetExpressionAccess(int i) const = 0;
    virtual int NumSymbols() const = 0;
    virtual int NumExpressions() const = 0;
    virtual bool IsExpressionEmpty(int i) const = 0;
    virtual int GetEmptyExpressionIndex() const = 0;
    // 0 success, 1 failure.
    virtual int InsertEmptyExpression(int i) = 0;
    // The slot's final index, or -1.
    virtual int MoveExpression(int from, int to) = 0;
    virtual bool RemoveExpression(int i, bool removeData, ICalculationTransactionInfo *transaction) = 0;
    virtual int GetDataSourceExpressionIndex(const ExperimentUID &id) const = 0;
    virtual int GetAssignmentExpressionIndex(symbol *s, bool includeRejected, bool &definedThere) const = 0;
    virtual bool SetExpressionConfiguration(int i, const ExpressionConfigurationInfo &config, bool flag) = 0;
    virtual int NumModifiedExpressions() const = 0;
    virtual int GetModifiedExpressionIndex(int k) const = 0;
    virtual void FreeScopedResources(bool removeDataSources) = 0;
};

} // namespace ZCalcParserLib
