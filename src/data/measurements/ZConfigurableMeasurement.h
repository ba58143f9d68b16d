/*
 * Answers the queries put to a data source from one plain configuration record, so that
 * measurements of different kinds need no class of their own. The common base holds the record and
 * the operations on sets; the concrete class mixes in the interface and forwards the interface's
 * calls either to that base or straight to the list handling of ZDataMeasurement. Type, storage
 * and run-tracking getters read the record at the moment of the call, while the remaining inline
 * answers are constants.
 */
#pragma once

#include "data/measurements/IConfigurableMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

// The configuration of a configurable measurement and the making, deleting and recovering of its
// sets. Abstract: ZConfigurableMeasurement adds the interface and the XML.
class ZConfigurableMeasurementCommon : public ZDataMeasurement {
public:
    // Both flags start off and the enums at their zero value, so a record that nobody has filled
    // yet can still be read.
    struct Configuration {
        ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Enum(0);
        ZData::DataType::Enum mDataType = ZData::DataType::Enum(0);
        ZData::IndependentVariableType::Enum mIndependentType = ZData::IndependentVariableType::Enum(0);
        // Kept apart from mIndependentType because the two are reported by different getters and
        // may differ.
        ZData::IndependentVariableType::Enum mNaturalIndependentType = ZData::IndependentVariableType::Enum(0);
        // HasStoredData returns the opposite of this flag.
        bool mSingleDataSet = false;
        bool mDataSetsTrackRuns = false;
        ZData::RunTrackingMode::Enum mRunTrackingMode = ZData::RunTrackingMode::Enum(0);
    };

    explicit ZConfigurableMeasurementCommon(const ExperimentUID &id);

    virtual void CreateDataSet(ExperimentUID &id);
    virtual void CreateDataSet(ExperimentUID &id, unsigned number);
    virtual void CreateDataSet(ExperimentUID &id, const QString &name, unsigned number);
    // Declaring this two-argument form hides the three-argument overload of ZDataMeasurement; the
    // using-declaration below brings it back into scope.
    virtual void DeleteDataSet(const ExperimentUID &id, bool recoverable);
    using ZDataMeasurement::DeleteDataSet;
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const override;
    // Does nothing when a live set already holds the ID or when no deleted set has it.
    void RecoverDataSet(const ExperimentUID &id) override { RecoverDeletedDataSet(id); }

    void _CreateDataSet(const ExperimentUID &id, QString name, unsigned number);
    // After opening: the configuration as the first set shows it (documents before the
    // configuration was written keep none).
    void _DetermineConfigurableTypeFromDataSets();

    // Hands out a reference to the member, so it shows later changes and must not outlive the
    // measurement.
    const Configuration &GetConfiguration() const { return mConfiguration; }

protected:
    Configuration mConfiguration;
};

// A data measurement configured when made: generic type, data group, storage and data type,
// independent types, single or many sets, following runs or not. Owned by the repository; used on
// the GUI thread.
class ZConfigurableMeasurement
    : public ZDataMeasurementInterface<ZConfigurableMeasurementCommon, ZData::IConfigurableMeasurement> {
public:
    ZConfigurableMeasurement(const ExperimentUID &id, ZData::GenericMeasurementType::Enum generic,
                             ZData::DataParameter::DataGroup::Enum group, ZData::BufferStorageType::Enum storage,
                             ZData::DataType::Enum type, ZData::IndependentVariableType::Enum independent,
                             ZData::IndependentVariableType::Enum natural, bool singleDataSet, bool tracksRuns,
                             ZData::RunTrackingMode::Enum mode, bool written);
    // For opening.
    ZConfigurableMeasurement();
    ~ZConfigurableMeasurement() override;

    // The qualified name matters in these three forwards: an unqualified call would dispatch back
    // to the override and recurse without end.
    void CreateDataSet(ExperimentUID &id) override { ZConfigurableMeasurementCommon::CreateDataSet(id); }
    void CreateDataSet(ExperimentUID &id, unsigned number) override {
        ZConfigurableMeasurementCommon::CreateDataSet(id, number);
    }
    void CreateDataSet(ExperimentUID &id, const QString &name, unsigned number) override {
        ZConfigurableMeasurementCommon::CreateDataSet(id, name, number);
    }
    // Calls the list handling directly. With recoverable true the set moves to the deleted list;
    // with false it is freed once its removal notice has been delivered.
    void DeleteDataSet(const ExperimentUID &id, bool recoverable) override { DeleteDataSetFromList(id, recoverable); }
    void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum) override {
        DeleteDataSetFromList(id, recoverable);
    }
    void RecoverDataSet(const ExperimentUID &id) override { RecoverDeletedDataSet(id); }

    ZData::DataSourceType::Enum GetDataSourceType() const override {
        return ZData::DataSourceType::ConfigurableMeasurement;
    }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return mConfiguration.mDataType; }
    bool DataSetsTrackRuns() const override { return mConfiguration.mDataSetsTrackRuns; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return mConfiguration.mBufferStorageType; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return mConfiguration.mIndependentType;
    }
    // The ID passed by reference is not written, here or in the overload below, so the caller
    // keeps what it put in.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return mConfiguration.mNaturalIndependentType;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return mConfiguration.mNaturalIndependentType;
    }
    bool HasStoredData() const override { return !mConfiguration.mSingleDataSet; }
    void CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                 ZData::IndependentVariableType::Enum type) override;
    void ResetDefaults() override { ZDataSource::ResetDefaults(); }
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    bool IsUserDefined() const override { return true; }
    bool IsDiscreteData() const override { return true; }
    // The bool argument stays untouched; a caller that reads it afterwards must have initialised
    // it.
    bool IsTimerBased(bool &) const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    bool HasRegularInterval() const override { return false; }
    // Goes with HasRegularInterval being false: the zero is no usable interval.
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID &) const override { return true; }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    bool CanUseIntervalStorage() override { return false; }
    // ZDataMeasurement::_GetSampleRate turns this 0.0 into a default SamplingRate instead of a
    // rate with a period of zero.
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
};
