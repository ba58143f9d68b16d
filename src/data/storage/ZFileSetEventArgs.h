#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"

class ZFileSet;

namespace ZData {

// A file set that entered a video data source's list. The set is valid during the event.
class ZFileSetAddedEventArgs : public ZEventArgs {
public:
    ZFileSetAddedEventArgs(const ExperimentUID &id, DataParameter::DataGroup::Enum group, unsigned number,
                           ZFileSet *fileSet)
        : mID(id)
        , mDataGroup(group)
        , mNumber(number)
        , mFileSet(fileSet) {}
    ExperimentUID GetDataSetID() const { return mID; }
    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    unsigned GetDataGroupNumber() const { return mNumber; }
    ZFileSet *GetFileSet() const { return mFileSet; }

private:
    ExperimentUID mID;
    DataParameter::DataGroup::Enum mDataGroup;
    unsigned mNumber;
    ZFileSet *mFileSet;
};

// A file set that left the list or the deleted list; kept tells whether it can come back.
class ZFileSetRemovedEventArgs : public ZEventArgs {
public:
    ZFileSetRemovedEventArgs(const ExperimentUID &id, ZFileSet *fileSet, bool kept)
        : mID(id)
        , mFileSet(fileSet)
        , mKept(kept) {}
    ExperimentUID GetDataSetID() const { return mID; }
    ZFileSet *GetFileSet() const { return mFileSet; }
    bool IsRecoverable() const { return mKept; }

private:
    ExperimentUID mID;
    ZFileSet *mFileSet;
    bool mKept;
};

// A deleted file set that came back.
class ZFileSetRecoveredEventArgs : public ZEventArgs {
public:
    ZFileSetRecoveredEventArgs(const ExperimentUID &id, ZFileSet *fileSet)
        : mID(id)
        , mFileSet(fileSet) {}
    ExperimentUID GetDataSetID() const { return mID; }
    ZFileSet *GetFileSet() const { return mFileSet; }

private:
    ExperimentUID mID;
    ZFileSet *mFileSet;
};

} // namespace ZData
