#pragma once

#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/ZDataSymbolChangedEventArgs.h"

namespace ZData {

class ISingleValueDataSource;

class ZSingleValueChangedEventArgs : public ZEventArgs {
public:
    ZSingleValueChangedEventArgs(const ZDataValue &oldValue, const ZDataValue &newValue)
        : mOldValue(oldValue)
        , mNewValue(newValue) {}
    ZDataValue GetOldValue() const { return mOldValue; }
    ZDataValue GetNewValue() const { return mNewValue; }

private:
    ZDataValue mOldValue;
    ZDataValue mNewValue;
};

// A data source holding one value in its base unit, and the symbol it is drawn with.
class ISingleValueDataSource : public IDataSource {
public:
    ~ISingleValueDataSource() override = default;

    virtual void SetDataValue(const ZDataValue &value) = 0;
    virtual void SetDataValueInDefaultUnit(const ZDataValue &value) = 0;
    // 0, or 10 (invalid operation) when the units do not convert.
    virtual int SetDataValueInSpecifiedUnit(const ZDataValue &value, UnitType::Enum unit) = 0;
    virtual void GetDataValue(ZDataValue &value) const = 0;
    virtual void GetDataValueInDefaultUnit(ZDataValue &value) const = 0;
    virtual int GetDataValueInSpecifiedUnit(ZDataValue &value, UnitType::Enum unit) const = 0;
    virtual void SetDataSymbol(const ZDataSymbol &symbol) = 0;
    virtual ZDataSymbol &GetDataSymbol() = 0;

    ZEvent<ISingleValueDataSource &, ZSingleValueChangedEventArgs &> DataValueChangedEvent;
    ZEvent<ISingleValueDataSource &, ZDataSymbolChangedEventArgs &> DataSymbolChangedEvent;
};

// A constant of the experiment, defined by the user or by the system.
class IExperimentalConstant : public ISingleValueDataSource {
public:
    ~IExperimentalConstant() override = default;
    virtual int GetConstantType() = 0;
};

} // namespace ZData
