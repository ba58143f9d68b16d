#include "data/measurements/ZWavelengthMeasurement.h"

ZWavelengthMeasurement::ZWavelengthMeasurement(const ExperimentUID &id, ZWavelengthMeasurement *master,
                                               ZDataBundle *bundle)
    : ZIndependentMeasurement(id, master, bundle) {}
