#include "data/measurements/ZIndexMeasurement.h"

ZIndexMeasurement::ZIndexMeasurement(const ExperimentUID &id)
    : ZIndependentMeasurement(id, nullptr, nullptr) {
    SetGenericMeasurementType(ZData::GenericMeasurementType::Index);
}
