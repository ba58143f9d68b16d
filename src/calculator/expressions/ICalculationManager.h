#pragma once

#include "calculator/expressions/ICalculationTransactionInfo.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

#include <QString>
#include <QVector>

class ZCalcFunctionInfo;
struct symbol;
namespace ZCalculationSupport {
class ICalculationExpression;
class IUserCurveFitExpression;
} // namespace ZCalculationSupport

namespace ZCalcParserLib {

class ICalculationExpressionAccess;
class IUserCurveFitExpressionAccess;
class ICalculationManager;
class ICalculationParser;
class ICalculationParserConfiguration;
class ICalculationParserTester;
class ICalculationScopeContainer;
class IImportRepository;

// Which texts the manager keeps for the text generators.
namespace CalcStringResourceID {
enum Enum : qint32 {
    NotANumber = 0,    // written for a value that is not a number
    CurrentRunLabel = 1,
};
} // namespace CalcStringResourceID

// An expression put back into its container by a reversed change (an undo).
class ZExpressionRestoredEventArgs : public ZEventArgs {
public:
    ZExpressionRestoredEventArgs(ICalculationExpressionAccess *access, const ExperimentUID &id, ScopeType::Enum scope)
        : mAccess(access), mId(id), mScope(scope) {}
    ICalculationExpressionAccess *GetExpressionAccess() const { return mAccess; }
    const ExperimentUID &GetDataSourceID() const { return mId; }
    ScopeType::Enum GetScope() const { return mScope; }

private:
    ICalculationExpressionAccess *mAccess;
    ExperimentUID mId;
    ScopeType::Enum mScope;
};

// The one way into the calculator: its parser, scope containers and expressions, the sandbox, the
// import repositories, and its part of the experiment document. GUI thread.
class ICalculationManager : public ISavable {
public:
    ZEvent<ICalculationManager &, ZExpressionRestoredEventArgs &> ExpressionRestoredEvent;

    // Frees every calculation and starts afresh with the standard functions and constants.
    virtual int Reset() = 0;
    virtual ICalculationParserConfiguration *GetCalcParserConfiguration() = 0;
    virtual ICalculationParser *GetCalcParser() = 0;
    virtual ICalculationScopeContainer *GetCalcContainer(ScopeType::Enum scope) = 0;
    virtual ICalculationExpressionAccess *GetCalcExpression(const ExperimentUID &id) = 0;
    virtual ICalculationExpressionAccess *GetCalcExpression(symbol *s) = 0;
    virtual ICalculationParserTester *GetCalcParserTester() = 0;
    virtual bool EditContainerExpressionsViaSandboxScope(ScopeType::Enum scope, bool copy, bool createsDataSources) = 0;
    virtual bool CancelSandboxModifications() = 0;
    virtual bool RemoveCalcExpression(ICalculationExpressionAccess *access, bool removeData) = 0;
    // Owned by the caller.
    virtual ICalculationTransactionInfo *CreateTransaction(PreferredSourceBehavior::Enum behavior) = 0;
    // 1 for a measurement name, 4 for a function name, 0 otherwise.
    virtual int ClassifyExpressionToken(const QString &text, ExperimentUID &id, FuncType::Enum &type) = 0;
    virtual bool GetSeparatorPreferences(bool &decimalComma, bool &argumentComma) = 0;
    virtual symbol *GetPreferredFunctionSymbol(FuncType::Enum type, symbol *s) = 0;
    virtual void SetResourceString(CalcStringResourceID::Enum id, const QString &text) = 0;
    virtual QString GetResourceString(CalcStringResourceID::Enum id) const = 0;
    virtual void RegisterImportRepository(IImportRepository *repository) = 0;
    virtual void UnregisterImportRepository(IImportRepository *repository) = 0;
    virtual const QVector<IImportRepository *> &GetImportRepositories() const = 0;
    virtual ZCalcFunctionInfo &GetFunctionInfo() = 0;
    virtual bool AddStandardFunctionsToParser() = 0;
    virtual void SpecifyFunctionDisabled(FuncType::Enum type, bool disabled) = 0;
    virtual ICalculationExpressionAccess *GetCalculationExpressionAccess(
        ZCalculationSupport::ICalculationExpression *expression) = 0;
    virtual void NotifyExpressionRestored(ICalculationExpressionAccess *access, ScopeType::Enum scope) = 0;
    // The text side of a user curve-fit formula the calculator made; null for none or a stranger's.
    virtual IUserCurveFitExpressionAccess *GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression *expression) const = 0;
};

// The running manager, or a stand-in a test installs; null before start and after stop.
inline ICalculationManager *sCalculationManager = nullptr;

inline ICalculationManager *CalculationManager() {
    return sCalculationManager;
}

// Application start (after the repository; call Reset() at once) and shutdown (before it).
void StartCalculationManager();
void StopCalculationManager();

} // namespace ZCalcParserLib
