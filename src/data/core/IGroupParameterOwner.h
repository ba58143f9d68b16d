#pragma once

#include "data/core/ZDataGroupParameterEventArgs.h"
#include "data/core/ZDataParameterValueChangedEventArgs.h"

// The owner of a parameter table: turns the table's changes into public events.
class IGroupParameterOwner {
public:
    virtual void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args) = 0;
    virtual void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) = 0;

protected:
    ~IGroupParameterOwner() = default;
};
