#pragma once

#include "calculator/expressions/IUserCurveFitExpression.h"
#include "calculator/expressions/IUserCurveFitExpressionAccess.h"

#include <QStringList>

#include <memory>
#include <mutex>

class ZCalcFunctionInfo;
class ZCalcParser;
struct ASTNode;

// A user's curve-fit formula, parsed by a parser of its own so that it never touches the
// document's calculations. Every name that is not a constant or function becomes a variable,
// numbered by first appearance; the fit passes the variables' values as its parameter list, with
// x in the slot of the independent variable. Parsed on the GUI thread, evaluated on the fit
// engine's worker: a mutex keeps the two apart.
class ZUserCurveFitExpression final : public ZCalculationSupport::IUserCurveFitExpression,
                                      public ZCalcParserLib::IUserCurveFitExpressionAccess {
public:
    ZUserCurveFitExpression();
    ~ZUserCurveFitExpression() override;
    ZUserCurveFitExpression(const ZUserCurveFitExpression &) = delete;
    ZUserCurveFitExpression &operator=(const ZUserCurveFitExpression &) = delete;

    // ---- IUserCurveFitExpression ----
    unsigned int QueryVariableCount(bool includeIndependent) const override;
    bool EvaluateExpression(double x, const ZData::CurveFit::ParamList &parameters, double &y) override;

    // ---- IUserCurveFitExpressionAccess ----
    void ParseExpression(const QString &text) override;
    QString GetExpressionFormatString() const override;
    ZCalcParserLib::ExpressionValidity::Enum GetExpressionValidity(QChar &offending) const override;
    int GetVariableCount(bool includeIndependent) const override;
    void GetVariableNames(bool includeIndependent, QStringList &names) const override;
    int IdentifyIndependentVariable(const QString &name) override;

private:
    mutable std::mutex mMutex;
    std::unique_ptr<ZCalcFunctionInfo> mFunctions;
    std::unique_ptr<ZCalcParser> mParser;
    ASTNode *mRoot = nullptr; // the staged tree of mParser; null when the text did not parse
    QString mText;
    QStringList mVariables;
    int mIndependent = -1;
    ZCalcParserLib::ExpressionValidity::Enum mValidity = ZCalcParserLib::ExpressionValidity::NoTree;
};

// Hands out user curve-fit formulas of the class above.
class ZUserCurveFitExpressionService final : public ZCalculationSupport::IUserCurveFitExpressionService {
public:
    ZCalculationSupport::IUserCurveFitExpression *CreateUserCurveFitExpression() override;
    void ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression *expression) override;
};
