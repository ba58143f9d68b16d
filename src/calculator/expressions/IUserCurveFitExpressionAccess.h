#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace ZCalcParserLib {

// The user's curve-fit formula as the equation editor sees it: its text, its names and the choice
// of the independent variable. The calculation manager hands these out
// (ZCalcManager::GetUserCurveFitExpressionAccess); the curve fit sees the same object as an
// ZCalculationSupport::IUserCurveFitExpression.
class IUserCurveFitExpressionAccess {
public:
    virtual ~IUserCurveFitExpressionAccess() = default;

    // False only when the formula has nowhere to keep its names; a text that does not parse is
    // reported by GetExpressionValidity.
    virtual bool ParseExpression(const QString &text) = 0;
    virtual QString GetExpression(bool html) = 0;
    // The text with the independent variable as "%1", for QString::arg; empty without one.
    virtual QString GetExpressionFormatString() = 0;
    virtual ExpressionValidity::Enum GetExpressionValidity(QChar &unrecognized) = 0;
    virtual unsigned int GetVariableCount(bool includeIndependent) const = 0;
    virtual bool GetVariableNames(bool includeIndependent, QStringList &names) const = 0;
    // The parameter index of the name made independent, or -1.
    virtual int IdentifyIndependentVariable(const QString &name) = 0;
    virtual int ReplaceIndependentVariable(const QString &oldName, const QString &newName) = 0;
};

} // namespace ZCalcParserLib
