#pragma once

#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

class ZDataBundle;

// The base of the independent measurements. So far it holds what the repository needs of them:
// master or proxy (a proxy has a parent and belongs to a bundle), the sources it is associated
// with, and the batch bracket of adding and removing many sources. It keeps no data sets of its own yet. Owned by the repository or by its
// bundle; GUI thread.
class ZIndependentMeasurement
    : public ZDataMeasurementInterface<ZDataMeasurement, ZData::IIndependentMeasurement> {
public:
    ZIndependentMeasurement(const ExperimentUID &id, ZIndependentMeasurement *parent, ZDataBundle *bundle);

    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }

    // The sources whose data sets this measurement follows, by data token; one per source.
    void AddAssociation(const ZDataToken &token);
    void RemoveAssociation(const ZDataToken &token);
    bool HasAssociation(const ZDataToken &token) const;
    int GetNumberOfAssociations() const { return mAssociations.size(); }

    void BeginBatchAddRemove() override { mInBatch = true; }
    void EndBatchAddRemove() override { mInBatch = false; }
    bool IsInBatch() const { return mInBatch; }
    bool IsMaster() const override { return mParent == nullptr; }
    ZIndependentMeasurement *GetParent() const { return mParent; }
    ZDataBundle *GetBundle() const { return mBundle; }

private:
    ZIndependentMeasurement *mParent; // the master of a proxy; not owned
    ZDataBundle *mBundle;             // the bundle owning a proxy; not owned
    bool mInBatch = false;
    QVector<ZDataToken> mAssociations;
};
