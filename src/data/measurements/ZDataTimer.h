#pragma once

#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataSourceInterface.h"

class ZTimeMeasurement;

// The time base of collection and replay, built on the master time measurement. Owned by the
// repository; GUI thread. So far it holds its identity and its time measurement.
class ZDataTimer : public ZDataSourceInterface<ZDataSource, ZData::IDataMeasurement> {
public:
    ZDataTimer(const ExperimentUID &id, ZTimeMeasurement *timeMeasurement);

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::DataTimer; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    // The timer keeps time, not a data set per run.
    bool DataSetCreationFollowsRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }

    ZTimeMeasurement *GetTimeMeasurement() const { return mTimeMeasurement; }

private:
    ZTimeMeasurement *mTimeMeasurement; // the repository's master; not owned
};
