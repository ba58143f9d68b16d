#pragma once

#include "data/core/ZDataDefs.h"

#include <QVector>

class ZDataValue;

namespace ZData {

// The numeric reads of IDataRead without the replay limit: every stored value, whatever the
// replay position.
class IFullReplayDataReadAccess {
public:
    virtual unsigned GetDataSizeFullAccess() const = 0;
    virtual DataError::Enum GetDataAtIndexFullAccess(unsigned index, ZDataValue &value) const = 0;
    virtual DataError::Enum GetDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const = 0;
    virtual DataError::Enum GetDataByIndependentVarFullAccess(const ZDataValue &x, unsigned &index,
                                                              ZDataValue &value) const = 0;
    virtual DataError::Enum GetIndependentValueAtIndexFullAccess(unsigned index, ZDataValue &value) const = 0;
    virtual DataError::Enum GetIndependentDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                                                     QVector<ZDataValue> &values) const = 0;

protected:
    // Never deleted through this interface.
    ~IFullReplayDataReadAccess() = default;
};

} // namespace ZData
