#pragma once

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include "base/locale/ZNumberFormatter.h"

#include <QVector>

class ZAdapterToken;
class ZStringValue;

namespace ZData {

class ZFindNearestPointEventArgs;

// A bundle of one input read as one column: its current value, all its values or a range of them,
// with an offset set from outside. An input index other than 0 gets the neutral answer. GUI thread.
class IDataBundle1D : public IDataBundle {
public:
    // The answer of a nearest-value search started on the bundle's finder.
    ZEvent<IDataBundle &, ZFindNearestPointEventArgs &> NearestValueFound;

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

    // The input's rows; 0 without an input.
    virtual unsigned GetDataSize() const = 0;
    // Up to count values from start; count becomes the number read. InvalidIndex (values left as
    // they were) for a start at or past the rows; a count reaching past them is cut.
    virtual DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count,
                                                     QVector<ZDataValue> &values) const = 0;
    // The current value of input 0, in its current unit; NoDataConnection without one.
    virtual DataError::Enum GetCurrentDataValue(ZDataValue &value) const = 0;
    virtual DataError::Enum GetCurrentDataValue(ZStringValue &value) const = 0;
    // Shows the connected input's data moved by the offset, through one offset adapter kept for
    // it; a bad index or an unconnected input changes nothing. Nothing is realigned or announced.
    virtual void ConfigureAdapterOffset(unsigned input, double offset) = 0;
    // Searches are started on the finder itself: this does nothing.
    virtual void StartFindNearestDataPoint(double value) = 0;
    virtual void StopFindNearestDataPoint() = 0;
};

} // namespace ZData
