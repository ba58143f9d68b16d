#pragma once

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include "base/locale/ZNumberFormatter.h"

class ZAdapterToken;

namespace ZData {

// A bundle of one input, read as its current value: what a single-value line shows of a constant
// or an immediate calculation. An input index other than 0 gets the neutral answer. GUI thread.
class IDataBundle1D : public IDataBundle {
public:
    ~IDataBundle1D() override = default;

    // Binds input 0 to the source and data set the token names and, when it names a unit, shows
    // the data in it.
    virtual void ConnectInputToData(unsigned input, const ZDataToken &token) = 0;
    // The source, data set and current unit of the input; the empty token for a bad index.
    virtual ZDataToken GetDataTokenForInput(unsigned input) const = 0;
    // InputIndexInvalid for a bad index; a unit the data does not convert to changes nothing.
    virtual DataError::Enum SetUnitForInput(unsigned input, UnitType::Enum unit) = 0;
    virtual UnitType::Enum GetCurrentUnitForInput(unsigned input) const = 0;
    virtual bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) = 0;
    virtual ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const = 0;
    // The current value of input 0, in its current unit; an error (value left empty) without one.
    virtual DataError::Enum GetCurrentDataValue(ZDataValue &value) const = 0;
};

} // namespace ZData
