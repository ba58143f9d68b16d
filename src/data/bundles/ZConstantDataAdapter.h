/*
 * Declares an adapter that stands at the upstream end of a chain and answers from a single-value
 * source instead of from an upstream adapter. It overrides the base's forwarding reads and edits
 * with answers for one fixed row: reads and modifications of row 0 go to the source, while edits
 * that would add, remove or exclude rows are refused. It listens to the source's events for as
 * long as both exist, and keeps plain pointers that are cleared when the source reports its
 * deletion.
 */
#pragma once

#include "data/bundles/ZDataAdapter.h"

// Forward declarations are enough here, as the header only holds pointers and references to these
// types; the .cpp needs the full ones.
class ZSingleValueDataSource;

namespace ZData {
class IDataSource;
class ISingleValueDataSource;
class ZDataSourceDeletedEventArgs;
class ZSingleValueChangedEventArgs;
} // namespace ZData

// The data end of a chain over one value (an experimental constant): a series of exactly one row
// holding the source's value in its base unit, editable through the chain when the constant is
// user-defined. A change of the value reaches the chain as a modification of row 0. Handed out by
// the source's GetDataConstantAdapter; the input that placed it deletes it. GUI thread.
class ZConstantDataAdapter : public ZDataAdapter {
public:
    explicit ZConstantDataAdapter(ZSingleValueDataSource *source);
    ~ZConstantDataAdapter() override;

    ZSingleValueDataSource *GetSource() const { return mSource; }
    // May be called more than once. The adapter stays usable in its chain afterwards, but has no
    // value to give.
    void DisconnectFromDataSource();

    // Null for a constant, connected or not, so callers have to test the result.
    ZData::IDataInfo *GetDataInfo() override { return nullptr; }
    // Stays 1 after the source has gone: a caller looping over the rows still asks for row 0 and
    // gets NoDataConnection, so the size alone does not promise a value.
    unsigned GetDataSize() const override { return 1; }
    unsigned GetNonPreviewDataSize() const override { return 0; }
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    // Declaring this overload hides the base's versions of the same name, which the using line
    // keeps callable.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    // Refused for any x, including 0.0, and the result argument is left untouched.
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    // Both searches give the no-index value the base gives without an upstream, whatever x is.
    // Callers must compare with it before using the result as a row.
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &, bool, bool) const override { return 0xFFFFFFFFu; }
    unsigned GetIndexOfIndependentData(const ZDataValue &) const override { return 0xFFFFFFFFu; }

    // Row 0 of a user-defined constant only.
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    // Setting and modifying come to the same thing here, since the row already exists; both end in
    // WriteValue, and x is ignored.
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override {
        return ModifyDataAtIndex(index, x, y);
    }
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override {
        return ModifyDataAtIndex(index, x, y);
    }
    // Overridden although they only refuse: the base would pass the edit to its upstream editor
    // and, having none, answer NoDataConnection, which would hide that the operation itself does
    // not apply to a constant.
    ZData::DataError::Enum AppendDataValue(const ZDataValue &, const ZDataValue &) override { return Refused(); }
    ZData::DataError::Enum AppendDataValue(const ZDataValue &, const ZStringValue &) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned, const ZDataValue &, const ZDataValue &) override {
        return Refused();
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned, const ZDataValue &, const ZStringValue &) override {
        return Refused();
    }
    ZData::DataError::Enum ClearDataAtIndex(unsigned) override { return Refused(); }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned) override { return Refused(); }
    // The transaction argument is not filled in, so after a refusal there is nothing for the
    // caller to reverse.
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID &, unsigned, unsigned) override { return Refused(); }
    ZData::DataError::Enum IncludeDataRange(ExperimentUID &, unsigned, unsigned) override { return Refused(); }
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &) override { return Refused(); }

    // No copy is made; callers have to expect null.
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::Constant; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    // A single row has no spacing that could be irregular.
    bool PreservesRegularInterval() const override { return true; }

    // Bound by address as event delegates in the constructor and the disconnect, so the parameter
    // types must match those of the events.
    void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataValueChanged(ZData::ISingleValueDataSource &source, ZData::ZSingleValueChangedEventArgs &args);

private:
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }
    // The source's value; NoDataConnection once the source went.
    ZData::DataError::Enum ReadValue(ZDataValue &value) const;
    // The common end of both ModifyDataAtIndex overloads, so that numbers and text obey the same
    // checks.
    ZData::DataError::Enum WriteValue(unsigned index, const ZDataValue &value);

    // Set once in the constructor and from then on only ever cleared, so the adapter never moves
    // to another source.
    ZSingleValueDataSource *mSource; // not owned; null once it went
    // Null when there is no source; it is also what tells the disconnect whether delegates are to
    // be removed.
    ZData::ISingleValueDataSource *mInterface = nullptr; // the source's events
};
