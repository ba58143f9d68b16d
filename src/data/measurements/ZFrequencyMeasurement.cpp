/*
 * Keeps the default name in one file-wide string shared by both static accessors.
 */
#include "data/measurements/ZFrequencyMeasurement.h"

namespace {
QString sDefaultName = QStringLiteral("!Frequency!");
} // namespace

void ZFrequencyMeasurement::SetDefaultName(const QString &name) { sDefaultName = name; }
QString ZFrequencyMeasurement::GetDefaultName() { return sDefaultName; }
