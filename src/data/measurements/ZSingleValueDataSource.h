#pragma once

#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/ZDataSource.h"

class ZConstantDataAdapter;

// A data source with one value instead of data sets: experimental constants and immediate
// calculations. The value is kept in the base unit; the default and other units convert on the
// way in and out. Owned by the repository, used on the GUI thread.
class ZSingleValueDataSource : public ZDataSource {
public:
    explicit ZSingleValueDataSource(const ExperimentUID &id);

    // Ignores NaN, empty and non-numeric values and flag words above 0x0FFFFFFF; an equal number
    // changes nothing (its attributes neither).
    void SetDataValue(const ZDataValue &value);
    void GetDataValue(ZDataValue &value) const { value = mValue; }
    void SetDataSymbol(const ZDataSymbol &symbol);
    // Draws the next symbol of the sequence the first time.
    ZDataSymbol &GetDataSymbol();

    virtual void SetDataValueInBaseUnit(const ZDataValue &value) { SetDataValue(value); }
    // Stores nothing when the default unit does not convert into the base unit.
    virtual void SetDataValueInDefaultUnit(const ZDataValue &value);
    virtual int SetDataValueInSpecifiedUnit(const ZDataValue &value, ZData::UnitType::Enum unit);
    virtual void GetDataValueInBaseUnit(ZDataValue &value) const { GetDataValue(value); }
    virtual void GetDataValueInDefaultUnit(ZDataValue &value) const;
    virtual int GetDataValueInSpecifiedUnit(ZDataValue &value, ZData::UnitType::Enum unit) const;
    virtual ZData::ISingleValueDataSource *GetSingleValueInterface() = 0;
    // A new adapter over this source, owned by the caller.
    virtual ZConstantDataAdapter *GetDataConstantAdapter();
    virtual void RaiseDataValueChangedEvent(ZData::ZSingleValueChangedEventArgs &args) = 0;
    virtual void RaiseSingleDataValueDataSymbolChangedEvent(ZData::ZDataSymbolChangedEventArgs &args) = 0;

    // The typical range becomes the value, the default accuracy 0.
    void ResetDefaults() override;
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    double StoredNumber() const;

    ZDataValue mValue;
    ZDataSymbol mSymbol;
    bool mSymbolAssigned = false;
};
