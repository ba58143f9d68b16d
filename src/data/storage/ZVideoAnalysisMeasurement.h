/*
 * Describes a measurement of stored numbers to callers that know it through the interfaces it
 * inherits. The kind queries mostly answer with constants, while the independent variable and
 * buffer types come from members. Data sets are created, deleted, recovered and edited by ID, and
 * both forms of deletion end in the two-argument one. The setters for the sensor and the object
 * information just swap a pointer, so whoever sets one must keep its target alive or set null
 * first.
 */
#pragma once

#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"
#include "data/storage/IVideoAnalysisMeasurement.h"

// Values that an analysis of a video yields for one analysed object, one data set per run. Named
// after the object; remembers the video sensor whose video was analysed (saved by the sensor's ID).
// Owned by the repository; GUI thread. Sensor and object information are not owned.
class ZVideoAnalysisMeasurement
    : public ZDataMeasurementInterface<ZDataMeasurement, ZData::IVideoAnalysisMeasurement> {
public:
    ZVideoAnalysisMeasurement(const ExperimentUID &id, ZData::GenericMeasurementType::Enum type,
                              ZData::IndependentVariableType::Enum independentType);
    // For opening.
    ZVideoAnalysisMeasurement();
    ~ZVideoAnalysisMeasurement() override;

    // ---- kind ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::VideoAnalysis; }
    // Differs from the 2 that ZVideoDataSource returns, so callers can tell the two sources apart
    // by this number.
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    // Custom unit, generic type and base unit are all reported as not settable; the generic type
    // is given to the constructor instead.
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return mBufferStorageType; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mIndependentType; }
    // The natural type equals the current one for each data set, so the ID is neither read nor
    // filled in.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return mIndependentType;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return mIndependentType;
    }
    // Zero whatever the ID: no sample rate is offered, so a caller must not derive an interval by
    // dividing by it.
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID &id) const override;

    // ---- names ----
    QString GetDataSourceNameQualifier() const override { return mObjectName; }
    void SetDataSourceNameQualifier(const QString &name) override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;

    // ---- sets ----
    void CreateDataSet(ExperimentUID &id, unsigned runNumber, double interval) override;
    void DeleteDataSet(const ExperimentUID &id, bool keep) override;
    // The reason is dropped, so a set goes the same way whatever caused the deletion.
    void DeleteDataSet(const ExperimentUID &id, bool keep, ZData::DeleteRunReason::Enum) override {
        DeleteDataSet(id, keep);
    }
    void RecoverDataSet(const ExperimentUID &id) override;
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const override;
    ZData::IFullReplayDataReadAccess *GetFullReplayDataReadAccess(const ExperimentUID &id) const override;

    // ---- video ----
    void SetVideoSensor(Quorv::IVideoSensor *sensor) override { mVideoSensor = sensor; }
    Quorv::IVideoSensor *GetVideoSensor() const override { return mVideoSensor; }
    void SetAnalysisObjectInfo(ZData::IAnalysisObjectInfo *info) override { mObjectInfo = info; }
    ZData::IAnalysisObjectInfo *GetAnalysisObjectInfo() const override { return mObjectInfo; }

    // The qualified call is needed: without it this override would call itself without end.
    void SetPreferredColor(ZColor color) override { ZDataMeasurement::SetPreferredColor(color); }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    // Has no initializer, so each constructor must set it before a getter reads it; the same holds
    // for mBufferStorageType.
    ZData::IndependentVariableType::Enum mIndependentType;
    ZData::BufferStorageType::Enum mBufferStorageType;
    Quorv::IVideoSensor *mVideoSensor = nullptr;     // not owned
    ZData::IAnalysisObjectInfo *mObjectInfo = nullptr; // not owned: the creator's
    // Handed out as the name qualifier of the data source.
    QString mObjectName;
};
