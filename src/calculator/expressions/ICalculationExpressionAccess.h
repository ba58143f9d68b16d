#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QString>
#include <QStringList>

struct symbol;
namespace ZCalculationSupport {
class ICalculationExpression;
}

namespace ZCalcParserLib {

class ICalculationExpressionAccess;

// A calculation moved its result to a data source of another kind.
class ZExpressionMorphedEventArgs : public ZEventArgs {
public:
    ZExpressionMorphedEventArgs(const ExperimentUID &previous, const ExperimentUID &current, bool preferredSource)
        : mPrevious(previous)
        , mCurrent(current)
        , mPreferredSource(preferredSource) {}
    const ExperimentUID &GetPreviousDataSourceID() const { return mPrevious; }
    const ExperimentUID &GetCurrentDataSourceID() const { return mCurrent; }
    // The transaction preferred the recovered source (behaviour 3).
    bool GetPreferredSource() const { return mPreferredSource; }

private:
    ExperimentUID mPrevious;
    ExperimentUID mCurrent;
    bool mPreferredSource;
};

// A calculation left its slot.
class ZExpressionRemovedEventArgs : public ZEventArgs {
public:
    ZExpressionRemovedEventArgs(const ExperimentUID &source, ScopeType::Enum scope, bool flag)
        : mSource(source)
        , mScope(scope)
        , mFlag(flag) {}
    const ExperimentUID &GetDataSourceID() const { return mSource; }
    ScopeType::Enum GetScopeType() const { return mScope; }
    bool GetFlag() const { return mFlag; }

private:
    ExperimentUID mSource;
    ScopeType::Enum mScope;
    bool mFlag;
};

// One calculation as the calculator's side (manager, containers, the user interface) reads it.
class ICalculationExpressionAccess {
public:
    virtual ~ICalculationExpressionAccess() = default;

    ZEvent<ICalculationExpressionAccess &, ZExpressionMorphedEventArgs &> ExpressionMorphedEvent;
    ZEvent<ICalculationExpressionAccess &, ZExpressionRemovedEventArgs &> ExpressionRemovedEvent;

    // The slot number in its container (scope set to the container's type); -1 when absent.
    virtual int GetExpressionIndex(ScopeType::Enum &scope) = 0;
    virtual QString GetExpressionName(bool quoted) = 0;
    virtual QString GetExpressionString(bool html, bool omitTarget, bool currentRunLabel, bool directionMarks) = 0;
    virtual QString GetExpressionMMLString(bool asTableRow, bool appendValue, bool fullMath) = 0;
    // Flag bits: 0x1 html, 0x2 omit the assignment target, 0x4 current-run label, 0x8 direction
    // marks, 0x10 refer by identifier, 0x20 omit units.
    virtual QString GetExpressionString(unsigned int flags) = 0;
    // MathML flag bits: 0x1000 table row, 0x2000 appended value, 0x4000 full document.
    virtual QString GetExpressionMMLString(unsigned int flags) = 0;
    virtual symbol *GetExpressionAssignmentSymbol() = 0;
    virtual const ExpressionConfigurationInfo *GetExpressionConfigInfo() = 0;
    virtual ExperimentUID GetExpressionDataSourceID() = 0;
    virtual ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() = 0;
    virtual ResultType::Enum GetExpressionResultType() = 0;
    virtual qint32 GetExpressionValidity() = 0;
    virtual double GetExpressionValue() = 0;
    virtual QChar GetUnrecognizedCharacter() = 0;
    virtual QString GetUnrecognizedString() = 0;
    virtual bool GetFunctionTypeHint(FuncType::Enum &type) = 0;
    virtual void IncrementExpressionReferenceCount() = 0;
    virtual void DecrementExpressionReferenceCount() = 0;
    virtual int GetExpressionReferenceCount() = 0;
    // Repairs of documents written by older versions.
    virtual bool FixSmoothingSpanArgument() = 0;
    virtual bool FixDerivativeOrIntegralMissingArgs(QStringList &oldNames, QStringList &newNames) = 0;
    virtual void SetOriginIndex(int index) = 0;
    virtual int GetOriginIndex() const = 0;
    virtual ZCalculationSupport::ICalculationExpression *GetCalculationExpression() = 0;
};

} // namespace ZCalcParserLib
