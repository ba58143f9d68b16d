#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZDataSetReadAccess.h"

#include "base/events/ZNullTypelist.h"
#include "base/threads/ZThreadHandOver.h"

#include <QMap>

#include <atomic>
#include <memory>
#include <mutex>

class ZDataSet;

namespace ZData {
class ZDataSetDeletedEventArgs;
}

// The data end of a bundle input's chain over one data set (run): reads go through the access
// object of the current mode, edits straight to the set, and the set's events become the chain's.
// Handed out by a data measurement's GetDataSetAdapter; the input that placed it deletes it.
//
// The set raises its events on the thread that fills it (the hardware layer's polling thread);
// the chain belongs to the thread the adapter was made on (its input's, the GUI thread). Value,
// clear and frame events are handed over to that thread, appended ranges still in flight merging
// into one; the set's deletion is taken at once on whatever thread deletes it. After
// DisconnectFromDataSet nothing more is raised. Reads may come from any thread: the current access
// object is swapped atomically and every access object lives as long as the adapter.
class ZDataSetAdapter : public ZDataAdapter {
public:
    explicit ZDataSetAdapter(ZDataSet *dataSet);
    ~ZDataSetAdapter() override;

    // Null once the set went or was disconnected.
    ZDataSet *GetDataSet() const { return mDataSet.load(); }
    // A mode outside 0-2 is refused (false) and the current mode stays.
    bool SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    ZDataSetAdapterAccessMode::Enum GetDataAccessMode() const { return mCurrent.load()->GetAccessMode(); }
    // The access objects made so far, one per mode used.
    int GetNumberOfAccessObjects() const {
        std::scoped_lock lock(mPendingMutex);
        return mAccessTable.size();
    }
    // Stops listening to the set and forgets it: reads answer NoDataConnection.
    void DisconnectFromDataSet();

    // ---- reads, through the current access object ----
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
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override;
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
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
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const override;

    // ---- edits, to the set whatever the mode ----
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

    // ---- the chain ----
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }
    // Nothing stands upstream of the data.
    void AddUpstreamAdapter(ZDataAdapter *) override {}
    // Detaches the downstream neighbour.
    void RemoveAdapter() override;

    // ---- the set's events ----
    using ZDataAdapter::OnDataValuesChanged;
    using ZDataAdapter::OnFrameBegin;
    using ZDataAdapter::OnFrameEnd;
    void OnDataValuesChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void OnFrameBegin(ZDataSet &set);
    void OnFrameEnd(ZDataSet &set);
    void OnDataSetDeleted(ZDataSet &set, ZData::ZDataSetDeletedEventArgs &args);
    void OnDataSetCleared(ZDataSet &set, ZData::ZDataChangedEventArgs &args);

private:
    struct Change {
        quint32 mBegin, mEnd;
        ZData::DataValueChangeAction::Enum mAction;
        bool mLive, mSwitching, mDependentOnly, mReplay;
    };
    // Subscribes (or unsubscribes) the five handlers under the set's event lock.
    void Subscribe(ZDataSet &set, bool subscribe);
    // Runs on the adapter's thread: at once there, posted from another.
    void HandOver(std::function<void()> work);
    void HandOverChange(const ZData::ZDataChangedEventArgs &args);
    void RaiseChange(const Change &change);

    std::atomic<ZDataSet *> mDataSet; // not owned
    std::atomic<ZDataSetReadAccess *> mCurrent;
    // Guards the access table, against the set's deletion on another thread, and the pending append.
    mutable std::mutex mPendingMutex;
    QMap<int, ZDataSetReadAccess *> mAccessTable; // owned
    // An append handed over and not yet raised, which later appends extend.
    std::shared_ptr<Change> mPendingAppend;
    ZThreadHandOver mHandOver; // last: closed first, before anything its work touches goes
};
