#pragma once

#include "data/measurements/IDataSource.h"

namespace ZData {

// A data source that keeps its values in data sets, one per run or other group.
class IDataMeasurement : public IDataSource {
public:
    ~IDataMeasurement() override = default;
};

} // namespace ZData
