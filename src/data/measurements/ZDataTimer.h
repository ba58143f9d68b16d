#pragma once

#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include <QList>

class ZTimeMeasurement;
namespace ZData {
class IDataTimeSyncAndControl;
}

// The time base of collection and replay, built on the master time measurement. Owned by the
// repository; GUI thread. So far it holds its identity, its time measurement, the participants
// registered to drive replay and whether a received stop time may be announced.
class ZDataTimer : public ZDataMeasurementInterface<ZDataMeasurement> {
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

    // Participants in replay; a null one or one registered already is ignored. Not owned.
    void AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *participant);
    void RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *participant);
    QList<ZData::IDataTimeSyncAndControl *> GetDataReplayTimeSyncAndControls() const { return mTimeSyncs; }

    // Set once every source of a run has received its stop time, cleared when a run with a stop
    // time starts.
    void SetOKToNotifyStopTime(bool ok) { mOKToNotifyStopTime = ok; }
    bool IsOKToNotifyStopTime() const { return mOKToNotifyStopTime; }

private:
    ZTimeMeasurement *mTimeMeasurement; // the repository's master; not owned
    QList<ZData::IDataTimeSyncAndControl *> mTimeSyncs;
    bool mOKToNotifyStopTime = false;
};
