#pragma once

#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataAdapterTypes.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataRead.h"

#include <QVariant>

// One link of a bundle input's adapter chain. Upstream is the data, downstream the input. Reads
// and edits an adapter does not override travel unchanged to its upstream neighbour; change
// notifications travel downstream, each adapter raising its own IDataRead events (DataChanged
// stands for the chain's data-values-changed event) with itself as sender. Links are ordered by
// rank: going upstream from the input ranks never increase.
//
// An adapter owns neither neighbour; whoever created it deletes it once RemoveAdapter took it out.
// The chain belongs to the thread of its input (the GUI thread); the base holds no lock: the input
// guards reads from other threads, and the data set guards itself.
class ZDataAdapter : public ZData::IDataRead, public ZData::IDataEdit, public ISavable, public ZEventHandlerHost {
public:
    explicit ZDataAdapter(unsigned rank);
    ~ZDataAdapter() override;
    ZDataAdapter(const ZDataAdapter &) = delete;
    ZDataAdapter &operator=(const ZDataAdapter &) = delete;

    // ---- ZData::IDataRead, forwarded upstream ----
    ZData::IDataInfo *GetDataInfo() override;
    unsigned GetDataSize() const override;
    unsigned GetNonPreviewDataSize() const override;
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    void TransformAttributeValueOut(ZDataValue &value) const override;
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const override;

    // ---- the adapter's own ----
    // A new, unlinked adapter of the same kind and parameters; null for kinds that are not copied.
    virtual ZDataAdapter *CopyAdapter() = 0;
    virtual ZData::DataAdapterType::Enum GetAdapterType() const = 0;
    virtual ZAdapterToken GetAdapterToken() const = 0;
    virtual bool CanBeRemoved() const = 0;
    virtual int GetNumberOfAdapterParameters() const = 0;
    virtual bool PreservesRegularInterval() const = 0;
    virtual void SetAdapterParameter1(const QVariant &) {}
    virtual void SetAdapterParameter2(const QVariant &) {}
    virtual void SetAdapterParameter3(const QVariant &) {}
    // Places the adapter upstream of this one by rank; refused (and logged) unless its rank is
    // below this one's.
    virtual void AddUpstreamAdapter(ZDataAdapter *adapter);
    virtual void AddDownstreamAdapter(ZDataAdapter *adapter);
    // Joins the two neighbours and leaves this adapter unlinked.
    virtual void RemoveAdapter();
    virtual void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args);
    virtual void OnFrameBegin(ZData::IDataRead &sender);
    virtual void OnFrameEnd(ZData::IDataRead &sender);
    virtual void OnStatsCalculationComplete(ZData::IDataRead &sender, ZData::ZDataStatsEventArgs &args);

    // ---- ZData::IDataEdit, forwarded upstream ----
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ClearDataAtIndex(unsigned index) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(unsigned first, unsigned last) override;
    ZData::DataError::Enum ClearAllData() override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                           bool saveForUndo) override;
    ZData::DataError::Enum DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) override;
    ZData::DataError::Enum RecoverDeletedDataBlock(const ExperimentUID &transaction) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) override;

    // ---- ISavable: the rank as "DataAdapterRank" ----
    void Save(QDomElement &element) override;
    // Takes a stored rank only through SetRank (so a linked adapter keeps its place) and only
    // below the input's; a missing, unreadable or out-of-range rank keeps the class's.
    void Open(QDomElement &element) override;

    // Makes the adapter this one's upstream neighbour (null: none) and subscribes to its events.
    virtual void InsertAdapter(ZDataAdapter *adapter);
    virtual void DisconnectFromUpstreamAdapter();

    unsigned GetRank() const { return mRank; }
    // Only an unlinked adapter changes its rank.
    void SetRank(unsigned rank);
    ZDataAdapter *GetUpstreamAdapter() const { return mUpstream; }
    ZDataAdapter *GetDownstreamAdapter() const { return mDownstream; }
    // From this adapter on, the first of that kind walking upstream or downstream; null when none.
    ZDataAdapter *FindDataAdapter(ZData::DataAdapterType::Enum type, bool upstream);
    // The last adapter in that direction; this one when it has no neighbour there.
    ZDataAdapter *GetLastAdapter(bool upstream);

    // The rank of the input, the downstream end of every chain.
    static constexpr unsigned sInputRank = 0x7FFFFFFF;

protected:
    // Raise the reader events with this adapter as sender, only when anyone listens.
    void RaiseDataValuesChanged(ZData::ZDataChangedEventArgs &args);
    void RaiseDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args);
    void RaiseFrameBegin();
    void RaiseFrameEnd();
    void SetDownstreamAdapter(ZDataAdapter *adapter) { mDownstream = adapter; }

private:
    ZDataAdapter *mUpstream = nullptr;         // also the upstream reader and editor; not owned
    ZData::IDataEdit *mUpstreamEditor = nullptr;
    ZDataAdapter *mDownstream = nullptr; // not owned
    unsigned mRank;
};
