#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The kind of a snapshot: 1 and 2 are the bundle's two kinds; the type holds any value.
namespace MeasurementSnapshotType {
enum Enum : int {};
} // namespace MeasurementSnapshotType

// A copy of a data bundle's values taken at one moment, in editable data sets.
class ISnapshotMeasurement : public IDataMeasurement {
public:
    ~ISnapshotMeasurement() override = default;

    // id receives a new ID when it is null.
    virtual void CreateDataSet(const QString &name, ExperimentUID &id, unsigned runNumber) = 0;
    virtual void DeleteDataSet(const ExperimentUID &id, bool recoverable) = 0;
    virtual void RecoverDataSet(const ExperimentUID &id) = 0;
    virtual MeasurementSnapshotType::Enum GetMeasurementSnapshotType() = 0;
};

} // namespace ZData
