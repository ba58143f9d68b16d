#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "base/events/ZNullTypelist.h"

namespace Conditions { class ICondition; }

// A link of every input of a framed bundle: once activated at a trigger's independent value it
// shows only the rows from the value less the pre-trigger length to the value plus the post-trigger
// length, numbered from 0, and announces the frame's end when the data reach its last row. A time
// input may read relative to the trigger. Created, activated and fed on the GUI thread by the
// frame control; reads follow what the GUI thread last set, under the input's lock.
class ZFrameAdapter : public ZDataAdapter {
public:
    ZFrameAdapter(bool relativeToTrigger, bool timeIndependentNotTimeBased);
    ~ZFrameAdapter() override;

    void SetFrameSize(double pre, double post);
    // The frame's upstream rows from the trigger value and the lengths; nothing without an upstream.
    void Update();
    // Starts a new frame at the trigger's independent value.
    void Activate(double triggerValue);
    void GetFrameIndexes(unsigned &first, unsigned &last) const;
    bool IsFrameInProgress() const { return mFrameInProgress; }
    bool IsActivated() const { return mActivated; }
    // The independent value of the last activation.
    double GetTriggerValue() const { return mTriggerValue; }
    bool IsRelativeToTrigger() const { return mRelativeToTrigger; }
    bool HasTimeIndependentVariable() const { return mTimeIndependentNotTimeBased; }

    unsigned GetDataSize() const override;
    // The frame's rows have no preview part: every row shown is one received.
    unsigned GetNonPreviewDataSize() const override { return GetDataSize(); }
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
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    // Row numbers of the frame, not of the data: lookups answer within the frame's rows so far.
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::Frame; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

    // Raised from the destructor.
    ZEvent<ZFrameAdapter &, ZNullTypelist> AdapterDeleted;

    static constexpr unsigned sRank = 46;

private:
    // The upstream row of view row index, or false when it lies outside the frame's rows so far.
    bool UpstreamRow(unsigned index, unsigned &row) const;
    // The last upstream row the frame holds so far; false when it holds none.
    bool LastRowSoFar(unsigned &row) const;
    void Adjust(ZDataValue &value) const;
    // Finds the frame's first upstream row once a row at or after the frame's start has arrived.
    void ResolveFirstIndex();
    // Finds the frame's last upstream row once the data received reach the frame's end.
    void ResolveLastIndex();

    bool mFrameInProgress = false;
    unsigned mFirstIndex = 0xFFFFFFFFu;
    unsigned mLastIndex = 0xFFFFFFFFu;
    double mTriggerValue = 0.0;
    double mFrameStart = 0.0;
    double mFrameEnd = 0.0;
    double mPre = 0.0;
    double mPost = 0.0;
    bool mActivated = false;
    bool mTimeIndependentNotTimeBased;
    bool mRelativeToTrigger;
};

// A link of the trigger input's chain: holds every change back from the bundle until a value
// passes the condition, then fires the condition at that row's independent value and lets changes
// through until the frame control arms it again. Reads and edits pass unchanged. GUI thread.
class SoftTriggerAdapter : public ZDataAdapter {
public:
    explicit SoftTriggerAdapter(Conditions::ICondition &condition); // not owned
    ~SoftTriggerAdapter() override;

    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;
    // Testing set, passing cleared: the next passing value fires again.
    void Arm();
    bool IsTesting() const { return mTesting; }
    bool IsPassing() const { return mPassing; }
    Conditions::ICondition *GetCondition() const { return mCondition; }

    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::SoftTrigger; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

    ZEvent<SoftTriggerAdapter &, ZNullTypelist> AdapterDeleted;

    static constexpr unsigned sRank = 45;

private:
    Conditions::ICondition *mCondition;
    bool mTesting = false;
    bool mPassing = false;
};
