#include "data/measurements/ZModelRangeMeasurement.h"

namespace {
QString sRangeDataSetDefaultName;
} // namespace

void ZModelRangeMeasurement::SetRangeDataSetDefaultName(const QString &name) { sRangeDataSetDefaultName = name; }
QString ZModelRangeMeasurement::GetRangeDataSetDefaultName() { return sRangeDataSetDefaultName; }
