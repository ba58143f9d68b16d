#pragma once

#include "data/measurements/IModelRangeMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include <QString>

#include <memory>

namespace ZCalculationSupport {
class ZExpressionChangedEventArgs;
}

// The evenly spaced values between a begin and an end over which the calculator evaluates other
// expressions. Its one read-only data set computes value i from the range (ZModelRangeCache, paired
// with an index storage); it follows the calculator expression bound to it. Nothing is recorded.
//
// Owned by the repository; used on the GUI thread.
class ZModelRangeMeasurement
    : public ZDataMeasurementInterface<ZDataMeasurement, ZData::IModelRangeMeasurement> {
public:
    explicit ZModelRangeMeasurement(const ExperimentUID &id);
    ~ZModelRangeMeasurement() override;

    static void SetRangeDataSetDefaultName(const QString &name);
    static QString GetRangeDataSetDefaultName();

    // ---- the range ----
    // A range whose bounds or steps cannot make values leaves the range as it was.
    void SetModelRange(double begin, double end, double increment) override;
    void SetModelRange(double begin, double end, int steps) override;
    void SetModelRangeBounds(double begin, double end) override;
    void UseAllRealValues() override {}
    void UpdateModelRange() override;
    // Takes both storages: replaces those of the range set, or makes the set.
    void SetModelRangeStorage(std::unique_ptr<IDataStorage> indexStorage, std::unique_ptr<IDataStorage> rangeStorage);
    bool UsesIncrement() const { return mUsesIncrement; }
    ExperimentUID GetRangeDataSetID() const { return mRangeDataSetID; }

    // ---- the expression ----
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool, bool) override;
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const override { return mExpression; }
    void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) override;
    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression &expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs &args);

    // ---- answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ModelRange; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool IsDiscreteData() const override;
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Enum(2);
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return ZData::IndependentVariableType::Enum(2);
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return ZData::IndependentVariableType::Enum(2);
    }
    bool HasRegularInterval() const override { return true; }
    bool IsStartValueOnInterval(const ExperimentUID &) const override { return true; }
    double GetRegularInterval() const override { return 1.0; }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
    void ResetDefaults() override {}
    void SetInternal(bool internal) override;
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return true; }
    void SetNumberFormatter(ZNumberFormatter &formatter) override;

    // A model range never records or replays.
    void StartCollectingData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, unsigned,
                             ZData::RecordingMode::Enum, double, bool, double, bool) override {}
    void StopCollectingData(double) override {}
    void ResumeCollectingData(const ExperimentUID &, ZData::RecordingMode::Enum) override {}
    void StartDataReplay(const ExperimentUID &, ZData::IDataReplayControl *) override {}
    void StopDataReplay() override {}
    void CreatePredictionDataSet(ExperimentUID &, const QString &, unsigned,
                                 ZData::IndependentVariableType::Enum) override {}
    void CreateDataStorage(ZData::IndependentVariableType::Enum, std::unique_ptr<IDataStorage> &,
                           std::unique_ptr<IDataStorage> &, double, bool) override {}
    void DeleteDataSet(const ExperimentUID &id, bool, ZData::DeleteRunReason::Enum) override {
        DeleteDataSetFromList(id, false);
    }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    // An index storage of as many values as the range storage.
    static std::unique_ptr<IDataStorage> IndexStorageFor(const IDataStorage &range);
    void Subscribe(bool subscribe);

    bool mUsesIncrement = false;
    ZCalculationSupport::ICalculationExpression *mExpression = nullptr; // not owned
    ExperimentUID mRangeDataSetID;
    unsigned mRangeRunNumber = 1;
};
