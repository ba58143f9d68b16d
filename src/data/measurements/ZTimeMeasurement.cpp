#include "data/measurements/ZTimeMeasurement.h"

namespace {
QString sAutoSetName = QStringLiteral("!Auto!");
QString sDefaultLongName = QStringLiteral("!Time!");
QString sDefaultShortName = QStringLiteral("!Time!");
QString sDefaultMeasurementName = QStringLiteral("!Time!");
QString sDefaultGenericName = QStringLiteral("!Time!");
QString sDefaultSymbolName = QStringLiteral("!t!");
} // namespace

ZTimeMeasurement::ZTimeMeasurement(const ExperimentUID &id, bool dateTime, ZTimeMeasurement *master,
                                   ZDataBundle *bundle)
    : ZIndependentMeasurement(id, master, bundle)
    , mDateTime(dateTime) {
    SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
    // A proxy is part of its bundle: not offered to the user and not saved.
    if (master) {
        SetInternal(true);
        SetRepositorySave(false);
    }
}

void ZTimeMeasurement::InitializeTimeEnvironment() {}

void ZTimeMeasurement::SetAutoTimeName(const QString &name) { sAutoSetName = name; }
void ZTimeMeasurement::SetDefaultLongName(const QString &name) { sDefaultLongName = name; }
void ZTimeMeasurement::SetDefaultShortName(const QString &name) { sDefaultShortName = name; }
void ZTimeMeasurement::SetDefaultMeasurementName(const QString &name) { sDefaultMeasurementName = name; }
void ZTimeMeasurement::SetDefaultGenericName(const QString &name) { sDefaultGenericName = name; }
void ZTimeMeasurement::SetDefaultSymbolName(const QString &name) { sDefaultSymbolName = name; }
QString ZTimeMeasurement::GetAutoTimeName() { return sAutoSetName; }
QString ZTimeMeasurement::GetDefaultLongName() { return sDefaultLongName; }
QString ZTimeMeasurement::GetDefaultShortName() { return sDefaultShortName; }
QString ZTimeMeasurement::GetDefaultMeasurementName() { return sDefaultMeasurementName; }
QString ZTimeMeasurement::GetDefaultGenericName() { return sDefaultGenericName; }
QString ZTimeMeasurement::GetDefaultSymbolName() { return sDefaultSymbolName; }
