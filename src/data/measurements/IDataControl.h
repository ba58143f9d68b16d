#pragma once

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

namespace ZData {

// Lets the owner of a computed measurement make and drop its data sets directly; a measurement
// whose sets are computed offers it beside its own interface.
class IDataControl {
public:
    virtual ~IDataControl() = default;

    virtual void CreateDataSet(const ExperimentUID &id, unsigned groupNumber, DataParameter::DataGroup::Enum group,
                               unsigned storageHint, double value, bool flag) = 0;
    virtual void RemoveDataSet(const ExperimentUID &id) = 0;
    virtual void RemoveAllDataSets() = 0;
};

} // namespace ZData
