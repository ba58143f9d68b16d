/*
 * Presents an index measurement as the last link of an adapter chain, so that inputs can read row
 * numbers the way they read stored data. Reads go through one unowned pointer to the measurement,
 * while the edits overridden here are all answered with the same error and change nothing. As the
 * adapter is the end of its chain, it accepts no upstream neighbour, and removing it only detaches
 * the downstream one.
 */
#pragma once

#include "data/bundles/ZDataAdapter.h"

class ZIndexMeasurement;

// The data end of a chain over the repository's index measurement (row numbers 1, 2, 3, …).
// Counts as a data-set adapter (kind 1000) so that inputs take it for data. The index cannot be
// edited; it passes no notifications (inputs over the index hear of changes through their bundle).
// Handed out by the index measurement's GetDataSetAdapter; the input that placed it deletes it.
class ZIndexDataSetAdapter : public ZDataAdapter {
public:
    // A null measurement is accepted: reads then report no data connection and the sizes are 0.
    explicit ZIndexDataSetAdapter(ZIndexMeasurement *measurement);
    ~ZIndexDataSetAdapter() override;

    // May be null, so callers have to check it.
    ZIndexMeasurement *GetIndexMeasurement() const { return mMeasurement; }

    ZData::IDataInfo *GetDataInfo() override;
    unsigned GetDataSize() const override;
    unsigned GetNonPreviewDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    // Overriding this overload alone would hide the base class's others; the using declaration
    // above keeps the string version callable on this type.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;

    // Edits ignore their arguments, so nothing is written and no partial change has to be undone.
    ZData::DataError::Enum SetDataAtIndex(unsigned, const ZDataValue &, const ZDataValue &) override { return Refused(); }
    ZData::DataError::Enum SetDataAtIndex(unsigned, const ZDataValue &, const ZStringValue &) override { return Refused(); }
    ZData::DataError::Enum AppendDataValue(const ZDataValue &, const ZDataValue &) override { return Refused(); }
    ZData::DataError::Enum AppendDataValue(const ZDataValue &, const ZStringValue &) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned, const ZDataValue &, const ZDataValue &) override {
        return Refused();
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned, const ZDataValue &, const ZStringValue &) override {
        return Refused();
    }
    // Both vectors come by non-const reference but are left as they were.
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned, QVector<ZDataValue> &, QVector<ZDataValue> &) override {
        return Refused();
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned, const ZDataValue &, const ZDataValue &) override {
        return Refused();
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned, const ZDataValue &, const ZStringValue &) override {
        return Refused();
    }
    ZData::DataError::Enum ClearDataAtIndex(unsigned) override { return Refused(); }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned) override { return Refused(); }
    // The identifier is not filled in, so after the refusal the caller holds no transaction to
    // reverse.
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID &, unsigned, unsigned) override { return Refused(); }
    ZData::DataError::Enum IncludeDataRange(ExperimentUID &, unsigned, unsigned) override { return Refused(); }
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &) override { return Refused(); }

    // There is no copy to be had; code that duplicates a chain must expect null here.
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }
    // Does nothing with the adapter passed in: it is neither linked nor deleted, so it stays the
    // caller's to deal with.
    void AddUpstreamAdapter(ZDataAdapter *) override {}
    void RemoveAdapter() override;

private:
    // The single source of the error for refused edits, which keeps their answers the same.
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }

    // Cleared only by this adapter's own destructor, so the measurement must outlive any read made
    // through the adapter.
    ZIndexMeasurement *mMeasurement; // not owned
};
