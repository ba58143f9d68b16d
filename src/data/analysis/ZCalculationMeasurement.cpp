#include "data/analysis/ZCalculationMeasurement.h"

namespace {
QString sModelDataSetDefaultName;
QString sSetDataSetDefaultName;
} // namespace

void ZCalculationMeasurement::SetModelDataSetDefaultName(const QString &name) { sModelDataSetDefaultName = name; }
void ZCalculationMeasurement::SetSetDataSetDefaultName(const QString &name) { sSetDataSetDefaultName = name; }
QString ZCalculationMeasurement::GetModelDataSetDefaultName() { return sModelDataSetDefaultName; }
QString ZCalculationMeasurement::GetSetDataSetDefaultName() { return sSetDataSetDefaultName; }
