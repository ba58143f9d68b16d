/*
 * Holds one number in the base unit and converts it whenever a caller works in another unit. The
 * setters end in SetDataValue, which filters the input, stores it, narrows the typical range to it
 * and then raises the change event; the getters start from a copy of the stored value and convert
 * that copy. The data symbol is separate state with its own assigned flag, so a symbol is drawn
 * from the sequence when first asked for. Save and Open carry the value and the symbol over the
 * base class's own XML.
 */
#include "data/measurements/ZSingleValueDataSource.h"

#include "data/bundles/ZConstantDataAdapter.h"
#include "data/bundles/ZUnitConverter.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDomElement>

#include <limits>

namespace {
const QString sValue = QStringLiteral("Value");
const QString sDataSymbol = QStringLiteral("DataSymbol");
constexpr int kInvalidOperation = ZData::DataError::InvalidOperation;
} // namespace

ZSingleValueDataSource::ZSingleValueDataSource(const ExperimentUID &id) {
    SetDataSourceID(id);
}

double ZSingleValueDataSource::StoredNumber() const {
    return mValue.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : mValue.GetNumber();
}

void ZSingleValueDataSource::SetDataValue(const ZDataValue &value) {
    if (ZDoubleHelper::IsNan(value.GetNumber()) || value.IsEmpty() || value.IsImaginary() ||
        value.GetFlags() > 0x0FFFFFFFu)
        return;
    // Compares numbers alone, so a value with the same number but other flags is dropped here and
    // no event goes out.
    if (value.GetNumber() == StoredNumber())
        return;
    // Built before mValue is overwritten, since it needs the old value beside the new one.
    ZData::ZSingleValueChangedEventArgs args(mValue, value);
    mValue = value;
    // The typical range moves before the event, so a listener that reads it finds the range of the
    // new value.
    ResetDefaults();
    RaiseDataValueChangedEvent(args);
}

void ZSingleValueDataSource::ResetDefaults() {
    SetMinimumTypicalValue(StoredNumber());
    SetMaximumTypicalValue(StoredNumber());
    ZDataSource::SetDefaultAccuracyQuietly(0.0);
}

void ZSingleValueDataSource::SetDataValueInDefaultUnit(const ZDataValue &value) {
    SetDataValueInSpecifiedUnit(value, GetDefaultUnit());
}

int ZSingleValueDataSource::SetDataValueInSpecifiedUnit(const ZDataValue &value, ZData::UnitType::Enum unit) {
    if (unit == GetBaseUnit()) {
        SetDataValue(value);
        return ZData::DataError::NoError;
    }
    ZUnitConverter converter;
    converter.SetInUnit(unit);
    // The error returns before SetDataValue, so the stored value stays as it was. NoError means
    // that the conversion was possible; SetDataValue still applies its own filter.
    if (converter.SetOutUnit(GetBaseUnit()) != ZUnitConverter::Ok)
        return kInvalidOperation;
    ZDataValue converted = value;
    converter.ConvertDataValueOut(converted);
    SetDataValue(converted);
    return ZData::DataError::NoError;
}

void ZSingleValueDataSource::GetDataValueInDefaultUnit(ZDataValue &value) const {
    GetDataValueInSpecifiedUnit(value, GetDefaultUnit());
}

int ZSingleValueDataSource::GetDataValueInSpecifiedUnit(ZDataValue &value, ZData::UnitType::Enum unit) const {
    // Filled before the units are checked, so after InvalidOperation the caller holds the number
    // in the base unit.
    value = mValue;
    if (unit == GetBaseUnit())
        return ZData::DataError::NoError;
    ZUnitConverter converter;
    converter.SetInUnit(GetBaseUnit());
    if (converter.SetOutUnit(unit) != ZUnitConverter::Ok)
        return kInvalidOperation;
    converter.ConvertDataValueOut(value);
    return ZData::DataError::NoError;
}

void ZSingleValueDataSource::SetDataSymbol(const ZDataSymbol &symbol) {
    // The flag is tested first so that a first symbol goes through, and is announced, even when it
    // equals the default-constructed one.
    if (mSymbolAssigned && !(mSymbol != symbol))
        return;
    mSymbol = symbol;
    mSymbolAssigned = true;
    ZData::ZDataSymbolChangedEventArgs args(symbol);
    RaiseSingleDataValueDataSymbolChangedEvent(args);
}

ZDataSymbol &ZSingleValueDataSource::GetDataSymbol() {
    if (!mSymbolAssigned) {
        mSymbol = ZDataSymbol::NextSymbol();
        mSymbolAssigned = true;
    }
    // A reference to the member: changes made through it take effect here without the event that
    // SetDataSymbol raises.
    return mSymbol;
}

ZConstantDataAdapter *ZSingleValueDataSource::GetDataConstantAdapter() {
    return new ZConstantDataAdapter(this);
}

void ZSingleValueDataSource::Save(QDomElement &element) {
    ZDataSource::Save(element);
    // No value yet (a calculation before its expression gives one) is an empty text, not a 0.
    if (mValue.IsEmpty())
        element.setAttribute(sValue, QString());
    else
        DomUtils::WriteDouble(element, sValue, StoredNumber());
    QDomElement symbol = element.ownerDocument().createElement(sDataSymbol);
    mSymbol.Save(symbol);
    element.appendChild(symbol);
}

void ZSingleValueDataSource::Open(QDomElement &element) {
    ZDataSource::Open(element);
    // A missing value reads 0, as it always has; a saved text that is no number is no value.
    bool ok = false;
    const double number = element.attribute(sValue, QStringLiteral("0")).toDouble(&ok);
    // Assigned directly instead of through SetDataValue, so loading raises no value event and
    // leaves the typical range as ZDataSource::Open set it.
    mValue = ok ? ZDataValue(number) : ZDataValue();
    QDomElement symbol = element.firstChildElement(sDataSymbol);
    if (!symbol.isNull()) {
        mSymbol.Open(symbol);
        mSymbolAssigned = true;
    }
}
