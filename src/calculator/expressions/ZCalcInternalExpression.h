#pragma once

#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/ZCalcExpression.h"

#include <QString>

class ZCalcNodeArray;

// The hidden calculation of one series function inside a larger expression, such as the
// derivative in derivative(3, [A], [t]) + [B]: its own calculated measurement (internal and
// invisible) computes the function over the function's inputs, and the parent reads that
// measurement like one more input. The parent owns it and its tree is the parent's transform
// node. Never saved: rebuilt whenever the parent analyses its references.
class ZCalcInternalExpression : public ZCalcBaseExpression,
                                public ZCalculationSupport::ICalculationExpression,
                                public ZCalcParserLib::ICalculationExpressionAccess {
public:
    ZCalcInternalExpression(ZCalcExpression *parent, ASTNode *transformNode);
    // Removes its data source from the repository; the tree stays the parent's.
    ~ZCalcInternalExpression() override;
    // Its data source lets go of it: the source's worker stops after the row in flight.
    void StopEvaluation();
    // Its evaluation guard, for a change of the parent's tree under the nodes its worker reads: the
    // worker waits for the change (taken after the parent's own guard).
    std::unique_lock<std::recursive_mutex> HoldEvaluation() { return std::unique_lock<std::recursive_mutex>(mGuard); }

    // Validates the transform node alone and keeps its flag words and point counts.
    void DetermineExpressionFlags();
    // Creates its calculated measurement, named after baseName and the function, and answers the
    // id it will have; references are the analysed inputs of the function's arguments. The source
    // is neither connected nor the repository's yet: it would start computing on the tree the
    // parent's analysis is still marking.
    ExperimentUID CreateCalcDataSource(const char *baseName, const ZCalcNodeArray &references);
    // Connects and commits the source made above, once the parent has analysed its tree: from now
    // on a worker evaluates it.
    void StartCalcDataSource();
    void SetConfiguration(const ExpressionConfigurationInfo &configuration, bool valuesAffected, bool flag);
    QString GetDataSourceName() const { return mName; }
    quint64 GetBehaviourFlags() const { return mBehaviourFlags; }

    // ---- the base's evaluation, with its own inputs ----
    void OnEvaluate(ZDataValue &) override {}
    int OnEvaluate(ZDataValue x, ZDataValue &out) override { return ZCalcBaseExpression::OnEvaluate(x, out); }
    int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters, ZDataValue &out) override {
        return ZCalcBaseExpression::OnEvaluate(x, parameters, out);
    }
    int OnEvaluate(const ExperimentUID &dataSet, unsigned int row, ZData::IDataBundlenD *bundle, bool noIndependent,
                   ZDataPoint2D &out) override {
        return ZCalcBaseExpression::OnEvaluate(dataSet, row, bundle, noIndependent, out);
    }
    ZCalcTransformHelper *GetTransformHelper() override;

    // ---- ICalculationExpressionAccess ----
    int GetExpressionIndex(ZCalcParserLib::ScopeType::Enum &scope) override;
    QString GetExpressionName(bool) override { return QString(); }
    QString GetExpressionString(bool, bool, bool, bool) override { return QString(); }
    QString GetExpressionMMLString(bool, bool, bool) override { return QString(); }
    QString GetExpressionString(unsigned int) override { return QString(); }
    QString GetExpressionMMLString(unsigned int) override { return QString(); }
    symbol *GetExpressionAssignmentSymbol() override { return nullptr; }
    const ExpressionConfigurationInfo *GetExpressionConfigInfo() override { return nullptr; }
    ExperimentUID GetExpressionDataSourceID() override;
    ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() override;
    ZCalcParserLib::ResultType::Enum GetExpressionResultType() override;
    qint32 GetExpressionValidity() override;
    double GetExpressionValue() override;
    QChar GetUnrecognizedCharacter() override;
    QString GetUnrecognizedString() override;
    bool GetFunctionTypeHint(ZCalcParserLib::FuncType::Enum &type) override;
    void IncrementExpressionReferenceCount() override { ++mReferenceCount; }
    void DecrementExpressionReferenceCount() override { --mReferenceCount; }
    int GetExpressionReferenceCount() override { return mReferenceCount; }
    bool FixSmoothingSpanArgument() override { return false; }
    bool FixDerivativeOrIntegralMissingArgs(QStringList &, QStringList &) override { return false; }
    void SetOriginIndex(int index) override { mOriginIndex = index; }
    int GetOriginIndex() const override { return mOriginIndex; }
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() override { return this; }

    // ---- ICalculationExpression ----
    bool IsExpressionValid(bool) override;
    bool IsExpressionReferenceOnly() override;
    bool IsClassifiedAsAnEquation() override { return false; }
    bool UsesSpanOfData(unsigned long &span) override;
    bool SomeDependenciesHaveSpecifiedRuns() override;
    bool AllDependenciesHaveSpecifiedRuns() override;
    bool HasSensorMeasurementDependencies() override;
    bool IsLossyCalculation(bool &lossy, unsigned long &before, unsigned long &after) override;
    bool MayHaveIrregularInterval(bool &a, bool &b) override;
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &dataSet, unsigned int index,
                                                           unsigned int &fromIndex) override;
    bool GetExpressionTimerMode() override;
    ExperimentUID QueryExpressionDataSourceID() override { return GetExpressionDataSourceID(); }
    ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() override { return GetExpressionDataGroup(); }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override {
        ZCalcBaseExpression::GetExpressionDataDependencies(list);
    }
    void IndependentDataDependencyIdentified(int position, const ExperimentUID &source, unsigned int input) override {
        ZCalcBaseExpression::IndependentDataDependencyIdentified(position, source, input);
    }
    void ClearIndependentDataDependency(int position, const ExperimentUID &source, unsigned int input) override {
        ZCalcBaseExpression::ClearIndependentDataDependency(position, source, input);
    }
    void DataDependencyDataSetChanged(int position, const ExperimentUID &source, const ExperimentUID &oldSet,
                                      const ExperimentUID &newSet) override {
        ZCalcBaseExpression::DataDependencyDataSetChanged(position, source, oldSet, newSet);
    }
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &list) override {
        ZCalcBaseExpression::DataDependencyInputIndicesReady(list);
    }

private:
    const ExpressionResultInfo *ParentInfo() const { return mParent != nullptr ? &mParent->GetResultInfo() : nullptr; }

    ZCalcExpression *mParent; // not owned
    int mReferenceCount = 0;
    int mOriginIndex = -1;
    quint64 mBehaviourFlags = 0;
    quint64 mDataFlags = 0;
    quint64 mDataSpan = 0;
    quint64 mPointsBefore = 0;
    quint64 mPointsAfter = 0;
    QString mName;
};
