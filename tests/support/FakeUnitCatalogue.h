/*
 * Feeds the unit manager a small fixed set of units, parsed from XML when the object is made. The
 * catalogue is registered and the manager initialised again at both ends of the object's life.
 * Destruction installs null, not the catalogue that was there before, so two of these objects must
 * not overlap.
 */
#pragma once

#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

#include <QDomDocument>

// Units of time and length as the datasheet index writes them, installed in the unit manager for
// the life of the object (create it before the repository starts: starting reads the units).
class FakeUnitCatalogue : public ZData::IUnitCatalogue {
public:
    FakeUnitCatalogue() {
        // Parsed before registration, so that GetUnitsSection has its elements once the manager
        // can ask. Scales are units per base unit: 1 m is 100 cm, and 120 seconds times 1/60 is 2
        // minutes.
        mDocument.setContent(QStringLiteral(
            "<Units>"
            "<UnitGroup ID=\"0\"><Unit ID=\"0\" Tag=\"Unitless\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"1\" Default=\"Seconds\"><Unit ID=\"0\" Tag=\"Seconds\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"3\" Tag=\"Minutes\" Scale=\"0.016666666666666666\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"5\" Default=\"m\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/></UnitGroup>"
            "</Units>"));
        ZUnitManager::SetUnitCatalogue(this);
        ZUnitManager::Initialize();
    }
    ~FakeUnitCatalogue() override {
        // Null goes in first, so that the new initialisation cannot reach the object being
        // destroyed.
        ZUnitManager::SetUnitCatalogue(nullptr);
        ZUnitManager::Initialize();
    }

    QDomElement GetUnitsSection() const override { return mDocument.documentElement(); }
    bool GetUnitFormatTypesFromSensorMeasurement(int, int, ZData::UnitType::Enum &, ZData::UnitType::Enum &) const override {
        return false;
    }
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override {
        switch (unit) {
        case ZData::UnitType::m:
            return QStringLiteral("metres");
        case ZData::UnitType::cm:
            return QStringLiteral("centimetres");
        default:
            // Seconds and Minutes end here too: they are in the XML but have no localized name.
            return {};
        }
    }
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum) const override { return {}; }
    bool IsSensorInGroup(int, int) override { return false; }
    QString GetLocalizedSensorMeasurementName(const QString &) const override { return {}; }
    QString GetLocalizedMeasurementSymbolName(const QString &) const override { return {}; }

private:
    QDomDocument mDocument;
};
