#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcValidator.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace ZCalcParserLib {

// The text side of a user's curve-fit formula: parsing it, its validity and its variables. The
// calculation manager hands it out for the formula object of a user fit function. GUI thread.
class IUserCurveFitExpressionAccess {
public:
    virtual ~IUserCurveFitExpressionAccess() = default;

    virtual void ParseExpression(const QString &text) = 0;
    // The parsed text with its independent variable written as "%1".
    virtual QString GetExpressionFormatString() const = 0;
    // The character names the offending character where there is one (else a null QChar).
    virtual ExpressionValidity::Enum GetExpressionValidity(QChar &offending) const = 0;
    // The variables in order of first appearance; the independent one only when asked.
    virtual int GetVariableCount(bool includeIndependent) const = 0;
    virtual void GetVariableNames(bool includeIndependent, QStringList &names) const = 0;
    // Makes the variable of that name the independent one: its index, -1 when there is none.
    virtual int IdentifyIndependentVariable(const QString &name) = 0;
};

} // namespace ZCalcParserLib
