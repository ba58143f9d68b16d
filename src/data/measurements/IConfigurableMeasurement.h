#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// A data measurement whose kind of data is fixed when it is made: its sets are made on request,
// for a run or freely, with an optional name.
class IConfigurableMeasurement : public IDataMeasurement {
public:
    ~IConfigurableMeasurement() override = default;

    // id receives a new ID when null; no set is made when the measurement holds its single set.
    virtual void CreateDataSet(ExperimentUID &id) = 0;
    // A set for the run; id stays null when none was made.
    virtual void CreateDataSet(ExperimentUID &id, unsigned number) = 0;
    virtual void CreateDataSet(ExperimentUID &id, const QString &name, unsigned number) = 0;
    virtual void DeleteDataSet(const ExperimentUID &id, bool recoverable) = 0;
    virtual void RecoverDataSet(const ExperimentUID &id) = 0;
};

} // namespace ZData
