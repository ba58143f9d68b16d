#pragma once

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

namespace ZData {

class IDataSource;

// A bundle of two inputs drawn as points: input 0 the independent (x) values, input 1 the
// dependent (y) values. The operations its owners (graph axes, renderers) use; an input index
// other than 0 or 1 gets the neutral answer. GUI thread.
class IDataBundle2D : public IDataBundle {
public:
    ~IDataBundle2D() override = default;

    // How an input chooses a data set when a token names none: bit 1 the latest set on the first
    // connection, bit 2 the best match with the other input, bit 4 keep the current set.
    virtual void SetGenericTokenMode(int mode) = 0;
    virtual int GetGenericTokenMode() const = 0;
    // Once and for good: the bundle computes no statistics.
    virtual void DisableBundleStatistics() = 0;

    // A locked input keeps to its data set instead of following new runs.
    virtual void LockInputDataSetTracking(unsigned input) = 0;
    virtual void UnlockInputDataSetTracking(unsigned input) = 0;
    virtual bool IsInputTrackingDataSets(unsigned input) const = 0;

    // Binds the input to the source and data set the token names (a null source disconnects it)
    // and, when the token names a unit, shows the data in it.
    virtual void ConnectInputToData(unsigned input, const ZDataToken &token) = 0;
    virtual void DisconnectInputFromData(unsigned input) = 0;
    virtual bool IsInputConnectedToDataSource(unsigned input) const = 0;
    virtual bool IsInputConnectedToData(unsigned input) const = 0;
    // The input shows date and time: seconds since the epoch.
    virtual bool IsInputConnectedToDateTime(unsigned input) const = 0;
    virtual IDataSource *GetDataSourceAccess(unsigned input) const = 0;
    virtual DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const = 0;

    // The source, data set and current unit of the input; the empty token for a bad index.
    virtual ZDataToken GetDataTokenForInput(unsigned input) const = 0;
    // InputIndexInvalid for a bad index; a unit the data does not convert to changes nothing.
    virtual DataError::Enum SetUnitForInput(unsigned input, UnitType::Enum unit) = 0;
    // The unit the input shows; None without a source or for a bad index.
    virtual UnitType::Enum GetCurrentUnitForInput(unsigned input) const = 0;
};

} // namespace ZData
