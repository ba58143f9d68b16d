#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "data/core/ZDataParameterValueChangedEventArgs.h"

#include <QVariant>

namespace ZData {

// The run parameters as other objects reach them: values by run number, and an event for every
// changed value. Used on the GUI thread.
class IDataParameterControl {
public:
    virtual ~IDataParameterControl();

    // 0 on success; 4 for a read-only parameter or one that is not a column, 5 when no run has the
    // number, 7 and 8 for a run number that is null or already taken.
    virtual int SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter, QVariant &value) = 0;
    // 0 and the value (invalid when never set), or 5 when no run has the number, 6 for no column.
    virtual int GetRunParameterValue(QVariant &value, unsigned runNumber,
                                     const ExperimentUID &parameter) const = 0;
    // The run's parameter-set id; the null id when no run has the number.
    virtual ExperimentUID GetUniqueRunGroupID(unsigned runNumber) const = 0;
    virtual bool RunParameterSetExists(unsigned runNumber) const = 0;

    ZEvent<IDataParameterControl &, ZDataParameterValueChangedEventArgs &>
        DataGroupParameterValueChangedEvent;
};

// The run parameter manager, or null while it is not started.
IDataParameterControl *RunParameterControl();

} // namespace ZData
