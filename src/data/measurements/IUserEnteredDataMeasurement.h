#pragma once

#include "base/events/ZEventArgs.h"
#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The evaluated type of a user-entered column changed (0 none yet, 1 number, 2 text).
class ZUserEnteredDataTypeChangedEventArgs : public ZEventArgs {
public:
    ZUserEnteredDataTypeChangedEventArgs(DataType::Enum oldType, DataType::Enum newType)
        : mOldType(oldType)
        , mNewType(newType) {}
    DataType::Enum GetOldType() const { return mOldType; }
    DataType::Enum GetNewType() const { return mNewType; }

private:
    DataType::Enum mOldType;
    DataType::Enum mNewType;
};

// A column of values the user types in (or that another part fills): it makes, deletes and
// recovers its own sets, may follow the experiment's runs, and may be numeric, text or automatic.
class IUserEnteredDataMeasurement : public IDataMeasurement {
public:
    ~IUserEnteredDataMeasurement() override = default;

    // id receives the new set's ID (a tracking ID while sets follow runs), null when none was made.
    virtual void CreateUEDDataSet(ExperimentUID &id, const QString &name) = 0;
    virtual void CreateUEDDataSet(ExperimentUID &id, const QString &name, unsigned number) = 0;
    virtual void DeleteUEDDataSet(const ExperimentUID &id, bool recoverable) = 0;
    virtual void RecoverUEDDataSet(const ExperimentUID &id) = 0;
    virtual void SetDataType(DataType::Enum type) = 0;
    virtual void SetDataSetsTrackRuns(bool track) = 0;
    virtual void SetDataSetCreationFollowsRuns(bool follows) = 0;
    virtual void SetDataSetDeletionFollowsRuns(bool follows) = 0;
    virtual void SetNewDataSetCopiesPriorDataSet(bool copies) = 0;
    virtual bool DataSetCreationFollowsRuns() const = 0;
    virtual bool DataSetDeletionFollowsRuns() const = 0;
    virtual bool NewDataSetCopiesPriorDataSet() const = 0;

    ZEvent<IUserEnteredDataMeasurement &, ZUserEnteredDataTypeChangedEventArgs &> UserEnteredDataTypeChangedEvent;
};

} // namespace ZData
