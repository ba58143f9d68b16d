#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventArgs.h"

#include <QVariant>

namespace ZData {

// A parameter (column) added to the parameter table of a data group.
class ZDataGroupParameterEventArgs : public ZEventArgs {
public:
    ZDataGroupParameterEventArgs(int dataGroup, const ExperimentUID &parameter)
        : mDataGroup(dataGroup)
        , mParameter(parameter) {}

    int GetDataGroup() const { return mDataGroup; }
    ExperimentUID GetParameterID() const { return mParameter; }

private:
    int mDataGroup;
    ExperimentUID mParameter;
};

// One condition of a run query: the parameter and the value it must hold.
struct QueryParameter {
    ExperimentUID mParameter;
    QVariant mValue;
};

} // namespace ZData
