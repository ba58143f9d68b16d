#include "data/measurements/ZDataTimer.h"

ZDataTimer::ZDataTimer(const ExperimentUID &id, ZTimeMeasurement *timeMeasurement)
    : mTimeMeasurement(timeMeasurement) {
    SetDataSourceID(id);
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
}
