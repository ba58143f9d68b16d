#include "data/measurements/ZIndependentMeasurement.h"

ZIndependentMeasurement::ZIndependentMeasurement(const ExperimentUID &id, ZIndependentMeasurement *parent,
                                                 ZDataBundle *bundle)
    : mParent(parent)
    , mBundle(bundle) {
    SetDataSourceID(id);
}
