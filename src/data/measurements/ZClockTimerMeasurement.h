/*
 * Declares a clock measurement whose behaviour hangs on two flags, set by the constructor or read
 * by Open. The run flag decides whether the collection overrides act or the set-making overrides
 * do, so one object does not serve both. The fixed-length flag decides whether sets carry an end
 * value that survives a change of period.
 */
#pragma once

#include "data/measurements/IClockTimerMeasurement.h"
#include "data/measurements/ZClockTimerBase.h"
#include "data/measurements/ZDataMeasurementInterface.h"

// A clock timer the user adds: it times runs (tracking them) or makes time sets of its own, of a
// fixed length when asked. Owned by the repository; GUI thread.
class ZClockTimerMeasurement
    : public ZDataMeasurementInterface<ZClockTimerBase, ZData::IClockTimerMeasurement> {
public:
    // For a document, which Open fills.
    ZClockTimerMeasurement();
    // Starts with a period of 0.1 s and numbers its first own set 1.
    ZClockTimerMeasurement(const ExperimentUID &id, bool tracksRuns, bool useFixedLengthDataSets);
    ~ZClockTimerMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ClockTimer; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    // The same flag gates collecting, stopping, previewing and the making of sets.
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    double GetResolution() const override;
    bool _IsPreviewing() override;
    bool UsesFixedLengthDataSets() const { return mUseFixedLengthDataSets; }
    unsigned GetNextGroupNumber() const { return mNextGroupNumber; }

    // Also replaces the storages of every set found, so their step follows the new period.
    bool SetSamplePeriod(double seconds) override;
    double GetSamplePeriod() const override { return ZClockTimerBase::GetSamplePeriod(); }
    void CreateDataSet(ExperimentUID &id, const QString &nameFormat) override;
    void CreateDataSet(ExperimentUID &id, const QString &nameFormat, double length) override;

    void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override;
    // Deliberately empty: it hides the base's resume, so resuming a run changes nothing here.
    void ResumeCollectingData(const ExperimentUID &, ZData::RecordingMode::Enum) override {}
    void StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode, double stopTime) override;
    void StopCollectingData(double stopTime) override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    // Shared by both public forms, which check the run flag first; this one does not check it.
    void _CreateDataSet(ExperimentUID &id, const QString &nameFormat, double length);

    bool mTracksRuns = false;
    bool mUseFixedLengthDataSets = false;
    // Number for the next own set; it is raised after each set made and saved, so numbering
    // continues in a reopened document.
    unsigned mNextGroupNumber = 0;
};
