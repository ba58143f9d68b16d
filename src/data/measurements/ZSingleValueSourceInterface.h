#pragma once

#include "data/measurements/ZDataSourceInterface.h"
#include "data/measurements/ZSingleValueDataSource.h"

// ZDataSourceInterface for single-value sources: forwards the value getters and the symbol of the
// interface to ZSingleValueDataSource and raises its two value events. The value setters are the
// concrete class's: a constant stores what it is given, a calculation only what its expression says.
template <class Interface>
class ZSingleValueSourceInterface : public ZDataSourceInterface<ZSingleValueDataSource, Interface> {
public:
    using ZDataSourceInterface<ZSingleValueDataSource, Interface>::ZDataSourceInterface;

    void GetDataValue(ZDataValue &value) const override { ZSingleValueDataSource::GetDataValue(value); }
    void GetDataValueInDefaultUnit(ZDataValue &value) const override {
        ZSingleValueDataSource::GetDataValueInDefaultUnit(value);
    }
    int GetDataValueInSpecifiedUnit(ZDataValue &value, ZData::UnitType::Enum unit) const override {
        return ZSingleValueDataSource::GetDataValueInSpecifiedUnit(value, unit);
    }
    void SetDataSymbol(const ZDataSymbol &symbol) override { ZSingleValueDataSource::SetDataSymbol(symbol); }
    ZDataSymbol &GetDataSymbol() override { return ZSingleValueDataSource::GetDataSymbol(); }
    ZData::ISingleValueDataSource *GetSingleValueInterface() override { return this; }
    void ResetDefaults() override { ZSingleValueDataSource::ResetDefaults(); }

    void RaiseDataValueChangedEvent(ZData::ZSingleValueChangedEventArgs &args) override {
        if (this->DataValueChangedEvent.GetDelegateCount() > 0)
            this->DataValueChangedEvent.Raise(*this, args);
    }
    void RaiseSingleDataValueDataSymbolChangedEvent(ZData::ZDataSymbolChangedEventArgs &args) override {
        if (this->DataSymbolChangedEvent.GetDelegateCount() > 0)
            this->DataSymbolChangedEvent.Raise(*this, args);
    }
};
