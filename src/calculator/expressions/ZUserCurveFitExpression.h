#pragma once

#include "calculator/expressions/IUserCurveFitExpression.h"
#include "calculator/expressions/IUserCurveFitExpressionAccess.h"
#include "calculator/language/ZCalcFormulaProgram.h"

#include <QList>

#include <mutex>

class ZCalcScopeContainer;
class ZCalcScopedExpression;
struct symbol;

// The user's own curve-fit formula: parsed into a private scope container of its own (scope 3),
// so that its names never mix with the user's calculations; its names become the fit's parameters,
// one of them the independent variable. Made, listed and deleted by the calculation manager.
//
// Threads: the curve fit evaluates on its worker while the equation editor re-parses and chooses
// names on the calculator thread. One guard covers every operation, so a change waits for the
// point in flight and each point is computed with one whole formula.
class ZUserCurveFitExpression final : public ZCalculationSupport::IUserCurveFitExpression,
                                      public ZCalcParserLib::IUserCurveFitExpressionAccess {
public:
    ZUserCurveFitExpression() = default;
    ~ZUserCurveFitExpression() override;
    ZUserCurveFitExpression(const ZUserCurveFitExpression &) = delete;
    ZUserCurveFitExpression &operator=(const ZUserCurveFitExpression &) = delete;

    // ---- the curve fit's side ----
    unsigned int QueryVariableCount(bool includeIndependent) const override;
    // False without a formula, and for a result that is no usable number (NaN, empty, imaginary);
    // y is then unchanged.
    bool EvaluateExpression(double x, const ZData::CurveFit::ParamList &parameters, double &y) override;

    // ---- the equation editor's side ----
    bool ParseExpression(const QString &text) override;
    QString GetExpression(bool html) override;
    QString GetExpressionFormatString() override;
    ZCalcParserLib::ExpressionValidity::Enum GetExpressionValidity(QChar &unrecognized) override;
    unsigned int GetVariableCount(bool includeIndependent) const override;
    bool GetVariableNames(bool includeIndependent, QStringList &names) const override;
    int IdentifyIndependentVariable(const QString &name) override;
    int IdentifyIndependentVariable(int index);
    int ReplaceIndependentVariable(const QString &oldName, const QString &newName) override;

    // The calculator that parsed the formula is going (a reset or a stop) while a curve fit may
    // still hold this object: its names and tree go with it, and from now on it has no formula
    // and takes none. The manager deletes it when the curve fit hands it back.
    void Abandon();
    bool IsAbandoned() const;

private:
    bool PrepareScopeContainer();
    void OrganizeParameters();
    symbol *GetVariableSymbol(const QString &name) const;
    ZCalcScopedExpression *Slot() const;
    unsigned int VariableCount(bool includeIndependent) const;
    int Identify(int index);
    // The flat form of the formula's tree, made again whenever the tree changes.
    void CompileProgram();

    using Guard = std::lock_guard<std::recursive_mutex>;
    mutable std::recursive_mutex mGuard;
    bool mTrace = false; // a debug line per evaluation; nothing switches it on yet
    bool mAbandoned = false;
    int mExpressionIndex = -1;
    symbol *mIndependent = nullptr;        // in the container's table
    ZCalcScopeContainer *mContainer = nullptr; // owned
    QList<symbol *> mVariables;             // in the container's table; position = parameter index
    ZCalcFormulaProgram mProgram;
};
