#include "data/measurements/ZDataTimer.h"

ZDataTimer::ZDataTimer(const ExperimentUID &id, ZTimeMeasurement *timeMeasurement)
    : ZDataMeasurementInterface(id)
    , mTimeMeasurement(timeMeasurement) {
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
}

void ZDataTimer::AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *participant) {
    if (participant && !mTimeSyncs.contains(participant))
        mTimeSyncs.append(participant);
}

void ZDataTimer::RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl *participant) {
    mTimeSyncs.removeAll(participant);
}
