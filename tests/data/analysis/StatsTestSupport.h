/*
 * Plays the data side of a statistics test and listens for what the statistics report. One object
 * is both the reader and its data info, so a test changes the values, the live flag or the group
 * from its own thread while a worker reads through the interfaces. Block reads do the real work:
 * single-value reads pass through them, and so share their faults and their counter. The listener
 * stores each statistics event with the thread it came on, and the bundle answers the selection
 * questions from two atomics. Lookups by independent variable and string reads are refused with an
 * error.
 */
#pragma once

#include "data/analysis/ZDataStats.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStringValue.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZDateTime.h"
#include "base/numeric/ZColor.h"

#include <QThread>
#include <QVector>

#include <atomic>
#include <mutex>
#include <vector>

// A reader over a vector of values, safe to grow on one thread while others read: its own data
// info answers the live flag and the data group. Reads can be made to fail, come short or come
// empty from a given index on, and its size can be forced.
class FakeStatsReader : public ZData::IDataRead, public ZData::IDataInfo {
public:
    // ReadError returns an error and no values. ShortBlock and EmptyBlock both report NoError,
    // with half the rows or none, so a caller can notice them only by the returned count.
    enum class Fault { None, ReadError, ShortBlock, EmptyBlock };

    void SetValues(const QVector<ZDataValue> &values) {
        std::scoped_lock lock(mMutex);
        mValues = values;
    }
    // The list is built before SetValues takes the lock; mMutex is not recursive, so holding it
    // here across that call would deadlock.
    void SetNumbers(const std::vector<double> &numbers) {
        QVector<ZDataValue> values;
        for (double v : numbers)
            values << ZDataValue(v);
        SetValues(values);
    }
    void Append(const QVector<ZDataValue> &values) {
        std::scoped_lock lock(mMutex);
        mValues += values;
    }
    QVector<ZDataValue> Values() const {
        std::scoped_lock lock(mMutex);
        return mValues;
    }
    // A fault hits a block that reaches past fromIndex, wherever it starts: with fromIndex 100, a
    // read of 50 rows from 64 is hit and one of 50 rows from 50 is not. times counts the reads to
    // be hit; a negative value means no limit, and 0 means none.
    void SetFault(Fault fault, unsigned fromIndex = 0, int times = -1) {
        std::scoped_lock lock(mMutex);
        mFault = fault;
        mFaultIndex = fromIndex;
        mFaultTimes = times;
    }
    // The size goes in before the flag, so a thread that sees the flag set also sees the size that
    // belongs to it. Only the reported size changes: block reads keep to the vector, and a forced
    // size larger than it makes them come back empty past the real end.
    void ForceSize(quint32 size) { mForcedSize = size; mSizeForced = true; }
    void SetLive(bool live) { mLive = live; }
    void SetGroup(int group) { mGroup = group; }
    int Reads() const { return mReads.load(); }

    // The reader's data-changed event, as the data set raises it.
    void RaiseChanged(ZData::DataValueChangeAction::Enum action, quint32 first = 0, quint32 last = 0) {
        // Changing the values raises nothing by itself; a test that wants listeners to hear of a
        // change calls this after SetValues or Append.
        ZData::ZDataChangedEventArgs args(first, last, action);
        DataChanged.Raise(*this, args);
    }

    // IDataRead
    ZData::IDataInfo *GetDataInfo() override { return this; }
    unsigned GetDataSize() const override {
        if (mSizeForced)
            return mForcedSize;
        std::scoped_lock lock(mMutex);
        return static_cast<unsigned>(mValues.size());
    }
    unsigned GetNonPreviewDataSize() const override { return GetDataSize(); }
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override {
        size = nonPreviewSize = GetDataSize();
    }
    // Reads a block of one, so a fault applies here too and the call counts in Reads. Past the end
    // the answer is NoError with a default-constructed value, because value(0) of an empty vector
    // is one.
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override {
        unsigned count = 1;
        QVector<ZDataValue> values;
        const ZData::DataError::Enum result = GetDataRangeAtIndex(index, count, values);
        value = values.value(0);
        return result;
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned, ZStringValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override {
        // Counted before anything can go wrong, so refused and empty reads are included.
        ++mReads;
        values.clear();
        std::scoped_lock lock(mMutex);
        const unsigned size = static_cast<unsigned>(mValues.size());
        // The test uses the count asked for, before it is cut to the rows there are: with 90
        // values and fault index 100, a read of 50 from row 64 is still hit, since 114 is above
        // 100.
        const bool faultHere = mFault != Fault::None && first + count > mFaultIndex && mFaultTimes != 0;
        // Only a positive budget is used up; -1 stays as it is and the fault lasts.
        if (faultHere && mFaultTimes > 0)
            --mFaultTimes;
        if (faultHere && mFault == Fault::ReadError) {
            count = 0;
            return ZData::DataError::UnitializedStorage;
        }
        // End of data and an empty block look the same to the caller: no error, count 0.
        if (first >= size || (faultHere && mFault == Fault::EmptyBlock)) {
            count = 0;
            return ZData::DataError::NoError;
        }
        // first is below size here, so the subtraction cannot wrap. With 10 values, 5 rows from
        // row 8 become 2.
        count = std::min(count, size - first);
        // A block of one is left whole, so a caller that goes on from the returned count still
        // advances: 5 rows come as 2, then the 3 left come as 1, and so on.
        if (faultHere && mFault == Fault::ShortBlock && count > 1)
            count /= 2;
        // A copy of its own, as a data set fills the caller's block from storage: a block sharing
        // this vector's data would be written in place by the next Append once the worker lets go of
        // it, an ordering Qt's reference count keeps from the thread checker.
        values.reserve(static_cast<int>(count));
        for (unsigned i = 0; i < count; ++i)
            values.append(mValues.at(static_cast<int>(first + i)));
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned, unsigned &count, QVector<ZStringValue> &) const override {
        count = 0;
        return Unsupported();
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &, unsigned &, ZDataValue &) const override {
        return Unsupported();
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &, unsigned &, ZStringValue &) const override {
        return Unsupported();
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &) const override { return Unsupported(); }
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned, ZDataValue &) const override { return Unsupported(); }
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned, unsigned &count,
                                                          QVector<ZDataValue> &) const override {
        count = 0;
        return Unsupported();
    }
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &, bool, bool) const override { return 0xFFFFFFFFu; }
    unsigned GetIndexOfIndependentData(const ZDataValue &) const override { return 0xFFFFFFFFu; }
    void TransformAttributeValueOut(ZDataValue &) const override {}
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned, ZDataValue &) const override { return Unsupported(); }

    // IDataInfo: a plain user data set, live while SetLive(true).
    ExperimentUID GetDataSetID() const override { return ExperimentUID(); }
    QString GetName() const override { return QStringLiteral("fake"); }
    void SetName(const QString &) override {}
    void SetStartTime(const ZDateTime &) override {}
    ZDateTime GetStartTime() const override { return ZDateTime(); }
    ZDateTime GetStopTime() const override { return ZDateTime(); }
    bool IsReadOnly() const override { return false; }
    bool IsDataSetARun() const override { return true; }
    ZData::IDataMeasurement *GetDataSource() const override { return nullptr; }
    ZData::IDataRead *GetDataRead() override { return this; }
    ZDataToken GetDataToken() const override { return ZDataToken(); }
    bool IsSameSet(const ZDataToken &) const override { return false; }
    ZColor GetDataSetColor() override { return ZColor(); }
    void SetDataSetSymbol(const ZDataSymbol &) override {}
    ZDataSymbol *GetDataSetSymbol() override { return nullptr; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Index;
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return false; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return false; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    SamplingRate GetSampleRate() const override { return SamplingRate(); }
    bool GetFirstCollectionFlag() const override { return mLive.load(); }
    bool GetSecondCollectionFlag() const override { return false; }
    bool IsReplayActive() const override { return false; }
    bool IsPreviewCollecting() const override { return false; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override {
        return ZData::DataParameter::DataGroup::Enum(mGroup.load());
    }
    unsigned GetDataGroupNumber() const override { return 1; }
    quint64 GetFrameCount() const override { return 0; }
    // Follows a forced size as well as the real one.
    bool HasData() const override { return GetDataSize() > 0; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned, unsigned) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned, unsigned) const override { return true; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::Continuous; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

private:
    static ZData::DataError::Enum Unsupported() { return ZData::DataError::InvalidOperation; }

    // Guards the values and the three fault fields. The other settings are atomics, so the worker
    // can ask for them without waiting for a block copy.
    mutable std::mutex mMutex;
    QVector<ZDataValue> mValues;
    Fault mFault = Fault::None;
    unsigned mFaultIndex = 0;
    // Mutable because a const read counts it down.
    mutable int mFaultTimes = -1;
    std::atomic<bool> mSizeForced{false};
    std::atomic<quint32> mForcedSize{0};
    std::atomic<bool> mLive{false};
    std::atomic<int> mGroup{1};
    mutable std::atomic<int> mReads{0};
};

// Collects a reader's statistics events and the threads they came on.
class StatsListener : public ZEventHandlerHost {
public:
    struct Result {
        ZStatisticsInfo info;
        QThread *thread = nullptr;
    };
    void Listen(ZData::IDataRead &reader) {
        reader.StatsCalculationComplete.AddDelegate(
            ZTwoArgDelegate<StatsListener, StatsListener, ZData::IDataRead &, ZData::ZDataStatsEventArgs &>(
                this, &StatsListener::OnStats));
    }
    void OnStats(ZData::IDataRead &, ZData::ZDataStatsEventArgs &args) {
        // The list has no lock, so events have to arrive on the thread that reads it; the stored
        // thread lets a test check that.
        mResults.push_back({args.GetStatisticsInfo(), QThread::currentThread()});
    }
    // The last result that finished a pass, or null.
    const Result *LastComplete() const {
        // Searches from the newest result back. The pointer goes into mResults and is good only
        // until the next event is stored.
        for (auto it = mResults.rbegin(); it != mResults.rend(); ++it)
            if (it->info.mComplete)
                return &*it;
        return nullptr;
    }
    std::vector<Result> mResults;
};

// A bundle as statistics see it: whether inputs use selections and how many they have.
class FakeStatsBundle : public ZData::IDataBundle {
public:
    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 1; }
    bool AnyInputHasSelections() const override { return mSelections.load() > 0; }
    // Each input reports the same number, whatever index is asked.
    unsigned GetNumberOfSelections(unsigned) const override { return unsigned(mSelections.load()); }
    bool IsInputUsingSelections(unsigned) const override { return mUsingSelections.load(); }

    std::atomic<bool> mUsingSelections{false};
    std::atomic<int> mSelections{0};
};
