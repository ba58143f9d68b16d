#pragma once

#include "calculator/expressions/ExpressionRecords.h"

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/analysis/CurveFitParams.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ISingleValueDataSource.h"

#include <QList>
#include <QVector>

class ZNumberFormatter;
namespace ZData {
class IDataBundlenD;
}

namespace ZCalculationSupport {

class ICalculationExpression;

// Why an expression is validated again; the expressions do not tell the reasons apart.
namespace ValidationReason {
enum Enum : qint32 { Unknown = 0, InputChanged = 1, DependencyChanged = 2 };
}

// What changed in an expression: 0 replaced, 1 assigned symbol changed, 2 invalidated, 3 validity
// restored, 4 configuration set. valuesAffected (kind 4): values that depend on the angle unit were
// reset. flag: passed through from the caller.
class ZExpressionChangedEventArgs : public ZEventArgs {
public:
    explicit ZExpressionChangedEventArgs(int kind, bool valuesAffected = false, bool flag = false)
        : mKind(kind)
        , mValuesAffected(valuesAffected)
        , mFlag(flag) {}
    int GetChangeKind() const { return mKind; }
    bool GetValuesAffected() const { return mValuesAffected; }
    bool GetFlag() const { return mFlag; }

private:
    int mKind;
    bool mValuesAffected;
    bool mFlag;
};

// A new value of an immediate calculation's expression: the old and the new value.
class ZImmediateCalculationValueChangedEventArgs : public ZData::ZSingleValueChangedEventArgs {
public:
    using ZSingleValueChangedEventArgs::ZSingleValueChangedEventArgs;
};

// A calculation expression as the data layer reads it: calculated measurements evaluate it point
// by point on their worker, the evaluation storage of a model data set at independent values, and
// model ranges and immediate calculations follow it. Implemented by the calculator's scoped
// expressions; the data layer holds it without owning it. The answers given here are those of an
// expression that holds no calculation.
class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    ZEvent<ICalculationExpression &, ZExpressionChangedEventArgs &> ExpressionChangedEvent;
    // Raised on the evaluating thread (the GUI thread for immediate calculations).
    ZEvent<ICalculationExpression &, ZImmediateCalculationValueChangedEventArgs &> ImmediateValueChangedEvent;

    virtual bool IsExpressionValid(bool) { return false; }
    virtual bool IsExpressionReferenceOnly() { return false; }
    // Whether the expression yields one value; value is then its current value (empty while it has
    // none). Any other expression answers false and leaves both outputs alone.
    virtual bool IsImmediateCalculation(bool &, ZDataValue &) { return false; }
    // Whether the expression is a model range, with its two model qualifiers; both false otherwise.
    virtual bool IsModelRange(bool &first, bool &second) {
        first = second = false;
        return false;
    }
    // Whether the expression is a model over data; both flags false otherwise.
    virtual bool IsModel(bool &first, bool &second) {
        first = second = false;
        return false;
    }
    // Whether the calculator classifies the expression as an equation (data over an independent
    // variable) rather than a constant; false without an expression.
    virtual bool IsClassifiedAsAnEquation() = 0;
    virtual bool PrefersToBeVisible() { return false; }
    virtual bool UsesSpanOfData(unsigned long &) { return false; }
    virtual bool SomeDependenciesHaveSpecifiedRuns() { return false; }
    virtual bool AllDependenciesHaveSpecifiedRuns() { return false; }
    virtual bool HasSensorMeasurementDependencies() { return false; }
    virtual bool IsLossyCalculation(bool &, unsigned long &, unsigned long &) { return false; }
    virtual bool MayHaveIrregularInterval(bool &a, bool &b) {
        a = b = false;
        return false;
    }
    virtual bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID &, unsigned int,
                                                                   unsigned int &) {
        return false;
    }
    virtual bool GetExpressionTimerMode() { return false; }
    // The range of a model-range expression: the increment form (byStep, step) or the count form
    // (count); false for any other expression.
    virtual bool GetExpressionModelRangeInfo(bool &, double &, double &, double &, int &) { return false; }
    // Overwrites formatter with the expression's formatting hint, if it carries one.
    virtual bool GetNumberFormatterHint(ZNumberFormatter &) { return false; }
    virtual ExperimentUID QueryExpressionDataSourceID() { return ZData::NullDataSourceID; }
    virtual ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() {
        return ZData::DataParameter::DataGroup::Enum(10);
    }
    virtual void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) { list.clear(); }
    virtual void IndependentDataDependencyIdentified(int, const ExperimentUID &, unsigned int) {}
    virtual void ClearIndependentDataDependency(int, const ExperimentUID &, unsigned int) {}
    virtual void DataDependencyDataSetChanged(int, const ExperimentUID &, const ExperimentUID &,
                                              const ExperimentUID &) {}
    virtual void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &) {}
    virtual void SuspendDependentExpressionEvaluation(const ExperimentUID &, bool) {}
    virtual void OnDataDependencyBaseUnitChanged(unsigned int, const ExperimentUID &, ZData::UnitType::Enum,
                                                 ZData::UnitType::Enum, ZData::UnitType::Enum) {}
    // True when the validity changed.
    virtual bool RevalidateExpression(ValidationReason::Enum) { return false; }

    // Evaluation statuses: 0 the output was computed; 2 no calculation; any other the evaluator's.
    // One point of a data series at a row of the bundle.
    virtual int OnEvaluate(const ExperimentUID &, unsigned int, ZData::IDataBundlenD *, bool, ZDataPoint2D &) {
        return 2;
    }
    // Rows first to first + count - 1 in order, each answered in statuses and points as the form
    // above answers it, up to the first status other than 0 and 1, which ends them: answers the
    // rows evaluated.
    virtual unsigned int OnEvaluateRows(const ExperimentUID &dataSet, unsigned int first, unsigned int count,
                                        ZData::IDataBundlenD *bundle, bool noIndependent, int *statuses,
                                        ZDataPoint2D *points) {
        for (unsigned int i = 0; i < count; ++i) {
            statuses[i] = OnEvaluate(dataSet, first + i, bundle, noIndependent, points[i]);
            if (statuses[i] != 0 && statuses[i] != 1)
                return i + 1;
        }
        return count;
    }
    // At the independent value x with the fit parameters.
    virtual int OnEvaluate(ZDataValue, const QVector<ZData::CurveFit::Params> &, ZDataValue &) { return 2; }
    // At the independent value x into y.
    virtual int OnEvaluate(ZDataValue x, ZDataValue &y) = 0;
};

} // namespace ZCalculationSupport
