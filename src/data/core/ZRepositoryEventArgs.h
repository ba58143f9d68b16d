#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"

#include <QVector>

namespace ZData {

class IDataSource;

// A data source the repository added; the source is carried by its own interface.
class ZDataSourceEventArgs : public ZEventArgs {
public:
    explicit ZDataSourceEventArgs(IDataSource *source)
        : mSource(source) {}
    IDataSource *GetDataSource() const { return mSource; }

private:
    IDataSource *mSource;
};

// One source took the place of another (their ids) in every bundle.
class ZDataSourceReplacedEventArgs : public ZEventArgs {
public:
    ZDataSourceReplacedEventArgs(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag)
        : mOldID(oldID)
        , mNewID(newID)
        , mFlag(flag) {}
    ExperimentUID GetOldID() const { return mOldID; }
    ExperimentUID GetNewID() const { return mNewID; }
    bool GetFlag() const { return mFlag; }

private:
    ExperimentUID mOldID;
    ExperimentUID mNewID;
    bool mFlag;
};

// A collection started, resumed or stopped.
class DataCollectionEventArgs : public ZEventArgs {
public:
    DataCollectionEventArgs(RecordingMode::Enum mode, RecordingMode::Enum previousMode, double countdownTime,
                            bool useCountdown, const ExperimentUID &runGroupID, bool resumed)
        : mMode(mode)
        , mPreviousMode(previousMode)
        , mCountdownTime(countdownTime)
        , mUseCountdown(useCountdown)
        , mRunGroupID(runGroupID)
        , mResumed(resumed) {}
    RecordingMode::Enum GetRecordingMode() const { return mMode; }
    RecordingMode::Enum GetPreviousRecordingMode() const { return mPreviousMode; }
    double GetCountdownTime() const { return mCountdownTime; }
    bool GetUseCountdown() const { return mUseCountdown; }
    ExperimentUID GetRunGroupID() const { return mRunGroupID; }
    bool IsResumed() const { return mResumed; }

private:
    RecordingMode::Enum mMode;
    RecordingMode::Enum mPreviousMode;
    double mCountdownTime;
    bool mUseCountdown;
    ExperimentUID mRunGroupID;
    bool mResumed;
};

class ManualSamplingTargetsChangedEventArgs : public ZEventArgs {
public:
    ManualSamplingTargetsChangedEventArgs(const QVector<ZDataAddress> &previous, const QVector<ZDataAddress> &targets)
        : mPrevious(previous)
        , mTargets(targets) {}
    QVector<ZDataAddress> GetPreviousTargets() const { return mPrevious; }
    QVector<ZDataAddress> GetTargets() const { return mTargets; }

private:
    QVector<ZDataAddress> mPrevious;
    QVector<ZDataAddress> mTargets;
};

// An error found on the data path, raised from the repository's event loop. Code 1: a data
// storage overflowed during collection.
class RepositoryErrorEventArgs : public ZEventArgs {
public:
    explicit RepositoryErrorEventArgs(int error)
        : mError(error) {}
    int GetError() const { return mError; }

private:
    int mError;
};

} // namespace ZData
