/*
 * Parses a fixed two-unit XML catalogue once, at construction, and serves its root element through
 * the catalogue interface; the sensor and localisation queries answer false or an empty string.
 */
#pragma once

#include "data/core/IUnitCatalogue.h"

#include <QDomDocument>

// The temperature units as the datasheet index writes them, for the benchmarks' unit conversions.
class TemperatureUnits : public ZData::IUnitCatalogue {
public:
    TemperatureUnits() {
        mDocument.setContent(QStringLiteral(
            "<Units><UnitGroup ID=\"2\" Default=\"DegC\"><Unit ID=\"0\" Tag=\"DegC\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"1\" Tag=\"DegF\" Scale=\"1.8\" Offset=\"32\"/></UnitGroup></Units>"));
    }
    // The returned element is a handle onto mDocument's nodes, not a deep copy, so an edit made
    // through it would change the catalogue itself.
    QDomElement GetUnitsSection() const override { return mDocument.documentElement(); }
    // False leaves both unit references unwritten.
    bool GetUnitFormatTypesFromSensorMeasurement(int, int, ZData::UnitType::Enum &,
                                                 ZData::UnitType::Enum &) const override {
        return false;
    }
    QString GetLocalizedUnitName(ZData::UnitType::Enum) const override { return {}; }
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum) const override { return {}; }
    bool IsSensorInGroup(int, int) override { return false; }
    QString GetLocalizedSensorMeasurementName(const QString &) const override { return {}; }
    QString GetLocalizedMeasurementSymbolName(const QString &) const override { return {}; }

private:
    QDomDocument mDocument;
};
