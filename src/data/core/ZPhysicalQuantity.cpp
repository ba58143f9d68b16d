/*
 * Pairs a data value with a unit, stores both on one element, prints them and converts between
 * units. Subclasses supply the conversion table; ConvertWith looks up the function for the pair of
 * units, applies it to the number and then changes the unit, so that the two stay in step.
 */
#include "data/core/ZPhysicalQuantity.h"

#include <QDomElement>

ZPhysicalQuantity::ZPhysicalQuantity() = default;

ZPhysicalQuantity::ZPhysicalQuantity(const ZDataValue &value, ZData::UnitType::Enum units)
    : ZDataValue(value)
    , mUnits(units) {}

ZPhysicalQuantity::ZPhysicalQuantity(double value, ZData::UnitType::Enum units)
    : ZDataValue(value)
    , mUnits(units) {}

ZPhysicalQuantity::ZPhysicalQuantity(int value, ZData::UnitType::Enum units)
    : ZDataValue(static_cast<double>(value))
    , mUnits(units) {}

ZPhysicalQuantity::~ZPhysicalQuantity() = default;

// Both conditions must hold: SetValid(true) cannot make an empty or NaN quantity valid.
bool ZPhysicalQuantity::IsValid() const {
    return mValid && IsComparable();
}

void ZPhysicalQuantity::Save(QDomElement &element) {
    ZDataValue::Save(*this, element);
    element.setAttribute(QStringLiteral("Units"), QString::number(int(mUnits)));
}

void ZPhysicalQuantity::Open(QDomElement &element) {
    ZDataValue::Open(*this, element);
    // A missing or non-numeric attribute reads as unit number 0.
    mUnits = static_cast<ZData::UnitType::Enum>(element.attribute(QStringLiteral("Units")).toInt());
}

QString ZPhysicalQuantity::ToString() const {
    return QString::asprintf("%lf ", RealNumber()) + ZData::UnitType::ToString(mUnits);
}

QString ZPhysicalQuantity::ToDebugString() const {
    return QStringLiteral("{Value: %1, Units: %2}").arg(RealNumber(), 0, 'g', -1).arg(int(mUnits));
}

// Only a direct entry counts: entries from A to B and from B to C do not allow A to C.
bool ZPhysicalQuantity::CanConvertWith(const ConversionTable &table, ZData::UnitType::Enum target) const {
    const auto from = table.constFind(mUnits);
    return from != table.constEnd() && from->contains(target);
}

bool ZPhysicalQuantity::ConvertWith(const ConversionTable &table, ZData::UnitType::Enum target) {
    if (!CanConvertWith(table, target))
        return false;
    // The kind is not otherwise consulted: an empty quantity converts its stored number. The result
    // is a plain number: attribute bits such as the selection do not survive a change of unit.
    const ConversionFunction convert = table.value(mUnits).value(target);
    // The cast limits the assignment to the value part, so the unit and the valid flag are set
    // separately below.
    static_cast<ZDataValue &>(*this) = ZDataValue(convert(RealNumber()));
    mUnits = target;
    mValid = true;
    return true;
}

double ZPhysicalQuantity::RealNumber() const {
    return ZData::RealNumber(*this);
}
