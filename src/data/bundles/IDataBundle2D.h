#pragma once

#include "data/analysis/ZSelection.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include <QVector>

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

    // Always 2 for a bundle of this kind; more for the kinds built on it.
    virtual unsigned GetNumberOfInputs() const = 0;

    // Reading the aligned points: rows in which input 0 gives x and input 1 gives y.
    virtual quint32 GetAlignedDataSize() const = 0;
    // Fills x and y with up to count rows from start and sets count to the rows delivered;
    // 0 on success, non-zero when the rows cannot be read.
    virtual int GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                         QVector<ZDataValue> &y) = 0;
    // The offset that turns the input's date-time values into relative ones by subtraction.
    virtual double GetDateTimeToRelativeTimeConversion(unsigned input) const = 0;
    // The input's error value of the given side at an aligned row.
    virtual ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                                ErrorUncertaintyValue::Enum which) const = 0;

    // Selections of the bundle's inputs.
    virtual bool AnyInputHasSelections() const = 0;
    virtual unsigned GetNumberOfSelections(unsigned input) const = 0;
    virtual QVector<ZSelection> GetSelectionList(unsigned input) const = 0;
};

} // namespace ZData
