#pragma once

#include "data/measurements/ZIndependentMeasurement.h"

// The independent variable "index" (0, 1, 2, ...). The repository owns the one master index
// source; it has no associations to rebuild, so its batch bracket does nothing. GUI thread.
class ZIndexMeasurement : public ZIndependentMeasurement {
public:
    explicit ZIndexMeasurement(const ExperimentUID &id);

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Index; }
    int GetDataSourceKind() const override { return 3; }
    void BeginBatchAddRemove() override {}
    void EndBatchAddRemove() override {}
    bool IsMaster() const override { return mMasterIndexSource; }
    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override {
        return ZData::IndependentMeasurementType::Index;
    }

    void SetMasterIndexSource(bool master) { mMasterIndexSource = master; }
    bool IsMasterIndexSource() const { return mMasterIndexSource; }

private:
    bool mMasterIndexSource = false;
};
