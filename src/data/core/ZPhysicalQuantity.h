#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include "base/core/ISavable.h"

#include <QMap>
#include <QString>

// A data value with a unit: statistics, experiment-control settings and anywhere a number must
// carry its unit. Every ZDataValue operation applies to the quantity directly. A plain value.
class ZPhysicalQuantity : public ISavable, public ZDataValue {
public:
    ZPhysicalQuantity(); // empty value, Unitless
    ZPhysicalQuantity(const ZDataValue &value, ZData::UnitType::Enum units);
    ZPhysicalQuantity(double value, ZData::UnitType::Enum units);
    ZPhysicalQuantity(int value, ZData::UnitType::Enum units);
    ZPhysicalQuantity(const ZPhysicalQuantity &other) = default;
    ZPhysicalQuantity &operator=(const ZPhysicalQuantity &other) = default;
    ~ZPhysicalQuantity() override;

    ZData::UnitType::Enum GetUnits() const { return mUnits; }
    void SetUnits(ZData::UnitType::Enum units) { mUnits = units; }

    // A real, comparable number (not empty, not imaginary, not NaN, no top flag bits) whose valid
    // flag is set.
    bool IsValid() const;
    // Cleared by code that fills a quantity without a meaningful value yet.
    void SetValid(bool valid) { mValid = valid; }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // "2.500000 Seconds": six decimals, a blank, the unit's key text.
    virtual QString ToString() const;
    // "{Value: 2.5, Units: 256}".
    virtual QString ToDebugString() const;

protected:
    // Unit conversions of the subclasses: from a unit to a unit, one step each.
    using ConversionFunction = double (*)(double);
    using ConversionTable = QMap<ZData::UnitType::Enum, QMap<ZData::UnitType::Enum, ConversionFunction>>;

    bool CanConvertWith(const ConversionTable &table, ZData::UnitType::Enum target) const;
    bool ConvertWith(const ConversionTable &table, ZData::UnitType::Enum target);

    // The number, NaN for an imaginary value.
    double RealNumber() const;

    ZData::UnitType::Enum mUnits = ZData::UnitType::Unitless;
    bool mValid = true;
};
