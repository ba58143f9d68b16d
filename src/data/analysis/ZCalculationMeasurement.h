#pragma once

#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include <QMap>
#include <QString>

namespace ZCalculationSupport {
class ICalculationExpression;
}

// A measurement computed from other repository data by a calculator expression: one data set per
// run, or a model. The repository creates, saves and opens it; the calculator binds its expression.
// Computed values are not saved: a document keeps each computed set's attributes (and the user's
// edits of it), and stored sets whole; the values come back when the expression computes them.
//
// Owned by the repository; used on the GUI thread. The expression belongs to the calculator.
class ZCalculationMeasurement
    : public ZDataMeasurementInterface<ZDataMeasurement, ZData::ICalculationMeasurement> {
public:
    // What a data set holds; computed sets are not saved with their values, predictions not at all.
    enum CalcDataType : int { Computed = 0, ComputedAndEdited = 1, Stored = 2, Prediction = 3 };

    explicit ZCalculationMeasurement(const ExperimentUID &id);
    // Tells listeners that it goes for good.
    ~ZCalculationMeasurement() override;

    // The names new model and set data sets get.
    static void SetModelDataSetDefaultName(const QString &name);
    static void SetSetDataSetDefaultName(const QString &name);
    static QString GetModelDataSetDefaultName();
    static QString GetSetDataSetDefaultName();

    ZCalculationMeasurement *GetAsCalculationMeasurement() override { return this; }

    // ---- the expression ----
    // Binds the expression (null unbinds) and announces it; the flags are the calculator's.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool recompute,
                                  bool keepDataSetEvents) override;
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const override { return mExpression; }
    // Its sets are computed on the calculation thread, which does not exist yet: there is no
    // evaluation to start or stop and no bundle to draw.
    // TODO: join with the calculation thread and its bundle.
    void ReevaluateExpression(bool) override {}
    void AbortExpressionEvaluation() override {}
    void ShowBundleDiagram(IDiagramScene *) override {}
    void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) override {
        NotifyCalculationMorphingTo(id, morphing);
    }

    // What the set of that id holds; Computed when nothing was recorded for it.
    CalcDataType GetCalcDataType(const ExperimentUID &setId) const {
        return CalcDataType(mCalcDataTypes.value(setId, Computed));
    }
    void SetCalcDataType(const ExperimentUID &setId, CalcDataType type) { mCalcDataTypes[setId] = type; }

    // ---- answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Calculation; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    // Discrete until an expression makes it a model over a continuous range.
    bool IsDiscreteData() const override;
    bool IsTimerBased(bool &out) const override {
        out = false;
        return mTimerBased;
    }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return mDataSetsTrackRuns; }
    bool IsCalculationDerived() const override { return true; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return mTimerMode ? ZData::IndependentVariableType::Enum(2) : mIndependentVariableType;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &sourceId) const override {
        sourceId = mNaturalIndependentDataSourceID;
        return mNaturalIndependentVariableType;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &sourceId) const override {
        return GetNaturalIndependentVariableType(sourceId);
    }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    ZCalculationSupport::ICalculationExpression *mExpression = nullptr; // not owned
    ZData::IndependentVariableType::Enum mIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    ZData::IndependentVariableType::Enum mNaturalIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    ExperimentUID mNaturalIndependentDataSourceID;
    QMap<ExperimentUID, int> mCalcDataTypes; // by data-set id
    bool mTimerBased = false;
    bool mTimerMode = false;
    bool mDataSetsTrackRuns = true;
};
