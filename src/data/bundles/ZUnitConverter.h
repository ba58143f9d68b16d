#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <cmath>

// Converts values between two units of one unit group by the scales and offsets the unit manager
// gives each unit relative to its group's base unit. Set up once per unit change; a conversion is
// four arithmetic operations. A plain value object, used by one thread at a time.
class ZUnitConverter {
public:
    // Result codes of the set-up.
    enum Result { Ok = 0, MissingUnit = 1, DifferentGroups = 2 };

    ZUnitConverter() = default;

    // 0 when the unit is the current in unit (nothing changes); otherwise the result of the set-up.
    // A missing out unit takes the same unit.
    int SetInUnit(ZData::UnitType::Enum unit);
    int SetOutUnit(ZData::UnitType::Enum unit);
    int SetupConversionParameters();

    ZData::UnitType::Enum GetInUnit() const { return mInUnit; }
    ZData::UnitType::Enum GetOutUnit() const { return mOutUnit; }
    bool IsActive() const { return mActive == 1; }
    // Whether a value read is changed at all.
    bool ConvertsValues() const { return mActive == 1 && mInUnit != mOutUnit; }

    // In place; empty values and values of a non-numeric kind stay as they are. Inline: inputs
    // convert every value they read. The four operations in this order, each rounded to a double,
    // are those of the value's compound operators.
    void ConvertDataValueOut(ZDataValue &value) const {
        if (Converts(value))
            Set(value, ((value.GetNumber() - mInOffset) / mInScale) * mOutScale + mOutOffset);
    }
    void ConvertDataValueIn(ZDataValue &value) const {
        if (Converts(value))
            Set(value, ((value.GetNumber() - mOutOffset) / mOutScale) * mInScale + mInOffset);
    }

    // A block of values, each as ConvertDataValueOut converts it. A step that cannot change any
    // double is left out (subtracting +0, dividing or multiplying by 1), so the results are the
    // same bits; adding an offset of 0 is kept, since it turns -0 into +0.
    void ConvertDataValuesOut(ZDataValue *values, int count) const {
        if (!ConvertsValues())
            return;
        const bool subtract = !(mInOffset == 0.0 && !std::signbit(mInOffset));
        const bool divide = mInScale != 1.0;
        const bool multiply = mOutScale != 1.0;
        if (!subtract && !divide && multiply)
            ConvertBlock(values, count, [this](double x) { return x * mOutScale + mOutOffset; });
        else
            ConvertBlock(values, count, [this](double x) { return ((x - mInOffset) / mInScale) * mOutScale + mOutOffset; });
    }

private:
    template <class Convert>
    static void ConvertBlock(ZDataValue *values, int count, Convert convert) {
        for (int i = 0; i < count; ++i) {
            ZDataValue &value = values[i];
            if (!value.IsEmpty() && !value.IsImaginary())
                Set(value, convert(value.GetNumber()));
        }
    }
    bool Converts(const ZDataValue &value) const {
        return ConvertsValues() && !value.IsEmpty() && !value.IsImaginary();
    }
    // The new number with the value's flag word kept.
    static void Set(ZDataValue &value, double number) {
        const unsigned int flags = value.GetFlags();
        value = ZDataValue(number);
        value.SetFlags(flags);
    }

    int mActive = 0;
    ZData::UnitType::Enum mInUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mOutUnit = ZData::UnitType::None;
    double mBaseOffsetFactor = 1.0;
    double mInScale = 1.0;
    double mInOffset = 0.0;
    double mOutScale = 1.0;
    double mOutOffset = 0.0;
};
