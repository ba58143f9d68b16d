/*
 * Carries the details of a measurement event from the code that raises it to the listeners: a data
 * set that was added or brought back, whether the sets follow the runs, or a change of independent
 * variable type. Each class takes its values in the constructor and offers getters but no setters.
 * The set pointers are plain ones that no class here deletes, so the set has to outlive the use of
 * the args.
 */
#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

// A forward declaration is enough, since the classes below only store and return the pointer.
class ZDataSet;

namespace ZData {

class ZDataSetAddedEventArgs : public ZEventArgs {
public:
    ZDataSetAddedEventArgs(const ExperimentUID &id, DataParameter::DataGroup::Enum group, unsigned number,
                           ZDataSet *dataSet)
        : mDataSetID(id)
        , mDataGroup(group)
        , mNumber(number)
        , mDataSet(dataSet) {}
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    unsigned GetDataGroupNumber() const { return mNumber; }
    ZDataSet *GetDataSet() const { return mDataSet; }

private:
    ExperimentUID mDataSetID;
    DataParameter::DataGroup::Enum mDataGroup;
    unsigned mNumber;
    ZDataSet *mDataSet;
};

class ZDataSetUndeletedEventArgs : public ZEventArgs {
public:
    ZDataSetUndeletedEventArgs(const ExperimentUID &id, ZDataSet *dataSet)
        : mDataSetID(id)
        , mDataSet(dataSet) {}
    ExperimentUID GetDataSetID() const { return mDataSetID; }
    ZDataSet *GetDataSet() const { return mDataSet; }

private:
    ExperimentUID mDataSetID;
    ZDataSet *mDataSet;
};

// Whether the measurement's sets follow the runs now.
class ZDataSetsTrackRunsChangedEventArgs : public ZEventArgs {
public:
    explicit ZDataSetsTrackRunsChangedEventArgs(bool tracksRuns)
        : mTracksRuns(tracksRuns) {}
    bool GetTracksRuns() const { return mTracksRuns; }

private:
    bool mTracksRuns;
};

class ZIndependentVariableTypeChangedEventArgs : public ZEventArgs {
public:
    // Both parameters have the same enum type, so swapped arguments would compile unnoticed: the
    // old type goes first.
    ZIndependentVariableTypeChangedEventArgs(IndependentVariableType::Enum oldType,
                                             IndependentVariableType::Enum newType)
        : mOldType(oldType)
        , mNewType(newType) {}
    IndependentVariableType::Enum GetOldType() const { return mOldType; }
    IndependentVariableType::Enum GetNewType() const { return mNewType; }

private:
    IndependentVariableType::Enum mOldType;
    IndependentVariableType::Enum mNewType;
};

} // namespace ZData
