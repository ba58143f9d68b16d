#pragma once

#include "base/core/ExperimentUID.h"
#include "base/numeric/ZColor.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

class SamplingRate;
class ZNumberFormatter;

namespace ZData {
class IDataMeasurement;
}

// What a data set asks of the measurement that owns it. Every data measurement implements it; the
// container outlives its data sets. The data set calls the two notifications after releasing its
// lock, on the thread that made the change (for device data, the hardware layer's polling thread).
class IDataSetContainer {
public:
    // The owner's token; the data set puts its own id in as the token's data-set id.
    virtual ZDataToken _GetDataToken() = 0;
    virtual ExperimentUID _GetDataSourceID() = 0;
    // The owner's current sampling interval.
    virtual double _GetRegularInterval() = 0;
    // Whether the first independent value of that set lies on the interval grid.
    virtual bool _IsStartValueOnInterval(const ExperimentUID &setId) = 0;
    // Whether the owner's independent values are regularly spaced, so that an interval storage
    // can hold them.
    virtual bool _CanUseIntervalStorage() = 0;
    virtual SamplingRate _GetSampleRate(const ExperimentUID &setId) = 0;
    virtual ZNumberFormatter _GetNumberFormatter() = 0;
    virtual ZData::DataParameter::DataGroup::Enum _GetDataGroup() = 0;
    // The owner as a data measurement: what the set answers as its data source.
    virtual ZData::IDataMeasurement *_GetDataMeasurement() = 0;
    // A storage of the set cannot grow; the owner tells the repository.
    virtual void _NotifyStorageOverflow() = 0;
    virtual bool _IsPreviewing() = 0;
    // Copied into the switching flag of every data-changed event.
    virtual bool _IsSwitchingFromPreStartMode() const = 0;
    // The set has reached the stop time of its run.
    virtual void _NotifyReceivedStopTime() = 0;
    virtual bool _GetUsePreferredColor() = 0;
    virtual ZColor _GetPreferredDataSetColor() = 0;

protected:
    // Data sets never delete their container.
    ~IDataSetContainer() = default;
};
