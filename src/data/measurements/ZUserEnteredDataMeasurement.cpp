#include "data/measurements/ZUserEnteredDataMeasurement.h"

namespace {
QString sDefaultRunFormat;
} // namespace

void ZUserEnteredDataMeasurement::SetDefaultRunFormatString(const QString &format) { sDefaultRunFormat = format; }
QString ZUserEnteredDataMeasurement::GetDefaultRunFormatString() { return sDefaultRunFormat; }
