#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"

#include <QVariant>

namespace ZData {

// A run parameter that took a new value: the data group of the parameter table, the parameter, the
// run's parameter set (the run's unique group id, which is also the id of the run's data sets), the
// run number, and the old and new value.
class ZDataParameterValueChangedEventArgs : public ZEventArgs {
public:
    ZDataParameterValueChangedEventArgs(int dataGroup, const ExperimentUID &parameter,
                                        const ExperimentUID &row, unsigned runNumber,
                                        const QVariant &oldValue, const QVariant &newValue)
        : mDataGroup(dataGroup)
        , mParameter(parameter)
        , mRow(row)
        , mRunNumber(runNumber)
        , mOldValue(oldValue)
        , mNewValue(newValue) {}

    int GetDataGroup() const { return mDataGroup; }
    ExperimentUID GetParameterID() const { return mParameter; }
    ExperimentUID GetRowID() const { return mRow; }
    unsigned GetRunNumber() const { return mRunNumber; }
    void SetRunNumber(unsigned number) { mRunNumber = number; }
    QVariant GetOldValue() const { return mOldValue; }
    QVariant GetNewValue() const { return mNewValue; }

private:
    int mDataGroup;
    ExperimentUID mParameter;
    ExperimentUID mRow;
    unsigned mRunNumber;
    QVariant mOldValue;
    QVariant mNewValue;
};

} // namespace ZData
