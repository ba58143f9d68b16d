#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"

class ZDataSet;

namespace ZData {

// A data set that goes away: its id, the set itself (valid only during the event) and whether it
// can be recovered.
class ZDataSetDeletedEventArgs : public ZEventArgs {
public:
    ZDataSetDeletedEventArgs(const ExperimentUID &id, ZDataSet *dataSet, bool recoverable)
        : mDataSetID(id)
        , mDataSet(dataSet)
        , mRecoverable(recoverable) {}

    ExperimentUID GetDataSetID() const { return mDataSetID; }
    ZDataSet *GetDataSet() const { return mDataSet; }
    bool IsRecoverable() const { return mRecoverable; }

private:
    ExperimentUID mDataSetID;
    ZDataSet *mDataSet;
    bool mRecoverable;
};

} // namespace ZData
